#pragma once

// Starts and stops the Python stand-in for the controller agent
// (peers/zurerare_agent.py) for a test. The agent's port is fixed, so the test
// process first moves into a network namespace of its own with the loopback
// interface up: call enterPrivateNetwork() in SetUp before any thread or
// socket that has to reach the agent is created (threads made earlier stay in
// the old namespace). Each gtest case runs in its own process under ctest.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "PrivateNetwork.h"

class AgentStandIn
{
public:
    static constexpr int kPort = 7765;

    // Own network namespace with lo up, entered once per process; empty on success.
    static std::string enterPrivateNetwork() { return ::enterPrivateNetwork(); }

    static QString scriptPath()
    {
        const QByteArray fromEnv = qgetenv("ZURERARE_AGENT_SCRIPT");
        if (!fromEnv.isEmpty())
            return QString::fromLocal8Bit(fromEnv);
#ifdef SCADA_SOURCE_DIR
        return QStringLiteral(SCADA_SOURCE_DIR "/SocketFrame/tests/peers/zurerare_agent.py");
#else
        return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/peers/zurerare_agent.py");
#endif
    }

    static QString python()
    {
#ifdef SCADA_PYTHON
        return QStringLiteral(SCADA_PYTHON);
#else
        return QStringLiteral("/usr/bin/python3");
#endif
    }

    AgentStandIn() = default;
    AgentStandIn(const AgentStandIn&) = delete;
    AgentStandIn& operator=(const AgentStandIn&) = delete;
    ~AgentStandIn() { stop(); }

    // Starts the agent with the given switches (see the script's --help) and
    // waits for its "listening" line. False, with the reason in error(), when
    // it does not come within 10 s.
    bool start(const QStringList& switches = QStringList(), int port = kPort)
    {
        stop();
        if (!dir.isValid()) {
            failure = QStringLiteral("no temporary folder");
            return false;
        }
        QDir().mkpath(sandbox());
        QFile::remove(recordPath());
        process.reset(new QProcess);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments{scriptPath(), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--sandbox"), sandbox(),
                              QStringLiteral("--record"), recordPath()};
        arguments += switches;
        process->start(python(), arguments);
        if (!process->waitForStarted(10000)) {
            failure = QStringLiteral("cannot start ") + python() + QStringLiteral(": ") + process->errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 10000) {
            out += process->readAllStandardOutput();
            const int at = out.indexOf("listening ");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                // "listening <host>:<port>": the port matters when 0 asked for any free one.
                const QByteArray line = out.mid(at, out.indexOf('\n', at) - at).trimmed();
                listeningPort = line.mid(line.lastIndexOf(':') + 1).toInt();
                return true;
            }
            if (process->state() == QProcess::NotRunning)
                break;
            process->waitForReadyRead(int(qMax<qint64>(1, 10000 - timer.elapsed())));
        }
        failure = QStringLiteral("agent did not start listening: ") + QString::fromLocal8Bit(out)
                  + QString::fromLocal8Bit(process->readAllStandardError());
        stop();
        return false;
    }

    void stop()
    {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        stderrText += process->readAllStandardError();
        process.reset();
    }

    QString error() const { return failure; }
    // Port the running agent listens on.
    int port() const { return listeningPort; }
    // What the agent wrote to its error output so far.
    QByteArray errorOutput()
    {
        if (process)
            stderrText += process->readAllStandardError();
        return stderrText;
    }

    // The folder that stands for the controller's root: "/opt/x/" lands in sandbox() + "/opt/x/".
    QString sandbox() const { return dir.path() + QStringLiteral("/controller"); }
    QString recordPath() const { return dir.path() + QStringLiteral("/agent-log.jsonl"); }
    // A scratch folder of this test beside the sandbox, created on demand.
    QString workFolder(const QString& name) const
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // Records the agent wrote ("connected", "hello", "request", "reply",
    // "no-reply", "late-reply", "closed-mid-transfer", "closed", "error"),
    // oldest first; all of them for an empty event name.
    QList<QJsonObject> records(const QString& event = QString()) const
    {
        QList<QJsonObject> result;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (event.isEmpty() || record.value(QStringLiteral("event")).toString() == event)
                result.append(record);
        }
        return result;
    }
    QList<QJsonObject> requests() const { return records(QStringLiteral("request")); }

    // Waits until `count` records of the event are written, processing events
    // meanwhile; true when they came before the deadline.
    bool waitForRecords(const QString& event, int count, int timeoutMs = 5000) const
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (records(event).size() >= count)
                return true;
            if (timer.elapsed() >= timeoutMs)
                return false;
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    QString failure;
    QByteArray stderrText;
    int listeningPort = 0;
};
