#include "ZurerareShell.h"
#include "AgentStandIn.h"
#include "EventWait.h"
#include "TestCapture.h"
#include "ZurerareService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

class ZurerareShellAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // before the shell's worker thread exists, so it shares the namespace
        const std::string failure = AgentStandIn::enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void startAgent(const QStringList& switches = QStringList())
    {
        ASSERT_TRUE(agent.start(switches)) << agent.error().toStdString();
    }

    static void run(ZurerareShell& shell, ShellOutcome& o, const QStringList& commands, int timeoutMs = 10000)
    {
        runSequence(shell, o, commands, timeoutMs);
    }

    // The list covers all requests since the agent started, in order, so a test with several runs
    // has to skip those it has already checked.
    QStringList commandLines() const
    {
        QStringList lines;
        for (const QJsonObject& r : agent.requests())
            lines << r.value("commandLine").toString();
        return lines;
    }

    AgentStandIn agent;
};

TEST_F(ZurerareShellAgent, ThreeCommandsJoinedOnGuiThread)
{
    startAgent();
    ZurerareShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "root", "secret", 5000);
    run(shell, o, {"echo a", "echo b", "echo c"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "a\r\nb\r\nc");
    EXPECT_EQ(o.err, QString());
    // The shell works on a thread of its own; this proves that the result is handed back to the
    // thread that started the sequence.
    EXPECT_EQ(o.thread, QThread::currentThread());
    EXPECT_EQ(commandLines(), QStringList({"echo a", "echo b", "echo c"}));
    for (const QJsonObject& r : agent.requests()) {
        EXPECT_EQ(r.value("command").toInt(), 1);
        EXPECT_EQ(r.value("isReply").toInt(), 0);
        EXPECT_EQ(r.value("workDir").toString(), QString());
    }
    // the password never reaches the agent
    QFile log(agent.recordPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("secret"));
}

TEST_F(ZurerareShellAgent, SequencesTable)
{
    struct Case
    {
        QStringList commands;
        int code;
        // Commands without output add no empty line: in the second case just the middle one
        // prints, so this is "x" and not "\r\nx\r\n".
        QString out;
        QString err;
        QStringList reached; // command lines the agent saw
    };
    const Case cases[] = {
        // the agent's error stops the sequence; the third command is never sent
        {{"echo a", "fail boom", "echo c"}, 2, "a", "boom", {"echo a", "fail boom"}},
        // error output of successful commands is passed on, joined like output
        {{"stderr w1", "echo x", "stderr w2"}, 0, "x", "w1\r\nw2", {"stderr w1", "echo x", "stderr w2"}},
        // non-ASCII text survives both ways
        {{QString::fromUtf8("echo Привет")}, 0, QString::fromUtf8("Привет"), "", {QString::fromUtf8("echo Привет")}},
        // a reply too large for one part arrives joined
        {{"big 7000"}, 0, QString(7000, 'x'), "", {"big 7000"}},
    };
    startAgent();
    // One shell serves the whole table, so the rows after the failing one also show that an error
    // leaves nothing behind in the next result.
    ZurerareShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "", "", 5000);
    int seen = 0;
    for (const Case& c : cases) {
        run(shell, o, c.commands);
        const std::string label = c.commands.join(";").toStdString();
        EXPECT_EQ(o.code, c.code) << label;
        EXPECT_EQ(o.out, c.out) << label;
        EXPECT_EQ(o.err, c.err) << label;
        // Compares just the requests of this row: after the first row seen is 2, so the second
        // starts at "stderr w1"; after that row it is 5.
        EXPECT_EQ(commandLines().mid(seen), c.reached) << label;
        seen += c.reached.size();
    }
}

TEST_F(ZurerareShellAgent, TwoSequencesInTurnOverOneConnection)
{
    startAgent();
    ZurerareShell shell;
    ShellOutcome first;
    ShellOutcome second;
    // the second sequence is started from the first one's callback
    shell.setDoneCallback([&](AbstractShell::FinishCode code, QString out, QString err) {
        // The counter decides whose result this is. It is raised before execNext(), so the next
        // callback goes to the second outcome.
        if (first.calls == 0) {
            ++first.calls;
            first.code = code;
            first.out = out;
            first.err = err;
            shell.setCommands({"echo c", "echo d"});
            shell.execNext();
            return;
        }
        ++second.calls;
        second.code = code;
        second.out = out;
        second.err = err;
    });
    shell.setConnectionParams("127.0.0.1", "", "", 5000);
    shell.setCommands({"echo a", "echo b"});
    ASSERT_TRUE(shell.execNext());
    ASSERT_TRUE(waitFor([&] { return second.calls == 1; }));
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.out, "a\r\nb");
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.out, "c\r\nd");
    EXPECT_EQ(commandLines(), QStringList({"echo a", "echo b", "echo c", "echo d"}));
    // Both sequences share one connection, unlike the telnet shell, which opens a new one for each
    // sequence.
    EXPECT_EQ(agent.records("connected").size(), 1);
}

TEST_F(ZurerareShellAgent, NoAgentEndsWithConnectionFailure)
{
    // nothing listens on the agent port in this namespace
    ZurerareShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "", "", 5000);
    QElapsedTimer clock;
    clock.start();
    run(shell, o, {"echo a", "echo b"}, 5000);
    // Well under the 5000 ms connection timeout, so the end must come from the refused connection
    // and not from waiting it out.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(o.code, AbstractShell::ConnectionFailed);
    EXPECT_EQ(o.out, QString());
}

TEST_F(ZurerareShellAgent, SilentAgentTimesOutAndNextSequenceGetsItsOwnReply)
{
    startAgent({"--silent", "1"});
    ZurerareShell shell;
    // Shortens the wait for the reply that the agent withholds, so the first sequence fails after
    // about half a second.
    shell.agentService()->setReplyTimeoutMs(500);
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "", "", 5000);
    run(shell, o, {"echo first", "echo never"});
    EXPECT_EQ(o.code, AbstractShell::ConnectionFailed);
    EXPECT_EQ(o.out, QString());
    run(shell, o, {"echo second"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "second");
    // "echo never" is missing because the timeout ended its sequence. The second run's output
    // shows that the unanswered request does not shift later replies.
    EXPECT_EQ(commandLines(), QStringList({"echo first", "echo second"}));
}

TEST_F(ZurerareShellAgent, DestroyedWithTaskQueuedStopsCleanly)
{
    startAgent({"--silent", "1"});
    bool called = false;
    {
        ZurerareShell shell;
        shell.setDoneCallback([&](AbstractShell::FinishCode, QString, QString) { called = true; });
        shell.setConnectionParams("127.0.0.1", "", "", 5000);
        shell.setCommands({"echo a"});
        ASSERT_TRUE(shell.execNext());
        // Makes sure the request has reached the agent and is still open when the shell goes out
        // of scope.
        ASSERT_TRUE(agent.waitForRecords("no-reply", 1));
    }
    // Gives a callback still queued by the destroyed shell its chance to run; without this the
    // check below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
