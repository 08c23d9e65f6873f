#pragma once

// Runs the fake runtime server as a child process on a free loopback port
// and gives a test its report lines.

#include "corba_peer_process.h"

#include <QString>
#include <QStringList>

class FakeRuntimeServerProcess : public CorbaPeerProcess
{
public:
    struct Options
    {
        int version = 2;             // 1: VelmarIORLocator, 2: VelmarIORLocatorX2
        QStringList missing;         // service names answered with an empty IOR
        QStringList wrongType;       // service names answered with an object of another interface
        bool alive = true;           // the answer of CheckIsAlive
        int pushMs = 200;            // tag push interval, 0 = no pushes
        int messageMs = 0;           // message push interval, 0 = no pushes
        QString redundancy = QStringLiteral("master");
        QString velmarVersion;       // empty: the fake's default
        int lifetimeSeconds = 60;
        QString host = QStringLiteral("127.0.0.1"); // a loopback address
        quint16 port = 0;            // 0: a free port of `host`
        bool bidir = false;          // callbacks over the client's connection when it offers that
        bool browseFails = false;    // BrowseTags raises NO_RESOURCES
        bool callbackFails = false;  // SetCallBack of the tag accessor raises NO_PERMISSION
        QString pushScript;          // records pushed whenever "<pushScript>.go" appears
        int diagParams = 3;          // parameters answered by GetVelmarDiagnostic
        int diagDelayMs = 0;         // GetVelmarDiagnostic answers after this long
    };

    FakeRuntimeServerProcess();
    explicit FakeRuntimeServerProcess(Options options);

    // Starts the server and waits for its READY line.
    bool start(QString* error = nullptr);

    quint16 port() const { return m_port; }
    QString host() const { return m_options.host; }
    // "corbaloc::<host>:<port>/VelmarIORLocator"
    QString locatorAddress() const;

    static quint16 freeLoopbackPort(const QString& host = QStringLiteral("127.0.0.1"));

private:
    Options m_options;
    quint16 m_port = 0;
};
