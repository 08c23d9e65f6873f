#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One reply of an FTP server: its three-digit code and its text lines
// (a multi-line reply keeps every line, without the line ends).
struct FtpReply
{
    int code = 0;
    QStringList lines;

    bool isPreliminary() const { return code >= 100 && code < 200; }
    bool isPositive() const { return code >= 200 && code < 400; }
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

// Splits the control connection's byte stream into replies. Lines end in
// CR LF (a bare LF is taken too); a multi-line reply opens with "ddd-" and
// closes with a line "ddd " of the same code. Text is UTF-8.
class FtpReplyParser
{
public:
    // Longest line and largest reply accepted before the stream is refused.
    static constexpr int kMaxLine = 8192;
    static constexpr int kMaxReply = 1 << 20;

    // Adds received bytes; complete replies are appended to `out`. False once
    // the stream is malformed: the connection cannot be trusted any more, and
    // later calls keep returning false until reset().
    bool feed(const QByteArray& bytes, QList<FtpReply>* out);
    void reset();

    bool failed() const { return !error.isEmpty(); }
    QString errorText() const { return error; }

private:
    bool takeLine(const QByteArray& line, QList<FtpReply>* out);

    QByteArray partial;
    FtpReply current;
    int replySize = 0;
    bool inMultiLine = false;
    QString error;
};
