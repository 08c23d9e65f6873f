#pragma once

// Settings shared (not owned) by a frame handler and its frame service.

#include "UsecTime.h"

#include <cstdint>
#include <functional>
#include <list>

namespace Velmar {

class SocketFrame;

// A span of time (a pause or a wait) in microseconds.
UsecTime usecSpan(std::int64_t usec);

struct SocketFrameSettings
{
    SocketFrameSettings();

    std::int64_t idleTimeoutMs = 0;       // silence after which the connection is dropped; <= 0 never
    std::uint32_t readChunk = 256;        // bytes asked of the channel per read
    std::uint32_t partSize = 256;         // payload bytes per part of a split frame
    std::uint8_t byteOrder = 7;           // byte order of all channel messages (7 = big-endian)
    bool readWhileFull = false;           // read again at once while a read fills the chunk
    UsecTime handlerPause;                // pause of a handler thread before each cycle
    UsecTime servicePause;                // pause of the service thread after each step
    std::int64_t ackTimeoutMs = 1000;     // wait for acknowledgements while the window is full
    std::int64_t lineTestIntervalMs = 3000;
    std::int64_t multipartTimeoutMs = 10000;
    UsecTime retryPause;                  // pause of a client handler after a failed read or write
    std::int64_t selectTimeoutMs = 0;     // wait time-out of channels the handler creates
    std::int64_t writeTimeoutMs = 1000;   // write time-out of channels the handler creates
    bool ackEnabled = false;
    bool lineTestEnabled = false;
    bool splitLarge = false;
    bool helloEnabled = false;
    bool typedMessages = false;
    // A handler waits up to handlerPause for input instead of sleeping it away,
    // so a request is answered as soon as it is complete.
    bool waitForInput = false;
    // Frames queued on every new worker of a service; true when the list is to be sent.
    std::function<bool(std::list<SocketFrame *> &)> initialFrames;
};

} // namespace Velmar
