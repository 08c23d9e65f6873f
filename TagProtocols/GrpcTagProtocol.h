#pragma once

#include "DataObject.h"
#include "TagProtocolBase.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QTimer;

// One interface of a protocol of the runtime server.
struct InterfaceInfo
{
    QString id;
    bool running = false;
    int deviceCount = 0;
};

// One device of an interface of the runtime server.
struct DeviceInfo
{
    QString id;
    bool running = false;
};

struct RedundancyInfo
{
    bool isMaster = false;
    quint32 localStatus = 0;
    quint32 neighborStatus = 0;
};

// Tag source over gRPC: one channel per connection attempt, a liveness check
// every 5 s, a reconnect every 3 s after a failure, and a server stream of
// tag updates on a thread of its own whose rows are applied on the GUI
// thread. Also the blocking requests of the commissioning panels.
class GrpcTagProtocol : public TagProtocolBase
{
    Q_OBJECT

public:
    explicit GrpcTagProtocol(QObject* parent = nullptr);
    ~GrpcTagProtocol() override;

    void setPort(int port);
    int portNumber() const { return port; }

    void setDataInterface(DataInterface* receiver) override;
    bool isConnected() override;
    bool setValue(int unique, const QString& text, ScriptVariant& out) override;
    void setRandomTags(const std::vector<Velmar::TTag>& tags) override;
    void setTags(const std::vector<Velmar::TTag>& tags) override;

    // The requests below may also be called from another thread: a call
    // keeps the connection it started on while the GUI thread connects again.
    bool setVelmarState(int status);
    int getVelmarStatus();
    bool getProtocols(QStringList& ids);
    bool getInterfaces(const QString& protocolId, QList<InterfaceInfo>& out);
    bool getDevices(const QString& protocolId, const QString& ifaceId, QList<DeviceInfo>& out);
    bool setInterfaceState(const QString& protocolId, const QString& ifaceId, bool run);
    bool setDeviceState(const QString& protocolId, const QString& ifaceId, const QString& deviceId, bool run);
    bool getRedundanceStatus(RedundancyInfo& out);
    bool getDiagnostics(quint64& totalMemory, quint64& usedMemory);
    bool setRedundancyCommand(int command, QString& error);

    // Quality word as the rows show it: the code's name (or the code) and
    // the telecontrol suffix.
    static QString qualityText(int quality);
    // Type name of a TagValueType number.
    static QString typeName(int type);
    // Microseconds since 1970 as local time "yyyy-MM-dd hh:mm:ss.zzz".
    static QString timeText(qint64 timestampUs);
    // The connection target for an address and a port; IPv6 in brackets.
    static QString target(const QString& address, int port);
    // Rows of a serialised TagsUpdate, converted as the stream does; false
    // when the bytes do not parse.
    bool convertUpdateBytes(const QByteArray& bytes, QList<DataObject>& out) const;

    // Updates handed to the GUI thread and not yet applied; the stream
    // thread waits while this many are queued.
    static constexpr int maxPendingUpdates = 8;
    int pendingUpdates() const;
    // Rows applied per turn of the GUI thread's event loop: a large batch
    // is applied in slices, so timers and input are served between them.
    static constexpr int rowsPerTurn = 2000;

signals:
    void errorOccurred(QString errorMessage);

public slots:
    void connectSocket(QString ip) override;
    void disconnectSockets() override;
    void requestTags(QList<int> uniqueIds = QList<int>());

private slots:
    void processTagsUpdate(QList<DataObject> tags);
    // Queued from the stream thread by name: no functor whose release
    // there would race with its call here.
    void takeHandedOver();
    void checkConnection();
    void attemptReconnect();

private:
    struct Connection;
    struct Stream;

    void buildConnection();
    void releaseConnection();
    void queryVersion();
    void startStream();
    void stopStream();
    void streamLoop();
    void handOver(std::vector<DataObject>&& rows);
    std::vector<DataObject> spareRows();
    void applySlice();
    // Sleeps up to ms on the stream thread; false when stopped meanwhile.
    bool streamPause(int ms);
    bool canCall() const;
    // The connection as it is now, for the calls of other threads.
    std::shared_ptr<Connection> currentConnection() const;

    DataInterface* dataInterface = nullptr;
    // Replaced and released on the GUI thread under connectionMutex.
    std::shared_ptr<Connection> connection;
    mutable std::mutex connectionMutex;
    QString address;
    int port = 50051;
    std::atomic<bool> connected{false};
    std::atomic<bool> streamStop{false};
    std::atomic<bool> reconnectEnabled{false};
    QThread* streamThread = nullptr;
    std::unique_ptr<Stream> stream;
    QTimer* checkTimer = nullptr;
    QTimer* reconnectTimer = nullptr;
    QMutex mutex;
};
