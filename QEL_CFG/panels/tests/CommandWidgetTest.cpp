/*
 * Drives the command strip by setting controller parameters, scripting the answers to its dialogs
 * and calling its upload or download, then checks folders, recorded boxes and signals. Those calls
 * return only when the run has ended, so timers and ProgressShowWatch act from the event loops
 * inside them to close the dialog, clear the project or note times. A good download goes on after
 * its call returns: the completion signal comes later, and after an overwrite the debug window
 * resumes later still. Clearing the project destroys the panel, so those tests set the fixture's
 * pointer to null before going on.
 */
#include "CommandStripFixture.h"

#include <QDebug>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

// The controller's command strip: upload targets from the controller's
// settings, the export flag words, the skipped targets, and the download in
// both modes with the debug window's suspension around it.

namespace {

using Strip = CommandStripTest;

TEST_F(Strip, ButtonsInOrderAndTheDebugButtonAsksForTheTagWindow)
{
    // findChildren returns the buttons in the order they became children of the panel, which
    // differs from their order on screen. The layout is therefore checked separately below.
    QStringList texts;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        texts << button->text();
    EXPECT_EQ(texts, (QStringList{"Configuration update", "Download configuration", "Broadcast", "Debug configuration"}));
    // Layout order: the debug button comes first, then a stretch.
    QLayout* row = panel->layout()->itemAt(0)->layout();
    ASSERT_NE(row, nullptr);
    // Four buttons and the stretch make five items. The stretch has no widget and is recognised by
    // its spacerItem.
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(0)->widget(), panel->debugButton());
    EXPECT_EQ(row->itemAt(1)->widget(), panel->uploadButton());
    EXPECT_EQ(row->itemAt(2)->widget(), panel->downloadButton());
    EXPECT_EQ(row->itemAt(3)->widget(), panel->broadcastButton());
    EXPECT_NE(row->itemAt(4)->spacerItem(), nullptr);
    QSignalSpy asked(panel, &CommandWidget::showTagsWindow);
    panel->debugButton()->click();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).value<ConfigurationItem*>(), controller);
    // Broadcast is wired to nothing: a click asks nothing and sends nothing.
    ScopedPrompts prompts;
    panel->broadcastButton()->click();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_TRUE(prompts.dialogNames.isEmpty());
}

TEST_F(Strip, TargetsFollowTheUploadRegimeAndTheAddressFallbacks)
{
    const struct
    {
        int regime;
        const char* master;  // ip_master_for_upload
        const char* reserve; // ip_reserv_for_upload
        const char* targets; // address and local folder below the project, per target
    } cases[] = {
        {0, "0.0.0.0", "0.0.0.0", "10.0.0.1 config/"},
        {1, "0.0.0.0", "0.0.0.0", "10.0.0.1 config/|10.0.0.2 config/reserv/"},
        {2, "0.0.0.0", "0.0.0.0", "10.0.0.2 config/reserv/"},
        {3, "0.0.0.0", "0.0.0.0", ""},
        {1, "192.168.1.5", "192.168.1.6", "192.168.1.5 config/|192.168.1.6 config/reserv/"},
        // Only "0.0.0.0" falls back; an empty text is used as it is.
        {1, "", "", " config/| config/reserv/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regime);
        SCOPED_TRACE(c.master);
        setParam("uploadRegime", c.regime);
        setParam("ip_master_for_upload", QLatin1String(c.master));
        setParam("ip_reserv_for_upload", QLatin1String(c.reserve));
        QStringList targets;
        for (const CommandWidget::UploadTarget& target : panel->uploadTargets()) {
            // relativeFilePath drops the closing slash, so it is added again: the local folder
            // "config/reserv/" of the project comes back as "config/reserv" and is compared as
            // "config/reserv/".
            targets << target.plcAddress + QLatin1Char(' ') + QDir(project).relativeFilePath(target.localDir)
                           + QLatin1Char('/');
            EXPECT_EQ(target.remoteDir, remote);
            EXPECT_EQ(target.isReserve, target.localDir.endsWith(QLatin1String("/reserv/")));
            EXPECT_EQ(target.ownerPanel, panel);
            EXPECT_EQ(target.plcId, QStringLiteral("plc1"));
            EXPECT_EQ(target.accountUser, QStringLiteral("scada"));
            EXPECT_EQ(target.timeoutMs, 30000);
        }
        // The targets are joined into one text, so number, order, address and folder are compared
        // at once. Without targets the text is empty, as the row for regime 3 expects.
        EXPECT_EQ(targets.join(QLatin1Char('|')).toStdString(), c.targets);
        // The local target exists in each regime, even where no upload target does. It counts as
        // the reserve only in regime 2, yet its folder is "config/" and not "config/reserv/" there
        // too.
        EXPECT_EQ(panel->localTarget().isReserve, c.regime == 2);
        EXPECT_EQ(panel->localTarget().localDir, project + QStringLiteral("/config/"));
    }
    // With neither reserve address set the reserve is "0.0.0.0".
    setParam("reservedIP", QStringLiteral("0.0.0.0"));
    setParam("ip_reserv_for_upload", QStringLiteral("0.0.0.0"));
    // The regime is still 1 from the last row of the table, hence two targets. The reserve stays
    // in the list with its unusable address and is only skipped when the upload runs.
    ASSERT_EQ(panel->uploadTargets().size(), 2);
    EXPECT_EQ(panel->uploadTargets().at(1).plcAddress, QStringLiteral("0.0.0.0"));

    // Backslashes become slashes and exactly one slash stands before "Configure/", whether or not
    // the base ended in a separator. The leading double slash of a network share is kept.
    const std::pair<const char*, const char*> bases[] = {
        {"C:\\data", "C:/data/Configure/"},
        {"/home/", "/home/Configure/"},
        {"\\\\srv\\share\\", "//srv/share/Configure/"},
    };
    for (const auto& [base, folder] : bases) {
        setParam("moxaupdPathUploadBin", QLatin1String(base));
        EXPECT_EQ(panel->localTarget().remoteDir, QLatin1String(folder)) << base;
    }
}

TEST_F(Strip, FlagWordsOfTheTargetsAndOfTheLocalExport)
{
    setParam("uploadRegime", 1);
    ASSERT_EQ(panel->uploadTargets().size(), 2);
    // The rows show how a word is put together. For example, a reserve target has 1 | 2 | 4 = 7,
    // and 15 once ftpExportState is false, which adds 8. The reserve brings the 2. Upload targets
    // carry the 1 in each row, while the local export has it only when ftpLocalNeedUpdate is set.
    const struct
    {
        bool exportState;
        bool localNeedUpdate;
        int regime;
        quint32 master, reserve, local;
    } cases[] = {
        {true, false, 1, 1 | 4, 1 | 2 | 4, 4},
        {false, false, 1, 1 | 4 | 8, 1 | 2 | 4 | 8, 4 | 8},
        {true, true, 1, 1 | 4, 1 | 2 | 4, 1 | 4},
        {true, true, 2, 0, 1 | 2 | 4, 1 | 2 | 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        // These are global flags. The fixture's CommandStripFlags member puts the earlier values
        // back after the test, so they can be changed freely here.
        ftpExportState = c.exportState;
        ftpLocalNeedUpdate = c.localNeedUpdate;
        setParam("uploadRegime", c.regime);
        const QList<CommandWidget::UploadTarget>& targets = panel->uploadTargets();
        // A zero stands for "no master target". In regime 2 the list holds the reserve alone, so
        // first and last are the same entry and only the reserve's word is compared.
        if (c.master)
            EXPECT_EQ(panel->exportFlags(targets.first()), c.master);
        EXPECT_EQ(panel->exportFlags(targets.last()), c.reserve);
        EXPECT_EQ(panel->exportFlags(panel->localTarget()), c.local);
    }
}

// The options dialog accepted with its state box as the test sets it.
std::function<int(QDialog&)> stripAcceptOptions(bool state)
{
    // The function stands in for the user: it sets the first check box it finds and reports the
    // dialog as accepted. A dialog without a check box is simply accepted, so the same answer also
    // serves other dialogs of the run.
    return [state](QDialog& dialog) {
        if (auto* box = dialog.findChild<QCheckBox*>())
            box->setChecked(state);
        return int(QDialog::Accepted);
    };
}

TEST_F(Strip, LocalOnlyExportWritesTheMarkerAsAskedAndSendsNothing)
{
    // The two rows set the marker and the state file opposite to each other, so a mix-up of the
    // two options would show in both rounds.
    ftpOnlyLocal = true;
    const struct
    {
        bool localNeedUpdate;
        bool state;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localNeedUpdate);
        ftpLocalNeedUpdate = c.localNeedUpdate;
        // The flag was assigned directly and not through setParam, which would have made the panel
        // read its settings again.
        panel->readUploadParams();
        // The export folder is removed first, so files found afterwards were written in this round
        // and not by the one before.
        QDir(project + QStringLiteral("/config")).removeRecursively();
        ScopedPrompts prompts;
        prompts.dialogs = stripAcceptOptions(c.state);
        panel->configurationUploadFtp();
        EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("uploadOptions")});
        // The choice in the dialog's check box is written back to the global flag, and the same
        // choice decides below whether state.ubjson is exported.
        EXPECT_EQ(ftpExportState, c.state);
        const QStringList files = QDir(project + QStringLiteral("/config")).entryList(QDir::Files);
        EXPECT_TRUE(files.contains(QStringLiteral("configuration.zip"))) << files.join(' ').toStdString();
        EXPECT_EQ(files.contains(QStringLiteral("need_update")), c.localNeedUpdate);
        EXPECT_EQ(files.contains(QStringLiteral("state.ubjson")), c.state);
        EXPECT_TRUE(QDir(remote).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(panel->uploadButton()->isEnabled());
        EXPECT_EQ(shownProgressDialog(), nullptr);
    }
}

// Runs the upload with accepted options; closes the progress dialog once
// it offers Close after the last target.
void stripUploadAndClose(CommandWidget* panel, ScopedPrompts& prompts)
{
    prompts.dialogs = stripAcceptOptions(true);
    QTimer closer;
    // The timer fires during the upload call and may find no dialog yet. stripCloseOffered accepts
    // null and returns null until Stop is disabled and Close enabled, so the run is not cut short.
    QObject::connect(&closer, &QTimer::timeout, [panel] {
        if (QPushButton* close = stripCloseOffered(shownProgressDialog()))
            close->click();
    });
    closer.start(20);
    panel->configurationUploadFtp();
}

TEST_F(Strip, AReserveWithoutAddressIsSkippedAndTheMasterStillGoes)
{
    for (const char* reserve : {"0.0.0.0", ""}) {
        SCOPED_TRACE(reserve);
        // Clearing the remote folder keeps the need_update of the first round from passing for
        // that of the second.
        QDir(remote).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(remote));
        setParam("uploadRegime", 1);
        setParam("reservedIP", QLatin1String(reserve));
        ScopedPrompts prompts;
        stripUploadAndClose(panel, prompts);
        // Exactly one box, for the reserve. The master's transfer adds none, and its marker in the
        // remote folder shows that it ran to the end.
        EXPECT_EQ(boxTexts(prompts), QStringList{"Could not determine IP of PLC."});
        EXPECT_TRUE(QDir(remote).entryList(QDir::Files).contains(QStringLiteral("need_update")));
        // Both exports ran before the first transfer.
        EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/config/reserv/configuration.zip")));
    }
    // An empty master address is reported the same way.
    setParam("uploadRegime", 0);
    // An empty upload address does not fall back to the controller's own one, so the only target
    // of regime 0 has no address. The single box and the empty remote folder show that it was
    // skipped.
    setParam("ip_master_for_upload", QString());
    QDir(remote).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(remote));
    ScopedPrompts prompts;
    stripUploadAndClose(panel, prompts);
    EXPECT_EQ(boxTexts(prompts), QStringList{"Could not determine IP of PLC."});
    EXPECT_TRUE(QDir(remote).entryList(QDir::Files).isEmpty());
}

TEST_F(Strip, AnEmptyLocalFolderHasNothingToUpload)
{
    // A copy is changed, so the panel's own list of targets keeps its folders.
    CommandWidget::UploadTarget target = panel->uploadTargets().first();
    target.localDir = root + QStringLiteral("/empty/");
    ASSERT_TRUE(QDir().mkpath(target.localDir));
    ScopedPrompts prompts;
    FtpProgressDialog dialog(panel);
    QEventLoop loop;
    // runTransfer is called directly because a full upload would first export into the folder and
    // fill it. It returns true although nothing was sent, so an empty folder is reported without
    // counting as a reason to end the run.
    EXPECT_TRUE(panel->runTransfer(target, loop, dialog));
    EXPECT_EQ(boxTexts(prompts), QStringList{"Nothing to upload to PLC."});
    EXPECT_TRUE(QDir(remote).entryList(QDir::Files).isEmpty());
}

TEST_F(Strip, AnUnknownTransferKindSkipsEachTargetWithAMessage)
{
    setParam("uploadRegime", 1);
    // The other tests use the kinds 0 to 3, and 7 is none of them. With two targets the message
    // has to come twice, which shows that the first skip does not end the run.
    setParam("ftpRegime", 7);
    // Message is overloaded, so qOverload has to name the signature that carries the level as its
    // third argument.
    QSignalSpy messages(panel, qOverload<QString, QString, int>(&CommandWidget::Message));
    ScopedPrompts prompts;
    stripUploadAndClose(panel, prompts);
    QStringList severe;
    // A spy is a list of argument lists. Only messages with a level of 3 or lower are collected,
    // which keeps ordinary progress messages out of the count.
    for (const QList<QVariant>& m : messages)
        if (m.at(2).toInt() <= 3)
            severe << m.at(0).toString();
    EXPECT_EQ(severe.size(), 2) << severe.join('|').toStdString();
    EXPECT_TRUE(severe.value(0).contains(QStringLiteral("ftpRegime")));
    EXPECT_TRUE(QDir(remote).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(panel->uploadButton()->isEnabled());
}

// The project cleared from the event loop while an upload runs: the
// controller's strip goes with it, and the upload ends by itself.
class StripCleared : public CommandStripTest
{
protected:
    // Uploads with accepted options and clears the project once, right
    // after the progress dialog first shows (`whileSending`) or once it
    // offers Close. A run still going after 10 s is closed.
    void uploadClearing(bool whileSending)
    {
        ScopedPrompts prompts;
        prompts.dialogs = stripAcceptOptions(true);
        // The panel is destroyed during the upload, and a plain pointer could not tell. The
        // QPointer turns null by itself and is checked after the call.
        QPointer<CommandWidget> alive(panel);
        bool cleared = false;
        // The timer goes on firing after the clear, so the flag lets it happen once only. It is
        // set before clearConfig, which also covers a turn that comes while the project is being
        // cleared.
        const auto clearOnce = [this, &cleared] {
            if (cleared)
                return;
            cleared = true;
            manager->clearConfig();
        };
        ProgressShowWatch watch(clock, [&](qint64, FtpProgressDialog*) {
            // The watch is called from an event filter while the dialog's show event is still
            // being delivered. Deferring the clear to the next turn of the event loop keeps the
            // panel from being destroyed in the middle of that delivery.
            if (whileSending)
                QTimer::singleShot(0, clearOnce);
        });
        QElapsedTimer waited;
        waited.start();
        QTimer clearer;
        QObject::connect(&clearer, &QTimer::timeout, [&] {
            if (!whileSending && stripCloseOffered(shownProgressDialog()))
                clearOnce();
            // Keeps a run that does not end by itself from blocking the test program. After 10 s
            // Close is clicked, and the time check after the upload then reports the failure.
            if (waited.elapsed() > 10000)
                if (FtpProgressDialog* dialog = shownProgressDialog())
                    dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        clearer.start(20);
        panel->configurationUploadFtp();
        EXPECT_TRUE(cleared);
        EXPECT_TRUE(alive.isNull());
        // The panel is gone, and setParam uses the pointer whenever it is not null.
        panel = nullptr;
        EXPECT_LT(waited.elapsed(), 10000);
        EXPECT_EQ(shownProgressDialog(), nullptr);
    }
};

TEST_F(StripCleared, WhileTheDialogWaitsForClose)
{
    setParam("uploadRegime", 0);
    uploadClearing(false);
    // By the time Close is offered the only target has been sent, so the marker must have arrived
    // although the project was cleared before the dialog closed.
    EXPECT_TRUE(QFileInfo::exists(remote + QStringLiteral("need_update")));
}

TEST_F(StripCleared, WhileTheMasterIsSent)
{
    // Two targets are set, so the reserve is still to come when the project goes. How much of the
    // master's export has arrived by then depends on timing, so the remote folder is not checked.
    setParam("uploadRegime", 1);
    uploadClearing(true);
}

// ---- download ------------------------------------------------------------

class StripDownload : public CommandStripTest
{
protected:
    void SetUp() override
    {
        CommandStripTest::SetUp();
        if (HasFatalFailure())
            return;
        // The remote folder plays the controller, so this is the archive that the download
        // fetches.
        ASSERT_TRUE(writeTestFile(remote + QStringLiteral("configuration.zip"), archiveBytes));
    }

    // The explicit length and the fill count give 4 + 18 = 22 bytes, a ZIP end record without
    // entries. Small as it is, it is not empty, which matters because an empty archive counts as a
    // failed download.
    const QByteArray archiveBytes = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
};

TEST_F(StripDownload, CancelOrNoLeavesEverythingAsItWas)
{
    const QString target = root + QStringLiteral("/new");
    ASSERT_TRUE(writeTestFile(target + QStringLiteral("/.keep"), "hidden"));
    QSignalSpy complete(panel, &CommandWidget::configurationDownloadComplete);
    {
        ScopedPrompts prompts;
        prompts.dialogs = chooseMode(QStringLiteral("Cancel"));
        panel->configurationDownload();
        EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("downloadMode")});
        EXPECT_TRUE(prompts.folderChoices.isEmpty());
    }
    {
        // A folder holding only a hidden entry counts as not empty.
        ScopedPrompts prompts(QMessageBox::No);
        // The mode is chosen but the question about overwriting is answered with No, so the folder
        // choice takes place and nothing in the folder is deleted.
        prompts.dialogs = chooseMode(QStringLiteral("Load to new directory"));
        prompts.folders = QStringList{target};
        panel->configurationDownload();
        ASSERT_EQ(prompts.folderChoices.size(), 1);
        EXPECT_EQ(prompts.folderChoices.at(0).title, QStringLiteral("Select directory for new project"));
        EXPECT_EQ(boxTexts(prompts), QStringList{"Directory is not empty! Overwrite?"});
        EXPECT_EQ(readTestFile(target + QStringLiteral("/.keep")), QByteArray("hidden"));
    }
    {
        ScopedPrompts prompts(QMessageBox::No);
        prompts.dialogs = chooseMode(QStringLiteral("Overwrite current project"));
        panel->configurationDownload();
        EXPECT_EQ(boxTexts(prompts), QStringList{"This will overwrite the current project configuration!\n"
                                                 "Are you sure you want to continue?"});
    }
    // The checks for all three ways out stand together: the project keeps its path, the debug
    // window was never suspended, no archive was fetched and no completion is on its way.
    EXPECT_EQ(manager->projectPath(), project);
    EXPECT_TRUE(debugCalls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/config/configuration.zip")));
    EXPECT_FALSE(complete.wait(100));
}

TEST_F(StripDownload, IntoANewFolderEmptiedAfterYes)
{
    const QString target = root + QStringLiteral("/new");
    ASSERT_TRUE(writeTestFile(target + QStringLiteral("/old/stale.yaml"), "old"));
    QSignalSpy nodes(panel, &CommandWidget::setNodeInformation);
    QSignalSpy complete(panel, &CommandWidget::configurationDownloadComplete);
    ScopedPrompts prompts(QMessageBox::Yes);
    prompts.dialogs = chooseMode(QStringLiteral("Load to new directory"));
    prompts.folders = QStringList{target};
    // Taken before the call, so the 1500 ms checked below cover the transfer and the delay before
    // the completion signal together.
    const qint64 started = clock.elapsed();
    panel->configurationDownload();
    EXPECT_EQ(boxTexts(prompts), QStringList{"Directory is not empty! Overwrite?"});
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/old/stale.yaml")));
    // The manager already points to the new folder when the call returns, ahead of the completion
    // signal.
    EXPECT_EQ(manager->projectPath(), target);
    EXPECT_EQ(readTestFile(target + QStringLiteral("/config/configuration.zip")), archiveBytes);
    ASSERT_EQ(nodes.count(), 1);
    // The node information is sent with a null controller, so receivers must not expect a selected
    // one here.
    EXPECT_EQ(nodes.at(0).at(0).value<BaseTreeView::NodeInformation>().plc, nullptr);
    EXPECT_EQ(complete.count(), 0);
    ASSERT_TRUE(complete.wait(10000));
    EXPECT_GE(clock.elapsed() - started, 1500);
    EXPECT_EQ(complete.at(0).at(0).toString(), target);
    EXPECT_EQ(complete.at(0).at(1).toString(), target + QStringLiteral("/config/configuration.zip"));
    // Only an overwrite touches the running project. A download into another folder neither
    // suspends nor resumes the debug window.
    EXPECT_TRUE(debugCalls.isEmpty());
    EXPECT_TRUE(panel->downloadButton()->isEnabled());
}

TEST_F(StripDownload, OverwriteSuspendsAndResumesAfterTheImport)
{
    QSignalSpy complete(panel, &CommandWidget::configurationDownloadComplete);
    ScopedPrompts prompts(QMessageBox::Yes);
    prompts.dialogs = chooseMode(QStringLiteral("Overwrite current project"));
    // The dialog shows right before the transfer starts.
    qint64 transferStartedAt = -1;
    // Only the first show is kept, so a dialog shown again later cannot move the start of the
    // transfer.
    ProgressShowWatch watch(clock, [&](qint64 at, FtpProgressDialog*) {
        if (transferStartedAt < 0)
            transferStartedAt = at;
    });
    QStringList callsDuringTransfer;
    // The download's dialog shows while the transfer runs: the suspension came first.
    QTimer watcher;
    // An interval of 0 fires on each turn of the event loop. The disabled download button marks a
    // running download, and the first look at the calls is kept. "none" is stored when no call was
    // made yet, so a suspension that came too late could not fill the list afterwards.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (callsDuringTransfer.isEmpty() && !panel->downloadButton()->isEnabled())
            callsDuringTransfer = debugCalls.isEmpty() ? QStringList{"none"} : debugCalls;
    });
    watcher.start(0);
    panel->configurationDownload();
    watcher.stop();
    EXPECT_EQ(callsDuringTransfer, QStringList{"suspend"});
    // The transfer starts once the debug window's pause is over.
    ASSERT_GE(debugPanel->suspendedAt, 0);
    ASSERT_GE(transferStartedAt, 0);
    EXPECT_GE(transferStartedAt, debugPanel->suspendedAt);
    EXPECT_EQ(readTestFile(project + QStringLiteral("/config/configuration.zip")), archiveBytes);
    ASSERT_TRUE(complete.wait(10000));
    const qint64 completedAt = clock.elapsed();
    EXPECT_EQ(complete.at(0).at(0).toString(), project);
    // The resume comes well after the completion signal, so the event loop has to keep running
    // until the second call is recorded.
    ASSERT_TRUE(waitForCondition([&] { return debugCalls.size() == 2; }, 10000));
    EXPECT_EQ(debugCalls, (QStringList{"suspend", "resume"}));
    ASSERT_EQ(debugPanel->times.size(), 2);
    // Entry 0 of times is the suspension and entry 1 the resume, on the same clock as completedAt.
    // The completion trails the suspension by at least 1500 ms, and the resume trails the
    // completion by at least 1900 ms.
    EXPECT_GE(completedAt - debugPanel->times.at(0), 1500);
    EXPECT_GE(debugPanel->times.at(1) - completedAt, 1900);
}

TEST_F(StripDownload, APanelGoneBeforeItsStepsEmitsNothing)
{
    ScopedPrompts prompts(QMessageBox::Yes);
    prompts.dialogs = chooseMode(QStringLiteral("Overwrite current project"));
    panel->configurationDownload();
    ASSERT_EQ(debugCalls, QStringList{"suspend"});
    int completions = 0;
    // Connected after the download call, which has returned with its later steps still pending, so
    // only those steps could be counted. The lambdas write to locals that live until the end of
    // the test.
    QObject::connect(panel, &CommandWidget::configurationDownloadComplete, [&] { ++completions; });
    bool panelGone = false;
    QObject::connect(panel, &QObject::destroyed, [&] { panelGone = true; });
    // The controller goes with the project, and its panels with it.
    manager->clearConfig();
    ASSERT_TRUE(panelGone);
    panel = nullptr;
    QElapsedTimer waited;
    waited.start();
    // The wait has to outlast both pending steps. They take at least 1500 + 1900 = 3400 ms in the
    // overwrite test, so 4000 ms leaves time for a stray one to show.
    while (waited.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(completions, 0);
    // The list belongs to the fixture and not to the debug window, so it can still be read after
    // that window is gone.
    EXPECT_EQ(debugCalls, QStringList{"suspend"});
}

// The project closed while the overwrite waits for the debug window, and
// while its transfer runs: the download ends, and nothing is imported.
TEST_F(StripDownload, APanelGoneDuringTheDownloadEndsIt)
{
    for (const bool duringTransfer : {false, true}) {
        SCOPED_TRACE(duringTransfer);
        // The first round ends with the project cleared and the pointer null. The second round
        // opens the project again and looks up its controller and panel anew.
        if (!panel) {
            ASSERT_TRUE(manager->openConfig(project));
            controller =
                manager->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"), QStringLiteral("/"));
            ASSERT_NE(controller, nullptr);
            panel = controller->attached<CommandWidget>();
            panel->readUploadParams();
        }
        // Removes the archive that the project may already hold, so a file found after the run can
        // only come from this download.
        QFile::remove(project + QStringLiteral("/config/configuration.zip"));
        ScopedPrompts prompts(QMessageBox::Yes);
        prompts.dialogs = chooseMode(QStringLiteral("Overwrite current project"));
        QPointer<CommandWidget> alive(panel);
        int completions = 0;
        QObject::connect(panel, &CommandWidget::configurationDownloadComplete, [&] { ++completions; });
        const auto clear = [this] { manager->clearConfig(); };
        // In the round with duringTransfer the clear is deferred to the next turn of the loop, as
        // it is called from within the dialog's show event. In the other round the watch does
        // nothing, and the timer below clears the project 100 ms after the start.
        ProgressShowWatch watch(clock, [&](qint64, FtpProgressDialog*) {
            if (duringTransfer)
                QTimer::singleShot(0, clear);
        });
        if (!duringTransfer)
            QTimer::singleShot(100, clear);
        QElapsedTimer waited;
        waited.start();
        panel->configurationDownload();
        EXPECT_LT(waited.elapsed(), 3000);
        EXPECT_TRUE(alive.isNull());
        panel = nullptr;
        EXPECT_EQ(shownProgressDialog(), nullptr);
        // Only the round cleared before the transfer can promise that no archive exists. In the
        // other one the file may have arrived before the project was cleared.
        if (!duringTransfer)
            EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/config/configuration.zip")));
        QCoreApplication::processEvents();
        EXPECT_EQ(completions, 0);
    }
}

TEST_F(StripDownload, AFailedDownloadLeavesNoArchiveAndResumes)
{
    // The first round finds no archive at all. The end of that round writes an empty one, which
    // the second round and the overwrite below then meet.
    ASSERT_TRUE(QFile::remove(remote + QStringLiteral("configuration.zip")));
    QSignalSpy complete(panel, &CommandWidget::configurationDownloadComplete);
    QSignalSpy nodes(panel, &CommandWidget::setNodeInformation);
    // No archive on the controller, and an empty one.
    for (const QString& target : {root + QStringLiteral("/new"), root + QStringLiteral("/second")}) {
        SCOPED_TRACE(target.toStdString());
        ScopedPrompts prompts(QMessageBox::Yes);
        prompts.dialogs = chooseMode(QStringLiteral("Load to new directory"));
        prompts.folders = QStringList{target};
        panel->configurationDownload();
        EXPECT_EQ(boxTexts(prompts), QStringList{"Could not retrieve configuration archive from device."});
        // A failed fetch must leave no file behind, not even an empty one, or it could later be
        // taken for a downloaded configuration.
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/config/configuration.zip")));
        // The open project still saves where it came from.
        EXPECT_EQ(manager->projectPath(), project);
        ASSERT_TRUE(writeTestFile(remote + QStringLiteral("configuration.zip"), QByteArray()));
    }
    {
        // The archive of an earlier export is no download: it stays, and
        // the import does not start.
        ASSERT_TRUE(manager->openConfig(project));
        // Controller and panel are looked up again because the project was opened anew. The spies
        // made at the start are tied to the earlier panel, so this block needs one of its own.
        controller = manager->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"), QStringLiteral("/"));
        panel = controller->attached<CommandWidget>();
        panel->readUploadParams();
        QSignalSpy completeAgain(panel, &CommandWidget::configurationDownloadComplete);
        // The text differs from anything on the controller, so the later comparison shows that the
        // failed download neither replaced nor removed the file.
        ASSERT_TRUE(writeTestFile(project + QStringLiteral("/config/configuration.zip"), "earlier export"));
        ScopedPrompts prompts(QMessageBox::Yes);
        prompts.dialogs = chooseMode(QStringLiteral("Overwrite current project"));
        panel->configurationDownload();
        EXPECT_EQ(boxTexts(prompts), (QStringList{"This will overwrite the current project configuration!\n"
                                                  "Are you sure you want to continue?",
                                                  "Could not retrieve configuration archive from device."}));
        // After a failure the resume is already recorded when the call returns, with no wait as
        // after a successful import. The debug window is thus not left suspended when nothing was
        // imported.
        EXPECT_EQ(debugCalls, (QStringList{"suspend", "resume"}));
        EXPECT_EQ(readTestFile(project + QStringLiteral("/config/configuration.zip")), QByteArray("earlier export"));
        EXPECT_FALSE(completeAgain.wait(1800));
    }
    // Neither of the two failed downloads into a new folder announced a completion or changed the
    // selected node.
    EXPECT_EQ(complete.count(), 0);
    EXPECT_EQ(nodes.count(), 0);
}

} // namespace
