#pragma once

// How a runtime entry ends the compiled script run that called it. No C++
// exception may cross the generated frames, so the run that calls compiled
// code installs a handler that does not return (it jumps back to the run).

#include <functional>

using RuntimeErrorHandler = void (*)(const char* text);

// The handler of the current run, or null; returns the one it replaces.
RuntimeErrorHandler setRuntimeErrorHandler(RuntimeErrorHandler handler);

// Hands text to the current run's handler, which does not return. Without
// a run (an entry called directly) it throws std::runtime_error with text.
[[noreturn]] void raiseRuntimeError(const char* text);

// Called after every compiled script run, however it ended.
void setEndOfRunHook(std::function<void()> hook);
void runEndOfRunHook();
