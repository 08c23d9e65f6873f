#pragma once

#include "tables/DeviceTable.h"

#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class AbstractShell;
class AbstractTransfer;
class DeviceTableView;
class ExtQVariant;
class PackageInstallModel;
class QLabel;
class QProgressBar;
class QToolBar;
class TreeItemConfig;
class VelmarCommandContainer;

// "Firmware check and update": one row per controller; checks the installed
// package version and installs the local package, one step at a time from a
// task queue run by one-shot timers.
class PackageInstallWidget : public QDialog
{
    Q_OBJECT
public:
    struct InstallTask
    {
        int taskKind = 0; // 0 version check, 1 upload, 2 stop, 3 start
        DeviceTableRowPtr packageRow;
        std::shared_ptr<AbstractTransfer> taskTransfer;
        std::shared_ptr<AbstractShell> taskShell;
        QString localDir;
        QString remoteDir;
        QString taskAddress;
        QString accountUser;
        QString accountPassword;
        int timeoutMs = 0;
        QString taskCommand;
        QStringList taskFiles;
        std::function<void(int)> transferDone;
        std::function<void(int, const QString &, const QString &)> shellDone;
        // Regimes the factories had no object for, for the report.
        int transferRegime = 0;
        int shellRegime = 0;
    };

    PackageInstallWidget(TreeItemConfig *definition, QWidget *parent = nullptr);
    ~PackageInstallWidget() override;

    bool readLocalPackage(const ExtQVariant &document);

    PackageInstallModel *packageModel = nullptr;
    DeviceTableView *packageView = nullptr;
    QLabel *hostLabel = nullptr;
    QToolBar *toolBar = nullptr;
    QProgressBar *progressIndicator = nullptr;
    int taskTimerId = -1;
    int taskTotal = 0;
    int finishTimerId = -1;
    VelmarCommandContainer *commandSet = nullptr;
    QList<InstallTask> taskQueue;
    InstallTask currentTask;

    // The private root of the per-package download folders.
    QString tempRoot() const { return tempDir.path(); }

signals:
    void progress(int val, int max);

protected slots:
    void checkVersions();
    void install();
    void progressBar(int val, int max);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QString makePackageTempDir(const QString &name);
    InstallTask baseTask(const DeviceTableRowPtr &row) const;
    void startQueue();
    void continueQueue();
    void runTask();
    void onVersionFileDone(const DeviceTableRowPtr &row, const QString &localDir, const QString &fileName,
                           int code);
    void onUploadDone(const DeviceTableRowPtr &row, int code);
    void onCommandDone(const DeviceTableRowPtr &row, int code, const QString &output, const QString &error);
    void reportConnectionError(const DeviceTableRowPtr &row, const QString &detail);

    QTemporaryDir tempDir;
};
