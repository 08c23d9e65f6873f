/*
 * Queues the descriptors of incoming connections in order of arrival, under a mutex because one
 * thread accepts them and another may take them.
 */
#include "CustomListener.h"

#include <unistd.h>

namespace Velmar {

CustomListener::CustomListener(QObject *parent)
    : QTcpServer(parent)
{
}

CustomListener::~CustomListener()
{
    // Connections nobody took over would otherwise leak their descriptors.
    for (qintptr descriptor : m_pending)
        ::close(static_cast<int>(descriptor));
}

bool CustomListener::hasPendingConnections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_pending.isEmpty();
}

// The descriptor now belongs to the caller, as the destructor closes only those still queued.
qintptr CustomListener::takeDescriptor()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.isEmpty() ? -1 : m_pending.takeFirst();
}

int CustomListener::pendingCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

// The base version is not called, so Qt creates no socket and its own pending list stays empty;
// hasPendingConnections() is overridden to match.
void CustomListener::incomingConnection(qintptr descriptor)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.append(descriptor);
}

} // namespace Velmar
