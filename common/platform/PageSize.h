#pragma once

#include <cstdint>

// Stands in for GetSystemInfo's dwPageSize: the virtual memory page size of
// this system in bytes (4096 when the system does not say).
std::int64_t pageSize();
