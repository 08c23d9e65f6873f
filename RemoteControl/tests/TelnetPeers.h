#pragma once

// Starts the Telnet peers of the tests on 127.0.0.1:23 (call
// enterPrivateNetwork() first): peers/telnet_fake.py, which checks each write
// of the client and records it, and the system's telnetd behind
// peers/telnetd_host.py with peers/login_shim.py in place of login.

#include "PrivateNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class TelnetPeer
{
public:
    static constexpr int kPort = 23;

    static QString python()
    {
#ifdef SCADA_PYTHON
        return QStringLiteral(SCADA_PYTHON);
#else
        return QStringLiteral("/usr/bin/python3");
#endif
    }
    static QString peerScript(const QString& name)
    {
        return QStringLiteral(SCADA_SOURCE_DIR "/RemoteControl/tests/peers/") + name;
    }
    static QString telnetd() { return QStringLiteral("/usr/sbin/telnetd"); }

    TelnetPeer() = default;
    TelnetPeer(const TelnetPeer&) = delete;
    TelnetPeer& operator=(const TelnetPeer&) = delete;
    ~TelnetPeer() { stop(); }

    // The fake with its switches (see the script).
    bool startFake(const QStringList& switches = QStringList())
    {
        return start(QStringList{peerScript(QStringLiteral("telnet_fake.py")), QStringLiteral("--record"),
                                 recordPath()} + switches);
    }

    // telnetd with a login that accepts only this account; its shell prompt is "shim# ".
    bool startTelnetd(const QString& user, const QString& password)
    {
        QFile account(dir.path() + QStringLiteral("/account"));
        if (!account.open(QIODevice::WriteOnly)) {
            failure = QStringLiteral("cannot write the account file");
            return false;
        }
        account.write((user + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
        account.close();
        return start(QStringList{peerScript(QStringLiteral("telnetd_host.py")), QStringLiteral("--telnetd"), telnetd(),
                                 QStringLiteral("--shim"), peerScript(QStringLiteral("login_shim.py")),
                                 QStringLiteral("--account"), account.fileName(), QStringLiteral("--home"),
                                 dir.path()});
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
    QByteArray errorOutput()
    {
        if (process)
            stderrText += process->readAllStandardError();
        return stderrText;
    }
    QString recordPath() const { return dir.path() + QStringLiteral("/telnet-log.jsonl"); }

    // Records of the fake, oldest first; all of them for an empty event.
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
    QList<QJsonObject> writes() const { return records(QStringLiteral("write")); }

    // Waits, processing events, until the fake wrote `count` records of the event.
    bool waitForRecords(const QString& event, int count, int timeoutMs = 10000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (records(event).size() < count) {
            if (timer.elapsed() >= timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }

private:
    bool start(const QStringList& arguments)
    {
        stop();
        process.reset(new QProcess);
        process->start(python(), arguments);
        if (!process->waitForStarted(10000)) {
            failure = QStringLiteral("cannot start ") + python();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 10000) {
            out += process->readAllStandardOutput();
            if (out.contains("listening ") && out.endsWith('\n'))
                return true;
            if (process->state() == QProcess::NotRunning)
                break;
            process->waitForReadyRead(100);
        }
        failure = QStringLiteral("peer did not start listening: ") + QString::fromLocal8Bit(out)
                  + QString::fromLocal8Bit(process->readAllStandardError());
        stop();
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    QString failure;
    QByteArray stderrText;
};
