#pragma once

// Runs the fake runtime server as a child process on a free loopback port
// and gives a test its report lines.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class FakeRuntimeServerProcess
{
public:
    struct Options
    {
        int version = 2;             // 1: VelmarIORLocator, 2: VelmarIORLocatorX2
        QStringList missing;         // service names answered with an empty IOR
        int pushMs = 200;            // tag push interval, 0 = no pushes
        int messageMs = 0;           // message push interval, 0 = no pushes
        QString redundancy = QStringLiteral("master");
        QString velmarVersion;       // empty: the fake's default
        int lifetimeSeconds = 60;
    };

    FakeRuntimeServerProcess();
    explicit FakeRuntimeServerProcess(Options options);
    ~FakeRuntimeServerProcess();

    FakeRuntimeServerProcess(const FakeRuntimeServerProcess&) = delete;
    FakeRuntimeServerProcess& operator=(const FakeRuntimeServerProcess&) = delete;

    // Starts the server and waits for its READY line.
    bool start(QString* error = nullptr);
    // Asks the server to stop and waits for it; true when it exited cleanly.
    bool stop();

    quint16 port() const { return m_port; }
    // "corbaloc::127.0.0.1:<port>/VelmarIORLocator"
    QString locatorAddress() const;

    // Report lines so far.
    QStringList lines();
    int countLines(const QString& prefix);
    // Waits until at least `count` lines start with `prefix`; gives the last one.
    bool waitForLine(const QString& prefix, int timeoutMs, int count = 1, QString* line = nullptr);

    static quint16 freeLoopbackPort();

private:
    void readOutput();

    Options m_options;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_pending;
    QStringList m_lines;
};
