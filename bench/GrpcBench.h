#pragma once

// Pieces the gRPC benches share: the fake's report lines, its start, the core count.

#include "GrpcFakeServer.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <string>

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

#ifdef CONNECTOR_CLIENT_PY
// Runs the Python grpcio client of the connector benches against the fake's
// burst until it has read `tags` tags; its "CLIENT ..." report line, or an
// empty one when it did not finish or report.
inline QByteArray runBurstClient(const std::string& address, unsigned long long tags)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(SCADA_PYTHON),
                 {QStringLiteral(CONNECTOR_CLIENT_PY), QStringLiteral("--target"), QString::fromStdString(address),
                  QStringLiteral("--py-path"), QStringLiteral(VELMAR_PROTO_PY_DIR), QStringLiteral("--tags"),
                  QString::number(tags)});
    if (!client.waitForFinished(900000)) {
        std::fprintf(stderr, "the Python client did not finish\n");
        return QByteArray();
    }
    QByteArray clientLine;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        if (line.startsWith("CLIENT "))
            clientLine = line.trimmed();
    }
    if (clientLine.isEmpty())
        std::fprintf(stderr, "the Python client gave no report\n");
    return clientLine;
}
#endif

} // namespace grpcbench
