#include "runtime/RuntimeStack.h"

#include "runtime/RuntimeProcess.h"

#include <cstdint>

namespace {
constexpr std::int64_t ProbeBytes = 16 * 1024;
}

extern "C" void scriptrt_chkstk()
{
    char area[ProbeBytes];
    // Written through a volatile pointer so the stores stay.
    volatile char* probe = area;
    std::int64_t page = runtimeProcess().pageSize;
    if (page <= 0)
        page = 4096;
    // Stacks grow down: touch from the top of the area towards its bottom.
    for (std::int64_t offset = ProbeBytes - 1; offset >= 0; offset -= page)
        probe[offset] = 0;
}
