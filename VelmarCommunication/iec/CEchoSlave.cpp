/*
 * Drives a test master from the protocol loop and from state notifications. A new connection
 * triggers a STARTDT request; once the station's transmission is reported as started, the poll
 * task sends the clock and interrogation commands and the command task empties the telecontrol
 * queue. Received ASDUs are decoded element by element, announced by a signal and written into the
 * matching data row under that table's mutex. Lost or failed connections are retried after a
 * second's wait inside the notification itself, so the caller of setState is held up for that
 * time.
 */
#include "CEchoSlave.h"

#include "CChannelLayer104.h"
#include "CMaster104.h"
#include "IEC104MasterProtocol.h"

#include <DataObject.h>
#include <LogContext.h>

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <typeinfo>

using namespace iec;
using namespace iec::iec101;

namespace {
constexpr int kCauseActivation = 6;
constexpr int kServiceUserData = 32;

// One received element in neutral form. value stays an invalid QVariant until a record has been
// read.
struct Decoded
{
    QString type;
    QVariant value;
    bool iv = false;
    bool nt = false;
    bool sb = false;
    bool ov = false;
};

// Reads the element only if the library entry names the same record class as the caller's, so
// bytes are not interpreted with the wrong layout. On a mismatch the record is left untouched and
// false is returned.
template <typename Record>
bool readAs(const CType *type, const std::uint8_t *at, Record &record)
{
    if (type->elementClass != typeid(Record).name())
        return false;
    record.read(at);
    return true;
}

// Copies the three flags shared by the records passed here. ov is left at false; callers whose
// record has an overflow bit set it themselves.
template <typename Record>
void takeQuality(const Record &r, Decoded &d)
{
    d.iv = r.IV();
    d.nt = r.NT();
    d.sb = r.SB();
}

// Ids that share a case differ by the time tag, such as 1 without and 30 with one; the record
// covers the value and quality, and processASDU fetches the time from the iterator. A new id needs
// a case here and an entry in the list in processASDU: without the entry it is dropped before it
// gets here, without the case its value stays invalid.
bool decode(const CType *type, const std::uint8_t *at, Decoded &d)
{
    switch (type->id) {
    case 1:
    case 30: {
        d.type = QStringLiteral("bool");
        TM_SP_Base r;
        if (readAs(type, at, r)) {
            d.value = r.SPI();
            takeQuality(r, d);
        }
        return true;
    }
    case 3:
    case 31: {
        d.type = QStringLiteral("DP");
        TM_DP_Base r;
        if (readAs(type, at, r)) {
            // Indexed directly by DPI, so the table needs an entry for each value from 0 to 3; DPI
            // 2 gives "On".
            static const char *const texts[] = {"Transition", "Off", "On", "Undefined"};
            d.value = QString::fromLatin1(texts[r.DPI()]);
            takeQuality(r, d);
        }
        return true;
    }
    case 9:
    case 34: {
        d.type = QStringLiteral("int16");
        TM_ME_SBase r;
        if (readAs(type, at, r)) {
            d.value = int(r.value);
            takeQuality(r, d);
            d.ov = r.OV();
        }
        return true;
    }
    case 13:
    case 36: {
        d.type = QStringLiteral("float32");
        TM_ME_SFBase r;
        if (readAs(type, at, r)) {
            d.value = r.value;
            takeQuality(r, d);
            d.ov = r.OV();
        }
        return true;
    }
    case 15:
    case 37: {
        d.type = QStringLiteral("int32");
        TM_IT_Base r;
        if (readAs(type, at, r)) {
            d.value = uint(r.counter);
            // Counters have their own flags, so takeQuality is not used: carry is shown as
            // overflow, and nt and sb stay false.
            d.iv = r.IV();
            d.ov = r.CY();
        }
        return true;
    }
    case 33: {
        d.type = QStringLiteral("int32");
        TM_BO_Base r;
        if (readAs(type, at, r)) {
            d.value = uint(r.bitstring);
            takeQuality(r, d);
            d.ov = r.OV();
        }
        return true;
    }
    default:
        return false;
    }
}

// Joins the flags in a fixed order after the validity word: a valid value with ov and sb set gives
// "GOOD|OVERF|MANUAL".
QString qualityText(const Decoded &d)
{
    QString q = d.iv ? QStringLiteral("BAD") : QStringLiteral("GOOD");
    if (d.ov)
        q += QStringLiteral("|OVERF");
    if (d.nt)
        q += QStringLiteral("|NONTOPICAL");
    if (d.sb)
        q += QStringLiteral("|MANUAL");
    return q;
}
} // namespace

bool CEchoSlave::CTaskPoll::Act()
{
    if (!m_slave->m_started) {
        qDebug() << "Request is forbidden.";
        return true;
    }
    // The clock command goes out ahead of the interrogation in the same pass. It does not depend
    // on the interrogation period, which is why the task also runs when interrogation is switched
    // off.
    if (m_slave->m_timeSyncPending) {
        qDebug() << "Setting time.";
        m_slave->sendTime();
    }
    if (m_slave->m_owner->interrogationPeriod() > 0)
        m_slave->sendGi();
    return true;
}

bool CEchoSlave::CTaskTC::Act()
{
    // Commands queued before STARTDT con wait for it.
    if (m_slave->m_started)
        m_slave->sendTC();
    return true;
}

// The period is in seconds and the task wants milliseconds: 60 gives 60000, while 0 or less falls
// back to 5000 so that time sync still gets its turn. The LL suffix makes the product 64 bits
// wide, so a long period does not overflow int.
CEchoSlave::CEchoSlave(IEC104MasterProtocol *owner, iec104::CMaster104 *master, int commonAddress,
                       CTypeLibrary *library, bool timeSync)
    : CEndApplication104(master), m_timeSyncWanted(timeSync), m_owner(owner), m_master(master),
      m_commonAddress(commonAddress), m_library(library),
      m_poll(this, (owner->interrogationPeriod() <= 0 ? 5 : owner->interrogationPeriod()) * 1000LL), m_tc(this)
{
    // Connects the layers to this object and registers their tasks; the slave's own two tasks
    // follow. The loop is given the addresses of these members, so the slave must exist for as
    // long as the loop uses them.
    bind();
    m_master->loop.Add(&m_poll);
    m_master->loop.Add(&m_tc);
}

CEchoSlave::~CEchoSlave() = default;

void CEchoSlave::log(const QString &text)
{
    emit m_owner->logMessage(text);
}

// Indications and confirmations share one path. asdu may be null, because the application layer
// passes an empty pointer for empty input; processASDU returns early on it.
void CEchoSlave::Indicate(const CASDUPtr &asdu, int service, int linkAddress)
{
    processASDU(asdu, service, linkAddress);
}

void CEchoSlave::Confirm(const CASDUPtr &asdu, int service, int linkAddress)
{
    processASDU(asdu, service, linkAddress);
}

void CEchoSlave::NotifyConnectionStateChanged(int state, const std::string &text)
{
    // Cleared on every state change, Connected included: a fresh connection may not carry data
    // until NotifyTransmissionState(true) sets it again.
    m_started = false;
    switch (state) {
    case CPhysicalLayer::Initial:
        qDebug() << "Initializing connection...";
        break;
    case CPhysicalLayer::Connecting:
        qDebug() << "Connecting...";
        break;
    case CPhysicalLayer::Connected:
        qDebug() << "Connected.";
        // Listeners hear of the connection before transmission has started. Commands they queue at
        // this point wait for m_started.
        emit connectionState(true);
        if (m_master->channel104()->sendControl(iec104::CChannelLayer104::StartAct))
            qDebug() << "Slave was requested to start transmission.";
        else
            qDebug() << "Failed to request transmission start.";
        break;
    case CPhysicalLayer::ConnectFailed:
        qDebug() << "Connection failed.";
        LogLine(m_owner->logContext(), 4) << "Connection failed: " << text;
        emit connectionState(false);
        // The queue is kept here, unlike in the disconnect and error cases, so commands entered
        // while the station is unreachable go out after a later start.
        if (m_master->loop.sleepUnlessStopped(1000))
            m_master->requestConnect();
        break;
    case CPhysicalLayer::Disconnecting:
        qDebug() << "Disconnecting...";
        dropQueue();
        break;
    case CPhysicalLayer::Disconnected:
        qDebug() << "Disconnected.";
        emit connectionState(false);
        // Dropped a second time, to catch commands queued since Disconnecting. Otherwise they
        // would be sent late, on the next connection.
        dropQueue();
        // The wait comes first and the flag is tested after it, so a user disconnect flagged
        // during that second still stops the reconnect. The flag is then cleared and counts for
        // one disconnect.
        if (m_master->loop.sleepUnlessStopped(1000) && !m_userDisconnect)
            m_master->requestConnect();
        m_userDisconnect = false;
        break;
    case CPhysicalLayer::LinkError:
        qDebug() << "Connection error.";
        LogLine(m_owner->logContext(), 3) << "Connection error: " << text;
        dropQueue();
        // Both bits are set at once: the physical layer handles the disconnect first and keeps the
        // connect bit for a later pass. connectionState(false) is not emitted here; it follows
        // when Disconnected is reported.
        if (m_master->loop.sleepUnlessStopped(1000))
            m_master->physical->setRequests(CPhysicalLayer::DisconnectRequest | CPhysicalLayer::ConnectRequest);
        break;
    default:
        break;
    }
}

void CEchoSlave::NotifyTransmissionState(bool started)
{
    qDebug() << (QStringLiteral("Slave ") + (started ? "started" : "stopped") + " transmission.");
    m_started = started;
    // Armed again on each report, so a station that reconnects gets its clock set on the next
    // poll, provided time sync is wanted.
    m_timeSyncPending = m_timeSyncWanted;
}

void CEchoSlave::onReceiveError(int state, int address)
{
    qDebug() << "Error recieving frame from address " << address << ": state " << state << ".";
}

// Only queues the command; sending is left to the command task. The type name is not checked here:
// sendTC discards a name it does not know without sending anything.
void CEchoSlave::Telecontrol(int Adress, QString AsduType, QVariant Value, int Qualifier)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.append(TelecontrolRequest{Adress, AsduType, Value, Qualifier});
}

int CEchoSlave::queuedCommands()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void CEchoSlave::dropQueue()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

// Makes an activation ASDU for the configured station. The information element is still to be
// written by the caller at elementPosition(). A null result means the library could not create it,
// so callers test for that first.
CASDUPtr CEchoSlave::build(int typeId, std::uint32_t objectAddress)
{
    CASDU::Request request;
    request.typeId = static_cast<std::uint8_t>(typeId);
    request.cause = kCauseActivation;
    request.originator = 0;
    request.commonAddress = static_cast<std::uint32_t>(m_commonAddress);
    request.objectAddress = objectAddress;
    int error = 0;
    return m_library->createASDU(request, error);
}

bool CEchoSlave::sendBuilt(const CASDUPtr &asdu)
{
    if (!asdu || !asdu->mutableData())
        return false;
    // The last argument asks sendASDU not to wait. The tasks that send run on the same loop that
    // reads the station's frames, so blocking here would hold up the very answer being waited for.
    return m_master->channel->sendASDU(asdu->mutableData(), asdu->length, kServiceUserData, m_commonAddress, false);
}

// Does not test m_started itself; CTaskPoll does so before calling. A direct call has to respect
// the same condition.
void CEchoSlave::sendGi()
{
    log(QStringLiteral("Sending GI."));
    qDebug() << "Polling MOXA.";
    CASDUPtr asdu = build(100, 0);
    if (!asdu)
        return;
    if (m_library->type(100)->elementClass == typeid(TC_IC_NA).name()) {
        TC_IC_NA e;
        e.setQOI(20);
        e.write(asdu->elementPosition());
    }
    sendBuilt(asdu);
}

void CEchoSlave::sendTime()
{
    log(QStringLiteral("Sending Timesync."));
    CASDUPtr asdu = build(103, 0);
    if (asdu && m_library->type(103)->elementClass == typeid(TTC_CS_NA).name()) {
        CTimeStamp now;
        // The seven-byte time form fills the whole element: the stamp is written into the record's
        // bytes, and the record into the ASDU.
        now.now(7);
        TTC_CS_NA e;
        now.write(e.bytes);
        e.write(asdu->elementPosition());
        sendBuilt(asdu);
    }
    // Cleared whatever the outcome, so there is one attempt per transmission start and not one on
    // every poll.
    m_timeSyncPending = false;
}

void CEchoSlave::sendTC()
{
    // Taken out of the queue first: a refused send reports a link error, and
    // that drops the queue under the same mutex.
    QList<TelecontrolRequest> batch;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        batch.swap(m_queue);
    }
    for (int i = 0; i < batch.size(); ++i) {
        // A burst longer than k waits for the station's acknowledgement instead
        // of being refused with a link error.
        if (!m_master->channel104()->windowOpen()) {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // The unsent rest goes in front of anything queued meanwhile, which keeps the order.
            // With a batch of A, B, C, a window that closes after A, and D queued in between, the
            // queue becomes B, C, D.
            m_queue = batch.mid(i) + m_queue;
            break;
        }
        const TelecontrolRequest &r = batch[i];
        qDebug().noquote() << "Making telecontrol " + r.type + " with" << r.value
                           << QStringLiteral(" on channel %1 and Qualifier%2").arg(r.address).arg(r.qualifier);
        const std::uint32_t address = static_cast<std::uint32_t>(r.address);
        // Keeps the low five bits, the room the command qualifier has beside the state bits: 33
        // becomes 1.
        const int qu = r.qualifier & 0x1F;
        CASDUPtr asdu;
        if (r.type == QLatin1String("TC_SC_NA")) {
            // A null result skips the writing and also the send below, so this command is dropped
            // and the loop goes on with the next one.
            if ((asdu = build(45, address))) {
                TC_SC_Base e;
                e.setSCS(r.value.toBool());
                e.setQU(qu);
                e.write(asdu->elementPosition());
            }
        } else if (r.type == QLatin1String("TC_DC_NA")) {
            if ((asdu = build(46, address))) {
                TC_DC_Base e;
                // Two bits are kept, so 2 stays 2 and 5 becomes 1.
                e.setDCS(r.value.toInt() & 3);
                e.setQU(qu);
                e.write(asdu->elementPosition());
            }
        } else if (r.type == QLatin1String("TC_RC_NA")) {
            if ((asdu = build(47, address))) {
                TC_RC_Base e;
                e.setRCS(r.value.toInt() & 3);
                e.setQU(qu);
                e.write(asdu->elementPosition());
            }
        } else if (r.type == QLatin1String("TC_SE_NA")) {
            if ((asdu = build(48, address))) {
                TC_SE_Base e;
                // The value has to lie between -32768 and 32767, since the cast keeps 16 bits. The
                // set-point branches do not use the qualifier.
                e.value = static_cast<std::int16_t>(r.value.toInt());
                e.write(asdu->elementPosition());
            }
        } else if (r.type == QLatin1String("TC_SE_NC")) {
            if ((asdu = build(50, address))) {
                TC_SE_FBase e;
                e.value = r.value.toFloat();
                e.write(asdu->elementPosition());
            }
        }
        // After a refused send the link is being reset: the rest is dropped.
        if (asdu && !sendBuilt(asdu))
            break;
    }
}

void CEchoSlave::processASDU(const CASDUPtr &asdu, int, int linkAddress)
{
    // Type id and count sit in the first two bytes, so anything shorter cannot even be logged.
    if (!asdu || asdu->length < 2)
        return;
    log(QStringLiteral("Recieved ASDU with typeid: %1, count: %2, address:%3")
            .arg(asdu->typeId())
            .arg(asdu->count())
            .arg(linkAddress));
    const CType *type = m_library->type(asdu->typeId());
    if (!type)
        return;
    // Other types, such as the answers to our own commands, have been logged above and end here.
    static const int decoded[] = {1, 3, 9, 13, 15, 30, 31, 33, 34, 36, 37};
    if (std::find(std::begin(decoded), std::end(decoded), type->id) == std::end(decoded))
        return;
    DataInterface *data = m_owner->dataInterface();
    for (CASDU::ElementIterator it = asdu->begin(); !it.atEnd(); it.next()) {
        const int address = static_cast<int>(it.objectAddress());
        Decoded d;
        decode(type, it.element(), d);
        QString timeText = QStringLiteral("N/A ---");
        if (type->timeSize != 0) {
            // The station's calendar time as sent: it is local time already.
            timeText = QString::fromStdString(it.timeStamp().toUsecTime().toString(true, true));
            qDebug() << "time: " << timeText;
        }
        // Emitted before the row lookup and outside the mutex, so addresses without a row, or a
        // missing data table, are still reported.
        emit m_owner->asduRecieved(address, d.value, d.iv, timeText);
        if (!data)
            continue;
        // Taken anew for each element and released at the end of each turn, also on continue, so a
        // long ASDU does not hold the table throughout.
        QMutexLocker lock(&data->mutex);
        // An unknown address yields -1. The upper bound also guards against an index that no
        // longer fits the row list.
        const int position = data->rowByAddress.value(address, -1);
        if (position < 0 || position >= data->rows.size())
            continue;
        DataObject &row = data->rows[position];
        row.type = d.type;
        row.quality = qualityText(d);
        // A value without a time tag keeps the row's earlier time: after a type 30 report, a type
        // 1 answer changes the value but not the time. The placeholder goes only into a row that
        // has no time text yet.
        if (type->timeSize != 0 || row.time.isEmpty())
            row.time = timeText;
        row.value = d.value;
        DataInterface *owner = row.owner ? row.owner : data;
        // Called with data->mutex still held, so whatever it runs must not wait for a thread that
        // needs this mutex.
        owner->dataChanged(row);
    }
}
