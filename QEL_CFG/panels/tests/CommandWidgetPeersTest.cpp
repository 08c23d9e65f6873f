// The command strip's upload against real peers in a private network: the
// master controller on 127.0.0.1 and the reserve on 127.0.0.2, over FTP
// (two vsftpd), SFTP (one sshd listening on both, chrooted per address) and
// the controller agent (two stand-ins).

#include "CommandStripFixture.h"

#include "AgentStandIn.h"
#include "FtpPeers.h"
#include "SshPeers.h"
#include "ssh/SshHostKeys.h"

#include <ZurerareService.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Gives a file's modification time in nanoseconds, or -1 when stat fails, so a missing file sorts
// ahead of the real ones instead of stopping the comparison. The name passes through
// QFile::encodeName because stat takes the bytes of the local file name encoding.
qint64 stripModifiedNs(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The cast comes before the multiplication so that the product is formed in 64 bits. With 2
    // seconds and 5 nanoseconds the result is 2000000005.
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The plain files of a folder, oldest first. The file system stamps times
// at its clock tick, so files written within one tick tie: a tie keeps the
// install order, which the times cannot tell apart.
QStringList stripArrivalOrder(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    QStringList installOrder = names;
    orderUploadFiles(installOrder);
    // The names are unique within a folder, so the index in installOrder settles every tie and the
    // result does not depend on the order in which the folder was listed.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const qint64 timeA = stripModifiedNs(folder + QLatin1Char('/') + a);
        const qint64 timeB = stripModifiedNs(folder + QLatin1Char('/') + b);
        if (timeA != timeB)
            return timeA < timeB;
        return installOrder.indexOf(a) < installOrder.indexOf(b);
    });
    return names;
}

// need_update follows every file but the state files, and the whole list
// is in the transfers' install order.
void expectInstallOrder(const QStringList& arrived, const QStringList& exported)
{
    // Sorted copies show that the same files arrived, whatever their order. The order itself is
    // checked afterwards on the untouched list, so a missing file and a misplaced one fail in
    // different places.
    QStringList sortedArrived = arrived;
    QStringList sortedExported = exported;
    sortedArrived.sort();
    sortedExported.sort();
    EXPECT_EQ(sortedArrived, sortedExported);
    const int marker = arrived.indexOf(QStringLiteral("need_update"));
    // A fatal check leaves only this helper, not the calling test. It is needed here because
    // indexOf gives -1 without the marker, and the loop below would then start at the first file.
    ASSERT_GE(marker, 0) << arrived.join(' ').toStdString();
    for (int i = marker + 1; i < arrived.size(); ++i)
        EXPECT_TRUE(arrived.at(i).contains(QStringLiteral("state"))) << arrived.join(' ').toStdString();
    // Putting an already ordered list through orderUploadFiles must leave it unchanged. This
    // covers the files ahead of need_update too, which the loop above does not look at.
    QStringList ordered = arrived;
    orderUploadFiles(ordered);
    EXPECT_EQ(ordered, arrived);
}

class StripPeers : public CommandStripTest
{
protected:
    // The network is entered before the base fixture creates the manager and the panel, so
    // everything the test starts later finds the two loopback addresses there.
    void SetUp() override
    {
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        CommandStripTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // setParam would go on to use params while it is still null.
        if (HasFatalFailure())
            return;
        // Regime 1 gives two targets, the master first and then the reserve. The base folder
        // "/home/" becomes the remote folder "/home/Configure/", and the FTP tests replace it with
        // their own.
        setParam("uploadRegime", 1);
        setParam("ip", QStringLiteral("127.0.0.1"));
        setParam("reservedIP", QStringLiteral("127.0.0.2"));
        setParam("configFtpTimeout", 10000);
        setParam("moxaupdPathUploadBin", QStringLiteral("/home/"));
    }

    void TearDown() override
    {
        // The known hosts path is set through a static call and would outlive the fixture, while
        // the file it names lies in the working folder that is removed with the fixture.
        SshHostKeys::setKnownHostsPath(QString());
        CommandStripTest::TearDown();
    }

    // Uploads with accepted options; with `onDialog` set it runs on every
    // turn while the progress dialog shows, otherwise the dialog is closed
    // (after its picture is taken) once it offers Close alone.
    void upload(ScopedPrompts& prompts, const std::function<void(FtpProgressDialog&)>& onDialog = {})
    {
        // The upload call at the end returns only when the run is over, so the timer works from
        // the event loops inside that call. The lambdas hold references to locals of this
        // function, which is sound because the timer is destroyed on return.
        prompts.dialogs = [](QDialog&) { return int(QDialog::Accepted); };
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = shownProgressDialog();
            if (!dialog || !dialog->isVisible())
                return;
            // With a callback set, Close is never clicked here, so the callback has to bring the
            // run to its end or the upload call does not return.
            if (onDialog) {
                onDialog(*dialog);
                return;
            }
            if (QPushButton* close = stripCloseOffered(dialog)) {
                // The picture has to be taken before the click, as the click ends the dialog.
                if (!screenshot.isEmpty())
                    EXPECT_TRUE(dialog->grab().save(QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/")
                                                    + screenshot));
                close->click();
            }
        });
        watcher.start(20);
        panel->configurationUploadFtp();
    }

    // Lists what the export left in the project, to be compared with what arrived. Only plain
    // files are listed, so the "reserv" folder inside "config" does not appear among the master's
    // files.
    QStringList exported(bool reserve) const
    {
        return QDir(project + (reserve ? QStringLiteral("/config/reserv") : QStringLiteral("/config")))
            .entryList(QDir::Files);
    }

    QString screenshot;
};

TEST_F(StripPeers, OverFtpToMasterAndReserve)
{
    ftppeers::VsftpdPeer master;
    ftppeers::VsftpdPeer reserve;
    // The address has to be set before start, since the server begins to listen there. The master
    // keeps the peer's default address.
    reserve.setListenAddress(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(master.start()) << master.error().toStdString();
    ASSERT_TRUE(reserve.start()) << reserve.error().toStdString();
    setParam("ftpRegime", 0);
    setParam("configFtpUser", QStringLiteral("anonymous"));
    setParam("configFtpPass", QStringLiteral("guest"));
    // Replaces the "/home/" of SetUp, so the files go to "/upload/Configure/", which the test
    // reads back as "Configure" below each peer's uploadArea.
    setParam("moxaupdPathUploadBin", QStringLiteral("/upload/"));
    ScopedPrompts prompts;
    upload(prompts);
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    expectInstallOrder(stripArrivalOrder(master.uploadArea() + QStringLiteral("/Configure")), exported(false));
    expectInstallOrder(stripArrivalOrder(reserve.uploadArea() + QStringLiteral("/Configure")), exported(true));
    // Each controller has its own export: the reserve's documents say so.
    EXPECT_NE(readTestFile(master.uploadArea() + QStringLiteral("/Configure/configuration.zip")), QByteArray("<missing>"));
}

TEST_F(StripPeers, OverSftpToMasterAndReserve)
{
    sshpeers::SshdPeer sshd;
    QTemporaryDir chroots;
    const QString masterRoot = chroots.path() + QStringLiteral("/master");
    const QString reserveRoot = chroots.path() + QStringLiteral("/reserve");
    // The parent comes first in the list so that the folders below it can be reached.
    // QTemporaryDir creates its folder for the owner alone, and mode 0755 lets other users pass
    // through without being able to write.
    for (const QString& folder : {chroots.path(), masterRoot, reserveRoot}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    // ChrootDirectory wants every component root-owned and closed to others:
    // the roots are bound below sshd's own /run.
    sshd.setExtraConfig(QStringLiteral("ListenAddress 127.0.0.2\n"
                                       "Match LocalAddress 127.0.0.1\n  ChrootDirectory /run/strip-master\n"
                                       "  ForceCommand internal-sftp\n"
                                       "Match LocalAddress 127.0.0.2\n  ChrootDirectory /run/strip-reserve\n"
                                       "  ForceCommand internal-sftp\n"));
    // The two-argument form of arg fills %1 and %2 in one pass. The steps are chained with &&, so
    // a failed mkdir or mount stops the setup instead of leaving a chroot on an empty folder.
    sshd.setLaunchSetup(QStringLiteral("mkdir -p /run/strip-master /run/strip-reserve"
                                       " && mount --bind '%1' /run/strip-master && mount --bind '%2' /run/strip-reserve")
                            .arg(masterRoot, reserveRoot));
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    // The chroot itself may not belong to the login user, so a "home" folder owned by that user is
    // where the upload can create "Configure". A bind mount shows the same directory, so folders
    // made after the server has started are visible inside the chroot.
    for (const QString& root : {masterRoot, reserveRoot}) {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home")));
        ASSERT_EQ(::chown(QFile::encodeName(root + QStringLiteral("/home")).constData(), sshd.uid(), gid_t(sshd.uid())),
                  0);
    }
    const QByteArray line = sshd.knownHostsLine();
    ASSERT_TRUE(line.startsWith("127.0.0.1 "));
    const QString knownHosts = root + QStringLiteral("/known_hosts");
    ASSERT_TRUE(sshpeers::writeFile(knownHosts, line + "127.0.0.2" + line.mid(9), 0600));
    SshHostKeys::setKnownHostsPath(knownHosts);
    setParam("ftpRegime", 2);
    setParam("configFtpUser", sshd.user());
    setParam("configFtpPass", sshd.password());
    ScopedPrompts prompts;
    upload(prompts);
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    expectInstallOrder(stripArrivalOrder(masterRoot + QStringLiteral("/home/Configure")), exported(false));
    expectInstallOrder(stripArrivalOrder(reserveRoot + QStringLiteral("/home/Configure")), exported(true));
}

TEST_F(StripPeers, DownloadOverFtpAndOneFromAServerThatIsGone)
{
    ftppeers::VsftpdPeer master;
    ASSERT_TRUE(master.start()) << master.error().toStdString();
    setParam("ftpRegime", 0);
    setParam("configFtpUser", QStringLiteral("anonymous"));
    setParam("configFtpPass", QStringLiteral("guest"));
    setParam("moxaupdPathUploadBin", QStringLiteral("/upload/"));
    const QByteArray archive = ftppeers::pattern(300000, 3);
    ASSERT_TRUE(ftppeers::writeFile(master.uploadArea() + QStringLiteral("/Configure/configuration.zip"), archive));
    // Made outside both blocks, so the final count covers the good download and the failed one
    // together.
    QSignalSpy complete(panel, &CommandWidget::configurationDownloadComplete);
    {
        ScopedPrompts prompts(QMessageBox::Yes);
        prompts.dialogs = chooseMode(QStringLiteral("Load to new directory"));
        prompts.folders = QStringList{root + QStringLiteral("/fetched")};
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/fetched")));
        panel->configurationDownload();
        EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
        EXPECT_EQ(readTestFile(root + QStringLiteral("/fetched/config/configuration.zip")), archive);
        // The archive is already on disk when the download call returns, but the completion signal
        // follows later from the event loop and has to be waited for.
        ASSERT_TRUE(complete.wait(10000));
    }
    master.stop();
    {
        ScopedPrompts prompts(QMessageBox::Yes);
        prompts.dialogs = chooseMode(QStringLiteral("Load to new directory"));
        prompts.folders = QStringList{root + QStringLiteral("/second")};
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/second")));
        panel->configurationDownload();
        EXPECT_EQ(boxTexts(prompts), QStringList{"Could not retrieve configuration archive from device."});
        // Hidden files are listed as well, so a partial file left under a dotted name would also
        // be noticed.
        EXPECT_TRUE(QDir(root + QStringLiteral("/second/config")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The completion signal of a good download comes no earlier than 1500 ms after its start,
        // so a silence of 1800 ms shows that none was scheduled.
        EXPECT_FALSE(complete.wait(1800));
    }
    EXPECT_EQ(complete.count(), 1);
}

class StripAgents : public StripPeers
{
protected:
    void SetUp() override
    {
        StripPeers::SetUp();
        if (HasFatalFailure())
            return;
        // Regime 1 selects the agent transfer. These values are set after the parent's SetUp,
        // whose addresses and "/home/" folder stay in force.
        setParam("ftpRegime", 1);
        setParam("configFtpUser", QStringLiteral("root"));
        setParam("configFtpPass", QStringLiteral("secret"));
    }

    // Joins the file names of an agent's requests in the order they were received, which is what
    // expectInstallOrder needs. A request without "files" adds nothing, since a missing JSON value
    // converts to an empty array.
    static QStringList requestedNames(const AgentStandIn& agent)
    {
        QStringList names;
        for (const QJsonObject& request : agent.requests())
            for (const QJsonValue& file : request.value(QStringLiteral("files")).toArray())
                names << file.toObject().value(QStringLiteral("name")).toString();
        return names;
    }

    AgentStandIn master;
    AgentStandIn reserve;
};

TEST_F(StripAgents, ThroughTheAgentToMasterAndReserve)
{
    ASSERT_TRUE(master.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1")})) << master.error().toStdString();
    ASSERT_TRUE(reserve.start({QStringLiteral("--host"), QStringLiteral("127.0.0.2")})) << reserve.error().toStdString();
    // Set before the upload, because the helper looks at the name when the dialog offers Close.
    screenshot = QStringLiteral("upload_dialog.png");
    ScopedPrompts prompts;
    upload(prompts);
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    // The whole export travels in a single request per controller. The order is therefore read
    // from the request and not from file times, and the sandbox is only compared by the number of
    // files.
    ASSERT_EQ(master.requests().size(), 1);
    ASSERT_EQ(reserve.requests().size(), 1);
    expectInstallOrder(requestedNames(master), exported(false));
    expectInstallOrder(requestedNames(reserve), exported(true));
    EXPECT_EQ(QDir(master.sandbox() + QStringLiteral("/home/Configure")).entryList(QDir::Files).size(),
              exported(false).size());
    EXPECT_EQ(QDir(reserve.sandbox() + QStringLiteral("/home/Configure")).entryList(QDir::Files).size(),
              exported(true).size());
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/upload_dialog.png")));
}

TEST_F(StripAgents, StopDuringTheMasterLeavesTheReserveUntransferred)
{
    // The master never answers its first request.
    ASSERT_TRUE(master.start({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--silent"),
                              QStringLiteral("1")}))
        << master.error().toStdString();
    ASSERT_TRUE(reserve.start({QStringLiteral("--host"), QStringLiteral("127.0.0.2")})) << reserve.error().toStdString();
    ScopedPrompts prompts;
    bool stopped = false;
    upload(prompts, [&](FtpProgressDialog& dialog) {
        // The callback runs on each timer turn, so it waits until the master has logged the
        // request it leaves unanswered. The flag keeps later turns from clicking Stop again while
        // the run winds down.
        if (stopped || master.records(QStringLiteral("no-reply")).isEmpty())
            return;
        stopped = true;
        dialog.findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
    });
    EXPECT_TRUE(stopped);
    // No connection was even opened to the reserve, so Stop ends the whole run and not just the
    // current target.
    EXPECT_TRUE(reserve.records(QStringLiteral("connected")).isEmpty());
    EXPECT_TRUE(reserve.requests().isEmpty());
    EXPECT_TRUE(panel->uploadButton()->isEnabled());
}

} // namespace
