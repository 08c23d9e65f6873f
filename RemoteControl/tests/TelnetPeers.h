#pragma once

// Starts the Telnet peers of the tests on 127.0.0.1:23 (call
// enterPrivateNetwork() first): peers/telnet_fake.py, which checks each write
// of the client and records it, and the system's telnetd behind
// peers/telnetd_host.py with peers/login_shim.py in place of login.

#include "PeerProcess.h"
#include "PrivateNetwork.h"

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class TelnetPeer
{
public:
    static constexpr int kPort = 23;

    static QString python() { return peerPython(); }
    static QString peerScript(const QString& name)
    {
        return QStringLiteral(SCADA_SOURCE_DIR "/RemoteControl/tests/peers/") + name;
    }
    static QString telnetd() { return QStringLiteral("/usr/sbin/telnetd"); }

    TelnetPeer() = default;
    TelnetPeer(const TelnetPeer&) = delete;
    TelnetPeer& operator=(const TelnetPeer&) = delete;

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

    void stop() { peer.stop(); }

    QString error() const { return failure; }
    QByteArray errorOutput() { return peer.errorOutput(); }
    QString recordPath() const { return dir.path() + QStringLiteral("/telnet-log.jsonl"); }

    // Records of the fake, oldest first; all of them for an empty event.
    QList<QJsonObject> records(const QString& event = QString()) const { return readJsonEvents(recordPath(), event); }
    QList<QJsonObject> writes() const { return records(QStringLiteral("write")); }

    // Waits, processing events, until the fake wrote `count` records of the event.
    bool waitForRecords(const QString& event, int count, int timeoutMs = 10000) const
    {
        return waitForCondition([&] { return records(event).size() >= count; }, timeoutMs);
    }

private:
    bool start(const QStringList& arguments)
    {
        if (peer.start(python(), arguments))
            return true;
        failure = peer.error();
        return false;
    }

    QTemporaryDir dir;
    PeerProcess peer; // stopped before the folder goes
    QString failure;
};
