#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class AbstractTransfer;
class ConfigurationItem;
class ConfigurationManager;
class FtpProgressDialog;
class QEventLoop;
class QPushButton;

// The command panel of a controller: "Configuration update" validates the
// project, asks the upload options, writes the controller's runtime export
// and sends it with the transfer the controller's settings choose. Attached
// to its controller item; the main window shows it below the item area.
class CommandWidget : public QWidget
{
    Q_OBJECT

public:
    // One place the configuration goes: the master address, or the reserve.
    struct UploadTarget
    {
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
    QPushButton* uploadButton() const { return m_uploadButton; }

    ConfigurationManager* configManager = nullptr; // not owned

signals:
    void Message(QString message, QString extra = QString(), int severity = 6);
    void updateProgress(int minimum, int maximum);

public slots:
    void configurationUploadFtp();

private:
    bool askUploadOptions();
    bool uploadFiles(UploadTarget& target, AbstractTransfer* transfer);
    void setLocalPath(UploadTarget& target, const QString& projectFolder) const;
    quint32 exportFlags(const UploadTarget& target) const;

    ConfigurationItem* m_item = nullptr; // not owned
    QPushButton* m_uploadButton = nullptr;
    QList<UploadTarget> m_uploadTargets;
    UploadTarget m_localTarget;
    int m_ftpRegime = 0;
};
