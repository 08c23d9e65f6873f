#pragma once

// The Python helpers of the record tests: relay_files.py builds a relay's
// record files, comtrade_reader.py reads a written COMTRADE pair back.

#include "PeerProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace relayfiles {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program in the prepared process, with no input, to its end; exit code -1
// when it cannot start, crashes or is killed after timeoutMs.
inline Run runToEnd(QProcess &process, const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    Run run;
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        run.err = "did not start: " + process.errorString().toLocal8Bit();
        return run;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = "did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline Run runPeerScript(const QString &script, const QStringList &arguments)
{
    QProcess process;
    return runToEnd(process, peerPython(), QStringList{QStringLiteral(WAVEPULL_PEERS_DIR "/") + script} + arguments);
}

// Writes the relay files into folder; extra switches as relay_files.py takes them.
inline Run makeRelayFiles(const QString &folder, const QStringList &switches = QStringList())
{
    return runPeerScript(QStringLiteral("relay_files.py"), QStringList{QStringLiteral("--out"), folder} + switches);
}

// One JSON object per pair (base name without .cfg/.dat); exit 0 when all are sound.
inline Run readComtrade(const QStringList &bases)
{
    return runPeerScript(QStringLiteral("comtrade_reader.py"), bases);
}

inline QList<QJsonObject> records(const Run &run)
{
    QList<QJsonObject> result;
    for (const QByteArray &line : run.out.split('\n')) {
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

} // namespace relayfiles
