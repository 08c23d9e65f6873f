#pragma once

#include <QHostAddress>
#include <QList>
#include <QVector>

// One connection as found: its descriptor and the socket's inode.
struct LowDelaySocket
{
    int fd = -1;
    quint64 inode = 0;
};

// Sets TCP_NODELAY on this process's TCP connections to one of the addresses
// at the port, which the network library opens without it; returns how many
// such connections there are (0 where the platform offers no way to list them).
// sockets (optional) receives the connections, to be checked with
// lowDelaySocketsOpen.
int setLowDelayTowards(const QList<QHostAddress>& addresses, quint16 port,
                       QVector<LowDelaySocket>* sockets = nullptr);
// Whether each of the connections is still open as the same socket: a
// connection closed and replaced by another shows as a changed one.
bool lowDelaySocketsOpen(const QVector<LowDelaySocket>& sockets);
