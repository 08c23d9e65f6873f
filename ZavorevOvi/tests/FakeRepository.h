#pragma once

// The Python stand-in of the package repository (peers/fake_repository.py),
// started on 127.0.0.1 on a free port, with what it recorded, and a small
// collector of NetworkClient completions.

#include "NetworkClient.h"
#include "PeerProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

class FakeRepository
{
public:
    // mode: the server's answer for every request ("" = the act's own);
    // tls: certificate and key files to serve HTTPS with.
    bool start(const QString& mode = QString(), const QStringList& tls = QStringList())
    {
        m_record = m_folder.filePath(QStringLiteral("record.jsonl"));
        QDir().mkpath(filesFolder());
        QStringList arguments{QStringLiteral(ZAVOREVOVI_PEERS_DIR "/fake_repository.py"), QStringLiteral("--record"),
                              m_record, QStringLiteral("--files"), filesFolder()};
        if (!mode.isEmpty())
            arguments << QStringLiteral("--mode") << mode;
        if (tls.size() == 2)
            arguments << QStringLiteral("--tls") << tls;
        if (!m_peer.start(peerPython(), arguments))
            return false;
        // "listening 127.0.0.1:<port> <redirect port>"
        const QList<QByteArray> words = m_peer.readyLine().split(' ');
        m_port = words.value(1).mid(words.value(1).indexOf(':') + 1).toInt();
        m_redirectPort = words.value(2).toInt();
        return m_port > 0;
    }
    QString error() const { return m_peer.error(); }
    void stop() { m_peer.stop(); }

    int port() const { return m_port; }
    int redirectPort() const { return m_redirectPort; }
    QString url(const QString& scheme = QStringLiteral("http"), const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(m_port)
               + QStringLiteral("/repo/index.php");
    }
    // Files served by "fileDownload", named by their id.
    QString filesFolder() const { return m_folder.filePath(QStringLiteral("files")); }
    bool putFile(int id, const QByteArray& bytes) const
    {
        QFile file(filesFolder() + QLatin1Char('/') + QString::number(id));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QList<QJsonObject> events(const QString& event) const { return readJsonEvents(m_record, event); }
    QList<QJsonObject> requests() const { return events(QStringLiteral("request")); }
    bool waitForEvent(const QString& event, int count = 1, int timeoutMs = 10000) const
    {
        return waitForCondition([&] { return events(event).size() >= count; }, timeoutMs);
    }

private:
    QTemporaryDir m_folder;
    PeerProcess m_peer;
    QString m_record;
    int m_port = 0;
    int m_redirectPort = 0;
};

// A repository answering every request in one mode, and a client that uses it.
struct RepositoryInMode
{
    FakeRepository repository;
    NetworkClient client;

    bool start(const char* mode)
    {
        if (!repository.start(QString::fromLatin1(mode)))
            return false;
        client.setRepositoryUrl(repository.url());
        return true;
    }
};

// The parts of a recorded request as (name, value) pairs, in order.
inline QList<QPair<QString, QString>> fakeRepositoryParts(const QJsonObject& request)
{
    QList<QPair<QString, QString>> parts;
    for (const QJsonValue& part : request.value(QStringLiteral("parts")).toArray())
        parts.append({part[QStringLiteral("name")].toString(), part[QStringLiteral("value")].toString()});
    return parts;
}

// Collects the completions of one client's requests.
struct RepositoryCalls
{
    QList<NetworkResult> results;

    NetworkCallback callback()
    {
        return [this](const NetworkResult& result) { results.append(result); };
    }
    bool waitFor(int count, int timeoutMs = 20000)
    {
        return waitForCondition([&] { return results.size() >= count; }, timeoutMs);
    }
};
