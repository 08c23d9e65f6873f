#pragma once

#include "remote/AbstractRemoteWidget.h"

#include <QStringList>
#include <QTemporaryDir>

class FilesModel;
class QCheckBox;
class QPushButton;
class QTableView;

// Reads a controller's network files through its transfer, shows one row
// per interface for editing, writes the files back and reboots on request.
class RemoteNetworkWidget : public AbstractRemoteWidget
{
    Q_OBJECT
public:
    explicit RemoteNetworkWidget(QComboBox *addressBox, QWidget *parent = nullptr);
    ~RemoteNetworkWidget() override;

    FilesModel *filesModel = nullptr;
    QTableView *tableView = nullptr;
    QPushButton *writeButton = nullptr;
    QPushButton *readButton = nullptr;
    QCheckBox *showLogs = nullptr;
    QPushButton *rebootButton = nullptr;
    bool reading = false;
    bool rebooting = false;
    // A private folder of this panel, removed with it.
    QString localDir;
    QStringList fileNames;
    QString remoteDir;

public slots:
    void getRemoteIP();
    void setRemoteIP();
    void makeReboot();
    void addLogString(QString value, bool direction);

protected:
    void shellFinished(bool ok, QString text) override;
    void transferFinished(bool ok) override;
    QString processShellOutput(QString output) override;

private:
    void startDownload();
    void startShell(const QString &command);
    void setReadWriteEnabled(bool enabled);

    QTemporaryDir localFolder;
    QString lastShellOutput;
};
