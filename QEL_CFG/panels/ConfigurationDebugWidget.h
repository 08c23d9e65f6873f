#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class ConfigurationItem;
class ConnectCheckBox;
class CustomSplitter;
class DiagnosticWidget;
class DragTabManager;
class DragTabWidget;
class ExtQVariant;
class GrpcTagProtocol;
class ModbusEmulatorWidget;
class ModbusServerWidget;
class ProtocolManagementWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;
class QTabWidget;
class QTimer;
class RemoteNetworkWidget;
class RemoteShellWidget;
class SerialCalls;
class SortableListBoxInput;
class TagsListWidget;

// The commissioning window of one controller: the live tag list and the
// controller's live tools on tear-off tabs, runtime-server start, pause and
// stop, IEC 104 telecontrol commands, a SayHello test, the Modbus emulator
// built from the configuration, and the suspension of the live connections
// around a configuration download. Its layout lives in "Doziridizovo.ini".
//
// The runtime-server calls run off the GUI thread one at a time; their
// results are applied on the GUI thread in order. The main window's calls
// are virtual so that its tests can record them.
class ConfigurationDebugWidget : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigurationDebugWidget(QWidget* parent = nullptr);
    ~ConfigurationDebugWidget() override;

    // The controller item (not owned); also binds the tag list to it.
    virtual void setPlc(ConfigurationItem* item);
    // Tag sync port 0 when the controller's tag sync is disabled.
    virtual void setSyncPorts(int tagSyncPort, int messagesPort);
    // Refills the address selector with its signals blocked; the current
    // index keeps its number.
    virtual void setIpList(const QStringList& addresses);
    virtual void setCorbaPort(int port);
    // The IEC 104 test master's settings and one port selector item per port.
    virtual void setIec104Settings(const QVariantMap& settings, const QStringList& ports);
    // The interface items of the controller's Modbus master protocol.
    virtual void openModbusEmulator(const QList<ConfigurationItem*>& interfaces);
    // One debug-log viewer tab per member of the journal map.
    virtual void openDebugLog(const ExtQVariant& journals);
    // Shows the window and starts monitoring.
    virtual void restoreLayout();

    // Around a configuration download: suspend unchecks the live connection
    // boxes (remembering them in the settings file), resume checks them
    // again. Their pauses run as timer steps on the event loop; the steps of
    // one call and of the next run in order.
    virtual void suspendForConfigUpdate();
    virtual void resumeAfterConfigUpdate();
    // True while suspend or resume steps are still pending.
    bool configUpdatePending() const;

    // The text of the IP address selector.
    QString currentAddress() const;

    ConfigurationItem* plc() const { return m_plc; }
    TagsListWidget* tagsList() const { return m_tagsList; }
    QString titlePrefix() const { return m_titlePrefix; }
    QSettings* settings() const { return m_settings; }
    DragTabManager* tabManager() const { return m_tabManager; }
    // The manager's embedded tab widget.
    DragTabWidget* tabWidget() const { return m_tabs; }
    int logTabIndex() const { return m_logTabIndex; }
    SortableListBoxInput* headersList() const { return m_headersList; }
    QComboBox* ipSelector() const { return m_ipSelector; }
    QComboBox* portSelector104() const { return m_portSelector104; }
    QCheckBox* syncTimeBox() const { return m_syncTimeBox; }
    QSpinBox* interrogationSpin() const { return m_interrogationSpin; }
    QPushButton* sendButton() const { return m_sendButton; }
    QSpinBox* addressBox() const { return m_addressBox; }
    QLineEdit* valueEdit() const { return m_valueEdit; }
    QComboBox* typeBox() const { return m_typeBox; }
    QComboBox* durationBox() const { return m_durationBox; }
    QTabWidget* logTabs() const { return m_logTabs; }
    CustomSplitter* deviceSplitter() const { return m_deviceSplitter; }
    RemoteShellWidget* shellPanel() const { return m_shellPanel; }
    RemoteNetworkWidget* networkPanel() const { return m_networkPanel; }
    ModbusEmulatorWidget* modbusClient() const { return m_modbusClient; }
    ModbusServerWidget* modbusEmulator() const { return m_modbusEmulator; }
    // The Modbus interfaces given that are still below the controller.
    QList<ConfigurationItem*> modbusInterfaces() const;
    DiagnosticWidget* diagnosticsPanel() const { return m_diagnostics; }
    ProtocolManagementWidget* protocolPanel() const { return m_protocols; }
    QLabel* configLabel() const { return m_configLabel; }
    QPushButton* testButton() const { return m_testButton; }
    QSpinBox* grpcPortBox() const { return m_grpcPortBox; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* pauseButton() const { return m_pauseButton; }
    QLabel* stateLabel() const { return m_stateLabel; }
    QTimer* stateTimer() const { return m_stateTimer; }
    QPushButton* closeButton() const { return m_closeButton; }

signals:
    void highlight(QString node, QString subobject, QString param);
    // After a command's answer is applied, after an indicator refresh is
    // shown, and after the SayHello test's box.
    void velmarCommandApplied();
    void velmarStateShown();
    void grpcTestFinished();
    // After the last step of a suspend or of a resume.
    void configUpdateSuspended();
    void configUpdateResumed();

public slots:
    void sendTC();
    virtual void startTableChanges();
    void headersListChanged();
    void generateModbus();
    void testGrpcCall();
    void onVelmarStart();
    void onVelmarStop();
    void onVelmarPause();
    void updateVelmarStateIndicator();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // The SayHello round trip's outcome: the reply, the status text, or
    // the text of an exception thrown on the way.
    struct HelloResult
    {
        enum Outcome { Success, Failure, Exception };
        Outcome outcome = Failure;
        QString text;
    };

    struct Step
    {
        int delayMs = 0;
        std::function<void()> run;
    };

    QWidget* createPreferencesPage();
    QLayout* createBottomBar();
    void addTab(QWidget* page, const QString& title);
    void removeLogTabs();
    void sendVelmarState(int status, const QString& done, const QString& failed);
    void queueStateQuery();
    void showVelmarState(int status);
    void setStateLabel(const QString& text, const char* style);
    // On a channel of its own, without transport security; 5 s deadline.
    static HelloResult callSayHello(const QString& target);
    // A connected gRPC tag client, else null.
    GrpcTagProtocol* connectedClient() const;
    // 0 TagSync, 1 IEC 104, 2 messages, 3 gRPC tags.
    ConnectCheckBox* connectionBox(int connection) const;
    void queueStep(int delayMs, std::function<void()> run);
    void runNextStep();

    TagsListWidget* m_tagsList = nullptr;
    QString m_titlePrefix;
    ConfigurationItem* m_plc = nullptr;
    SortableListBoxInput* m_headersList = nullptr;
    QSettings* m_settings = nullptr;
    QPushButton* m_sendButton = nullptr;
    QSpinBox* m_addressBox = nullptr;
    QLineEdit* m_valueEdit = nullptr;
    QComboBox* m_typeBox = nullptr;
    QComboBox* m_durationBox = nullptr;
    QTabWidget* m_logTabs = nullptr;
    CustomSplitter* m_deviceSplitter = nullptr;
    RemoteShellWidget* m_shellPanel = nullptr;
    RemoteNetworkWidget* m_networkPanel = nullptr;
    ModbusEmulatorWidget* m_modbusClient = nullptr;
    ModbusServerWidget* m_modbusEmulator = nullptr;
    DragTabManager* m_tabManager = nullptr;
    DragTabWidget* m_tabs = nullptr;
    int m_logTabIndex = -1;
    // Id steps from the controller down: the tree may delete the items
    // while the window stays open.
    QList<QStringList> m_modbusInterfacePaths;
    DiagnosticWidget* m_diagnostics = nullptr;
    ProtocolManagementWidget* m_protocols = nullptr;
    QLabel* m_configLabel = nullptr;
    QPushButton* m_testButton = nullptr;
    QSpinBox* m_grpcPortBox = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    QTimer* m_stateTimer = nullptr;
    QPushButton* m_closeButton = nullptr;

    // The tag list's selectors, made and placed here.
    QComboBox* m_ipSelector = nullptr;
    QComboBox* m_portSelector104 = nullptr;
    QCheckBox* m_syncTimeBox = nullptr;
    QSpinBox* m_interrogationSpin = nullptr;

    // Runtime-server calls; an indicator refresh is not queued twice.
    SerialCalls* m_calls = nullptr;
    bool m_stateQueryQueued = false;

    // Suspend and resume steps, run one after another by the step timer.
    QTimer* m_stepTimer = nullptr;
    QList<Step> m_steps;
    // Resume flags not applied yet: a suspend meanwhile keeps them.
    bool m_resumePending[4] = {false, false, false, false};
};
