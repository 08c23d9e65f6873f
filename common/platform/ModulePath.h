#pragma once

#include <string>

// Stands in for GetModuleFileNameW on the process's own module: the full
// path of the running program file, or an empty string when it cannot be read.
std::string currentProgramPath();
