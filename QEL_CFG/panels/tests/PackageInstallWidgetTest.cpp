/*
 * Drives the package dialog through version checks and installs without a real controller, using
 * rows whose transfer or shell kinds cannot be served. The fixture supplies the table definition,
 * a folder of version files and a handler that records message boxes. A test first loads rows with
 * readLocalPackage, then starts a run by slot name and checks what was queued before the event
 * loop works on it. It then waits until the finish timer id is back at -1 before it looks at the
 * outcome.
 */
#include "PackageInstallModel.h"
#include "PackageInstallWidget.h"
#include "PackageTestDocuments.h"

#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTableRow.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>
#include <PeerProcess.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>

#include <sys/stat.h>

namespace {



// True when the file opened and took all the bytes. The file closes as the function returns, so a
// reader that follows sees the whole content.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class PackageDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        definition = installDefinition();
        // Boxes are recorded and answered with Ok, so no modal box stops a test. The handler
        // captures this fixture, which is why TearDown removes it before the fixture is destroyed.
        UserPrompts::setBoxHandler([this](const UserPrompts::Box &box) {
            boxes.append(box);
            return QMessageBox::Ok;
        });
        ASSERT_TRUE(packageFolder.isValid());
        ASSERT_TRUE(writeText(packageFolder.filePath("notes.txt"), "not a version\n"));
        // A second version file that sorts after runtime-install.txt. If the dialog took the last
        // match, the rows would show 9.9 and zeta instead of 2.4.1 and runtime.
        ASSERT_TRUE(writeText(packageFolder.filePath("zeta-install.txt"), "9.9\n"));
        ASSERT_TRUE(writeText(packageFolder.filePath("runtime-install.txt"), " 2.4.1 \n"));
        ASSERT_TRUE(writeText(packageFolder.filePath("runtime.bin"), "binary"));
    }
    void TearDown() override { UserPrompts::setBoxHandler({}); }

    // One controller's parameters. The tests vary the address, the two kinds and _use, which
    // decides whether a run queues tasks for the row.
    QVariantMap row(const QString &ip, int ftpRegime, int sshRegime, bool use = true) const
    {
        return QVariantMap{{"ip", ip},
                           {"_use", use},
                           {"local_dir", packageFolder.path()},
                           {"remote_dir", "/home/"},
                           {"configFtpUser", "scada"},
                           {"configFtpPass", "pw-unique-7f3a"},
                           {"configFtpTimeout", 3000},
                           {"ftpRegime", ftpRegime},
                           {"sshRegime", sshRegime},
                           {"initSystem", 4},
                           {"os", "linux"}};
    }

    // Reads the table behind the model by column name, so it does not depend on which columns are
    // shown or in what order.
    QString cell(PackageInstallWidget &dialog, int row, const char *column) const
    {
        return dialog.packageModel->table.row(row)->valueByName(QString::fromLatin1(column)).scalarText();
    }

    std::unique_ptr<TreeItemConfig> definition;
    QList<UserPrompts::Box> boxes;
    QTemporaryDir packageFolder;
};

} // namespace

TEST_F(PackageDialog, RowsAndLocalVersionFromTheSortedVersionFile)
{
    PackageInstallWidget dialog(definition.get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Firmware check and update"));
    EXPECT_EQ(definition->keyFields, QStringList{"ip"});
    EXPECT_FALSE(definition->rowsEditable);
    // The second row has _use off and still counts as a table row; the flag matters when a run
    // starts.
    ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("10.0.0.1", 2, 2), row("10.0.0.2", 2, 2, false)})));
    ASSERT_EQ(dialog.packageModel->rowCount(), 2);
    // The file holds " 2.4.1 " with spaces and a line end, so the version is trimmed. The package
    // name is the file name without "-install.txt".
    EXPECT_EQ(cell(dialog, 0, "local_version"), QStringLiteral("2.4.1"));
    EXPECT_EQ(cell(dialog, 0, "package_name"), QStringLiteral("runtime"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(dialog.progressIndicator->isVisible());
    EXPECT_TRUE(dialog.toolBar->isEnabled());
}

TEST_F(PackageDialog, NoVersionFileRefusesTheRows)
{
    QTemporaryDir empty;
    // The content looks like a version, but the name does not end in -install.txt, so the file
    // must not be picked.
    ASSERT_TRUE(writeText(empty.filePath("readme.txt"), "1.0"));
    PackageInstallWidget dialog(definition.get());
    QVariantMap bare = row("10.0.0.3", 2, 2);
    bare["local_dir"] = empty.path();
    EXPECT_FALSE(dialog.readLocalPackage(rowsDocument({bare})));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.at(0).text, QStringLiteral("Could not find any Velmar version at ") + empty.path());
    EXPECT_EQ(boxes.at(0).parent, nullptr);
}

// No transfer or shell for a kind outside the factories' ranges: the row is
// reported with the kind, the queue is dropped and the tool bar comes back.
TEST_F(PackageDialog, KindWithoutTransferOrShellIsReported)
{
    // The kinds are chosen so that each run fails at a known point. In the last case both kinds
    // are unusable and the shell is the one reported, so an install looks at the shell first.
    const struct
    {
        bool install;
        int ftpRegime;
        int sshRegime;
        const char *detail;
    } cases[] = {{false, 9, 2, "No transfer for the transfer kind 9."},
                 {true, 2, 7, "No shell for the shell kind 7."},
                 {true, -1, 7, "No shell for the shell kind 7."}};
    for (const auto &c : cases) {
        // The list belongs to the fixture and would otherwise carry the previous case's box into
        // the count below.
        boxes.clear();
        PackageInstallWidget dialog(definition.get());
        ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("10.0.0.1", c.ftpRegime, c.sshRegime),
                                                      row("10.0.0.2", c.ftpRegime, c.sshRegime)})));
        QSignalSpy progress(&dialog, &PackageInstallWidget::progress);
        QMetaObject::invokeMethod(&dialog, c.install ? "install" : "checkVersions");
        // Two rows give 2 tasks for a check and 6 for an install, three per row. The total is read
        // before the event loop runs, while nothing has failed yet.
        EXPECT_EQ(dialog.taskTotal, c.install ? 6 : 2);
        EXPECT_FALSE(dialog.toolBar->isEnabled());
        ASSERT_TRUE(waitForCondition([&] { return !boxes.isEmpty() && dialog.finishTimerId == -1; }, 10000));
        ASSERT_EQ(boxes.size(), 1) << c.detail;
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.at(0).title, QStringLiteral("Network error"));
        EXPECT_EQ(boxes.at(0).text, QStringLiteral("Error while connecting to 10.0.0.1.\r\n") + c.detail);
        EXPECT_EQ(boxes.at(0).parent, &dialog);
        EXPECT_TRUE(dialog.taskQueue.isEmpty());
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), (QList<QVariant>{0, 0}));
        EXPECT_TRUE(dialog.toolBar->isEnabled());
        // This dialog is never shown, so isVisible would be false in either state; isVisibleTo
        // tells whether the bar itself is hidden.
        EXPECT_FALSE(dialog.progressIndicator->isVisibleTo(&dialog));
    }
}

TEST_F(PackageDialog, PrivateTemporaryFolderPerRow)
{
    PackageInstallWidget dialog(definition.get());
    ASSERT_TRUE(dialog.readLocalPackage(
        rowsDocument({row("10.0.0.1", 9, 2, false), row("10.0.0.2", 9, 2), row("10.0.0.3", 9, 2)})));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(dialog.tempRoot()).constData(), &info), 0);
    // The mask keeps the permission bits: the folder is open to its owner and to nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(dialog.tempRoot().startsWith(QDir::tempPath() + QStringLiteral("/Crateman")));
    // A row's folder is named by the package, two underscores and the row index. The file planted
    // here stands for leftovers of an earlier run.
    const QString folder = dialog.tempRoot() + QStringLiteral("/runtime__2/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeText(folder + QStringLiteral("runtime-install.txt"), "old"));
    QMetaObject::invokeMethod(&dialog, "checkVersions");
    // The unused row 0 gets no task; row 2's folder is emptied first.
    ASSERT_EQ(dialog.taskTotal, 2);
    EXPECT_TRUE(QFileInfo::exists(dialog.tempRoot() + QStringLiteral("/runtime__1/")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("runtime-install.txt")));
    EXPECT_FALSE(QFileInfo::exists(dialog.tempRoot() + QStringLiteral("/runtime__0/")));
    // Kind 9 has no transfer, so the run ends with an error box. Waiting for it keeps the dialog
    // alive until its timers are done.
    ASSERT_TRUE(waitForCondition([&] { return dialog.finishTimerId == -1 && !boxes.isEmpty(); }, 10000));
}

TEST_F(PackageDialog, ProgressBarAndToolBarStates)
{
    PackageInstallWidget dialog(definition.get());
    // isVisible is true only when the parents are shown too, so the dialog must be on screen for
    // this table.
    dialog.show();
    // The bar shows while val is below max: 2 of 3 shows it, 3 of 3 and 0 of 0 hide it. The step 5
    // of 10 after a hidden state checks that it comes back.
    const struct
    {
        int val;
        int max;
        bool barShown;
    } steps[] = {{0, 3, true}, {2, 3, true}, {3, 3, false}, {0, 0, false}, {5, 10, true}, {10, 10, false}};
    for (const auto &step : steps) {
        emit dialog.progress(step.val, step.max);
        EXPECT_EQ(dialog.progressIndicator->isVisible(), step.barShown) << step.val << "/" << step.max;
        EXPECT_EQ(dialog.hostLabel->isVisible(), step.barShown);
        EXPECT_EQ(dialog.toolBar->isEnabled(), !step.barShown);
        EXPECT_EQ(dialog.progressIndicator->maximum(), step.max);
    }
}

TEST_F(PackageDialog, ToolBarActionsShowTheirIcons)
{
    PackageInstallWidget dialog(definition.get());
    for (const char *name : {"checkVersions", "installUpdate"}) {
        const QAction *action = dialog.toolBar->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        // An icon whose image could not be loaded has no sizes, so this catches a missing
        // resource.
        EXPECT_FALSE(action->icon().availableSizes().isEmpty()) << name;
    }
}

TEST_F(PackageDialog, AllCurrentInstallQueuesNothing)
{
    PackageInstallWidget dialog(definition.get());
    // The single row has _use off, which leaves the install without a task.
    ASSERT_TRUE(dialog.readLocalPackage(rowsDocument({row("10.0.0.1", 2, 2, false)})));
    QSignalSpy progress(&dialog, &PackageInstallWidget::progress);
    QMetaObject::invokeMethod(&dialog, "install");
    EXPECT_EQ(dialog.taskTotal, 0);
    // With an empty queue no task timer starts, but the finish timer does, so the run still ends
    // through the event loop.
    EXPECT_EQ(dialog.taskTimerId, -1);
    EXPECT_NE(dialog.finishTimerId, -1);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress.at(0), (QList<QVariant>{0, 0}));
    ASSERT_TRUE(waitForCondition([&] { return dialog.finishTimerId == -1; }, 10000));
    EXPECT_TRUE(boxes.isEmpty());
}
