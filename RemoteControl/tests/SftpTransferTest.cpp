// The SFTP transfer against OpenSSH's sshd (internal-sftp) on 127.0.0.1:22
// inside a private network namespace of the test process; OpenSSH's own
// `sftp -b` (key login, strict host-key checking) checks what landed.

#include "EventWait.h"
#include "SftpTransfer.h"
#include "SshPeers.h"
#include "TestCapture.h"
#include "ssh/SshHostKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace sshpeers;

namespace {

// A numeric address needs no name lookup, and the expected progress lines and messages contain the
// same text.
const QString kHost = QStringLiteral("127.0.0.1");
// Non-ASCII letters and spaces in one name check both the encoding of remote paths and the quoting
// in the sftp batch file.
const QString kCyrillic = QStringLiteral(u"данные с пробелом.bin");

// Hidden files are included so that a leftover partial file with a leading dot would show up.
// Sub-folders are not listed, so tests check those separately.
QStringList filesUnder(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Gives expected lists the same order as filesUnder, so a test need not know where upper-case or
// Cyrillic names sort.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Uses the same number for user and group. The process needs the right to change owners, and a
// failed ASSERT here leaves only this helper, not the caller.
void own(const QString& path, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid_t(uid)), 0) << path.toStdString();
}

// A file fetched back with OpenSSH's sftp in batch mode; *ok false (and the
// client's complaint returned) when it fails.
QByteArray sftpFetch(SshdPeer& peer, const QString& remotePath, bool* ok)
{
    QTemporaryDir tmp;
    const QString batch = tmp.path() + QStringLiteral("/batch");
    const QString local = tmp.path() + QStringLiteral("/fetched");
    // The quotes keep a name with spaces as one argument of the get command.
    writeFile(batch, QStringLiteral("get \"%1\" \"%2\"\n").arg(remotePath, local).toUtf8());
    QProcess sftp;
    sftp.start(QStringLiteral("sftp"),
               peer.openSshOptions() + QStringList{QStringLiteral("-b"), batch, peer.userAtHost()});
    *ok = sftp.waitForFinished(60000) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
    // On failure the client's error text takes the place of the content, so a failed comparison in
    // the caller prints the reason.
    return *ok ? readFile(local) : sftp.readAllStandardError();
}

// Session processes of this peer's sshd that dropped to the test account:
// killing them breaks a transfer in the middle. Peers of other tests may use
// the same account id, so only descendants of this sshd count.
QList<pid_t> sessionProcesses(const SshdPeer& peer)
{
    // The pid file lies beside the home folder, in the same parent.
    const QString pidFile = QFileInfo(peer.home()).path() + QStringLiteral("/sshd.pid");
    const pid_t server = pid_t(readFile(pidFile).trimmed().toInt());
    // Reads the first value after a label in the status file: "PPid:\t812" is simplified to "PPid:
    // 812" and gives 812. For "Uid:" that is the real user id. A status without such a line gives
    // -1, which also ends the climb through the parents below.
    const auto field = [](pid_t pid, const char* name) {
        const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith(name))
                return line.simplified().split(' ').value(1).toLongLong();
        return -1LL;
    };
    QList<pid_t> pids;
    // Text that is not a number converts to 0. Without a real sshd pid there is no ancestor to
    // match, so the result is empty.
    if (server <= 1)
        return pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const pid_t pid = pid_t(it.fileName().toInt(&number));
        // Skips /proc entries that are not processes, and processes of other accounts, before the
        // costlier walk up the parents.
        if (!number || field(pid, "Uid:") != qint64(peer.uid()))
            continue;
        // Climbs from the process towards pid 1. With sshd at 850, a session process 900 whose
        // parent is 899, itself a child of 850, is counted. A process whose chain misses 850 ends
        // at 1 or -1 and is not.
        for (pid_t up = pid; up > 1; up = pid_t(field(up, "PPid:")))
            if (up == server) {
                pids << pid;
                break;
            }
    }
    return pids;
}

// Accepts on 127.0.0.1:22 and passes everything to sshd's port, holding the
// server's bytes (its greeting first) back for a while after each accept.
class SlowGreeter : public QObject
{
public:
    SlowGreeter(quint16 upstreamPort, int delayMs)
        : upstream(upstreamPort)
        , delay(delayMs)
    {
        connect(&server, &QTcpServer::newConnection, this, &SlowGreeter::accept);
    }

    // Takes port 22 itself, so the sshd behind it must listen on another port. Returns false when
    // the port cannot be bound.
    bool listen() { return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 22); }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting clients, so the queue is drained.
        while (QTcpSocket* client = server.nextPendingConnection()) {
            // The upstream socket is a child of the client socket, so deleting the client removes
            // both.
            auto* peer = new QTcpSocket(client);
            // Shared ownership is needed because the flag is used by the timer and the read
            // handler long after accept() has returned.
            auto held = std::make_shared<bool>(true);
            // While the flag is set nothing is read, so early server bytes stay in the socket's
            // buffer until the delay is over.
            auto pass = [client, peer, held] {
                if (!*held && client->state() == QAbstractSocket::ConnectedState)
                    client->write(peer->readAll());
            };
            connect(peer, &QTcpSocket::readyRead, client, pass);
            // Calls pass() itself after lifting the hold: the bytes that already arrived have had
            // their readyRead and would otherwise wait for more data. With the client as context,
            // the timer does nothing once that socket is gone.
            QTimer::singleShot(delay, client, [held, pass] {
                *held = false;
                pass();
            });
            // Whatever the client sent before the upstream connection stood is still buffered and
            // goes out here; the readyRead handler below skips it until then.
            connect(peer, &QTcpSocket::connected, client, [client, peer] { peer->write(client->readAll()); });
            connect(client, &QTcpSocket::readyRead, peer, [client, peer] {
                if (peer->state() == QAbstractSocket::ConnectedState)
                    peer->write(client->readAll());
            });
            connect(peer, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            // deleteLater is used because this runs inside a signal of the very socket being
            // removed.
            connect(client, &QTcpSocket::disconnected, client, [client, peer] {
                peer->disconnectFromHost();
                client->deleteLater();
            });
            // Connecting comes last, when all handlers are in place.
            peer->connectToHost(QStringLiteral("127.0.0.1"), upstream);
        }
    }

    QTcpServer server;
    quint16 upstream;
    int delay;
};

// Runs one SftpTransfer against a private sshd and records every signal as text. Tests call
// startPeer, connectTo, setTargetDir and setFiles, then upload() or download(), which wait for the
// finish code. Afterwards they compare events, messages and the files on both sides.
class SftpTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Returns an error text, empty on success. It must come before anything listens, since the
        // tests bind port 22 on the loopback address.
        const std::string net = enterPrivateNetwork();
        ASSERT_TRUE(net.empty()) << net;
        ASSERT_TRUE(work.isValid());
        local = work.path() + QStringLiteral("/local/");
        knownHosts = work.path() + QStringLiteral("/known_hosts");
        QDir().mkpath(local);
        watch(transfer);
        transfer.setKnownHostsPath(knownHosts);
    }

    // Progress lines, file names and byte counts go into the same list, so comparing events
    // exactly also proves that no setFilename or updateProgress signal came. Message and setDirs
    // texts go to messages, with their two parts joined.
    void watch(AbstractTransfer& object)
    {
        QObject::connect(&object, &AbstractTransfer::progress, [this](const QString& line, bool finish) {
            events << (finish ? QStringLiteral("final ") : QString()) + line;
        });
        QObject::connect(&object, &AbstractTransfer::Message,
                         [this](const QString& text, const QString& extra, int) { messages << text + extra; });
        QObject::connect(&object, &AbstractTransfer::setDirs,
                         [this](const QString& a, const QString& b) { messages << a + b; });
        QObject::connect(&object, &AbstractTransfer::done, [this](int code) { codes << code; });
        QObject::connect(&object, &AbstractTransfer::setFilename, [this](const QString& name) { events << name; });
        QObject::connect(&object, &AbstractTransfer::updateProgress, [this](int, int) { events << "updateProgress"; });
    }

    bool startPeer()
    {
        if (!peer.start())
            return false;
        // Records the server's key, so the strict default is a known host. Tests that want an
        // unknown key empty the file after this call.
        return peer.writeKnownHosts(knownHosts);
    }

    void connectTo(const QString& password, int timeoutMs = 5000)
    {
        transfer.setConnectionParams(kHost, peer.user(), password, timeoutMs);
    }

    // Runs one transfer; its single finish code, -1 without done, -2 for more
    // than one, -3 when it did not start.
    int run(const std::function<bool()>& start, int timeoutMs = 60000)
    {
        // Cleared before the start because lines emitted inside start() belong to this run.
        // messages is kept, so it holds the texts of all runs of a test.
        codes.clear();
        events.clear();
        // A run adds at least two texts, the folders and the result. With 4 texts before the run,
        // the wait further down ends at 6 or after five seconds.
        const int messagesBefore = messages.size();
        if (!start())
            return -3;
        if (!waitFor([this] { return !codes.isEmpty(); }, timeoutMs))
            return -1;
        // The queued completion message; a second done would be here by now.
        waitFor([&] { return messages.size() > messagesBefore + 1; }, 5000);
        QCoreApplication::processEvents();
        return codes.size() == 1 ? codes.first() : -2;
    }

    int upload(bool clean = false) { return run([&] { return transfer.upload(clean); }); }
    int download(bool replace = true) { return run([&] { return transfer.download(replace); }); }

    // Without an argument this is the home folder with a trailing slash, ready to be used as a
    // target folder.
    QString remote(const QString& path = QString()) const { return peer.home() + QStringLiteral("/") + path; }

    // The peer up with 64 MiB in big.bin, an old local copy and the transfer set to fetch it: a
    // download long enough to act in its middle.
    void prepareBigDownload()
    {
        // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(startPeer()) << peer.error().toStdString();
        QFile big(remote("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray block = pattern(1 << 20, 6);
        for (int i = 0; i < 64; ++i)
            big.write(block);
        big.close();
        // The known old text shows later whether an interrupted download touched the destination.
        ASSERT_TRUE(writeFile(local + "big.bin", "old contents"));
        connectTo(peer.password());
        transfer.setTargetDir(local, remote());
        transfer.setFiles({QStringLiteral("big.bin")});
    }

    QTemporaryDir work;
    QString local;
    QString knownHosts;
    // Declared before the transfer, so the transfer is destroyed while its server object still
    // exists; the work folder goes last of all.
    SshdPeer peer;
    SftpTransfer transfer;
    QStringList events;
    QStringList messages;
    QList<int> codes;
};

// Needs no server and so no fixture. Each row takes away one precondition, and a refused start
// must be silent: both calls return false and no signal follows.
TEST(SftpTransferStartTest, WithoutHostFilesOrLocalFolderItDoesNotStart)
{
    const struct
    {
        const char* name;
        QString host;
        QStringList files;
        QString localDir;
    } cases[] = {
        {"no host", QString(), {QStringLiteral("a.bin")}, QStringLiteral("/tmp")},
        {"no files", kHost, {}, QStringLiteral("/tmp")},
        {"no local folder", kHost, {QStringLiteral("a.bin")}, QString()},
    };
    for (const auto& c : cases) {
        SftpTransfer transfer;
        int signalsSeen = 0;
        QObject::connect(&transfer, &AbstractTransfer::setDirs, [&] { ++signalsSeen; });
        QObject::connect(&transfer, &AbstractTransfer::progress, [&] { ++signalsSeen; });
        QObject::connect(&transfer, &AbstractTransfer::done, [&] { ++signalsSeen; });
        QObject::connect(&transfer, &AbstractTransfer::Message, [&] { ++signalsSeen; });
        transfer.setConnectionParams(c.host, QStringLiteral("u"), QStringLiteral("p"), 1000);
        transfer.setTargetDir(c.localDir, QStringLiteral("/cfg"));
        transfer.setFiles(c.files);
        EXPECT_FALSE(transfer.upload(true)) << c.name;
        EXPECT_FALSE(transfer.download(false)) << c.name;
        // Signals could also be queued, so events are processed twice before the counter is read.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(signalsSeen, 0) << c.name;
    }
}

TEST_F(SftpTransferTest, UploadCreatesFolderCleansStaleEntriesAndDownloadsBack)
{
    ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    // The sizes differ on purpose: 3 MiB (3145728 bytes) needs many SFTP packets, 4097 is one byte
    // past 4096, and need_update is empty.
    const QByteArray core = pattern(3 << 20, 1);
    const QByteArray named = pattern(4097, 2);
    const QByteArray hook = pattern(100, 3);
    ASSERT_TRUE(writeFile(local + "core.ubjson", core));
    ASSERT_TRUE(writeFile(local + kCyrillic, named));
    ASSERT_TRUE(writeFile(local + "need_update", QByteArray()));
    ASSERT_TRUE(writeFile(local + "b_beforeInstall", hook));

    connectTo(peer.password());
    // The folder does not exist yet, so the upload has to create it. The path has no trailing
    // slash, while the setDirs text checked below does, so the transfer adds one.
    transfer.setTargetDir(local, remote("cfg"));
    // Out of install order on purpose: the expected lines start with the beforeInstall hook and
    // end with need_update.
    transfer.setFiles({"need_update", "core.ubjson", kCyrillic, "b_beforeInstall"});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString();

    // Install order; no file names or byte counts as progress.
    const QStringList expected{
        "Connecting to: ftp://" + peer.user() + ":******@127.0.0.1:",
        "Connected...",
        "Ftp login success...",
        "Ftp list obtained...",
        "upload file b_beforeInstall",
        "file uploaded",
        "upload file core.ubjson",
        "file uploaded",
        "upload file " + kCyrillic,
        "file uploaded",
        "upload file need_update",
        "file uploaded",
        "final Finished",
    };
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(messages.contains(local + remote("cfg/")));
    EXPECT_TRUE(messages.contains("Successful upload to 127.0.0.1"));

    // What landed, as OpenSSH's client sees it.
    bool ok = false;
    EXPECT_EQ(sftpFetch(peer, remote("cfg/core.ubjson"), &ok), core);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sftpFetch(peer, remote("cfg/") + kCyrillic, &ok), named);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sftpFetch(peer, remote("cfg/need_update"), &ok), QByteArray(""));
    EXPECT_TRUE(ok);

    // Into the existing folder: stale entries go before the upload, the rest stays.
    for (const char* stale : {"old.yaml", "old.ubjson", "X.YAML", "keep.txt", "need_update"})
        ASSERT_TRUE(writeFile(remote("cfg/") + stale, "stale"));
    ASSERT_TRUE(QDir().mkpath(remote("cfg/folder.yaml")));
    transfer.setFiles({QStringLiteral("core.ubjson")});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString();
    // old.yaml, old.ubjson and need_update are gone. X.YAML stays because the match is
    // case-sensitive, and keep.txt because its ending is not one of those removed. The earlier
    // .bin file and the hook stay too, and core.ubjson is back from this upload.
    EXPECT_EQ(filesUnder(remote("cfg")), sorted({"X.YAML", "b_beforeInstall", "core.ubjson", kCyrillic, "keep.txt"}));
    // A folder survives the cleaning even though its name ends in .yaml.
    EXPECT_TRUE(QFileInfo(remote("cfg/folder.yaml")).isDir());
    EXPECT_EQ(readFile(remote("cfg/core.ubjson")), core);

    // Without `clean` nothing is removed.
    ASSERT_TRUE(writeFile(remote("cfg/old.yaml"), "stale"));
    transfer.setFiles({QStringLiteral("need_update")});
    ASSERT_EQ(upload(false), 0) << events.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(remote("cfg/old.yaml")));

    // Download round trip into a fresh folder; an older local copy is replaced.
    const QString back = work.path() + "/back/";
    ASSERT_TRUE(writeFile(back + "core.ubjson", "older copy"));
    transfer.setTargetDir(back, remote("cfg/"));
    transfer.setFiles({QStringLiteral("core.ubjson"), kCyrillic});
    ASSERT_EQ(download(), 0) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(back + "core.ubjson"), core);
    EXPECT_EQ(readFile(back + kCyrillic), named);
    // The exact list also shows that no temporary file is left beside the finished ones.
    EXPECT_EQ(filesUnder(back), sorted({"core.ubjson", kCyrillic}));
    EXPECT_TRUE(events.contains("download file " + kCyrillic));
    EXPECT_TRUE(events.contains("file downloaded"));
    // events holds the lines of the latest run alone, so the earlier uploads do not disturb this
    // check.
    EXPECT_FALSE(events.contains("file uploaded"));
    EXPECT_EQ(events.last(), "final Finished");
    EXPECT_TRUE(messages.contains("Successful download from 127.0.0.1")) << messages.join('\n').toStdString();
}

// One row of the fault table: how to prepare the server side, what to transfer, and which line and
// code must come out. Fields with defaults come last so that most rows can leave them out.
struct FaultCase
{
    const char* name;
    // Prepares the remote side (home folder, account id) before the run.
    std::function<void(const QString& home, uid_t uid)> remoteSetup;
    // False means a download with replace on; clean is then ignored.
    bool upload;
    bool clean;
    QStringList files;
    const char* remoteDir; // under the home folder
    // Empty means that the run must end with no line after "Connecting to".
    QString expectedLine;  // a progress line that starts with this text
    // In the table, 1 stands for a run that ends before the session is ready and 2 for a failure
    // in the work on folders or files.
    int code;
    // Sshd is the real server with a known key, None leaves the port closed, Silent accepts and
    // sends nothing, and UnknownKey is the real server with an empty known-hosts file.
    enum Server
    {
        Sshd,
        None,
        Silent,
        UnknownKey,
    } server = Sshd;
    bool wrongPassword = false;
    int timeoutMs = 5000;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class SftpFaultTest : public SftpTransferTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(SftpFaultTest, EachFaultEndsTheRunWithItsCodeOnce)
{
    const FaultCase& c = GetParam();
    // Lives to the end of the test so that the port stays open during the run; nothing is ever
    // written to its connections.
    QTcpServer silent;
    if (c.server == FaultCase::Silent) {
        ASSERT_TRUE(silent.listen(QHostAddress(kHost), 22));
    }
    if (c.server == FaultCase::Sshd || c.server == FaultCase::UnknownKey) {
        ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    }
    if (c.server == FaultCase::UnknownKey) {
        // startPeer has just stored the key, so the file has to be emptied after it, not before.
        ASSERT_TRUE(writeFile(knownHosts, QByteArray()));
    }
    // Runs after the start because the home folder and the account id come from the peer.
    if (c.remoteSetup)
        c.remoteSetup(peer.home(), peer.uid());
    ASSERT_TRUE(writeFile(local + "a.bin", pattern(100000, 4)));
    // Together with a.bin this is the full local content. A failed download must leave exactly
    // these two names, even when a.bin was fetched before the faulty file.
    ASSERT_TRUE(writeFile(local + "keep.bin", "local file"));

    connectTo(c.wrongPassword ? QStringLiteral("not-the-password") : peer.password(), c.timeoutMs);
    transfer.setTargetDir(local, remote(QString::fromUtf8(c.remoteDir)));
    transfer.setFiles(c.files);
    const int code = c.upload ? upload(c.clean) : download();
    const std::string seen = events.join('\n').toStdString();
    EXPECT_EQ(code, c.code) << seen;
    // Escaped because the texts contain dots, which would match any character, and anchored
    // because the line must start with the text.
    const QRegularExpression expected("^" + QRegularExpression::escape(c.expectedLine));
    if (c.expectedLine.isEmpty()) {
        EXPECT_EQ(events.size(), 1) << seen; // the connecting line only
    } else {
        EXPECT_FALSE(events.filter(expected).isEmpty()) << seen;
    }
    EXPECT_FALSE(events.contains("final Finished")) << seen;
    // The failure message is required for every row, including those with no error line.
    EXPECT_TRUE(messages.contains(c.upload ? "Failed upload to 127.0.0.1" : "Failed download from 127.0.0.1"))
        << messages.join('\n').toStdString();
    if (!c.upload) {
        EXPECT_EQ(filesUnder(local), sorted({"a.bin", "keep.bin"}));
    }
    if (c.server == FaultCase::UnknownKey) {
        // A refused key must not be written to the file.
        EXPECT_EQ(readFile(knownHosts), QByteArray());
        // sshd saw the client, and no password from it.
        peer.stop();
        // Without proof that the client reached sshd, the absence of password lines below would
        // say nothing.
        EXPECT_TRUE(peer.log().contains("Connection from 127.0.0.1")) << peer.log().toStdString();
        for (const char* attempt : {"Failed password", "Accepted password", "keyboard-interactive/pam"})
            EXPECT_FALSE(peer.log().contains(attempt)) << peer.log().toStdString();
    }
}

// Serves three rows: removing old.yaml, creating locked/sub and opening a.bin for writing all need
// write permission on this folder, which the account lacks.
const auto lockedFolder = [](const QString& home, uid_t) {
    // Owned by root: the account may read but not change it.
    ASSERT_TRUE(writeFile(home + "/locked/old.yaml", "stale"));
    ASSERT_TRUE(writeFile(home + "/locked/secret.bin", "secret", 0600));
};

// The account gets the folder and a.bin, but secret.bin keeps its creator as owner and mode 0600,
// so opening it is refused. sub.bin is a folder with a file-like name.
const auto ownFolder = [](const QString& home, uid_t uid) {
    ASSERT_TRUE(writeFile(home + "/cfg/a.bin", pattern(5000, 5)));
    ASSERT_TRUE(writeFile(home + "/cfg/secret.bin", "secret", 0600));
    ASSERT_TRUE(QDir().mkpath(home + "/cfg/sub.bin"));
    own(home + "/cfg", uid);
    own(home + "/cfg/a.bin", uid);
};

// The two booleans in a row are upload and clean. Rows with several files put the faulty one last,
// so the run fails after a good transfer. The names become part of the test names, so they must
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, SftpFaultTest,
    ::testing::Values(
        FaultCase{"FailingStaleRemoval", lockedFolder, true, true, {"a.bin"}, "locked/",
                  "FTP error:cannot remove", 2},
        FaultCase{"RefusedFolder", lockedFolder, true, false, {"a.bin"}, "locked/sub/",
                  "FTP error:cannot create the folder", 2},
        FaultCase{"RefusedUpload", lockedFolder, true, false, {"a.bin"}, "locked/", "FTP error:cannot open", 2},
        FaultCase{"MissingLocalFile", ownFolder, true, false, {"a.bin", "missing.bin"}, "cfg/",
                  "FTP error:Upload error, file not exists: missing.bin", 2},
        FaultCase{"MissingRemoteFile", ownFolder, false, false, {"a.bin", "absent.bin"}, "cfg/",
                  "FTP error:Download error, file not exists: absent.bin", 2},
        FaultCase{"RemoteFolderInsteadOfFile", ownFolder, false, false, {"sub.bin"}, "cfg/",
                  "FTP error:Download error, file not exists: sub.bin", 2},
        FaultCase{"UnreadableRemoteFile", ownFolder, false, false, {"secret.bin"}, "cfg/",
                  "FTP error:cannot open", 2},
        FaultCase{"WrongPassword", nullptr, true, false, {"a.bin"}, "cfg/", QString(), 1, FaultCase::Sshd, true},
        FaultCase{"NoServer", nullptr, true, false, {"a.bin"}, "cfg/", QString(), 1, FaultCase::None},
        FaultCase{"UnknownHostKey", nullptr, true, false, {"a.bin"}, "cfg/", QString(), 1, FaultCase::UnknownKey},
        FaultCase{"NoGreeting", nullptr, true, false, {"a.bin"}, "cfg/", "final Sftp connect timeout.", 1,
                  FaultCase::Silent, false, 500}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The callback is asked for a key that the object's file lacks. Run one refuses and ends with 1,
// run two accepts and stores the key, and run three finds it and does not ask.
TEST_F(SftpTransferTest, HostKeyCallbackOfTheObjectDecides)
{
    ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    ASSERT_TRUE(writeFile(local + "a.bin", "payload"));
    transfer.setTargetDir(local, remote());
    connectTo(peer.password());
    QStringList asked;
    bool answer = false;
    transfer.setHostKeyCallback([&](const QString& host, const QString& fingerprint) {
        asked << host + " " + fingerprint;
        return answer;
    });

    // The object's own file wins over a process-wide one that knows the key.
    const QString processWide = work.path() + "/process_known_hosts";
    // This file holds the right key. If the transfer consulted it, the first upload would succeed
    // without a question, instead of ending with 1.
    ASSERT_TRUE(peer.writeKnownHosts(processWide));
    SshHostKeys::setKnownHostsPath(processWide);
    // Removes the key that startPeer stored there.
    ASSERT_TRUE(writeFile(knownHosts, QByteArray()));
    transfer.setFiles({QStringLiteral("a.bin")});
    EXPECT_EQ(upload(), 1) << events.join('\n').toStdString();
    // The path is process-wide state, so it is reset before later runs and tests can see it.
    SshHostKeys::setKnownHostsPath(QString());
    EXPECT_EQ(readFile(knownHosts), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(remote("a.bin")));

    answer = true;
    transfer.setFiles({QStringLiteral("a.bin")});
    EXPECT_EQ(upload(), 0) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(remote("a.bin")), QByteArray("payload"));
    // One question for each of the first two runs; the refusal was not remembered.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].startsWith("127.0.0.1 SHA256:")) << asked[1].toStdString();
    // The known-hosts line is split at spaces as host, key type and key, so index 2 is the key
    // itself.
    const QByteArray key = peer.knownHostsLine().split(' ').value(2).trimmed();
    EXPECT_TRUE(readFile(knownHosts).contains(key));

    // Now known: no question.
    transfer.setFiles({QStringLiteral("a.bin")});
    EXPECT_EQ(upload(), 0) << events.join('\n').toStdString();
    EXPECT_EQ(asked.size(), 2);
}

// One object, three runs in a row behind a server that greets late (within
// the time-out): a timer left from an earlier run must not end a later one.
TEST_F(SftpTransferTest, ReusedObjectKeepsEachRunsConnectTimeout)
{
    // Must precede the start: the greeter needs port 22 and forwards to this one.
    peer.setPort(2222);
    ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    SlowGreeter greeter(2222, 900);
    ASSERT_TRUE(greeter.listen());
    ASSERT_TRUE(writeFile(local + "a.bin", pattern(1000, 5)));
    // With a greeting after 900 ms, run three starts at about 1800 ms and waits until about 2700
    // ms. A timer of 2000 ms left from run one would fire in that gap and end it.
    connectTo(peer.password(), 2000);
    transfer.setTargetDir(local, remote("cfg"));
    for (int i = 0; i < 3; ++i) {
        transfer.setFiles({QStringLiteral("a.bin")});
        EXPECT_EQ(upload(), 0) << "run " << i << "\n" << events.join('\n').toStdString();
        // The whole sequence of a one-file run.
        const QStringList expected{
            "Connecting to: ftp://" + peer.user() + ":******@127.0.0.1:",
            "Connected...",
            "Ftp login success...",
            "Ftp list obtained...",
            "upload file a.bin",
            "file uploaded",
            "final Finished",
        };
        EXPECT_EQ(events, expected) << "run " << i;
    }
    EXPECT_EQ(readFile(remote("cfg/a.bin")), pattern(1000, 5));
}

TEST_F(SftpTransferTest, BrokenOrDroppedDownloadLeavesNoPartialFile)
{
    ASSERT_NO_FATAL_FAILURE(prepareBigDownload());

    // The session dies in the middle.
    QList<pid_t> killed;
    // The line is emitted when the file's download begins, so killing the session processes from
    // this handler hits the transfer before 64 MiB can have arrived.
    const auto breaker = QObject::connect(&transfer, &AbstractTransfer::progress, [&](const QString& line) {
        if (line == "download file big.bin")
            for (pid_t pid : sessionProcesses(peer))
                if (::kill(pid, SIGKILL) == 0)
                    killed << pid;
    });
    const int code = download();
    // The handler refers to the local list killed, while the transfer belongs to the fixture and
    // outlives it.
    QObject::disconnect(breaker);
    // If no process was found, the download was not broken at all and the checks below would prove
    // little.
    EXPECT_FALSE(killed.isEmpty());
    EXPECT_GT(code, 0) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(local + "big.bin"), QByteArray("old contents"));
    EXPECT_EQ(filesUnder(local), QStringList{"big.bin"});

    // The transfer is destroyed in the middle: nothing hangs, nothing stays.
    auto* dropped = new SftpTransfer;
    // Turns null when the object is deleted, which lets the test wait for the deletion without
    // touching a dangling pointer.
    QPointer<SftpTransfer> guard(dropped);
    dropped->setKnownHostsPath(knownHosts);
    dropped->setConnectionParams(kHost, peer.user(), peer.password(), 5000);
    dropped->setTargetDir(local, remote());
    dropped->setFiles({QStringLiteral("big.bin")});
    // The deletion goes through a zero timer so that the object is not destroyed while it is still
    // emitting this signal.
    QObject::connect(dropped, &AbstractTransfer::progress, [dropped](const QString& line) {
        if (line == "download file big.bin")
            QTimer::singleShot(0, [dropped] { delete dropped; });
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(dropped->download(true));
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }, 30000));
    EXPECT_LT(clock.elapsed(), 10000);
    // Polled rather than read once, so clean-up that finishes after the destructor is accepted
    // too.
    EXPECT_TRUE(waitFor([&] { return filesUnder(local) == QStringList{"big.bin"}; }, 10000))
        << filesUnder(local).join(' ').toStdString();
    EXPECT_EQ(readFile(local + "big.bin"), QByteArray("old contents"));
}

TEST_F(SftpTransferTest, PasswordReachesNoSignalLogOrStream)
{
    ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    // The process id makes the text distinctive, so a match in the output cannot be a coincidence.
    const QString wrong = QStringLiteral("Wrong-%1-pw").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(writeFile(local + "a.bin", "payload"));

    const QString errPath = work.path() + "/stderr.txt";
    // Both captures begin before the first connection, so the whole of both runs falls into them.
    StderrToFile errors(errPath);
    ASSERT_TRUE(errors.isRedirected());
    QtMessageCapture qtMessages;

    QStringList everything;
    transfer.setTargetDir(local, remote("cfg/"));
    transfer.setFiles({QStringLiteral("a.bin")});
    connectTo(peer.password());
    const int good = upload();
    // Saved now because the next run clears events. messages keeps growing, so adding it once
    // after the second run is enough.
    everything << events;
    transfer.setFiles({QStringLiteral("a.bin")});
    connectTo(wrong);
    const int bad = upload();
    everything << events << messages;

    // Captures end before the checks, so the collected output is complete when it is read.
    qtMessages.stop();
    errors.restore();

    EXPECT_EQ(good, 0);
    EXPECT_EQ(bad, 1);
    // Shows that the masked line was really collected, so the search for the password covers the
    // place where it would appear.
    EXPECT_TRUE(everything.contains("Connecting to: ftp://" + peer.user() + ":******@127.0.0.1:"));
    // Joins standard error, the crash.log in the working folder and Qt's messages, so one search
    // covers all three.
    const QByteArray streams = readFile(errPath) + readFile("crash.log") + qtMessages.messages().join('\n').toUtf8();
    for (const QString& secret : {peer.password(), wrong}) {
        EXPECT_FALSE(everything.join('\n').contains(secret)) << secret.toStdString();
        EXPECT_FALSE(streams.contains(secret.toUtf8())) << secret.toStdString();
    }
    EXPECT_FALSE(qtMessages.messages().isEmpty()) << "the debug lines went somewhere else";
}

} // namespace

namespace {

// Stop ends the run at once with the FTP transfer's line and code for the stage it is in.
TEST_F(SftpTransferTest, StopEndsTheRunAsFtpsAbortDoes)
{
    // While connecting: a server that accepts and never greets.
    {
        // Confined to this block: port 22 must be free again when prepareBigDownload starts sshd
        // on it.
        QTcpServer mute;
        ASSERT_TRUE(mute.listen(QHostAddress(kHost), 22));
        // The time-out is 20 seconds but the run must end within 10, so the end comes from the
        // stop and not from the timer.
        transfer.setConnectionParams(kHost, QStringLiteral("u"), QStringLiteral("p"), 20000);
        transfer.setTargetDir(local, QStringLiteral("/cfg/"));
        transfer.setFiles({QStringLiteral("a.bin")});
        const auto stopper = QObject::connect(&transfer, &AbstractTransfer::progress, [&](const QString& line) {
            // The zero timer lets the emitting call return first, so abort arrives from the event
            // loop as a click would.
            if (line.startsWith("Connecting to: "))
                QTimer::singleShot(0, &transfer, &AbstractTransfer::abort);
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(download(), 1) << events.join('\n').toStdString();
        // The next run also emits a "Connecting to" line; a handler left connected would stop it
        // before its download begins.
        QObject::disconnect(stopper);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(events.last(), "final Ftp connection failed");
    }

    // In the middle of a download: the old local file stays, no partial one is left.
    ASSERT_NO_FATAL_FAILURE(prepareBigDownload());
    const auto stopper = QObject::connect(&transfer, &AbstractTransfer::progress, [&](const QString& line) {
        if (line == "download file big.bin")
            QTimer::singleShot(0, &transfer, &AbstractTransfer::abort);
    });
    // Code 2 here against 1 above: the stop takes the code of the stage it interrupts.
    EXPECT_EQ(download(), 2) << events.join('\n').toStdString();
    // Needed for the last run, which downloads the same file and has to reach its end.
    QObject::disconnect(stopper);
    EXPECT_EQ(events.last(), "final Download error.");
    EXPECT_FALSE(events.contains("final Finished"));
    EXPECT_TRUE(waitFor([&] { return filesUnder(local) == QStringList{"big.bin"}; }, 10000))
        << filesUnder(local).join(' ').toStdString();
    EXPECT_EQ(readFile(local + "big.bin"), QByteArray("old contents"));

    // Stop after the end changes nothing; the next run goes through.
    transfer.abort();
    transfer.setFiles({QStringLiteral("big.bin")});
    EXPECT_EQ(download(), 0) << events.join('\n').toStdString();
    // 64 << 20 is 67108864 bytes, the size written by prepareBigDownload, so the old copy was
    // fully replaced.
    EXPECT_EQ(QFileInfo(local + "big.bin").size(), 64 << 20);
}

// With replace off a local file is never overwritten: it is reported and the next file follows.
TEST_F(SftpTransferTest, DownloadWithoutReplaceKeepsLocalFiles)
{
    ASSERT_TRUE(startPeer()) << peer.error().toStdString();
    // Each remote file contains its own name, such as "remote a.bin", so a mixed-up file would be
    // noticed too.
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        ASSERT_TRUE(writeFile(remote("cfg/") + name, QByteArray("remote ") + name));
    connectTo(peer.password());
    transfer.setTargetDir(local, remote("cfg/"));

    struct Case
    {
        const char* name;
        QStringList existing;
        bool replace;
        // Names whose local content must come from the server; every other name must keep the text
        // "mine".
        QStringList fromRemote;
    };
    const Case cases[] = {
        {"middle exists", {"b.bin"}, false, {"a.bin", "c.bin"}},
        {"first and last exist", {"a.bin", "c.bin"}, false, {"b.bin"}},
        {"all exist", {"a.bin", "b.bin", "c.bin"}, false, {}},
        {"replace on", {"a.bin", "b.bin"}, true, {"a.bin", "b.bin", "c.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from an empty folder, since the row before leaves all three files
        // behind.
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        for (const QString& name : c.existing)
            ASSERT_TRUE(writeFile(local + name, "mine"));
        transfer.setFiles({QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")});
        // A skipped file is not a failure: the code is 0 even when all three exist and nothing is
        // fetched.
        EXPECT_EQ(download(c.replace), 0) << events.join('\n').toStdString();
        EXPECT_EQ(events.last(), "final Finished");
        for (const QString& name : {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}) {
            // In the row "middle exists", a.bin and c.bin are fetched while b.bin keeps "mine".
            // Every name must give either the download line or the skip line, not both.
            const bool fetched = c.fromRemote.contains(name);
            EXPECT_EQ(readFile(local + name), fetched ? "remote " + name.toUtf8() : QByteArray("mine")) << name.toStdString();
            EXPECT_EQ(events.contains("download file " + name), fetched) << name.toStdString();
            EXPECT_EQ(events.contains("Download skipped, local file exists: " + name), !fetched) << name.toStdString();
        }
        EXPECT_EQ(filesUnder(local), sorted({"a.bin", "b.bin", "c.bin"}));
    }
}

} // namespace
