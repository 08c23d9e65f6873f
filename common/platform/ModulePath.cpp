/*
 * Resolves the kernel's link to the running executable.
 */
#include "platform/ModulePath.h"

#include <climits>

#include <unistd.h>

std::string currentProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink truncates silently, so a filled buffer counts as failure.
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return std::string();
    return std::string(buffer, size_t(n));
}
