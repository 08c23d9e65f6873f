#pragma once

// The address of a runtime entry in a built entry table, as compiled code
// calls it; a missing one ends the benchmark.

#include "runtime/CoreStandartLibrary.h"

#include <cstdio>
#include <cstdlib>

inline void* benchEntry(const CoreStandartLibrary& table, const char* name)
{
    for (const RuntimeEntry& e : table.entries) {
        if (e.name == name && e.address)
            return e.address;
    }
    std::fprintf(stderr, "entry %s has no address\n", name);
    std::exit(2);
}
