/*
 * Runs an IEC 60870-5-104 master stack for a Qt application. The settings map is turned into stack
 * settings, and the two objects built from it, the stack in m_master and its end point in
 * m_endPoint, live from connectToDevice until deleteObjects. setSettings has to come before
 * connectToDevice, which does nothing while the map is empty. Telecontrol calls go down to the end
 * point, and its connection state comes back up as a signal. The stack has a loop of its own, so
 * teardown stops and awaits that loop before it frees anything.
 */
#include "IEC104MasterProtocol.h"

#include "CEchoSlave.h"
#include "CMaster104.h"

#include <LogContext.h>

#include <QDebug>

namespace {
constexpr int kDefaultMaxId = 32767;

// Takes seconds and gives whole milliseconds, cutting off any further fraction: 0.5 becomes 500,
// and a missing key reads as 0.
std::int64_t millis(const QMap<QString, QVariant> &s, const char *key)
{
    return static_cast<std::int64_t>(s.value(QLatin1String(key)).toDouble() * 1000);
}
} // namespace

IEC104MasterProtocol::IEC104MasterProtocol(QObject *parent)
    : QObject(parent), m_log(new LogContext(&LogContext::defaultContext(), "IEC104_m"))
{
}

IEC104MasterProtocol::~IEC104MasterProtocol()
{
    disconnectFromDevice(false);
}

void IEC104MasterProtocol::setSettings(const QMap<QString, QVariant> &settings)
{
    m_settings = settings;
}

// The pointer is kept but not owned: neither the destructor nor deleteObjects frees it.
void IEC104MasterProtocol::setDataInterface(DataInterface *data)
{
    m_data = data;
}

void IEC104MasterProtocol::setInterrogationPeriod(int seconds)
{
    m_period = seconds;
}

int IEC104MasterProtocol::interrogationPeriod() const
{
    return m_period;
}

// With max_id 100 the numbers run from 0 to 100, so the result is 101. A missing or non-numeric
// entry leaves ok false and ends, like one out of range, in the default and a modulus of 32768.
int IEC104MasterProtocol::sequenceModulus(const QMap<QString, QVariant> &settings, LogContext *log)
{
    bool ok = false;
    int maxId = settings.value(QStringLiteral("max_id")).toInt(&ok);
    if (!ok || maxId < 2 || maxId > kDefaultMaxId) {
        LogLine(log, 4) << "max_id \"" << settings.value(QStringLiteral("max_id")).toString().toStdString()
                        << "\" is not a sequence number between 2 and 32767: 32767 is used";
        maxId = kDefaultMaxId;
    }
    // max_id is the largest sequence number.
    return maxId + 1;
}

void IEC104MasterProtocol::connectToDevice()
{
    if (m_settings.isEmpty())
        return;
    // A stack kept by disconnectFromDevice(true) is still here and is torn down before its pointer
    // is overwritten.
    if (m_master)
        deleteObjects();
    const QString ip = m_settings.value(QStringLiteral("ip")).toString();
    const int port = m_settings.value(QStringLiteral("port")).toInt();
    qDebug().noquote() << "connecting to " + ip + ":" + QString::number(port) + ", "
                              + m_settings.value(QStringLiteral("device")).toString();
    emit logMessage(QStringLiteral("CONNECT:") + ip + ":" + QString::number(port));

    iec::iec104::CMaster104::Settings s;
    s.log = m_log.get();
    s.loopPeriodMs = millis(m_settings, "loop_timeout");
    s.originator = m_settings.value(QStringLiteral("originator")).toBool();
    s.stationAddressSize = m_settings.value(QStringLiteral("station_address_size")).toInt();
    s.objectAddressSize = m_settings.value(QStringLiteral("object_address_size")).toInt();
    s.address = ip.toStdString();
    s.port = port;
    s.connectTimeoutMs = millis(m_settings, "connection_timeout");
    s.t1Ms = millis(m_settings, "acknowledgement_fail_timeout");
    s.t2Ms = millis(m_settings, "acknowledgement_timeout");
    s.t3Ms = millis(m_settings, "test_timeout");
    s.modulus = sequenceModulus(m_settings, m_log.get());
    s.k = m_settings.value(QStringLiteral("acknowledgement_fail_id")).toInt();
    s.w = m_settings.value(QStringLiteral("acknowledgement_id")).toInt();
    m_master = new iec::iec104::CMaster104(s);

    const bool sync = m_settings.value(QStringLiteral("synctime103")).toBool();
    qDebug() << "!!!!!! _params104['synctime103'].toBool()=" << sync;
    m_endPoint = new CEchoSlave(this, m_master, m_settings.value(QStringLiteral("station_address")).toInt(),
                                m_master->library, sync);
    // Queued, because deleteObjects deletes the very end point that sends this signal, which must
    // not happen while its emit is still running. Both connections are made before the loop
    // starts, so no early signal is missed.
    connect(m_endPoint, &CEchoSlave::DoDisconnect, this, &IEC104MasterProtocol::deleteObjects, Qt::QueuedConnection);
    connect(m_endPoint, &CEchoSlave::connectionState, this, &IEC104MasterProtocol::connectionState);
    m_master->loop.Start();
    m_master->requestConnect();
    qDebug() << "/connect104";
}

void IEC104MasterProtocol::disconnectFromDevice(bool keepObjects)
{
    emit logMessage(QStringLiteral("DISCONNECT."));
    emit connectionState(false);
    if (m_master) {
        m_endPoint->setUserDisconnect();
        m_master->physical->setRequests(iec::CPhysicalLayer::DisconnectRequest);
    }
    if (!keepObjects)
        deleteObjects();
}

void IEC104MasterProtocol::sendTelecontrol(int address, const QString &type, const QVariant &value, int qualifier)
{
    if (m_endPoint)
        m_endPoint->Telecontrol(address, type, value, qualifier);
}

void IEC104MasterProtocol::deleteObjects()
{
    if (m_master) {
        // The loop has to be over before the stack it belongs to is deleted. Both pointers are
        // null afterwards, so a repeated call does nothing.
        m_master->loop.Stop();
        qDebug() << "/Stop";
        m_master->loop.Wait();
        qDebug() << "/Wait";
        delete m_master;
    }
    delete m_endPoint;
    m_master = nullptr;
    m_endPoint = nullptr;
}
