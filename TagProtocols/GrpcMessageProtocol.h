#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class DataInterface;
class QThread;
class QTimer;

// Messages (alarms and events) of the runtime server over gRPC: a stream
// thread holds one subscription open and reconnects after every
// interruption; the changes it receives reach the rows of a DataInterface on
// a one-second tick of the owner's thread; ackAll acknowledges every
// unacknowledged message with one blocking call.
class GrpcMessageProtocol : public QObject
{
    Q_OBJECT

public:
    explicit GrpcMessageProtocol(QObject* parent = nullptr);
    ~GrpcMessageProtocol() override;

    void setDataInterface(DataInterface* receiver);

    // Row text of a message state; a number outside the enum as its decimal.
    static QString stateName(int state);

    // One serialised MessageEvent through the stream's apply step, as if it
    // had arrived on the current call; false when the bytes do not parse.
    // Not while the stream thread runs.
    bool applyEventBytes(const QByteArray& bytes);

    // Port of the server's endpoint; written by the owner before each connect.
    int port = 50051;
    // True from the first event of a stream until it ends or the client disconnects.
    std::atomic<bool> connected{false};
    // True from connectSocket until disconnectSockets.
    std::atomic<bool> active{false};

    static constexpr int flushIntervalMs = 1000;
    static constexpr int retryPauseMs = 1000;
    static constexpr int ackDeadlineS = 5;
    static constexpr int stopWaitMs = 5000;

signals:
    void connectionState(bool state);
    void streamEvent(QString text);

public slots:
    void connectSocket(QString ip);
    void disconnectSockets();
    void ackAll();
    void flushChanges();

private:
    struct Private;

    void subscriptionLoop();
    void postConnectionState(bool state, quint64 session);
    void postStreamEvent(const QString& text);

    DataInterface* dataInterface = nullptr;
    QString host;
    // Host and port the kept states came from.
    QString statesTarget;
    QThread* streamThread = nullptr;
    std::atomic<bool> stopFlag{false};
    std::unique_ptr<Private> d;
    QTimer* flushTimer = nullptr;
};
