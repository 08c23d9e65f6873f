// Arbitrary bytes as an FTP control stream into the reply reader. The first
// byte picks the chunk size (1 + byte) for a second pass: chunking must not
// change the replies read, and a refused stream stays refused.

#include "ftp/FtpReplyParser.h"

#include <cstddef>
#include <cstdint>

namespace {

bool readAll(const QByteArray& bytes, int chunk, QList<FtpReply>* out)
{
    FtpReplyParser parser;
    bool ok = true;
    for (int at = 0; at < bytes.size() && ok; at += chunk)
        ok = parser.feed(bytes.mid(at, chunk), out);
    if (!ok && parser.feed("220 ok\r\n", out))
        __builtin_trap();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));

    QList<FtpReply> whole;
    QList<FtpReply> pieces;
    const bool okWhole = readAll(bytes, bytes.size() + 1, &whole);
    const bool okPieces = readAll(bytes, chunk, &pieces);
    if (okWhole != okPieces || whole.size() != pieces.size())
        __builtin_trap();
    for (int i = 0; i < whole.size(); ++i) {
        const FtpReply& r = whole[i];
        if (r.code < 100 || r.code > 599 || r.lines.isEmpty() || r.code != pieces[i].code
            || r.lines != pieces[i].lines)
            __builtin_trap();
    }
    return 0;
}
