// The SSH layer (connection, SFTP channel, remote process) against OpenSSH's
// sshd on 127.0.0.1:22 inside a private network namespace of the test process.

#include "EventWait.h"
#include "SshPeers.h"
#include "TestCapture.h"
#include "ssh/SftpChannel.h"
#include "ssh/SshConnection.h"
#include "ssh/SshRemoteProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

using namespace sshpeers;

namespace {

// Counts this process's open socket descriptors from the links in /proc/self/fd, so a leak shows
// up as a difference between two calls. A count on its own means little, since the test framework
// and Qt may hold sockets too.
int openSockets()
{
    int count = 0;
    // The link of a socket points to something like "socket:[123]", which is no real path. QDir
    // leaves such dangling links out unless QDir::System is given, and symLinkTarget() turns the
    // target into an absolute path, hence contains() rather than startsWith().
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files))
        count += QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name).contains(QLatin1String("socket:"));
    return count;
}

// One connection with everything it signalled.
struct Session
{
    std::unique_ptr<SshConnection> connection;
    bool connected = false;
    QList<int> errors;
    QStringList texts; // every text any signal carried

    // True on either outcome, so a wait on it ends at the first error as well as on success.
    // Callers must still check which of the two happened.
    bool done() const { return connected || !errors.isEmpty(); }
};

// Each test gets its own sshd, temporary directory and known_hosts path. The file itself is not
// written here: a test that needs a known server key calls writeKnownHosts() first, and one that
// skips this meets an unknown key.
class SshLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The namespace has to be entered before the peer starts, because sshd must bind its port
        // inside it. An empty string means success, otherwise it holds the reason. A fatal failure
        // in SetUp() keeps the test body from running.
        const std::string net = enterPrivateNetwork();
        ASSERT_TRUE(net.empty()) << net;
        ASSERT_TRUE(work.isValid());
        knownHosts = work.path() + QStringLiteral("/keys/known_hosts");
        ASSERT_TRUE(peer.start()) << qPrintable(peer.error());
    }

    void TearDown() override
    {
        // Both settings belong to the process and would carry over into the next test. The
        // callback of SshHostKeyTest also refers to locals of a test body that has already
        // returned by now.
        SshHostKeys::setKnownHostsPath(QString());
        SshHostKeys::setHostKeyCallback({});
    }

    // Parameters for a normal login, with the password as the one thing that varies. The port
    // keeps its default; tests that talk to SilentServer override it.
    SshConnectionParameters parameters(const QString& password) const
    {
        SshConnectionParameters result;
        result.host = QStringLiteral("127.0.0.1");
        result.userName = peer.user();
        result.password = password;
        result.timeoutSeconds = 5;
        result.knownHostsPath = knownHosts;
        return result;
    }

    // Connects and returns after the first connected() or error(), or when the wait runs out. The
    // result may therefore be a failed session, and the caller has to look at connected and
    // errors.
    std::unique_ptr<Session> open(const SshConnectionParameters& p)
    {
        auto session = std::make_unique<Session>();
        session->connection = std::make_unique<SshConnection>(p);
        // The lambdas keep this raw pointer. It stays valid when the unique_ptr is returned,
        // because the Session itself lives on the heap and does not move.
        Session* s = session.get();
        QObject::connect(s->connection.get(), &SshConnection::connected, [s] { s->connected = true; });
        QObject::connect(s->connection.get(), &SshConnection::error, [s](int code, const QString& text) {
            s->errors << code;
            s->texts << text;
        });
        s->connection->connectToHost();
        // The limit of 20 s lies well above the 5 s timeout from parameters(), so a stuck connect
        // reports its own error before this wait gives up. It is EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(waitFor([s] { return s->done(); }, 20000));
        return session;
    }

    QTemporaryDir work;
    SshdPeer peer;
    QString knownHosts;
};

TEST_F(SshLayerTest, KnownKeyConnectsAndRunsCommands)
{
    ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    auto session = open(parameters(peer.password()));
    ASSERT_TRUE(session->connected) << qPrintable(session->texts.join('|'));
    EXPECT_EQ(session->connection->state(), SshConnection::Connected);

    struct Case
    {
        const char* command;
        // Compared with the value carried by closed(). The code below it counts only for
        // NormalExit, so the -1 in the row of the killed shell is a filler.
        int status;
        int code;
        QByteArray out;
        QByteArray err;
    };
    // The rows cover separate output streams with a non-zero code, a shell that kills itself and
    // so has no exit code, output too large for one SSH packet, and output that comes after a
    // pause.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", SshRemoteProcess::NormalExit, 3, "out\n", "err\n"},
        {"printf 'a b\\n'; exit 0", SshRemoteProcess::NormalExit, 0, "a b\n", ""},
        {"echo before; kill -KILL $$", SshRemoteProcess::CrashExit, -1, "before\n", ""},
        {"head -c 300000 /dev/zero | tr '\\0' x", SshRemoteProcess::NormalExit, 0, QByteArray(300000, 'x'), ""},
        {"sleep 1; echo late", SshRemoteProcess::NormalExit, 0, "late\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QSharedPointer<SshRemoteProcess> process = session->connection->createRemoteProcess(c.command);
        QByteArray out;
        QByteArray err;
        int closedCount = 0;
        int status = -2;
        // Output is drained as it arrives and once more in closed(), so the pieces add up to the
        // whole whatever their sizes. Standard error is read just once, in closed(), which
        // requires it to be still available then.
        QObject::connect(process.data(), &SshRemoteProcess::readyReadStandardOutput,
                         [&] { out += process->readAllStandardOutput(); });
        QObject::connect(process.data(), &SshRemoteProcess::closed, [&](int exitStatus) {
            ++closedCount;
            status = exitStatus;
            out += process->readAllStandardOutput();
            err += process->readAllStandardError();
        });
        process->start();
        // The locals captured by reference live for one round of the loop, so the round must not
        // go on before closed() has come.
        ASSERT_TRUE(waitFor([&] { return closedCount > 0; }, 15000));
        EXPECT_EQ(status, c.status);
        if (c.status == SshRemoteProcess::NormalExit) {
            EXPECT_EQ(process->exitCode(), c.code);
        }
        // The size is compared on its own as well, because a short number says more than a dump of
        // 300000 bytes when output is cut off.
        EXPECT_EQ(out.size(), c.out.size());
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(process->isRunning());
    }
}

TEST_F(SshLayerTest, SftpJobsFinishOnceEach)
{
    ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    auto session = open(parameters(peer.password()));
    ASSERT_TRUE(session->connected) << qPrintable(session->texts.join('|'));
    QSharedPointer<SftpChannel> channel = session->connection->createSftpChannel();
    // Keyed by job id, with one entry in the list per finished() signal. A job that finishes twice
    // gets a longer list instead of overwriting its first result.
    QMap<int, QStringList> finished;
    QMap<int, QStringList> names;
    bool ready = false;
    QObject::connect(channel.data(), &SftpChannel::initialized, [&] { ready = true; });
    QObject::connect(channel.data(), &SftpChannel::finished,
                     [&](int job, const QString& error) { finished[job] << error; });
    QObject::connect(channel.data(), &SftpChannel::fileInfoAvailable, [&](int job, const QList<SftpFileInfo>& infos) {
        EXPECT_FALSE(finished.contains(job)) << "file infos after finished()";
        for (const SftpFileInfo& info : infos)
            names[job] << info.name;
    });
    // Zero is the answer for a refused job, so no accepted job may have that id; the check on the
    // job list below relies on this.
    EXPECT_EQ(channel->listDirectory(peer.home()), 0) << "a job before initialize() is refused";
    channel->initialize();

    const QString local = work.path() + QStringLiteral("/local/");
    const QString remote = peer.home() + QStringLiteral("/dir");
    // Non-ASCII letters and a space in the name show that paths survive the trip in both
    // directions and in the listing.
    const QString name = QStringLiteral(u"файл с пробелом.bin");
    // 3 MiB plus 77 bytes is 3145805, which is no multiple of a power-of-two block, so the last
    // block of the transfer is a short one.
    const QByteArray big = pattern(3 * 1024 * 1024 + 77, 1);
    ASSERT_TRUE(writeFile(local + name, big));
    ASSERT_TRUE(writeFile(local + QStringLiteral("empty"), QByteArray()));
    ASSERT_TRUE(writeFile(local + QStringLiteral("kept"), "keep me"));

    // Given while the channel opens: they wait for it and run in order.
    const int mkdir = channel->createDirectory(remote);
    // The order of these calls is part of the test. The directory must exist before the uploads,
    // the listing must run while "empty" is still there, and the second removal must find it gone.
    const int put = channel->uploadFile(local + name, remote + '/' + name, true);
    const int putEmpty = channel->uploadFile(local + QStringLiteral("empty"), remote + QStringLiteral("/empty"));
    // The target exists from the upload before, so this must fail and leave the big content in
    // place. The remote file is compared with that content further down.
    const int noOverwrite = channel->uploadFile(local + QStringLiteral("kept"), remote + '/' + name, false);
    const int missingLocal = channel->uploadFile(local + QStringLiteral("absent"), remote + QStringLiteral("/x"));
    const int list = channel->listDirectory(remote);
    const int get = channel->downloadFile(remote + '/' + name, local + QStringLiteral("back.bin"));
    const int getEmpty = channel->downloadFile(remote + QStringLiteral("/empty"), local + QStringLiteral("empty.back"));
    // Aims at a local file that already exists, to show that a download which fails does not
    // truncate or replace its target.
    const int getMissing = channel->downloadFile(remote + QStringLiteral("/absent"), local + QStringLiteral("kept"));
    const int getNoOverwrite = channel->downloadFile(remote + '/' + name, local + QStringLiteral("kept"), false);
    // Refusing to overwrite only matters when the target exists: fresh.bin does not, so this job
    // has to succeed.
    const int getNewNoOverwrite = channel->downloadFile(remote + '/' + name, local + QStringLiteral("fresh.bin"), false);
    const int mkdirAgain = channel->createDirectory(remote);
    const int remove = channel->removeFile(remote + QStringLiteral("/empty"));
    const int removeMissing = channel->removeFile(remote + QStringLiteral("/empty"));
    const int listMissing = channel->listDirectory(remote + QStringLiteral("/nothing"));
    const QList<int> jobs{mkdir,    put,        getEmpty,   noOverwrite, missingLocal, list, get,
                          putEmpty, getMissing, mkdirAgain, remove,      removeMissing, listMissing,
                          getNoOverwrite, getNewNoOverwrite};
    // A set drops duplicates, so equal sizes mean that the ids are all different. That is needed
    // because the results are looked up by id.
    EXPECT_EQ(QSet<int>(jobs.begin(), jobs.end()).size(), jobs.size());
    EXPECT_FALSE(jobs.contains(0));

    // Counts the jobs that reported at least once. Success and failure both count, since every job
    // has to end with a finished() signal.
    ASSERT_TRUE(waitFor([&] { return finished.size() == jobs.size(); }, 30000));
    EXPECT_TRUE(ready);
    for (int job : jobs)
        EXPECT_EQ(finished[job].size(), 1) << "job " << job;
    const QList<int> ok{mkdir, put, putEmpty, list, get, getEmpty, remove, getNewNoOverwrite};
    // An empty error text marks success. The failing jobs below must carry some text, but its
    // wording is left open.
    for (int job : ok)
        EXPECT_EQ(finished[job].value(0), QString()) << "job " << job;
    for (int job : {noOverwrite, missingLocal, getMissing, mkdirAgain, removeMissing, listMissing, getNoOverwrite})
        EXPECT_FALSE(finished[job].value(0).isEmpty()) << "job " << job;

    QStringList listed = names[list];
    listed.sort();
    // The listing holds neither "." nor "..", and it was taken before "empty" was removed. Both
    // sides are in sorted order, as the server may list in any order.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("empty"), name}));
    EXPECT_TRUE(names[listMissing].isEmpty());
    EXPECT_EQ(readFile(remote + '/' + name), big) << "not overwritten";
    EXPECT_EQ(readFile(local + QStringLiteral("back.bin")), big);
    EXPECT_EQ(readFile(local + QStringLiteral("fresh.bin")), big);
    EXPECT_TRUE(QFile::exists(local + QStringLiteral("empty.back")));
    EXPECT_EQ(readFile(local + QStringLiteral("kept")), QByteArray("keep me")) << "a failed download keeps the target";
    EXPECT_FALSE(QFile::exists(remote + QStringLiteral("/empty")));
    // Lists the whole local directory, so a leftover under any visible name fails the comparison.
    // "absent" must not turn up either, though an upload named it as its source.
    QStringList localFiles = QDir(local).entryList(QDir::Files);
    localFiles.sort();
    EXPECT_EQ(localFiles, (QStringList{QStringLiteral("back.bin"), QStringLiteral("empty"), QStringLiteral("empty.back"),
                                       QStringLiteral("fresh.bin"), QStringLiteral("kept"), name}))
        << "no temporary files left";
}

TEST_F(SshLayerTest, BrokenDownloadLeavesNoFile)
{
    ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    auto session = open(parameters(peer.password()));
    ASSERT_TRUE(session->connected);
    // Large and sparse: it cannot land before the connection goes.
    const QString huge = peer.home() + QStringLiteral("/huge.bin");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 4 << 30 is 4294967296, too large for a 32-bit
        // int. resize() sets the length without writing data, so the file takes up hardly any disk
        // space.
        ASSERT_TRUE(file.resize(qint64(4) << 30));
    }
    QSharedPointer<SftpChannel> channel = session->connection->createSftpChannel();
    QStringList errors;
    QObject::connect(channel.data(), &SftpChannel::finished, [&](int, const QString& error) { errors << error; });
    channel->initialize();
    const QString local = work.path() + QStringLiteral("/down/");
    QDir().mkpath(local);
    ASSERT_TRUE(writeFile(local + QStringLiteral("old.bin"), "old"));
    // One target exists and the other does not. Breaking the connection must keep the first as it
    // was and must not create the second.
    channel->downloadFile(huge, local + QStringLiteral("old.bin"));
    channel->downloadFile(huge, local + QStringLiteral("new.bin"));
    // The partial file may be unnamed (O_TMPFILE): look at our open files.
    const auto landed = [&] {
        qint64 size = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
            if (!fd.symLinkTarget().startsWith(local) || fd.symLinkTarget().endsWith(QLatin1String("/old.bin")))
                continue;
            const QByteArray info = readFile(QStringLiteral("/proc/self/fdinfo/") + fd.fileName());
            const int at = info.indexOf("pos:");
            // With "pos:\t1234\n" at the start of the text, at is 0 and the newline is at 9, so
            // mid(4, 5) yields "\t1234" and trimming leaves 1234.
            size = qMax(size, info.mid(at + 4, info.indexOf('\n', at) - at - 4).trimmed().toLongLong());
        }
        return size;
    };
    // Waits for 1048576 bytes, so the connection is cut in the middle of a transfer and not before
    // it began. An error ends the wait early and is reported by the next line.
    ASSERT_TRUE(waitFor([&] { return landed() >= (1 << 20) || !errors.isEmpty(); }, 20000));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('|'));
    QElapsedTimer clock;
    clock.start();
    session->connection->disconnectFromHost();
    // Both jobs must report, including the one that may not have started. The wait is longer than
    // the 2 s limit below, so a slow teardown fails with its measured time.
    ASSERT_TRUE(waitFor([&] { return errors.size() == 2; }, 10000));
    EXPECT_LT(clock.elapsed(), 2000);
    for (const QString& error : errors)
        EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(local).entryList(QDir::Files), QStringList{QStringLiteral("old.bin")});
    EXPECT_EQ(readFile(local + QStringLiteral("old.bin")), QByteArray("old"));
}

// Host keys: what the callback answers, what the file holds and what the
// server saw.
struct HostKeyCase
{
    // Also becomes part of the test name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    bool knownKey; // the file holds the server's key
    bool regenerate; // the server changes its key after the file was written
    int callback; // -1 none, 0 says no, 1 says yes
    bool processWide; // path and callback set for the process, not the object
    bool connects;
    // Whether the callback must be called. It is false where a callback exists but the key is
    // already known or has changed.
    bool asked;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const HostKeyCase& c, std::ostream* out) { *out << c.name; }

class SshHostKeyTest : public SshLayerTest, public ::testing::WithParamInterface<HostKeyCase>
{
};

TEST_P(SshHostKeyTest, Table)
{
    const HostKeyCase& c = GetParam();
    if (c.knownKey) {
        ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    }
    if (c.regenerate) {
        // The known_hosts file was written before this, so it now holds the old key while the
        // restarted server presents the new one.
        ASSERT_TRUE(peer.regenerateHostKey());
        ASSERT_TRUE(peer.restart()) << qPrintable(peer.error());
    }
    // The content before the connect is the reference for the cases in which the file must stay as
    // it is.
    const QByteArray before = readFile(knownHosts);
    QStringList asked;
    SshHostKeys::Callback callback;
    // With -1 the callback stays an empty std::function, which stands for having no one to ask.
    if (c.callback >= 0)
        callback = [&asked, &c](const QString& host, const QString& fingerprint) {
            asked << host + ' ' + fingerprint;
            return c.callback == 1;
        };
    SshConnectionParameters p = parameters(peer.password());
    if (c.processWide) {
        SshHostKeys::setKnownHostsPath(knownHosts);
        SshHostKeys::setHostKeyCallback(callback);
        // Clearing the object's own path makes the connection fall back to the process-wide one.
        p.knownHostsPath.clear();
    } else {
        p.hostKeyCallback = callback;
        // A process-wide setting that must not win over the object's own.
        SshHostKeys::setKnownHostsPath(work.path() + QStringLiteral("/other/known_hosts"));
    }
    // Taken before the connect and compared after the session is gone, so sockets that were
    // already open cancel out.
    const int socketsBefore = openSockets();
    QtMessageCapture layerMessages;
    auto session = open(p);
    layerMessages.stop();

    EXPECT_EQ(session->connected, c.connects) << qPrintable(session->texts.join('|'));
    EXPECT_EQ(asked.size(), c.asked ? 1 : 0);
    for (const QString& question : asked) {
        EXPECT_TRUE(question.startsWith(QStringLiteral("127.0.0.1 SHA256:"))) << qPrintable(question);
    }
    const QByteArray after = readFile(knownHosts);
    if (c.connects && c.asked) {
        // A known_hosts line reads host, key type, key, so field 2 after splitting at spaces is
        // the key itself. Only that is searched for, which leaves the form of the host field open.
        EXPECT_TRUE(after.contains(peer.knownHostsLine().split(' ').value(2).trimmed())) << after.constData();
    } else {
        // Covers refusals, which must not store a key, and known keys, which must not be written a
        // second time.
        EXPECT_EQ(after, before);
    }
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/other/known_hosts")));
    if (!c.connects) {
        // Exactly one error of exactly this kind: a refused key must not be reported as a socket
        // or login failure too.
        EXPECT_EQ(session->errors, QList<int>{SshConnection::HostKeyError});
        EXPECT_EQ(session->connection->errorState(), SshConnection::HostKeyError);
        // One log line naming the host and the fingerprint.
        const QStringList refusals = layerMessages.messages().filter(QStringLiteral("127.0.0.1")).filter(QStringLiteral("SHA256:"));
        EXPECT_EQ(refusals.size(), 1) << qPrintable(layerMessages.messages().join('\n'));
        // The server saw the key exchange end without any authentication.
        session.reset();
        EXPECT_TRUE(peer.waitForLog("Connection closed by 127.0.0.1") || peer.waitForLog("Disconnected from"))
            << peer.log().constData();
        EXPECT_FALSE(peer.log().contains("password")) << peer.log().constData();
    } else {
        EXPECT_TRUE(peer.waitForLog("Accepted password for " + peer.user().toUtf8())) << peer.log().constData();
    }
    // Does nothing after a refusal, where the session was already dropped. For a connected case
    // this is what closes the socket before the count.
    session.reset();
    EXPECT_EQ(openSockets(), socketsBefore) << "the session's socket is closed";
}

// In "unknown_accepted" the file has no key and the callback says yes, so it is asked once, the
// login succeeds and the key is stored. In the "changed" rows the callback would also say yes, yet
// it must not be asked and the connect must fail.
const HostKeyCase hostKeyCases[] = {
    {"known", true, false, -1, false, true, false},
    {"known_processwide", true, false, -1, true, true, false},
    {"unknown_nocallback", false, false, -1, false, false, false},
    {"unknown_nocallback_processwide", false, false, -1, true, false, false},
    {"unknown_declined", false, false, 0, false, false, true},
    {"unknown_accepted", false, false, 1, false, true, true},
    {"unknown_accepted_processwide", false, false, 1, true, true, true},
    {"changed_even_if_accepted", true, true, 1, false, false, false},
    {"changed_processwide", true, true, 1, true, false, false},
};

// Uses the case name as suffix, which gives names such as
// Keys/SshHostKeyTest.Table/unknown_declined that can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Keys, SshHostKeyTest, ::testing::ValuesIn(hostKeyCases),
                         [](const ::testing::TestParamInfo<HostKeyCase>& info) { return std::string(info.param.name); });

TEST_F(SshLayerTest, PasswordThenKeyboardInteractive)
{
    struct Case
    {
        bool interactiveOnly;
        bool rightPassword;
        QByteArray serverLine;
    };
    // The interactive rows come last because the server is switched to that mode and never back
    // within this test.
    const Case cases[] = {
        {false, true, "Accepted password for "},
        {false, false, "Failed password for "},
        {true, true, "Accepted keyboard-interactive/pam for "},
        {true, false, "Failed keyboard-interactive/pam for "},
    };
    ASSERT_TRUE(peer.writeKnownHosts(knownHosts));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverLine.constData());
        if (c.interactiveOnly) {
            peer.setKeyboardInteractiveOnly(true);
            ASSERT_TRUE(peer.restart()) << qPrintable(peer.error());
        }
        // The search below starts at this offset, so a line left by an earlier round cannot
        // satisfy it.
        const int seen = peer.log().size();
        auto session = open(parameters(c.rightPassword ? peer.password() : QStringLiteral("not-") + peer.password()));
        EXPECT_EQ(session->connected, c.rightPassword);
        // A wrong password must give a single AuthenticationError, however many methods were tried
        // on the way.
        EXPECT_EQ(session->errors, c.rightPassword ? QList<int>() : QList<int>{SshConnection::AuthenticationError});
        EXPECT_EQ(session->connection->state(),
                  c.rightPassword ? SshConnection::Connected : SshConnection::Unconnected);
        const QByteArray line = c.serverLine + peer.user().toUtf8();
        EXPECT_TRUE(waitFor([&] { return peer.log().indexOf(line, seen) >= 0; }, 10000)) << peer.log().constData();
    }
}

TEST_F(SshLayerTest, StoppedServerIsASocketError)
{
    // Nothing listens on the port any more, so the connect fails before a host key or a password
    // comes into play. No known_hosts file is needed for the same reason.
    peer.stop();
    auto session = open(parameters(peer.password()));
    EXPECT_EQ(session->errors, QList<int>{SshConnection::SocketError});
}

TEST_F(SshLayerTest, PasswordReachesNoSignalStreamOrLog)
{
    const QString errPath = work.path() + QStringLiteral("/stderr.txt");
    StderrToFile errors(errPath);
    // Without the redirection the file would stay empty and the search for the password would
    // prove nothing.
    ASSERT_TRUE(errors.isRedirected());
    QtMessageCapture layerMessages;

    QStringList texts;
    // Refused key, accepted key, a working session, a wrong password.
    auto refused = open(parameters(peer.password()));
    texts << refused->texts;
    SshConnectionParameters accepting = parameters(peer.password());
    // Accepting stores the key in the known_hosts file, which lets the later connect with the
    // wrong password get past the host key and as far as the login.
    accepting.hostKeyCallback = [](const QString&, const QString&) { return true; };
    auto session = open(accepting);
    texts << session->texts;
    if (session->connected) {
        QSharedPointer<SshRemoteProcess> process =
            session->connection->createRemoteProcess("echo $SSH_CONNECTION; env; ls /nothing");
        bool closed = false;
        QObject::connect(process.data(), &SshRemoteProcess::closed, [&] { closed = true; });
        process->start();
        waitFor([&] { return closed; }, 10000);
        texts << QString::fromUtf8(process->readAllStandardOutput() + process->readAllStandardError());
        QSharedPointer<SftpChannel> channel = session->connection->createSftpChannel();
        int finishedCount = 0;
        QObject::connect(channel.data(), &SftpChannel::finished, [&](int, const QString& error) {
            texts << error;
            ++finishedCount;
        });
        QObject::connect(channel.data(), &SftpChannel::channelError, [&](const QString& error) { texts << error; });
        channel->initialize();
        // Both jobs name files that do not exist. They are meant to fail, because it is their
        // error texts that get collected.
        channel->removeFile(QStringLiteral("/nothing/here"));
        channel->uploadFile(QStringLiteral("/nothing/here"), QStringLiteral("x"));
        waitFor([&] { return finishedCount == 2; }, 10000);
    }
    // The wrong password is the right one plus a letter, so a message that quotes it would also
    // contain the string searched for below.
    auto wrong = open(parameters(peer.password() + QStringLiteral("x")));
    texts << wrong->texts;
    // Ends the session while messages and standard error are still captured, so whatever the
    // teardown prints is searched too.
    session.reset();

    layerMessages.stop();
    // Standard error must be back in place before the checks, so that their failure messages do
    // not end up in the file.
    errors.restore();

    // Guards against a run in which no signal carried any text and the search had nothing to look
    // at.
    EXPECT_TRUE(!texts.isEmpty());
    const QByteArray password = peer.password().toUtf8();
    const QByteArray streams = readFile(errPath) + readFile(QStringLiteral("crash.log"))
                               + layerMessages.messages().join('\n').toUtf8() + texts.join('\n').toUtf8() + peer.log();
    EXPECT_FALSE(streams.contains(password)) << streams.constData();
    // Base64 is checked as well, since an encoded password would slip past the plain search.
    EXPECT_FALSE(streams.contains(password.toBase64()));
}

// A server that accepts and never greets: the connect blocks in libssh.
class SilentServer
{
public:
    // A fixed port is fine inside the private network namespace, where no other program of the
    // machine can hold it. It differs from the port of sshd, so both can run side by side.
    bool listen() { return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 2222); }
    bool waitAccepted()
    {
        return waitFor([this] {
            // Takes over the pending connections and leaves them open without sending a byte,
            // which is what keeps the client waiting for a greeting. The sockets remain children
            // of the QTcpServer, so the list does not delete them.
            while (QTcpSocket* socket = server.nextPendingConnection())
                sockets << socket;
            return !sockets.isEmpty();
        });
    }

private:
    QTcpServer server;
    QList<QTcpSocket*> sockets;
};

TEST_F(SshLayerTest, TeardownDuringABlockedConnectIsPrompt)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listen());
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroy" : "disconnect");
        SshConnectionParameters p = parameters(peer.password());
        p.port = 2222;
        // Far above the 2 s limit checked below, so a teardown that merely waited for the connect
        // to time out would fail the test.
        p.timeoutSeconds = 60;
        auto connection = std::make_unique<SshConnection>(p);
        QList<int> errors;
        QObject::connect(connection.get(), &SshConnection::error, [&](int code, const QString&) { errors << code; });
        connection->connectToHost();
        ASSERT_TRUE(silent.waitAccepted());
        QElapsedTimer clock;
        clock.start();
        if (destroy) {
            connection.reset();
        } else {
            connection->disconnectFromHost();
            // The worker is free again: the next connect runs at once.
            QSharedPointer<SshRemoteProcess> process = connection->createRemoteProcess("true");
            bool closed = false;
            QObject::connect(process.data(), &SshRemoteProcess::closed, [&] { closed = true; });
            process->start();
            ASSERT_TRUE(waitFor([&] { return closed; }, 3000));
            // The process was created on a connection that had been given up, so it cannot have
            // run "true". It must still report closed(), with CrashExit in place of a normal end.
            EXPECT_EQ(process->exitStatus(), SshRemoteProcess::CrashExit);
            connection.reset();
        }
        // In the disconnect round this time also includes the wait for the process to close.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_TRUE(errors.isEmpty()) << "no error after the caller's own teardown";
    }
}

TEST_F(SshLayerTest, TimeoutIsNeverBelowOneSecond)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listen());
    SshConnectionParameters p = parameters(peer.password());
    p.port = 2222;
    // Zero must neither fail at once nor wait for ever; the connection has to treat it as at least
    // one second.
    p.timeoutSeconds = 0;
    QElapsedTimer clock;
    clock.start();
    auto session = open(p);
    EXPECT_FALSE(session->connected);
    EXPECT_EQ(session->errors.size(), 1);
    // The lower bound sits a little below one second to allow for timer inaccuracy. The upper
    // bound leaves room for a slow machine but still rules out an endless wait.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
