#pragma once

// A routine of the host that a script VM program calls by name: it writes
// its result through results[0] and reads its arguments from arguments,
// first argument first.

#include <functional>
#include <vector>

class ScriptVariant;

using HostFunction =
    std::function<void(std::vector<ScriptVariant*>& results, std::vector<ScriptVariant*>& arguments)>;
