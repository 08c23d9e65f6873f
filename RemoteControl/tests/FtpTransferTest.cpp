// The FTP transfer against pyftpdlib (named account, switchable faults) and
// vsftpd (anonymous write area), both on 127.0.0.1:21 inside a private network
// namespace of the test process; curl in active mode checks what landed.

#include "EventWait.h"
#include "FtpPeers.h"
#include "FtpTransfer.h"
#include "TestCapture.h"
#include "ftp/FtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace ftppeers;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kCyrillic = QStringLiteral(u"данные с пробелом.bin");

class FtpTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string net = enterPrivateNetwork();
        ASSERT_TRUE(net.empty()) << net;
        ASSERT_TRUE(work.isValid());
        local = work.path() + QStringLiteral("/local/");
        QDir().mkpath(local);
        QObject::connect(&transfer, &AbstractTransfer::progress, [this](const QString& line, bool finish) {
            events << (finish ? QStringLiteral("final ") : QString()) + line;
        });
        QObject::connect(&transfer, &AbstractTransfer::setFilename, [this](const QString& name) {
            if (!name.isEmpty())
                events << QStringLiteral("name ") + name;
        });
        QObject::connect(&transfer, &AbstractTransfer::ftpRaw,
                         [this](const QString& line, bool isSend) { raw << (isSend ? "> " : "< ") + line.trimmed(); });
        QObject::connect(&transfer, &AbstractTransfer::Message,
                         [this](const QString& text, const QString& extra, int) { messages << text + extra; });
        QObject::connect(&transfer, &AbstractTransfer::setDirs,
                         [this](const QString& a, const QString& b) { messages << a + b; });
        QObject::connect(&transfer, &AbstractTransfer::done, [this](int code) { codes << code; });
    }

    void connectTo(const QString& password, const QString& user = QStringLiteral("tester"), int timeoutMs = 5000)
    {
        transfer.setConnectionParams(kHost, user, password, timeoutMs);
    }

    // Runs one transfer; its single finish code, -1 without done, -2 for more than one.
    int run(const std::function<bool()>& start, int timeoutMs = 60000)
    {
        codes.clear();
        events.clear();
        raw.clear();
        const int messagesBefore = messages.size();
        if (!start())
            return -3;
        if (!waitFor([this] { return !codes.isEmpty(); }, timeoutMs))
            return -1;
        // The queued completion message, and the client gone quiet: a second done would be here by now.
        waitFor([&] { return messages.size() > messagesBefore; }, 5000);
        FtpClient* client = transfer.client();
        waitFor([client] { return client->currentCommand() == FtpClient::None && !client->hasPendingCommands(); },
                  10000);
        QCoreApplication::processEvents();
        return codes.size() == 1 ? codes.first() : -2;
    }

    int upload(bool clean = false) { return run([&] { return transfer.upload(clean); }); }
    int download(bool replace = false) { return run([&] { return transfer.download(replace); }); }

    QStringList sent() const
    {
        QStringList out;
        for (const QString& line : raw)
            if (line.startsWith(QLatin1String("> ")))
                out << line.mid(2);
        return out;
    }

    static QStringList sorted(QStringList names)
    {
        names.sort();
        return names;
    }

    static QStringList filesUnder(const QString& dir)
    {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    QTemporaryDir work;
    QString local;
    FtpTransfer transfer;
    QStringList events;
    QStringList raw;
    QStringList messages;
    QList<int> codes;
};

TEST_F(FtpTransferTest, UploadCreatesFolderThenCleansStaleEntriesAndDownloadsBack)
{
    PyFtpPeer peer;
    const QString password = QStringLiteral("s3cret-upload");
    ASSERT_TRUE(peer.start(password)) << peer.error().toStdString();
    const QByteArray core = pattern(300000, 1);
    const QByteArray named = pattern(4097, 2);
    ASSERT_TRUE(writeFile(local + "core.ubjson", core));
    ASSERT_TRUE(writeFile(local + kCyrillic, named));
    ASSERT_TRUE(writeFile(local + "need_update", QByteArray()));

    connectTo(password);
    transfer.setTargetDir(local, QStringLiteral("/cfg"));
    transfer.setFiles({QStringLiteral("need_update"), QStringLiteral("core.ubjson"), kCyrillic});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString();

    const QStringList expected{
        "Connecting to: ftp://tester:******@127.0.0.1:21",
        "Ftp connected...",
        "Ftp login success...",
        "Ftp list obtained...",
        "upload file core.ubjson",
        "name core.ubjson",
        "file uploaded",
        "upload file " + kCyrillic,
        "name " + kCyrillic,
        "file uploaded",
        "upload file need_update",
        "name need_update",
        "file uploaded",
        "final Finished",
    };
    EXPECT_EQ(events, expected);
    // The absent folder is created after the parent's listing, then listed.
    const QStringList lines = sent();
    const int parentList = lines.indexOf("LIST /");
    const int mkd = lines.indexOf("MKD /cfg/");
    const int list = lines.indexOf("LIST /cfg/");
    EXPECT_TRUE(parentList >= 0 && parentList < mkd && mkd < list) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("OPTS UTF8 ON"));
    EXPECT_TRUE(lines.contains("STOR /cfg/" + kCyrillic));

    const QString credentials = "tester:" + password + "@";
    bool ok = false;
    EXPECT_EQ(curlFetch(credentials, "cfg/core.ubjson", &ok), core);
    EXPECT_TRUE(ok);
    EXPECT_EQ(curlFetch(credentials, "cfg/" + kCyrillic, &ok), named);
    EXPECT_TRUE(ok);
    EXPECT_EQ(readFile(peer.root() + "/cfg/need_update"), QByteArray());

    // Second run into the existing folder: stale entries go, others stay.
    for (const char* stale : {"old.yaml", "old.ubjson", "X.YAML", "keep.txt", "need_update"})
        ASSERT_TRUE(writeFile(peer.root() + "/cfg/" + stale, "stale"));
    transfer.setFiles({QStringLiteral("core.ubjson")});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString();
    EXPECT_FALSE(sent().contains("MKD /cfg/"));
    const QStringList second = sent();
    const int firstStor = second.indexOf(QRegularExpression("STOR .*"));
    for (const char* gone : {"DELE /cfg/old.yaml", "DELE /cfg/old.ubjson", "DELE /cfg/need_update",
                             "DELE /cfg/core.ubjson"}) {
        const int at = second.indexOf(QString::fromLatin1(gone));
        EXPECT_TRUE(at >= 0 && at < firstStor) << gone << "\n" << second.join('\n').toStdString();
    }
    EXPECT_EQ(filesUnder(peer.root() + "/cfg"),
              sorted({"X.YAML", "core.ubjson", kCyrillic, "keep.txt"}));

    // Download round trip into a fresh folder.
    const QString back = work.path() + "/back/";
    QDir().mkpath(back);
    transfer.setTargetDir(back, QStringLiteral("/cfg/"));
    transfer.setFiles({QStringLiteral("core.ubjson"), kCyrillic});
    ASSERT_EQ(download(), 0) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(back + "core.ubjson"), core);
    EXPECT_EQ(readFile(back + kCyrillic), named);
    EXPECT_EQ(filesUnder(back), sorted({"core.ubjson", kCyrillic}));
    EXPECT_TRUE(events.contains("download file core.ubjson"));
    EXPECT_TRUE(events.contains("file downloaded"));
    EXPECT_FALSE(events.contains("file uploaded"));
    EXPECT_EQ(events.last(), "final Finished");
    EXPECT_TRUE(messages.contains("Successful download from 127.0.0.1")) << messages.join('\n').toStdString();
}

// A download only reads: a missing folder is reported, never made.
TEST_F(FtpTransferTest, DownloadFromMissingFolderCreatesNothing)
{
    PyFtpPeer peer;
    const QString password = QStringLiteral("read-only");
    ASSERT_TRUE(peer.start(password)) << peer.error().toStdString();
    connectTo(password);
    transfer.setTargetDir(local, QStringLiteral("/absent/"));
    transfer.setFiles({QStringLiteral("a.bin")});
    EXPECT_EQ(download(), 2) << events.join('\n').toStdString();
    EXPECT_FALSE(sent().join('\n').contains("MKD")) << sent().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(peer.root() + "/absent"));
    EXPECT_TRUE(messages.contains("Failed download from 127.0.0.1")) << messages.join('\n').toStdString();
}

// A server that announces one size and sends more: the old local copy stays.
TEST_F(FtpTransferTest, DownloadLargerThanAnnouncedKeepsTheLocalFile)
{
    PyFtpPeer peer;
    const QString password = QStringLiteral("size-pass");
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/big.bin", pattern(2 << 20, 3)));
    ASSERT_TRUE(peer.start(password, {"--fault", "size-lies"})) << peer.error().toStdString();
    const QByteArray old = pattern(777, 9);
    ASSERT_TRUE(writeFile(local + "big.bin", old));
    connectTo(password);
    transfer.setTargetDir(local, QStringLiteral("/cfg/"));
    transfer.setFiles({QStringLiteral("big.bin")});
    EXPECT_EQ(download(true), 2) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(local + "big.bin"), old);
    EXPECT_EQ(filesUnder(local), QStringList{"big.bin"});
    const QString why = events.filter(QStringLiteral("Download error: ")).join('\n');
    EXPECT_TRUE(why.contains("the server announced 10")) << events.join('\n').toStdString();
}

// Without replace an existing local file is never fetched over: it is
// reported and the run goes on with the next file.
TEST_F(FtpTransferTest, DownloadWithoutReplaceSkipsExistingLocalFiles)
{
    struct Case
    {
        bool replace;
        QStringList files;
        QStringList fetched;
    };
    const Case cases[] = {
        {false, {"old.bin", "new.bin"}, {"new.bin"}},
        {false, {"new.bin", "old.bin"}, {"new.bin"}},
        {false, {"old.bin"}, {}},
        {true, {"old.bin", "new.bin"}, {"old.bin", "new.bin"}},
    };
    PyFtpPeer peer;
    const QByteArray remoteOld = pattern(5000, 7);
    const QByteArray remoteNew = pattern(3000, 8);
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/old.bin", remoteOld));
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/new.bin", remoteNew));
    ASSERT_TRUE(peer.start(QStringLiteral("pw"))) << peer.error().toStdString();
    connectTo(QStringLiteral("pw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(',').toStdString() + (c.replace ? " replace" : ""));
        QFile::remove(local + "new.bin");
        ASSERT_TRUE(writeFile(local + "old.bin", "local contents"));
        transfer.setTargetDir(local, QStringLiteral("/cfg/"));
        transfer.setFiles(c.files);
        ASSERT_EQ(download(c.replace), 0) << events.join('\n').toStdString();
        EXPECT_EQ(events.last(), "final Finished");
        const bool oldFetched = c.fetched.contains("old.bin");
        EXPECT_EQ(readFile(local + "old.bin"), oldFetched ? remoteOld : QByteArray("local contents"));
        EXPECT_EQ(events.contains("Download skipped, local file exists: old.bin"), !oldFetched)
            << events.join('\n').toStdString();
        EXPECT_EQ(sent().contains("RETR /cfg/old.bin"), oldFetched) << sent().join('\n').toStdString();
        if (c.files.contains("new.bin")) {
            EXPECT_EQ(readFile(local + "new.bin"), remoteNew);
        }
        EXPECT_EQ(filesUnder(local), c.files.contains("new.bin") ? QStringList({"new.bin", "old.bin"})
                                                                 : QStringList{"old.bin"});
    }
}

struct FaultCase
{
    const char* name;
    QStringList switches;
    bool upload;
    bool clean;
    QStringList files;
    QString expectedLine;
    int code;
    bool startServer = true;
    bool wrongPassword = false;
    int timeoutMs = 5000;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FtpFaultTest : public FtpTransferTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FtpFaultTest, EachFaultGivesItsLineAndOneNonZeroCode)
{
    const FaultCase& c = GetParam();
    PyFtpPeer peer;
    const QString password = QStringLiteral("fault-pass");
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/old.yaml", "stale"));
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/big.bin", pattern(2 << 20, 3)));
    if (c.startServer) {
        ASSERT_TRUE(peer.start(password, c.switches)) << peer.error().toStdString();
    }
    ASSERT_TRUE(writeFile(local + "a.bin", pattern(1 << 20, 4)));

    connectTo(c.wrongPassword ? QStringLiteral("not-the-password") : password, QStringLiteral("tester"),
              c.timeoutMs);
    transfer.setTargetDir(local, c.switches.contains("refuse-mkd") ? QStringLiteral("/absent/")
                                                                   : QStringLiteral("/cfg/"));
    transfer.setFiles(c.files);
    const int code = c.upload ? upload(c.clean) : download();
    EXPECT_EQ(code, c.code) << events.join('\n').toStdString();
    EXPECT_TRUE(events.contains(c.expectedLine)) << events.join('\n').toStdString();
    EXPECT_FALSE(events.contains("final Finished"));
    // A failed download leaves nothing under its name, nor a temporary file.
    if (!c.upload) {
        EXPECT_EQ(filesUnder(local), QStringList{"a.bin"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FtpFaultTest,
    ::testing::Values(
        FaultCase{"RefusedStor", {"--fault", "refuse-stor"}, true, false, {"a.bin"}, "final Upload error.", 2},
        FaultCase{"RefusedDele", {"--fault", "refuse-dele"}, true, true, {"a.bin"}, "final Upload error.", 2},
        FaultCase{"RefusedMkd", {"--fault", "refuse-mkd"}, true, false, {"a.bin"}, "final Upload error.", 2},
        FaultCase{"ClosedMidUpload", {"--fault", "close-mid-transfer"}, true, false, {"a.bin"},
                  "final Upload error.", 2},
        FaultCase{"ClosedMidDownload", {"--fault", "close-mid-transfer"}, false, false, {"big.bin"},
                  "final Download error.", 2},
        FaultCase{"SizeLies", {"--fault", "size-lies"}, false, false, {"big.bin"}, "final Download error.", 2},
        FaultCase{"EndlessListLine", {"--fault", "endless-list-line"}, false, false, {"big.bin"},
                  "final Ftp list failed!", 2},
        FaultCase{"MissingLocalFile", {}, true, false, {"a.bin", "missing.bin"},
                  "Upload error, file not exists: missing.bin", 3},
        FaultCase{"MissingRemoteFile", {}, false, false, {"absent.bin"},
                  "Download error, file not exists: absent.bin", 2},
        FaultCase{"WrongPassword", {}, true, false, {"a.bin"}, "final Ftp login failed!", 1, true, true},
        FaultCase{"NoGreeting", {"--fault", "no-greeting"}, true, false, {"a.bin"}, "final Ftp connect timeout.", 1,
                  true, false, 1000},
        FaultCase{"NoServer", {}, true, false, {"a.bin"}, "final Ftp connection failed", 1, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(FtpTransferProgressTest, BytesBecomePercentUntilTheLastByte)
{
    FtpTransfer transfer;
    QList<QPair<int, int>> seen;
    QObject::connect(&transfer, &AbstractTransfer::updateProgress, [&](int value, int maximum) { seen << qMakePair(value, maximum); });
    const struct
    {
        qint64 bytes, total;
        int value, maximum;
    } cases[] = {{512, 1024, 50, 100}, {1, 3, 33, 100}, {1023, 1024, 99, 100}, {1024, 1024, 0, 0},
                 {0, 1024, 0, 0},      {5, 0, 0, 0},    {5, -1, 0, 0},        {2000, 1024, 100, 100}};
    for (const auto& c : cases) {
        seen.clear();
        transfer.uploadProgress(c.bytes, c.total);
        EXPECT_EQ(seen, (QList<QPair<int, int>>{{c.value, c.maximum}})) << c.bytes << "/" << c.total;
    }
}

TEST_F(FtpTransferTest, NoGreetingReportsBothLinesAndOneDone)
{
    PyFtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("pw"), {"--fault", "no-greeting"})) << peer.error().toStdString();
    ASSERT_TRUE(writeFile(local + "a.bin", "x"));
    connectTo(QStringLiteral("pw"), QStringLiteral("tester"), 800);
    transfer.setTargetDir(local, QStringLiteral("/cfg/"));
    transfer.setFiles({QStringLiteral("a.bin")});
    EXPECT_EQ(upload(), 1);
    EXPECT_EQ(events, (QStringList{"Connecting to: ftp://tester:******@127.0.0.1:21", "final Ftp connection failed",
                                   "final Ftp connect timeout."}));
}

// One object, three runs in a row against a server that greets late (but
// within the time-out): a timer left from an earlier run must not end a later one.
TEST_F(FtpTransferTest, ReusedObjectKeepsEachRunsConnectTimeout)
{
    PyFtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("pw"), {"--fault", "delay-greeting", "--delay", "0.8"}))
        << peer.error().toStdString();
    ASSERT_TRUE(writeFile(local + "a.bin", pattern(1000, 5)));
    connectTo(QStringLiteral("pw"), QStringLiteral("tester"), 2000);
    transfer.setTargetDir(local, QStringLiteral("/cfg/"));
    for (int i = 0; i < 3; ++i) {
        transfer.setFiles({QStringLiteral("a.bin")});
        EXPECT_EQ(upload(), 0) << "run " << i << "\n" << events.join('\n').toStdString();
        EXPECT_FALSE(events.contains("final Ftp connect timeout.")) << "run " << i;
    }
    EXPECT_EQ(readFile(peer.root() + "/cfg/a.bin"), pattern(1000, 5));
}

TEST_F(FtpTransferTest, AbortMidDownloadKeepsTheOldFileAndLeavesNoPartialOne)
{
    PyFtpPeer peer;
    ASSERT_TRUE(writeFile(peer.root() + "/cfg/big.bin", pattern(1 << 20, 6)));
    ASSERT_TRUE(peer.start(QStringLiteral("pw"), {"--throttle", "64"})) << peer.error().toStdString();
    ASSERT_TRUE(writeFile(local + "big.bin", "old contents"));
    connectTo(QStringLiteral("pw"));
    transfer.setTargetDir(local, QStringLiteral("/cfg/"));
    transfer.setFiles({QStringLiteral("big.bin")});
    bool aborted = false;
    QObject::connect(&transfer, &AbstractTransfer::updateProgress, [&](int value, int maximum) {
        if (!aborted && maximum == 100 && value > 0) {
            aborted = true;
            transfer.abort();
        }
    });
    const int code = download(true);
    EXPECT_TRUE(aborted);
    EXPECT_NE(code, 0);
    EXPECT_GT(code, 0);
    EXPECT_EQ(readFile(local + "big.bin"), QByteArray("old contents"));
    EXPECT_EQ(filesUnder(local), QStringList{"big.bin"});
}

TEST_F(FtpTransferTest, PasswordReachesNoSignalLogOrStream)
{
    const QString password = QStringLiteral("Unique-%1-pw").arg(QCoreApplication::applicationPid());
    const QString wrong = QStringLiteral("Wrong-%1-pw").arg(QCoreApplication::applicationPid());
    PyFtpPeer peer;
    ASSERT_TRUE(peer.start(password)) << peer.error().toStdString();
    ASSERT_TRUE(writeFile(local + "a.bin", "payload"));

    const QString errPath = work.path() + "/stderr.txt";
    StderrToFile errors(errPath);
    ASSERT_TRUE(errors.isRedirected());
    QtMessageCapture qtMessages;

    QStringList everything;
    transfer.setTargetDir(local, QStringLiteral("/cfg/"));
    transfer.setFiles({QStringLiteral("a.bin")});
    connectTo(password);
    const int good = upload();
    everything << events << raw;
    transfer.setFiles({QStringLiteral("a.bin")});
    connectTo(wrong);
    const int bad = upload();
    everything << events << raw << messages;

    qtMessages.stop();
    errors.restore();

    EXPECT_EQ(good, 0);
    EXPECT_EQ(bad, 1);
    EXPECT_TRUE(everything.contains("> PASS ******"));
    const QByteArray streams = readFile(errPath) + readFile("crash.log") + qtMessages.messages().join('\n').toUtf8();
    for (const QString& secret : {password, wrong}) {
        EXPECT_FALSE(everything.join('\n').contains(secret)) << secret.toStdString();
        EXPECT_FALSE(streams.contains(secret.toUtf8())) << secret.toStdString();
    }
    EXPECT_FALSE(qtMessages.messages().isEmpty()) << "the debug lines went somewhere else";
}

TEST_F(FtpTransferTest, VsftpdUploadCleanAndRoundTrip)
{
    VsftpdPeer peer;
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    const QByteArray core = pattern(1 << 20, 7);
    const QByteArray named = pattern(12345, 8);
    ASSERT_TRUE(writeFile(local + "core.ubjson", core));
    ASSERT_TRUE(writeFile(local + kCyrillic, named));
    ASSERT_TRUE(writeFile(local + "need_update", "1"));

    connectTo(QString(), QStringLiteral("anonymous"));
    transfer.setTargetDir(local, QStringLiteral("/upload/cfg/"));
    transfer.setFiles({QStringLiteral("core.ubjson"), kCyrillic, QStringLiteral("need_update")});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString() << raw.join('\n').toStdString();
    EXPECT_TRUE(sent().contains("MKD /upload/cfg/"));
    EXPECT_TRUE(sent().contains("OPTS UTF8 ON"));
    EXPECT_TRUE(transfer.client()->utf8Enabled());
    bool ok = false;
    EXPECT_EQ(curlFetch(QString(), "upload/cfg/core.ubjson", &ok), core);
    EXPECT_TRUE(ok);
    EXPECT_EQ(curlFetch(QString(), "upload/cfg/" + kCyrillic, &ok), named);
    EXPECT_TRUE(ok);

    const QString cfg = peer.uploadArea() + "/cfg/";
    for (const char* stale : {"old.yaml", "old.ubjson", "X.YAML"})
        ASSERT_TRUE(writeFile(cfg + stale, "stale"));
    transfer.setFiles({QStringLiteral("core.ubjson")});
    ASSERT_EQ(upload(true), 0) << events.join('\n').toStdString() << raw.join('\n').toStdString();
    EXPECT_EQ(filesUnder(cfg), sorted({"X.YAML", "core.ubjson", kCyrillic}));

    const QString back = work.path() + "/back/";
    QDir().mkpath(back);
    transfer.setTargetDir(back, QStringLiteral("/upload/cfg/"));
    transfer.setFiles({QStringLiteral("core.ubjson"), kCyrillic});
    ASSERT_EQ(download(), 0) << events.join('\n').toStdString();
    EXPECT_EQ(readFile(back + "core.ubjson"), core);
    EXPECT_EQ(readFile(back + kCyrillic), named);
}

} // namespace
