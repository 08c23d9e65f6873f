#pragma once

// Starts and stops a Python relay stand-in (peers/fake_relay.py or
// peers/modbus_relay.py) on 127.0.0.1:7001 for a test. The relay port is fixed,
// so the test process first moves into a network namespace of its own with the
// loopback interface up (each gtest case runs in its own process under ctest).
// The stand-in appends one JSON line per request it handles to a record file
// that the test reads back.

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include "PeerProcess.h"
#include "PrivateNetwork.h"

class RelayPeer
{
public:
    static constexpr int kPort = 7001;

    explicit RelayPeer(const QString &script)
        : m_script(QStringLiteral(WAVEPULL_PEERS_DIR "/") + script)
    {
    }
    RelayPeer(const RelayPeer &) = delete;
    RelayPeer &operator=(const RelayPeer &) = delete;

    static QString python() { return peerPython(); }

    // Enters the private network (once per process) and starts the stand-in
    // with the switches; waits for its "listening" line. False, with the reason
    // in error(), when that fails or the line does not come within 20 s.
    bool start(const QStringList &switches = QStringList())
    {
        stop();
        const std::string network = enterPrivateNetwork();
        if (!network.empty()) {
            m_error = QString::fromStdString(network);
            return false;
        }
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile::remove(recordPath());
        const QStringList arguments = QStringList{m_script, QStringLiteral("--port"), QString::number(kPort),
                                                  QStringLiteral("--record"), recordPath()}
                                      + switches;
        if (m_peer.start(python(), arguments, 20000))
            return true;
        m_error = m_peer.error();
        return false;
    }

    void stop() { m_peer.stop(); }

    QString error() const { return m_error; }
    QString recordPath() const { return m_dir.path() + QStringLiteral("/relay-log.jsonl"); }

    // The stand-in's records, oldest first; those with the key `key` (any when empty).
    QList<QJsonObject> records(const QString &key = QString()) const
    {
        return readJsonLines(recordPath(), [&key](const QJsonObject &record) { return key.isEmpty() || record.contains(key); });
    }

    // Records whose "event" is the given text.
    QList<QJsonObject> events(const QString &event) const
    {
        return readJsonLines(recordPath(), [&event](const QJsonObject &record) {
            return record.contains(QStringLiteral("event")) && record.value(QStringLiteral("event")).toString() == event;
        });
    }

    // Bytes of every record of the event, joined in order.
    QByteArray eventBytes(const QString &event) const
    {
        QByteArray bytes;
        for (const QJsonObject &record : events(event))
            bytes += QByteArray::fromHex(record.value(QStringLiteral("hex")).toString().toLatin1());
        return bytes;
    }

private:
    QString m_script;
    QTemporaryDir m_dir;
    PeerProcess m_peer; // stopped before the folder goes
    QString m_error;
};
