#pragma once

// Byte channel under a frame handler or a relay connection: its owners read and
// write bytes through it and never touch a socket themselves. Time spans are in
// microseconds.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class LogContext;

namespace Velmar {

class FrameBuffer;

// Names of the channel message kinds, indexed by the kind byte.
extern const char *const socketFrameMessageKindNames[5];

class AbstractChannel
{
public:
    enum State { StateNew = 0, StateAccepted = 1, StateConnected = 2, StateClosed = 3 };
    enum Flag : int {
        FlagDisabled = 0x01,
        FlagAccepted = 0x08,
        FlagTcpOption = 0x10, // first option of the TCP client
        FlagReadOff = 0x20,
        FlagWriteOff = 0x40,
    };
    using Clock = std::chrono::steady_clock;

    explicit AbstractChannel(LogContext *log);
    virtual ~AbstractChannel();

    virtual std::string describe() const;
    virtual bool connect() = 0;
    virtual bool disconnect() = 0;
    virtual void SwitchChannel();
    virtual std::string address() const;
    // True when input is waiting; waits at most spanUs.
    virtual bool SelectRead(std::int64_t spanUs) = 0;
    virtual int read(char *buffer, int maxBytes, bool &error) = 0;
    virtual int write(const char *bytes, int count) = 0;

    // Waits up to the first-data time-out for input, reads it, then keeps
    // reading while more arrives within the inter-byte time-out (unless
    // waitForMore is false: the frame handler waits for the rest itself).
    int Read(char *buffer, int maxBytes, bool waitForMore = true);
    // 0 without writing while writing is off.
    int Write(const char *bytes, int count);
    // Drops waiting input for at most about a second.
    void ClearInputBuffer();
    // Drops input until the line stays quiet for pauseUnits / pauseRate seconds;
    // false when maxSeconds pass first.
    bool IgnoreUntilPause(int pauseUnits, int maxSeconds);

    // Frame assembly; results are FrameBuffer::FrameState values (or whatever
    // the frame's state() returns).
    int ReadFrame(FrameBuffer &frame);
    int AddDataToFrame(FrameBuffer &frame);
    int WaitForFrameData(FrameBuffer &frame, std::int64_t spanUs);
    bool writeFrame(FrameBuffer &frame);

    bool isConnected() const { return !isDisabled() && state == StateConnected; }
    bool isAccepted() const { return !isDisabled() && state == StateAccepted; }
    // True for a span of 0 or less, or when less than spanUs passed since the
    // last receive.
    bool receivedWithin(std::int64_t spanUs) const;
    void setDisabled(bool disabled);
    bool isDisabled() const { return (m_flags & FlagDisabled) != 0; }
    void setFlags(int mask, bool on);
    int flags() const { return m_flags; }
    int addressIndex() const { return m_addressIndex; }
    Clock::time_point lastReceiveTime() const { return m_lastReceive; }
    void clearTimeouts();
    int pauseRate() const { return m_pauseRate; }

    LogContext *log = nullptr;
    std::atomic<int> state{StateNew}; // read by the service thread
    std::int64_t firstDataTimeoutUs = 0; // 0: reads do not wait for input
    std::int64_t interByteTimeoutUs = 0; // 0: a read takes one channel read only
    bool dropOnReadError = false;

protected:
    int m_flags = 0;
    int m_addressIndex = 0;
    Clock::time_point m_lastReceive;
    int m_pauseRate = 1;
};

} // namespace Velmar
