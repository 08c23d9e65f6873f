#pragma once

#include "RowFindInterface.h"

#include <QList>
#include <QString>
#include <QWidget>

class DeviceTableView;
class ExtQVariant;
class NetworkClient;
class PackageListFilter;
class PackageListModel;
class QAction;
class QProgressBar;
class QToolBar;
class TreeItemConfig;

// One queued package download.
struct PackageDownload
{
    int fileId = 0;
    QString title;
    QString targetPath;
    QString sha256; // the file's expected digest, empty when the repository gives none
};

// The package table with its toolbar: asks the repository for the account's
// packages, downloads the ones marked for update into the package cache one
// after the other (the next file is fetched while the ones before it are written
// out to disk), and installs the used packages from the cache.
class PackageListWidget : public QWidget, public RowFindInterface
{
    Q_OBJECT

public:
    PackageListWidget(NetworkClient* client, TreeItemConfig* definition, QWidget* parent = nullptr);
    ~PackageListWidget() override;

    // Packages are installed below it, each into <folder><package_name>/.
    void setInstallFolder(const QString& folder);
    QString installFolderPath() const { return installFolder; }

    void loadLocalList(const ExtQVariant& document);
    void saveLocalList(ExtQVariant& document) const;
    void applyPackageList(const ExtQVariant& list);

    DeviceTableRowPtr findRowByName(const QString& name) override;
    QList<DeviceTableRowPtr> collectDependencies(const DeviceTableRowPtr& row) override;

    ExtQVariant collectPackageTitles() const;
    ExtQVariant collectPackageNames() const;

    void reportError(const PackageDownload& download, const QString& errorText);

    PackageListModel* model() const { return packageModel; }
    DeviceTableView* view() const { return tableView; }
    QProgressBar* progressBarView() const { return progressBarWidget; }
    QAction* checkAction() const { return checkUpdatesAction; }
    QAction* downloadAction() const { return downloadUpdatesAction; }
    QAction* installAction() const { return installUpdatesAction; }

signals:
    void progress(int val, int max);
    void packageListChanged();

public slots:
    void refreshPackageList();
    void downloadUpdates();
    void makeInstall();
    void progressBar(int val, int max);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startDownloads(bool newBatch);
    // The next download is fetched once the body of the one before is in,
    // while the files before it are written out to disk (a few at most).
    void scheduleDownloadStep();
    // A download's body is in and its file on the way to disk.
    void downloadReceived(int batch);
    void downloadFinished(int batch, const PackageDownload& download, bool ok, bool bodyWasIn);
    // Installs one row; false when the whole install has to stop.
    bool installRow(int index);
    void showProcessError(const QString& text);

    NetworkClient* networkClient;
    PackageListModel* packageModel;
    PackageListFilter* proxyFilter;
    DeviceTableView* tableView;
    QProgressBar* progressBarWidget;
    QToolBar* toolBar;
    QAction* checkUpdatesAction = nullptr;
    QAction* downloadUpdatesAction = nullptr;
    QAction* installUpdatesAction = nullptr;
    QString installFolder;
    int downloadTimerId = -1;
    // How long the cells may lag behind the cache while a batch runs.
    static constexpr int batchRebuildMs = 1000;
    int downloadTotal = 0;
    QList<PackageDownload> downloadQueue;
    int downloadBatch = 0;     // completions of an earlier batch leave this one alone
    int downloadsInFlight = 0; // handed to the client, not yet completed
    // One being fetched while the others' files go to disk: a slow sync holds
    // up the next request only when it lasts as long as fifteen downloads.
    static constexpr int maxDownloadsInFlight = 16;
    int downloadsAwaitingBody = 0;
    bool downloadFailed = false;
};

// The private staging folder <temp>/Crateman-<uid>/<name>/ of an install,
// created when missing and emptied of the plain files directly inside it;
// empty when the private root cannot be had.
QString installStagingFolder(const QString& name);
