/*
 * Tests the command sequencing of AbstractShell without a real host, using a subclass that answers
 * from a table. A test fills the table, queues commands and calls execNext; each exec looks up its
 * reply and hands it to oneDone, either inside exec or from a worker thread. The base class
 * collects the texts and either goes on or ends the sequence. The final callback arrives through
 * the event loop, so a test must process events before it checks the outcome. The shared events
 * list records the order of connecting, running and disconnecting.
 */
#include "AbstractShell.h"
#include "EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Reply
{
    int code = 0;
    QString out;
    QString err;
};

// Answers each command from a script. Completion is synchronous inside exec,
// or from one worker thread the way the agent client answers.
class FakeShell : public AbstractShell
{
public:
    QMap<QString, Reply> script;
    QStringList ran;
    QStringList events; // connect, exec <cmd>, disconnect
    // When false, exec accepts the command but never reports its end. The sequence then stays open
    // until the test calls oneDone itself.
    bool answer = true;
    bool fromThread = false;

    ~FakeShell() override
    {
        // The thread exists only after an exec with fromThread set. Destroying a std::thread that
        // is still joinable would end the process, so a started one is joined below.
        if (!worker.joinable())
            return;
        {
            // The flag is set under the mutex so that the worker cannot test it, find it false and
            // then miss the wake-up, which would leave join waiting forever.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    bool exec(QString command) override
    {
        ran << command;
        events << "exec " + command;
        if (!answer)
            return true;
        // A command without an entry gets a default Reply, code 0 with empty texts, and so counts
        // as a success.
        const Reply r = script.value(command);
        if (!fromThread) {
            oneDone(r.code, r.out, r.err);
            return true;
        }
        // One thread serves all later commands too, so replies are delivered one at a time in the
        // order they were queued.
        if (!worker.joinable())
            worker = std::thread([this] { work(); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(r);
        }
        wake.notify_all();
        return true;
    }
    bool connectToHost() override
    {
        events << "connect";
        return true;
    }
    bool disconnectFromHost() override
    {
        events << "disconnect";
        return true;
    }

    // Commands the base class has not yet taken from its queue; after a failure these are the ones
    // that were never run.
    QStringList queued() const { return commands; }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Tests the condition before sleeping and after each wake-up, so a notification sent
            // early or a spurious wake-up does no harm. Stopping wins over replies that are still
            // pending; those are dropped.
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            if (stopping)
                return;
            const Reply r = pending.front();
            pending.pop_front();
            // The lock is released because oneDone may lead to another exec on this same thread,
            // and exec locks the same non-recursive mutex.
            lock.unlock();
            oneDone(r.code, r.out, r.err);
            lock.lock();
        }
    }

    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Reply> pending;
    bool stopping = false;

public:
    // False while a sequence holds its connection, true again once the sequence has been closed.
    bool connectPending() const { return needConnect; }
    using AbstractShell::oneDone;
};

struct Outcome
{
    int calls = 0;
    // Starts at -1 so that a callback that never came cannot pass for code 0.
    int code = -1;
    QString out;
    QString err;
};

// Keeps a reference to o, so o must stay alive until the last callback has come.
void record(AbstractShell& shell, Outcome& o)
{
    shell.setDoneCallback([&o](AbstractShell::FinishCode code, QString out, QString err) {
        ++o.calls;
        o.code = code;
        o.out = out;
        o.err = err;
    });
}

struct SequenceCase
{
    const char* name;
    // A vector rather than a map, because the order of the steps is the order of the queue.
    std::vector<std::pair<QString, Reply>> steps; // in queue order
    int code;
    QString out;
    QString err;
    QStringList ran;
    QStringList left;
};

class ShellSequence : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(ShellSequence, CollectsOutputAndStopsAtFirstFailure)
{
    const SequenceCase& c = GetParam();
    FakeShell shell;
    QStringList queue;
    for (const auto& step : c.steps) {
        queue << step.first;
        shell.script.insert(step.first, step.second);
    }
    Outcome o;
    record(shell, o);
    shell.setConnectionParams("10.0.0.1", "root", "secret", 5000);
    shell.setCommands(queue);
    ASSERT_TRUE(shell.execNext());
    ASSERT_TRUE(waitFor([&] { return o.calls > 0; }));
    // One more pass through the loop, so that a wrongly repeated callback would raise calls above
    // 1.
    QCoreApplication::processEvents();

    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(shell.ran, c.ran);
    EXPECT_EQ(shell.queued(), c.left);
}

// Only the code decides failure: error text with code 0 lets the sequence go on. The texts of a
// failing command are still kept. In EmptyOutputsAddNoSeparator, A adds nothing, B gives "b", C
// adds nothing and D makes it "b\r\nd".
const SequenceCase sequenceCases[] = {
    {"ThreeOutputsJoinedByCrLf",
     {{"A", {0, "a", ""}}, {"B", {0, "b", ""}}, {"C", {0, "c", ""}}},
     0, "a\r\nb\r\nc", "", {"A", "B", "C"}, {}},
    {"SecondFailsThirdStaysQueued",
     {{"A", {0, "a", ""}}, {"B", {2, "b", "bad"}}, {"C", {0, "c", ""}}},
     2, "a\r\nb", "bad", {"A", "B"}, {"C"}},
    {"EmptyOutputsAddNoSeparator",
     {{"A", {0, "", ""}}, {"B", {0, "b", ""}}, {"C", {0, "", ""}}, {"D", {0, "d", ""}}},
     0, "b\r\nd", "", {"A", "B", "C", "D"}, {}},
    {"ErrorsJoinedLikeOutput",
     {{"A", {0, "", "w1"}}, {"B", {0, "x", ""}}, {"C", {0, "", "w2"}}},
     0, "x", "w1\r\nw2", {"A", "B", "C"}, {}},
    {"ConnectionFailureOnFirst",
     {{"A", {1, "", ""}}, {"B", {0, "b", ""}}},
     1, "", "", {"A"}, {"B"}},
    {"SingleCommandFailureKeepsItsOutput",
     {{"A", {3, "partial", "e"}}},
     3, "partial", "e", {"A"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShellSequence, ::testing::ValuesIn(sequenceCases),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(AbstractShell, EmptyQueueRunsNothing)
{
    FakeShell shell;
    EXPECT_FALSE(shell.execNext());
    EXPECT_TRUE(shell.events.isEmpty());
}

TEST(AbstractShell, BaseOperationsRefuse)
{
    AbstractShell shell;
    shell.setCommands({"ls"});
    EXPECT_FALSE(shell.execNext()); // the base's exec refuses
    EXPECT_FALSE(shell.connectToHost());
    EXPECT_FALSE(shell.disconnectFromHost());
}

TEST(AbstractShell, DoneFirstThenDisconnectAndCallbackOneTurnLater)
{
    FakeShell shell;
    shell.script.insert("A", {0, "a", ""});
    std::vector<QString> order;
    QObject::connect(&shell, &AbstractShell::done, [&](int code, QString out, QString) {
        order.push_back(QString("done %1 %2").arg(code).arg(out));
    });
    shell.setDoneCallback([&](AbstractShell::FinishCode code, QString out, QString) {
        order.push_back(QString("callback %1 %2 [%3]").arg(code).arg(out).arg(shell.events.join(",")));
    });
    shell.setCommands({"A"});
    ASSERT_TRUE(shell.execNext());
    // done went out synchronously inside exec; the callback waits for the loop
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "done 0 a");
    // Right after done the connection still counts as open; it is closed in the queued step that
    // also runs the callback.
    EXPECT_FALSE(shell.connectPending());

    QCoreApplication::processEvents();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], "callback 0 a [connect,exec A,disconnect]");
    EXPECT_EQ(shell.events, QStringList({"connect", "exec A", "disconnect"}));
    EXPECT_TRUE(shell.connectPending());
}

TEST(AbstractShell, SequenceStartedFromCallbackKeepsItsConnection)
{
    FakeShell shell;
    shell.answer = false; // the second sequence stays open
    shell.setCommands({"A"});
    bool restarted = false;
    shell.setDoneCallback([&](AbstractShell::FinishCode, QString, QString) {
        // Without this guard each finished sequence would start another one.
        if (restarted)
            return;
        restarted = true;
        shell.setCommands({"B"});
        shell.execNext();
    });
    shell.execNext();
    shell.oneDone(0, "a", ""); // the first command ends
    ASSERT_TRUE(waitFor([&] { return restarted; }));
    // A late disconnect belonging to the first sequence would show up here as an extra event after
    // "exec B".
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.events, QStringList({"connect", "exec A", "disconnect", "connect", "exec B"}));
    EXPECT_FALSE(shell.connectPending());
}

TEST(AbstractShell, EachSequenceOpensItsOwnConnectionAndStartsWithEmptyTexts)
{
    FakeShell shell;
    shell.script.insert("A", {0, "a", "ea"});
    shell.script.insert("B", {0, "b", "eb"});
    Outcome o;
    record(shell, o);
    shell.setCommands({"A"});
    shell.execNext();
    ASSERT_TRUE(waitFor([&] { return o.calls == 1; }));
    shell.setCommands({"B"});
    shell.execNext();
    ASSERT_TRUE(waitFor([&] { return o.calls == 2; }));
    // The texts must be those of B alone, not "a\r\nb", so the collected output is cleared between
    // sequences.
    EXPECT_EQ(o.out, "b");
    EXPECT_EQ(o.err, "eb");
    EXPECT_EQ(shell.events,
              QStringList({"connect", "exec A", "disconnect", "connect", "exec B", "disconnect"}));
}

TEST(AbstractShell, ConnectionParamsDecideReconnect)
{
    struct Case
    {
        const char* host;
        const char* user;
        const char* password;
        int timeout;
        bool reconnect;
    };
    const Case cases[] = {
        {"h", "u", "p", 9000, false}, // only the time-out differs
        {"h2", "u", "p", 5000, true},
        {"h", "u2", "p", 5000, true},
        {"h", "u", "p2", 5000, true},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.answer = false; // keep the sequence open
        shell.setConnectionParams("h", "u", "p", 5000);
        // Two commands, so that the second execNext still finds B after A has been taken.
        shell.setCommands({"A", "B"});
        shell.execNext();
        ASSERT_FALSE(shell.connectPending());
        shell.setConnectionParams(c.host, c.user, c.password, c.timeout);
        EXPECT_EQ(shell.connectPending(), c.reconnect) << c.host << c.user << c.password;
        // Starts B by hand while A is unanswered. A changed host, user or password makes this call
        // connect again, giving 2 connects; a changed time-out alone leaves 1.
        shell.execNext();
        EXPECT_EQ(shell.events.count("connect"), c.reconnect ? 2 : 1) << c.host << c.user << c.password;
    }
}

TEST(AbstractShell, CompletionFromWorkerThreadReachesCallbackOnShellThread)
{
    FakeShell shell;
    shell.fromThread = true;
    shell.script.insert("A", {0, "a", ""});
    shell.script.insert("B", {0, "b", ""});
    shell.script.insert("C", {0, "c", ""});
    Outcome o;
    QThread* callbackThread = nullptr;
    shell.setDoneCallback([&](AbstractShell::FinishCode code, QString out, QString) {
        ++o.calls;
        o.code = code;
        o.out = out;
        // Replies come from the worker, but the callback must run on the thread that owns the
        // shell. That is also why it may write to plain locals without a lock.
        callbackThread = QThread::currentThread();
    });
    shell.setCommands({"A", "B", "C"});
    shell.execNext();
    ASSERT_TRUE(waitFor([&] { return o.calls == 1; }));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "a\r\nb\r\nc");
    EXPECT_EQ(callbackThread, QThread::currentThread());
}

} // namespace
