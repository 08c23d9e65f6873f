#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a child program left: its exit code (-1 when it did not start, timed
// out or crashed) and its two output streams.
struct ProcessOutcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end with an empty standard input.
inline ProcessOutcome runProcess(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProcessOutcome result;
    if (!process.waitForStarted(30000)) {
        result.err = "cannot start " + program.toUtf8();
        return result;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        result.err = "timed out: " + program.toUtf8();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
