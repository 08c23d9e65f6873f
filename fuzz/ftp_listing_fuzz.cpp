// Arbitrary bytes as a LIST reply, line by line into the listing reader with a
// fixed "now". An entry read must have a usable name, size and time.

#include "ftp/FtpListParser.h"

#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& line : bytes.split('\n')) {
        FtpUrlInfo info;
        if (!parseFtpListLine(QString::fromUtf8(line), &info, now))
            continue;
        if (info.name.isEmpty() || info.name == QLatin1String(".") || info.name == QLatin1String("..")
            || info.size < 0 || !info.lastModified.isValid())
            __builtin_trap();
    }
    return 0;
}
