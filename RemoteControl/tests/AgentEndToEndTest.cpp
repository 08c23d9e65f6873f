// The agent transfer and the agent shell against the stand-in agent on
// 127.0.0.1:7765, inside a private network namespace of the test process.

#include "AgentStandIn.h"
#include "EventWait.h"
#include "ZurerareService.h"
#include "ZurerareShell.h"
#include "ZurerareTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// Repeatable test bytes that depend on position and seed. The i / 251 term keeps the data from
// repeating every 256 bytes: with seed 3, byte 0 is 21 and byte 256 is 22. A swapped or repeated
// part therefore changes the content.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

// Creates the missing folders first and replaces an old file. A short write counts as failure. The
// file is closed when the function returns, so the agent or the transfer can read it at once.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Returns a marker text when the file cannot be opened, so that a missing file is not taken for an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything a transfer reports, in the order the test thread sees it.
struct Event
{
    // The meaning of a and b depends on the kind. For Progress a is the final-line flag, for
    // Update a and b are value and maximum, for Done and Callback a is the code, for Raw it tells
    // sent from received, and for Message it is the severity.
    enum Kind { Progress, Update, Done, Raw, Message, Callback } kind;
    QString text;
    int a = 0;
    int b = 0;
};

// Connected directly: signals of the agent client's worker thread are
// recorded in the order they are emitted, not in the order their queued
// copies would reach this thread.
class TransferLog : public QObject
{
public:
    explicit TransferLog(AbstractTransfer* transfer)
    {
        const auto direct = Qt::DirectConnection;
        connect(transfer, &AbstractTransfer::progress, this,
                [this](const QString& text, bool finish) { add({Event::Progress, text, finish}); }, direct);
        connect(transfer, &AbstractTransfer::updateProgress, this,
                [this](int value, int maximum) { add({Event::Update, QString(), value, maximum}); }, direct);
        connect(transfer, QOverload<int>::of(&AbstractTransfer::done), this,
                [this](int code) { add({Event::Done, QString(), code}); }, direct);
        connect(transfer, &AbstractTransfer::ftpRaw, this,
                [this](const QString& line, bool isSend) { add({Event::Raw, line, isSend}); }, direct);
        connect(transfer, QOverload<QString, QString, int>::of(&AbstractTransfer::Message), this,
                [this](const QString& text, const QString&, int severity) { add({Event::Message, text, severity}); },
                direct);
        // Takes the single callback slot of the transfer, so a test that uses this log must not
        // set a callback of its own.
        transfer->setDoneCallback(
            [this](AbstractTransfer::FinishCode code) { add({Event::Callback, QString(), int(code)}); });
    }

    void add(const Event& event)
    {
        // Direct connections run this on whichever thread emits, so the worker and the test thread
        // can both get here.
        std::lock_guard<std::mutex> guard(lock);
        recorded.push_back(event);
    }

    // Returns a copy, so callers can loop over it without holding the lock. Entries are only
    // appended, so an index found in one copy is still right in a later one.
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }
    std::vector<Event> of(Event::Kind kind) const
    {
        std::vector<Event> result;
        for (const Event& event : events())
            if (event.kind == kind)
                result.push_back(event);
        return result;
    }
    // A null text matches any event of the kind. Returns the first match, or -1 when there is
    // none, so check the result before using it as an index.
    int indexOf(Event::Kind kind, const QString& text = QString()) const
    {
        const std::vector<Event> all = events();
        for (int i = 0; i < int(all.size()); ++i)
            if (all[i].kind == kind && (text.isNull() || all[i].text == text))
                return i;
        return -1;
    }
    bool anyText(Event::Kind kind, const QString& part) const
    {
        for (const Event& event : events())
            if (event.kind == kind && event.text.contains(part))
                return true;
        return false;
    }
    // Waits for the completion callback of the n-th run (1-based).
    bool waitForRuns(int n, int timeoutMs = 15000) const
    {
        // Counts callbacks rather than done signals, because the callback is the last thing a run
        // reports; once it is there, the message is in the log too.
        return waitFor([&] { return int(of(Event::Callback).size()) >= n; }, timeoutMs);
    }
    // Counts runs from 0, unlike waitForRuns. Gives -1 for a run that has not ended, which is none
    // of the codes used by the transfers.
    int code(int run = 0) const
    {
        const auto callbacks = of(Event::Callback);
        return run < int(callbacks.size()) ? callbacks[run].a : -1;
    }

private:
    mutable std::mutex lock;
    std::vector<Event> recorded;
};

class AgentEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The port is fixed, so each test process needs a network of its own to keep clear of
        // other listeners. Where the system does not allow that, the test is skipped and not
        // failed.
        const std::string failure = AgentStandIn::enterPrivateNetwork();
        if (!failure.empty())
            GTEST_SKIP() << failure;
        // Ends in a slash because the tests append file names to it directly.
        local = agent.workFolder(QStringLiteral("local")) + QLatin1Char('/');
    }

    void startAgent(const QStringList& switches = QStringList())
    {
        ASSERT_TRUE(agent.start(switches)) << agent.error().toStdString();
    }

    // Every hello the agent saw was counted from 1601 and near its own clock.
    void expectGoodHellos()
    {
        // The agent judges each hello itself and records the result as "ok"; here only its verdict
        // is read.
        for (const QJsonObject& hello : agent.records(QStringLiteral("hello")))
            EXPECT_TRUE(hello[QStringLiteral("ok")].toBool()) << QJsonDocument(hello).toJson().toStdString();
        EXPECT_TRUE(agent.records(QStringLiteral("error")).isEmpty()) << agent.errorOutput().toStdString();
    }

    // Keeps the order of the request, which is what the install order checks compare.
    static QStringList names(const QJsonObject& request)
    {
        QStringList result;
        for (const QJsonValue& file : request[QStringLiteral("files")].toArray())
            result << file.toObject()[QStringLiteral("name")].toString();
        return result;
    }

    // The remote default has no trailing slash on purpose of neither side's harm: setTargetDir
    // completes it, and the agent sees "/opt/app/". setFiles may reorder the list, so the request
    // need not follow the order given here.
    std::unique_ptr<ZurerareTransfer> makeTransfer(const QStringList& files, const QString& remote = "/opt/app")
    {
        auto transfer = std::make_unique<ZurerareTransfer>();
        transfer->setTargetDir(local, remote);
        transfer->setFiles(files);
        transfer->setConnectionParams(kHost, QStringLiteral("root"), QStringLiteral("secret"), 1000);
        return transfer;
    }

    AgentStandIn agent;
    QString local;
};

TEST_F(AgentEndToEnd, UploadArrivesInInstallOrderAndByteIdentical)
{
    startAgent();
    // Holds all four kinds of hook, both markers and two payload files, in mixed order.
    // "DOF_stateMachine.ubjson" looks much like the state marker but has to stay with the payload.
    const QStringList given{"state.ubjson", "x_afterInstall.sh", "core.bin", "need_update",
                            "y_beforeInstall.sh", "DOF_stateMachine.ubjson", "z_afterUpdate.sh", "w_beforeUpdate.sh"};
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < given.size(); ++i) {
        // Sizes run from 100 to 450 bytes and each file has its own seed, so contents stored under
        // the wrong name would be noticed.
        contents[given[i]] = pattern(100 + i * 50, i);
        ASSERT_TRUE(writeFile(local + given[i], contents[given[i]]));
    }
    auto transfer = makeTransfer(given);
    TransferLog log(transfer.get());
    ASSERT_TRUE(transfer->upload(false));
    ASSERT_TRUE(log.waitForRuns(1));

    EXPECT_EQ(log.code(), 0);
    const QList<QJsonObject> requests = agent.requests();
    // All eight files travel in one request, so the order of names inside it is the order in which
    // the agent gets them.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["command"].toInt(), 2);
    EXPECT_EQ(requests[0]["remoteDir"].toString(), QString("/opt/app/"));
    EXPECT_EQ(names(requests[0]),
              QStringList({"y_beforeInstall.sh", "w_beforeUpdate.sh", "core.bin", "DOF_stateMachine.ubjson",
                           "z_afterUpdate.sh", "x_afterInstall.sh", "need_update", "state.ubjson"}));
    // The agent keeps its files below the sandbox folder, which takes the place of the root
    // directory of the target.
    for (const QString& name : given)
        EXPECT_EQ(readFile(agent.sandbox() + "/opt/app/" + name), contents[name]) << name.toStdString();

    // done(0) with "Finished" before it, then the success message, then the callback.
    const int finished = log.indexOf(Event::Progress, QStringLiteral("Finished"));
    const int done = log.indexOf(Event::Done);
    const int message = log.indexOf(Event::Message, QStringLiteral("Successful upload to 127.0.0.1"));
    const int callback = log.indexOf(Event::Callback);
    const std::vector<Event> events = log.events();
    // Checked with ASSERT because the index is used on the next line, where -1 would read outside
    // the vector.
    ASSERT_GE(finished, 0);
    EXPECT_EQ(events[finished].a, 1); // final line
    EXPECT_LT(finished, done);
    EXPECT_EQ(events[done].a, 0);
    ASSERT_GT(message, done);
    EXPECT_EQ(events[message].a, 6);
    EXPECT_GT(callback, message);
    EXPECT_FALSE(log.anyText(Event::Raw, QStringLiteral("secret")));
    EXPECT_FALSE(log.anyText(Event::Progress, QStringLiteral("secret")));
    expectGoodHellos();
}

TEST_F(AgentEndToEnd, A5000ByteFileGoesInTwoParts)
{
    startAgent();
    const QByteArray content = pattern(5000, 3);
    ASSERT_TRUE(writeFile(local + "five.bin", content));
    auto transfer = makeTransfer({"five.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1));

    EXPECT_EQ(log.code(), 0);
    // The two parts still count as one request; the agent reports how many parts it was put
    // together from.
    ASSERT_EQ(agent.requests().size(), 1);
    EXPECT_EQ(agent.requests()[0]["parts"].toInt(), 2);
    EXPECT_EQ(readFile(agent.sandbox() + "/opt/app/five.bin"), content);
    EXPECT_TRUE(log.anyText(Event::Raw, QStringLiteral("startedFragemnts=2")));
    expectGoodHellos();
}

TEST_F(AgentEndToEnd, UpdateProgressFollowsThePartLines)
{
    startAgent();
    // Many parts, so that the acknowledgement window makes several passes.
    ASSERT_TRUE(writeFile(local + "big.bin", pattern(60000, 5)));
    auto transfer = makeTransfer({"big.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1));
    EXPECT_EQ(log.code(), 0);
    ASSERT_EQ(agent.requests().size(), 1);
    const int parts = agent.requests()[0]["parts"].toInt();
    ASSERT_GT(parts, 2);

    const auto updates = log.of(Event::Update);
    ASSERT_GE(updates.size(), 2u);
    // The first update resets the bar to 0 of 100; from then on the maximum is the number of
    // parts.
    EXPECT_EQ(updates[0].a, 0);
    EXPECT_EQ(updates[0].b, 100);
    int last = 0;
    for (size_t i = 1; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].b, parts);
        // Values must rise strictly but may skip some, so the test does not demand one update for
        // each part.
        EXPECT_GT(updates[i].a, last);
        EXPECT_LE(updates[i].a, parts);
        last = updates[i].a;
    }
    // Part lines become progress values only, never raw or progress lines.
    for (const Event& event : log.events()) {
        // A part line carries a counter such as [3/15]. The client has to turn it into an update
        // and not pass the text on.
        if (event.kind == Event::Raw || event.kind == Event::Progress) {
            EXPECT_FALSE(event.text.contains(QRegularExpression(QStringLiteral("\\[\\d+/\\d+\\]"))))
                << event.text.toStdString();
        }
    }
}

TEST_F(AgentEndToEnd, DownloadThroughGetFilesStoresUnderTheLocalFolder)
{
    // The reply names another workstation folder: only the task's own counts.
    const QString elsewhere = agent.workFolder(QStringLiteral("elsewhere")) + QLatin1Char('/');
    startAgent({"--reply-local-dir", elsewhere});
    // A 5000 byte file already needs two parts, so 7000 bytes make sure that the reply has to be
    // joined from several.
    const QByteArray big = pattern(7000, 9);
    ASSERT_TRUE(writeFile(agent.sandbox() + "/etc/cfg/big.bin", big));
    ASSERT_TRUE(writeFile(agent.sandbox() + "/etc/cfg/empty", QByteArray()));
    ASSERT_TRUE(writeFile(agent.sandbox() + "/etc/cfg/small.txt", "small"));
    // An older file with content lies in the way. A download that ignored files without bytes
    // would leave "stale" behind.
    ASSERT_TRUE(writeFile(local + "empty", "stale"));

    auto transfer = makeTransfer({"big.bin", "empty", "small.txt"}, "/etc/cfg/");
    TransferLog log(transfer.get());
    ASSERT_TRUE(transfer->download(false));
    ASSERT_TRUE(log.waitForRuns(1));

    EXPECT_EQ(log.code(), 0);
    ASSERT_EQ(agent.requests().size(), 1);
    const QJsonObject request = agent.requests()[0];
    EXPECT_EQ(request["command"].toInt(), 3);
    EXPECT_EQ(names(request), QStringList({"big.bin", "empty", "small.txt"}));
    EXPECT_EQ(request["remoteDir"].toString(), QString("/etc/cfg/"));
    // The request does name the local folder, but the folder in the reply must have no effect on
    // where files are written.
    EXPECT_EQ(request["localDir"].toString(), local);
    EXPECT_EQ(readFile(local + "big.bin"), big);
    EXPECT_EQ(readFile(local + "empty"), QByteArray());
    EXPECT_EQ(readFile(local + "small.txt"), QByteArray("small"));
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Downloads end with the same wording as uploads, since the message depends only on the code
    // and the host.
    EXPECT_GE(log.indexOf(Event::Message, QStringLiteral("Successful upload to 127.0.0.1")), 0);
    expectGoodHellos();
}

// Each reply puts the good name "ok.txt" before the bad one. As even that file must not appear,
// the names have to be checked as a whole before the first write.
TEST_F(AgentEndToEnd, HostileNamesInAGetFilesReplyEndWithCode3AndWriteNothing)
{
    const QStringList hostile{"../escaped", "/abs", "", ".", "..", "sub/file", "back\\slash"};
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        // The names are passed as JSON text, where a backslash has to be doubled to stand for
        // itself.
        startAgent({"--reply-names", QString("[\"ok.txt\", \"%1\"]").arg(QString(name).replace("\\", "\\\\"))});
        ASSERT_TRUE(writeFile(agent.sandbox() + "/etc/ok.txt", "ok"));
        // The target lies one level below "dl", so a file written through "../escaped" would land
        // in a folder that the test can list.
        const QString inner = agent.workFolder("dl/inner") + "/";
        auto transfer = std::make_unique<ZurerareTransfer>();
        transfer->setTargetDir(inner, "/etc/");
        transfer->setFiles({"ok.txt"});
        transfer->setConnectionParams(kHost, QString(), QString(), 1000);
        TransferLog log(transfer.get());
        transfer->download(false);
        ASSERT_TRUE(log.waitForRuns(1));
        EXPECT_EQ(log.code(), 3);
        EXPECT_TRUE(QDir(inner).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        EXPECT_EQ(QDir(inner + "..").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"inner"}));
        EXPECT_FALSE(QFile::exists("/abs"));
        // Clears the folders so that the listings of the next pass show only what that pass wrote.
        QDir(agent.workFolder("dl")).removeRecursively();
    }
}

// No agent is started here, so nothing listens on the port. The wait allows 5 seconds, more than
// the 2 seconds demanded, so a run that is merely slow fails on the time check with its code still
// shown.
TEST_F(AgentEndToEnd, NoAgentEndsWithCode1Within2Seconds)
{
    ASSERT_TRUE(writeFile(local + "a.bin", "a"));
    auto transfer = makeTransfer({"a.bin"});
    TransferLog log(transfer.get());
    QElapsedTimer timer;
    timer.start();
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1, 5000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(log.code(), 1);
    EXPECT_EQ(log.indexOf(Event::Progress, QStringLiteral("Finished")), -1);
    EXPECT_GE(log.indexOf(Event::Message, QStringLiteral("Failed upload to 127.0.0.1")), 0);
}

TEST_F(AgentEndToEnd, AgentErrorEndsWithCode2AndItsText)
{
    startAgent({"--fail-message", "disk full on /opt"});
    ASSERT_TRUE(writeFile(local + "a.bin", "a"));
    auto transfer = makeTransfer({"a.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1));
    EXPECT_EQ(log.code(), 2);
    EXPECT_EQ(log.indexOf(Event::Progress, QStringLiteral("Finished")), -1);
    bool finalError = false;
    // The final flag, the prefix and the agent's own text must all be in one event; spread over
    // several lines they would not count.
    for (const Event& event : log.of(Event::Progress))
        finalError |= event.a == 1 && event.text.contains("Transfer error:") && event.text.contains("disk full on /opt");
    EXPECT_TRUE(finalError);
    const int message = log.indexOf(Event::Message, QStringLiteral("Failed upload to 127.0.0.1"));
    ASSERT_GE(message, 0);
    EXPECT_EQ(log.events()[message].a, 3);
    expectGoodHellos();
}

// The first file exists and could be sent, yet the agent must see no request. So the whole list
// has to be readable before anything goes out, and a bad list leaves the target unchanged.
TEST_F(AgentEndToEnd, MissingLocalFileEndsWithCode3AndSendsNoFrame)
{
    startAgent();
    ASSERT_TRUE(writeFile(local + "first.bin", "first"));
    auto transfer = makeTransfer({"first.bin", "missing.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1));
    EXPECT_EQ(log.code(), 3);
    EXPECT_TRUE(agent.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(agent.sandbox() + "/opt/app/first.bin"));
    EXPECT_TRUE(log.anyText(Event::Raw, QStringLiteral("missing.bin")));
}

// The agent drops the connection during the first run only. The second run uses the same transfer
// object, which must connect again and send the file from its beginning.
TEST_F(AgentEndToEnd, ConnectionClosedMidTransferEndsWithCode1AndTheNextRunWorks)
{
    startAgent({"--close-mid-transfer"});
    const QByteArray content = pattern(20000, 4);
    ASSERT_TRUE(writeFile(local + "big.bin", content));
    auto transfer = makeTransfer({"big.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(1));
    EXPECT_EQ(log.code(), 1);
    EXPECT_EQ(agent.records("closed-mid-transfer").size(), 1);

    transfer->setFiles({"big.bin"});
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(2));
    // Index 1 is the second run, the one that waitForRuns(2) has just waited for.
    EXPECT_EQ(log.code(1), 0);
    EXPECT_EQ(readFile(agent.sandbox() + "/opt/app/big.bin"), content);
}

TEST_F(AgentEndToEnd, TwoQueuedTasksRunInTurnOverOneConnection)
{
    startAgent();
    ASSERT_TRUE(writeFile(local + "one.bin", "one"));
    ASSERT_TRUE(writeFile(local + "two.bin", "two"));
    auto transfer = makeTransfer({"one.bin"});
    TransferLog log(transfer.get());
    transfer->upload(false);
    // The first upload may still be under way. Its task must hold its own list of files, since
    // this call already replaces the one in the transfer.
    transfer->setFiles({"two.bin"});
    transfer->upload(false);
    ASSERT_TRUE(log.waitForRuns(2));
    EXPECT_EQ(log.code(0), 0);
    EXPECT_EQ(log.code(1), 0);

    const QList<QJsonObject> requests = agent.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(names(requests[0]), QStringList({"one.bin"}));
    EXPECT_EQ(names(requests[1]), QStringList({"two.bin"}));
    // Equal connection numbers, together with the single "connected" record, show that the second
    // task did not open a new connection.
    EXPECT_EQ(requests[0]["conn"].toInt(), requests[1]["conn"].toInt());
    EXPECT_EQ(agent.records("connected").size(), 1);
    // Each task sends its request under the next label, starting at 1.
    EXPECT_EQ(transfer->agentService()->sentLabels(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(readFile(agent.sandbox() + "/opt/app/two.bin"), QByteArray("two"));
}

// ---- the agent shell ------------------------------------------------------

struct ShellResult
{
    // Stays at -1 when a sequence could not be started or did not end in time.
    int code = -1;
    QString output;
    QString error;
};

class AgentShell : public AgentEndToEnd
{
protected:
    void SetUp() override
    {
        AgentEndToEnd::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the shell is set up.
        if (IsSkipped())
            return;
        shell = std::make_unique<ZurerareShell>();
        shell->setConnectionParams(kHost, QStringLiteral("root"), QStringLiteral("secret"), 1000);
        // Set once for the whole test; it stays in place, so each sequence adds exactly one entry
        // to results.
        shell->setDoneCallback([this](AbstractShell::FinishCode code, QString output, QString error) {
            results.push_back({int(code), output, error});
        });
    }

    // Runs one sequence and waits for its callback.
    ShellResult run(const QStringList& commands, int timeoutMs = 15000)
    {
        // The count is taken before the start, so the wait looks for a new result and is not
        // satisfied by one from an earlier sequence.
        const size_t before = results.size();
        shell->setCommands(commands);
        if (!shell->execNext())
            return ShellResult();
        if (!waitFor([&] { return results.size() > before; }, timeoutMs))
            return ShellResult();
        return results.back();
    }

    std::unique_ptr<ZurerareShell> shell;
    std::vector<ShellResult> results;
};

// Each command is a request of its own, but the sequence reports once, with the outputs joined by
// CR LF.
TEST_F(AgentShell, ThreeCommandsJoinTheirOutputs)
{
    startAgent();
    const ShellResult result = run({"echo a", "echo b", "echo c"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.output, QString("a\r\nb\r\nc"));
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(agent.requests().size(), 3);
    EXPECT_EQ(results.size(), 1u);
    expectGoodHellos();
}

TEST_F(AgentShell, TheLsRequestMatchesTheLayoutByteForByte)
{
    startAgent();
    // Written in reverse order, so the listing below has to be sorted by name to match.
    ASSERT_TRUE(writeFile(agent.sandbox() + "/b.txt", "b"));
    ASSERT_TRUE(writeFile(agent.sandbox() + "/a.txt", "a"));
    const ShellResult result = run({"ls"});
    EXPECT_EQ(result.code, 0) << result.error.toStdString();
    EXPECT_EQ(result.output, QString("a.txt\nb.txt"));
    ASSERT_EQ(agent.requests().size(), 1);
    // The agent records the request as it arrived, in hex. A change in the order, width or value
    // of a field makes this comparison fail, even if the agent could still read the request.
    EXPECT_EQ(agent.requests()[0]["hex"].toString(),
              QString("0000001b010100000000010000000000000100000000036c73000000000100"));
}

// The second command fails, so only two requests reach the agent. The output of the first is kept,
// and the agent's message becomes the error text.
TEST_F(AgentShell, AnAgentErrorStopsTheSequence)
{
    startAgent();
    const ShellResult result = run({"echo a", "fail no such service", "echo c"});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.output, QString("a"));
    EXPECT_EQ(result.error, QString("no such service"));
    EXPECT_EQ(agent.requests().size(), 2);
}

TEST_F(AgentShell, ALargeOutputComesBackInParts)
{
    startAgent();
    const ShellResult result = run({"big 9000", "stderr warned"});
    EXPECT_EQ(result.code, 0);
    // The second command writes only to the error output. Its empty output adds no separator, so
    // the text is exactly 9000 characters long.
    EXPECT_EQ(result.output, QString(9000, QLatin1Char('x')));
    EXPECT_EQ(result.error, QString("warned"));
}

TEST_F(AgentShell, AfterTheReplyTimeOutTheNextTaskGetsItsOwnReply)
{
    // Silent: never answered. Late: answered after the time-out, or just before
    // the next request's reply when that comes over the same connection.
    const std::vector<QStringList> switches{{"--silent", "1"}, {"--late", "1", "--late-ms", "3000"}};
    for (const QStringList& modes : switches) {
        SCOPED_TRACE(modes.join(' ').toStdString());
        startAgent(modes);
        // Shorter than the 3000 ms delay of the late agent, so in both modes the first command
        // ends by time-out with code 1.
        shell->agentService()->setReplyTimeoutMs(400);
        QElapsedTimer timer;
        timer.start();
        const ShellResult first = run({"echo first"});
        EXPECT_EQ(first.code, 1);
        EXPECT_GE(timer.elapsed(), 400);
        // An upper bound below the delay shows that the shell gave up by itself and did not wait
        // for the late reply.
        EXPECT_LT(timer.elapsed(), 3000);

        const ShellResult second = run({"echo second"});
        EXPECT_EQ(second.code, 0);
        // The overdue reply would read "first". Getting "second" shows that a reply is matched to
        // its own request and not simply to the one now waiting.
        EXPECT_EQ(second.output, QString("second"));
        // One request for each command: the one that timed out is not sent again.
        EXPECT_EQ(agent.requests().size(), 2);
        expectGoodHellos();
    }
}

TEST_F(AgentShell, TwoSequencesRunInTurnOverOneConnection)
{
    startAgent();
    const ShellResult first = run({"echo 1", "echo 2"});
    const ShellResult second = run({"echo 3"});
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.output, QString("1\r\n2"));
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.output, QString("3"));
    EXPECT_EQ(agent.requests().size(), 3);
    // The end of a sequence does not close the connection to the agent, so the second sequence
    // goes on using it.
    EXPECT_EQ(agent.records("connected").size(), 1);
}

TEST_F(AgentShell, NoAgentEndsWithCode1)
{
    QElapsedTimer timer;
    timer.start();
    // The failure to connect ends the whole sequence at the first command, so the time limit below
    // covers one attempt and not two.
    const ShellResult result = run({"echo a", "echo b"}, 5000);
    EXPECT_EQ(result.code, 1);
    EXPECT_LT(timer.elapsed(), 2000);
}

} // namespace
