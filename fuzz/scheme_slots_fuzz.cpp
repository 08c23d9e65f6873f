// Arbitrary bytes as a scheme's "cxema.slt": what reads must write back to
// bytes that read again to the same records, and the references found on
// the bytes agree with the records.
#include "FuzzSchemeReferences.h"
#include "SchemeFiles.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    fuzzscheme::checkReferences<SlotFile>(
        input, readSlotFile, writeSlotFile,
        [](SlotFile& f, auto each) {
            for (SlotRecord& r : f.records)
                each(r.refs);
        },
        findSlotReferences);
    SlotFile file;
    if (!readSlotFile(input, &file))
        return 0;
    const QByteArray written = writeSlotFile(file);
    SlotFile again;
    if (!readSlotFile(written, &again) || writeSlotFile(again) != written)
        abort();
    return 0;
}
