#include "ScriptDebugger.h"

#include "LogContext.h"
#include "RpcService.h"
#include "RpcServiceClient.h"
#include "ScriptVm.h"

#include <QString>
#include <QTextStream>

#include <limits>
#include <stdexcept>

const char* const ScriptDebugger::ServerErrorText = "SERVER DEBUGGER ERROR!";
const char* const ScriptDebugger::InvalidRequestText = "Invalid debugger request: ";

namespace {

ScriptVariant debuggerText(const QString& text)
{
    ScriptVariant v;
    v.setText(text.toStdString(), KindString);
    return v;
}

ScriptVariant debuggerInt(qint32 n)
{
    ScriptVariant v;
    v.kind = KindInt32;
    v.storeInt32(n);
    return v;
}

ScriptVariant debuggerBool(bool b)
{
    ScriptVariant v;
    v.kind = KindBool;
    v.storeBool(b);
    return v;
}

// The internal statics as the run sees them: current storage where a static
// has it, its initial values where it has none.
void exportCurrentStatics(const ScriptVm& vm, ScriptVariant& values)
{
    vm.exportStaticValues(values);
    for (const StaticEntry& entry : vm.statics) {
        if (entry.kind != ExternalRegistry::Initialised || !entry.binding.values || entry.binding.first < 0)
            continue;
        const std::vector<ScriptVariant>& storage = *entry.binding.values;
        auto member = values.members.find(entry.name.toStdString());
        if (member == values.members.end())
            continue;
        member->second.items.clear();
        for (qint64 i = entry.binding.first; i <= entry.binding.last && size_t(i) < storage.size(); ++i)
            member->second.items.push_back(storage[size_t(i)]);
    }
}

// Breakpoints, step set and step over of a request; throws what a value's
// conversion throws.
void readDebugRequest(const std::vector<ScriptVariant>& arguments, ScriptVm& vm)
{
    if (arguments.size() < 4)
        return;
    vm.skipCalls = arguments[3].toBool();
    for (const ScriptVariant& item : arguments[1].items)
        vm.breakpoints.insert(item.toInt32());
    for (const ScriptVariant& item : arguments[2].items)
        vm.stepStops.insert(item.toInt32());
}

// The limit that gives this call budget steps: the count runs on from a
// paused run and starts at 0 with a fresh one.
void setCallBudget(ScriptVm& vm, qint64 budget)
{
    if (budget < 0) {
        vm.runLimit = -1;
        return;
    }
    const qint64 most = std::numeric_limits<qint32>::max();
    budget = std::min(budget, most);
    if (vm.runState != 1) {
        vm.runLimit = qint32(budget);
        return;
    }
    // A count near the limit's range would leave no room: the paused run
    // counts on from 0 (only the budget reads the count).
    if (qint64(quint32(vm.stepCount)) > most - budget)
        vm.stepCount = 0;
    vm.runLimit = qint32(qint64(quint32(vm.stepCount)) + budget);
}

// The clients whose answers this thread is handing out, innermost first. A
// client among them is running on its own connection thread, or is being
// closed by this thread: destroying it here would free that thread's
// handler under it.
struct Dispatch
{
    const RpcServiceClient* client;
    const Dispatch* outer;
};

thread_local const Dispatch* t_dispatch = nullptr;

bool dispatching(const RpcServiceClient* client)
{
    for (const Dispatch* d = t_dispatch; d; d = d->outer) {
        if (d->client == client)
            return true;
    }
    return false;
}

class DispatchScope
{
public:
    explicit DispatchScope(const RpcServiceClient* client)
        : m_dispatch{client, t_dispatch}
    {
        t_dispatch = &m_dispatch;
    }
    ~DispatchScope() { t_dispatch = m_dispatch.outer; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    Dispatch m_dispatch;
};

} // namespace

ScriptDebugger::ScriptDebugger(LogContext* log)
    : m_log(log)
{
}

ScriptDebugger::~ScriptDebugger()
{
    // Silent: the owner being destroyed gets no answers to calls still
    // pending, nor to one its connection loses meanwhile. The client first,
    // then the server: its connections serve targets until they end.
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        m_callback = ResultCallback();
    }
    std::unique_ptr<RpcServiceClient> client;
    std::vector<std::unique_ptr<RpcServiceClient>> parked;
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        client = std::move(m_client);
        parked.swap(m_parked);
    }
    client.reset();
    parked.clear();
    std::unique_ptr<RpcService> server;
    {
        std::lock_guard<std::mutex> lock(m_serverLock);
        server = std::move(m_server);
    }
    server.reset();
}

bool ScriptDebugger::listenMemory(const std::string& name)
{
    std::unique_ptr<RpcService> server = replaceServer();
    const bool listening = server->listenMemory(name);
    std::lock_guard<std::mutex> lock(m_serverLock);
    m_server = std::move(server);
    return listening;
}

void ScriptDebugger::listenTcp(std::uint16_t port, const std::string& address)
{
    std::unique_ptr<RpcService> server = replaceServer();
    server->listenTcp(port, address);
    std::lock_guard<std::mutex> lock(m_serverLock);
    m_server = std::move(server);
}

std::unique_ptr<RpcService> ScriptDebugger::replaceServer()
{
    std::unique_ptr<RpcService> old;
    {
        std::lock_guard<std::mutex> lock(m_serverLock);
        old = std::move(m_server);
    }
    // Its connections may be serving calls: they end before the new one starts.
    old.reset();
    return std::make_unique<RpcService>(m_log);
}

std::uint16_t ScriptDebugger::serverPort(std::int64_t waitMs) const
{
    std::lock_guard<std::mutex> lock(m_serverLock);
    return m_server ? m_server->listeningPort(waitMs) : 0;
}

void ScriptDebugger::addTarget(ScriptVm* vm, const std::string& context, const std::function<void()>& beforeCall,
                               const std::function<void()>& onStart, const std::function<void()>& onFinish)
{
    DebugTarget target;
    target.vm = vm;
    target.beforeCall = beforeCall;
    target.onStart = onStart;
    target.onFinish = onFinish;
    addTarget(target, context);
}

void ScriptDebugger::addTarget(const DebugTarget& target, const std::string& context)
{
    std::lock_guard<std::mutex> lock(m_serverLock);
    if (!m_server)
        return;
    {
        std::lock_guard<std::mutex> targets(m_targetLock);
        m_targets[context] = target;
        std::shared_ptr<std::mutex>& vmLock = m_vmLocks[target.vm];
        if (!vmLock)
            vmLock = std::make_shared<std::mutex>();
    }
    m_server->registerMethod(context, "run", [this, context](const RpcValues& arguments, RpcValues& results) {
        serverRun(arguments, results, context, false);
    });
    m_server->registerMethod(context, "runStep", [this, context](const RpcValues& arguments, RpcValues& results) {
        serverRun(arguments, results, context, true);
    });
}

int ScriptDebugger::serverConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_serverLock);
    return m_server ? int(m_server->connectionCount()) : 0;
}

void ScriptDebugger::setApplyValues(bool apply)
{
    m_applyValues = apply;
}

bool ScriptDebugger::findTarget(const std::string& context, DebugTarget& target,
                                std::shared_ptr<std::mutex>& vmLock) const
{
    std::lock_guard<std::mutex> lock(m_targetLock);
    const auto found = m_targets.find(context);
    if (found == m_targets.end() || !found->second.vm)
        return false;
    target = found->second;
    vmLock = m_vmLocks.at(target.vm);
    return true;
}

void ScriptDebugger::serverRun(const std::vector<ScriptVariant>& arguments, std::vector<ScriptVariant>& results,
                               const std::string& context, bool step)
{
    DebugTarget target;
    std::shared_ptr<std::mutex> vmLock;
    if (!findTarget(context, target, vmLock))
        return;
    // Two connections on one VM would run it at once.
    std::lock_guard<std::mutex> serving(*vmLock);
    LogLine(m_log, 7) << "ScriptDebugger::serverRun";
    if (target.beforeCall)
        target.beforeCall();
    ScriptVm& vm = *target.vm;

    QString output;
    QString diagnostics;
    QTextStream out(&output);
    QTextStream err(&diagnostics);
    QTextStream* const ownerWrite = vm.writeStream;
    QTextStream* const ownerError = vm.errorStream;
    const qint32 ownerLimit = vm.runLimit;
    vm.writeStream = &out;
    vm.errorStream = &err;
    vm.stepStopsEnabled = step;
    vm.breakpointsEnabled = true;
    vm.skipCalls = false;
    vm.breakpoints.clear();
    vm.stepStops.clear();

    bool requestRead = false;
    try {
        readDebugRequest(arguments, vm);
        requestRead = true;
    } catch (const std::exception& e) {
        err << InvalidRequestText << e.what() << '\n';
    }
    if (requestRead && vm.linkExternals()) {
        bool valuesRead = true;
        if (m_applyValues && !arguments.empty() && vm.runState != 1) {
            try {
                vm.importExternalValues(arguments[0]);
            } catch (const std::exception& e) {
                err << InvalidRequestText << e.what() << '\n';
                valuesRead = false;
            }
        }
        if (valuesRead) {
            if (vm.runState != 1 && target.onStart)
                target.onStart();
            setCallBudget(vm, target.stepBudget);
            vm.run();
            if (vm.runState != 1 && target.onFinish)
                target.onFinish();
        }
    }
    out.flush();
    err.flush();
    vm.writeStream = ownerWrite;
    vm.errorStream = ownerError;
    vm.runLimit = ownerLimit;

    results.assign(6, ScriptVariant());
    results[0] = debuggerText(output);
    results[1] = debuggerText(diagnostics);
    vm.exportExternalValues(results[2]);
    exportCurrentStatics(vm, results[3]);
    vm.exportFrameStack(results[4]);
    results[5] = debuggerInt(vm.runState == 1 ? vm.pc : -1);
    LogLine(m_log, 7) << "ScriptDebugger::serverRun STD: " << output.toStdString();
}

void ScriptDebugger::connectTcp(const std::string& context, const std::string& host, std::uint16_t port)
{
    std::uint64_t ticket = 0;
    std::unique_ptr<RpcServiceClient> client = replaceClient(ticket);
    if (port != 0)
        client->connectTcp(host, port);
    installClient(std::move(client), context, ticket);
}

void ScriptDebugger::connectMemory(const std::string& context, const std::string& name)
{
    std::uint64_t ticket = 0;
    std::unique_ptr<RpcServiceClient> client = replaceClient(ticket);
    client->connectMemory(name);
    installClient(std::move(client), context, ticket);
}

void ScriptDebugger::installClient(std::unique_ptr<RpcServiceClient> client, const std::string& context,
                                   std::uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        if (ticket == m_replacements) {
            m_client = std::move(client);
            m_context = context;
            return;
        }
    }
    // A replacement begun later on another thread (say a callback's and the
    // owner's) wins; this client, never used, goes outside the lock.
    client.reset();
}

std::unique_ptr<RpcServiceClient> ScriptDebugger::replaceClient(std::uint64_t& ticket)
{
    std::unique_ptr<RpcServiceClient> old;
    std::vector<std::unique_ptr<RpcServiceClient>> ended;
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        ticket = ++m_replacements;
        old = std::move(m_client);
        m_context.clear();
        for (auto it = m_parked.begin(); it != m_parked.end();) {
            if (dispatching(it->get())) {
                ++it;
            } else {
                ended.push_back(std::move(*it));
                it = m_parked.erase(it);
            }
        }
    }
    // Outside the lock: its calls still pending get their server error
    // through the callback, which may call into the debugger. Destroying it
    // alone would drop them unanswered.
    if (old && dispatching(old.get())) {
        // Called from its own result callback: its thread cannot end here.
        // It keeps its connection, with nothing pending, until it is freed
        // by a later replacement or the destructor.
        old->connectionLost();
        std::lock_guard<std::mutex> lock(m_clientLock);
        m_parked.push_back(std::move(old));
    } else if (old) {
        old->disconnect();
        old.reset();
    }
    // Their threads end here, each one's callback done.
    ended.clear();
    return std::make_unique<RpcServiceClient>(m_log);
}

void ScriptDebugger::disconnect()
{
    connectTcp(std::string(), std::string(), 0);
}

bool ScriptDebugger::isClientConnected() const
{
    std::lock_guard<std::mutex> lock(m_clientLock);
    return m_client && m_client->isConnected();
}

void ScriptDebugger::setResultCallback(const ResultCallback& callback)
{
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_callback = callback;
}

bool ScriptDebugger::clientRun(const ScriptVariant& values, const ScriptVariant& breakpoints,
                               const ScriptVariant& stepSet)
{
    LogLine(m_log, 7) << "ScriptDebugger::clientRun";
    return clientCall("run", values, breakpoints, stepSet, false);
}

bool ScriptDebugger::clientRunStep(const ScriptVariant& values, const ScriptVariant& breakpoints,
                                   const ScriptVariant& stepSet, bool stepOver)
{
    return clientCall("runStep", values, breakpoints, stepSet, stepOver);
}

bool ScriptDebugger::clientCall(const char* method, const ScriptVariant& values, const ScriptVariant& breakpoints,
                                const ScriptVariant& stepSet, bool stepOver)
{
    std::lock_guard<std::mutex> lock(m_clientLock);
    if (!m_client)
        return false;
    const std::string context = m_context;
    const RpcServiceClient* const client = m_client.get();
    m_client->beginCall(context);
    m_client->addCall(method, RpcValues{values, breakpoints, stepSet, debuggerBool(stepOver)},
                      [this, context, client](const RpcValues& results) {
                          const DispatchScope scope(client);
                          clientRunProxy(results, context);
                      });
    return m_client->send();
}

void ScriptDebugger::clientRunProxy(const std::vector<ScriptVariant>& results, const std::string& context)
{
    Q_UNUSED(context)
    ResultCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        callback = m_callback;
    }
    if (!callback)
        return;
    LogLine(m_log, 7) << "ScriptDebugger::clientRunProxy";
    std::string output;
    std::string diagnostics = ServerErrorText;
    ScriptVariant externals;
    ScriptVariant internals;
    ScriptVariant stack;
    int stop = -1;
    if (results.size() >= 6) {
        // An answer whose values cannot be read counts as no answer.
        try {
            const std::string readOutput = results[0].toText(false, false, ScriptVariant::MaxDepth);
            const std::string readDiagnostics = results[1].toText(false, false, ScriptVariant::MaxDepth);
            const int readStop = results[5].toInt32();
            output = readOutput;
            diagnostics = readDiagnostics;
            externals = results[2];
            internals = results[3];
            stack = results[4];
            stop = readStop;
        } catch (const std::exception& e) {
            LogLine(m_log, 3) << "ScriptDebugger::clientRunProxy unreadable answer: " << e.what();
        }
    }
    callback(output, diagnostics, externals, internals, stack, stop);
}
