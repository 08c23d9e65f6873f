#pragma once

// Listener of an in-process name: creates the named pipe and hands out its
// service end once. One listener per name: a second one under a name in use is
// refused, hands out nothing and leaves the first one's pipe alone.

#include "AbstractListener.h"

#include <memory>
#include <string>

class LogContext;

namespace Velmar {

class ChannelMemory;
struct MemoryPipe;

class ListenerMemory : public AbstractListener
{
public:
    ListenerMemory(LogContext *log, const std::string &name);
    ~ListenerMemory() override;
    ListenerMemory(const ListenerMemory &) = delete;
    ListenerMemory &operator=(const ListenerMemory &) = delete;

    // The service end on the first call (owned by the caller), null afterwards.
    AbstractChannel *waitForConnection() override;
    // False when the name was taken by another listener.
    bool listen() override;

    LogContext *log = nullptr;
    const std::string name;

private:
    ChannelMemory *m_pending = nullptr;
    std::shared_ptr<MemoryPipe> m_pipe;
};

} // namespace Velmar
