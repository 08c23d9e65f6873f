/*
 * Edits a controller's network configuration through local copies of its files. A read empties the
 * local folder, picks file names and remote folder by init system, downloads, and hands the
 * contents to the table's model; kind 4 first runs a shell listing to learn the names. A write
 * generates new texts from the model, saves them locally and uploads the same names to the same
 * remote folder, so it builds on the last read. The reading and rebooting flags tell the shared
 * finish handlers which operation has ended.
 */
#include "RemoteNetworkWidget.h"

#include "remote/FilesModel.h"
#include "remote/NetworkEditDelegates.h"

#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "views/UserPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

RemoteNetworkWidget::RemoteNetworkWidget(QComboBox *addressBox, QWidget *parent)
    : AbstractRemoteWidget(addressBox, parent)
{
    filesModel = new FilesModel(this);
    tableView = new QTableView(this);
    tableView->setAlternatingRowColors(true);
    tableView->setModel(filesModel);
    // The view does not take ownership of its delegates, so each gets the view as parent.
    tableView->setItemDelegateForColumn(FilesModel::TypeColumn, new TypeEditDelegate(tableView));
    tableView->setItemDelegateForColumn(FilesModel::AddressColumn, new IpEditDelegate(tableView));
    tableView->setItemDelegateForColumn(FilesModel::MaskColumn, new MaskEditDelegate(tableView));
    tableView->setItemDelegateForColumn(FilesModel::GatewayColumn, new IpEditDelegate(tableView));
    writeButton = new QPushButton(tr("Set Device network options"), this);
    readButton = new QPushButton(tr("Get Device network options"), this);
    showLogs = new QCheckBox(tr("Show logs"), this);
    rebootButton = new QPushButton(tr("Reboot device"), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tableView);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(readButton);
    buttons->addWidget(writeButton);
    buttons->addWidget(rebootButton);
    layout->addLayout(buttons);
    auto *logs = new QVBoxLayout();
    logs->addWidget(showLogs);
    logs->addWidget(journal);
    layout->addLayout(logs);
    // Hidden to match the unticked box; clicked then passes the new tick state to setVisible.
    journal->hide();
    connect(showLogs, &QCheckBox::clicked, journal, &QWidget::setVisible);
    connect(writeButton, &QPushButton::clicked, this, &RemoteNetworkWidget::setRemoteIP);
    connect(readButton, &QPushButton::clicked, this, &RemoteNetworkWidget::getRemoteIP);
    connect(rebootButton, &QPushButton::clicked, this, &RemoteNetworkWidget::makeReboot);
    // Downloaded files of other users must never pass for ours: the folder
    // is this panel's own (mode 0700).
    localDir = localFolder.path() + QLatin1Char('/');
    resize(400, 200);
}

RemoteNetworkWidget::~RemoteNetworkWidget() = default;

// Both buttons go off when a read starts and must come back on each path that ends it. The reboot
// button is switched separately.
void RemoteNetworkWidget::setReadWriteEnabled(bool enabled)
{
    readButton->setEnabled(enabled);
    writeButton->setEnabled(enabled);
}

void RemoteNetworkWidget::getRemoteIP()
{
    // Copies from an earlier read would otherwise be loaded as the new result if a download
    // brought nothing for that name.
    QDir folder(localDir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
    setReadWriteEnabled(false);
    reading = true;
    fileNames = QStringList{QStringLiteral("interfaces")};
    remoteDir = QStringLiteral("/etc/network/");
    if (initSystem == 1) {
        fileNames = QStringList{QStringLiteral("rc")};
        remoteDir = QStringLiteral("/etc/");
    }
    if (initSystem == 4) {
        remoteDir = QStringLiteral("/etc/sysconfig/network-scripts/");
        // A reboot leaves this flag set, and shellFinished would then drop the listing.
        rebooting = false;
        startShell(QStringLiteral("ls ") + remoteDir + QStringLiteral("ifcfg-*"));
        return;
    }
    startDownload();
}

// Serves both the listing and the reboot. Without a shell no finish handler follows, so the button
// the caller disabled is turned on here, chosen by rebooting.
void RemoteNetworkWidget::startShell(const QString &command)
{
    if (!shell) {
        reportMissingShell();
        if (rebooting)
            rebootButton->setEnabled(true);
        else
            setReadWriteEnabled(true);
        return;
    }
    // A listing that returns nothing must not reuse the names of the one before.
    lastShellOutput.clear();
    shell->setConnectionParams(addressBox->currentText(), accountUser, accountPassword, timeoutMs);
    shell->setCommands(QStringList{command});
    shell->execNext();
}

void RemoteNetworkWidget::startDownload()
{
    if (!transfer) {
        reportMissingTransfer();
        setReadWriteEnabled(true);
        return;
    }
    transfer->setFiles(fileNames);
    transfer->setTargetDir(localDir, remoteDir);
    transfer->setConnectionParams(addressBox->currentText(), accountUser, accountPassword, timeoutMs);
    transfer->download(false);
}

// Keeps the raw text for shellFinished, which takes the file names from it, and leaves the
// displayed text to the base class.
QString RemoteNetworkWidget::processShellOutput(QString output)
{
    lastShellOutput = output;
    return AbstractRemoteWidget::processShellOutput(output);
}

// A successful listing leaves the read and write buttons off, because the download it starts still
// has to finish.
void RemoteNetworkWidget::shellFinished(bool ok, QString text)
{
    if (rebooting)
        rebootButton->setEnabled(true);
    if (!ok) {
        UserPrompts::warning(this, tr("Error"), tr("error while executing command:") + QStringLiteral("\r\n") + text);
        if (!rebooting)
            setReadWriteEnabled(true);
        return;
    }
    if (rebooting)
        return;
    // The listing's own output, not the success text shown for an empty one;
    // only a real last path part is a file name.
    QStringList names;
    for (const QString &line : lastShellOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // /etc/sysconfig/network-scripts/ifcfg-eth0 gives ifcfg-eth0. A line without a slash is
        // taken whole, as lastIndexOf returns -1 and mid starts at 0; trimming also removes a
        // carriage return.
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    if (names.isEmpty()) {
        setReadWriteEnabled(true);
        UserPrompts::warning(this, tr("Error"), tr("error while reading network configuration!"));
        return;
    }
    fileNames = names;
    startDownload();
}

void RemoteNetworkWidget::transferFinished(bool ok)
{
    setReadWriteEnabled(true);
    if (!ok) {
        if (reading)
            UserPrompts::warning(this, tr("Error"), tr("error while reading network configuration!"));
        return;
    }
    if (!reading) {
        UserPrompts::information(this, tr("Success"),
                                 tr("Network configuration successfully written.") + QStringLiteral("\r\n")
                                     + tr("Device need reboot to apply settings."));
        return;
    }
    QList<FileRecord> files;
    for (const QString &name : fileNames) {
        // localDir ends in a slash, so the name is appended directly. A file that cannot be opened
        // still gets a record, with empty content, which keeps one record for each name.
        QFile file(localDir + name);
        FileRecord record;
        if (file.open(QIODevice::ReadOnly))
            record.content = QString::fromUtf8(file.readAll());
        record.fileName = name;
        record.initSystem = initSystem;
        files.append(record);
    }
    filesModel->resetFiles(files);
}

void RemoteNetworkWidget::setRemoteIP()
{
    const QString empty = tr("Interface list is empty, nothing to generate");
    if (!filesModel->generateConfig()) {
        UserPrompts::warning(this, tr("ERROR"), empty);
        return;
    }
    // Local files are written for all names before the upload starts, so a return inside this loop
    // sends nothing to the controller. The QFile closes at the end of each pass, which flushes the
    // text before the transfer reads it.
    for (const QString &name : fileNames) {
        QString output;
        for (const FileRecord &record : filesModel->files) {
            if (record.fileName == name) {
                output = record.output;
                break;
            }
        }
        if (output.isEmpty()) {
            UserPrompts::warning(this, tr("ERROR"), empty);
            return;
        }
        QFile file(localDir + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            UserPrompts::warning(this, tr("ERROR"), tr("Failed to write file %1").arg(name));
            return;
        }
        file.write(output.toUtf8());
    }
    if (!transfer) {
        reportMissingTransfer();
        return;
    }
    transfer->setFiles(fileNames);
    transfer->setTargetDir(localDir, remoteDir);
    transfer->setConnectionParams(addressBox->currentText(), accountUser, accountPassword, timeoutMs);
    // Set before the upload, because transferFinished uses it to choose between loading the files
    // and reporting them written.
    reading = false;
    transfer->upload(false);
}

void RemoteNetworkWidget::makeReboot()
{
    // Set before startShell, which reads it when no shell is present.
    rebooting = true;
    rebootButton->setEnabled(false);
    startShell(QStringLiteral("reboot"));
}

void RemoteNetworkWidget::addLogString(QString value, bool direction)
{
    journal->append((direction ? QStringLiteral(">> ") : QStringLiteral("<< ")) + value);
}
