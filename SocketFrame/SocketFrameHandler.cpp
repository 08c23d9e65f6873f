/*
 * Drives the message traffic of one channel: it buffers incoming bytes, cuts them into messages,
 * passes whole frames on for processing, and sends queued frames, acknowledgements, greetings and
 * line tests. Each pass of cycle connects if needed, reads and parses, then writes; a failure in
 * either half drops the connection. Large frames can travel as parts, which the receiving side
 * joins again by message id. Frames to send arrive through a lock-free queue, while the input,
 * output and part state belong to whichever thread runs cycle.
 */
#include "SocketFrameHandler.h"

#include "AbstractChannel.h"
#include "ChannelEthClient.h"
#include "ChannelMemory.h"
#include "LogContext.h"
#include "SocketFrame.h"
#include "StreamHelpers.h"

#include <boost/lockfree/queue.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

namespace Velmar {

namespace {

// Input that grows past this without one message completing is taken for garbage.
constexpr std::size_t kMaxInputBytes = 64u * 1024u * 1024u;
// Reads before one parse stop here even with readWhileFull, so a fast peer
// cannot add more than this to the input between parses.
constexpr std::size_t kReadBurstBytes = 4u * 1024u * 1024u;

std::string nowText()
{
    return UsecTime(true).toLocal().toString(true, true);
}

std::int64_t msSince(SocketFrameHandler::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SocketFrameHandler::Clock::now() - t).count();
}

// The Boost sleep is an interruption point, so stopThread can end a pause early; a zero or
// negative span returns at once.
void sleepSpan(const UsecTime &span)
{
    if (span.usec > 0)
        boost::this_thread::sleep_for(boost::chrono::microseconds(span.usec));
}

std::size_t validSize(const MemoryStream &m)
{
    return m.begin && m.end ? static_cast<std::size_t>(m.end - m.begin) : 0;
}

} // namespace

// The queues hold plain values, not smart pointers: every frame pointer in send stands for one
// reference, which whoever pops it must release. The numbers are initial node counts, and push
// allocates more when they run out.
struct SocketFrameHandler::Queues
{
    boost::lockfree::queue<SocketFrame *> send{1000};
    boost::lockfree::queue<std::uint32_t> acks{100};
};

// Parts collected for one messageId. Part 0 is kept in head, the rest in a map sorted by index, so
// walking head and then others gives the bytes in order.
struct SocketFrameHandler::MultipartSet
{
    std::uint32_t expected = 0;
    Clock::time_point last;
    std::uint64_t bytes = 0;
    std::shared_ptr<MultipartFrame> head;
    std::map<std::uint32_t, std::shared_ptr<MultipartFrame>> others; // by part index

    std::uint32_t received() const { return static_cast<std::uint32_t>(others.size()) + (head ? 1u : 0u); }
};

SocketFrameHandler::SocketFrameHandler(SocketFrameSettings *settings)
    : m_settings(settings)
    , m_input(new MemoryStream(nullptr))
    , m_output(new MemoryStream(nullptr))
    , m_queues(new Queues)
    , m_lastWrite(Clock::now())
    , m_needHello(settings->helloEnabled)
    , m_part(new MultipartFrame)
{
    clockOffset.usec = 0;
}

SocketFrameHandler::~SocketFrameHandler()
{
    // The thread must be gone first: it uses the queue, the frames and the channel released below.
    stopThread();
    SocketFrame *frame = nullptr;
    while (m_queues->send.pop(frame))
        frame->release();
    if (m_current)
        m_current->release();
    m_part->release();
    LogLine(m_log, 7) << "/MessageHandler::~MessageHandler()";
    if (m_channel) {
        if (m_ownsLog)
            m_channel->log = nullptr;
        delete m_channel;
    }
    if (m_ownsLog)
        delete m_log;
}

void SocketFrameHandler::setChannel(AbstractChannel *channel)
{
    delete m_channel;
    m_channel = channel;
    if (m_channel)
        m_channel->log = m_log;
}

void SocketFrameHandler::setLogContext(LogContext *log)
{
    // Passing the owned context again keeps it alive; setOwnedLogContext relies on that, since it
    // calls this first and claims ownership afterwards.
    if (m_ownsLog && m_log != log)
        delete m_log;
    m_log = log;
    m_ownsLog = false;
    if (m_channel)
        m_channel->log = log;
}

void SocketFrameHandler::setOwnedLogContext(LogContext *log)
{
    setLogContext(log);
    m_ownsLog = log != nullptr;
}

std::size_t SocketFrameHandler::inputBufferedBytes() const
{
    return validSize(*m_input);
}

void SocketFrameHandler::onBrokenMessage(SocketFrame *)
{
    LogLine(m_log, 3) << "MessageHandler: broken message recieved. " << nowText();
}

bool SocketFrameHandler::processFrame(SocketFrame *, SocketFrame *)
{
    return false;
}

std::uint8_t SocketFrameHandler::readMessageType(BinaryStream &s)
{
    if (!m_settings->typedMessages)
        return plain;
    unsigned char kind = 0;
    s.readByte(kind);
    // A missing byte also yields 0, which equals plain, so the caller has to test readOverflow
    // before using the result.
    return s.stream->readOverflow ? 0 : kind;
}

void SocketFrameHandler::connectClient(const std::string &ip, std::uint16_t port, std::int64_t connectTimeoutMs,
                                       bool replace)
{
    if (auto *tcp = dynamic_cast<ChannelEthClient *>(m_channel)) {
        if (replace)
            tcp->clearAddresses();
        tcp->addAddress(ip, port);
        return;
    }
    if (m_channel)
        return;
    auto *channel = new ChannelEthClient(m_log, ip, port, connectTimeoutMs, m_settings->selectTimeoutMs,
                                         m_settings->writeTimeoutMs, ChannelEthClient::kLineSpeed, false, true);
    channel->interByteTimeoutUs = ChannelEthClient::kHandlerInterByteTimeoutUs;
    setChannel(channel);
}

void SocketFrameHandler::connectMemory(const std::string &name)
{
    // The old channel is destroyed before the new one is built, so the two never hold the same
    // name at once.
    setChannel(nullptr);
    setChannel(new ChannelMemory(m_log, name, false));
}

// Label 0 means unlabelled: it is never counted, so a label check on it always passes.
void SocketFrameHandler::changeLabelCount(std::uint32_t label, int delta)
{
    if (label == 0)
        return;
    std::lock_guard<std::mutex> guard(m_labelLock);
    int &count = m_labelCounts[label];
    // Clamped at 0, which is why callers must add before they queue: a removal that came first
    // would be lost and leave the count one too high.
    count = std::max(0, count + delta);
}

int SocketFrameHandler::getLabelQueueCount(std::uint32_t label) const
{
    std::lock_guard<std::mutex> guard(m_labelLock);
    const auto it = m_labelCounts.find(label);
    return it == m_labelCounts.end() ? 0 : it->second;
}

// With labelCheck the frame is refused while another with its label is still counted as queued. If
// release is set, the caller's reference is dropped on refusal too, so the caller must not touch
// the frame afterwards.
bool SocketFrameHandler::queueFrame(SocketFrame *frame, bool labelCheck, bool release)
{
    if (!frame)
        return false;
    bool result = true;
    int count = 0;
    if (labelCheck) {
        count = getLabelQueueCount(frame->label);
        result = count == 0;
    }
    LogLine(m_log, 7) << "SocketFrameHandler::queueFrame labelCheck " << (labelCheck ? 1 : 0)
                      << " getLabelQueueCount " << count;
    if (result)
        splitAndQueue(frame);
    if (release)
        frame->release();
    return result;
}

// Queues the frame itself, or its encoding cut into parts. With a partSize of 1000, 2500 encoded
// bytes give (2500 + 999) / 1000 = 3 parts of 1000, 1000 and 500 bytes, with indexes 0 to 2.
void SocketFrameHandler::splitAndQueue(SocketFrame *frame)
{
    changeLabelCount(frame->label, 1);
    if (!m_settings->splitLarge || !frame->isLarge()) {
        // The queue gets its own reference, so the caller may release the frame at once;
        // writeOneFrame drops this one.
        frame->addRef();
        if (!m_queues->send.push(frame)) {
            frame->release();
            changeLabelCount(frame->label, -1);
            LogLine(m_log, 1) << "pushing to queue failed";
        }
        return;
    }

    // The whole frame is encoded big-endian, whatever the channel's byte order.
    std::vector<char> encoded;
    {
        MemoryStream m(&encoded);
        BinaryStream s(&m, 7);
        frame->writeToByteStream(s);
        encoded.resize(validSize(m));
    }
    const std::size_t partSize = std::max<std::uint32_t>(1, m_settings->partSize);
    const std::size_t count = std::max<std::size_t>(1, (encoded.size() + partSize - 1) / partSize);
    const std::uint64_t id = wireTimeNow();
    // One was counted on entry; the rest are added before any part is pushed, because each part
    // sent takes one off again.
    changeLabelCount(frame->label, static_cast<int>(count) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        auto *part = new MultipartFrame;
        part->partIndex = static_cast<std::uint32_t>(i);
        part->partCount = static_cast<std::uint32_t>(count);
        part->messageId = id;
        part->label = frame->label;
        const std::size_t from = std::min(encoded.size(), i * partSize);
        const std::size_t to = std::min(encoded.size(), from + partSize);
        part->data.assign(encoded.begin() + from, encoded.begin() + to);
        if (!m_queues->send.push(part)) {
            changeLabelCount(part->label, -1);
            part->release();
            LogLine(m_log, 1) << "pushing to queue failed";
        }
    }
}

// One pass: connection upkeep, then reading, then writing. Without a connection a client still
// gets true, so its caller can keep trying, while the other roles get false.
bool SocketFrameHandler::cycle()
{
    if (!m_channel)
        return role == RoleClient;
    AbstractChannel &ch = *m_channel;
    // The loss is reported before a reconnect is tried, so a link that comes back in the same pass
    // still produces both callbacks.
    if (ch.state != AbstractChannel::StateConnected && m_reported && m_lastConnected) {
        m_lastConnected = false;
        if (onConnectionChanged)
            onConnectionChanged(false, this, m_addressIndex);
    }
    m_addressIndex = static_cast<std::uint32_t>(ch.addressIndex());
    if (ch.state != AbstractChannel::StateConnected && !ch.connect()) {
        ch.SwitchChannel();
        m_addressIndex = static_cast<std::uint32_t>(ch.addressIndex());
    }
    const bool connected = checkIdleTimeout();
    if (!m_reported || connected != m_lastConnected) {
        m_reported = true;
        m_lastConnected = connected;
        if (onConnectionChanged)
            onConnectionChanged(connected, this, m_addressIndex);
    }
    if (!connected)
        return role == RoleClient;
    if (ch.state == AbstractChannel::StateAccepted)
        return true;

    if (readFrames() && writeFrames())
        return ackWindowOpen();

    if (role == RoleWorker) {
        LogLine(m_log, 3) << "read/write Messages return false, disconnecting.";
        ch.disconnect();
        return false;
    }
    LogLine(m_log, 3) << "read/write Messages return false, waiting." << ch.address();
    ch.disconnect();
    sleepSpan(m_settings->retryPause);
    return true;
}

// True while the link is usable. The timeout applies only once m_received is set; before that,
// silence is accepted for any length of time.
bool SocketFrameHandler::checkIdleTimeout()
{
    if (m_channel && (m_channel->state == AbstractChannel::StateAccepted
                      || m_channel->state == AbstractChannel::StateConnected)) {
        const std::int64_t idle = m_settings->idleTimeoutMs;
        if (!m_received || m_channel->receivedWithin(idle * 1000))
            return true;
        m_channel->disconnect();
    }
    m_received = false;
    if (m_settings->helloEnabled)
        m_needHello = true;
    return false;
}

void SocketFrameHandler::discardInput()
{
    m_input->setSize(0);
    m_input->readOverflow = false;
}

// Appends to m_input. Each round grows the buffer by one chunk, reads into the new room and
// shrinks it to what came: with 100 bytes held, a chunk of 4096 and 50 read, the size goes 100,
// 4196, 150. A read that fills its chunk may have left more waiting, so only then is another round
// made, if readWhileFull allows.
bool SocketFrameHandler::readChunks(bool &gotBytes)
{
    const std::uint32_t chunk = std::max<std::uint32_t>(1, m_settings->readChunk);
    // The burst counts this call's reads only: measured against all that is
    // buffered, an unfinished large message would leave one chunk a cycle.
    std::size_t read = 0;
    int n = 0;
    do {
        const std::size_t size = validSize(*m_input);
        if (size + chunk > kMaxInputBytes + chunk || !m_input->setSize(static_cast<int>(size + chunk))) {
            LogLine(m_log, 3) << "MessageHandler::readFrames error _BOBufferInput allocate size: " << chunk;
            discardInput();
            return false;
        }
        n = m_channel->Read(m_input->begin + size, static_cast<int>(chunk), false);
        m_input->setSize(static_cast<int>(size + std::max(n, 0)));
        if (n > 0) {
            gotBytes = true;
            read += static_cast<std::size_t>(n);
        }
    } while (n == static_cast<int>(chunk) && m_settings->readWhileFull && read < kReadBurstBytes);
    return true;
}

// Reads what is there, parses it, and gives a message cut in the middle up to interByteTimeoutUs
// to complete. False makes cycle drop the connection.
bool SocketFrameHandler::readFrames()
{
    if (!m_current)
        m_current = createFrame(true);
    bool gotBytes = false;
    if (!readChunks(gotBytes))
        return false;
    if (!gotBytes)
        return peerStillThere();
    m_received = true;
    bool incomplete = false;
    if (!parseInput(incomplete))
        return false;

    // A read that ended inside a message waits a little for the rest; whole
    // messages were handled above without waiting.
    const std::int64_t wait = m_channel->interByteTimeoutUs;
    // One deadline covers the whole wait: bytes that trickle in do not extend it.
    const auto deadline = Clock::now() + std::chrono::microseconds(wait);
    while (incomplete && wait > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !m_channel->SelectRead(left))
            break;
        gotBytes = false;
        if (!readChunks(gotBytes))
            return false;
        if (!gotBytes)
            break;
        if (!parseInput(incomplete))
            return false;
    }
    return peerStillThere();
}

bool SocketFrameHandler::peerStillThere() const
{
    // A peer that closed the connection shows as a read that ended the channel;
    // what it sent before closing has been handled by then.
    return m_channel->state == AbstractChannel::StateConnected;
}

// Handles the complete messages at the front of m_input and keeps an unfinished one for the next
// read. False means the connection has to go; true lets it stay, even if the input was dropped as
// broken. start and consumed point into the buffer, so m_input must not be resized while the loop
// goes on.
bool SocketFrameHandler::parseInput(bool &incomplete)
{
    incomplete = false;
    MemoryStream &m = *m_input;
    m.readPos = m.begin;
    m.readOverflow = false;
    BinaryStream s(&m, m_settings->byteOrder);
    char *consumed = m.begin;

    while (m.readPos && m.readPos < m.end) {
        char *const start = m.readPos;
        const std::uint8_t kind = readMessageType(s);
        if (m.readOverflow) {
            incomplete = true;
            break;
        }
        bool done = true;
        switch (kind) {
        case plain:
        case multipart: {
            SocketFrame *frame = kind == plain ? m_current : m_part;
            int result = FrameReadBroken;
            try {
                result = frame->readFromByteStream(s);
            } catch (const std::exception &e) {
                LogLine(m_log, 3) << "MessageHandler::readMessages exception: " << e.what();
                discardInput();
                return false;
            } catch (...) {
                LogLine(m_log, 3) << "MessageHandler::readMessages exception: unknown";
                discardInput();
                return false;
            }
            if (result == FrameReadOk && !m.readOverflow && m.readPos == start)
                result = FrameReadBroken; // a decoder that takes no bytes would loop for ever
            if (result == FrameReadBroken) {
                onBrokenMessage(frame);
                // After broken bytes the start of the next message cannot be known, so everything
                // buffered goes, while the connection stays.
                discardInput();
                return true;
            }
            if (result != FrameReadOk || m.readOverflow) {
                done = false;
                break;
            }
            ++okMessages;
            if (m_settings->ackEnabled)
                m_queues->acks.push(static_cast<std::uint32_t>(m.readPos - start));
            handleReceived(frame);
            break;
        }
        case ack: {
            unsigned n = 0;
            s.readUInt32(n);
            if (m.readOverflow) {
                done = false;
                break;
            }
            if (m_settings->ackEnabled) {
                const std::uint32_t now = unacked;
                // Stops at 0: with 300 bytes outstanding, an acknowledgement of 500 gives 0
                // instead of wrapping round.
                unacked = n >= now ? 0 : now - n;
            }
            break;
        }
        case linetest:
            break;
        // The peer's greeting: buffer size, protocol version and its clock. Four fifths of the
        // size becomes the window for unacknowledged bytes, 800 for a size of 1000; the 64-bit
        // product keeps large sizes from overflowing.
        case bufferSize: {
            unsigned size = 0, version = 0;
            s.readUInt32(size).readUInt32(version);
            const std::uint64_t senderTime = stream::readU64(s);
            if (m.readOverflow) {
                done = false;
                break;
            }
            // Unsigned arithmetic: a hostile time must not overflow.
            clockOffset = UsecTime(false);
            clockOffset.usec = static_cast<std::int64_t>(wireTimeNow() - senderTime);
            // At least one byte, so that a zero size cannot stop sending for good.
            ackWindow = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t(size) * 4 / 5));
            if (version != protocolVersion) {
                LogLine(m_log, 3) << "Remote version is  " << version << ", but mine is " << protocolVersion;
                discardInput();
                return false;
            }
            if (m_log && m_log->threshold >= 5) {
                UsecTime shown = clockOffset;
                shown.invalid = false;
                LogLine(m_log, 5) << "Recieved buffer size = " << size << ", _MaxS=" << ackWindow.load()
                                  << ", remote time is " << shown.toString(true, false)
                                  << " in past compare to me. (" << clockOffset.usec << " us)";
            }
            break;
        }
        default:
            discardInput();
            LogLine(m_log, 3) << "MessageHandler: invalid type of ChannelMessage. " << static_cast<int>(kind) << " "
                              << nowText() << " _OkMessages=" << okMessages.load();
            return true;
        }
        if (!done) {
            incomplete = true;
            break;
        }
        consumed = m.readPos;
    }

    // Drop the handled messages from the front; an unfinished one stays.
    const std::size_t total = validSize(m);
    const std::size_t used = static_cast<std::size_t>(consumed - m.begin);
    if (used > 0) {
        // With 100 bytes held and 70 used, the last 30 move to the front; memmove is needed
        // because the ranges can overlap.
        if (used < total)
            std::memmove(m.begin, consumed, total - used);
        m.setSize(static_cast<int>(total - used));
    }
    m.readPos = m.begin;
    m.readOverflow = false;
    if (incomplete && validSize(m) > kMaxInputBytes) {
        LogLine(m_log, 3) << "MessageHandler: message too long, " << static_cast<std::int64_t>(validSize(m))
                          << " bytes dropped.";
        discardInput();
        incomplete = false;
    }
    return true;
}

// A whole frame goes to processFrame together with a fresh reply, which is queued if that returns
// true. Parts are stored until their set is complete; then the joined bytes are decoded into
// m_current and passed through here again.
void SocketFrameHandler::handleReceived(SocketFrame *frame)
{
    if (!frame->isPart) {
        SocketFrame *reply = createFrame(false);
        // Released also when the receiver throws out of processFrame.
        struct ReleaseReply {
            SocketFrame *frame;
            ~ReleaseReply() { frame->release(); }
        } releaseReply{reply};
        // Queueing takes its own reference, so the guard's release does not free a queued reply.
        if (processFrame(frame, reply))
            splitAndQueue(reply);
        return;
    }

    const auto &part = static_cast<const MultipartFrame &>(*frame);
    auto &slot = m_multipart[part.messageId];
    if (!slot)
        slot.reset(new MultipartSet);
    MultipartSet &set = *slot;
    if (set.expected != 0 && set.expected != part.partCount) {
        LogLine(m_log, 3) << "Multipart " << static_cast<std::int64_t>(part.messageId)
                          << " part counts disagree; erasing.";
        m_multipart.erase(part.messageId);
        return;
    }
    set.expected = part.partCount;
    set.last = Clock::now();
    // m_part is decoded into again for the next part, so the set needs its own copy.
    auto copy = std::make_shared<MultipartFrame>(part);
    std::shared_ptr<MultipartFrame> &target = part.partIndex == 0 ? set.head : set.others[part.partIndex];
    if (target)
        set.bytes -= target->data.size(); // a repeated index replaces the earlier copy
    target = copy;
    set.bytes += copy->data.size();
    if (set.bytes > kMaxJoinedBytes) {
        LogLine(m_log, 3) << "Multipart " << static_cast<std::int64_t>(part.messageId)
                          << " too large; erasing.";
        m_multipart.erase(part.messageId);
        return;
    }
    // The decoder refuses indexes at or above partCount, and a repeated index replaces its earlier
    // copy. Equal numbers therefore mean that all indexes are present, 0 included, so head is set
    // below.
    if (set.received() != set.expected)
        return;

    std::vector<char> joined;
    joined.reserve(set.bytes);
    joined.insert(joined.end(), set.head->data.begin(), set.head->data.end());
    for (const auto &p : set.others)
        joined.insert(joined.end(), p.second->data.begin(), p.second->data.end());
    m_multipart.erase(part.messageId);

    int result = FrameReadBroken;
    {
        MemoryStream m(&joined);
        BinaryStream s(&m, 7);
        try {
            result = m_current->readFromByteStream(s);
        } catch (const std::exception &e) {
            LogLine(m_log, 3) << "MessageHandler::readMessages exception: " << e.what();
            return;
        } catch (...) {
            return;
        }
    }
    // All bytes are here, so a request for more counts as broken too.
    if (result == FrameReadOk)
        handleReceived(m_current);
    else
        onBrokenMessage(m_current);
}

// Age counts from the latest part, so a slow message survives as long as its parts keep coming
// within the timeout.
void SocketFrameHandler::dropStaleMultipart()
{
    for (auto it = m_multipart.begin(); it != m_multipart.end();) {
        const MultipartSet &set = *it->second;
        if (msSince(set.last) > m_settings->multipartTimeoutMs) {
            const std::string name = m_log ? m_log->displayName() : std::string();
            LogLine(m_log, 3) << name << "Multipart last recieved at " << ", " << set.received() << "/"
                              << set.expected << " parts; erasing.";
            it = m_multipart.erase(it);
        } else {
            ++it;
        }
    }
}

// Sends m_output as one piece. A channel with writing off, an empty buffer and a partial write all
// give false; only a full write moves m_lastWrite, from which line tests and the acknowledgement
// timeout are measured.
bool SocketFrameHandler::writeBuffer()
{
    const std::size_t size = validSize(*m_output);
    if (!m_channel || (m_channel->flags() & AbstractChannel::FlagWriteOff) || size == 0)
        return false;
    if (m_channel->Write(m_output->begin, static_cast<int>(size)) != static_cast<int>(size))
        return false;
    m_lastWrite = Clock::now();
    return true;
}

bool SocketFrameHandler::sendAck(std::uint32_t count)
{
    m_output->setSize(0);
    BinaryStream s(m_output.get(), m_settings->byteOrder);
    stream::writeU8(s, ack);
    s.writeUInt32(count);
    return writeBuffer();
}

bool SocketFrameHandler::sendLineTest()
{
    m_output->setSize(0);
    BinaryStream s(m_output.get(), m_settings->byteOrder);
    stream::writeU8(s, linetest);
    return writeBuffer();
}

bool SocketFrameHandler::sendHello()
{
    m_output->setSize(0);
    BinaryStream s(m_output.get(), m_settings->byteOrder);
    stream::writeU8(s, bufferSize);
    s.writeUInt32(kHelloBufferSize).writeUInt32(protocolVersion);
    stream::writeU64(s, wireTimeNow());
    return writeBuffer();
}

// Control messages go before queued frames and are not held to the window, so a full window here
// cannot keep back the acknowledgements the peer is waiting for.
bool SocketFrameHandler::writeFrames()
{
    dropStaleMultipart();
    if (m_settings->lineTestEnabled && msSince(m_lastWrite) > m_settings->lineTestIntervalMs
        && m_queues->send.empty() && !sendLineTest())
        return false;
    std::uint32_t count = 0;
    while (m_queues->acks.pop(count)) {
        if (!sendAck(count))
            return false;
    }
    if (m_needHello) {
        m_needHello = false;
        if (!sendHello())
            return false;
    }
    while (!m_queues->send.empty()) {
        // Tested before each frame without regard to its size: with a window of 800 and 790
        // outstanding, a 300-byte frame still goes and the next one waits.
        if (m_settings->ackEnabled && unacked >= ackWindow)
            break;
        if (!writeOneFrame())
            return false;
    }
    return true;
}

bool SocketFrameHandler::writeOneFrame()
{
    SocketFrame *frame = nullptr;
    if (!m_queues->send.pop(frame))
        return true;
    m_output->setSize(0);
    BinaryStream s(m_output.get(), m_settings->byteOrder);
    if (m_settings->typedMessages)
        stream::writeU8(s, frame->isPart ? multipart : plain);
    frame->writeToByteStream(s);
    const std::size_t size = validSize(*m_output);
    const bool ok = writeBuffer();
    // Done whatever the write gave: a frame is tried once, then leaves the label count and gives
    // up the queue's reference.
    changeLabelCount(frame->label, -1);
    frame->release();
    if (!ok)
        return false;
    if (m_settings->ackEnabled) {
        unacked += static_cast<std::uint32_t>(size);
        if (unacked > maxUnacked)
            maxUnacked = unacked.load();
    }
    return true;
}

// An open window or a recent write lets the connection go on. If the window is still full more
// than ackTimeoutMs after the last write, the count restarts at 0 and cycle returns false.
bool SocketFrameHandler::ackWindowOpen()
{
    if (!m_settings->ackEnabled || unacked < ackWindow)
        return true;
    if (msSince(m_lastWrite) <= m_settings->ackTimeoutMs)
        return true;
    unacked = 0;
    return false;
}

void SocketFrameHandler::startThread()
{
    running = true;
    m_thread.reset(new boost::thread([this] { mainCycle(); }));
}

void SocketFrameHandler::stopThread()
{
    running = false;
    if (m_thread) {
        // A thread cannot join itself, so a call from the handler's own thread detaches it, and
        // the loop ends once it sees running false.
        if (m_thread->get_id() != boost::this_thread::get_id()) {
            m_thread->interrupt(); // cuts a retry pause short
            m_thread->join();
        } else {
            m_thread->detach();
        }
        m_thread.reset();
    }
}

void SocketFrameHandler::mainCycle()
{
    while (running) {
        try {
            if (m_settings->waitForInput && m_channel && m_channel->state == AbstractChannel::StateConnected)
                m_channel->SelectRead(m_settings->handlerPause.usec);
            else
                sleepSpan(m_settings->handlerPause);
            cycle();
        } catch (const boost::thread_interrupted &) {
            // The interruption needs its own handler ahead of the catch-all, which would swallow
            // it; other exceptions are logged and the loop goes on.
            break;
        } catch (const std::exception &e) {
            LogLine(LogContext::defaultContext(), 3) << "std::exception caught in ThreadWorker::mainCycle " << e.what();
        } catch (...) {
            LogLine(LogContext::defaultContext(), 3) << "Exception caught in ThreadWorker::mainCycle.";
        }
    }
    if (m_channel)
        m_channel->disconnect();
}

} // namespace Velmar
