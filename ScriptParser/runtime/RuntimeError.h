#pragma once

// How a runtime entry ends the compiled script run that called it. No C++
// exception may cross the generated frames, so the run that calls compiled
// code installs a handler that does not return (it jumps back to the run).

#include <functional>

using RuntimeErrorHandler = void (*)(const char* text);

// The handler of the current run, or null; returns the one it replaces.
RuntimeErrorHandler setRuntimeErrorHandler(RuntimeErrorHandler handler);

// Hands text to the current run's handler. Without a run it returns, and
// the entry goes on as best it can.
void raiseRuntimeError(const char* text);

// Called after every compiled script run, however it ended.
void setEndOfRunHook(std::function<void()> hook);
void runEndOfRunHook();
