/*
 * Asks sysconf and falls back to 4096 on its -1 error.
 */
#include "platform/PageSize.h"

#include <unistd.h>

std::int64_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::int64_t(size) : 4096;
}
