/*
 * Shows a row of buttons for one controller item and runs its configuration transfers.
 * readUploadParams() turns the item's parameters into upload targets; an upload then asks for
 * confirmation and options, exports a set per target and sends the sets one by one. A download
 * fetches one archive into a new or the current project and announces it by signal. Transfers wait
 * in nested event loops, in which this widget itself can be destroyed, so after each wait a
 * QPointer is tested before any member is touched.
 */
#include "CommandWidget.h"
#include "ConfigurationDebugWidget.h"

#include <FolderClearing.h>
#include <FtpProgressDialog.h>
#include <ProcessFlags.h>
#include <TransferFactory.h>
#include <AbstractTransfer.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <params/ParamsModel.h>
#include <views/UserPrompts.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

QString programTitle()
{
    return QCoreApplication::translate("MainWindowQEL", "Vozov odevizadezez");
}

// "C:\proj" becomes "C:/proj/", and an empty path becomes "/".
QString withSlash(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The longest wait for a debug window's suspension pause.
constexpr int suspendWaitMs = 5000;

// Waits until the debug window's suspension is over (or it goes, or the
// bound passes); false when the strip went meanwhile.
bool waitForSuspension(QObject* strip, ConfigurationDebugWidget* debug)
{
    const QPointer<QObject> self(strip);
    // If the suspension is already over, its signal has been sent and the loop would sit out the
    // full 5 seconds.
    if (!debug->configUpdatePending())
        return true;
    QEventLoop loop;
    QObject::connect(debug, &ConfigurationDebugWidget::configUpdateSuspended, &loop, &QEventLoop::quit);
    QObject::connect(debug, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(strip, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(suspendWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The end of the suspension, the debug window's destruction and the timeout all give true, so
    // the caller goes on; only the loss of the strip gives false.
    return !self.isNull();
}

} // namespace

CommandWidget::CommandWidget(ConfigurationItem* item, QWidget* parent) : QWidget(parent), m_item(item)
{
    // An explicit hide keeps the strip hidden when its parent is shown; it needs its own show
    // call.
    hide();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    // The callers mark their literals with QT_TR_NOOP so that the translation tools find them;
    // tr() looks the text up here at run time.
    const auto button = [this](const char* text, const char* icon, const char* name) {
        auto* made = new QPushButton(QIcon(QString::fromLatin1(icon)), tr(text), this);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_uploadButton = button(QT_TR_NOOP("Configuration update"), ":/SCADA/Resources/FTP-icon.png",
                            "configurationUpdate");
    m_downloadButton = button(QT_TR_NOOP("Download configuration"), ":/SCADA/Resources/download-icon.png",
                              "configurationDownload");
    m_broadcastButton = button(QT_TR_NOOP("Broadcast"), ":/SCADA/Resources/download-icon.png", "broadcast");
    m_debugButton = button(QT_TR_NOOP("Debug configuration"), ":/SCADA/Resources/config-icon.png",
                           "configurationDebug");
    row->addWidget(m_debugButton);
    row->addWidget(m_uploadButton);
    row->addWidget(m_downloadButton);
    row->addWidget(m_broadcastButton);
    row->addStretch();
    outer->addLayout(row);
    setStyleSheet(QStringLiteral("QPushButton { padding-top: 5px; padding-bottom: 5px; padding-left: 20px; "
                                 "padding-right: 20px; min-height:16px;}"));
    // The four buttons' width must not squeeze the window's tree: a narrow
    // controller area clips the row instead (see sizeHint).
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumHeight(sizeHint().height());

    connect(m_debugButton, &QPushButton::clicked, this, &CommandWidget::showTagsWindowInternal);
    connect(m_uploadButton, &QPushButton::clicked, this, &CommandWidget::configurationUploadFtp);
    connect(m_downloadButton, &QPushButton::clicked, this, &CommandWidget::configurationDownload);
    auto* shortcut = new QAction(this);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(shortcut, &QAction::triggered, this, &CommandWidget::configurationUploadFtp);
    // A shortcut works only once its action belongs to a widget. It leads to the same slot as the
    // upload button.
    addAction(shortcut);
}

CommandWidget::~CommandWidget() = default;

QSize CommandWidget::sizeHint() const
{
    // Asks for the width of one button but the height of the whole row, so the layout above does
    // not reserve room for all four.
    return QSize(m_uploadButton->sizeHint().width(), QWidget::sizeHint().height());
}

QSize CommandWidget::minimumSizeHint() const
{
    // Zero width lets the area shrink past the buttons, while the height stays that of the row.
    return QSize(0, QWidget::sizeHint().height());
}

bool CommandWidget::isControllerDisabled() const
{
    return !m_item || !m_item->ownEnabled();
}

void CommandWidget::setLocalPath(UploadTarget& target, const QString& projectFolder) const
{
    target.localDir = withSlash(projectFolder + QStringLiteral("/config/"));
    target.remoteDir.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Rebuilds the target list from the item's parameters. uploadRegime 0 gives the master alone, 1
// the master and then the reserve, 2 the reserve alone; any other value leaves the list empty, and
// an upload then ends without sending.
void CommandWidget::readUploadParams()
{
    const ParamsModel* params = m_item ? m_item->paramsModel() : nullptr;
    if (!params)
        return;
    const auto text = [params](const char* key) { return params->value(QLatin1String(key)).toString(); };
    m_uploadTargets.clear();

    UploadTarget target;
    target.ownerPanel = this;
    target.plcItem = m_item;
    target.remoteDir = text("moxaupdPathUploadBin");
    target.accountUser = text("configFtpUser");
    target.accountPassword = text("configFtpPass");
    target.timeoutMs = params->value(QStringLiteral("configFtpTimeout")).toInt();
    const int regime = params->value(QStringLiteral("uploadRegime")).toInt();
    m_ftpRegime = params->value(QStringLiteral("ftpRegime")).toInt();
    setLocalPath(target, configManager ? configManager->projectPath() : QString());
    target.remoteDir = withSlash(target.remoteDir) + QStringLiteral("Configure/");
    target.plcAddress = text("ip_master_for_upload");
    if (target.plcAddress == QLatin1String("0.0.0.0"))
        target.plcAddress = text("ip");
    // The item needs no test here: without one there would be no parameter model, and the method
    // would have returned above.
    target.plcId = m_item->id();
    target.plcTitle = m_item->title();

    // Copied before the reserve's changes below, so the local target keeps the master's address
    // and folder. It serves the export without transfer and the download.
    m_localTarget = target;
    m_localTarget.writeNeedUpdate = ftpLocalNeedUpdate;
    if (regime == 0 || regime == 1)
        m_uploadTargets.append(target);

    target.isReserve = true;
    target.plcAddress = text("ip_reserv_for_upload");
    if (target.plcAddress == QLatin1String("0.0.0.0"))
        target.plcAddress = text("reservedIP");
    // The reserve gets its own subfolder, "/p/config/reserv/" beside the master's "/p/config/", so
    // that with both in use one export does not overwrite the other.
    target.localDir += QStringLiteral("reserv/");
    if (regime == 1 || regime == 2)
        m_uploadTargets.append(target);
    if (regime == 2)
        m_localTarget.isReserve = true;
}

bool CommandWidget::confirmInvalidExport()
{
    if (!configManager)
        return false;
    // The second validation runs only when the first has passed, so the user is asked at most
    // once.
    bool valid = configManager->validateModels(false, true);
    if (valid)
        valid = configManager->validateModels(true, false);
    if (valid)
        return true;
    // Any answer but No lets the export go on.
    UserPrompts::Box box;
    box.icon = QMessageBox::Warning;
    box.title = programTitle();
    box.text = tr("Configuration or templates is not valid, export anyway?");
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    // Pressing Enter declines the export of an invalid configuration.
    box.defaultButton = QMessageBox::No;
    return UserPrompts::show(box) != QMessageBox::No;
}

bool CommandWidget::askUploadOptions()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("uploadOptions"));
    dialog.setWindowTitle(tr("Configuration upload"));
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Upload configuration to PLC '%1'").arg(m_item ? m_item->title() : QString()),
                                 &dialog));
    auto* state = new QCheckBox(tr("Generate state file (persistent tag values on PLC will be reset)"), &dialog);
    state->setChecked(ftpExportState);
    layout->addWidget(state);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* upload = new QPushButton(tr("Upload"), &dialog);
    upload->setObjectName(QStringLiteral("upload"));
    upload->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), &dialog);
    buttons->addWidget(upload);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(upload, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (UserPrompts::exec(dialog) != QDialog::Accepted)
        return false;
    // Stored only on acceptance. The next dialog starts from this choice, and a cancelled one
    // leaves it as it was; exportFlags() reads it later.
    ftpExportState = state->isChecked();
    return true;
}

// Packs the options into bits. The bit of value 8 is inverted: it is set when no state file is
// wanted. A reserve target with a report and no state file gives 2 + 4 + 8 = 14; a master that
// only writes the update marker, with the state file on, gives 1.
quint32 CommandWidget::exportFlags(const UploadTarget& target) const
{
    return (target.writeNeedUpdate ? 1u : 0u) | (target.isReserve ? 2u : 0u) | (target.reportExport ? 4u : 0u)
        | (ftpExportState ? 0u : 8u);
}

// With a folder given, the target is redirected for good to a numbered subfolder: "/tmp/x/" and 1
// give "/tmp/x/1/". The folder must end with a slash, or the number joins its name. An empty
// folder keeps the target's own directory. A failure is shown to the user here, so callers need
// only stop.
bool CommandWidget::exportConfiguration(UploadTarget& target, const QString& folder, int index)
{
    if (!folder.isEmpty())
        target.localDir = folder + QString::number(index) + QLatin1Char('/');
    qDebug().noquote() << "configurationPrepare" << (m_item ? m_item->idPath(0) : QString()) << "->"
                       << target.localDir;
    if (configManager && configManager->exportConfiguration(target.localDir, m_item, exportFlags(target)))
        return true;
    const QString reason = configManager ? configManager->exportFailure() : QString();
    UserPrompts::warning(nullptr, programTitle(),
                         reason.isEmpty() ? tr("Configuration export failed")
                                          : tr("Configuration export failed") + QStringLiteral(": ") + reason);
    return false;
}

bool CommandWidget::uploadFiles(UploadTarget& target, AbstractTransfer* transfer, const QString& address,
                                const QString& localDir, const QStringList& files)
{
    // A reserve left at "0.0.0.0" is no controller to send to.
    if (address.isEmpty() || (target.isReserve && address == QLatin1String("0.0.0.0"))) {
        UserPrompts::warning(nullptr, programTitle(), tr("Could not determine IP of PLC."));
        return false;
    }
    QStringList names = files;
    // An empty list stands for the files lying directly in the folder. QDir::Files leaves
    // subfolders out, so the reserve's set in "reserv/" is not sent along with the master's.
    if (names.isEmpty())
        names = QDir(localDir).entryList({QStringLiteral("*")}, QDir::Files, QDir::Unsorted);
    if (names.isEmpty()) {
        UserPrompts::warning(nullptr, programTitle(), tr("Nothing to upload to PLC."));
        return false;
    }
    // The marker goes last: the controller takes the set once it sees it.
    if (names.removeOne(QStringLiteral("need_update")))
        names.append(QStringLiteral("need_update"));
    transfer->setFiles(names);
    return transfer->upload(true);
}

void CommandWidget::configureTransfer(AbstractTransfer* transfer, const UploadTarget& target) const
{
    transfer->setTargetDir(target.localDir, target.remoteDir);
    transfer->setConnectionParams(target.plcAddress, target.accountUser, target.accountPassword, target.timeoutMs);
}

std::shared_ptr<AbstractTransfer> CommandWidget::makeTransfer()
{
    // Owned by the caller alone: the strip may go while the transfer runs.
    AbstractTransfer* made = createTransfer(m_ftpRegime, nullptr);
    // The caller gets a null pointer after this message and must test for it before use.
    if (!made)
        emit Message(tr("Unknown transfer kind %1 (ftpRegime): nothing is transferred.").arg(m_ftpRegime),
                     QString(), 3);
    return std::shared_ptr<AbstractTransfer>(made, [](AbstractTransfer* t) { delete t; });
}

// Sends one target and waits for its end. The result tells whether the batch may go on, not
// whether the files arrived: a skipped target and any finished transfer give true, while a user
// abort or the loss of the strip gives false.
bool CommandWidget::runTransfer(UploadTarget& target, QEventLoop& loop, FtpProgressDialog& dialog)
{
    qDebug().noquote() << "doUpload" << target.localDir << "->" << (m_item ? m_item->idPath(0) : QString());
    std::shared_ptr<AbstractTransfer> transfer = makeTransfer();
    // An unknown transfer kind skips this target; the batch goes on.
    if (!transfer)
        return true;
    // The loops let the project close under the transfer, and this strip
    // with it: then nothing of it is touched any more.
    const QPointer<CommandWidget> self(this);
    // The loop is shared by all targets, so this link is cut again at the end; otherwise one more
    // would be left behind by each target.
    const QMetaObject::Connection gone = connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog.setTransfer(transfer.get());
    connect(transfer.get(), &AbstractTransfer::updateProgress, this, &CommandWidget::updateProgress);
    connect(transfer.get(), &AbstractTransfer::done, &loop, &QEventLoop::quit);
    // Dialog and loop are the same for every target, and UniqueConnection keeps the second target
    // from connecting them twice. The transfer is new each time and needs no such care.
    connect(&dialog, &FtpProgressDialog::abortClicked, &loop, &QEventLoop::quit, Qt::UniqueConnection);
    connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit, Qt::UniqueConnection);
    configureTransfer(transfer.get(), target);
    dialog.show();
    transfer->setConnectionParams(target.plcAddress, target.accountUser, target.accountPassword, target.timeoutMs);
    if (uploadFiles(target, transfer.get(), target.plcAddress, target.localDir)) {
        if (self)
            loop.exec();
    } else {
        // A skipped last target still ends the dialog's run: it offers Close.
        dialog.progress(tr("Skipped: %1").arg(target.isReserve ? tr("reserve") : tr("master")), true);
    }
    // The dialog outlives the transfer, which is freed on return, so it must let go of the pointer
    // on this path too.
    if (!self) {
        transfer->abort();
        dialog.setTransfer(nullptr);
        return false;
    }
    const bool aborted = dialog.isAborted();
    dialog.setTransfer(nullptr);
    // Handling pending events can also close the project, hence the second test of the strip right
    // after.
    QCoreApplication::processEvents();
    if (!self)
        return false;
    disconnect(gone);
    return !aborted;
}

// Exports every target before sending the first one. If the reserve's export fails, the master has
// not been sent a new set either, and the two controllers do not end up with different
// configurations through that failure.
void CommandWidget::configurationUploadFtp()
{
    if (!confirmInvalidExport() || !askUploadOptions())
        return;
    const QPointer<CommandWidget> self(this);
    m_uploadButton->setEnabled(false);
    // The destructor enables the button again on every way out of the method. It holds a QPointer
    // because the button goes together with the strip.
    struct Enable
    {
        QPointer<QPushButton> button;
        ~Enable()
        {
            if (button)
                button->setEnabled(true);
        }
    } enableAgain{m_uploadButton};

    if (ftpOnlyLocal) {
        // The export runs in this same call without returning to the event loop first, so the
        // disabled button must be painted now.
        m_uploadButton->repaint();
        exportConfiguration(m_localTarget, QString(), 0);
        return;
    }
    if (m_uploadTargets.isEmpty())
        return;
    // Not a child of the strip: the project may close, and the strip go,
    // while the dialog waits for Close.
    FtpProgressDialog dialog;
    dialog.setObjectName(QStringLiteral("uploadProgress"));
    connect(&dialog, &FtpProgressDialog::Message, this, &CommandWidget::Message, Qt::UniqueConnection);
    QEventLoop loop;
    for (int i = 0; i < m_uploadTargets.size(); ++i) {
        if (!exportConfiguration(m_uploadTargets[i], QString(), 0) || !self)
            return;
    }
    for (int i = 0; i < m_uploadTargets.size(); ++i) {
        // Must be told before the transfer starts, as the dialog can only then treat the end of
        // this one as the end of the run.
        dialog.setLastTransfer(i == m_uploadTargets.size() - 1);
        if (!runTransfer(m_uploadTargets[i], loop, dialog))
            return;
    }
    // After the last target the dialog stays open until the user closes it; its finished signal,
    // connected in runTransfer(), ends this wait. If every target was skipped for an unknown
    // transfer kind, the dialog was not shown and there is no wait.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (dialog.isVisible() && !dialog.isAborted())
        loop.exec();
}

void CommandWidget::BroadCast()
{
    qDebug() << "BroadCast";
}

void CommandWidget::showTagsWindowInternal()
{
    emit showTagsWindow(m_item);
}

// Fetches configuration.zip into a chosen folder or over the current project. Importing points the
// manager at the new folder before the transfer, so a failure has to point it back; overwriting
// suspends the debug window first, so each outcome of the transfer has to resume it.
void CommandWidget::configurationDownload()
{
    QMessageBox modes;
    modes.setObjectName(QStringLiteral("downloadMode"));
    modes.setWindowTitle(tr("Load configuration"));
    modes.setText(tr("Choose loading mode:"));
    modes.setIcon(QMessageBox::Question);
    QPushButton* toNewFolder = modes.addButton(tr("Load to new directory"), QMessageBox::AcceptRole);
    QPushButton* overwrite = modes.addButton(tr("Overwrite current project"), QMessageBox::DestructiveRole);
    modes.addButton(tr("Cancel"), QMessageBox::RejectRole);
    modes.setDefaultButton(toNewFolder);
    UserPrompts::exec(modes);
    // Cancel, or closing the box, matches neither of the two buttons and ends the method before
    // anything is changed.
    QAbstractButton* chosen = modes.clickedButton();
    if (!configManager || (chosen != toNewFolder && chosen != overwrite))
        return;
    const bool overwriteMode = chosen == overwrite;

    QString folder;
    if (!overwriteMode) {
        folder = UserPrompts::folderName({this, tr("Select directory for new project"), QString()});
        if (folder.isEmpty())
            return;
        if (folderHasEntries(folder)) {
            if (!UserPrompts::askYesNo(this, QMessageBox::Question, tr("Warning"),
                                       tr("Directory is not empty! Overwrite?"), QMessageBox::NoButton))
                return;
            if (!clearDirectory(folder)) {
                UserPrompts::warning(this, tr("Warning"),
                                     tr("Directory '%1' can not be cleared.").arg(QDir::toNativeSeparators(folder)));
                return;
            }
        }
    } else {
        if (!UserPrompts::askYesNo(this, QMessageBox::Question, tr("Warning"),
                                   tr("This will overwrite the current project configuration!\n"
                                      "Are you sure you want to continue?"),
                                   QMessageBox::No))
            return;
        folder = configManager->projectPath();
        if (folder.isEmpty()) {
            UserPrompts::warning(this, tr("Error"), tr("Current project path is not set."));
            return;
        }
        // The transfer starts once the debug window's connections are down.
        if (ConfigurationDebugWidget* debug = findConfigurationDebugWidget(m_item)) {
            debug->suspendForConfigUpdate();
            m_downloadButton->setEnabled(false);
            if (!waitForSuspension(this, debug))
                return;
        }
    }
    const QPointer<CommandWidget> self(this);

    // For the folder "/p" the archive lands in "/p/config/configuration.zip".
    setLocalPath(m_localTarget, folder);
    // Remembered before setProject() replaces them, to be put back if no archive arrives.
    const QString previousFolder = configManager->projectPath();
    const QString previousDescription = configManager->projectDescription();
    if (!overwriteMode)
        configManager->setProject(QStringLiteral("imported"), folder, false);

    // A project never exported has no local folder for the archive yet.
    QDir().mkpath(m_localTarget.localDir);
    const QString archive = m_localTarget.localDir + QStringLiteral("configuration.zip");
    const QFileInfo before(archive);
    // Existence, time and size are read out now, since QFileInfo may query the disk only when
    // asked, and by then the transfer could have changed the file.
    const bool existedBefore = before.exists();
    const QDateTime modifiedBefore = before.lastModified();
    const qint64 sizeBefore = before.size();

    m_downloadButton->setEnabled(false);
    bool received = false;
    {
        std::shared_ptr<AbstractTransfer> transfer = makeTransfer();
        if (transfer) {
            FtpProgressDialog dialog;
            dialog.setObjectName(QStringLiteral("downloadProgress"));
            dialog.setTransfer(transfer.get());
            configureTransfer(transfer.get(), m_localTarget);
            dialog.show();
            QEventLoop loop;
            connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
            // -1 means that done has not been heard yet.
            int doneCode = -1;
            bool stopped = false;
            connect(transfer.get(), &AbstractTransfer::updateProgress, this, &CommandWidget::updateProgress);
            connect(transfer.get(), &AbstractTransfer::done, &loop, [&](int code) {
                doneCode = code;
                loop.quit();
            });
            // A stopped transfer may never say done.
            connect(&dialog, &FtpProgressDialog::abortClicked, &loop, [&] {
                stopped = true;
                loop.quit();
            });
            connect(&dialog, &FtpProgressDialog::Message, this, &CommandWidget::Message, Qt::UniqueConnection);
            transfer->setFiles({QStringLiteral("configuration.zip")});
            // The transfer may finish or be stopped within download() itself. A quit before exec()
            // has no effect, so entering the loop then could wait for a signal that has already
            // passed.
            if (transfer->download(true) && doneCode < 0 && !stopped)
                loop.exec();
            if (!self) {
                transfer->abort();
                dialog.setTransfer(nullptr);
                return;
            }
            // A finished transfer is not enough: an archive of 0 bytes counts as not received.
            received = doneCode == AbstractTransfer::Done && !stopped && QFileInfo(archive).size() > 0;
            if (!received)
                transfer->abort();
            // The dialog drops its pointer before the transfer is deleted on the next line.
            dialog.setTransfer(nullptr);
            transfer.reset();
            if (received) {
                emit setNodeInformation(BaseTreeView::NodeInformation());
                dialog.close();
            }
            QCoreApplication::processEvents();
            if (!self)
                return;
        }
    }
    // This point is also reached when no transfer could be made; received is then still false and
    // the failure path below restores the project.
    m_downloadButton->setEnabled(true);

    if (!received) {
        // Whatever this run left goes; an archive that was there before and
        // was not touched stays.
        const QFileInfo after(archive);
        // An earlier archive of 500 bytes that now has 120 is removed; one with the same time and
        // size is kept.
        if (after.exists()
            && (!existedBefore || after.lastModified() != modifiedBefore || after.size() != sizeBefore))
            QFile::remove(archive);
        // The open project stays where it was: a later save must not land in
        // the folder of an import that never came.
        if (!overwriteMode && !previousFolder.isEmpty())
            configManager->setProject(previousDescription, previousFolder, false);
        // The project is restored before this box opens, because the box runs an event loop in
        // which the strip may go; that is why it is tested again below.
        UserPrompts::warning(this, tr("Error"), tr("Could not retrieve configuration archive from device."));
        if (overwriteMode && self)
            if (ConfigurationDebugWidget* debug = findConfigurationDebugWidget(m_item))
                debug->resumeAfterConfigUpdate();
        return;
    }

    // Both timers have the strip as context, so they lapse if it is destroyed. The lambda copies
    // the paths, as the locals are gone by then. The debug window resumes about 1500 + 2000 = 3500
    // ms after the download, and is looked up anew because it may have been closed meanwhile.
    QTimer::singleShot(1500, this, [this, folder, archive, overwriteMode] {
        emit configurationDownloadComplete(folder, archive);
        if (!overwriteMode)
            return;
        QTimer::singleShot(2000, this, [this] {
            if (ConfigurationDebugWidget* debug = findConfigurationDebugWidget(m_item))
                debug->resumeAfterConfigUpdate();
        });
    });
}

// Gives null for a missing item as well as for an item without a debug window, so callers need
// just one test.
ConfigurationDebugWidget* findConfigurationDebugWidget(ConfigurationItem* item)
{
    return item ? item->attached<ConfigurationDebugWidget>() : nullptr;
}
