#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Pure helpers of the Telnet client's receive side, kept apart so they can be
// checked (and fuzzed) without a socket.

// Splits received bytes into text pieces. Dropped: IAC commands (FF with its
// command byte; WILL/WONT/DO/DONT also with the option byte; a sub-negotiation
// up to IAC SE), a lone data mark F2 where a piece would start, and the NUL
// bytes that end pieces (CR NUL). A piece runs to the next NUL, IAC or end.
QList<QByteArray> telnetTexts(const QByteArray& bytes);

// Answers to the option requests in the bytes that the fixed negotiation
// script does not cover: WONT for a DO, DONT for a WILL, each option once per
// connection (`refused` keeps track; empty at connect). Without an answer a standard server
// waits for ever before it asks for the login.
QByteArray refuseUnknownOptions(const QByteArray& bytes, QByteArray& refused);

// True when the text ends with the shell prompt's "# ".
bool endsWithShellPrompt(const QString& text);

// The text after the last line break (the whole text when there is none).
QString lastLine(const QString& text);

// What a command printed: the text received between sending it and the next
// prompt, without the echoed command line, without the trailing prompt (the
// known prompt text, else the last line) and without trailing line ends.
QString commandOutput(const QString& received, const QString& command, const QString& prompt);
