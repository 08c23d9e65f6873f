#pragma once

// Runs the test program again as a child on a private X server (Xvfb), for
// the few tests that need a real clipboard; the others stay offscreen.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

struct XvfbChildOutcome
{
    QString skipped;  // why nothing ran (no Xvfb); empty when the child ran
    QString error;    // the server or the child failed to start or finish
    int exitCode = -1;
    QString output;   // the child's merged output
};

// Starts Xvfb on the first free display (-displayfd, abstract socket only),
// runs this program with the gtest filter, DISPLAY, QT_QPA_PLATFORM=xcb and
// the marker variable set, and stops the server.
inline XvfbChildOutcome runOnXvfb(const QString& gtestFilter, const QString& marker, int timeoutMs = 120000)
{
    XvfbChildOutcome outcome;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        outcome.skipped = QStringLiteral("Xvfb is not installed");
        return outcome;
    }
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-nolisten", "unix",
                        "-nolock"});
    if (!server.waitForStarted(10000)) {
        outcome.error = QStringLiteral("Xvfb: ") + server.errorString();
        return outcome;
    }
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(15000))
        number += server.readAllStandardOutput();
    number = number.trimmed();
    auto stop = [&server] {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished(10000);
        }
    };
    if (number.isEmpty()) {
        outcome.error = QStringLiteral("Xvfb reported no display: ") + QString::fromLocal8Bit(server.readAllStandardError());
        stop();
        return outcome;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
    environment.insert(marker, QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    const bool finished = child.waitForFinished(timeoutMs);
    outcome.output = QString::fromUtf8(child.readAll());
    if (!finished) {
        child.kill();
        child.waitForFinished(10000);
        outcome.error = QStringLiteral("the child did not finish");
    } else if (child.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = child.exitCode();
    }
    stop();
    return outcome;
}
