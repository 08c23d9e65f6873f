#pragma once

#include <QHostAddress>
#include <QList>

// Sets TCP_NODELAY on this process's TCP connections to one of the addresses
// at the port, which the network library opens without it; returns how many
// such connections there are (0 where the platform offers no way to list them).
int setLowDelayTowards(const QList<QHostAddress>& addresses, quint16 port);
