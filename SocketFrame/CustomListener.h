#pragma once

// TCP server that only collects accepted descriptors: the socket for each is
// created later on the thread of the handler that serves it.

#include <QList>
#include <QTcpServer>

#include <mutex>

namespace Velmar {

class CustomListener : public QTcpServer
{
    Q_OBJECT
public:
    explicit CustomListener(QObject *parent = nullptr);
    ~CustomListener() override;

    bool hasPendingConnections() const override;
    // The oldest pending descriptor, or -1 when none is pending.
    qintptr takeDescriptor();
    int pendingCount() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    mutable std::mutex m_lock;
    QList<qintptr> m_pending;
};

} // namespace Velmar
