#pragma once

#include <views/BaseTreeView.h>

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class AbstractTransfer;
class ConfigurationDebugWidget;
class ConfigurationItem;
class ConfigurationManager;
class FtpProgressDialog;
class QEventLoop;
class QPushButton;

// The command strip of a controller: "Configuration update" validates the
// project, asks the upload options, writes the controller's runtime export
// and sends it with the transfer the controller's settings choose, to the
// master and the reserve; "Download configuration" brings the controller's
// configuration archive back into a new folder or over the open project.
// Attached to its controller item; the main window shows it below the item
// area and reaches it only through its signals and the operations below.
class CommandWidget : public QWidget
{
    Q_OBJECT

public:
    // One place the configuration goes: the master address, or the reserve.
    struct UploadTarget
    {
        CommandWidget* ownerPanel = nullptr;
        ConfigurationItem* plcItem = nullptr;
        bool isReserve = false;
        bool writeNeedUpdate = true;
        bool reportExport = true;
        QString localDir;
        QString remoteDir;
        QString plcAddress;
        QString plcId;
        QString plcTitle;
        QString accountUser;
        QString accountPassword; // handed to the transfer only
        int timeoutMs = 5000;
    };

    CommandWidget(ConfigurationItem* item, QWidget* parent);
    ~CommandWidget() override;

    // As wide as one button asks for; the row takes what the window gives.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Rebuilds the upload targets from the controller's parameters.
    void readUploadParams();
    bool isControllerDisabled() const;
    // Revalidates; an invalid configuration or template tree is exported
    // only when the user says so.
    bool confirmInvalidExport();
    // The runtime export of the target into its local folder (or into
    // folder/index/ when a folder is given).
    bool exportConfiguration(UploadTarget& target, const QString& folder, int index);
    // Sends the target's local folder and waits in the loop until the
    // transfer is done; false when the user stopped it.
    bool runTransfer(UploadTarget& target, QEventLoop& loop, FtpProgressDialog& dialog);

    const QList<UploadTarget>& uploadTargets() const { return m_uploadTargets; }
    const UploadTarget& localTarget() const { return m_localTarget; }
    int ftpRegime() const { return m_ftpRegime; }
    // The flag word the export of the target gets.
    quint32 exportFlags(const UploadTarget& target) const;

    QPushButton* uploadButton() const { return m_uploadButton; }
    QPushButton* downloadButton() const { return m_downloadButton; }
    QPushButton* broadcastButton() const { return m_broadcastButton; }
    QPushButton* debugButton() const { return m_debugButton; }

    ConfigurationManager* configManager = nullptr; // not owned

signals:
    void updateProgress(int minimum, int maximum);
    void showTagsWindow(ConfigurationItem* PLC);
    void Message(QString mesage, QString extra = QString(), int severity = 6);
    // For the window's title refresh; the strip itself never emits it.
    void UpdateTitle();
    void setNodeInformation(BaseTreeView::NodeInformation info);
    void configurationDownloadComplete(QString NewProjectPath, QString ZipFilePath);

public slots:
    void configurationUploadFtp();
    void configurationDownload();
    void BroadCast();

protected slots:
    void showTagsWindowInternal();

private:
    bool askUploadOptions();
    bool uploadFiles(UploadTarget& target, AbstractTransfer* transfer, const QString& address,
                     const QString& localDir, const QStringList& files = QStringList());
    void configureTransfer(AbstractTransfer* transfer, const UploadTarget& target) const;
    void setLocalPath(UploadTarget& target, const QString& projectFolder) const;
    std::shared_ptr<AbstractTransfer> makeTransfer();

    ConfigurationItem* m_item = nullptr; // not owned
    QPushButton* m_uploadButton = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QPushButton* m_broadcastButton = nullptr;
    QPushButton* m_debugButton = nullptr;
    int m_ftpRegime = 0;
    QList<UploadTarget> m_uploadTargets;
    UploadTarget m_localTarget;
};

// The controller's debug window: the item's attached object under that
// class name, made on first request.
ConfigurationDebugWidget* findConfigurationDebugWidget(ConfigurationItem* item);
