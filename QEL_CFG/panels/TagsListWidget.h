#pragma once

#include "TagsListOwner.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMap>
#include <QModelIndex>
#include <QSpinBox>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <functional>

class ConfigurationItem;
class ConnectCheckBox;
class CustomEventsComboBox;
class CustomProxy;
class CustomSplitter;
class DataProtocolWrap;
class DeviceTable;
class GrpcMessageProtocol;
class GrpcTagProtocol;
class IEC104MasterProtocol;
class MessageListModel;
class QAction;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TableViewCSV;
class TagListModel;
class TagProtocolBase;
class TagSyncProtocol;
class UniqueIdPool;

// The live tags and messages of one controller: four live sources (IEC 104
// test master, CORBA and gRPC tag clients, gRPC message client), one
// protocol data buffer each, the tag table behind a wildcard filter, the
// message table and a value-change log. Forced and random values go out
// through the active tag client once a second.
class TagsListWidget : public QWidget, public TagsListOwner
{
    Q_OBJECT

public:
    // A clock in milliseconds; tests replace the steady one.
    using Clock = std::function<qint64()>;

    explicit TagsListWidget(QWidget* parent = nullptr);
    ~TagsListWidget() override;

    void setConfigurationItem(ConfigurationItem* item);
    ConfigurationItem* configurationItem() const { return m_item; }
    void startMonitoring();
    void stopMonitoring();

    QWidget* createMessagesPage(QWidget* parent);
    QWidget* createLogPage(QWidget* parent);

    QString currentIp() const;
    void setCorbaPort(int port);

    // Handed over by the host.
    void setTagSyncPort(int port) { m_tagSyncPort = port; }
    int tagSyncPort() const { return m_tagSyncPort; }
    // 50051; tests point both gRPC clients at a fake elsewhere.
    void setGrpcPort(int port) { m_grpcPort = port; }
    void setIec104Settings(const QMap<QString, QVariant>& settings) { m_iec104Settings = settings; }
    const QMap<QString, QVariant>& iec104Settings() const { return m_iec104Settings; }
    void setIpSelector(QComboBox* box) { m_ipSelector = box; }
    void setPortSelector104(QComboBox* box) { m_portSelector104 = box; }
    void setInterrogationSpin(QSpinBox* box) { m_interrogationSpin = box; }
    void setSyncTimeBox(QCheckBox* box) { m_syncTimeBox = box; }
    QComboBox* ipSelector() const { return m_ipSelector; }
    QComboBox* portSelector104() const { return m_portSelector104; }
    QSpinBox* interrogationSpin() const { return m_interrogationSpin; }
    QCheckBox* syncTimeBox() const { return m_syncTimeBox; }

    // The IEC 104 device table path for the port selector's text; empty without a match.
    QString find104DeviceTablePath() const;
    // An IEC 104 link's parameters with those of its first device and, with a
    // device, "device" = that device's slave table path.
    static QVariantMap iec104LinkParams(const ConfigurationItem* link);

    // Widgets the host places.
    ConnectCheckBox* iec104Box() const { return m_iec104Box; }
    ConnectCheckBox* tagSyncBox() const { return m_tagSyncBox; }
    ConnectCheckBox* messagesBox() const { return m_messagesBox; }
    ConnectCheckBox* velmarGrpcBox() const { return m_velmarGrpcBox; }
    QComboBox* numberBaseSelector() const { return m_numberBase; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QLabel* loadLabel() const { return m_loadLabel; }
    QLabel* updateLabel() const { return m_updateLabel; }

    TableViewCSV* tagView() const { return m_tagView; }
    TableViewCSV* messageView() const { return m_messageView; }
    TableViewCSV* logView() const { return m_logView; }
    CustomProxy* tagProxy() const { return m_tagProxy; }
    CustomProxy* messageProxy() const { return m_messageProxy; }
    TagListModel* logModel() const { return m_logModel; }
    QAction* gotoAction() const { return m_gotoAction; }
    QCheckBox* logIec104Box() const { return m_logIec104; }
    QCheckBox* logTagSyncBox() const { return m_logTagSync; }

    IEC104MasterProtocol* iec104Master() const { return m_iec104; }
    TagSyncProtocol* tagSyncClient() const { return m_tagSync; }
    GrpcTagProtocol* grpcClient() const { return m_grpc; }
    GrpcMessageProtocol* messageClient() const { return m_messages; }
    QThread* workerThread() { return &m_worker; }
    // Kind 0 IEC 104, 1 CORBA, 2 gRPC tags, 3 messages.
    DataProtocolWrap* buffer(int index) const;
    bool iec104Connected() const { return m_iec104Connected; }
    // The gRPC tag client when it is connected, the CORBA one otherwise.
    TagProtocolBase* activeTagClient() const;

    // TagsListOwner
    TagListModel* tagListModel() const override { return m_tagModel; }
    MessageListModel* messageListModel() const override { return m_messageModel; }
    void setLoadLabel(const QString& text, const QString& styleSheet) override;
    void setUpdateLabel(const QString& text) override;
    void repaintTagView() override;

    // Pacing, seen by tests: the pending tag refresh's interval (-1: none),
    // the viewport repaints asked for and those scheduled (at most one per
    // paint gap), the changed-row counter.
    void setClock(Clock clock);
    int tagRefreshInterval() const { return m_tagRefreshInterval; }
    int viewportUpdates() const { return m_viewportUpdates; }
    int viewportPaints() const { return m_viewportPaints; }
    bool viewportPaintPending() const { return m_tagPaintTimer != -1; }
    int changedRows() const { return m_changedRows; }
    bool tagResizePending() const { return m_tagResizeTimer != -1; }
    bool messageResizePending() const { return m_messageResizeTimer != -1; }
    bool messageRefreshPending() const { return m_messageRefreshTimer != -1; }
    bool tableChangePending() const { return m_tableChangeTimer != -1; }
    bool tickRunning() const { return m_tickTimer != -1; }

    // Filter row and preset area (built by createFilterRow / createPresetArea).
    CustomEventsComboBox* deviceSelector() const { return m_deviceSelector; }
    QLineEdit* devicePatternEdit() const { return m_devicePattern; }
    QLineEdit* tagPatternEdit() const { return m_tagPattern; }
    QPushButton* addFilterButton() const { return m_addFilterButton; }
    QPushButton* applyPresetButton() const { return m_applyPresetButton; }
    QPushButton* resetPresetButton() const { return m_resetPresetButton; }
    QPushButton* removeFilterButton() const { return m_removeFilterButton; }
    QPushButton* savePresetButton() const { return m_savePresetButton; }
    QPushButton* loadPresetButton() const { return m_loadPresetButton; }
    QLabel* presetNameLabel() const { return m_presetNameLabel; }
    QTableWidget* presetTable() const { return m_presetTable; }

    void resetPresetTable();

signals:
    void highlight(QString node, QString subobject, QString param);
    void connectSocketSig(QString ip);
    void disconnectSocketsSig();
    void connectSocketMessSig(QString ip);
    void disconnectSocketsMessSig();

public slots:
    void changeVelmarVersion(QString ver);
    void scrolled();
    void modelObjectDestroyed();
    void modelMessageObjectDestroyed();
    void clearFilter();
    void filterPresetAdd();
    void filterPresetRemove();
    void filterPresetSave();
    void filterPresetLoad();
    void filterPresetApply();
    void filterPresetReset();
    void applyFilterMessage();
    void clearFilterMessage();
    void startTableChanges();
    void checkResize(int kind);
    void valueChanged(int row, int kind) override;
    void currentIndexChanged(QModelIndex index);
    void gotoDevice();
    void protocol104State(bool state);
    void protocolTagSyncState(bool state);
    void protocolMsgState(bool state);
    void protocolVelmarGrpcState(bool state);
    void protocol104ConnectionState(bool state);
    void clearLogs();
    void portSelect104Changed(int index);
    void IPSelectTagSyncAnd104Changed(int index);
    void SyncTime104Changed(int index);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // A restartable millisecond clock over the injectable time source.
    struct PaceClock
    {
        qint64 startedAt = -1;
        bool isValid() const { return startedAt >= 0; }
        void invalidate() { startedAt = -1; }
    };

    // Built in the presets' source file.
    QLayout* createFilterRow();
    QWidget* createPresetArea();

    void connect104();
    void disconnect104();
    void bindTagModel(TagListModel* model);
    void bindMessageModel(MessageListModel* model);
    void startPaceTimer(int& id, int ms);
    void killPaceTimer(int& id);
    void refreshTagView();
    void paintTagView();
    void runTableChanges();
    void sendGate();
    qint64 now() const;
    qint64 elapsed(const PaceClock& clock) const;
    void restart(PaceClock& clock);
    void invalidateClocks();

    // Clients, buffers and the CORBA client's thread.
    IEC104MasterProtocol* m_iec104 = nullptr;
    TagSyncProtocol* m_tagSync = nullptr;
    GrpcTagProtocol* m_grpc = nullptr;
    GrpcMessageProtocol* m_messages = nullptr;
    DataProtocolWrap* m_iec104Buffer = nullptr;
    DataProtocolWrap* m_tagSyncBuffer = nullptr;
    DataProtocolWrap* m_grpcBuffer = nullptr;
    DataProtocolWrap* m_messageBuffer = nullptr;
    QThread m_worker;

    // Bound controller.
    ConfigurationItem* m_item = nullptr;
    TagListModel* m_tagModel = nullptr;
    MessageListModel* m_messageModel = nullptr;
    // Models whose destruction signal is connected already.
    QList<QObject*> m_watchedTagModels;
    QList<QObject*> m_watchedMessageModels;

    // Connection settings.
    int m_tagSyncPort = 0;
    int m_grpcPort = 50051;
    QMap<QString, QVariant> m_iec104Settings;
    bool m_iec104Connected = false;

    // Selectors of the host, not owned.
    QPointer<QComboBox> m_ipSelector;
    QPointer<QComboBox> m_portSelector104;
    QPointer<QSpinBox> m_interrogationSpin;
    QPointer<QCheckBox> m_syncTimeBox;

    // Widgets of the panel.
    ConnectCheckBox* m_iec104Box = nullptr;
    ConnectCheckBox* m_tagSyncBox = nullptr;
    ConnectCheckBox* m_messagesBox = nullptr;
    ConnectCheckBox* m_velmarGrpcBox = nullptr;
    QComboBox* m_numberBase = nullptr;
    // Parented to the panel's parent, which may delete it first.
    QPointer<QLabel> m_versionLabel;
    QLabel* m_loadLabel = nullptr;
    QLabel* m_updateLabel = nullptr;
    UniqueIdPool* m_logPool = nullptr;
    TagListModel* m_logModel = nullptr;
    CustomProxy* m_tagProxy = nullptr;
    CustomProxy* m_messageProxy = nullptr;
    TableViewCSV* m_tagView = nullptr;
    TableViewCSV* m_messageView = nullptr;
    TableViewCSV* m_logView = nullptr;
    QAction* m_gotoAction = nullptr;
    QCheckBox* m_logIec104 = nullptr;
    QCheckBox* m_logTagSync = nullptr;
    CustomSplitter* m_splitter1 = nullptr;
    CustomSplitter* m_splitter2 = nullptr;

    // Filter row.
    QLabel* m_deviceLabel = nullptr;
    CustomEventsComboBox* m_deviceSelector = nullptr;
    QLineEdit* m_devicePattern = nullptr;
    QLabel* m_tagLabel = nullptr;
    QLineEdit* m_tagPattern = nullptr;
    QPushButton* m_addFilterButton = nullptr;
    // Preset area.
    QWidget* m_presetArea = nullptr;
    QLabel* m_presetTitle = nullptr;
    QPushButton* m_applyPresetButton = nullptr;
    QPushButton* m_resetPresetButton = nullptr;
    QPushButton* m_removeFilterButton = nullptr;
    QPushButton* m_savePresetButton = nullptr;
    QPushButton* m_loadPresetButton = nullptr;
    QLabel* m_presetNameLabel = nullptr;
    QTableWidget* m_presetTable = nullptr;

    // Timers (object timer ids, -1 when idle) and pacing.
    int m_tickTimer = -1;
    int m_tagResizeTimer = -1;
    int m_messageResizeTimer = -1;
    int m_tagRefreshTimer = -1;
    int m_messageRefreshTimer = -1;
    int m_tableChangeTimer = -1;
    int m_tagPaintTimer = -1;
    int m_tagRefreshInterval = -1;
    int m_changedRows = 0;
    PaceClock m_refreshClock;
    PaceClock m_sendClock;
    PaceClock m_logClock;
    QMap<int, int> m_lastRowCount;
    int m_viewportUpdates = 0;
    int m_viewportPaints = 0;
    PaceClock m_paintClock;
    Clock m_clock;
    QElapsedTimer m_steady;
};
