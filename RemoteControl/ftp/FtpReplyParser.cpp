/*
 * Turns the bytes of an FTP control connection, in whatever pieces they arrive, into complete
 * replies. feed() cuts the stream into lines and carries an unfinished one over to the next call;
 * takeLine() then opens, extends or completes the reply in hand. Once an error text is set,
 * further input is refused until reset().
 */
#include "FtpReplyParser.h"

namespace {

// Gives -1 unless the line starts with three digits, the first from 1 to 5: "226 Done" gives 226,
// "626 x" and "22" give -1.
int codeOf(const QByteArray& line)
{
    if (line.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9')
            return -1;
    if (line[0] < '1' || line[0] > '5')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

void FtpReplyParser::reset()
{
    partial.clear();
    current = FtpReply();
    replySize = 0;
    inMultiLine = false;
    error.clear();
}

bool FtpReplyParser::feed(const QByteArray& bytes, QList<FtpReply>* out)
{
    if (failed())
        return false;
    int from = 0;
    while (from < bytes.size()) {
        const int end = bytes.indexOf('\n', from);
        if (end < 0) {
            partial.append(bytes.constData() + from, bytes.size() - from);
            if (partial.size() > kMaxLine) {
                error = QStringLiteral("reply line too long");
                return false;
            }
            return true;
        }
        partial.append(bytes.constData() + from, end - from);
        from = end + 1;
        if (partial.endsWith('\r'))
            partial.chop(1);
        // Checked here as well, since a line that ends within this chunk did not pass the check
        // above.
        if (partial.size() > kMaxLine) {
            error = QStringLiteral("reply line too long");
            return false;
        }
        const QByteArray line = partial;
        partial.clear();
        if (!takeLine(line, out))
            return false;
    }
    return true;
}

bool FtpReplyParser::takeLine(const QByteArray& line, QList<FtpReply>* out)
{
    const QString text = QString::fromUtf8(line);
    const int code = codeOf(line);
    if (!inMultiLine) {
        if (code < 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            error = QStringLiteral("malformed reply line");
            return false;
        }
        current = FtpReply();
        current.code = code;
        current.lines << text;
        replySize = line.size();
        if (line.size() > 3 && line[3] == '-') {
            inMultiLine = true;
            return true;
        }
        out->append(current);
        current = FtpReply();
        return true;
    }
    // Inside a multi-line reply any text may follow until "ddd " of the same code.
    replySize += line.size();
    if (replySize > kMaxReply) {
        error = QStringLiteral("reply too long");
        return false;
    }
    current.lines << text;
    // After "211-Features" a line "200 x" or "211-more" is kept as plain text; "211 End" or a bare
    // "211" completes the reply.
    if (code == current.code && (line.size() == 3 || line[3] == ' ')) {
        inMultiLine = false;
        out->append(current);
        current = FtpReply();
    }
    return true;
}
