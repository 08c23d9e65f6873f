/*
 * Lists controllers in a table and, for the rows ticked in _use, either reads the installed
 * package version or installs the local package. checkVersions and install turn rows into
 * InstallTask entries and startQueue sets them going. A one-shot timer then takes one task,
 * runTask hands it to a transfer or shell, and the done handler ends in continueQueue or
 * reportConnectionError. They share taskQueue, currentTask and two timer ids, where -1 means that
 * no timer is pending. readLocalPackage comes first, because both actions use the values it writes
 * to the rows.
 */
#include "PackageInstallWidget.h"

#include "PackageInstallModel.h"
#include "ShellFactory.h"
#include "TransferFactory.h"
#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "definitions/TreeItemConfig.h"
#include "views/DeviceTableView.h"
#include "views/TableDelegate.h"
#include "views/UserPrompts.h"
#include "remote/RemoteCommand.h"

#include <ExtQVariant.h>

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Ends the name of a version file; what stands before it is the package name. "ctrl-install.txt"
// has 16 characters and the suffix 12, which leaves "ctrl".
const QString kVersionSuffix = QStringLiteral("-install.txt");

// A file that is missing or can't be opened gives an empty string, the same as an empty file.
// onVersionFileDone relies on this when no version file arrived.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString text(const DeviceTableRowPtr &row, const char *column)
{
    return row->valueByName(QString::fromLatin1(column)).scalarText();
}

int number(const DeviceTableRowPtr &row, const char *column)
{
    return row->variantByName(QString::fromLatin1(column)).toInt();
}

} // namespace

PackageInstallWidget::PackageInstallWidget(TreeItemConfig *definition, QWidget *parent)
    : QDialog(parent)
{
    // The caller's definition is changed in place, not a copy, so its other users see these
    // settings too.
    if (definition) {
        if (definition->keyFields != QStringList{QStringLiteral("ip")})
            definition->keyFields = QStringList{QStringLiteral("ip")};
        definition->rowsEditable = false;
    }
    packageModel = new PackageInstallModel(this);
    packageModel->setTableDefinition(definition);
    packageModel->greyUnusedCells = false;
    packageModel->findVersionColumns();

    packageView = new DeviceTableView(this);
    packageView->setItemDelegate(new TableDelegate(packageView));
    packageView->setModel(packageModel);
    hostLabel = new QLabel(this);
    hostLabel->hide();
    toolBar = new QToolBar(this);
    QAction *check = toolBar->addAction(QIcon(QStringLiteral(":/SCADA/Resources/Refresh-icon.png")),
                                        tr("Check versions"));
    check->setObjectName(QStringLiteral("checkVersions"));
    QAction *installAction = toolBar->addAction(QIcon(QStringLiteral(":/SCADA/Resources/upload-icon.png")),
                                                tr("Install update"));
    installAction->setObjectName(QStringLiteral("installUpdate"));
    progressIndicator = new QProgressBar(this);
    progressIndicator->hide();
    commandSet = new VelmarCommandContainer(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    auto *statusRow = new QHBoxLayout();
    statusRow->addWidget(hostLabel);
    statusRow->addWidget(progressIndicator);
    layout->addLayout(statusRow);
    layout->addWidget(packageView);

    connect(check, &QAction::triggered, this, &PackageInstallWidget::checkVersions);
    connect(installAction, &QAction::triggered, this, &PackageInstallWidget::install);
    connect(this, &PackageInstallWidget::progress, this, &PackageInstallWidget::progressBar);
    packageView->updateActions();
    setWindowTitle(tr("Firmware check and update"));
}

PackageInstallWidget::~PackageInstallWidget() = default;

// Loads the rows, then fills local_version and package_name from the version file in each row's
// local_dir. The first row without such a file ends the loop with false; rows before it keep their
// new values, later ones stay unfilled.
bool PackageInstallWidget::readLocalPackage(const ExtQVariant &document)
{
    packageModel->loadRows(document);
    const DeviceTable &table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr row = table.row(i);
        const QString localDir = text(row, "local_dir");
        // Sorted, and only a version file: any other text file beside the
        // package must not pass for its version.
        QString versionFile;
        const QStringList names = QDir(localDir).entryList(QDir::Files, QDir::Name);
        for (const QString &name : names) {
            if (name.endsWith(kVersionSuffix)) {
                versionFile = name;
                break;
            }
        }
        if (versionFile.isEmpty()) {
            UserPrompts::warning(nullptr, tr("Error"), tr("Could not find any Velmar version at %1").arg(localDir));
            return false;
        }
        packageModel->setRowValue(row, QStringLiteral("local_version"),
                                  readTrimmed(QDir(localDir).filePath(versionFile)));
        packageModel->setRowValue(row, QStringLiteral("package_name"), versionFile.chopped(kVersionSuffix.size()));
    }
    packageView->resizeColumnsToContents();
    return true;
}

// Prepares a folder below tempDir and removes the files in it, so that a version file from an
// earlier check isn't read as a new result. The returned path ends with a slash, which
// onVersionFileDone needs because it joins path and file name directly.
QString PackageInstallWidget::makePackageTempDir(const QString &name)
{
    const QString path = tempDir.path() + QLatin1Char('/') + name + QLatin1Char('/');
    QDir dir(path);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString filePath = dir.filePath(file);
        const bool removed = QFile::remove(filePath);
        qDebug().noquote() << "filename= " + filePath << removed;
    }
    return path;
}

// Fills what the task kinds have in common. The caller still has to add the kind, the files or
// command and the callbacks before queueing it.
PackageInstallWidget::InstallTask PackageInstallWidget::baseTask(const DeviceTableRowPtr &row) const
{
    InstallTask task;
    task.packageRow = row;
    task.remoteDir = text(row, "remote_dir");
    task.taskAddress = text(row, "ip");
    task.accountUser = text(row, "configFtpUser");
    task.accountPassword = text(row, "configFtpPass");
    task.timeoutMs = number(row, "configFtpTimeout");
    task.transferRegime = number(row, "ftpRegime");
    task.shellRegime = number(row, "sshRegime");
    // Created without a parent, so the shared pointer is the sole owner. A null result is kept and
    // reported by runTask when the task's turn comes.
    task.taskTransfer.reset(createTransfer(task.transferRegime, nullptr));
    return task;
}

void PackageInstallWidget::checkVersions()
{
    const DeviceTable &table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr row = table.row(i);
        if (!row->variantByName(QStringLiteral("_use")).toBool())
            continue;
        InstallTask task = baseTask(row);
        task.taskKind = 0;
        const QString packageName = text(row, "package_name");
        // The row index keeps rows with the same package apart: "ctrl" in rows 0 and 2 gives
        // ctrl__0/ and ctrl__2/.
        task.localDir = makePackageTempDir(packageName + QStringLiteral("__") + QString::number(i));
        task.taskFiles = QStringList{packageName + kVersionSuffix};
        const QString localDir = task.localDir;
        const QString fileName = task.taskFiles.first();
        task.transferDone = [this, row, localDir, fileName](int code) {
            onVersionFileDone(row, localDir, fileName, code);
        };
        taskQueue.append(task);
    }
    startQueue();
}

// Queues stop, upload and start for each ticked row. Two ticked rows give six tasks, and the first
// row's three come before the second's.
void PackageInstallWidget::install()
{
    const DeviceTable &table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr row = table.row(i);
        if (!row->variantByName(QStringLiteral("_use")).toBool())
            continue;
        InstallTask upload = baseTask(row);
        upload.taskKind = 1;
        upload.localDir = text(row, "local_dir");
        upload.taskFiles = QDir(upload.localDir).entryList(QDir::Files);
        upload.transferDone = [this, row](int code) { onUploadDone(row, code); };
        upload.shellDone = [this, row](int code, const QString &output, const QString &error) {
            onCommandDone(row, code, output, error);
        };
        upload.taskShell.reset(createShell(upload.shellRegime, nullptr));
        const int initSystem = number(row, "initSystem");

        // Copied only now that the transfer, shell and callbacks are set: the three tasks share
        // one transfer and one shell object. This works because they run one after another and
        // runTask sets the shell's command anew each time.
        InstallTask stop = upload;
        stop.taskKind = 2;
        stop.taskCommand = commandSet->commands(VelmarCommandContainer::StopVelmar).substitute(QVariantMap(), initSystem);
        InstallTask start = upload;
        start.taskKind = 3;
        start.taskCommand = commandSet->commands(VelmarCommandContainer::StartVelmar).commandFor(initSystem);
        if (upload.taskTransfer)
            connect(upload.taskTransfer.get(), &AbstractTransfer::updateProgress, this,
                    &PackageInstallWidget::progressBar);
        taskQueue << stop << upload << start;
    }
    startQueue();
}

// Begins a run and fixes taskTotal, from which continueQueue counts the finished tasks. It does
// nothing while a task timer is pending; with no row ticked it goes straight to the finish timer.
void PackageInstallWidget::startQueue()
{
    if (taskTimerId != -1)
        return;
    taskTotal = taskQueue.size();
    emit progress(0, taskTotal);
    if (taskQueue.isEmpty()) {
        if (finishTimerId == -1)
            finishTimerId = startTimer(1);
    } else {
        taskTimerId = startTimer(1);
    }
}

// Called by the done handlers after a success. A task leaves the queue when it starts, so the
// difference is the number finished: 3 in total with 2 still queued reports 1 of 3.
void PackageInstallWidget::continueQueue()
{
    if (taskTimerId != -1)
        return;
    emit progress(taskTotal - taskQueue.size(), taskTotal);
    if (taskQueue.isEmpty()) {
        if (finishTimerId == -1)
            finishTimerId = startTimer(1);
    } else {
        taskTimerId = startTimer(1);
    }
}

void PackageInstallWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == taskTimerId) {
        killTimer(taskTimerId);
        taskTimerId = -1;
        if (taskQueue.isEmpty())
            return;
        // Replacing currentTask may drop the last reference to the previous transfer or shell.
        // Done from a timer, this doesn't destroy the object inside its own done callback.
        currentTask = taskQueue.takeFirst();
        hostLabel->setText(text(currentTask.packageRow, "ip"));
        runTask();
    } else if (event->timerId() == finishTimerId) {
        killTimer(finishTimerId);
        finishTimerId = -1;
        // After an error tasks may still be queued; they are dropped here, and the empty
        // currentTask releases its transfer and shell.
        taskQueue.clear();
        currentTask = InstallTask();
    } else {
        QDialog::timerEvent(event);
    }
}

// Kinds 0 and 1 go to the transfer, the others to the shell. The next task is started only through
// the done callback.
void PackageInstallWidget::runTask()
{
    InstallTask &task = currentTask;
    if (task.taskKind == 0 || task.taskKind == 1) {
        if (!task.taskTransfer) {
            reportConnectionError(task.packageRow, tr("No transfer for the transfer kind %1.").arg(task.transferRegime));
            return;
        }
        AbstractTransfer *transfer = task.taskTransfer.get();
        transfer->setFiles(task.taskFiles);
        transfer->setTargetDir(task.localDir, task.remoteDir);
        transfer->setConnectionParams(task.taskAddress, task.accountUser, task.accountPassword, task.timeoutMs);
        const auto done = task.transferDone;
        transfer->setDoneCallback([done](AbstractTransfer::FinishCode code) { done(int(code)); });
        if (task.taskKind == 0)
            transfer->download(true);
        else
            transfer->upload(false);
        return;
    }
    if (!task.taskShell) {
        reportConnectionError(task.packageRow, tr("No shell for the shell kind %1.").arg(task.shellRegime));
        return;
    }
    AbstractShell *shell = task.taskShell.get();
    shell->setConnectionParams(task.taskAddress, task.accountUser, task.accountPassword, task.timeoutMs);
    shell->setCommands(QStringList{task.taskCommand});
    const auto done = task.shellDone;
    shell->setDoneCallback(
        [done](AbstractShell::FinishCode code, QString output, QString error) { done(int(code), output, error); });
    shell->execNext();
}

// Just two codes count as failures here. With any other code the downloaded file decides: if it is
// missing, installed_version becomes empty and the row stays ticked.
void PackageInstallWidget::onVersionFileDone(const DeviceTableRowPtr &row, const QString &localDir,
                                             const QString &fileName, int code)
{
    if (code == AbstractTransfer::ConnectionFailed || code == AbstractTransfer::LocalApplicationError) {
        packageModel->setRowValue(row, QStringLiteral("installed_version"), QStringLiteral("?"));
        reportConnectionError(row, QString());
        return;
    }
    const QString installed = readTrimmed(localDir + fileName);
    packageModel->setRowValue(row, QStringLiteral("installed_version"), installed);
    // An up-to-date row is unticked, so a following install skips it: "2.4" on both sides clears
    // _use, "2.3" against "2.4" leaves it. An empty version never counts as a match.
    if (!installed.isEmpty() && installed == text(row, "local_version"))
        packageModel->setRowValue(row, QStringLiteral("_use"), 0);
    continueQueue();
}

// On success local_version is taken over as the installed version without reading it back from the
// controller.
void PackageInstallWidget::onUploadDone(const DeviceTableRowPtr &row, int code)
{
    if (code != AbstractTransfer::Done) {
        reportConnectionError(row, QString());
        return;
    }
    packageModel->setRowValue(row, QStringLiteral("installed_version"), text(row, "local_version"));
    continueQueue();
}

// The shell must report Done and the trimmed output must end in 1: "ok\r\n1\r\n" passes, while "0"
// or no output is reported as an error.
void PackageInstallWidget::onCommandDone(const DeviceTableRowPtr &row, int code, const QString &output,
                                         const QString &error)
{
    if (code != AbstractShell::Done) {
        reportConnectionError(row, QString());
        return;
    }
    if (!output.trimmed().endsWith(QLatin1Char('1'))) {
        reportConnectionError(row, output + QStringLiteral("\r\nERR:\r\n") + error);
        return;
    }
    continueQueue();
}

// Ends the whole run, not just this row: the finish timer drops the tasks still queued, and
// progress(0, 0) hides the bar and enables the toolbar again.
void PackageInstallWidget::reportConnectionError(const DeviceTableRowPtr &row, const QString &detail)
{
    QString message = tr("Error while connecting to %1.").arg(row ? text(row, "ip") : QString());
    if (!detail.isEmpty())
        message += QStringLiteral("\r\n") + detail;
    UserPrompts::critical(this, tr("Network error"), message);
    emit progress(0, 0);
    if (finishTimerId == -1)
        finishTimerId = startTimer(1);
}

// A val equal to max, or a max of 0, means idle: 1 of 3 shows the bar and locks the toolbar, while
// 3 of 3 and 0 of 0 hide it and unlock.
void PackageInstallWidget::progressBar(int val, int max)
{
    const bool hidden = val == max || max == 0;
    progressIndicator->setVisible(!hidden);
    toolBar->setEnabled(hidden);
    hostLabel->setVisible(!hidden);
    qDebug().noquote() << "_currentFile visi " << hostLabel->isVisible();
    // The maximum goes first because QProgressBar ignores a value outside its current range.
    progressIndicator->setMaximum(max);
    progressIndicator->setValue(val);
}
