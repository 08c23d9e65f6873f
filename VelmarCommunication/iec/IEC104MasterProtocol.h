#pragma once

// IEC 60870-5-104 test master: a controlling station over the system's own
// stack that writes decoded values into the rows of a DataInterface.

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

class DataInterface;
class LogContext;
class CEchoSlave;

namespace iec {
namespace iec104 {
class CMaster104;
}
} // namespace iec

class IEC104MasterProtocol : public QObject
{
    Q_OBJECT
public:
    explicit IEC104MasterProtocol(QObject *parent = nullptr);
    ~IEC104MasterProtocol() override;

    void setSettings(const QMap<QString, QVariant> &settings);
    void setDataInterface(DataInterface *data);
    DataInterface *dataInterface() const { return m_data; }
    void setInterrogationPeriod(int seconds);
    int interrogationPeriod() const;

    void connectToDevice();
    void disconnectFromDevice(bool keepObjects = false);
    void sendTelecontrol(int address, const QString &type, const QVariant &value, int qualifier);

    LogContext *logContext() const { return m_log.get(); }
    // The stack while connected, null otherwise (tests look at its layers).
    iec::iec104::CMaster104 *master() const { return m_master; }
    CEchoSlave *endPoint() const { return m_endPoint; }

    // The sequence modulus that a settings map gives: max_id + 1, with a
    // missing or unusable max_id read as 32767.
    static int sequenceModulus(const QMap<QString, QVariant> &settings, LogContext *log);

signals:
    void allDataChanged();
    void asduRecieved(int Address, QVariant Value, bool Status, QString Timestamp);
    void DoTelecontrol(int Adress, QString AsduType, QVariant Value, int Qualifier);
    void logMessage(QString log);
    void connectionState(bool state);

public slots:
    void deleteObjects();

private:
    std::unique_ptr<LogContext> m_log;
    iec::iec104::CMaster104 *m_master = nullptr;
    CEchoSlave *m_endPoint = nullptr;
    DataInterface *m_data = nullptr;
    QMap<QString, QVariant> m_settings;
    std::atomic<int> m_period{5};
};
