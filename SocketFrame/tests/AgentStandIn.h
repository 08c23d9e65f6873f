#pragma once

// Starts and stops the Python stand-in for the controller agent
// (peers/zurerare_agent.py) for a test. The agent's port is fixed, so the test
// process first moves into a network namespace of its own with the loopback
// interface up: call enterPrivateNetwork() in SetUp before any thread or
// socket that has to reach the agent is created (threads made earlier stay in
// the old namespace). Each gtest case runs in its own process under ctest.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include "PeerProcess.h"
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

    static QString python() { return peerPython(); }

    AgentStandIn() = default;
    AgentStandIn(const AgentStandIn&) = delete;
    AgentStandIn& operator=(const AgentStandIn&) = delete;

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
        QStringList arguments{scriptPath(), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--sandbox"), sandbox(),
                              QStringLiteral("--record"), recordPath()};
        arguments += switches;
        if (!peer.start(python(), arguments)) {
            failure = peer.error();
            return false;
        }
        // "listening <host>:<port>": the port matters when 0 asked for any free one.
        const QByteArray line = peer.readyLine();
        listeningPort = line.mid(line.lastIndexOf(':') + 1).toInt();
        return true;
    }

    void stop() { peer.stop(); }

    QString error() const { return failure; }
    // Port the running agent listens on.
    int port() const { return listeningPort; }
    // What the agent wrote to its error output so far.
    QByteArray errorOutput() { return peer.errorOutput(); }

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
    QList<QJsonObject> records(const QString& event = QString()) const { return readJsonEvents(recordPath(), event); }
    QList<QJsonObject> requests() const { return records(QStringLiteral("request")); }

    // Waits until `count` records of the event are written, processing events
    // meanwhile; true when they came before the deadline.
    bool waitForRecords(const QString& event, int count, int timeoutMs = 5000) const
    {
        return waitForCondition([&] { return records(event).size() >= count; }, timeoutMs);
    }

private:
    QTemporaryDir dir;
    PeerProcess peer; // stopped before the folder goes
    QString failure;
    int listeningPort = 0;
};
