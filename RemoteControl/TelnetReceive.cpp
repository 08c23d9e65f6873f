/*
 * Cuts received Telnet bytes into text pieces, answers option requests and trims a command's
 * output to what it printed. telnetTexts steps over commands through skipCommand, while
 * refuseUnknownOptions scans the same bytes on its own for DO and WILL. Nothing is remembered here
 * between calls: the options already answered live in the caller's array, which has to be passed
 * again for each read of a connection.
 */
#include "TelnetReceive.h"

namespace {

constexpr char Nul = '\x00';
constexpr unsigned char Iac = 0xFF;
constexpr unsigned char DataMark = 0xF2;
constexpr unsigned char Sb = 0xFA;
constexpr unsigned char Se = 0xF0;
constexpr unsigned char Will = 0xFB;
constexpr unsigned char Dont = 0xFE;

unsigned char byteAt(const QByteArray& bytes, int i)
{
    return static_cast<unsigned char>(bytes.at(i));
}

// Index just after the IAC command that starts at i.
int skipCommand(const QByteArray& bytes, int i)
{
    const int size = bytes.size();
    if (i + 1 >= size)
        return size;
    const unsigned char command = byteAt(bytes, i + 1);
    // WILL, WONT, DO and DONT are the adjoining codes FB to FE and carry an option byte; qMin
    // keeps the index inside the array when that byte is absent.
    if (command >= Will && command <= Dont)
        return qMin(size, i + 3);
    if (command != Sb)
        return i + 2;
    // Sub-negotiation parameters are no text: skip to IAC SE.
    for (int j = i + 2; j + 1 < size; ++j) {
        if (byteAt(bytes, j) == Iac && byteAt(bytes, j + 1) == Se)
            return j + 2;
    }
    return size;
}

constexpr unsigned char Do = 0xFD;

// Options the script offers on our side (answers a DO) or asks of the server
// (answers a WILL). A DO ECHO still gets its WONT: the script's own WONT may
// reach the server before it asks, and it then waits for an answer.
bool scriptedOption(unsigned char request, unsigned char option)
{
    static const QByteArray ours("\x18\x1F\x20\x21\x22\x27\x23", 7);
    static const QByteArray theirs("\x01\x03\x05", 3);
    return (request == Do ? ours : theirs).contains(char(option));
}

} // namespace

QByteArray refuseUnknownOptions(const QByteArray& bytes, QByteArray& refused)
{
    QByteArray answer;
    for (int i = 0; i + 2 < bytes.size(); ++i) {
        if (byteAt(bytes, i) != Iac)
            continue;
        const unsigned char request = byteAt(bytes, i + 1);
        if (request == Iac) {
            ++i; // an escaped data byte 255
            continue;
        }
        if (request != Do && request != Will)
            continue;
        const unsigned char option = byteAt(bytes, i + 2);
        i += 2;
        // DO takes flags 0 to 255 and WILL 256 to 511, so DO 6 (flag 6) and WILL 6 (flag 262) are
        // each answered once.
        const int flag = (request == Do ? 0 : 256) + option;
        if (refused.size() != 512)
            refused = QByteArray(512, '\0');
        if (scriptedOption(request, option) || refused.at(flag))
            continue;
        refused[flag] = 1;
        answer += char(Iac);
        answer += char(request == Do ? 0xFC : 0xFE); // WONT / DONT
        answer += char(option);
    }
    return answer;
}

QList<QByteArray> telnetTexts(const QByteArray& bytes)
{
    QList<QByteArray> texts;
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        const unsigned char c = byteAt(bytes, i);
        if (c == Iac) {
            i = skipCommand(bytes, i);
            continue;
        }
        if (c == DataMark || bytes.at(i) == Nul) {
            ++i;
            continue;
        }
        int end = i;
        // The byte at i has already passed these tests, so a piece is never empty and the outer
        // loop always moves on.
        while (end < size && bytes.at(end) != Nul && byteAt(bytes, end) != Iac)
            ++end;
        texts.append(bytes.mid(i, end - i));
        i = end;
    }
    return texts;
}

bool endsWithShellPrompt(const QString& text)
{
    return text.endsWith(QLatin1String("# "));
}

QString lastLine(const QString& text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
}

// With command "ls\r" and prompt "# ", the text "ls\r\na b\r\n# " first loses the prompt, then its
// first line, which equals the echo once both are trimmed, and last the closing "\r\n", leaving "a
// b".
QString commandOutput(const QString& received, const QString& command, const QString& prompt)
{
    QString text = received;
    if (!prompt.isEmpty() && text.endsWith(prompt))
        text.chop(prompt.size());
    else
        text.truncate(text.lastIndexOf(QLatin1Char('\n')) + 1);

    const QString echo = command.trimmed();
    const int firstBreak = text.indexOf(QLatin1Char('\n'));
    const QString firstLine = firstBreak < 0 ? text : text.left(firstBreak);
    if (!echo.isEmpty() && firstLine.trimmed() == echo)
        text.remove(0, firstBreak < 0 ? text.size() : firstBreak + 1);

    int end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('\n') || text.at(end - 1) == QLatin1Char('\r')))
        --end;
    text.truncate(end);
    return text;
}
