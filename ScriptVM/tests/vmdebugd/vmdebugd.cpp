// Debugger server for remote tests: compiles a script once per context into
// a VM of its own, binds the standard host functions and serves "run" and
// "runStep" of every context over TCP.
//
//   vmdebugd FILE.st CONTEXT [CONTEXT...] [--port N] [--address A]
//            [--budget N] [--apply-values] [--report-calls]
//
// Prints "listening HOST:PORT" once it accepts connections and, with
// --report-calls, "call CONTEXT" whenever it starts serving a call; ends on SIGTERM or SIGINT, also in the
// middle of a call without a budget (--budget -1). Exit status:
// 0 ended by a signal, 2 unusable input or arguments or no listening port.

#include "ScriptDebugger.h"
#include "ScriptVm.h"
#include "VmPrograms.h"
#include "vm/HostFunctions.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ServedVm
{
    std::string context;
    ScriptVm vm;
    std::vector<ScriptVariant> hostValues;
};

int usage(const char* text)
{
    std::fprintf(stderr,
                 "vmdebugd: %s\n"
                 "usage: vmdebugd FILE.st CONTEXT [CONTEXT...] [--port N] [--address A]\n"
                 "                [--budget N] [--apply-values] [--report-calls]\n",
                 text);
    return 2;
}

bool parseNumber(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end && end != text && *end == 0 && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread starts, so that only sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    std::string script;
    std::vector<std::string> contexts;
    std::string address = "127.0.0.1";
    long long port = 0;
    long long budget = DebugTarget::DefaultStepBudget;
    bool applyValues = false;
    bool reportCalls = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--port") || !std::strcmp(a, "--budget")) {
            const bool isPort = a[2] == 'p';
            long long n = 0;
            if (!hasValue || !parseNumber(argv[i + 1], isPort ? 0 : -1, isPort ? 65535 : 0x7fffffff, n))
                return usage("option without a usable number");
            (isPort ? port : budget) = n;
            ++i;
        } else if (!std::strcmp(a, "--address")) {
            if (!hasValue)
                return usage("option without an address");
            address = argv[++i];
        } else if (!std::strcmp(a, "--apply-values")) {
            applyValues = true;
        } else if (!std::strcmp(a, "--report-calls")) {
            reportCalls = true;
        } else if (a[0] == '-') {
            return usage("unexpected argument");
        } else if (script.empty()) {
            script = a;
        } else {
            contexts.emplace_back(a);
        }
    }
    if (script.empty() || contexts.empty())
        return usage("give a script and at least one context");

    QFile file(QString::fromLocal8Bit(script.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vmdebugd: cannot read %s\n", script.c_str());
        return 2;
    }
    const QByteArray text = file.readAll();

    std::vector<std::unique_ptr<ServedVm>> served;
    for (const std::string& context : contexts) {
        auto entry = std::make_unique<ServedVm>();
        entry->context = context;
        QStringList messages;
        const bool compiled = VmPrograms::compileScript(text, entry->vm, messages);
        for (const QString& message : messages)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        if (!compiled)
            return 2;
        registerStandardFunctions(&entry->vm);
        registerMessageFunctions(&entry->vm);
        entry->vm.packExternals(entry->hostValues);
        entry->vm.allocateStatics();
        served.push_back(std::move(entry));
    }

    ScriptDebugger debugger;
    debugger.listenTcp(std::uint16_t(port), address);
    debugger.setApplyValues(applyValues);
    for (const auto& entry : served) {
        DebugTarget target;
        target.vm = &entry->vm;
        const std::string context = entry->context;
        if (reportCalls) {
            target.beforeCall = [context] {
                std::printf("call %s\n", context.c_str());
                std::fflush(stdout);
            };
        }
        target.stepBudget = budget;
        debugger.addTarget(target, context);
    }
    const std::uint16_t listening = debugger.serverPort(10000);
    if (!listening) {
        std::fprintf(stderr, "vmdebugd: cannot listen on %s:%lld\n", address.c_str(), port);
        return 2;
    }
    std::printf("listening %s:%u\n", address.c_str(), unsigned(listening));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    // A call without a budget ends at the next stop check, so that the
    // connections can end.
    for (const auto& entry : served)
        entry->vm.stopped = true;
    return 0;
}
