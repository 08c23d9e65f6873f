// Child program of the crash handler tests: installs the handler and then
// fails in the way its first argument names. It prints its thread id first.
#include "CrashHandler.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void printThread()
{
    std::printf("thread=%ld\n", long(syscall(SYS_gettid)));
    std::fflush(stdout);
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int crashByNullPointer(volatile int* p)
{
    printThread();
    return *p + 1;
}

__attribute__((noinline, no_sanitize_undefined)) int crashByDivision(volatile int divisor)
{
    printThread();
    return 100 / divisor;
}

__attribute__((noinline)) void crashByAbort()
{
    printThread();
    std::abort();
}

__attribute__((noinline)) void crashByThrow()
{
    printThread();
    throw std::runtime_error("boom in crashByThrow");
}

__attribute__((noinline, no_sanitize_address)) int crashByRecursion(int depth)
{
    volatile char pad[512];
    if (depth < 0)
        return 0; // never: the stack runs out long before the count wraps
    pad[depth % 512] = char(depth);
    return crashByRecursion(depth + 1) + pad[(depth + 1) % 512];
}

void previousHandler(int)
{
    const char text[] = "previous handler ran\n";
    (void)!write(STDOUT_FILENO, text, sizeof text - 1);
    _exit(7);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "chain") == 0)
        std::signal(SIGSEGV, &previousHandler);

    installCrashHandler();
    if (std::strcmp(mode, "chain") == 0)
        installCrashHandler(); // a second installation must keep the first previous handler

    volatile int* nowhere = nullptr;
    if (std::strcmp(mode, "null") == 0 || std::strcmp(mode, "chain") == 0)
        return crashByNullPointer(nowhere);
    if (std::strcmp(mode, "thread") == 0) {
        std::thread worker([&] { crashByNullPointer(nowhere); });
        worker.join();
        return 0;
    }
    if (std::strcmp(mode, "twothreads") == 0) {
        // Both fault at about the same moment.
        std::thread first([&] { crashByNullPointer(nowhere); });
        std::thread second([&] { crashByNullPointer(nowhere); });
        first.join();
        second.join();
        return 0;
    }
    if (std::strcmp(mode, "fpe") == 0)
        return crashByDivision(0);
    if (std::strcmp(mode, "abort") == 0)
        crashByAbort();
    if (std::strcmp(mode, "throw") == 0)
        crashByThrow();
    if (std::strcmp(mode, "overflow") == 0) {
        printThread();
        return crashByRecursion(0);
    }
    std::printf("clean exit\n");
    return 0;
}
