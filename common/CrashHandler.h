#pragma once

#include <csignal>

// Installs the handler for fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) and for std::terminate. Call it first thing in main(). A report
// line and the stack of the failing thread are appended to
// "<program path>.exp.log" (or "exceptions.log" in the temp folder when that
// cannot be written), then the handler installed before is called, or the
// process ends at once with exit code -1.
void installCrashHandler();

// The signal handler itself.
void topLevelExceptionFilter(int signalNumber, siginfo_t* info, void* context);
