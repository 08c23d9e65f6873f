#pragma once

#include "WksLogLine.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable log lines in failure messages.
inline void PrintTo(const WksLogLine& m, std::ostream* os)
{
    *os << '(' << m.text.toStdString() << ", " << m.severity << ')';
}

// Runs a peer of tests/peers with the arguments; its standard output, or
// "<failed: ...>" with its error output when it did not exit with 0.
inline QByteArray runPeerBytes(const QString& script, const QStringList& args)
{
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON), QStringList{QStringLiteral(WKS_FORMATS_PEERS "/") + script} + args);
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return "<failed: " + python.readAllStandardError() + ">";
    return python.readAllStandardOutput();
}

// Writes the JSON to path for a peer to read.
inline bool writeJson(const QString& path, const QJsonDocument& doc)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(doc.toJson()) > 0;
}
