#pragma once

// Starts and stops a Python relay stand-in (peers/fake_relay.py or
// peers/modbus_relay.py) on 127.0.0.1:7001 for a test. The relay port is fixed,
// so the test process first moves into a network namespace of its own with the
// loopback interface up (each gtest case runs in its own process under ctest).
// The stand-in appends one JSON line per request it handles to a record file
// that the test reads back.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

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
    ~RelayPeer() { stop(); }

    static QString python()
    {
#ifdef SCADA_PYTHON
        return QStringLiteral(SCADA_PYTHON);
#else
        return QStringLiteral("/usr/bin/python3");
#endif
    }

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
        m_process.reset(new QProcess);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(python(), QStringList{m_script, QStringLiteral("--port"), QString::number(kPort),
                                               QStringLiteral("--record"), recordPath()}
                                       + switches);
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("cannot start ") + python() + QStringLiteral(": ") + m_process->errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 20000) {
            out += m_process->readAllStandardOutput();
            if (out.contains("listening ") && out.endsWith('\n'))
                return true;
            if (m_process->state() == QProcess::NotRunning)
                break;
            m_process->waitForReadyRead(int(qMax<qint64>(1, 20000 - timer.elapsed())));
        }
        m_error = QStringLiteral("stand-in did not start listening: ") + QString::fromLocal8Bit(out)
                  + QString::fromLocal8Bit(m_process->readAllStandardError());
        stop();
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    QString error() const { return m_error; }
    QString recordPath() const { return m_dir.path() + QStringLiteral("/relay-log.jsonl"); }

    // The stand-in's records, oldest first; those with the key `key` (any when empty).
    QList<QJsonObject> records(const QString &key = QString()) const
    {
        QList<QJsonObject> result;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (key.isEmpty() || record.contains(key))
                result.append(record);
        }
        return result;
    }

    // Records whose "event" is the given text.
    QList<QJsonObject> events(const QString &event) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject &record : records(QStringLiteral("event"))) {
            if (record.value(QStringLiteral("event")).toString() == event)
                result.append(record);
        }
        return result;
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
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
