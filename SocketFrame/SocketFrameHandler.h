#pragma once

// Per-connection pump of framed messages: reads channel messages from its byte
// channel, turns them into frames, hands them to the derived handler and writes
// queued frames back, with an optional acknowledgement window, line tests, a
// hello message and splitting of large frames into parts.

#include "SocketFrameSettings.h"
#include "UsecTime.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class BinaryStream;
class LogContext;
class MemoryStream;

namespace boost {
class thread;
}

namespace Velmar {

class AbstractChannel;
class MultipartFrame;
class SocketFrame;

class SocketFrameHandler
{
public:
    enum Role { RoleClient = 0, RoleWorker = 1 };
    using Clock = std::chrono::steady_clock;
    using ConnectionCallback = std::function<void(bool connected, SocketFrameHandler *handler, std::uint32_t index)>;

    // Wire values of the hello message.
    static constexpr std::uint32_t kHelloBufferSize = 8192;
    static constexpr std::uint32_t kInitialAckWindow = 3276;
    // A split message larger than this is dropped instead of being joined.
    static constexpr std::uint64_t kMaxJoinedBytes = 256u * 1024u * 1024u;

    explicit SocketFrameHandler(SocketFrameSettings *settings);
    virtual ~SocketFrameHandler();
    SocketFrameHandler(const SocketFrameHandler &) = delete;
    SocketFrameHandler &operator=(const SocketFrameHandler &) = delete;

    virtual void onBrokenMessage(SocketFrame *frame);
    virtual bool sendAck(std::uint32_t count);
    virtual bool sendLineTest();
    virtual bool processFrame(SocketFrame *received, SocketFrame *reply);
    virtual SocketFrame *createFrame(bool forDecoding) = 0;
    virtual std::uint8_t readMessageType(BinaryStream &stream);

    void connectClient(const std::string &ip, std::uint16_t port, std::int64_t connectTimeoutMs, bool replace);
    // Replaces the channel by the client end of an in-process name; call before startThread.
    void connectMemory(const std::string &name);
    // Queues a frame for sending from any thread. With labelCheck nothing is queued
    // while frames of the same label wait. With release the caller's reference is
    // dropped in any case.
    bool queueFrame(SocketFrame *frame, bool labelCheck, bool release);
    bool cycle();
    int getLabelQueueCount(std::uint32_t label) const;

    // Starts the handler thread running mainCycle.
    void startThread();
    // Clears running and joins the handler thread.
    void stopThread();
    void mainCycle();

    // Takes ownership of the channel.
    void setChannel(AbstractChannel *channel);
    AbstractChannel *channel() const { return m_channel; }
    // Gives the handler a log context of its own (owned); null detaches it.
    void setOwnedLogContext(LogContext *log);
    void setLogContext(LogContext *log);
    LogContext *logContext() const { return m_log; }

    int role = RoleClient;
    std::atomic<bool> running{true};
    ConnectionCallback onConnectionChanged;
    std::uint32_t protocolVersion = 1;

    // Counters and state read by tests and owners; written by the cycling thread.
    std::atomic<std::uint32_t> ackWindow{kInitialAckWindow};
    std::atomic<std::uint32_t> unacked{0};
    std::atomic<std::uint32_t> maxUnacked{0}; // highest value unacked reached
    std::atomic<std::uint64_t> okMessages{0};
    UsecTime clockOffset;

    // Exposed for tests: number of incomplete split messages held.
    std::size_t multipartSetCount() const { return m_multipart.size(); }
    std::size_t inputBufferedBytes() const;

protected:
    bool readFrames();
    bool writeFrames();
    bool writeOneFrame();
    bool ackWindowOpen();
    bool checkIdleTimeout();
    void handleReceived(SocketFrame *frame);
    void splitAndQueue(SocketFrame *frame);
    bool writeBuffer();
    bool sendHello();

    SocketFrameSettings *m_settings;
    LogContext *m_log = nullptr;
    bool m_ownsLog = false;
    AbstractChannel *m_channel = nullptr;

private:
    struct Queues;
    struct MultipartSet;

    bool readChunks(bool &gotBytes);
    bool peerStillThere() const;
    // Parses whole messages from the input; false on a fatal error. incomplete is
    // set when an unfinished message stays buffered.
    bool parseInput(bool &incomplete);
    void discardInput();
    void dropStaleMultipart();
    void changeLabelCount(std::uint32_t label, int delta);
    void clearMultipart();

    bool m_lastConnected = false;
    bool m_reported = false;
    std::uint32_t m_addressIndex = 0;
    std::unique_ptr<MemoryStream> m_input;
    std::unique_ptr<MemoryStream> m_output;
    std::unique_ptr<Queues> m_queues;
    Clock::time_point m_lastWrite;
    bool m_received = false;
    bool m_needHello = false;
    mutable std::mutex m_labelLock;
    std::map<std::uint32_t, int> m_labelCounts;
    SocketFrame *m_current = nullptr;
    MultipartFrame *m_part = nullptr;
    std::map<std::uint64_t, std::unique_ptr<MultipartSet>> m_multipart;
    std::unique_ptr<boost::thread> m_thread;
};

} // namespace Velmar
