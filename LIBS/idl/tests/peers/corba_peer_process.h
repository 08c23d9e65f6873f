#pragma once

// A test peer run as a child process; its stdout report lines are collected
// for the test to wait on. Stdout goes to a file, so a peer never blocks on a
// full pipe while the test is busy elsewhere.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class CorbaPeerProcess
{
public:
    CorbaPeerProcess();
    ~CorbaPeerProcess();

    CorbaPeerProcess(const CorbaPeerProcess&) = delete;
    CorbaPeerProcess& operator=(const CorbaPeerProcess&) = delete;

    // Starts the program and waits for a line starting with `readyPrefix`
    // (none: just for the start).
    bool start(const QString& program, const QStringList& args, const QString& readyPrefix, QString* error);
    // Asks the peer to stop (SIGTERM) and waits; true when it exited with 0.
    bool stop();
    // Ends the peer at once (SIGKILL), as a crash would, and waits for it.
    void kill();
    // Waits for the peer to end by itself; true when it exited with 0.
    bool waitForExit(int timeoutMs);

    QStringList lines();
    int countLines(const QString& prefix);
    // Waits until at least `count` lines start with `prefix`; gives the last one.
    bool waitForLine(const QString& prefix, int timeoutMs, int count = 1, QString* line = nullptr);

    // Runs the loose wire twin's client side (`program`) against one object
    // and waits for it to end: its answer per scenario ("ok", a system
    // exception name, "true"/"false"). On failure `error` says why.
    static QMap<QString, QString> callWireTwin(const QString& program, const QString& ior,
                                               const QStringList& scenarios, QString* error);

private:
    void readOutput();
    bool exitedCleanly() const;

    QTemporaryDir m_dir;
    QString m_outputPath;
    qint64 m_readOffset = 0;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};
