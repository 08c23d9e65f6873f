#pragma once

// Reads /proc/self/maps: the permissions of the mapping holding an address.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ProcMaps {

// Qt's regular expressions compile to code in a mapping that is writable and
// executable at once (PCRE2's JIT), which anyWritableExecutable() would count
// after any test that matched a pattern. Qt reads the switch at its first
// pattern, so it is set before main.
inline const bool regexJitOff = ::setenv("QT_ENABLE_REGEXP_JIT", "0", 0) == 0;

// "rw-p", "r-xp", ... or empty when no mapping holds the address.
inline std::string permissionsAt(const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        const auto dash = range.find('-');
        const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (a >= start && a < end)
            return perms;
    }
    return {};
}

// True when some mapping of the process is writable and executable at once.
inline bool anyWritableExecutable()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x')
            return true;
    }
    return false;
}

} // namespace ProcMaps
