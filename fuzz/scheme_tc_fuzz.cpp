// Arbitrary bytes as a scheme's "cxema.tc": what reads must write back to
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
    fuzzscheme::checkReferences<TcFile>(
        input, readTcFile, writeTcFile,
        [](TcFile& f, auto each) {
            for (TcRecord& r : f.records)
                for (TcItem& item : r.items)
                    each(item.refs);
        },
        findTcReferences);
    TcFile file;
    if (!readTcFile(input, &file))
        return 0;
    const QByteArray written = writeTcFile(file);
    TcFile again;
    if (!readTcFile(written, &again) || writeTcFile(again) != written)
        abort();
    return 0;
}
