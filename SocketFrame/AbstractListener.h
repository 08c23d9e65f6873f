#pragma once

namespace Velmar {

class AbstractChannel;

// Server side that produces channels for a frame service.
class AbstractListener
{
public:
    virtual ~AbstractListener() = default;
    // A new channel (owned by the caller) or null.
    virtual AbstractChannel *waitForConnection() = 0;
    // Starts listening when not yet listening.
    virtual bool listen() = 0;
};

} // namespace Velmar
