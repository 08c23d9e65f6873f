// The script debugger in process: server and client in one debugger over a
// memory channel, serving compiled programs.

#include "VmDebuggerSupport.h"

#include "PeerProcess.h"
#include "RpcService.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

using namespace DebugTest;

namespace {

// The tests turn this source text and the next one into instruction indexes through
// lineInstructions, then use the first or last index of the set. Both texts therefore have to
// match code in debug_steps.st, and an edit to the script must be repeated here.
const char* const kCallLine = "total := total + Twice(i);";
const char* const kCalleeLine = "Twice := x * 2;";

// A row of the case table at the end. The body returns void because a failed ASSERT_ macro leaves
// its function with a plain return, which ends that case alone.
struct DbgCase
{
    const char* name;
    std::function<void()> body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DbgCase. Without it, a failure report would show the parameter as raw bytes.
void PrintTo(const DbgCase& c, std::ostream* os)
{
    *os << c.name;
}

void dbgRunToTheEnd()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    // The reference output comes from a run of the same script without the debugger, so the check
    // needs no copy of the script's text here.
    const std::string whole = rig.program.plainOutput(rig.program.script);
    ASSERT_FALSE(whole.empty());
    Answer first = rig.run(ScriptVariant());
    EXPECT_EQ(first.stop, -1);
    EXPECT_EQ(first.output, whole);
    EXPECT_EQ(first.diagnostics, "");
    // The retained counter as the run left it, not its initial 5.
    EXPECT_EQ(intItems(first.internals.member("hits")), std::vector<qint32>{6});
    EXPECT_EQ(first.externals.member("marks").items.size(), 3u);
    Answer second = rig.run(ScriptVariant());
    EXPECT_EQ(second.stop, -1);
    std::string again = whole;
    // Only the retained counter may differ between the two outputs. The search text is 7
    // characters long, as is its replacement. If it were missing, find would give npos and replace
    // would throw.
    again.replace(again.find("hits  6"), 7, "hits  7");
    EXPECT_EQ(second.output, again) << "a run after the end starts again from the entry";
    EXPECT_EQ(intItems(second.internals.member("hits")), std::vector<qint32>{7});
    EXPECT_EQ(rig.starts, 2);
    EXPECT_EQ(rig.finishes, 2);
    EXPECT_EQ(rig.befores, 2);
}

void dbgBreakpointEachTimeReached()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    // The set is ordered, so its first element is the lowest instruction index of the line.
    const qint32 k = *rig.program.lineInstructions(kCallLine).begin();
    // The loop body runs three times: three stops at k, then the end.
    for (int pass = 0; pass < 3; ++pass) {
        // From the second pass on, the run is already paused at k with a breakpoint there. It has
        // to move off k before the breakpoint counts again, or every call would return at once
        // without progress.
        Answer a = rig.run(ScriptVariant(), {k});
        EXPECT_EQ(a.stop, k) << "pass " << pass;
        EXPECT_EQ(a.output, "") << "pass " << pass;
    }
    Answer last = rig.run(ScriptVariant(), {k});
    EXPECT_EQ(last.stop, -1);
    // The three calls add 2 + 4 + 6 = 12. The text arrives only with this last answer, as the
    // paused ones carried no output.
    EXPECT_NE(last.output.find("total  12"), std::string::npos) << last.output;
    EXPECT_EQ(rig.starts, 1) << "continuing a paused run is no new start";
    EXPECT_EQ(rig.finishes, 1);
    // A breakpoint that is never reached.
    EXPECT_EQ(rig.run(ScriptVariant(), {qint32(rig.program.vm.instructions.size()) + 5}).stop, -1);
}

// An empty line set with step over off is the smallest step: one instruction for each call. The
// stops are compared with those of singleStepStops, which covers the same script and the same
// number of steps.
void dbgRunStepEmptySetOneInstruction()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    Program plain;
    ASSERT_TRUE(plain.load(rig.program.script));
    plain.vm.run();
    // An undisturbed run tells how many steps make up one full run. The two steps added below
    // reach into a second run.
    const qint32 total = plain.vm.stepCount;
    ASSERT_GT(total, 20);
    const std::vector<int> expected = singleStepStops(rig.program.script, total + 2);
    std::vector<int> stops;
    for (qint32 i = 0; i < total + 2; ++i) {
        const Answer a = rig.step({}, false);
        stops.push_back(a.stop);
        // Beyond this bound the steps belong to the next run, so i + 1 no longer describes the
        // count. With a total of 30, for example, index 29 holds the -1 of the ending step and
        // index 30 the first stop of the new run.
        if (i < total)
            EXPECT_EQ(rig.program.vm.stepCount, i + 1) << "step " << i;
    }
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(stops[size_t(total - 1)], -1) << "the last instruction ends the run";
    EXPECT_NE(stops[size_t(total)], -1) << "the next step starts a fresh run";
}

void dbgStepOverAndInto()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    const std::set<qint32> line = rig.program.lineInstructions(kCallLine);
    const std::set<qint32> callee = rig.program.lineInstructions(kCalleeLine);
    const qint32 k = *line.begin();
    ASSERT_EQ(rig.run(ScriptVariant(), {k}).stop, k);
    // The set names the instructions that count as the current line, and the flag decides whether
    // called code is passed over. The stop must therefore be outside both the line and the callee.
    const Answer over = rig.step(line, true);
    EXPECT_EQ(line.count(over.stop), 0u) << over.stop;
    EXPECT_EQ(callee.count(over.stop), 0u) << "step over stopped inside the callee at " << over.stop;
    // Being above the line's highest index shows that the step ended in the code after the call,
    // not back at the loop head.
    EXPECT_GT(over.stop, *line.rbegin());
    // This continues the same paused run to the next pass of the loop, so that stepping into
    // starts from the same instruction as stepping over did. It relies on the loop having a pass
    // left.
    ASSERT_EQ(rig.run(ScriptVariant(), {k}).stop, k);
    const Answer into = rig.step(line, false);
    EXPECT_EQ(callee.count(into.stop), 1u) << "step into stopped at " << into.stop;
    EXPECT_FALSE(into.stack.items.empty()) << "the callee's frame holds its argument and result";
}

void dbgValuesFreshRunsLeadingElements()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    rig.debugger.setApplyValues(true);
    const std::set<qint32> line = rig.program.lineInstructions(kCallLine);
    // Host storage: level, then marks[0..2].
    ASSERT_EQ(rig.program.host.size(), 4u);
    // Each mark gets a value of its own, 1 to 3, so an element that the request leaves out can be
    // recognised afterwards. Index 0 is the level and is skipped.
    for (int i = 1; i <= 3; ++i)
        rig.program.host[size_t(i)].storeInt32(i);
    // One request covers four cases: an array shorter than its target, a full external value, an
    // internal variable, and a name the program does not have. The last must not spoil the others.
    const ScriptVariant values = valueMap({{"marks", intArray({7, 8})}, {"level", intArray({100})},
                                           {"hits", intArray({50})}, {"nosuch", intArray({1})}});
    const Answer paused = rig.run(values, {*line.begin()});
    ASSERT_EQ(paused.stop, *line.begin());
    EXPECT_EQ(intItems(paused.externals.member("marks")), (std::vector<qint32>{7, 8, 3}));
    EXPECT_EQ(intItems(paused.externals.member("level")), std::vector<qint32>{100});
    // The counter starts at 5 and has been raised once before the breakpoint, which gives 6. Had
    // the 50 been taken, it would show here.
    EXPECT_EQ(intItems(paused.internals.member("hits")), std::vector<qint32>{6}) << "internal values are never set";
    // Continuing a paused run: the values are not applied.
    const Answer ended = rig.run(valueMap({{"marks", intArray({70, 80, 90})}}));
    EXPECT_EQ(ended.stop, -1);
    EXPECT_EQ(intItems(ended.externals.member("marks")), (std::vector<qint32>{7, 8, 3}));
    // The level of 100 comes on top of the 12 that the loop adds, so the value set at the start
    // really took part in the calculation.
    EXPECT_NE(ended.output.find("total  112"), std::string::npos) << ended.output;
    // A fresh run takes them again.
    const Answer fresh = rig.run(valueMap({{"marks", intArray({70})}}));
    // Host storage outlives a run: only the first element is sent, and the 8 and 3 are still those
    // of the run before.
    EXPECT_EQ(intItems(fresh.externals.member("marks")), (std::vector<qint32>{70, 8, 3}));
}

void dbgValuesIgnoredWithoutApplyValues()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    const Answer a = rig.run(valueMap({{"marks", intArray({7, 8, 9})}}));
    EXPECT_EQ(intItems(a.externals.member("marks")), (std::vector<qint32>{0, 0, 0}));
}

void dbgUnlinkableRunsNothing()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("sine.st", false));
    const Answer a = rig.run(ScriptVariant());
    EXPECT_EQ(a.stop, -1);
    EXPECT_EQ(a.output, "");
    EXPECT_NE(a.diagnostics.find("Unresolved external symbol \"sin\""), std::string::npos) << a.diagnostics;
    // The before count rises even for a program that cannot be linked, while start and finish are
    // counted only for a run that really begins.
    EXPECT_EQ(rig.befores, 1);
    EXPECT_EQ(rig.starts, 0);
    EXPECT_EQ(rig.finishes, 0);
    EXPECT_EQ(rig.program.vm.stepCount, 0);
}

void dbgRuntimeError()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("divide.st"));
    const Answer a = rig.run(ScriptVariant());
    // A failed run has the same stop of -1 as one that ended normally, so only the diagnostics
    // tell them apart. Output written before the failure still arrives, and the finish is counted
    // as well.
    EXPECT_EQ(a.stop, -1);
    EXPECT_EQ(a.output, "before \n");
    EXPECT_NE(a.diagnostics.find("] Runtime error:"), std::string::npos) << a.diagnostics;
    EXPECT_EQ(rig.finishes, 1);
}

void dbgBudgetStopAndFreshBudget()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("endless.st", true, 1000));
    // An arbitrary limit that differs from the budget, so the check further down can tell whether
    // the debugger puts the owner's value back after its calls.
    rig.program.vm.runLimit = 12345;
    const Answer first = rig.run(ScriptVariant());
    EXPECT_GE(first.stop, 0) << "the budget pauses the run";
    // A budget of 1000 ends after 1001 instructions, because the pause comes with the first count
    // above the limit. Two calls thus give 2002, and the single step after them 2003.
    EXPECT_EQ(rig.program.vm.stepCount, 1001);
    const Answer second = rig.run(ScriptVariant());
    EXPECT_GE(second.stop, 0);
    EXPECT_EQ(rig.program.vm.stepCount, 2002) << "the next call runs a whole budget of its own";
    const Answer stepped = rig.step({}, false);
    EXPECT_EQ(rig.program.vm.stepCount, 2003);
    EXPECT_NE(stepped.stop, -1);
    EXPECT_EQ(rig.program.vm.runLimit, 12345) << "the owner's limit stays";
    // A count with no room left for a budget below the limit's range: the
    // call still ends after its budget.
    rig.program.vm.stepCount = 0x7ffffff0;
    // The count is 15 below the largest qint32, so adding 1000 to it would overflow. The 1001
    // expected next shows that counting began again from zero, while the unchanged start count
    // shows that the paused run went on.
    EXPECT_GE(rig.run(ScriptVariant()).stop, 0);
    EXPECT_EQ(rig.program.vm.stepCount, 1001);
    EXPECT_EQ(rig.starts, 1);
}

void dbgInvalidRequestAnswered()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    ScriptVariant pointer;
    pointer.kind = KindPtr; // refers to nothing, as one read from a frame
    ScriptVariant breakpoints;
    breakpoints.kind = KindArray;
    breakpoints.items.push_back(pointer);
    // The request is sent directly because the rig's run takes breakpoints as plain indexes and
    // could not carry a pointer among them.
    ASSERT_TRUE(rig.debugger.clientRun(ScriptVariant(), breakpoints, intArray({})));
    Answer a;
    ASSERT_TRUE(rig.answers.next(a)) << "a request whose values cannot be converted gets no answer";
    // Searching backwards from position 0 is a prefix test: the answer must begin with the fixed
    // text, and details may follow it.
    EXPECT_EQ(a.diagnostics.rfind(ScriptDebugger::InvalidRequestText, 0), 0u) << a.diagnostics;
    EXPECT_EQ(a.stop, -1);
    EXPECT_EQ(rig.starts, 0);
    // The connection still serves.
    EXPECT_EQ(rig.run(ScriptVariant()).stop, -1);
}

void dbgInvalidValueAnswered()
{
    LocalRig rig;
    ASSERT_TRUE(rig.open("debug_steps.st"));
    // Needed to reach the conversion: with the option off, the values of a request are ignored.
    // Here the pointer sits in a variable's value, not in the breakpoints.
    rig.debugger.setApplyValues(true);
    ScriptVariant pointer;
    pointer.kind = KindPtr;
    ScriptVariant items;
    items.kind = KindArray;
    items.items.push_back(pointer);
    const Answer a = rig.run(valueMap({{"level", items}}));
    EXPECT_EQ(a.diagnostics.rfind(ScriptDebugger::InvalidRequestText, 0), 0u) << a.diagnostics;
    EXPECT_EQ(a.stop, -1);
    EXPECT_EQ(rig.starts, 0);
}

// Answers of a server that is not a debugger: too few values, or a stop
// position that cannot be read (a pointer as one read from a frame).
void dbgShortReplyIsServerError()
{
    ScriptVariant pointer;
    pointer.kind = KindPtr;
    // A full answer has six values, with the stop last. The cases are one value too few, none at
    // all, and six whose stop is a pointer.
    const std::vector<std::vector<ScriptVariant>> replies = {
        std::vector<ScriptVariant>(5, intValue(3)),
        {},
        {intValue(1), intValue(2), intValue(3), intValue(4), intValue(5), pointer},
    };
    for (const std::vector<ScriptVariant>& reply : replies) {
        SCOPED_TRACE(reply.size());
        const std::string name = uniqueChannelName();
        RpcService service;
        service.registerMethod("ctx", "run", [reply](const RpcValues&, RpcValues& results) { results = reply; });
        ASSERT_TRUE(service.listenMemory(name));
        ScriptDebugger client;
        Answers answers;
        client.setResultCallback(answers.callback());
        client.connectMemory("ctx", name);
        ASSERT_TRUE(waitForCondition([&] { return client.isClientConnected(); }, 5000));
        ASSERT_TRUE(client.clientRun(ScriptVariant(), intArray({}), intArray({})));
        Answer a;
        ASSERT_TRUE(answers.next(a));
        // A malformed reply is dropped as a whole. Even where the first five values are present,
        // none of them reaches the callback, which gets the error text, undefined values and a
        // stop of -1.
        EXPECT_EQ(a.diagnostics, ScriptDebugger::ServerErrorText);
        EXPECT_EQ(a.output, "");
        EXPECT_EQ(a.stop, -1);
        EXPECT_EQ(a.externals.kind, KindUndefined);
        EXPECT_EQ(a.stack.kind, KindUndefined);
        EXPECT_EQ(answers.total(), 1);
    }
}

// A target added before any server exists is registered nowhere.
void dbgTargetBeforeListenUnknown()
{
    EXPECT_FALSE(ScriptDebugger().clientRun(ScriptVariant(), intArray({}), intArray({}))) << "no client yet";
    Program program;
    ASSERT_TRUE(program.load(dataFile("debug_steps.st")));
    LogContext log;
    log.setLevel(7);
    auto capture = boost::make_shared<LogCapture>();
    log.setPlugin(capture);
    // The debugger keeps a pointer to the log, so the log is declared first and destroyed after
    // it.
    ScriptDebugger debugger(&log);
    // The order is the point of the test: adding the target after listenMemory would register it.
    debugger.addTarget(&program.vm, "early");
    const std::string name = uniqueChannelName();
    ASSERT_TRUE(debugger.listenMemory(name));
    Answers answers;
    debugger.setResultCallback(answers.callback());
    debugger.connectMemory("early", name);
    ASSERT_TRUE(waitForCondition([&] { return debugger.isClientConnected(); }, 5000));
    ASSERT_TRUE(debugger.clientRun(ScriptVariant(), intArray({}), intArray({})));
    // The client gets no answer to a call for an unknown context, so the test waits for the
    // server's log line instead. Only then does a total of zero answers mean anything.
    ASSERT_TRUE(capture->waitFor("Unexistent context:early in call run", 10000));
    EXPECT_EQ(answers.total(), 0);
    EXPECT_EQ(program.vm.stepCount, 0);
    debugger.disconnect();
    EXPECT_FALSE(debugger.isClientConnected());
    EXPECT_FALSE(debugger.clientRun(ScriptVariant(), intArray({}), intArray({})));
    log.setPlugin(boost::shared_ptr<LogContext::LoggerPlugin>());
}

// Two TCP connections on one VM: their calls take turns instead of running
// the VM at once. (A memory-channel name carries one connection.)
void dbgTwoConnectionsOneVm()
{
    Program program;
    ASSERT_TRUE(program.load(dataFile("endless.st")));
    ScriptDebugger server;
    // Port 0 lets the system choose a free port, which serverPort waits for below. Listening also
    // has to come before addTarget, or the target would not be registered.
    server.listenTcp(0);
    DebugTarget target;
    target.vm = &program.vm;
    target.stepBudget = 20000;
    server.addTarget(target, "shared");
    const std::uint16_t port = server.serverPort(10000);
    ASSERT_NE(port, 0);
    ScriptDebugger clients[2];
    Answers answers[2];
    for (int i = 0; i < 2; ++i) {
        clients[i].setResultCallback(answers[i].callback());
        clients[i].connectTcp("shared", "127.0.0.1", port);
        ASSERT_TRUE(waitForCondition([&] { return clients[i].isClientConnected(); }, 10000));
    }
    const int count = 100;
    // One client sends from this thread while the other sends from the test's own, so requests for
    // the VM overlap. Both loops use EXPECT_ because an ASSERT_ in the test's thread could return
    // before the join, and destroying a joinable std::thread terminates the process.
    std::thread other([&] {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(clients[1].clientRun(ScriptVariant(), intArray({}), intArray({})));
    });
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(clients[0].clientRun(ScriptVariant(), intArray({}), intArray({})));
    other.join();
    EXPECT_TRUE(answers[0].waitTotal(count, 20000));
    EXPECT_TRUE(answers[1].waitTotal(count, 20000));
    // Each call takes 20001 steps with its budget of 20000, so the 200 calls add up to 4000200.
    // Runs overlapping on the VM would lose or mix counts and miss this sum.
    EXPECT_EQ(program.vm.stepCount, 2 * count * 20001) << "every call ran its whole budget";
    EXPECT_EQ(server.serverConnectionCount(), 2);
}

// Server calls that run until released; all are released at the latest
// when the gate's guard goes, so a failed check cannot leave a server waiting.
struct CallGate
{
    std::mutex lock;
    std::condition_variable changed;
    // Calls are numbered from 1 in the order they arrive, and released holds the highest number
    // allowed to go on. With released at 2, calls 1 and 2 pass and the third waits. Both counters
    // are guarded by the lock.
    int entered = 0;
    int released = 0;

    void enterAndWait()
    {
        std::unique_lock<std::mutex> guard(lock);
        const int mine = ++entered;
        changed.notify_all();
        changed.wait(guard, [&] { return released >= mine; });
    }
    bool waitEntered(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return entered >= count; });
    }
    void release(int count)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The maximum keeps the mark from moving back, so a call once released stays released even
        // when a smaller count comes later.
        released = std::max(released, count);
        changed.notify_all();
    }
};

// Opens the gate for every call from its destructor, so this also happens when a failed ASSERT_
// returns early.
struct GateRelease
{
    std::shared_ptr<CallGate> gate;
    ~GateRelease() { gate->release(std::numeric_limits<int>::max()); }
};

// A call pending while the client is replaced or closed gets one answer, a
// server error; a debugger being destroyed calls its owner back no more.
void dbgReplacedClientAnswersPendingOnce()
{
    // The peers a replacement goes to, one for each channel.
    RpcService others[2];
    // Both replacement peers answer with stop 7 and the blocking one with 9, so the stop tells
    // which server an answer came from.
    for (RpcService& other : others) {
        other.registerMethod("ctx", "run", [](const RpcValues&, RpcValues& results) {
            results = {intValue(0), intValue(0), intValue(0), intValue(0), intValue(0), intValue(7)};
        });
    }
    others[0].listenTcp(0);
    const std::string otherName = uniqueChannelName();
    ASSERT_TRUE(others[1].listenMemory(otherName));
    const std::uint16_t otherPort = others[0].listeningPort(10000);
    ASSERT_NE(otherPort, 0);

    RpcService blocking;
    auto gate = std::make_shared<CallGate>();
    // Declared after the blocking service and therefore destroyed before it: waiting handlers are
    // let go before the service is torn down. It also frees the call of the destroy case, which
    // the loop leaves waiting.
    GateRelease releaseAtEnd{gate};
    blocking.registerMethod("ctx", "run", [gate](const RpcValues&, RpcValues& results) {
        gate->enterAndWait();
        results = {intValue(0), intValue(0), intValue(0), intValue(0), intValue(0), intValue(9)};
    });
    blocking.listenTcp(0);
    const std::uint16_t port = blocking.listeningPort(10000);
    ASSERT_NE(port, 0);

    enum Replace { ConnectTcp, ConnectMemory, Disconnect, Destroy };
    const std::pair<Replace, const char*> modes[] = {
        {ConnectTcp, "connectTcp"}, {ConnectMemory, "connectMemory"}, {Disconnect, "disconnect"}, {Destroy, "destroy"}};
    // Counts the blocked calls over all modes, because the gate is shared and its numbering runs
    // on from one mode to the next.
    int calls = 0;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.second);
        Answers answers;
        auto client = std::make_unique<ScriptDebugger>();
        client->setResultCallback(answers.callback());
        client->connectTcp("ctx", "127.0.0.1", port);
        ASSERT_TRUE(waitForCondition([&] { return client->isClientConnected(); }, 10000));
        ASSERT_TRUE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
        // The replacement may start only once the server is inside the call. Otherwise the call
        // might not yet be pending there, and the case would test something else.
        ASSERT_TRUE(gate->waitEntered(++calls, 10000));

        switch (mode.first) {
        case ConnectTcp:
            client->connectTcp("ctx", "127.0.0.1", otherPort);
            break;
        case ConnectMemory:
            client->connectMemory("ctx", otherName);
            break;
        case Disconnect:
            client->disconnect();
            break;
        case Destroy:
            client.reset();
            break;
        }
        if (mode.first == Destroy) {
            EXPECT_EQ(answers.total(), 0);
            continue;
        }
        EXPECT_EQ(answers.total(), 1) << "answered before the replacement returns";
        Answer lost;
        // A timeout of zero is enough, since the answer has to be there by the time the
        // replacement returns.
        if (!answers.next(lost, 0))
            continue;
        EXPECT_EQ(lost.diagnostics, ScriptDebugger::ServerErrorText);
        EXPECT_EQ(lost.output, "");
        EXPECT_EQ(lost.stop, -1);

        // The released call's answer has no client left to reach; the next
        // request is answered by the new peer.
        gate->release(calls);
        if (mode.first == Disconnect) {
            EXPECT_FALSE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
            client->connectTcp("ctx", "127.0.0.1", otherPort);
        }
        ASSERT_TRUE(waitForCondition([&] { return client->isClientConnected(); }, 10000));
        ASSERT_TRUE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
        Answer next;
        ASSERT_TRUE(answers.next(next));
        EXPECT_EQ(next.stop, 7);
        // One error for the lost call and one answer from the new peer. The refused request after
        // a disconnect adds none, nor does the released call with its stop of 9.
        EXPECT_EQ(answers.total(), 2);
    }
}

// A result callback that replaces or closes the client it is called from,
// on that client's own connection thread: the call it leaves pending gets
// one server error, the next client serves on, and the old one goes with a
// later replacement or the debugger.
void dbgReplacedFromItsOwnCallback()
{
    // Two TCP peers and two memory peers, told apart by the stop they answer.
    RpcService peers[4];
    const int peerStops[4] = {7, 8, 5, 6};
    for (int i = 0; i < 4; ++i) {
        // A copy for each pass, captured by value, as the handler is called long after the loop
        // has moved on.
        const int stop = peerStops[i];
        peers[i].registerMethod("ctx", "run", [stop](const RpcValues&, RpcValues& results) {
            results = {intValue(0), intValue(0), intValue(0), intValue(0), intValue(0), intValue(stop)};
        });
    }
    peers[0].listenTcp(0);
    peers[1].listenTcp(0);
    const std::uint16_t ports[2] = {peers[0].listeningPort(10000), peers[1].listeningPort(10000)};
    ASSERT_NE(ports[0], 0);
    ASSERT_NE(ports[1], 0);
    const std::string names[2] = {uniqueChannelName(), uniqueChannelName()};
    ASSERT_TRUE(peers[2].listenMemory(names[0]));
    ASSERT_TRUE(peers[3].listenMemory(names[1]));

    enum Replace { ConnectTcp, ConnectMemory, Disconnect };
    struct Mode
    {
        Replace replace;
        const char* name;
        std::vector<int> targets; // the peer each replacement goes to
    };
    // A memory name carries one connection: each memory peer is taken once.
    const Mode modes[] = {{ConnectTcp, "connectTcp", {1, 0, 1}},
                          {ConnectMemory, "connectMemory", {2, 3}},
                          {Disconnect, "disconnect", {0, 0}}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        Answers answers;
        auto debugger = std::make_unique<ScriptDebugger>();
        ScriptDebugger* const client = debugger.get();
        // Successive answers can arrive on the connection threads of different clients, so the
        // position in the list of targets is atomic.
        std::atomic<size_t> replaced{0};
        const ScriptDebugger::ResultCallback record = answers.callback();
        client->setResultCallback([&, client](const std::string& output, const std::string& diagnostics,
                                              const ScriptVariant& externals, const ScriptVariant& internals,
                                              const ScriptVariant& stack, int stop) {
            record(output, diagnostics, externals, internals, stack, stop);
            // The error for the call left pending comes through this same callback with a stop of
            // -1. Without the first test it would set off another replacement from within the
            // current one. The second test ends the series when the targets are used up.
            if (stop < 0 || replaced >= mode.targets.size())
                return;
            const int target = mode.targets[replaced++];
            // Left pending by the replacement below.
            EXPECT_TRUE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
            switch (mode.replace) {
            case ConnectTcp:
                client->connectTcp("ctx", "127.0.0.1", ports[target]);
                break;
            case ConnectMemory:
                // Memory peers have indexes 2 and 3 in the peer list but 0 and 1 in the list of
                // names.
                client->connectMemory("ctx", names[target - 2]);
                break;
            case Disconnect:
                client->disconnect();
                break;
            }
        });
        client->connectTcp("ctx", "127.0.0.1", ports[0]);
        int expected = peerStops[0];
        const int rounds = int(mode.targets.size());
        // There is one round more than there are replacements, and the last one only shows that
        // the final client works. For connectTcp with targets 1, 0, 1 the expected stops are 7, 8,
        // 7 and 8.
        for (int round = 0; round <= rounds; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(waitForCondition([&] { return client->isClientConnected(); }, 10000));
            ASSERT_TRUE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
            Answer answer;
            ASSERT_TRUE(answers.next(answer));
            EXPECT_EQ(answer.stop, expected);
            if (round == rounds)
                break;
            Answer lost;
            ASSERT_TRUE(answers.next(lost)) << "the call left pending is answered";
            EXPECT_EQ(lost.diagnostics, ScriptDebugger::ServerErrorText);
            EXPECT_EQ(lost.stop, -1);
            const int target = mode.targets[size_t(round)];
            // In this mode the callback only closes the client, so the test has to connect to the
            // next peer itself.
            if (mode.replace == Disconnect) {
                EXPECT_FALSE(client->isClientConnected());
                EXPECT_FALSE(client->clientRun(ScriptVariant(), intArray({}), intArray({})));
                client->connectTcp("ctx", "127.0.0.1", ports[target]);
            }
            expected = peerStops[target];
        }
        EXPECT_EQ(answers.total(), 2 * rounds + 1) << "one answer each, none from a replaced client";
        // Clients replaced earlier may live until here. Destroying them must not bring further
        // answers, so the total is checked again.
        debugger.reset();
        EXPECT_EQ(answers.total(), 2 * rounds + 1);
    }
}

// A body runs only if it is listed here. The names become parts of test names, so they must be
// unique and consist of letters, digits or underscores.
const DbgCase kDbgCases[] = {
    {"RunToTheEnd", dbgRunToTheEnd},
    {"BreakpointEachTimeReached", dbgBreakpointEachTimeReached},
    {"RunStepEmptySetOneInstruction", dbgRunStepEmptySetOneInstruction},
    {"StepOverAndInto", dbgStepOverAndInto},
    {"ValuesFreshRunsLeadingElements", dbgValuesFreshRunsLeadingElements},
    {"ValuesIgnoredWithoutApplyValues", dbgValuesIgnoredWithoutApplyValues},
    {"UnlinkableRunsNothing", dbgUnlinkableRunsNothing},
    {"RuntimeError", dbgRuntimeError},
    {"BudgetStopAndFreshBudget", dbgBudgetStopAndFreshBudget},
    {"InvalidRequestAnswered", dbgInvalidRequestAnswered},
    {"InvalidValueAnswered", dbgInvalidValueAnswered},
    {"ShortReplyIsServerError", dbgShortReplyIsServerError},
    {"TargetBeforeListenUnknown", dbgTargetBeforeListenUnknown},
    {"TwoConnectionsOneVm", dbgTwoConnectionsOneVm},
    {"ReplacedClientAnswersPendingOnce", dbgReplacedClientAnswersPendingOnce},
    {"ReplacedFromItsOwnCallback", dbgReplacedFromItsOwnCallback},
};

class VmDebuggerLocal : public ::testing::TestWithParam<DbgCase>
{
};

} // namespace

TEST_P(VmDebuggerLocal, Serves)
{
    GetParam().body();
}

INSTANTIATE_TEST_SUITE_P(Cases, VmDebuggerLocal, ::testing::ValuesIn(kDbgCases),
                         [](const ::testing::TestParamInfo<DbgCase>& info) { return std::string(info.param.name); });
