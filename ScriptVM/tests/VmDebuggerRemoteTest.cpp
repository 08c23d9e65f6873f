// The script debugger over TCP on 127.0.0.1: the test server vmdebugd in a
// process of its own, the debugger's own client and an independent Python
// client, many requests, several clients at once, and peers killed while a
// request is under way.

#include "VmDebuggerSupport.h"

#include "PeerProcess.h"
#include "VmDebugdProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <iostream>
#include <thread>

using namespace DebugTest;

namespace {

const QString kPythonClient = QStringLiteral(SCADA_SOURCE_DIR "/ScriptVM/tests/peers/rpc_debug_client.py");

// vmdebugd serving a script under some contexts on a free port.
struct RemoteServer : VmDebugdProcess
{
    bool start(const char* script, const QStringList& contexts, const QStringList& options = {})
    {
        return launch(QStringList{dataPath(script)} + contexts + options);
    }

    // Waits for the server's "call CONTEXT" line.
    bool waitForCall(const QByteArray& context, int timeoutMs)
    {
        // The line end is part of the match, so context "a" is not found in the line of a longer
        // name or in a line read halfway. The search covers all output since the start, so an
        // earlier call of the same context satisfies it as well.
        const QByteArray wanted = "call " + context + "\n";
        return readUntil([&](const QByteArray& out) { return out.contains(wanted); }, timeoutMs);
    }
};

// The Python client: JSON commands in, JSON records out.
class PythonClient
{
public:
    ~PythonClient() { kill(); }

    bool start(std::uint16_t port, const QString& context)
    {
        // The records are read from standard output alone. Text on standard error stays apart,
        // where it can't break a JSON line, and is shown when the connection fails.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(peerPython(), {kPythonClient, QString::number(port), context});
        if (!m_process.waitForStarted(10000))
            return false;
        // The client reports its connection before anything else. Taking that record here means
        // the first next() of a test gets the answer to its first command.
        const QJsonObject first = next(10000);
        EXPECT_EQ(first.value(QStringLiteral("event")).toString(), QStringLiteral("connected"))
            << QString::fromUtf8(m_process.readAllStandardError()).toStdString();
        return first.value(QStringLiteral("event")).toString() == QLatin1String("connected");
    }

    void send(const QByteArray& command)
    {
        m_process.write(command + "\n");
        // No event loop runs in these tests, so the write has to be pushed out here; otherwise the
        // command could stay in the process object's buffer.
        m_process.waitForBytesWritten(5000);
    }

    // The next record; empty when none comes in time.
    QJsonObject next(int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int end = m_buffer.indexOf('\n');
            // One read can bring several records or part of one. A whole line is handed out and
            // the rest stays in the buffer for the next call; an incomplete line waits for more
            // data. The buffer is looked at before the process state, so whole records already
            // read are still delivered after the client has ended.
            if (end >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return QJsonDocument::fromJson(line).object();
            }
            if (timer.elapsed() >= timeoutMs || m_process.state() == QProcess::NotRunning)
                return QJsonObject();
            m_process.waitForReadyRead(50);
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    void kill()
    {
        // Makes a second call harmless: a test may kill the client itself, and the destructor
        // calls this again.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// A debugger that is only a client over TCP.
struct RemoteClient
{
    ScriptDebugger debugger;
    Answers answers;

    bool connect(const std::string& context, std::uint16_t port)
    {
        // Set before connecting, so the callback is in place before a request can be answered.
        debugger.setResultCallback(answers.callback());
        debugger.connectTcp(context, "127.0.0.1", port);
        return waitForCondition([this] { return debugger.isClientConnected(); }, 10000);
    }

    bool stepEmpty() { return debugger.clientRunStep(ScriptVariant(), intArray({}), intArray({}), false); }
};

std::vector<int> remoteStops(const QJsonArray& array)
{
    std::vector<int> stops;
    // A null becomes -2, because toInt() alone would turn it into 0, which is a valid instruction
    // index.
    for (const QJsonValue& v : array)
        stops.push_back(v.isNull() ? -2 : v.toInt());
    return stops;
}

// count empty-set steps through one client; the answers' stops in order.
// One step more follows all of them: its answer must come right after, so
// no request was answered twice.
std::vector<int> remoteStepMany(RemoteClient& client, int count)
{
    // Answers of earlier requests are part of the total, so the waits below count from here. Those
    // answers must already have been taken with next(), or takeAll() would return them too and the
    // size check would fail.
    const int before = client.answers.total();
    // The requests are sent without waiting for answers in between, so many can be pending at the
    // server at once. This tests their order as well as their number.
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(client.stepEmpty());
    EXPECT_TRUE(client.answers.waitTotal(before + count, 60000))
        << client.answers.total() - before << " of " << count;
    EXPECT_TRUE(client.stepEmpty());
    EXPECT_TRUE(client.answers.waitTotal(before + count + 1, 20000));
    std::deque<Answer> all = client.answers.takeAll();
    std::vector<int> stops;
    for (const Answer& a : all)
        stops.push_back(a.stop);
    EXPECT_EQ(stops.size(), size_t(count + 1));
    // Drops the answer of the extra step. With a count of 200, 201 answers are expected and 200
    // stops returned.
    if (!stops.empty())
        stops.pop_back();
    return stops;
}

} // namespace

TEST(VmDebuggerRemote, CppClientBreaksStepsAndAnswersEveryRequestOnce)
{
    RemoteServer server;
    ASSERT_TRUE(server.start("debug_steps.st", {QStringLiteral("ctx")}, {QStringLiteral("--apply-values")}));
    Program program;
    ASSERT_TRUE(program.load(dataFile("debug_steps.st")));
    const std::set<qint32> line = program.lineInstructions("total := total + Twice(i);");
    const std::set<qint32> callee = program.lineInstructions("Twice := x * 2;");

    RemoteClient client;
    ASSERT_TRUE(client.connect("ctx", server.port));
    Answer a;
    // The set is ordered, so its first element is the lowest instruction index of the line, and
    // the run stops before the call of Twice is made.
    ASSERT_TRUE(client.debugger.clientRun(valueMap({{"level", intArray({100})}}), indexArray({*line.begin()}),
                                          intArray({})));
    ASSERT_TRUE(client.answers.next(a));
    EXPECT_EQ(a.stop, *line.begin());
    EXPECT_EQ(intItems(a.externals.member("level")), std::vector<qint32>{100});
    // The step set holds the whole line and stepping over is off, so the step leaves the line by
    // entering Twice and must stop in its body.
    ASSERT_TRUE(client.debugger.clientRunStep(ScriptVariant(), intArray({}), indexArray(line), false));
    ASSERT_TRUE(client.answers.next(a));
    EXPECT_EQ(callee.count(a.stop), 1u) << a.stop;
    ASSERT_TRUE(client.debugger.clientRun(ScriptVariant(), intArray({}), intArray({})));
    ASSERT_TRUE(client.answers.next(a));
    EXPECT_EQ(a.stop, -1);
    // The level of 100 sent with the first request is still in effect when the run ends: the total
    // is 112 here, while the Python test, which sends no values, sees 12.
    EXPECT_NE(a.output.find("total  112"), std::string::npos) << a.output;

    const int count = 10000;
    // The expected stops come from a fresh copy stepped in this process. They are comparable
    // because the run above ended with -1, so the next step begins a new run.
    const std::vector<int> expected = singleStepStops(program.script, count);
    QElapsedTimer timer;
    timer.start();
    const std::vector<int> stops = remoteStepMany(client, count);
    std::cout << "[ figures  ] C++ client: " << count << " runStep requests over TCP answered in "
              << timer.elapsed() << " ms\n";
    EXPECT_EQ(stops, expected);
}

TEST(VmDebuggerRemote, PythonClientBreaksStepsAndAnswersEveryRequestOnce)
{
    RemoteServer server;
    ASSERT_TRUE(server.start("debug_steps.st", {QStringLiteral("ctx")}));
    Program program;
    ASSERT_TRUE(program.load(dataFile("debug_steps.st")));
    const std::set<qint32> line = program.lineInstructions("total := total + Twice(i);");
    const std::set<qint32> callee = program.lineInstructions("Twice := x * 2;");
    // Joins the indexes with commas for the JSON array of steps; the set {4, 5, 6}, for example,
    // becomes "4,5,6".
    const QByteArray lineList = QByteArray::fromStdString([&] {
        std::string text;
        for (qint32 i : line)
            text += (text.empty() ? "" : ",") + std::to_string(i);
        return text;
    }());
    const QByteArray k = QByteArray::number(*line.begin());

    PythonClient client;
    ASSERT_TRUE(client.start(server.port, QStringLiteral("ctx")));
    client.send("{\"method\": \"run\", \"breakpoints\": [" + k + "]}");
    QJsonObject a = client.next();
    // The default of -1 keeps a missing id from passing as id 0. For the stop the default is -2,
    // since -1 already means the end of the run.
    EXPECT_EQ(a.value(QStringLiteral("id")).toInt(-1), 0);
    EXPECT_EQ(a.value(QStringLiteral("stop")).toInt(-2), *line.begin());
    EXPECT_EQ(a.value(QStringLiteral("count")).toInt(), 6);
    client.send("{\"method\": \"runStep\", \"steps\": [" + lineList + "], \"over\": true}");
    a = client.next();
    EXPECT_EQ(a.value(QStringLiteral("id")).toInt(-1), 1);
    const int over = a.value(QStringLiteral("stop")).toInt(-2);
    // Stepping over runs Twice to its end, so the stop lies behind the last instruction of the
    // line and not in the function's body.
    EXPECT_GT(over, *line.rbegin());
    EXPECT_EQ(callee.count(over), 0u) << over;
    client.send("{\"method\": \"run\"}");
    a = client.next();
    EXPECT_EQ(a.value(QStringLiteral("stop")).toInt(-2), -1);
    EXPECT_TRUE(a.value(QStringLiteral("output")).toString().startsWith(QLatin1String("total  12")))
        << a.value(QStringLiteral("output")).toString().toStdString();
    EXPECT_EQ(a.value(QStringLiteral("internals")).toObject().value(QStringLiteral("hits")).toArray().at(0).toInt(), 6);
    client.send("{\"method\": \"fly\"}");
    a = client.next();
    EXPECT_EQ(a.value(QStringLiteral("statuses")).toArray().at(0).toInt(), 2) << "an unknown method";

    const int count = 10000;
    QElapsedTimer timer;
    timer.start();
    client.send("{\"repeat\": " + QByteArray::number(count) + ", \"method\": \"runStep\", \"window\": 64}");
    const QJsonObject repeat = client.next(60000);
    ASSERT_EQ(repeat.value(QStringLiteral("event")).toString(), QStringLiteral("repeat"));
    std::cout << "[ figures  ] Python client: " << count << " runStep requests over TCP answered in "
              << timer.elapsed() << " ms\n";
    const QJsonArray ids = repeat.value(QStringLiteral("ids")).toArray();
    ASSERT_EQ(ids.size(), count);
    // The first id is taken from the record, since the commands above have already used some. From
    // there the ids must rise by one without a gap: with a first id of 4, the answers run from 4
    // to 10003 and the request after them gets 10004.
    const int first = repeat.value(QStringLiteral("first")).toInt();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(ids.at(i).toInt(), first + i) << "answer " << i;
    EXPECT_EQ(remoteStops(repeat.value(QStringLiteral("stops")).toArray()), singleStepStops(program.script, count));
    // Nothing answered twice: the next request's answer is the next record.
    client.send("{\"method\": \"run\"}");
    a = client.next();
    EXPECT_EQ(a.value(QStringLiteral("id")).toInt(-1), first + count);

    // A context the server does not serve can still be connected to. The refusal comes with the
    // answer to the request, as statuses and without values.
    PythonClient stranger;
    ASSERT_TRUE(stranger.start(server.port, QStringLiteral("nosuch")));
    stranger.send("{\"method\": \"run\"}");
    a = stranger.next();
    EXPECT_EQ(a.value(QStringLiteral("context_status")).toInt(), 1);
    EXPECT_EQ(a.value(QStringLiteral("statuses")).toArray().at(0).toInt(), 1);
    EXPECT_EQ(a.value(QStringLiteral("count")).toInt(-1), 0);
}

// An answer large enough to travel in parts, read by the independent client.
TEST(VmDebuggerRemote, PythonClientReadsAnAnswerInParts)
{
    RemoteServer server;
    ASSERT_TRUE(server.start("debug_long.st", {QStringLiteral("ctx")}));
    Program program;
    ASSERT_TRUE(program.load(dataFile("debug_long.st")));
    const std::string whole = program.plainOutput(program.script);
    // More than 6000 characters make the bound below at least 2, so the answer really has to
    // arrive in more than one part.
    ASSERT_GT(whole.size(), 6000u);
    PythonClient client;
    ASSERT_TRUE(client.start(server.port, QStringLiteral("ctx")));
    // The second pass shows that no part of the first answer is left over to mix into the next.
    // The client is new, so the pass number is also the id expected.
    for (int pass = 0; pass < 2; ++pass) {
        client.send("{\"method\": \"run\"}");
        const QJsonObject a = client.next();
        EXPECT_EQ(a.value(QStringLiteral("id")).toInt(-1), pass);
        // A lower bound only, since the answer carries more than the output text. An output of
        // 7000 characters, for example, requires at least 2 parts.
        EXPECT_GE(a.value(QStringLiteral("parts")).toInt(), int(whole.size() / 3000)) << "answer " << pass;
        EXPECT_EQ(a.value(QStringLiteral("output")).toString().toStdString(), whole);
        EXPECT_EQ(a.value(QStringLiteral("stop")).toInt(-2), -1);
    }
}

TEST(VmDebuggerRemote, FourClientsOnFourContextsAtOnce)
{
    const QStringList contexts = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    RemoteServer server;
    ASSERT_TRUE(server.start("debug_steps.st", contexts));
    const int count = 600;
    const std::vector<int> expected = singleStepStops(dataFile("debug_steps.st"), count);
    RemoteClient clients[4];
    // All clients are connected before the first thread starts, so an assertion that fails here
    // can leave the test with no thread running.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(clients[i].connect(contexts[i].toStdString(), server.port));
    std::vector<int> stops[4];
    std::vector<std::thread> threads;
    // Each thread has its own client and writes its own element of stops, so no lock is needed;
    // the results are read after all threads are joined.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { stops[i] = remoteStepMany(clients[i], count); });
    for (std::thread& t : threads)
        t.join();
    // Each context must give the stops of a program run alone. Contexts sharing one VM would
    // advance each other's position and break the sequence.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stops[i], expected) << "context " << contexts[i].toStdString();
}

TEST(VmDebuggerRemote, ClientKilledMidRequestLeavesTheOthersServed)
{
    RemoteServer server;
    ASSERT_TRUE(server.start("endless.st", {QStringLiteral("a"), QStringLiteral("b")},
                             {QStringLiteral("--budget"), QStringLiteral("-1"), QStringLiteral("--report-calls")}));
    // A call that never ends by itself, its client killed while it runs.
    PythonClient running;
    ASSERT_TRUE(running.start(server.port, QStringLiteral("a")));
    running.send("{\"method\": \"run\", \"nowait\": true}");
    EXPECT_EQ(running.next().value(QStringLiteral("event")).toString(), QStringLiteral("sent"));
    // The "sent" record only tells that the request left the client. The server's call line tells
    // that the call has begun, so the kill falls into its execution.
    ASSERT_TRUE(server.waitForCall("a", 10000));
    running.kill();
    // A client killed halfway through writing its request.
    PythonClient halfway;
    ASSERT_TRUE(halfway.start(server.port, QStringLiteral("b")));
    halfway.send("{\"partial\": true}");
    EXPECT_EQ(halfway.next().value(QStringLiteral("event")).toString(), QStringLiteral("sent"));
    halfway.kill();

    RemoteClient other;
    // This client uses the context of the half-written request while the endless call still
    // occupies the other one. Its stops must match a fresh program, so the incomplete request may
    // not have run anything.
    ASSERT_TRUE(other.connect("b", server.port));
    const int count = 200;
    const std::vector<int> stops = remoteStepMany(other, count);
    EXPECT_EQ(stops, singleStepStops(dataFile("endless.st"), count));
    PythonClient later;
    ASSERT_TRUE(later.start(server.port, QStringLiteral("b")));
    later.send("{\"method\": \"runStep\"}");
    EXPECT_EQ(later.next().value(QStringLiteral("count")).toInt(), 6);
    // The 202 requests answered are the 200 counted steps, the extra one remoteStepMany sends
    // after them, and the single step of the last client.
    std::cout << "[ figures  ] killed clients: 2 requests lost with their clients (1 being served, 1 half "
                 "written); "
              << count + 2 << " requests of other clients answered\n";

    // The server still ends on request, its endless call included.
    QProcess* process = server.process.process();
    process->terminate();
    // The server has to handle the termination signal and leave by itself: a process ended by the
    // signal would report a crash exit, not a normal one with code 0.
    EXPECT_TRUE(process->waitForFinished(10000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
}

TEST(VmDebuggerRemote, ServerKilledMidRequestAnswersServerError)
{
    RemoteServer server;
    ASSERT_TRUE(server.start("endless.st", {QStringLiteral("a")},
                             {QStringLiteral("--budget"), QStringLiteral("-1"), QStringLiteral("--report-calls")}));
    RemoteClient client;
    ASSERT_TRUE(client.connect("a", server.port));
    ASSERT_TRUE(client.debugger.clientRun(ScriptVariant(), intArray({}), intArray({})));
    // Waits until the call is being served, so the server dies with a request open and not before
    // receiving it.
    ASSERT_TRUE(server.waitForCall("a", 10000));
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(server.process.process()->processId()), SIGKILL);
    Answer a;
    ASSERT_TRUE(client.answers.next(a, 5000)) << "no answer within 5 s of the server's end";
    std::cout << "[ figures  ] server killed: the waiting client answered after " << timer.elapsed() << " ms\n";
    // The killed server can't send anything more, so this answer is made on the client's side. Its
    // stop of -1 is the same as for a finished run; the diagnostics text is what tells them apart.
    EXPECT_EQ(a.diagnostics, ScriptDebugger::ServerErrorText);
    EXPECT_EQ(a.stop, -1);
    EXPECT_EQ(client.answers.total(), 1);
}
