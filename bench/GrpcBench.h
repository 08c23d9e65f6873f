#pragma once

// Pieces the gRPC benches share: the fake's report lines, its start, the core count.

#include "GrpcFakeServer.h"

#include <QByteArray>
#include <QString>

#include <sched.h>

#include <chrono>
#include <cstdio>

namespace grpcbench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

inline int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The number after "<name>=" in a report line such as "FLOOD events=12 uids=3 seconds=0.5"; -1 when absent.
inline double lineField(const QByteArray& line, const char* name)
{
    const QByteArray key = QByteArray(name) + '=';
    for (const QByteArray& field : line.split(' ')) {
        if (field.startsWith(key))
            return field.mid(key.size()).toDouble();
    }
    return -1;
}

inline bool startFake(GrpcFakeServer& fake)
{
    QString error;
    if (fake.start(&error))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

// Drops the clients' debug lines; warnings stay.
inline void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace grpcbench
