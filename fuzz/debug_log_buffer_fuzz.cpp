// Arbitrary chunks into the debug-log viewer's line buffer. The first byte
// sets the line limit (1..16, so that trimming runs often); then each chunk is
// one length byte and up to that many bytes. The buffer must hold exactly as
// many line breaks as it counts, never more than the limit.

#include "DebugLogBuffer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    DebugLogBuffer buffer(1 + (data[0] & 15));
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t n = length < size - at ? length : size - at;
        if (length == 0xFF) {
            buffer.clear();
            continue;
        }
        buffer.append(QByteArray(reinterpret_cast<const char *>(data + at), int(n)));
        at += n;
        if (buffer.lineCount() > buffer.lineLimit()
            || buffer.text().count(QLatin1Char('\n')) != buffer.lineCount())
            __builtin_trap();
    }
    return 0;
}
