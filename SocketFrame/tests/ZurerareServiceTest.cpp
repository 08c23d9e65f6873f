// Agent client: install order, hooks, labels, and whole tasks against the
// stand-in agent in a private network namespace.

#include "AgentStandIn.h"
#include "LogCapture.h"
#include "ZurerareService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

struct OrderCase
{
    const char *what;
    Strings input;
    Strings expected;
};

TEST(ZurerareOrderUploadFiles, PutsNamesIntoInstallOrder)
{
    // The rules behind the table: names with a before hook text come first, then payload, then
    // after hook texts, then need_update, and state last. The two special names are matched on the
    // part before the first dot, so "state.a.b" is the state file while "DOF_stateMachine.ubjson"
    // is payload. Within a group the input order stays, as "z2" before "z1" shows.
    const OrderCase cases[] = {
        {"hooks, payload, marker, state",
         {"a", "b_afterInstall", "c_beforeInstall", "state", "d_beforeUpdate", "need_update"},
         {"c_beforeInstall", "d_beforeUpdate", "a", "b_afterInstall", "need_update", "state"}},
        {"state file with extension",
         {"state.ubjson", "a_afterInstall", "core.ubjson", "b_beforeInstall", "need_update"},
         {"b_beforeInstall", "core.ubjson", "a_afterInstall", "need_update", "state.ubjson"}},
        {"state or need_update inside a longer name stays payload",
         {"state.ubjson", "DOF_stateMachine.ubjson", "need_update", "my_need_update.txt", "x_afterUpdate", "z"},
         {"DOF_stateMachine.ubjson", "my_need_update.txt", "z", "x_afterUpdate", "need_update", "state.ubjson"}},
        {"hook text wins over state",
         {"state_afterInstall", "state.a.b", "p"},
         {"p", "state_afterInstall", "state.a.b"}},
        {"order kept inside each group",
         {"z2", "b_beforeUpdate", "z1", "a_beforeUpdate", "need_update.1", "need_update.0"},
         {"b_beforeUpdate", "a_beforeUpdate", "z2", "z1", "need_update.1", "need_update.0"}},
        {"all texts in one group order", {"y_afterUpdate", "x_afterInstall", "w_beforeInstall"},
         {"w_beforeInstall", "y_afterUpdate", "x_afterInstall"}},
        {"empty list", {}, {}},
    };
    for (const OrderCase &c : cases) {
        Strings names = c.input;
        orderUploadFiles(names);
        EXPECT_EQ(names, c.expected) << c.what;

        QStringList list;
        for (const std::string &n : c.input)
            list << QString::fromStdString(n);
        orderUploadFiles(list);
        Strings back;
        for (const QString &n : list)
            back.push_back(n.toStdString());
        EXPECT_EQ(back, c.expected) << c.what << " (QStringList)";
    }
}

TEST(ZurerareSequence, WrapsPastLargestValueToOneNeverZero)
{
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // A plain increment would turn the largest value into 0; the sequence goes on at 1 instead. 0
    // is accepted as a starting point, just not produced.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 2}, {max - 1, max}, {max, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(ZurerareService::nextSequence(c.first), c.second) << c.first;
}

// ---- install hooks --------------------------------------------------------

void writeScript(const QString &path, const QByteArray &text)
{
    // No execute permission is set here, so a hook that runs also shows that runInstallHook makes
    // the file runnable first. The file is closed, and so written out, when the helper returns. A
    // failed ASSERT leaves this helper, not the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that can't be opened apart from an empty one, which some tests
    // expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct HookCase
{
    const char *name;
    QByteArray script; // empty: no file at all
    bool ok;
    int runs;
    int timeoutMs;
    // An empty text is found at position 0 of whatever error there is, so rows that expect success
    // pass this check unchanged.
    const char *errorPart;
};

TEST(ZurerareInstallHook, RunsProgramInFolderAndReportsFailures)
{
    // runs counts attempts, one for each hook text in the name: y_beforeUpdate_afterInstall is run
    // twice, payload.bin not at all. A script that can't start still counts as 1, a missing file
    // as 0. The slow hook uses exec so that sleep takes the shell's place and killing that one
    // process leaves nothing behind.
    const HookCase cases[] = {
        {"payload.bin", "#!/bin/sh\necho ran >> runs.txt\n", true, 0, 10000, ""},
        {"x_beforeInstall", "#!/bin/sh\npwd >> runs.txt\n", true, 1, 10000, ""},
        {"y_beforeUpdate_afterInstall", "#!/bin/sh\npwd >> runs.txt\n", true, 2, 10000, ""},
        {"z_afterUpdate", "#!/bin/sh\nexit 3\n", false, 1, 10000, "exit code 3"},
        {"no_shebang_afterInstall", "pwd >> runs.txt\n", false, 1, 10000, "could not start"},
        {"missing_beforeInstall", "", false, 0, 10000, "missing_beforeInstall"},
        {"slow_afterUpdate", "#!/bin/sh\nexec sleep 30\n", false, 1, 300, "killed"},
    };
    for (const HookCase &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString name = QString::fromLatin1(c.name);
        if (!c.script.isEmpty())
            writeScript(dir.filePath(name), c.script);
        const auto start = std::chrono::steady_clock::now();
        const InstallHookResult r = runInstallHook(dir.path().toStdString() + "/", c.name, c.timeoutMs);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.hooksRun, c.runs) << c.name;
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << c.name << ": " << r.error;
        if (!c.ok)
            EXPECT_NE(r.error.find(c.name), std::string::npos) << "error names the file: " << r.error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        if (c.ok && c.runs > 0) {
            // Working folder is the hook's folder, once per run.
            QByteArray expected;
            // pwd may print the path with symbolic links resolved, so the expected folder is
            // resolved the same way.
            const QByteArray canonical = QFileInfo(dir.path()).canonicalFilePath().toUtf8();
            for (int i = 0; i < c.runs; ++i)
                expected += canonical + "\n";
            EXPECT_EQ(readAll(dir.filePath("runs.txt")), expected) << c.name;
        }
        if (c.runs == 0 && c.ok)
            EXPECT_FALSE(QFile::exists(dir.filePath("runs.txt"))) << c.name;
    }
}

TEST(ZurerareInstallHook, NameIsOnePathNeverACommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A shell given this name would split it at the semicolon and create pwned. Here the complete
    // text, spaces included, is the name of one existing file.
    const QString name = QStringLiteral("a_afterInstall; touch pwned");
    writeScript(dir.filePath(name), "#!/bin/sh\necho ok > ran.txt\n");
    const QString cwd = QDir::currentPath();
    const InstallHookResult r = runInstallHook(dir.path().toStdString(), name.toStdString());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readAll(dir.filePath("ran.txt")), QByteArray("ok\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("touch")));
    // The hook's working folder must be set for the child alone; changing it for the process would
    // affect other code that uses relative paths.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

// ---- against the stand-in agent --------------------------------------------

class Results
{
public:
    // The service's finish callback ends up here while the test may be waiting on its own thread,
    // so the list is touched under the lock.
    void add(const ZurerareService::FinishResult &r)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back(r);
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition covers results that came before the wait began as well as spurious
        // wake-ups; false means the time ran out first.
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_results.size() >= count; });
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.clear();
    }
    // Returns a copy, since a reference would be used after the lock is gone and a later push_back
    // could move the element.
    ZurerareService::FinishResult at(std::size_t i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results.at(i);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ZurerareService::FinishResult> m_results;
};

class ZurerareServiceAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string error = AgentStandIn::enterPrivateNetwork();
        if (!error.empty())
            GTEST_SKIP() << error;
    }

    // Service created after the namespace was entered; results collected.
    void makeService()
    {
        service.reset(new ZurerareService(&log.context));
        service->setFinishCallback([this](const ZurerareService::FinishResult &r) { results.add(r); });
    }

    static ZurerareService::Task shell(const std::string &line)
    {
        ZurerareService::Task t;
        t.command = ZurerareService::CommandShell;
        t.host = "127.0.0.1";
        t.commandLine = line;
        return t;
    }

    ZurerareService::Task files(int command, const QString &localDir, const std::string &remoteDir, Strings names)
    {
        ZurerareService::Task t;
        t.command = command;
        t.host = "127.0.0.1";
        t.localDir = localDir.toStdString() + "/";
        t.remoteDir = remoteDir;
        t.files = std::move(names);
        return t;
    }

    ZurerareService::FinishResult runOne(const ZurerareService::Task &task, int timeoutMs = 10000)
    {
        // count is the number of results awaited so far, and the new task's result is the one at
        // that index. It holds only while each task goes through runOne, so a test that clears
        // results has to set count to 0 as well.
        const std::size_t before = count++;
        service->pushTask(task);
        if (!results.waitFor(before + 1, timeoutMs)) {
            ADD_FAILURE() << "no result";
            ZurerareService::FinishResult none;
            none.code = -1;
            return none;
        }
        return results.at(before);
    }

    sftest::CapturedLog log{"agenttest"};
    AgentStandIn agent;
    Results results;
    std::size_t count = 0;
    // Declared last and so destroyed first: a callback from a service still shutting down finds
    // results and log alive.
    std::unique_ptr<ZurerareService> service;
};

TEST_F(ZurerareServiceAgent, ShellCommandsAndByteExactLsRequest)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    QDir().mkpath(agent.sandbox() + "/d");
    makeService();

    auto r = runOne(shell("echo hello there"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "hello there");
    EXPECT_EQ(r.error, "");

    r = runOne(shell("ls"));
    EXPECT_EQ(r.code, 0) << r.error; // the agent refuses an ls request that differs by one byte
    EXPECT_EQ(r.output, "d");

    r = runOne(shell("stderr oops"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.error, "oops");

    EXPECT_TRUE(log.capture->has("Connection success!", 6));
    EXPECT_TRUE(log.capture->has("Transfer success", 6));
    ASSERT_EQ(agent.records("hello").size(), 1);
    EXPECT_TRUE(agent.records("hello").at(0).value("ok").toBool());
    EXPECT_TRUE(agent.records("error").isEmpty()); // hello time and layout accepted
}

TEST_F(ZurerareServiceAgent, TwoQueuedTasksRunInTurnOverOneConnection)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    service->pushTask(shell("echo one"));
    service->pushTask(shell("echo two"));
    ASSERT_TRUE(results.waitFor(2, 10000));
    EXPECT_EQ(results.at(0).output, "one");
    EXPECT_EQ(results.at(1).output, "two");
    EXPECT_EQ(service->sentLabels(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(service->connectionsMade(), 1);
    EXPECT_EQ(agent.records("connected").size(), 1);
}

TEST_F(ZurerareServiceAgent, LabelWrapSkipsZero)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    // One below the largest value: the first task takes the largest itself, the second wraps to 1.
    service->setSequence(std::numeric_limits<std::uint32_t>::max() - 1);
    EXPECT_EQ(runOne(shell("echo a")).output, "a");
    EXPECT_EQ(runOne(shell("echo b")).output, "b");
    EXPECT_EQ(service->sentLabels(), (std::vector<std::uint32_t>{std::numeric_limits<std::uint32_t>::max(), 1}));
}

TEST_F(ZurerareServiceAgent, AgentErrorIsCodeTwoWithItsMessage)
{
    ASSERT_TRUE(agent.start({"--fail-message", "disk full"})) << agent.error().toStdString();
    makeService();
    // A refusal by the agent is code 2 and keeps the agent's text; in the tests below, code 1
    // stands for connection or reply trouble and 3 for trouble with files on this side.
    const auto r = runOne(shell("echo x"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.error, "disk full");
    EXPECT_TRUE(log.capture->has("Transfer error:disk full", 3));
}

TEST_F(ZurerareServiceAgent, NoAgentIsCodeOneWithinTwoSeconds)
{
    // No agent is started, so there is nobody in the private network to connect to. The two-second
    // limit shows that the failure is reported promptly and not held back until the wait in runOne
    // ends.
    makeService();
    const auto start = std::chrono::steady_clock::now();
    const auto r = runOne(shell("echo x"), 5000);
    EXPECT_EQ(r.code, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(log.capture->has("Connection failed.", 3));
}

TEST_F(ZurerareServiceAgent, SilentOrLateAgentTimesOutAndNextTaskGetsItsOwnReply)
{
    // With the second set the reply comes after 1500 ms, about a second past the 500 ms limit. It
    // then belongs to a task already reported as failed, and must not be taken as the answer to
    // "echo two".
    const QStringList switchSets[] = {{"--silent", "1"}, {"--late", "1", "--late-ms", "1500"}};
    for (const QStringList &switches : switchSets) {
        SCOPED_TRACE(switches.join(' ').toStdString());
        ASSERT_TRUE(agent.start(switches)) << agent.error().toStdString();
        makeService();
        // count and results go back together, or runOne would wait for a result number the emptied
        // list can't reach.
        count = 0;
        results.clear();
        service->setReplyTimeoutMs(500);
        const auto start = std::chrono::steady_clock::now();
        auto r = runOne(shell("echo one"));
        EXPECT_EQ(r.code, 1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_TRUE(log.capture->has("No reply within 500 ms", 3));
        r = runOne(shell("echo two"));
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.output, "two");
        // The service goes before the log is cleared, so nothing it still writes can satisfy the
        // next round's check.
        service.reset();
        log.capture->clear();
    }
}

TEST_F(ZurerareServiceAgent, AgentClosingMidTransferEndsTaskAndNextRuns)
{
    ASSERT_TRUE(agent.start({"--close-mid-transfer"})) << agent.error().toStdString();
    makeService();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runOne(shell("echo one")).code, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const auto r = runOne(shell("echo two"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "two");
}

TEST_F(ZurerareServiceAgent, AgentRestartBetweenTasksCostsNoTask)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    EXPECT_EQ(runOne(shell("echo one")).output, "one");
    // The service may still hold the old connection. The second task has to get through on a new
    // one without the loss being reported as its failure.
    agent.stop();
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    const auto r = runOne(shell("echo two"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "two");
}

TEST_F(ZurerareServiceAgent, SendFilesGoesInPartsAndArrivesIdentical)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    const QString local = agent.workFolder("local");
    QByteArray big(5000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before repeating; zeros and line
    // ends have to survive too.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + 3);
    writeScript(local + "/big.bin", big);
    writeScript(local + "/empty.txt", QByteArray());

    const auto r = runOne(files(ZurerareService::CommandSendFiles, local, "/opt/up/", {"big.bin", "empty.txt"}));
    EXPECT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(readAll(agent.sandbox() + "/opt/up/big.bin"), big);
    EXPECT_EQ(readAll(agent.sandbox() + "/opt/up/empty.txt"), QByteArray());
    EXPECT_TRUE(log.capture->has("startedFragemnts=2", 7));
    EXPECT_TRUE(log.capture->has("[2/2]", 6));
    ASSERT_EQ(agent.requests().size(), 1);
    EXPECT_EQ(agent.requests().at(0).value("parts").toInt(), 2);
}

TEST_F(ZurerareServiceAgent, SendWithMissingFileSendsNothing)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    const QString local = agent.workFolder("local");
    // first exists and second doesn't, so the failure comes although one file could be read; still
    // nothing may go out.
    writeScript(local + "/first", "1");
    const auto r = runOne(files(ZurerareService::CommandSendFiles, local, "/opt/", {"first", "second"}));
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.error.find("second"), std::string::npos) << r.error;
    EXPECT_TRUE(log.capture->has("Failed to read file ", 3));
    // A later task shows the agent saw nothing before it.
    EXPECT_EQ(runOne(shell("echo x")).code, 0);
    ASSERT_EQ(agent.requests().size(), 1);
    EXPECT_EQ(agent.requests().at(0).value("command").toInt(), 1);
}

TEST_F(ZurerareServiceAgent, GetFilesStoresUnderTaskFolderIncludingEmptyFile)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    makeService();
    QDir().mkpath(agent.sandbox() + "/etc/cfg");
    writeScript(agent.sandbox() + "/etc/cfg/a.conf", "alpha\n");
    writeScript(agent.sandbox() + "/etc/cfg/empty", QByteArray());
    const QString local = agent.workFolder("down");

    const auto r = runOne(files(ZurerareService::CommandGetFiles, local, "/etc/cfg/", {"a.conf", "empty"}));
    EXPECT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(readAll(local + "/a.conf"), QByteArray("alpha\n"));
    // Existence is checked first because QFileInfo::size is 0 for a missing file too.
    ASSERT_TRUE(QFileInfo::exists(local + "/empty"));
    EXPECT_EQ(QFileInfo(local + "/empty").size(), 0);

    // The request names the files it wants.
    ASSERT_EQ(agent.requests().size(), 1);
    const QJsonArray names = agent.requests().at(0).value("files").toArray();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0).toObject().value("name").toString(), "a.conf");
    EXPECT_EQ(agent.requests().at(0).value("remoteDir").toString(), "/etc/cfg/");

    const auto missing = runOne(files(ZurerareService::CommandGetFiles, local, "/etc/cfg/", {"nope"}));
    // The agent reports the missing file, hence code 2 and not the 3 of a local failure.
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.error.find("nope"), std::string::npos) << missing.error;
}

TEST_F(ZurerareServiceAgent, GetFilesRefusesHostileReplyNamesAndWritesNothing)
{
    // Each entry is a JSON list the agent answers with in place of the requested names; the raw
    // strings keep backslashes, so the third one means a\b. In the last list a good name stands
    // before the bad one: the complete reply has to be checked before the first file is written.
    const char *hostile[] = {R"(["../escape"])", R"(["/tmp/abs"])", R"(["a\\b"])", R"([""])",
                             R"([".."])",        R"(["."])",        R"(["sub/x"])", R"(["good", "../evil"])"};
    for (const char *names : hostile) {
        SCOPED_TRACE(names);
        ASSERT_TRUE(agent.start({"--reply-names", names})) << agent.error().toStdString();
        makeService();
        count = 0;
        results.clear();
        QTemporaryDir base;
        // The target is one level below the temporary folder, so a name starting with ../ would
        // land in base, where the count of 1 leaves room for nothing but this folder.
        const QString local = base.path() + "/in";
        QDir().mkpath(local);
        const auto r = runOne(files(ZurerareService::CommandGetFiles, local, "/", {"good"}));
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(QDir(local).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        EXPECT_EQ(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
        // Ends the service before base goes out of scope and deletes the folder it stores into.
        service.reset();
    }
}

} // namespace
