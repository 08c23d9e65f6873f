// Arbitrary bytes as the binding-id cache: a refused input leaves no
// entries, an accepted one writes back to a cache that reads to the same table.
#include "BindingIdCache.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BindingIdTable table;
    if (!readBindingIdCache(QByteArray(reinterpret_cast<const char*>(data), int(size)), &table)) {
        if (!table.isEmpty())
            abort();
        return 0;
    }
    BindingIdTable again;
    if (!readBindingIdCache(writeBindingIdCache(table), &again) || again != table)
        abort();
    return 0;
}
