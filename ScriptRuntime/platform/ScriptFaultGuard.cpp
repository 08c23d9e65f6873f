/*
 * Runs a function so that a fault in given code ranges, or a runtime error, ends it early and is
 * reported as a result. run installs its signal and error handlers, publishes its state in a
 * thread-local pointer and marks a return point with sigsetjmp. The handlers fill in that state
 * and jump back to the mark. run then restores what was installed before and returns the result.
 */
#include "platform/ScriptFaultGuard.h"

#include "runtime/RuntimeError.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

#include <ucontext.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kAltStackSize = 64 * 1024;

struct GuardState
{
    sigjmp_buf jump;
    const std::vector<ScriptFaultGuard::CodeRange>* ranges = nullptr;
    ScriptFaultGuard::Result result;
};

// Process-wide: a fault of another thread during a run goes to these.
struct sigaction previousActions[kSignalCount];

thread_local GuardState* activeGuard = nullptr;

int signalIndex(int signal)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal)
            return i;
    }
    return -1;
}

// Gives 0 on other processors, so a fault there matches no range that starts above 0 and goes to
// the earlier handler.
std::uintptr_t instructionPointer(void* context)
{
#if defined(__x86_64__)
    return std::uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    return 0;
#endif
}

void onFault(int signal, siginfo_t*, void* context)
{
    GuardState* state = activeGuard;
    const int index = signalIndex(signal);
    if (state) {
        const std::uintptr_t ip = instructionPointer(context);
        const auto& ranges = *state->ranges;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (ip >= ranges[i].start && ip - ranges[i].start < ranges[i].size) {
                // Only plain fields here; the module name is taken after the jump.
                state->result.outcome = ScriptFaultGuard::Outcome::Fault;
                state->result.signal = signal;
                state->result.offset = ip - ranges[i].start;
                // The range index travels as the jump value, shifted by one because 0 marks the
                // first pass through sigsetjmp. Range 2 arrives as 3 and is read back as
                // ranges[2].
                siglongjmp(state->jump, int(i) + 1);
            }
        }
    }
    // Not the script's: the handler that was there before takes it when the
    // instruction faults again.
    if (index >= 0)
        sigaction(signal, &previousActions[index], nullptr);
}

void onRuntimeError(const char* text)
{
    GuardState* state = activeGuard;
    state->result.outcome = ScriptFaultGuard::Outcome::RuntimeError;
    state->result.text = text;
    // A negative value tells run that no code range is involved, so it leaves the module name
    // empty.
    siglongjmp(state->jump, -1);
}

} // namespace

const char* ScriptFaultGuard::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

ScriptFaultGuard::Result ScriptFaultGuard::run(const std::vector<CodeRange>& ranges, const std::function<void()>& body)
{
    if (activeGuard) {
        body();
        return Result();
    }
    GuardState state;
    state.ranges = &ranges;

    // A script that overflows its stack still reaches the handler.
    std::vector<char> altStack(kAltStackSize);
    stack_t stack;
    stack.ss_sp = altStack.data();
    stack.ss_size = altStack.size();
    stack.ss_flags = 0;
    stack_t previousStack;
    sigaltstack(&stack, &previousStack);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    // SA_ONSTACK makes the handler use the alternate stack; without it a stack overflow would
    // leave no room to run it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &previousActions[i]);
    RuntimeErrorHandler previousHandler = setRuntimeErrorHandler(onRuntimeError);
    activeGuard = &state;

    // The 1 saves the signal mask, so the jump out of a handler also restores it.
    const int jumped = sigsetjmp(state.jump, 1);
    if (jumped == 0)
        body();
    else if (jumped > 0)
        state.result.module = ranges[std::size_t(jumped - 1)].module;

    // Cleared first, so that a later fault during the cleanup cannot jump back into this finished
    // run.
    activeGuard = nullptr;
    setRuntimeErrorHandler(previousHandler);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &previousActions[i], nullptr);
    // The old stack must be back before altStack is destroyed on return.
    sigaltstack(&previousStack, nullptr);
    return state.result;
}
