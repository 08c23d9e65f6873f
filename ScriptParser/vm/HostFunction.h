#pragma once

// A routine of the host that a script VM program calls by name: it writes
// its result through results[0] and reads its arguments from arguments,
// first argument first.

#include <functional>
#include <vector>

class ScriptVariant;

using HostFunction =
    std::function<void(std::vector<ScriptVariant*>& results, std::vector<ScriptVariant*>& arguments)>;

// A routine that is a float64 function of one float64 argument into a
// float64 result and reaches nothing else, held as a HostFunction: a caller
// that finds one there (HostFunction::target) and holds the argument as a
// number may call function on it directly.
struct Float64Routine
{
    double (*function)(double);
    void operator()(std::vector<ScriptVariant*>& results, std::vector<ScriptVariant*>& arguments) const;
};

// The same routine as an object, for hosts that keep state per call site;
// used when an entry has no HostFunction.
class HostCallObject
{
public:
    virtual void call(std::vector<ScriptVariant*>& results, std::vector<ScriptVariant*>& arguments) = 0;

protected:
    virtual ~HostCallObject() = default;
};
