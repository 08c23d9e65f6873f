/*
 * Claims a pipe name on construction and prepares its service end, which waitForConnection() gives
 * out; the destructor gives the name back. A null m_pipe marks a refused claim.
 */
#include "ListenerMemory.h"

#include "ChannelMemory.h"
#include "LogContext.h"
#include "MemoryPipe.h"

namespace Velmar {

ListenerMemory::ListenerMemory(LogContext *logContext, const std::string &listenName)
    : log(logContext)
    , name(listenName)
    , m_pipe(memoryChannelRegistry::claim(listenName, this))
{
    if (!m_pipe) {
        LogLine(log ? log : &LogContext::defaultContext(), 3)
            << "Memory channel \"" << name << "\" already has a listener; not listening.";
        return;
    }
    m_pending = new ChannelMemory(log, name, true);
}

ListenerMemory::~ListenerMemory()
{
    // Still set only if the channel was never handed out.
    delete m_pending;
    if (m_pipe)
        memoryChannelRegistry::release(name, this);
}

AbstractChannel *ListenerMemory::waitForConnection()
{
    ChannelMemory *channel = m_pending;
    // Ownership passes to the caller, so the destructor must not see the pointer any more.
    m_pending = nullptr;
    return channel;
}

bool ListenerMemory::listen()
{
    return m_pipe != nullptr;
}

} // namespace Velmar
