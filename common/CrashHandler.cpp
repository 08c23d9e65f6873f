#include "CrashHandler.h"

#include "platform/ModulePath.h"
#include "platform/SignalSafeText.h"
#include "platform/StackWalker.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler touches is prepared at installation: inside the
// handler only async-signal-safe calls are made.
char g_exceptionLogPath[PATH_MAX + 16];
char g_fallbackLogPath[PATH_MAX + 32];
int g_exceptionLog = -1;
struct sigaction g_previous[NSIG];
bool g_installed = false;
std::atomic<long> g_reportingThread{0};

// Reserve stack, so that a stack overflow can still be reported.
alignas(16) char g_reserveStack[64 * 1024];

long currentThreadId()
{
    return syscall(SYS_gettid);
}

void copyPath(char* target, size_t size, const std::string& path)
{
    if (path.size() >= size) {
        target[0] = 0;
        return;
    }
    std::memcpy(target, path.c_str(), path.size() + 1);
}

int openExceptionLog()
{
    int fd = -1;
    if (g_exceptionLogPath[0])
        fd = open(g_exceptionLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The temp folder is shared: never follow a link planted there.
    if (fd < 0 && g_fallbackLogPath[0])
        fd = open(g_fallbackLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd;
}

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

class StackWalkerToConsole : public StackWalker
{
public:
    void onOutput(const char* text) override
    {
        char line[600];
        size_t length = std::strlen(text);
        if (length > sizeof line - 1)
            length = sizeof line - 1;
        std::memcpy(line, text, length);
        line[length++] = '\n';

        if (g_exceptionLog < 0)
            g_exceptionLog = openExceptionLog(); // tried again for the next line when it fails
        if (g_exceptionLog >= 0)
            writeAll(g_exceptionLog, line, length);
        writeAll(STDERR_FILENO, line, length);
    }
};

// stackStart: the first address the stack shows; the handler's own frames above it are left out.
void report(int code, const void* address, const char* detail, const void* stackStart)
{
    StackWalkerToConsole walker;
    SignalSafeText line;
    line.add("*** UNHANDLED EXCEPTION code=").addHex(unsigned(code), 8, true).add(" addr=");
    if (address)
        line.addPointer(reinterpret_cast<uintptr_t>(address));
    else
        line.add("(nil)");
    line.add(" thread=").addDecimal(unsigned(currentThreadId()));
    walker.onOutput(line.text());
    if (detail)
        walker.onOutput(detail);
    walker.showCallstack(stackStart);
}

const void* faultingInstruction(siginfo_t* info, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc) {
#if defined(__x86_64__)
        return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
        return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
        return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#elif defined(__arm__)
        return reinterpret_cast<const void*>(uc->uc_mcontext.arm_pc);
#endif
    }
    return info ? info->si_addr : nullptr;
}

// Only one thread reports; a fault inside the report ends the process.
void claimReport()
{
    const long self = currentThreadId();
    for (;;) {
        long expected = 0;
        if (g_reportingThread.compare_exchange_strong(expected, self))
            return;
        if (expected == self)
            _exit(-1);
        // Another thread reports; it usually ends the process. When a
        // previous handler lets it go on, this thread reports in turn.
        const timespec pauseTime{0, 10 * 1000 * 1000};
        nanosleep(&pauseTime, nullptr);
    }
}

// Hands the signal to the handler installed before, or ends the process.
void passOn(int signalNumber, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previous[signalNumber];
    const bool hasHandler = (previous.sa_flags & SA_SIGINFO)
        ? previous.sa_sigaction != nullptr
        : (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);
    if (!hasHandler)
        _exit(-1);

    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signalNumber, info, context);
    else
        previous.sa_handler(signalNumber);

    // It returned: leave the signal to its default action, so a fault that
    // was not mended ends the process instead of looping through here.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    if (info && info->si_code <= 0)
        raise(signalNumber); // sent, not caused by an instruction: it would not recur
    g_reportingThread = 0;
}

[[noreturn]] void terminateHandler()
{
    claimReport();
    std::string detail = "std::terminate";
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        detail += ": uncaught exception of type ";
        detail += status == 0 && readable ? readable : type->name();
        std::free(readable);
        try {
            throw;
        } catch (const std::exception& e) {
            detail += ": ";
            detail += e.what();
        } catch (...) {
        }
    }
    report(SIGABRT, nullptr, detail.c_str(), __builtin_return_address(0));
    siginfo_t info{};
    info.si_signo = SIGABRT;
    info.si_code = SI_USER;
    passOn(SIGABRT, &info, nullptr);
    _exit(-1);
}

void useReserveStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // someone already gave this thread one
    stack_t reserve{};
    reserve.ss_sp = g_reserveStack;
    reserve.ss_size = sizeof g_reserveStack;
    sigaltstack(&reserve, nullptr);
}

} // namespace

void installCrashHandler()
{
    const char* temp = std::getenv("TMPDIR");
    const std::string tempFolder = temp && *temp ? temp : "/tmp";
    copyPath(g_fallbackLogPath, sizeof g_fallbackLogPath, tempFolder + "/exceptions.log");

    const std::string program = currentProgramPath();
    copyPath(g_exceptionLogPath, sizeof g_exceptionLogPath, program.empty() ? std::string() : program + ".exp.log");

    if (g_installed)
        return;
    StackWalker::prepare();
    useReserveStack();
    for (int signalNumber : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = &topLevelExceptionFilter;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, &g_previous[signalNumber]);
    }
    std::set_terminate(&terminateHandler);
    g_installed = true;
}

void topLevelExceptionFilter(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    claimReport();
    const void* instruction = faultingInstruction(info, context);
    report(signalNumber, instruction, nullptr, instruction);
    passOn(signalNumber, info, context);
    errno = savedErrno;
}
