/*
 * Starts a program, waits for it under a time limit and returns its exit state together with both
 * output streams as one value.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

// Runs a program to its end and keeps what it wrote.
struct ChildResult
{
    bool started = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline ChildResult runChild(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            int timeoutMs = 60000)
{
    ChildResult r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    r.started = p.waitForStarted(timeoutMs);
    if (!r.started)
        return r;
    p.closeWriteChannel();
    // The limit counts anew here, so a call can wait about twice timeoutMs. A child killed for
    // overrunning is reported as crashed, just like one that died from a signal.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}
