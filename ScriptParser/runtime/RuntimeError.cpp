/*
 * Ends a script run by passing an error text to the handler installed for the calling thread, and
 * holds one process-wide hook for code to run after a run.
 */
#include "runtime/RuntimeError.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Kept per thread, because a handler that jumps back must land on its own thread's stack.
thread_local RuntimeErrorHandler currentHandler = nullptr;

std::function<void()>& endOfRunHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

RuntimeErrorHandler setRuntimeErrorHandler(RuntimeErrorHandler handler)
{
    RuntimeErrorHandler previous = currentHandler;
    currentHandler = handler;
    return previous;
}

void raiseRuntimeError(const char* text)
{
    if (currentHandler)
        currentHandler(text ? text : "");
    // A handler that returns breaks its contract; the entry cannot go on.
    if (currentHandler)
        std::abort();
    throw std::runtime_error(text ? text : "");
}

void setEndOfRunHook(std::function<void()> hook)
{
    endOfRunHook() = std::move(hook);
}

void runEndOfRunHook()
{
    if (endOfRunHook())
        endOfRunHook()();
}
