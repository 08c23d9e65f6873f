/*
 * Drives a TelnetShell over loopback, first against a scripted fake server and in the second
 * fixture against a real telnetd, and checks the code, joined output and error text its completion
 * callback delivers. A test starts the peer, registers the callback, sets the connection
 * parameters and hands over the commands; the helpers then spin the event loop until the callback
 * has fired. The fake keeps a record of the writes it received, so what the shell reports can be
 * compared with the bytes that went over the wire. Spies on the wrapper's signals and the captured
 * Qt messages show what would be visible to a user or in a log.
 */
#include "EventWait.h"
#include <ProcessFlags.h>
#include "TelnetPeers.h"
#include "TelnetShell.h"
#include "TelnetWrapper.h"
#include "TestCapture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <optional>

namespace {

class TelnetShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty string means success, otherwise it holds the reason. A fatal failure in SetUp
        // keeps the test body from running, but TearDown still runs, so it has to cope with a
        // capture that was never created.
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        qtMessages.emplace(QtMessageCapture::ToPrevious);
        // A global switch, so it is put back both before and after a test; otherwise the one test
        // that turns it on would change what later tests log.
        telnetLogsEnabled = false;
    }

    void TearDown() override
    {
        // Destroying the capture calls its stop(), which reinstalls the message handler that was
        // active before the test.
        qtMessages.reset();
        telnetLogsEnabled = false;
    }

    void startFake(const QStringList& switches = QStringList())
    {
        ASSERT_TRUE(peer.startFake(switches)) << peer.error().toStdString();
    }

    // The limit bounds the wait for the callback, not the shell's own timeouts, so it has to stay
    // well above them. The shared helper also checks that exactly one callback came during the
    // run.
    static void run(TelnetShell& shell, ShellOutcome& o, const QStringList& commands, int timeoutMs = 15000)
    {
        runSequence(shell, o, commands, timeoutMs);
    }

    // Each write of the client as the fake saw it.
    void expectWritesOk()
    {
        const QList<QJsonObject> writes = peer.writes();
        // Without this check an empty record would let the loop below pass with nothing verified.
        ASSERT_FALSE(writes.isEmpty());
        for (const QJsonObject& w : writes) {
            EXPECT_TRUE(w.value("ok").toBool()) << w.value("stage").toString().toStdString() << " "
                                                << w.value("hex").toString().toStdString() << " "
                                                << w.value("why").toString().toStdString();
        }
    }

    QStringList stagesOf(const QList<QJsonObject>& writes)
    {
        QStringList stages;
        for (const QJsonObject& w : writes)
            stages << w.value("stage").toString();
        return stages;
    }

    QStringList commandBytes()
    {
        QStringList lines;
        for (const QJsonObject& w : peer.writes()) {
            // The fake stores bytes as hex, so a recorded 6563686f20610d becomes "echo a\r". The
            // carriage return is kept, which lets a test check the line ending as well as the
            // text.
            if (w.value("stage").toString() == "command")
                lines << QString::fromUtf8(QByteArray::fromHex(w.value("hex").toString().toLatin1()));
        }
        return lines;
    }

    // Whether any Qt message of the test holds the text.
    bool anyMessageContains(const QString& text) const { return qtMessages && qtMessages->anyContains(text); }

    TelnetPeer peer;
    std::optional<QtMessageCapture> qtMessages;
};

TEST_F(TelnetShellTest, ThreeCommandsJoinedAndEveryWriteChecked)
{
    startFake();
    telnetLogsEnabled = true;
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    // The spies are attached before the sequence starts, because a QSignalSpy holds just the
    // signals emitted after its creation.
    QSignalSpy results(shell.wrapper(), &TelnetWrapper::commandResult);
    QSignalSpy logs(shell.wrapper(), &TelnetWrapper::Message);
    shell.setConnectionParams("127.0.0.1", "root", "secret", 5000);
    run(shell, o, {"echo a", "echo b", "echo c"});
    EXPECT_EQ(o.code, 0);
    // The separator stands between outputs and not after the last one.
    EXPECT_EQ(o.out, "a\r\nb\r\nc");
    EXPECT_EQ(o.err, QString());

    expectWritesOk();
    EXPECT_EQ(stagesOf(peer.writes()),
              QStringList({"step0", "step1", "step2", "step3", "user", "password", "command", "command", "command"}));
    EXPECT_EQ(commandBytes(), QStringList({"echo a\r", "echo b\r", "echo c\r"}));
    // Fatal, since the next line indexes into the list and would run past its end if results were
    // missing.
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results.at(1).at(1).toString(), "b");
    QStringList logged;
    for (const QList<QVariant>& m : logs) {
        logged << m.at(0).toString();
        EXPECT_EQ(m.at(2).toInt(), 7);
    }
    // The exact list also proves that the user name and password writes, which the fake did
    // record, produce no log message.
    EXPECT_EQ(logged, QStringList({"TELNET: echo a\r", "TELNET: echo b\r", "TELNET: echo c\r"}));
}

TEST_F(TelnetShellTest, EchoedPasswordIsNeverShown)
{
    // A distinctive string, so a match in captured text points to the password and not to ordinary
    // output.
    const QString password = QStringLiteral("pw-7f3a91c2");
    startFake({"--password", password, "--echo-password"});
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    QSignalSpy raw(shell.wrapper(), &TelnetWrapper::telnetRaw);
    QSignalSpy results(shell.wrapper(), &TelnetWrapper::commandResult);
    QSignalSpy logs(shell.wrapper(), &TelnetWrapper::Message);
    shell.setConnectionParams("127.0.0.1", "root", password, 5000);
    run(shell, o, {"echo done"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "done");
    expectWritesOk();
    EXPECT_TRUE(logs.isEmpty()) << "telnetLogsEnabled is off";

    // An empty spy would make this loop pass unchecked; the assertion on raw further down rules
    // that out.
    for (const QList<QVariant>& r : raw)
        EXPECT_FALSE(r.at(0).toString().contains(password)) << r.at(0).toString().toStdString();
    for (const QList<QVariant>& r : results)
        EXPECT_FALSE(r.at(1).toString().contains(password));
    EXPECT_FALSE(o.out.contains(password));
    EXPECT_FALSE(anyMessageContains(password));
    // the raw lines start with the shell, not with the login
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_FALSE(raw.at(0).at(0).toString().contains("Last login"));
}

// UTF-8 both ways, with a letter cut over two reads by the fake.
TEST_F(TelnetShellTest, CyrillicCommandAndOutput)
{
    startFake();
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "root", "secret", 5000);
    // Nine two-byte letters and a space, 19 bytes in UTF-8. If each read were decoded by itself, a
    // letter split between two reads would be damaged and the comparison would fail.
    const QString text = QString::fromUtf8("привет мир");
    run(shell, o, {"echo " + text});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, text);
    EXPECT_EQ(commandBytes(), QStringList({"echo " + text + "\r"}));
}

// Each way a sequence ends early gives one callback with its code.
TEST_F(TelnetShellTest, FailuresEndOnceWithTheirCode)
{
    struct Case
    {
        const char* name;
        QStringList fakeSwitches;
        QString password;
        QStringList commands;
        int code;
        // Output of the commands that finished before the failure is kept: "echo a" succeeded in
        // the last two cases, so "a" is delivered along with the error code.
        QString out;
        QString err;
    };
    const Case cases[] = {
        {"wrong password", {"--password", "right"}, "wrong", {"echo a"}, 1, "", "No shell prompt after login"},
        {"no prompt after a command", {}, "secret", {"echo a", "hang", "echo c"}, 2, "a",
         "No shell prompt after the command"},
        {"peer closes while a command runs", {}, "secret", {"echo a", "quit", "echo c"}, 1, "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startFake(c.fakeSwitches);
        TelnetShell shell;
        // Keeps the "hang" case short: the shell gives up on the missing prompt after 700 ms, far
        // below the 15000 ms that run() waits.
        shell.setCommandTimeout(700);
        ShellOutcome o;
        recordOutcome(shell, o);
        shell.setConnectionParams("127.0.0.1", "root", c.password, 1000);
        run(shell, o, c.commands);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        // our side closes after the callback; nothing more arrives afterwards
        ASSERT_TRUE(peer.waitForRecords("closed", 1));
        EXPECT_TRUE(waitFor([&] { return !shell.wrapper()->isConnected(); }));
        // Checked again after the connection has closed, because runSequence looks right after the
        // first callback and would miss a second one caused by the disconnect.
        EXPECT_EQ(o.calls, 1);
        // A failed command must end the sequence, so the third command is not sent. In the
        // password case this holds trivially, as "echo c" is not in its list.
        EXPECT_FALSE(commandBytes().contains("echo c\r"));
        peer.stop();
    }
}

// No peer is started, so nothing in the private network accepts the connection. The shell must
// still report through its callback instead of leaving the caller waiting.
TEST_F(TelnetShellTest, NoConnectionEndsWithOne)
{
    // refused, and a host name that cannot be looked up
    for (const char* host : {"127.0.0.1", ""}) {
        SCOPED_TRACE(host);
        TelnetShell shell;
        ShellOutcome o;
        recordOutcome(shell, o);
        shell.setConnectionParams(host, "root", "secret", 1000);
        run(shell, o, {"echo a", "echo b"});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.out, QString());
    }
}

TEST_F(TelnetShellTest, StopCommandSendsOneInterruptByte)
{
    startFake();
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "root", "secret", 5000);
    // Started by hand and not through run(), because the interrupt has to be sent between the
    // start and the callback.
    shell.setCommands({"hang"});
    ASSERT_TRUE(shell.execNext());
    // Waiting for the command to reach the fake matters: an earlier interrupt would land in the
    // login and not stop a running command.
    ASSERT_TRUE(peer.waitForRecords("write", 7)); // four steps, user, password, the command
    shell.wrapper()->stopCommand();
    ASSERT_TRUE(waitFor([&] { return o.calls == 1; }));
    // the prompt after the interrupt ends the command
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "^C");
    expectWritesOk();
    EXPECT_EQ(stagesOf(peer.writes()).last(), "interrupt");
}

// One object, sequences in a row (the next one started from the callback),
// each on its own connection.
TEST_F(TelnetShellTest, ReusedShellRunsSequencesInARow)
{
    startFake();
    TelnetShell shell;
    ShellOutcome o;
    QStringList outputs;
    // Replaces recordOutcome, since this callback must also start the next sequence. The counter
    // is raised first, so call 1 starts "echo run2", call 2 starts "echo run3" and call 3 starts
    // nothing.
    shell.setDoneCallback([&](AbstractShell::FinishCode code, QString out, QString) {
        ++o.calls;
        o.code = code;
        outputs << out;
        if (o.calls < 3) {
            shell.setCommands({QStringLiteral("echo run%1").arg(o.calls + 1)});
            shell.execNext();
        }
    });
    shell.setConnectionParams("127.0.0.1", "root", "secret", 5000);
    shell.setCommands({"echo run1"});
    ASSERT_TRUE(shell.execNext());
    ASSERT_TRUE(waitFor([&] { return o.calls == 3; }, 20000));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(outputs, QStringList({"run1", "run2", "run3"}));
    EXPECT_EQ(peer.records("connected").size(), 3);
    expectWritesOk();
}

// A server that asks for the login in its first chunk still gets a shell.
TEST_F(TelnetShellTest, EarlyLoginPrompt)
{
    startFake({"--early-login"});
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    shell.setConnectionParams("127.0.0.1", "root", "secret", 3000);
    run(shell, o, {"echo a", "echo b"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "a\r\nb");
}

// Reuses the fixture's network, capture and helpers but logs in to an installed telnetd. The
// checks rest on the callback, signals and messages, as there is no fake to judge the writes.
class RealTelnetdTest : public TelnetShellTest
{
protected:
    void SetUp() override
    {
        TelnetShellTest::SetUp();
        // Skipping inside SetUp prevents the test body from running, while TearDown still restores
        // the message handler.
        if (!QFileInfo(TelnetPeer::telnetd()).isExecutable())
            GTEST_SKIP() << "telnetd is not installed (scripts/install-deps.sh)";
    }
};

TEST_F(RealTelnetdTest, ThreeCommandsJoined)
{
    const QString password = QStringLiteral("tp-51e9c04d");
    ASSERT_TRUE(peer.startTelnetd("operator", password)) << peer.error().toStdString();
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    QSignalSpy raw(shell.wrapper(), &TelnetWrapper::telnetRaw);
    shell.setConnectionParams("127.0.0.1", "operator", password, 10000);
    run(shell, o, {"echo one", "echo two", "echo three"}, 30000);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "one\r\ntwo\r\nthree");
    for (const QList<QVariant>& r : raw)
        EXPECT_FALSE(r.at(0).toString().contains(password));
    EXPECT_FALSE(anyMessageContains(password));
}

TEST_F(RealTelnetdTest, WrongPasswordEndsWithOneAfterTheTimeOut)
{
    ASSERT_TRUE(peer.startTelnetd("operator", "right-one")) << peer.error().toStdString();
    TelnetShell shell;
    ShellOutcome o;
    recordOutcome(shell, o);
    QElapsedTimer clock;
    clock.start();
    shell.setConnectionParams("127.0.0.1", "operator", "wrong-one", 1500);
    run(shell, o, {"echo one"}, 30000);
    EXPECT_EQ(o.code, 1);
    // The clock starts before the run, so it cannot read less than the shell's own wait. A value
    // under 1500 would mean the shell ended for some reason other than its timeout.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(o.out, QString());
}

} // namespace
