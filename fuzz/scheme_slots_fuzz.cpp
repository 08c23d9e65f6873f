// Arbitrary bytes as a scheme's "cxema.slt": what reads must write back to
// bytes that read again to the same records.
#include "SchemeFiles.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SlotFile file;
    if (!readSlotFile(QByteArray(reinterpret_cast<const char*>(data), int(size)), &file))
        return 0;
    const QByteArray written = writeSlotFile(file);
    SlotFile again;
    if (!readSlotFile(written, &again) || writeSlotFile(again) != written)
        abort();
    return 0;
}
