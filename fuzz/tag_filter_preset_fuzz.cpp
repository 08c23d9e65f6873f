// Arbitrary bytes as a tag filter preset file: a file that reads gives rows
// that write and read back the same, in the same order; one that does not
// read gives no rows.
#include "TagFilterPresetFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    bool ok = true;
    const TagFilterPresets presets = readTagFilterPresets(bytes, &ok);
    if (!ok) {
        if (!presets.isEmpty())
            abort();
        return 0;
    }
    bool again = false;
    const TagFilterPresets back = readTagFilterPresets(writeTagFilterPresets(presets), &again);
    if (!again || back != presets)
        abort();
    return 0;
}
