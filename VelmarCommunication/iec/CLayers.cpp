/*
 * Wires the protocol layers together and moves bytes and states between them. The loop calls
 * ExecuteMainLoop, which first serves connect and disconnect requests, then reads into a buffer
 * and lets the channel layer cut frames out of it; checked ASDUs go from the application layer to
 * the end application. One word under a lock holds both the connection state and the pending
 * requests. bind() has to run first, as it sets the pointers on which all of this relies.
 */
#include "CLayers.h"

#include "CMaster104.h"

#include <AbstractChannel.h>
#include <LogContext.h>

#include <QtGlobal>

#include <cstring>

namespace iec {

// The loop receives pointers, so the layer that holds the tasks must remain while the loop may run
// them.
void CLayer::registerTasks(CLoop &loop)
{
    for (CTask *t : tasks)
        loop.Add(t);
}

// End application ----------------------------------------------------------

CEndApplication::CEndApplication(CProtocol *protocol) : protocol(protocol) {}

void CEndApplication::Indicate(const CASDUPtr &, int, int) {}

void CEndApplication::Confirm(const CASDUPtr &, int, int) {}

void CEndApplication::NotifyConnectionStateChanged(int, const std::string &)
{
    qDebug("CEndApplication::NotifyConnectionStateChanged");
}

void CEndApplication::OnReceive(const std::uint8_t *, int) {}

void CEndApplication::OnSend(const std::uint8_t *, int) {}

// The first end application to bind wins: a second call, or a missing protocol, returns false and
// changes nothing. The physical, channel and application layers must already exist, because they
// are used without a test.
bool CEndApplication::bind()
{
    CProtocol *p = protocol;
    if (!p || p->endApplication)
        return false;
    p->endApplication = this;
    p->physical->endApplication = this;
    p->physical->channelLayer = p->channel;
    p->physical->loop = &p->loop;
    p->loop.mainTask = &p->physical->mainLoopUtilizer;
    p->loop.exitTask = &p->physical->abortUtilizer;
    p->physical->registerTasks(p->loop);
    p->channel->endApplication = this;
    p->channel->application = p->application;
    p->channel->registerTasks(p->loop);
    p->application->endApplication = this;
    p->application->registerTasks(p->loop);
    return true;
}

// Channel layer base ---------------------------------------------------------

CChannelLayer::CFrameWaiter::CFrameWaiter(CChannelLayer *layer, std::int64_t intervalMs, LogContext *log)
    : CTask(intervalMs, log, false), m_layer(layer)
{
}

// The answer did not come within t1: the wait ends as failed and timed out.
bool CChannelLayer::CFrameWaiter::Act()
{
    m_layer->finishWait(false, true);
    return false;
}

CChannelLayer::CChannelLayer(CPhysicalLayer *physical, LogContext *log, std::int64_t t1Ms)
    : physical(physical), m_log(log), m_frameWaiter(this, t1Ms, log)
{
    tasks.insert(&m_frameWaiter);
}

CChannelLayer::~CChannelLayer() = default;

// Ends a wait for an answer. The predicate judges the result and may fill in an error text; it
// runs with m_stateLock held, so it must not call anything that takes that lock. m_waitLock is
// taken inside m_stateLock, the same order as in releaseWaiters(); reversing it in one place could
// deadlock.
void CChannelLayer::finishWait(bool result, bool timedOut)
{
    std::string error;
    m_stateLock.RWLock();
    if (m_answerPredicate) {
        const bool done = m_answerPredicate(this, result, error);
        // Comes to "done or timed out": done false with timedOut true clears the predicate, while
        // both false keeps it for the next frame.
        if (done || done != timedOut) {
            m_answerPredicate = nullptr;
            m_frameWaiter.stop();
        }
    }
    m_waitLock.RWLock();
    if (m_senderWaiting) {
        m_frameWaiter.stop();
        m_waitResult = result;
        m_waitSignal = 2;
    }
    m_waitLock.UnLockWR();
    m_stateLock.UnLockWR();
    // Raised outside the locks: the state change calls into the end application.
    if (!error.empty())
        raiseError(error);
}

// Repeated errors are reported once: setState notifies only when the state changes, so a second
// call while still in LinkError is silent.
void CChannelLayer::raiseError(const std::string &text)
{
    physical->setState(CPhysicalLayer::LinkError, text);
}

// Ends pending waits without asking the predicate, and a blocked sender gets false. Used when the
// connection changes, as an answer to the old one can no longer arrive.
void CChannelLayer::releaseWaiters()
{
    m_stateLock.RWLock();
    if (m_answerPredicate) {
        m_answerPredicate = nullptr;
        m_frameWaiter.stop();
    }
    m_waitLock.RWLock();
    if (m_senderWaiting) {
        m_frameWaiter.stop();
        m_waitResult = false;
        m_waitSignal = 2;
    }
    m_waitLock.UnLockWR();
    m_stateLock.UnLockWR();
}

// Physical layer --------------------------------------------------------------

void CPhysicalLayer::CMainLoopUtilizer::step()
{
    m_layer->ExecuteMainLoop();
}

bool CPhysicalLayer::CMainLoopUtilizer::isReady()
{
    return m_layer->state() == Connected;
}

// True if the last pass read bytes, in which case more may already be waiting in the channel.
bool CPhysicalLayer::CMainLoopUtilizer::wantsNextPassNow()
{
    return m_layer->m_gotInput;
}

bool CPhysicalLayer::CAbortUtilizer::Act()
{
    LogLine(m_log, 7) << "CAbortUtilizer::Act !!! ";
    delete m_layer->channel;
    // Cleared so that Write and Read see that there is no channel and the destructor does not
    // delete it twice.
    m_layer->channel = nullptr;
    return true;
}

CPhysicalLayer::CPhysicalLayer(LogContext *log) : abortUtilizer(this, log), m_log(log) {}

CPhysicalLayer::~CPhysicalLayer()
{
    delete channel;
}

std::string CPhysicalLayer::describe() const
{
    return channel ? "PhysicalLayerInfo channel=" + channel->describe() : std::string();
}

// True only if the whole length was written; a partial write counts as failure. With writing
// switched off nothing reaches the channel, so any non-zero length returns false. OnSend gets the
// bytes in each of these cases.
bool CPhysicalLayer::Write(const std::uint8_t *bytes, int length)
{
    if (!channel)
        return false;
    LogLine(m_log, 7) << "CPhysicalLayer::Write";
    int written = 0;
    if (length != 0 && !(channel->flags() & Velmar::AbstractChannel::FlagWriteOff))
        written = channel->Write(reinterpret_cast<const char *>(bytes), length);
    if (endApplication)
        endApplication->OnSend(bytes, length);
    return written == length;
}

int CPhysicalLayer::Read(std::uint8_t *buffer, int size)
{
    // Frames are found in whatever has arrived; waiting for more bytes here
    // would stall a station that waits for our acknowledgement.
    return channel ? channel->Read(reinterpret_cast<char *>(buffer), size, false) : 0;
}

bool CPhysicalLayer::ExecuteMainLoop()
{
    // Reset before the early returns, so that a pass without input does not ask for another one at
    // once.
    m_gotInput = false;
    if (handleRequests())
        return false;
    const int want = kBufferSize - m_fill;
    const int n = want > 0 ? Read(m_buffer + m_fill, want) : 0;
    if (n <= 0) {
        // A station that closed the connection reads as nothing for ever: report it.
        if (channel && state() == Connected && !channel->isConnected())
            setState(LinkError, "Connection closed by the station");
        return false;
    }
    m_gotInput = true;
    // Passes on just the new bytes; the m_fill bytes before them were reported on an earlier pass.
    if (endApplication)
        endApplication->OnReceive(m_buffer + m_fill, n);
    int content = m_fill + n;
    int r = channelLayer ? channelLayer->RecieveFrame(m_buffer, content) : 0;
    // RecieveFrame returns the number of unused bytes at the end. With 20 bytes holding frames of
    // 6 and 8 and a partial one of 6, it returns 14, then 6, then 6 again: no progress, so the
    // loop stops. Those 6 bytes are already at the front, and the next read appends behind them.
    while (r > 0 && r < content) {
        std::memmove(m_buffer, m_buffer + content - r, r);
        content = r;
        r = channelLayer->RecieveFrame(m_buffer, content);
    }
    if (r != 0 && r != content) {
        LogLine(m_log, 7) << "CPhysicalLayer::ExecuteMainLoop cat package (fallback)";
        std::memmove(m_buffer, m_buffer + content - r, r);
    }
    if (r < 0 || r > kBufferSize)
        r = 0;
    LogLine(m_log, 7) << "CPhysicalLayer::ExecuteMainLoop set buffer position=" << r;
    m_fill = r;
    return true;
}

bool CPhysicalLayer::connectChannel()
{
    return channel->connect();
}

// True when the pass is spent.
bool CPhysicalLayer::handleRequests()
{
    int word = stateWord();
    if (word & DisconnectRequest) {
        // Reported once, even if the disconnect takes several passes.
        if ((word & 7) != Disconnecting)
            setState(Disconnecting, std::string());
        // Drops the disconnect bit but keeps a connect request, which makes a reconnect out of the
        // two. It must happen before Disconnected is reported, as that handler may place a new
        // request that would be wiped out here.
        setRequests(stateWord() & ConnectRequest);
        if (channel) {
            if (channel->flags() & Velmar::AbstractChannel::FlagAccepted) {
                // Copied first, because the channel is gone by the time the state is reported.
                const std::string a = channel->address();
                delete channel;
                channel = nullptr;
                releaseWaiters();
                setState(Disconnected, a);
                return true;
            }
            if (channel->disconnect()) {
                setState(Disconnected, channel->address());
                return true;
            }
        }
        // The disconnect did not complete, so it is requested again for the next pass.
        setRequests(DisconnectRequest);
        return true;
    }
    // Without requests the word is the bare state. When Disconnected there is nothing to read and
    // the pass ends; in other states reading goes on.
    if (!(word & ConnectRequest))
        return word == Disconnected;
    if ((word & 7) != Connecting)
        setState(Connecting, std::string());
    // Cleared before the attempt: the ConnectFailed handler asks for the next connect, and
    // clearing afterwards would lose that.
    setRequests(0);
    if (!channel) {
        // Keeps the request alive until there is a channel to connect.
        setRequests(ConnectRequest);
        return true;
    }
    if (connectChannel()) {
        setState(Connected, channel->address());
    } else {
        // Taken before SwitchChannel, so the report names the address that failed.
        const std::string a = channel->address();
        channel->SwitchChannel();
        setState(ConnectFailed, a);
    }
    return true;
}

// Replaces the low three bits and keeps the two request bits: 0x83 set to state 5 becomes 0x85.
// The notification runs after the lock is released, since handlers call setRequests, which takes
// it again. On Connected, waiters and sequence state are reset before the handler sends its first
// frame.
void CPhysicalLayer::setState(int newState, const std::string &text)
{
    m_stateLock.RWLock();
    const int before = m_state;
    m_state = (m_state & 0xC0) | (newState & 7);
    const bool changed = m_state != before;
    m_stateLock.UnLockWR();
    if (newState == Connected)
        releaseWaiters();
    if (changed && endApplication)
        endApplication->NotifyConnectionStateChanged(newState, text);
}

// Replaces both request bits instead of adding to them: asking for a connect alone cancels a
// pending disconnect. The state part is untouched and nobody is notified.
void CPhysicalLayer::setRequests(int requestBits)
{
    m_stateLock.RWLock();
    m_state = (m_state & 7) | (requestBits & 0xC0);
    m_stateLock.UnLockWR();
}

int CPhysicalLayer::stateWord()
{
    m_stateLock.RDLock();
    const int w = m_state;
    m_stateLock.UnLockRD();
    return w;
}

void CPhysicalLayer::releaseWaiters()
{
    // Discards a partial frame of the old connection, which would otherwise be put in front of the
    // new one's first bytes.
    m_fill = 0;
    if (!channelLayer)
        return;
    channelLayer->releaseWaiters();
    channelLayer->reset();
}

// Application layer -------------------------------------------------------------

CApplicationLayer::CApplicationLayer(CTypeLibrary *library, CChannelLayer *channel, CPhysicalLayer *physical)
    : library(library), channel(channel), physical(physical)
{
}

// Checks an ASDU before it is decoded, in an order that keeps reads within length: two bytes for
// type and count, then the full header before bytes + head is passed on. The second byte holds the
// sequence bit and a seven-bit count, so 0x83 means bit set and 3 objects.
bool CApplicationLayer::accepts(const std::uint8_t *bytes, int length) const
{
    const int head = library->objectsOffset();
    if (length < 2)
        return false;
    const CType *t = library->type(bytes[0]);
    if (!t)
        return false;
    const bool sequence = ((bytes[1] >> 7) & 1) == library->sequenceFlag;
    if (!(t->flags & (sequence ? CType::AllowSq1 : CType::AllowSq0)))
        return false;
    if ((t->flags & CType::SingleObject) && (bytes[1] & 0x7F) != 1)
        return false;
    if (length < head)
        return false;
    return t->CheckASDUSizing(bytes, *library, bytes + head, bytes + length);
}

// confirm selects which handler is called. Empty input is still delivered, as a null ASDU, so
// handlers must test for it. The link address passed on is 0 in every case.
void CApplicationLayer::receive(const std::uint8_t *bytes, int length, int service, bool confirm)
{
    if (!endApplication)
        return;
    if (!bytes || length <= 0) {
        if (confirm)
            endApplication->Confirm(CASDUPtr(), service, 0);
        else
            endApplication->Indicate(CASDUPtr(), service, 0);
        return;
    }
    if (!accepts(bytes, length)) {
        // Skipped, not a link error: a station that sends one type we do not
        // know would otherwise be reconnected on every interrogation.
        LogLine(library->log, 3) << "Failed to decode ASDU. type id=" << int(bytes[0])
                                 << " cause=" << (length > 2 ? int(bytes[2] & 0x3F) : -1);
        endApplication->NotifyDecodeFailure();
        return;
    }
    CASDUPtr asdu(new CASDU(library, length, bytes));
    if (confirm)
        endApplication->Confirm(asdu, service, 0);
    else
        endApplication->Indicate(asdu, service, 0);
}

} // namespace iec
