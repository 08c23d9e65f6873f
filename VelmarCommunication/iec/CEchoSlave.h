/*
 * Joins the protocol stack to Qt: the stack calls the overrides on connection changes and received
 * ASDUs, while two loop tasks call back into the slave to poll and to send. Telecontrol() just
 * fills a queue, which the command task empties once m_started is set. Owner, master and library
 * are plain pointers that the slave does not delete, so they must outlive it.
 */
#pragma once

// The end point of the IEC 104 test master bound to the stack: reacts to
// connection states, polls, sends queued commands and decodes received ASDUs.

#include "CLayers.h"

#include <QList>
#include <mutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

class IEC104MasterProtocol;

namespace iec {
namespace iec104 {
class CMaster104;
}
} // namespace iec

class CEchoSlave : public QObject, public iec::iec104::CEndApplication104
{
    Q_OBJECT
public:
    // One queued command. type holds a name such as TC_SC_NA and decides in sendTC() whether value
    // is read as bool, int or float.
    struct TelecontrolRequest
    {
        int address = 0;
        QString type;
        QVariant value;
        int qualifier = 0;
    };

    class CTaskPoll : public iec::CTask
    {
    public:
        CTaskPoll(CEchoSlave *slave, std::int64_t ms) : CTask(ms, nullptr, true), m_slave(slave) {}
        bool Act() override;

    private:
        CEchoSlave *m_slave;
    };
    // Due on every pass: queued commands reach the wire within one pass.
    class CTaskTC : public iec::CTask
    {
    public:
        explicit CTaskTC(CEchoSlave *slave) : CTask(0, nullptr, false), m_slave(slave)
        {
            m_everyPass = true;
            start();
        }
        bool Act() override;

    private:
        CEchoSlave *m_slave;
    };

    CEchoSlave(IEC104MasterProtocol *owner, iec::iec104::CMaster104 *master, int commonAddress,
               iec::CTypeLibrary *library, bool timeSync);
    ~CEchoSlave() override;

    void Indicate(const iec::CASDUPtr &asdu, int service, int linkAddress) override;
    void Confirm(const iec::CASDUPtr &asdu, int service, int linkAddress) override;
    void NotifyConnectionStateChanged(int state, const std::string &text) override;
    void NotifyTransmissionState(bool started) override;
    virtual void onReceiveError(int state, int address);

    void processASDU(const iec::CASDUPtr &asdu, int service, int linkAddress);
    // Suppresses one automatic reconnect. Set it before asking for the disconnect, because it is
    // read and cleared when Disconnected is reported.
    void setUserDisconnect() { m_userDisconnect = true; }
    bool isStarted() const { return m_started; }
    int queuedCommands();

signals:
    void DoDisconnect();
    void connectionState(bool state);

public slots:
    void Telecontrol(int Adress, QString AsduType, QVariant Value, int Qualifier);
    void sendGi();
    void sendTC();
    void sendTime();

private:
    bool sendBuilt(const iec::CASDUPtr &asdu);
    iec::CASDUPtr build(int typeId, std::uint32_t objectAddress);
    void dropQueue();
    void log(const QString &text);

    std::atomic<bool> m_started{false};
    // Loaded from m_timeSyncWanted whenever the transmission state is reported, and cleared by
    // sendTime().
    std::atomic<bool> m_timeSyncPending{false};
    bool m_timeSyncWanted;
    IEC104MasterProtocol *m_owner;
    iec::iec104::CMaster104 *m_master;
    int m_commonAddress;
    iec::CTypeLibrary *m_library;
    CTaskPoll m_poll;
    CTaskTC m_tc;
    std::atomic<bool> m_userDisconnect{false};
    // Held in order of arrival. Access it under m_queueMutex, since commands may be queued from a
    // thread other than the loop's.
    QList<TelecontrolRequest> m_queue;
    std::mutex m_queueMutex; // a std::mutex: ThreadSanitizer sees its hand-over
};
