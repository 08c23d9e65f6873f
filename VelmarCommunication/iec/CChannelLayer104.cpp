/*
 * Runs the numbered frame exchange of an IEC 60870-5-104 link on top of a physical layer.
 * RecieveFrame cuts the byte stream into frames, checks the receive number, passes payloads to the
 * application and notes what the peer has confirmed; sendASDU numbers outgoing frames and refuses
 * when too many are unconfirmed. Four counters under m_sequenceLock tie the two directions
 * together. Three timers probe the line, send a delayed confirmation and report a missing one.
 * reset returns counters and flags to their starting state.
 */
#include "CChannelLayer104.h"

#include <LogContext.h>

namespace iec {
namespace iec104 {

// The modulus is raised to at least 2, because the window arithmetic divides by it and a value of
// 1 would leave a single sequence number. t1 limits the wait for the peer's confirmation, t2
// delays our own, and t3 times the line test.
CChannelLayer104::CChannelLayer104(CPhysicalLayer *physical, LogContext *log, std::int64_t t1Ms, std::int64_t t2Ms,
                                   std::int64_t t3Ms, std::uint32_t modulus, std::uint32_t k, std::uint32_t w)
    : CChannelLayer(physical, log, t1Ms), m_modulus(modulus < 2 ? 2 : modulus), m_k(k), m_w(w),
      m_lineTest(this, t3Ms, log), m_ack(this, t2Ms, log), m_ackFail(this, t1Ms, log)
{
    tasks.insert(&m_lineTest);
    tasks.insert(&m_ack);
    tasks.insert(&m_ackFail);
}

std::uint32_t CChannelLayer104::sendNumber()
{
    m_sequenceLock.RDLock();
    const std::uint32_t v = m_vs;
    m_sequenceLock.UnLockRD();
    return v;
}

std::uint32_t CChannelLayer104::receiveNumber()
{
    m_sequenceLock.RDLock();
    const std::uint32_t v = m_vr;
    m_sequenceLock.UnLockRD();
    return v;
}

bool CChannelLayer104::isStarted()
{
    m_startedLock.RDLock();
    const bool s = m_started;
    m_startedLock.UnLockRD();
    return s;
}

// Returns how many bytes at the end of the buffer are not yet consumed, such as a frame still
// incomplete, and 0 after an error.
int CChannelLayer104::RecieveFrame(const std::uint8_t *data, int length)
{
    LogLine(m_log, 7) << "CChannelLayer104::RecieveFrame 0";
    int p = 0;
    while (p < length - 5) {
        const int l = data[p + 1];
        // A byte that cannot begin a frame is skipped, which finds the next frame after stray
        // data. The length leaves out the start and length bytes, so a frame takes l + 2 bytes.
        if (data[p] != 0x68 || l < 4 || l > 253) {
            ++p;
            continue;
        }
        if (p + l + 2 > length)
            break;
        m_lineTest.start();
        const std::uint32_t control = bits::le32(data + p + 2);
        // A clear bit 0 marks a numbered data frame, with the send number in bits 1 to 15 and the
        // confirmation in bits 17 to 31.
        if ((control & 1) == 0) {
            LogLine(m_log, 7) << "CChannelLayer104::RecieveFrame 0_1";
            const std::uint32_t ns = (control >> 1) & 0x7FFF;
            m_sequenceLock.RWLock();
            if (ns != m_vr) {
                m_sequenceLock.UnLockWR();
                raiseError("Frame order broken");
                return 0;
            }
            // Advanced before the application runs, so that an answer it sends at once already
            // confirms this frame.
            m_vr = m_vr + 1 >= m_modulus ? 0 : m_vr + 1;
            m_sequenceLock.UnLockWR();
            peerAcknowledged((control >> 17) & 0x7FFF);
            bool confirm = confirmAll;
            if (!confirm) {
                m_stateLock.RDLock();
                confirm = m_waitingForAnswer;
                m_stateLock.UnLockRD();
            }
            if (application)
                application->receive(l > 4 ? data + p + 6 : nullptr, l - 4, l == 4 ? 0 : 32, confirm);
            acknowledgeReceived(false);
            LogLine(m_log, 7) << "CChannelLayer104::RecieveFrame 0_1 !!! _CanBeStopped=" << m_controlledStation
                              << " Stopped=" << m_stopped;
        } else if ((control & 3) == 1) {
            LogLine(m_log, 7) << "CChannelLayer104::RecieveFrame 0_2";
            peerAcknowledged((control >> 17) & 0x7FFF);
        } else {
            LogLine(m_log, 7) << "CChannelLayer104::RecieveFrame 0_3";
            const int function = (data[p + 2] >> 2) & 0x3F;
            m_lastU = function;
            switch (function) {
            case StartCon:
            case StopCon: {
                const bool started = function == StartCon;
                m_startedLock.RWLock();
                m_started = started;
                m_startedLock.UnLockWR();
                if (auto *e = dynamic_cast<CEndApplication104 *>(endApplication))
                    e->NotifyTransmissionState(started);
                break;
            }
            case TestAct:
                sendControl(TestCon);
                m_lastU = TestAct;
                break;
            case TestCon:
            case StartAct:
            case StopAct:
                break;
            default:
                raiseError("Unrecognized control frame");
                return 0;
            }
        }
        m_stateLock.RDLock();
        const bool waiting = m_waitingForAnswer;
        m_stateLock.UnLockRD();
        if (waiting)
            finishWait(true, false);
        p += l + 2;
    }
    return length - p;
}

void CChannelLayer104::peerAcknowledged(std::uint32_t nr)
{
    m_sequenceLock.RWLock();
    const bool progress = nr != m_peerAck;
    m_peerAck = nr;
    const bool all = nr == m_vs;
    m_sequenceLock.UnLockWR();
    // t1 stops when nothing is outstanding and starts over when only part was confirmed, so it
    // then times the frames still left.
    if (all)
        m_ackFail.stop();
    else if (progress && m_ackFail.isActive())
        m_ackFail.start();
    if (auto *e = dynamic_cast<CEndApplication104 *>(endApplication))
        e->NotifyAcknowledged(false);
}

void CChannelLayer104::acknowledgeReceived(bool force)
{
    m_sequenceLock.RDLock();
    // Adding the modulus first keeps the unsigned difference right across the wrap: with modulus
    // 32768, m_vr 2 and m_ourAck 32766 give 4.
    const std::uint32_t d = (m_vr + m_modulus - m_ourAck) % m_modulus;
    m_sequenceLock.UnLockRD();
    // From m_w unconfirmed frames on, the confirmation goes out at once; fewer start t2, so that
    // outgoing data can carry it instead.
    if (d >= m_w || (force && d != 0))
        sendSFrame();
    else if (d != 0 && !m_ack.isActive())
        m_ack.start();
}

void CChannelLayer104::sendSFrame()
{
    if (m_stopped)
        return;
    m_sequenceLock.RWLock();
    // The number is sent shifted left by one: m_vr 200 becomes the bytes 0x90 and 0x01.
    const std::uint8_t frame[6] = {0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>(m_vr << 1),
                                   static_cast<std::uint8_t>(m_vr >> 7)};
    physical->Write(frame, 6);
    m_ourAck = m_vr;
    m_sequenceLock.UnLockWR();
    m_ack.stop();
}

bool CChannelLayer104::windowOpen()
{
    m_sequenceLock.RDLock();
    const bool open = (m_vs + m_modulus - m_peerAck) % m_modulus < m_k;
    m_sequenceLock.UnLockRD();
    return open;
}

bool CChannelLayer104::sendASDU(std::uint8_t *asdu, int length, int, int, bool wait)
{
    if (m_stopped || !asdu || length <= 0)
        return false;
    if (!windowOpen()) {
        raiseError("Send attempt failed: acknowledgement of sent frames not recieved");
        return false;
    }
    if (length > 249)
        return false;
    // The header is written into the six bytes before asdu, so the caller must leave room there.
    std::uint8_t *frame = asdu - 6;
    // The lock is held across the write so that frames leave in the order of their numbers.
    m_sequenceLock.RWLock();
    frame[0] = 0x68;
    frame[1] = static_cast<std::uint8_t>(length + 4);
    bits::put32(frame + 2, (m_vs << 1) | (m_vr << 17));
    const bool written = physical->Write(frame, length + 6);
    m_vs = m_vs + 1 >= m_modulus ? 0 : m_vs + 1;
    // The frame just built carries m_vr and so confirms what was received, which makes a pending
    // t2 needless.
    m_ourAck = m_vr;
    m_sequenceLock.UnLockWR();
    m_ack.stop();
    // t1 counts from the oldest unacknowledged frame: restarting it on every
    // send would never let it elapse while the master keeps sending.
    if (!m_ackFail.isActive())
        m_ackFail.start();
    if (!written) {
        raiseError("Failed to send ASDU data");
        return false;
    }
    if (!wait)
        return true;
    m_stateLock.RWLock();
    m_waitResult = false;
    m_waitingForAnswer = true;
    m_stateLock.UnLockWR();
    m_frameWaiter.start();
    m_waitLock.RWLock();
    m_senderWaiting = true;
    m_waitSignal = 0;
    m_waitLock.UnLockWR();
    // Blocks the calling thread, looking every 5 ms, until a signal ends the wait.
    for (;;) {
        m_waitLock.RDLock();
        const int signal = m_waitSignal;
        m_waitLock.UnLockRD();
        if (signal != 0)
            break;
        sleepMs(5);
    }
    m_waitLock.RWLock();
    m_senderWaiting = false;
    m_waitLock.UnLockWR();
    m_stateLock.RWLock();
    m_waitingForAnswer = false;
    const bool result = m_waitResult;
    m_stateLock.UnLockWR();
    return result;
}

bool CChannelLayer104::sendControl(int function)
{
    const std::uint8_t frame[6] = {0x68, 0x04, static_cast<std::uint8_t>(function * 4 + 3), 0, 0, 0};
    // Cleared before the write, so that an older reply cannot pass for the answer and a new one is
    // not erased.
    m_lastU = 0;
    return physical->Write(frame, 6);
}

void CChannelLayer104::startLineTestWait()
{
    m_stateLock.RWLock();
    m_waitResult = false;
    m_waitingForAnswer = true;
    // Among received frames only TestCon ends this wait; others leave it running, and a wait
    // without an answer sets the error text.
    m_answerPredicate = [](CChannelLayer *layer, bool answered, std::string &error) {
        auto *self = static_cast<CChannelLayer104 *>(layer);
        if (answered) {
            if (self->m_lastU != TestCon)
                return false;
            self->m_waitingForAnswer = false;
            return true;
        }
        self->m_waitingForAnswer = false;
        error = "Test frame not acknowledged";
        return true;
    };
    m_stateLock.UnLockWR();
    m_frameWaiter.start();
}

bool CChannelLayer104::CLineTest::Act()
{
    m_layer->sendControl(TestAct);
    m_layer->startLineTestWait();
    return true;
}

bool CChannelLayer104::CAcknowledgement::Act()
{
    m_layer->sendSFrame();
    return false;
}

bool CChannelLayer104::CAcknowledgementFail::Act()
{
    LogLine(m_log, 7) << "CChannelLayer104::CAcknowledgementFail::Act ";
    m_layer->raiseError("No acknowledgement recieved");
    return false;
}

void CChannelLayer104::reset()
{
    m_sequenceLock.RWLock();
    m_vs = m_vr = m_peerAck = m_ourAck = 0;
    m_sequenceLock.UnLockWR();
    m_ackFail.stop();
    m_ack.stop();
    // While m_stopped is set, sendASDU and sendSFrame send nothing.
    m_stopped = m_controlledStation;
    m_startedLock.RWLock();
    m_started = false;
    m_startedLock.UnLockWR();
    if (auto *e = dynamic_cast<CEndApplication104 *>(endApplication))
        e->NotifyTransmissionState(false);
    m_lineTest.start();
}

} // namespace iec104
} // namespace iec
