/*
 * Shows the package table under a tool bar and carries marked packages from the repository into
 * the cache. Rows reach the view from the model through the proxy filter, while look-ups and
 * downloads read the model's table directly. A download run fills a queue; a zero timer, the body
 * callback and the completion callback then take turns to move it on, sharing the queue, two
 * counters and the timer id. Both callbacks carry their batch number, so late ones from an earlier
 * run leave the present counters alone.
 */
#include "PackageListWidget.h"

#include "PackageListFilter.h"
#include "PackageListModel.h"
#include "PackagePaths.h"

#include <ExtQVariant.h>
#include <NetworkClient.h>
#include <views/DeviceTableView.h>

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Texts come from the repository: a huge one would be laid out whole at
// every paint and size hint, which stalls the window for seconds.
class PackageCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int shownCharacters = 1000;

protected:
    // The base class fills in the text first and the cut is made on the option alone, so the model
    // keeps the full text. A text of 1000 characters stays whole; one of 1001 becomes 1000 and an
    // ellipsis.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.size() > shownCharacters)
            option->text = option->text.left(shownCharacters) + QChar(0x2026);
    }
};

} // namespace

// The client is borrowed: it is neither parented here nor deleted. installFolder reads the model's
// applicationFolder, which works because packageModel is declared, and so built, before it.
PackageListWidget::PackageListWidget(NetworkClient* client, TreeItemConfig* definition, QWidget* parent)
    : QWidget(parent)
    , networkClient(client)
    , packageModel(new PackageListModel(definition, this))
    , proxyFilter(new PackageListFilter(this))
    , tableView(new DeviceTableView(this))
    , progressBarWidget(new QProgressBar(this))
    // The view shows its own tool bar only while rows can be added or
    // removed at the current cell; the package actions stay on one of ours.
    , toolBar(new QToolBar(this))
    , installFolder(packageModel->applicationFolder + QStringLiteral("install/"))
{
    proxyFilter->setSourceModel(packageModel);
    // setItemDelegate takes no ownership; the view deletes the delegate as its parent.
    tableView->setItemDelegate(new PackageCellDelegate(tableView));
    tableView->setModel(proxyFilter);

    for (QAction* action : tableView->tableToolBar()->actions())
        action->setVisible(false);
    progressBarWidget->hide();

    checkUpdatesAction = toolBar->addAction(QIcon(QStringLiteral(":/ZavorevOvi/Refresh-icon.png")), tr("Check updates"));
    connect(checkUpdatesAction, &QAction::triggered, this, &PackageListWidget::refreshPackageList);
    downloadUpdatesAction =
        toolBar->addAction(QIcon(QStringLiteral(":/ZavorevOvi/download-icon.png")), tr("Download updates"));
    connect(downloadUpdatesAction, &QAction::triggered, this, &PackageListWidget::downloadUpdates);
    installUpdatesAction =
        toolBar->addAction(QIcon(QStringLiteral(":/ZavorevOvi/Package-icon.png")), tr("Install updates"));
    connect(installUpdatesAction, &QAction::triggered, this, &PackageListWidget::makeInstall);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addWidget(progressBarWidget);
    layout->addWidget(tableView);

    connect(this, &PackageListWidget::progress, this, &PackageListWidget::progressBar);
    // Signal to signal: the index arguments are dropped, so listeners learn only that something
    // changed.
    connect(packageModel, &QAbstractItemModel::dataChanged, this, &PackageListWidget::packageListChanged);
}

PackageListWidget::~PackageListWidget() = default;

void PackageListWidget::setInstallFolder(const QString& folder)
{
    // The trailing slash is an invariant of installFolder, as package folder names are appended to
    // it directly.
    installFolder = folder;
    if (!installFolder.endsWith(QLatin1Char('/')))
        installFolder += QLatin1Char('/');
}

void PackageListWidget::loadLocalList(const ExtQVariant& document)
{
    packageModel->loadTable(document.value(QStringLiteral("table")));
    tableView->resizeColumnsToContentsExt();
    emit packageListChanged();
}

void PackageListWidget::saveLocalList(ExtQVariant& document) const
{
    // Only the "table" member is handed to the model, and no file is written here.
    packageModel->saveTable(document[QStringLiteral("table")]);
}

void PackageListWidget::applyPackageList(const ExtQVariant& list)
{
    // Rows inserted or removed are not covered by dataChanged, so packageListChanged is emitted
    // explicitly once the merge is complete.
    packageModel->mergePackageList(list);
    tableView->resizeColumnsToContentsExt();
    emit packageListChanged();
}

ExtQVariant PackageListWidget::collectPackageTitles() const
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    return ::collectPackageTitles(packageModel->table);
}

ExtQVariant PackageListWidget::collectPackageNames() const
{
    return ::collectPackageNames(packageModel->table);
}

void PackageListWidget::refreshPackageList()
{
    // The answer may arrive after the widget is gone; the guarded pointer is null then.
    QPointer<PackageListWidget> self(this);
    networkClient->sendRequest(QStringLiteral("packageListUser"), QMap<QString, QVariant>(),
                               [self](const NetworkResult& result) {
                                   if (!self)
                                       return;
                                   // The default PackageDownload has an empty title, by which
                                   // reportError tells a failed list request from a failed
                                   // download.
                                   if (result.ok)
                                       self->applyPackageList(ExtQVariant::fromVariant(result.result));
                                   else
                                       self->reportError(PackageDownload(), result.errorText);
                               });
}

void PackageListWidget::downloadUpdates()
{
    // Rebuilt first, so that need_update reflects the cache as it is now and not as it was at the
    // last rebuild.
    packageModel->buildRows();
    // A failed batch leaves its remaining entries behind; kept, they would be queued a second
    // time.
    downloadQueue.clear();
    const DeviceTable& table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr row = table.row(i);
        if (!row->valueByName(QStringLiteral("need_update")).toVariant().toBool())
            continue;
        // The names become parts of a path below the cache.
        if (!packageRowNamesSafe(*row))
            continue;
        const QString name = row->valueByName(QStringLiteral("name")).toVariant().toString();
        const QString extension = row->valueByName(QStringLiteral("file_ext")).toVariant().toString();
        const QString folder = packageModel->applicationFolder + QStringLiteral("packages/") + name + QLatin1Char('/');
        QDir().mkpath(folder);
        // The cell's log form is turned into the stamp form that names the cache's archives:
        // package "tool" with extension "zip" goes to packages/tool/<stamp>.zip.
        const QString stamp =
            formatInstallStamp(parseLogStamp(row->valueByName(QStringLiteral("remote_version")).toVariant().toString()));
        PackageDownload download;
        download.fileId = row->valueByName(QStringLiteral("file_id")).toVariant().toInt();
        download.title = row->valueByName(QStringLiteral("title")).toVariant().toString();
        download.targetPath = folder + stamp + QLatin1Char('.') + extension;
        download.sha256 = row->valueByName(QStringLiteral("file_sha256")).toVariant().toString();
        downloadQueue.append(download);
    }
    startDownloads(true);
}

// Also runs after a completed file, with newBatch false, to report progress and book the next step
// while the batch's totals stay. With 5 files, 2 of them queued and 1 in flight, it reports 2
// done. A new batch with an empty queue reports 0 of 0, which hides the bar, and starts no timer.
void PackageListWidget::startDownloads(bool newBatch)
{
    if (downloadTimerId != -1)
        return;
    if (newBatch) {
        downloadTotal = downloadQueue.size();
        // The new number disowns callbacks still due from the batch before, which is why both
        // counters can restart at zero.
        ++downloadBatch;
        downloadsInFlight = 0;
        downloadsAwaitingBody = 0;
        downloadFailed = false;
    }
    // A download counts once its file is in the cache.
    emit progress(downloadTotal - downloadQueue.size() - downloadsInFlight, downloadTotal);
    scheduleDownloadStep();
}

void PackageListWidget::scheduleDownloadStep()
{
    // A failed batch books nothing more, one body is fetched at a time, and at most 16 downloads
    // are unfinished. A closed gate is tried again when a body arrives or a file completes.
    if (downloadFailed || downloadsAwaitingBody > 0 || downloadsInFlight >= maxDownloadsInFlight)
        return;
    // The next download starts from the event loop's next pass: a coarse
    // 1 ms timer fires several milliseconds late, more than a small download takes.
    if (!downloadQueue.isEmpty() && downloadTimerId == -1)
        downloadTimerId = startTimer(0);
}

void PackageListWidget::downloadReceived(int batch)
{
    // The count of an earlier batch was dropped when the new one began, so its bodies must not be
    // subtracted here.
    if (batch != downloadBatch)
        return;
    --downloadsAwaitingBody;
    scheduleDownloadStep();
}

void PackageListWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != downloadTimerId || downloadTimerId == -1) {
        QWidget::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this one is stopped at its first shot. The id is cleared before the
    // request goes out, so that a callback can book the next step.
    killTimer(downloadTimerId);
    downloadTimerId = -1;
    if (downloadQueue.isEmpty())
        return;
    const PackageDownload download = downloadQueue.takeFirst();
    ++downloadsInFlight;
    ++downloadsAwaitingBody;
    QPointer<PackageListWidget> self(this);
    const int batch = downloadBatch;
    // Shared by both callbacks: it tells the completion whether downloadReceived has already given
    // back this download's place in downloadsAwaitingBody.
    const auto bodyIn = std::make_shared<bool>(false);
    networkClient->downloadFile(
        download.targetPath, download.fileId,
        [self, batch, download, bodyIn](const NetworkResult& result) {
            if (self)
                self->downloadFinished(batch, download, result.ok, *bodyIn);
        },
        download.sha256,
        [self, batch, bodyIn]() {
            *bodyIn = true;
            if (self)
                self->downloadReceived(batch);
        });
}

void PackageListWidget::downloadFinished(int batch, const PackageDownload& download, bool ok, bool bodyWasIn)
{
    if (batch != downloadBatch) {
        // A file of an earlier batch: the cells still catch up with the cache.
        if (ok)
            packageModel->scheduleRebuild(batchRebuildMs);
        return;
    }
    --downloadsInFlight;
    // A download that ends without its body callback still holds its place; unless released here,
    // it would keep the gate in scheduleDownloadStep closed.
    if (!bodyWasIn)
        --downloadsAwaitingBody;
    if (downloadFailed) {
        // The download overlapping a failed one: the batch has stopped.
        if (ok)
            packageModel->scheduleRebuild(1);
        return;
    }
    if (!ok) {
        // Set before the message box opens: its nested event loop can deliver other completions,
        // which must find the batch stopped.
        downloadFailed = true;
        reportError(download, QString());
        return;
    }
    // The next step may be pending already (it overlaps this file's write-out).
    if (downloadTimerId == -1) {
        // startDownloads emits the progress itself, but returns before that when a step is
        // pending, hence the separate emit in the other branch.
        startDownloads(false);
    } else {
        emit progress(downloadTotal - downloadQueue.size() - downloadsInFlight, downloadTotal);
    }
    // The rebuild lists every row's cache folder: after each of a long run of
    // small downloads it would cost more than the downloads themselves. While
    // the batch runs the cells catch up a few times a second, at its end at once.
    packageModel->scheduleRebuild(downloadQueue.isEmpty() ? 1 : batchRebuildMs);
}

void PackageListWidget::progressBar(int val, int max)
{
    // Hidden at 3 of 3 and whenever max is 0; shown at 0 of 3.
    progressBarWidget->setVisible(!(val == max || max == 0));
    progressBarWidget->setMaximum(max);
    progressBarWidget->setValue(val);
}

void PackageListWidget::reportError(const PackageDownload& download, const QString& errorText)
{
    // The title comes from the repository; a message box lays it out whole.
    QString title = download.title;
    if (title.size() > PackageCellDelegate::shownCharacters)
        title = title.left(PackageCellDelegate::shownCharacters) + QChar(0x2026);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the title stays as
    // text.
    const QString text = download.title.isEmpty()
                             ? tr("Failed to get package list.") + QStringLiteral("\r\n") + errorText
                             : tr("Error while downloading file %1 to %2.").arg(title, download.targetPath);
    // Hides the bar before exec(), which returns only once the box is closed.
    emit progress(0, 0);
    QMessageBox box(QMessageBox::Critical, tr("Network error"), text, QMessageBox::Ok, this);
    box.exec();
}

void PackageListWidget::showProcessError(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, tr("Process error"), text, QMessageBox::Ok, this);
    box.exec();
}

DeviceTableRowPtr PackageListWidget::findRowByName(const QString& name)
{
    // Searches the model's table and not the proxy, so a row hidden by the filter is found too.
    // The comparison is case-sensitive, and of duplicates the first wins.
    const DeviceTable& table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr row = table.row(i);
        if (row->valueByName(QStringLiteral("name")).toVariant().toString() == name)
            return row;
    }
    return DeviceTableRowPtr();
}
