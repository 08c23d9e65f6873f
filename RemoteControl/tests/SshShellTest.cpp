#include "EventWait.h"
#include "SshPeers.h"
#include "SshShell.h"
#include "TestCapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <iterator>
#include <memory>
#include <optional>

namespace {

class SshShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because listening on port 22 must happen inside the private network; an
        // empty string means success.
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(work.isValid());
        qtMessages.emplace(QtMessageCapture::ToPrevious);
        knownHosts = work.path() + "/known_hosts";
        shell = std::make_unique<SshShell>();
        recordOutcome(*shell, outcome);
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order, so without this reset outcome would go before
        // the shell that reports into it. The message capture ends second and still sees what the
        // shell logs while it is destroyed.
        shell.reset();
        qtMessages.reset();
    }

    void startPeer()
    {
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
        // Works only after start(), which makes the host key this line is read from.
        ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
        shell->setKnownHostsPath(knownHosts);
        shell->setConnectionParams("127.0.0.1", peer.user(), peer.password(), 5000);
    }

    void run(const QStringList& commands, int timeoutMs = 20000) { runSequence(*shell, outcome, commands, timeoutMs); }

    // Counts over all starts of sshd, because the log is never cleared; password logins count,
    // refused ones do not.
    int logins() { return peer.log().count("Accepted password for " + peer.user().toUtf8()); }

    // Commands start in the account's home, so a relative name such as "third" in "touch third" is
    // found here from the test process.
    QString inHome(const QString& name) const { return peer.home() + "/" + name; }

    QTemporaryDir work;
    QString knownHosts;
    sshpeers::SshdPeer peer;
    std::unique_ptr<SshShell> shell;
    ShellOutcome outcome;
    std::optional<QtMessageCapture> qtMessages;
};

// One sequence with its expected end: code 0 for success, 2 for a command that failed. Code 1 is
// left to connections that fail, which have a test of their own.
struct SequenceCase
{
    const char* what;
    QStringList commands;
    int code;
    QString out;
    QString err;
};

// Exit 0 is the only success; output and error text are passed on whatever
// the end, and the sequence stops at the first failed command.
TEST_F(SshShellTest, SequencesEndByExitStatus)
{
    startPeer();
    // Outputs are joined by "\r\n", and a command without output adds no separator: "a\n", nothing
    // from true, then "c\n" give "a\n\r\nc\n", not two separators in a row. A blank command
    // likewise leaves no trace before "after\n".
    const SequenceCase cases[] = {
        {"success with error text", {"echo out; echo err >&2; exit 0"}, 0, "out\n", "err\n"},
        {"exit 1 fails", {"echo one; echo bad >&2; exit 1"}, 2, "one\n", "bad\n"},
        {"exit 2 fails", {"echo two; exit 2"}, 2, "two\n", ""},
        {"killed by a signal", {"echo before; kill -9 $$"}, 2, "before\n", ""},
        {"outputs joined", {"echo a", "true", "echo b >&2; echo c"}, 0, "a\n\r\nc\n", "b\n"},
        {"stops at the failure", {"echo a", "echo b; false", "touch third"}, 2, "a\n\r\nb\n", ""},
        {"UTF-8 both ways", {QString::fromUtf8("echo 'Привет мир'")}, 0, QString::fromUtf8("Привет мир\n"), ""},
        {"blank command", {"", "echo after"}, 0, "after\n", ""},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.commands);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_FALSE(QFile::exists(inHome("third"))) << "a command after a failure ran";
    // One login per sequence: later commands reuse the open connection.
    EXPECT_EQ(logins(), int(std::size(cases)));
}

// The first command is given while the connection is still being made and
// runs once it is authenticated; the next one starts on the same connection.
TEST_F(SshShellTest, CommandGivenBeforeAuthenticationRunsAfterIt)
{
    startPeer();
    shell->setCommands({"echo first > queued; cat queued", "echo second"});
    ASSERT_TRUE(shell->execNext());
    // No login and no file yet: execNext() has returned true although the command is still waiting
    // for the connection.
    EXPECT_EQ(logins(), 0);
    EXPECT_FALSE(QFile::exists(inHome("queued")));
    // One call stands for the whole sequence of two commands, not one call per command.
    ASSERT_TRUE(waitFor([&] { return outcome.calls == 1; }, 20000));
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "first\n\r\nsecond\n");
    EXPECT_EQ(logins(), 1);
}

// The rows set one flag each, so a code of 1 can be traced to a single cause.
struct FailureCase
{
    const char* what;
    bool stopServer;
    bool wrongPassword;
    bool unknownKey;
};

TEST_F(SshShellTest, ConnectionFailuresEndWithOne)
{
    startPeer();
    const FailureCase cases[] = {
        {"sshd stopped", true, false, false},
        {"wrong password", false, true, false},
        {"unknown host key, no callback", false, false, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first row leaves sshd stopped, so the next row starts it again. The host key stays
        // the same over a restart.
        if (c.stopServer)
            peer.stop();
        else if (!peer.isRunning()) {
            ASSERT_TRUE(peer.restart()) << peer.error().toStdString();
        }
        // Written anew for each row, so that the host key is known unless the row itself empties
        // the file.
        ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
        if (c.unknownKey) {
            ASSERT_TRUE(sshpeers::writeFile(knownHosts, QByteArray(), 0600));
        }
        shell->setConnectionParams("127.0.0.1", peer.user(), c.wrongPassword ? "not-" + peer.password() : peer.password(),
                                   5000);
        // The log grows over all rows and restarts; its length here lets the later checks look at
        // this row's part alone.
        const QByteArray logBefore = peer.log();
        run({"touch ran"});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(outcome.out.isEmpty());
        EXPECT_FALSE(QFile::exists(inHome("ran")));
        const QByteArray tail = peer.log().mid(logBefore.size());
        if (c.wrongPassword) {
            EXPECT_TRUE(tail.contains("Failed password")) << tail.toStdString();
        }
        if (c.unknownKey) {
            EXPECT_TRUE(sshpeers::readFile(knownHosts).isEmpty()) << "a refused key was stored";
            // With an unknown key the connection must end before any authentication, so the
            // password is never offered to a host that was not verified.
            for (const char* attempt : {"Failed password", "Accepted password", "keyboard-interactive"})
                EXPECT_FALSE(tail.contains(attempt)) << tail.toStdString();
        }
    }
    // The same shell works again once the cause is gone.
    ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    shell->setConnectionParams("127.0.0.1", peer.user(), peer.password(), 5000);
    run({"echo back"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "back\n");
}

// The shell's own known-hosts file and callback are the ones asked.
TEST_F(SshShellTest, AcceptedUnknownKeyIsStoredAndUsed)
{
    startPeer();
    ASSERT_TRUE(sshpeers::writeFile(knownHosts, QByteArray(), 0600));
    QStringList asked;
    shell->setHostKeyCallback([&](QString host, QString fingerprint) {
        asked << host + " " + fingerprint;
        return true;
    });
    run({"echo trusted"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "trusted\n");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.at(0).startsWith("127.0.0.1 SHA256:")) << asked.at(0).toStdString();
    EXPECT_TRUE(sshpeers::readFile(knownHosts).contains(peer.knownHostsLine().split(' ').at(2).trimmed()));

    // A new sequence logs in anew, so the host key is checked a second time, now against the
    // stored entry.
    run({"echo again"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(asked.size(), 1) << "a stored key is not asked about again";
}

// A time-out under a second still waits a second, not forever and not zero.
TEST_F(SshShellTest, SilentServerEndsWithOneAfterTheTimeout)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 22)) << silent.errorString().toStdString();
    QList<QTcpSocket*> held;
    // Connections are accepted and kept open without a byte sent, so the client can end neither by
    // a refusal nor by a disconnect, just by its own time-out.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });
    shell->setConnectionParams("127.0.0.1", "nobody", "secret", 300);
    QElapsedTimer clock;
    clock.start();
    run({"true"}, 15000);
    EXPECT_EQ(outcome.code, 1);
    // The 300 ms given are raised to a second; 900 leaves some slack for timers yet is well above
    // 300.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 8000);
    // Shows that the client did reach the server, so the code 1 came from the silence and not from
    // a failed connect.
    EXPECT_FALSE(held.isEmpty());
}

// Destroying the shell while it connects or while a command runs returns at
// once, and no callback arrives afterwards.
TEST_F(SshShellTest, DestructionMidSequenceIsPromptAndSilent)
{
    startPeer();
    for (bool commandRunning : {false, true}) {
        SCOPED_TRACE(commandRunning ? "command running" : "connecting");
        auto doomed = std::make_unique<SshShell>();
        ShellOutcome late;
        recordOutcome(*doomed, late);
        doomed->setKnownHostsPath(knownHosts);
        doomed->setConnectionParams("127.0.0.1", peer.user(), peer.password(), 5000);
        // The file tells when the command is running, and the sleep outlasts the test, so the
        // shell is certainly destroyed in the middle of it.
        doomed->setCommands({"touch started; sleep 30"});
        ASSERT_TRUE(doomed->execNext());
        if (commandRunning) {
            ASSERT_TRUE(waitFor([&] { return QFile::exists(inHome("started")); }, 20000));
        }
        QElapsedTimer clock;
        clock.start();
        doomed.reset();
        // Well below both the 5 s connection time-out and the 30 s sleep, so a destructor that
        // waits for either is caught.
        EXPECT_LT(clock.elapsed(), 2000);
        // The condition is never true: this just runs events for 200 ms, so that a callback still
        // queued would arrive and be counted.
        waitFor([] { return false; }, 200);
        EXPECT_EQ(late.calls, 0);
    }
}

TEST_F(SshShellTest, PasswordReachesNoOutputMessageOrStream)
{
    startPeer();
    const QString wrong = "wrong-" + peer.password();
    const QString errPath = work.path() + "/stderr.txt";
    StderrToFile errors(errPath);
    ASSERT_TRUE(errors.isRedirected());

    QStringList texts;
    // Covers a success with error text and a failing command; the wrong login below adds the
    // connection failure.
    run({"echo out; echo err >&2", "exit 3"});
    texts << outcome.out << outcome.err;
    shell->setConnectionParams("127.0.0.1", peer.user(), wrong, 5000);
    run({"true"});
    texts << outcome.out << outcome.err;
    const int wrongCode = outcome.code;
    errors.restore();

    EXPECT_EQ(wrongCode, 1);
    const QStringList seen = qtMessages->messages();
    // Without this check a capture that caught nothing would pass the search for the password
    // below.
    EXPECT_TRUE(seen.join('\n').contains("SshShell::doconnect()")) << "the debug lines went somewhere else";
    // readFile() gives an empty array for a file that does not exist, so a run without crash.log
    // passes.
    const QByteArray streams = sshpeers::readFile(errPath) + sshpeers::readFile("crash.log")
        + seen.join('\n').toUtf8() + texts.join('\n').toUtf8();
    // The wrong password contains the right one, so a leak of it fails both checks, while a leak
    // of the right one fails the first alone.
    for (const QString& secret : {peer.password(), wrong})
        EXPECT_FALSE(streams.contains(secret.toUtf8())) << secret.toStdString();
}

} // namespace
