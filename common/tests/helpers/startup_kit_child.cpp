// Child program of the start-up kit tests. The environment says what to do
// (arguments all go through the kit's option parser):
//   KIT_NAME   the name passed to initStartupLogging (empty: from argv[0])
//   KIT_MODE   "state" (default): print the kit's state after start-up
//              "signals": SIGTERM then SIGINT, then print the flags
//              "segv": a fault; "term-segv": SIGTERM, then a fault
//              "log": a Qt message and writeLogText after start-up
//              "lines": a severe line on the default context and on "net"
//              "return", "exit", "quick-exit": leave without shutdownApplication,
//              by returning from main, std::exit or std::quick_exit, after
//              some Qt work (timer, event loop, thread, message)
#include "LogContext.h"
#include "StartupKit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int fault(volatile int* p)
{
    return *p;
}

} // namespace

int main(int argc, char** argv)
{
    // Made before start-up, so options must reach contexts that already exist.
    LogContext net(&LogContext::defaultContext(), "net");
    LogContext netA(&net, "a");

    initStartupLogging(argc, argv, env("KIT_NAME"));
    const std::string mode = env("KIT_MODE");

    if (mode == "signals") {
        installSignalHandlers();
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::printf("received=%d stop=%d\n", int(signalReceived()), int(stopRequested()));
    } else if (mode == "segv" || mode == "term-segv") {
        installSignalHandlers();
        if (mode == "term-segv")
            std::raise(SIGTERM);
        std::printf("faulting\n");
        std::fflush(stdout);
        volatile int* nowhere = nullptr;
        return fault(nowhere);
    } else if (mode == "return" || mode == "exit" || mode == "quick-exit") {
        installSignalHandlers();
        QThread thread;
        thread.start();
        QTimer timer;
        timer.start(1);
        processPendingEvents();
        QFile(QStringLiteral("missing")).exists();
        QThreadPool::globalInstance()->start([] {});
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User)); // left pending
        thread.quit();
        thread.wait();
        qWarning("leaving without shutdown");
        std::printf("leaving\n");
        std::fflush(stdout);
        if (mode == "exit")
            std::exit(0);
        if (mode == "quick-exit")
            std::quick_exit(0);
        return 0;
    } else if (mode == "lines") {
        LogLine(1) << "default severe";
        LogLine(net, 1) << "net severe";
    } else if (mode == "log") {
        qWarning("a warning");
        writeLogText(nullptr, "plain text");
    } else {
        std::printf("name=%s\n", programName().c_str());
        std::printf("folder=%s\n", programFolder().c_str());
        std::printf("levels=%d,%d,%d\n", LogContext::defaultContext().threshold.load(), net.threshold.load(),
                    netA.threshold.load());
        for (size_t i = 0; i < plainArgumentNames().size(); ++i)
            std::printf("plain=%s|%s\n", plainArgumentNames()[i].c_str(), plainArgumentValues()[i].c_str());
        // Once more without keeping: only the results are printed.
        for (int i = 1; i < argc; ++i)
            std::printf("again=%d\n", int(parseLogOptions(argv[i], false)));
        std::printf("plainCount=%d\n", int(plainArgumentNames().size()));
    }
    std::fflush(stdout);
    shutdownApplication();
    return 0;
}
