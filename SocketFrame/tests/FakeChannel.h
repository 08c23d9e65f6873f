/*
 * Replaces a real connection so that a frame handler can be driven without sockets or waiting.
 * Chunks queued by the test come out of read() in order, and written bytes are kept twice, joined
 * and call by call. Connecting and closing just set the inherited state and count the calls, while
 * flags make connecting or writing fail, or close the channel once its input is used up.
 */
#pragma once

// In-memory byte channel: tests feed input chunks and inspect what was written.

#include "AbstractChannel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace sftest {

class FakeChannel : public Velmar::AbstractChannel
{
public:
    FakeChannel()
        : AbstractChannel(nullptr)
    {
    }

    bool connect() override
    {
        if (refuseConnect)
            return false;
        ++connects;
        state = StateConnected;
        m_lastReceive = Clock::now();
        return true;
    }
    bool disconnect() override
    {
        ++disconnects;
        state = StateClosed;
        return true;
    }
    std::string address() const override { return "fake:1"; }
    bool SelectRead(std::int64_t) override { return !input.empty(); }
    int read(char *buffer, int maxBytes, bool &error) override
    {
        error = false;
        if (input.empty())
            return 0;
        std::string &front = input.front();
        // A chunk larger than the buffer is handed over in pieces: 10 bytes read 4 at a time
        // arrive as 4, 4 and 2.
        const int n = std::min<int>(maxBytes, static_cast<int>(front.size()));
        std::memcpy(buffer, front.data(), n);
        front.erase(0, n);
        if (front.empty())
            input.pop_front();
        // The last bytes are still returned although the state is already StateClosed, so a caller
        // has to use them before acting on the close.
        if (input.empty() && closeWhenDrained)
            disconnect(); // the peer's close found by the same read
        return n;
    }
    int write(const char *bytes, int count) override
    {
        if (failWrites) {
            disconnect();
            return 0;
        }
        written.append(bytes, count);
        writes.emplace_back(bytes, count);
        return count;
    }

    // Each call is delivered by separate reads (a read never crosses chunks).
    void feed(const std::string &bytes) { input.push_back(bytes); }

    std::deque<std::string> input;
    std::string written;
    std::deque<std::string> writes;
    bool failWrites = false;
    bool refuseConnect = false;
    bool closeWhenDrained = false;
    int connects = 0;
    int disconnects = 0;
};

} // namespace sftest
