// The package dialog against the controller stand-in: sshd with a recorder
// account whose SFTP is chrooted to a fixture tree, in a private network.

#include "PackageInstallModel.h"
#include "PackageInstallWidget.h"

#include "PackageTestDocuments.h"
#include "RemotePeers.h"
#include "ssh/SshHostKeys.h"

#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTableRow.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QSignalSpy>
#include <QToolBar>

#include <sys/stat.h>

#include <algorithm>

namespace {

// A second spelling of the stand-in's address, so that two rows (keyed by
// address) reach the same sshd.
const QString kOtherSpelling = QStringLiteral("127.000.000.001");


// Drives the package dialog against a real SSH server and checks what the user sees, which
// commands ran and which files arrived. The fixture starts the server, registers its host key,
// creates a local package and records message boxes instead of showing them. A test prepares
// remote folders and command answers, loads rows into a dialog, starts a check or an install, and
// waits until the dialog is idle. Host key path and box handler are global, so TearDown() resets
// both.
qint64 modifiedNs(const QString &path)
{
    struct stat info{};
    // A missing file gives -1, which is below the 0 the install test starts from and so fails its
    // order check.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Widened to 64 bits before the multiplication, since seconds times 1000000000 do not fit in
    // 32 bits.
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

class PackagePeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The network has to be in place before the server starts listening in it.
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
        const QByteArray line = peer.sshd().knownHostsLine();
        ASSERT_TRUE(line.startsWith("127.0.0.1 "));
        // The address at the start of the line is 9 characters long, so mid(9) keeps the space and
        // the key. The file thus lists the same key under both spellings, and rows using either
        // can verify the host.
        ASSERT_TRUE(sshpeers::writeFile(work.filePath("known_hosts"),
                                        line + kOtherSpelling.toLatin1() + line.mid(9), 0600));
        SshHostKeys::setKnownHostsPath(work.filePath("known_hosts"));

        definition = installDefinition();
        // Answers each box with Ok, so a test never blocks on a dialog. The handler captures this
        // and must be taken out before the fixture is destroyed.
        UserPrompts::setBoxHandler([this](const UserPrompts::Box &box) {
            boxes.append(box);
            return QMessageBox::Ok;
        });
        package = work.path() + QStringLiteral("/package/");
        // Alphabetical order would put the afterUpdate script first and the beforeUpdate script
        // last, the reverse of the install order, so an upload in plain name order shows up in the
        // test.
        for (const char *name : {"a_afterUpdate.sh", "m.bin", "z_beforeUpdate.sh"})
            ASSERT_TRUE(sshpeers::writeFile(package + QLatin1String(name), QByteArray(name) + "\n"));
        ASSERT_TRUE(sshpeers::writeFile(package + QStringLiteral("runtime-install.txt"), "2.4.1\n"));
    }
    void TearDown() override
    {
        UserPrompts::setBoxHandler({});
        SshHostKeys::setKnownHostsPath(QString());
    }

    // The folder is created by the test's own user, so it is handed to the recorder account, which
    // needs to write there during an upload. Parent folders made along the way keep their owner.
    bool makeRemoteFolder(const QString &remote)
    {
        return QDir().mkpath(peer.inTree(remote))
               && ::chown(QFile::encodeName(peer.inTree(remote)).constData(), peer.sshd().uid(),
                          gid_t(peer.sshd().uid())) == 0;
    }

    // One package row as the dialog reads it. The address is the row's key, so two rows in one
    // document need different spellings.
    QVariantMap row(const QString &ip, const QString &remoteDir) const
    {
        return QVariantMap{{"ip", ip},
                           {"_use", true},
                           {"local_dir", package},
                           {"remote_dir", remoteDir},
                           {"configFtpUser", peer.user()},
                           {"configFtpPass", peer.password()},
                           {"configFtpTimeout", 5000},
                           {"ftpRegime", 2},
                           {"sshRegime", 2},
                           {"initSystem", 4}};
    }

    static QString cell(PackageInstallWidget &dialog, int row, const char *column)
    {
        return dialog.packageModel->table.row(row)->valueByName(QString::fromLatin1(column)).scalarText();
    }

    // Idle means that neither timer runs, no task is queued and the toolbar is usable again. An
    // empty queue alone is not enough, as the last task may still be running.
    static bool finished(PackageInstallWidget &dialog)
    {
        return dialog.taskTimerId == -1 && dialog.finishTimerId == -1 && dialog.taskQueue.isEmpty()
               && dialog.toolBar->isEnabled();
    }

    // Looks at the background of the installed version cell. The column is converted first,
    // because the view's index can differ from the model's; a cell without a brush counts as not
    // red.
    static bool red(PackageInstallWidget &dialog, int row)
    {
        PackageInstallModel *model = dialog.packageModel;
        const QVariant brush = model->index(row, model->visibleColumn(model->installedVersionColumn))
                                   .data(Qt::BackgroundRole);
        return brush.canConvert<QBrush>() && brush.value<QBrush>().color() == QColor(255, 108, 112);
    }

    remotepeers::ControllerPeer peer;
    QTemporaryDir work;
    // Ends with a slash, as file names are appended to it directly.
    QString package;
    // Dialogs receive a raw pointer to it, so it has to outlive them; as a fixture member it does.
    std::unique_ptr<TreeItemConfig> definition;
    QList<UserPrompts::Box> boxes;
};

} // namespace

// Each row's version file comes from its own remote folder: the current one
// is unticked, a differing one is red and stays ticked, a missing one is empty.
TEST_F(PackagePeer, CheckVersions)
{
    const struct
    {
        const char *remoteDir;
        // The blank before 2.3.9 and the line ends must be gone from the cell, so the text is
        // trimmed before it is shown and compared.
        const char *remoteVersion; // nullptr: no file
        const char *installed;
        bool ticked;
        bool red;
    } cases[] = {{"/home/current/", "2.4.1\n", "2.4.1", false, false},
                 {"/home/old/", " 2.3.9\n", "2.3.9", true, true},
                 {"/home/none/", nullptr, "", true, false}};
    for (const auto &c : cases) {
        ASSERT_TRUE(makeRemoteFolder(c.remoteDir));
        if (c.remoteVersion)
            ASSERT_TRUE(peer.writeRemote(QString::fromLatin1(c.remoteDir) + "runtime-install.txt", c.remoteVersion));
        PackageInstallWidget dialog(definition.get());
        ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("127.0.0.1", c.remoteDir)})));
        // Created before the check starts, so that the opening report of 0 out of 1 is caught as
        // well.
        QSignalSpy progress(&dialog, &PackageInstallWidget::progress);
        QMetaObject::invokeMethod(&dialog, "checkVersions");
        ASSERT_TRUE(waitForCondition([&] { return finished(dialog); }, 30000)) << c.remoteDir;
        EXPECT_TRUE(boxes.isEmpty()) << (boxes.isEmpty() ? "" : boxes.at(0).text.toStdString());
        EXPECT_EQ(cell(dialog, 0, "installed_version"), QString::fromLatin1(c.installed)) << c.remoteDir;
        EXPECT_EQ(dialog.packageModel->table.row(0)->variantByName("_use").toBool(), c.ticked) << c.remoteDir;
        EXPECT_EQ(red(dialog, 0), c.red) << c.remoteDir;
        // Stops here if reports are missing, because first() and last() need a list that is not
        // empty.
        ASSERT_GE(progress.size(), 2);
        EXPECT_EQ(progress.first(), (QList<QVariant>{0, 1}));
        EXPECT_EQ(progress.last(), (QList<QVariant>{1, 1}));
    }
    // The dialog after a check of all three, for the eye.
    {
        PackageInstallWidget dialog(definition.get());
        ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("127.0.0.1", "/home/current/"),
                                                          row(kOtherSpelling, "/home/old/")})));
        QMetaObject::invokeMethod(&dialog, "checkVersions");
        ASSERT_TRUE(waitForCondition([&] { return finished(dialog); }, 30000));
        EXPECT_TRUE(red(dialog, 1));
        dialog.resize(1000, 300);
        dialog.show();
        const QString shot = QStringLiteral(SCADA_BINARY_DIR "/screenshots/package_dialog_after_check.png");
        // QPixmap::save() does not create folders.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        EXPECT_TRUE(dialog.grab().save(shot));
    }
    // The shell was never used for a check.
    EXPECT_TRUE(peer.commands().isEmpty());

    // No server: "?" and the network error without detail.
    peer.stopSsh();
    PackageInstallWidget dialog(definition.get());
    ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("127.0.0.1", "/home/current/")})));
    QMetaObject::invokeMethod(&dialog, "checkVersions");
    ASSERT_TRUE(waitForCondition([&] { return finished(dialog) && !boxes.isEmpty(); }, 30000));
    EXPECT_EQ(cell(dialog, 0, "installed_version"), QStringLiteral("?"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Network error"));
    EXPECT_EQ(boxes.at(0).text, QStringLiteral("Error while connecting to 127.0.0.1."));
}


// Two rows: stop, upload and start for each in turn; the files arrive in
// install order and the rows show the installed version.
TEST_F(PackagePeer, InstallTwoRows)
{
    const QByteArray stop = "service scada stop && echo '1'";
    // The trailing blank is part of the command: the recorded commands are compared byte for byte.
    const QByteArray start = "service scada start && echo '1' ";
    ASSERT_TRUE(peer.answer(stop, "1\n"));
    // The answer has a line before the 1, so success depends on the final line and not on the
    // whole output.
    ASSERT_TRUE(peer.answer(start, "stopped\n1\n"));
    ASSERT_TRUE(makeRemoteFolder("/home/one/"));
    ASSERT_TRUE(makeRemoteFolder("/home/two/"));
    PackageInstallWidget dialog(definition.get());
    ASSERT_TRUE(dialog.readLocalPackage(
        rowsDocument({row("127.0.0.1", "/home/one/"), row(kOtherSpelling, "/home/two/")})));
    ASSERT_EQ(dialog.packageModel->rowCount(), 2);
    // After each task: the commands so far and whether row one's files are there.
    QList<QPair<int, bool>> steps;
    QObject::connect(&dialog, &PackageInstallWidget::progress, [&](int val, int max) {
        // Leaves out the report at 0 and those with another maximum, so one entry per finished
        // task remains.
        if (max == 6 && val > 0)
            steps.append({int(peer.commands().size()), QFileInfo::exists(peer.inTree("/home/one/m.bin"))});
    });
    // A message handler is a plain function pointer, so its lambda cannot capture; a static list
    // is reachable without that. It is cleared because it outlives a single run of the test.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { messages.append(text); });
    QMetaObject::invokeMethod(&dialog, "install");
    // Two rows with three tasks each: stop, upload and start.
    EXPECT_EQ(dialog.taskTotal, 6);
    const bool done = waitForCondition([&] { return finished(dialog) && peer.commands().size() >= 4; }, 60000);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done);
    // The first stop gives {1, false}, its upload {1, true} and its start {2, true}. The second
    // row adds a command at its stop and at its start, so the count goes 3, 3, 4. The first row is
    // finished before the second one is stopped.
    EXPECT_EQ(steps, (QList<QPair<int, bool>>{{1, false}, {1, true}, {2, true}, {3, true}, {3, true}, {4, true}}));
    // Without any messages the password check below would pass without having tested anything.
    ASSERT_FALSE(messages.isEmpty());
    for (const QString &message : messages)
        EXPECT_FALSE(message.contains(peer.password())) << message.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << (boxes.isEmpty() ? "" : boxes.at(0).text.toStdString());
    EXPECT_EQ(peer.commands(), (QList<QByteArray>{stop, start, stop, start}));
    const QStringList installOrder{"z_beforeUpdate.sh", "m.bin", "runtime-install.txt", "a_afterUpdate.sh"};
    for (const char *remote : {"/home/one/", "/home/two/"}) {
        qint64 previous = 0;
        for (const QString &name : installOrder) {
            const QString path = peer.inTree(QString::fromLatin1(remote) + name);
            EXPECT_EQ(sshpeers::readFile(path), sshpeers::readFile(package + name)) << name.toStdString();
            const qint64 at = modifiedNs(path);
            // Equal times are allowed, as two quick uploads can fall on the same timestamp; a
            // later file must just not be older.
            EXPECT_GE(at, previous) << remote << name.toStdString();
            previous = at;
        }
    }
    EXPECT_EQ(cell(dialog, 0, "installed_version"), QStringLiteral("2.4.1"));
    EXPECT_EQ(cell(dialog, 1, "installed_version"), QStringLiteral("2.4.1"));
}

// A stop that does not print a final "1": the network error with the output
// and the error text, and nothing more runs.
TEST_F(PackagePeer, StopWithoutFinalOneDropsTheQueue)
{
    const QByteArray stop = "service scada stop && echo '1'";
    ASSERT_TRUE(peer.answer(stop, "scada: unrecognized service\n", 0));
    ASSERT_TRUE(makeRemoteFolder("/home/one/"));
    PackageInstallWidget dialog(definition.get());
    ASSERT_TRUE(dialog.readLocalPackage(
        rowsDocument({row("127.0.0.1", "/home/one/"), row(kOtherSpelling, "/home/two/")})));
    QSignalSpy progress(&dialog, &PackageInstallWidget::progress);
    QMetaObject::invokeMethod(&dialog, "install");
    ASSERT_TRUE(waitForCondition([&] { return finished(dialog) && !boxes.isEmpty(); }, 30000));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Network error"));
    // The text is the connection line, the command's output with its own line end, then "ERR:"
    // followed by an error text that is empty here.
    EXPECT_EQ(boxes.at(0).text,
              QStringLiteral("Error while connecting to 127.0.0.1.\r\nscada: unrecognized service\n\r\nERR:\r\n"));
    // The progress is reset to 0 out of 0 when the queue is dropped.
    EXPECT_EQ(progress.last(), (QList<QVariant>{0, 0}));
    // One command in total: neither the first row's start nor the second row's stop was sent. That
    // is why the second remote folder is not created in this test.
    EXPECT_EQ(peer.commands(), (QList<QByteArray>{stop}));
    EXPECT_FALSE(QFileInfo::exists(peer.inTree("/home/one/m.bin")));
    EXPECT_TRUE(dialog.taskQueue.isEmpty());
    EXPECT_EQ(cell(dialog, 0, "installed_version"), QString());
}
