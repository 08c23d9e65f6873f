// Round trips per second of the script debugger's calls, one at a time, over the in-process memory
// channel and over TCP on 127.0.0.1, against the framed-message echo with the same connection
// settings in the same run; then a run request carrying a large variable map.
//   script_debugger_bench [--seconds 3] [--runs 3] [--map-kb 1024] [--only round-trips|large]

#include "BinaryStream.h"
#include "FrameEcho.h"
#include "MemoryStream.h"
#include "RpcService.h"
#include "RpcServiceClient.h"
#include "ScriptDebugger.h"
#include "ScriptVm.h"
#include "VmPrograms.h"
#include "vm/HostFunctions.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Filled from the command line by parseOptions; an option that isn't given keeps the default set
// here.
struct Options
{
    // Timed span of a single round-trip figure. With the defaults, 3 kinds over 2 channels in 3
    // runs of 3 s make about 54 s of measuring.
    double seconds = 3;
    int runs = 3;
    int mapKb = 1024;
    // When empty, both parts run, since main only tests for these two words.
    std::string only; // "round-trips" or "large": that part alone
};

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One waiter for answers that come on a worker thread.
class Answers
{
public:
    // The count changes under the lock, so a waiter can't miss the wake-up between testing the
    // count and going to sleep.
    void add()
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_count;
        m_cond.notify_all();
    }
    // count is a running total since construction, not a number of new answers, so callers pass i
    // + 1 for call i. An answer that came before the wait began still counts, because the
    // condition is tested first. False means the limit passed without enough answers.
    bool waitFor(long count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cond.wait_for(g, limit, [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    // Guarded by m_lock and never set back, which the running totals in waitFor depend on.
    long m_count = 0;
};

// Calls one(i) and waits for its answer, for the given time; round trips per second or -1.
double roundTrips(double seconds, const std::function<bool(long)> &one)
{
    // Warm up: connection, hello, first allocations.
    for (long i = 0; i < 20; ++i) {
        // The warm-up uses call numbers 0 to 19 and stays outside the timing, but its answers are
        // counted like the others.
        if (!one(i))
            return -1;
    }
    long n = 0;
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        // Numbering goes on from the warm-up: the first timed call is 20 and its callback waits
        // for 21 answers in total. Starting again at 0 would make each early wait succeed at once
        // on old answers.
        if (!one(20 + n))
            return -1;
        ++n;
    }
    // The clock is read again because the last call may end after the requested time; dividing by
    // the requested seconds would give too high a rate.
    return n / secondsSince(start);
}

// The order matters: main uses the index into this list as the channel choice, with 0 for memory
// and 1 for TCP.
const char *const kTransports[] = {"memory", "tcp"};

std::string memoryName(const char *what)
{
    // One counter serves all prefixes, so no two channels of this process share a name, even when
    // an earlier pair has just been torn down. The first three names are bench-echo-0, bench-rpc-1
    // and bench-debugger-2.
    static int counter = 0;
    return std::string("bench-") + what + "-" + std::to_string(counter++);
}

// An echo service and its client with the calls' settings, connected.
struct EchoPair
{
    // Returns only after the service has been started and the client has been told where to
    // connect. The service comes first because the TCP client needs its port.
    explicit EchoPair(bool memory)
        : settings(rpcConnectionSettings())
        , client(&settings)
    {
        const std::string name = memoryName("echo");
        service.reset(memory ? new benchecho::EchoService(&settings, name)
                             : new benchecho::EchoService(&settings, 0, "127.0.0.1"));
        service->start();
        if (memory) {
            client.connectMemory(name);
        } else {
            // Port 0 lets the system choose a free port, so the client has nothing to connect to
            // until the service reports a nonzero one.
            while (service->listeningPort() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            client.connectClient("127.0.0.1", service->listeningPort(), 1000, false);
        }
        client.startThread();
    }
    // Declared first so that it is built before the service and the client, which both get its
    // address, and destroyed after them.
    Velmar::SocketFrameSettings settings;
    std::unique_ptr<benchecho::EchoService> service;
    benchecho::EchoClient client;
};

// The framed-message echo with the calls' settings: one small frame out, its echo back.
double echoRoundTrips(bool memory, double seconds)
{
    EchoPair pair(memory);
    benchecho::EchoClient &client = pair.client;
    const std::vector<char> payload = sftest::patternBytes(64, 1);
    return roundTrips(seconds, [&](long i) {
        // Each call needs a frame of its own: it is handed to queueFrame and not used or deleted
        // here afterwards.
        auto *f = new sftest::TestFrame;
        f->seq = static_cast<std::uint32_t>(i);
        f->payload = payload;
        client.queueFrame(f, false, true);
        // The pair is new for each measurement, so call i is answered once i + 1 echoes have come
        // in.
        return client.waitFor(i + 1);
    });
}

// The service listens before the client connects, on either channel. False means there was no
// connection within the wait, and callers then report -1.
bool connectPair(RpcService &service, RpcServiceClient &client, bool memory)
{
    if (memory) {
        const std::string name = memoryName("rpc");
        service.listenMemory(name);
        client.connectMemory(name);
    } else {
        service.listenTcp(0);
        client.connectTcp("127.0.0.1", service.listeningPort(5000));
    }
    return client.waitConnected(5000);
}

// A variable map of one array variable whose values take about kb kilobytes on the wire.
ScriptVariant bigVariableMap(int kb)
{
    // The cast picks the constructor that takes a kind; a plain int, as in the element loop below,
    // makes an integer value instead.
    ScriptVariant array(static_cast<std::uint8_t>(KindArray));
    // Whole division, so the size is slightly below kb: 1024 kB gives 1048576 / 5 = 209715
    // elements.
    const int count = kb * 1024 / 5; // kind byte and four value bytes each
    array.items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        array.items.emplace_back(i);
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    map.members["big"] = std::move(array);
    // The key goes into both members and keyOrder, which have to name the same entries.
    map.keyOrder.push_back("big");
    return map;
}

// Best milliseconds of one call to step over rounds.
double bestMs(int rounds, const std::function<void()> &step)
{
    // Negative means nothing has been measured yet, so the first round is taken as it is; with no
    // rounds the result stays -1.
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        step();
        const double ms = secondsSince(start) * 1000;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// Milliseconds per round trip of one large frame echoed, best of rounds.
double echoLargeMs(bool memory, int kb, int rounds)
{
    EchoPair pair(memory);
    benchecho::EchoClient &client = pair.client;
    const std::vector<char> payload = sftest::patternBytes(static_cast<std::size_t>(kb) * 1024, 2);
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        auto *f = new sftest::TestFrame;
        f->seq = static_cast<std::uint32_t>(i);
        // The payload is copied before the clock starts, so filling the frame isn't part of the
        // time. There is no warm-up here: a first round that still waits for the connection is
        // slower, and the minimum drops it.
        f->payload = payload;
        const auto start = Clock::now();
        client.queueFrame(f, false, true);
        if (!client.waitFor(i + 1))
            return -1;
        const double ms = secondsSince(start) * 1000;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// The same for a bare remote call carrying the large map there and an empty answer back.
double rpcLargeMs(bool memory, int kb, int rounds)
{
    RpcService service;
    // The handler ignores the map and answers with one integer, so the size of the request
    // dominates the time and not the reply.
    service.registerMethod("bench", "take", [](const RpcValues &, RpcValues &results) {
        results.emplace_back(0);
    });
    RpcServiceClient client;
    if (!connectPair(service, client, memory))
        return -1;
    Answers answers;
    // The same four values as the run request that main builds, so the bare call carries an equal
    // load.
    const RpcValues arguments{bigVariableMap(kb), ScriptVariant(), ScriptVariant(), ScriptVariant(0)};
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        // The clock covers building the call as well as sending it, since addCall is given the
        // large arguments anew in every round.
        const auto start = Clock::now();
        client.beginCall("bench");
        client.addCall("take", arguments, [&](const RpcValues &) { answers.add(); });
        if (!client.send() || !answers.waitFor(i + 1))
            return -1;
        const double ms = secondsSince(start) * 1000;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// A bare remote call that returns its arguments.
double rpcRoundTrips(bool memory, double seconds)
{
    RpcService service;
    service.registerMethod("bench", "echo", [](const RpcValues &arguments, RpcValues &results) {
        results = arguments;
    });
    RpcServiceClient client;
    if (!connectPair(service, client, memory))
        return -1;
    Answers answers;
    // A short string, so the figure shows the cost per call and not the cost of moving data.
    const RpcValues arguments{ScriptVariant(std::string(48, 'a'))};
    return roundTrips(seconds, [&](long i) {
        client.beginCall("bench");
        client.addCall("echo", arguments, [&](const RpcValues &) { answers.add(); });
        // A failed send ends the measurement at once instead of waiting out the limit for an
        // answer that won't come.
        return client.send() && answers.waitFor(i + 1);
    });
}

// Stepped one instruction per call: the loop never ends.
const char kSteppedScript[] = "PROGRAM Stepped\n"
                              "VAR n : DINT; END_VAR\n"
                              "WHILE TRUE DO\n"
                              "    n := n + 1;\n"
                              "END_WHILE;\n"
                              "END_PROGRAM\n";

// Takes a large external array from the request's values.
QByteArray largeMapScript(int elements)
{
    // The upper bound is inclusive: 209715 elements give 0..209714. The body reads big[1], so at
    // least two elements are needed; the smallest map, 1 kB, has 204.
    return QByteArray("PROGRAM Mapped\nVAR_EXTERNAL big : ARRAY [0..") + QByteArray::number(elements - 1)
           + " ] OF DINT; END_VAR\nbig[0] := big[1];\nEND_PROGRAM\n";
}

// A program on a VM with host storage for its externals, as a debugger target gets it.
struct TargetProgram
{
    // Returns false after printing the compiler's messages when the script doesn't compile; the VM
    // then gets no functions or storage and must not be served.
    bool load(const QByteArray &script)
    {
        QStringList messages;
        if (!VmPrograms::compileScript(script, vm, messages)) {
            std::fprintf(stderr, "%s\n", qPrintable(messages.join(QLatin1Char('\n'))));
            return false;
        }
        registerStandardFunctions(&vm);
        registerMessageFunctions(&vm);
        vm.packExternals(host);
        // Each storage slot becomes an integer zero, which fits because the only external these
        // scripts declare is an array of DINT.
        for (ScriptVariant &value : host) {
            value.kind = KindInt32;
            value.storeInt32(0);
        }
        vm.allocateStatics();
        return true;
    }
    ScriptVm vm;
    std::vector<ScriptVariant> host;
};

// A debugger serving the program and a debugger calling it, connected; answers counted.
struct DebuggerPair
{
    // The target and the result callback are in place before the client connects, so the first
    // call already finds the program and its answer is counted. False means the load, the memory
    // listener or the connection failed.
    bool start(const QByteArray &script, bool memory)
    {
        if (!program.load(script))
            return false;
        const std::string name = memoryName("debugger");
        if (memory) {
            if (!server.listenMemory(name))
                return false;
        } else {
            server.listenTcp(0);
        }
        // The client must connect under this same name to reach the program.
        server.addTarget(&program.vm, "bench");
        server.setApplyValues(true);
        // The callback keeps a pointer to this object, so a started pair must stay where it is.
        client.setResultCallback([this](const std::string &, const std::string &diagnostics, const ScriptVariant &,
                                        const ScriptVariant &, const ScriptVariant &, int) {
            // The counter only moves for answers that carry diagnostics, and only the first of
            // those is printed; a fault repeated on every step would otherwise flood the output
            // and slow the timing.
            if (!diagnostics.empty() && reported++ == 0)
                std::fprintf(stderr, "diagnostics: %s\n", diagnostics.c_str());
            // Answers with diagnostics count too, so the caller's wait ends instead of running
            // into its limit.
            answers.add();
        });
        if (memory)
            client.connectMemory("bench", name);
        else
            client.connectTcp("bench", "127.0.0.1", server.serverPort(5000));
        // The connection comes up in the background, so this polls each millisecond for up to five
        // seconds.
        const auto start = Clock::now();
        while (!client.isClientConnected() && secondsSince(start) < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return client.isClientConnected();
    }
    // Declared before the debuggers and so destroyed after them: the server holds the address of
    // the VM in here.
    TargetProgram program;
    ScriptDebugger server;
    ScriptDebugger client;
    Answers answers;
    int reported = 0;
};

// runStep with an empty step set: one instruction per call.
double runStepRoundTrips(bool memory, double seconds)
{
    DebuggerPair pair;
    if (!pair.start(kSteppedScript, memory))
        return -1;
    // An empty map, so stepping carries no variable values and the figure stays that of a small
    // call.
    const ScriptVariant noValues(static_cast<std::uint8_t>(KindMap));
    const ScriptVariant none(static_cast<std::uint8_t>(KindArray));
    return roundTrips(seconds, [&](long i) {
        return pair.client.clientRunStep(noValues, none, none, false) && pair.answers.waitFor(i + 1);
    });
}

// A fresh run given the large variable map, best of rounds; milliseconds.
double runLargeMapMs(bool memory, int kb, int rounds)
{
    const ScriptVariant values = bigVariableMap(kb);
    DebuggerPair pair;
    // The array bound in the script is taken from the map itself, so declaration and data agree
    // for any size. Compiling and connecting happen here, before any round is timed.
    if (!pair.start(largeMapScript(static_cast<int>(values.members.at("big").items.size())), memory))
        return -1;
    const ScriptVariant none(static_cast<std::uint8_t>(KindArray));
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!pair.client.clientRun(values, none, none) || !pair.answers.waitFor(i + 1))
            return -1;
        const double ms = secondsSince(start) * 1000;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// One line of the round-trip table: one kind of call on one channel, with a figure for each run.
struct Row
{
    std::string what;
    std::string transport;
    std::vector<double> figures;
    // The highest rate wins, so a failed run, stored as -1, only shows as the best when every run
    // failed.
    double best() const { return figures.empty() ? -1 : *std::max_element(figures.begin(), figures.end()); }
};

// Other kinds also get their best rate relative to the echo on the same channel: 20000 against an
// echo of 50000 prints 0.40x echo.
void printRows(const std::vector<Row> &rows, const std::vector<Row> &echoes)
{
    std::printf("\n%-10s %-8s %12s   runs\n", "what", "channel", "best rt/s");
    for (const Row &r : rows) {
        std::printf("%-10s %-8s %12.0f  ", r.what.c_str(), r.transport.c_str(), r.best());
        for (double f : r.figures)
            std::printf(" %.0f", f);
        for (const Row &e : echoes) {
            if (e.transport == r.transport && &e != &r && r.what != "echo")
                std::printf("   %.2fx echo", r.best() / e.best());
        }
        std::printf("\n");
    }
}

// Arguments are read in pairs. An unknown name is skipped together with its value, and a last name
// without a value is ignored. Runs and map size are raised to at least 1, also when the text isn't
// a number; main takes the minimum over the runs and needs at least one.
Options parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            o.seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            o.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--map-kb"))
            o.mapKb = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--only"))
            o.only = argv[i + 1];
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(argc, argv);

    std::vector<Row> echoes, rows;
    for (const char *t : kTransports) {
        echoes.push_back({"echo", t, {}});
        // Rows end up as rpc memory, rpc tcp, runStep memory, runStep tcp, so channel k finds its
        // rows at k and 2 + k below.
        rows.push_back({"rpc", t, {}});
    }
    for (const char *t : kTransports)
        rows.push_back({"runStep", t, {}});
    // Alternate the kinds run by run, so that load on the machine falls on all alike.
    for (int run = 0; run < options.runs && options.only != "large"; ++run) {
        for (std::size_t k = 0; k < 2; ++k) {
            const bool memory = k == 0;
            echoes[k].figures.push_back(echoRoundTrips(memory, options.seconds));
            rows[k].figures.push_back(rpcRoundTrips(memory, options.seconds));
            rows[2 + k].figures.push_back(runStepRoundTrips(memory, options.seconds));
        }
    }
    if (options.only != "large") {
        // Echo rows go first in the printed table, and echoes is passed again as the base for the
        // ratios.
        std::vector<Row> all = echoes;
        all.insert(all.end(), rows.begin(), rows.end());
        printRows(all, echoes);
    }
    if (options.only == "round-trips")
        return 0;

    // This request is never sent. It is built only to time sizing and writing by themselves, apart
    // from any channel.
    RpcFrame request;
    request.calls.emplace_back();
    request.calls.back().methodName = "run";
    request.calls.back().values = {bigVariableMap(options.mapKb), ScriptVariant(), ScriptVariant(), ScriptVariant(0)};
    std::printf("\nThe %d kB request's size estimate is %u bytes: sent %s.\n", options.mapKb, request.dataSize(),
                request.isLarge() ? "in parts" : "whole");
    std::printf("Per send, best of 5: size estimate %.3f ms, exact size %.3f ms, writing %.3f ms.\n",
                bestMs(5, [&] { (void)request.dataSize(); }), bestMs(5, [&] { (void)request.encodedSize(); }),
                bestMs(5, [&] {
                    // A new buffer in each round, so the cost of growing it to the full size is
                    // part of the writing time.
                    std::vector<char> bytes;
                    MemoryStream m(&bytes);
                    BinaryStream s(&m, 7);
                    request.writeToByteStream(s);
                }));
    std::printf("%d kB request, best ms per round trip (%d rounds each, alternating):\n", options.mapKb,
                options.runs);
    for (std::size_t k = 0; k < 2; ++k) {
        const bool memory = k == 0;
        // Each run adds the better of two rounds on a new pair, so with 3 runs a printed figure is
        // the best of 6.
        std::vector<double> echo, rpc, run;
        for (int r = 0; r < options.runs; ++r) {
            echo.push_back(echoLargeMs(memory, options.mapKb, 2));
            rpc.push_back(rpcLargeMs(memory, options.mapKb, 2));
            run.push_back(runLargeMapMs(memory, options.mapKb, 2));
        }
        // Lower is better here, so a single failed run, stored as -1, becomes the minimum and
        // shows in the row.
        std::printf("%-8s echo frame %8.1f   bare call %8.1f   run %8.1f\n", kTransports[k],
                    *std::min_element(echo.begin(), echo.end()), *std::min_element(rpc.begin(), rpc.end()),
                    *std::min_element(run.begin(), run.end()));
    }
    return 0;
}
