#pragma once

// Stands in for the structured exception handling (__try / __except) around
// a compiled script's run. While run() runs its body on the calling thread,
// a SIGSEGV, SIGBUS, SIGFPE or SIGILL whose instruction pointer lies in one
// of the given code ranges, or a runtime error raised by a runtime entry,
// jumps back into run(), which returns how the body ended. Other faults go
// to the handlers that were installed before.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ScriptFaultGuard
{
public:
    struct CodeRange
    {
        std::uintptr_t start = 0;
        std::size_t size = 0;
        std::string module;
    };

    enum class Outcome { Returned, Fault, RuntimeError };

    struct Result
    {
        Outcome outcome = Outcome::Returned;
        int signal = 0;
        // Module and offset of the faulting instruction.
        std::string module;
        std::uintptr_t offset = 0;
        std::string text;
    };

    // Not reentrant on one thread: a nested call runs body unguarded.
    static Result run(const std::vector<CodeRange>& ranges, const std::function<void()>& body);

    // "SIGSEGV", ...
    static const char* signalName(int signal);
};
