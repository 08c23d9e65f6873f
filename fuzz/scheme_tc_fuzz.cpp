// Arbitrary bytes as a scheme's "cxema.tc": what reads must write back to
// bytes that read again to the same records.
#include "SchemeFiles.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TcFile file;
    if (!readTcFile(QByteArray(reinterpret_cast<const char*>(data), int(size)), &file))
        return 0;
    const QByteArray written = writeTcFile(file);
    TcFile again;
    if (!readTcFile(written, &again) || writeTcFile(again) != written)
        abort();
    return 0;
}
