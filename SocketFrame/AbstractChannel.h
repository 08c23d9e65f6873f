#pragma once

// Byte channel under a frame handler: the handler reads and writes bytes through
// it and never touches a socket itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class LogContext;

namespace Velmar {

class AbstractChannel
{
public:
    enum State { StateNew = 0, StateAccepted = 1, StateConnected = 2, StateClosed = 3 };
    enum Flag : std::uint32_t {
        FlagDisabled = 1u << 0,
        FlagAccepted = 1u << 3,
        FlagReadOff = 1u << 5,
        FlagWriteOff = 1u << 6,
    };
    using Clock = std::chrono::steady_clock;

    explicit AbstractChannel(LogContext *log);
    virtual ~AbstractChannel();

    virtual std::string describe() const;
    virtual bool connect() = 0;
    virtual bool disconnect() = 0;
    virtual void SwitchChannel();
    virtual std::string address() const;
    virtual bool SelectRead(std::int64_t timeoutMs) = 0;
    virtual int read(char *buffer, int maxBytes, bool &error) = 0;
    virtual int write(const char *bytes, int count) = 0;

    // Waits up to the wait time-out for data, reads it, then keeps reading while
    // more arrives within the more-data time-out (when waitForMore is set).
    int Read(char *buffer, int maxBytes, bool waitForMore = true);

    bool isDisabled() const { return flags & FlagDisabled; }
    bool isConnected() const { return state == StateConnected; }

    LogContext *log = nullptr;
    std::atomic<int> state{StateNew}; // read by the service thread
    std::uint32_t flags = 0;
    std::uint32_t addressIndex = 0;
    Clock::time_point lastReceive;
    std::int64_t waitTimeoutMs = 0;
    std::int64_t moreDataTimeoutMs = 0;
    bool dropOnReadError = false;
};

} // namespace Velmar
