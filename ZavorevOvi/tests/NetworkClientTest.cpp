#include "FakeRepository.h"
#include "NetworkClient.h"
#include "ProcessMemory.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using ClientTestParts = QList<QPair<QString, QString>>;

class ClientTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(repository.start()) << repository.error().toStdString();
        client.setRepositoryUrl(repository.url());
    }

    // The one request the repository recorded since `before` requests.
    QJsonObject lastRequest(int before)
    {
        EXPECT_TRUE(repository.waitForEvent(QStringLiteral("request"), before + 1));
        const QList<QJsonObject> all = repository.requests();
        return all.isEmpty() ? QJsonObject() : all.last();
    }

    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    FakeRepository repository;
    NetworkClient client;
    RepositoryCalls calls;
    QTemporaryDir scratch;
};

namespace {

QByteArray clientTestRandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

} // namespace

// The wire form: parts in key order, each text part with exactly one header,
// the client's act/l/p over the caller's, true as "1"; no query string.
TEST_F(ClientTestFixture, RequestPartsInKeyOrderWithOneHeaderEach)
{
    struct Case
    {
        const char* name;
        QString email, password;
        std::function<void(NetworkClient&, NetworkCallback)> call;
        ClientTestParts parts;
    };
    const QVector<Case> cases = {
        {"empty credentials still send l and p", QString(), QString(),
         [](NetworkClient& c, NetworkCallback cb) { c.sendRequest(QStringLiteral("packageListUser"), {}, cb); },
         {{"act", "packageListUser"}, {"l", ""}, {"p", ""}}},
        {"caller keys act, l, p are replaced", QStringLiteral("user@example.org"), QStringLiteral("s3cr\u00e9t"),
         [](NetworkClient& c, NetworkCallback cb) {
             c.sendRequest(QStringLiteral("packageListUser"),
                           {{"act", "evil"}, {"l", "other"}, {"p", "guess"}, {"flag", true}, {"off", false},
                            {"n", 42}, {"name", QStringLiteral("\u0442\u0435\u043a\u0441\u0442")}},
                           cb);
         },
         {{"act", "packageListUser"}, {"flag", "1"}, {"l", "user@example.org"}, {"n", "42"},
          {"name", QStringLiteral("\u0442\u0435\u043a\u0441\u0442")}, {"off", "0"}, {"p", QStringLiteral("s3cr\u00e9t")}}},
        {"download sends act, id, l, p", QStringLiteral("a@b"), QStringLiteral("pw"),
         [this](NetworkClient& c, NetworkCallback cb) {
             c.downloadFile(scratch.filePath(QStringLiteral("parts.bin")), 1234567, cb);
         },
         {{"act", "fileDownload"}, {"id", "1234567"}, {"l", "a@b"}, {"p", "pw"}}},
    };
    QSignalSpy messages(&client, &NetworkClient::Message);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.setCredentials(c.email, c.password);
        const int before = repository.requests().size();
        const int done = calls.results.size();
        c.call(client, calls.callback());
        ASSERT_TRUE(calls.waitFor(done + 1));
        const QJsonObject request = lastRequest(before);
        EXPECT_EQ(request["method"].toString(), "POST");
        EXPECT_EQ(request["path"].toString(), "/repo/index.php");
        EXPECT_EQ(request["query"].toString(), "");
        EXPECT_EQ(fakeRepositoryParts(request), c.parts);
        for (const QJsonValue& part : request["parts"].toArray()) {
            const QJsonArray headers = part["headers"].toArray();
            ASSERT_EQ(headers.size(), 1) << QJsonDocument(part.toObject()).toJson().constData();
            EXPECT_EQ(headers[0][0].toString(), "Content-Disposition");
            EXPECT_EQ(headers[0][1].toString(), "form-data; name=\"" + part["name"].toString() + "\"");
        }
    }
    // Only the list requests log, and only as this line.
    ASSERT_EQ(messages.size(), 2);
    for (const QList<QVariant>& message : messages) {
        EXPECT_EQ(message[0].toString(), "GET " + repository.url() + "?act=packageListUser");
        EXPECT_EQ(message[1].toString(), "");
        EXPECT_EQ(message[2].toInt(), 6);
    }
}

TEST_F(ClientTestFixture, UploadSendsTheFileLastUnderItsNameWithoutHyphens)
{
    const QString path = scratch.filePath(QStringLiteral("pkg-1.0-win.zip"));
    const QByteArray bytes = clientTestRandomBytes(300000, 7);
    ASSERT_TRUE(writeFile(path, bytes));
    client.setCredentials(QStringLiteral("u"), QStringLiteral("p1"));
    client.uploadFile(path, {{"comment", "x"}}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_TRUE(calls.results[0].ok) << calls.results[0].errorText.toStdString();
    EXPECT_EQ(calls.results[0].result.toMap().value("name").toString(), "pkg1.0win.zip");

    const QJsonArray parts = lastRequest(0)["parts"].toArray();
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(fakeRepositoryParts(lastRequest(0)).mid(0, 4),
              (ClientTestParts{{"act", "fileUpload"}, {"comment", "x"}, {"l", "u"}, {"p", "p1"}}));
    const QJsonObject file = parts[4].toObject();
    EXPECT_EQ(file["filename"].toString(), "pkg1.0win.zip");
    EXPECT_EQ(file["size"].toInt(), bytes.size());
    EXPECT_EQ(file["sha256"].toString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QMap<QString, QString> headers;
    for (const QJsonValue& header : file["headers"].toArray())
        headers.insert(header[0].toString(), header[1].toString());
    EXPECT_EQ(headers.size(), 2);
    EXPECT_EQ(headers.value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(headers.value("Content-Disposition"), "form-data; name=\"fileToUpload\"; filename=\"pkg1.0win.zip\"");
}

// A quote or line break in the sent file name stays inside its header value.
TEST_F(ClientTestFixture, UploadNameCannotAddHeaders)
{
    const QString path = scratch.filePath(QStringLiteral("a\"\r\nX-Evil: 1.zip"));
    ASSERT_TRUE(writeFile(path, "abc"));
    client.uploadFile(path, {}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    const QJsonObject file = lastRequest(0)["parts"].toArray().last().toObject();
    EXPECT_EQ(file["headers"].toArray().size(), 2);
    EXPECT_EQ(file["filename"].toString(), "a%22%0D%0AXEvil: 1.zip");
    EXPECT_EQ(file["size"].toInt(), 3);
}

TEST_F(ClientTestFixture, EnvelopeTable)
{
    struct Case
    {
        QString body;
        bool ok;
        QString errorText; // "*" = any non-empty text
        QVariant result;
    };
    const QVector<Case> cases = {
        {R"({"code":1,"errorText":"","result":[]})", true, "", QVariantList()},
        {R"({"code":0,"errorText":"bad account"})", false, "bad account", QVariant()},
        {R"({"code":true,"result":{"a":[1,"x"]}})", true, "", QVariantMap{{"a", QVariantList{1, "x"}}}},
        {R"({"code":false,"errorText":"f","result":5})", false, "f", 5},
        {R"({"code":"1"})", true, "", QVariant()},
        {R"({"code":"yes"})", true, "", QVariant()},
        {R"({"code":"0"})", false, "", QVariant()},
        {R"({"code":"false"})", false, "", QVariant()},
        {R"({"code":""})", false, "", QVariant()},
        {R"({"code":2.5})", true, "", QVariant()},
        {R"({"code":null,"errorText":"n"})", false, "n", QVariant()},
        {R"({"code":0,"errorText":42})", false, "42", QVariant()},
        {R"({"errorText":"no code"})", false, "no code", QVariant()},
        {R"({})", false, "", QVariant()},
        {R"([{"code":1}])", false, "", QVariant()},
        {R"({"code":1)", false, "*", QVariant()},
        {R"(<html>)", false, "*", QVariant()},
    };
    QSignalSpy messages(&client, &NetworkClient::Message);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const int done = calls.results.size();
        messages.clear();
        client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "raw"}, {"body", c.body}}, calls.callback());
        ASSERT_TRUE(calls.waitFor(done + 1));
        const NetworkResult& result = calls.results.last();
        EXPECT_EQ(result.ok, c.ok);
        if (c.errorText == "*") {
            EXPECT_FALSE(result.errorText.isEmpty());
        } else {
            EXPECT_EQ(result.errorText, c.errorText);
        }
        if (c.result.isValid()) {
            EXPECT_EQ(result.result, c.result);
        } else {
            EXPECT_FALSE(result.result.isValid());
        }
        // The log line, then for a failure the error at severity 3.
        ASSERT_EQ(messages.size(), c.ok ? 1 : 2);
        if (!c.ok) {
            EXPECT_EQ(messages[1][0].toString(), result.errorText);
            EXPECT_EQ(messages[1][2].toInt(), 3);
        }
    }
    // The reader alone agrees with what came over the wire.
    EXPECT_TRUE(readReplyEnvelope(R"({"code":1,"result":[]})").ok);
    EXPECT_FALSE(readReplyEnvelope(QByteArray()).ok);
}

// Every mode of the repository completes each request exactly once, from the
// event loop; a request made afterwards on the same client is the barrier
// that any late second completion would have had to beat.
TEST(ClientTestModes, EveryModeCompletesExactlyOnce)
{
    struct Case
    {
        const char* mode;
        bool listOk;
        bool downloadOk;
    };
    const Case cases[] = {
        {"packageListUser", true, true}, {"code0", false, true},   {"http500", false, false},
        {"array", false, true},          {"notjson", false, true}, {"empty", false, false},
        {"close", false, false},         {"redirect", false, false},
    };
    QTemporaryDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeRepository repository;
        ASSERT_TRUE(repository.start(QString::fromLatin1(c.mode))) << repository.error().toStdString();
        NetworkClient client;
        client.setRepositoryUrl(repository.url());
        RepositoryCalls list, download, barrier;
        const QString target = scratch.filePath(QString::fromLatin1(c.mode));
        client.sendRequest(QStringLiteral("packageListUser"), {}, list.callback());
        client.downloadFile(target, 1, download.callback());
        EXPECT_TRUE(list.results.isEmpty() && download.results.isEmpty()) << "completed inside the call";
        ASSERT_TRUE(list.waitFor(1));
        ASSERT_TRUE(download.waitFor(1));
        EXPECT_EQ(list.results[0].ok, c.listOk) << list.results[0].errorText.toStdString();
        EXPECT_EQ(download.results[0].ok, c.downloadOk) << download.results[0].errorText.toStdString();
        if (!c.listOk && QByteArray(c.mode) != "array") {
            EXPECT_FALSE(list.results[0].errorText.isEmpty());
        }

        client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "packageListUser"}}, barrier.callback());
        ASSERT_TRUE(barrier.waitFor(1));
        EXPECT_EQ(list.results.size(), 1);
        EXPECT_EQ(download.results.size(), 1);
        EXPECT_EQ(client.pendingCount(), 0);
        EXPECT_TRUE(repository.events(QStringLiteral("redirect-followed")).isEmpty());
        if (QByteArray(c.mode) == "redirect") {
            EXPECT_EQ(list.results[0].errorText, "Redirect to http://127.0.0.1:" + QString::number(repository.redirectPort())
                                                     + "/elsewhere not followed.");
        }
        if (!c.downloadOk) {
            EXPECT_FALSE(download.results[0].errorText.isEmpty() && QByteArray(c.mode) != "empty");
        }
    }
}

TEST(ClientTestModes, StalledReplyEndsWithTheClientAndNoCallback)
{
    FakeRepository repository;
    ASSERT_TRUE(repository.start(QStringLiteral("stall"))) << repository.error().toStdString();
    RepositoryCalls calls;
    QTemporaryDir scratch;
    const QString target = scratch.filePath(QStringLiteral("stalled.bin"));
    {
        auto client = std::make_unique<NetworkClient>();
        client->setRepositoryUrl(repository.url());
        client->sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
        client->downloadFile(target, 3, calls.callback());
        ASSERT_TRUE(repository.waitForEvent(QStringLiteral("request"), 2));
        EXPECT_EQ(client->pendingCount(), 2);
    }
    // The server sees both connections go once the client is deleted.
    ASSERT_TRUE(repository.waitForEvent(QStringLiteral("stall-ended"), 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.results.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(ClientTestFixture, DownloadLandsWholeAndChecked)
{
    const QByteArray bytes = clientTestRandomBytes(3 * 1024 * 1024 + 17, 11);
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(repository.putFile(5, bytes));
    const QString target = scratch.filePath(QStringLiteral("pkg.tar.xz"));
    ASSERT_TRUE(writeFile(target, "old content"));

    QSignalSpy progress(&client, &NetworkClient::fileProgress);
    client.downloadFile(target, 5, calls.callback(), QString::fromLatin1(sha).toUpper());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_TRUE(calls.results[0].ok) << calls.results[0].errorText.toStdString();
    EXPECT_TRUE(readFile(target) == bytes);
    // Download progress reaches the whole size (upload progress is relayed too).
    const bool whole = std::any_of(progress.cbegin(), progress.cend(), [&](const QList<QVariant>& step) {
        return step[0].toLongLong() == bytes.size() && step[1].toLongLong() == bytes.size();
    });
    EXPECT_TRUE(whole);

    // A wrong checksum leaves the file as it was.
    ASSERT_TRUE(writeFile(target, "old content"));
    client.downloadFile(target, 5, calls.callback(), QString(64, QLatin1Char('0')));
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_FALSE(calls.results[1].ok);
    EXPECT_EQ(calls.results[1].errorText, "Checksum mismatch for " + target + ".");
    EXPECT_EQ(readFile(target), "old content");

    // A JSON error as the body is the file: written unchanged, a success.
    client.downloadFile(target, 99, calls.callback());
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_TRUE(calls.results[2].ok);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(target))["errorText"].toString(), "no such file");

    // Several at once, each to its own target.
    for (int id = 20; id < 24; ++id)
        ASSERT_TRUE(repository.putFile(id, clientTestRandomBytes(200000 + id, quint32(id))));
    for (int id = 20; id < 24; ++id)
        client.downloadFile(scratch.filePath(QString::number(id)), id, calls.callback());
    ASSERT_TRUE(calls.waitFor(7));
    for (int id = 20; id < 24; ++id)
        EXPECT_TRUE(readFile(scratch.filePath(QString::number(id))) == clientTestRandomBytes(200000 + id, quint32(id)));
    // Nothing but the targets is left beside them.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// A download larger than the memory it may use streams through a bounded
// buffer to the disk.
TEST_F(ClientTestFixture, LargeDownloadStaysOutOfMemory)
{
    const int size = 128 * 1024 * 1024;
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        ASSERT_TRUE(repository.putFile(9, bytes));
    }
    const QString target = scratch.filePath(QStringLiteral("large.bin"));
    const long baseline = residentKiB();
    long peak = baseline;
    // A consumer slower than the loopback network, as a busy disk would be.
    QObject::connect(&client, &NetworkClient::fileProgress, [&peak] {
        peak = std::max(peak, residentKiB());
        QThread::usleep(300);
    });
    client.downloadFile(target, 9, calls.callback());
    ASSERT_TRUE(calls.waitFor(1, 60000));
    EXPECT_TRUE(calls.results[0].ok) << calls.results[0].errorText.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), size);
    // About 10 MiB here; the whole backlog, over 64 MiB, without the bound.
    EXPECT_LT(peak - baseline, 32 * 1024) << "resident memory grew by " << (peak - baseline) / 1024 << " MiB";
}

TEST(ClientTestModes, FailedDownloadsKeepOrEmptyTheTarget)
{
    struct Case
    {
        const char* mode;
        QByteArray after; // the target's content after the failure
    };
    const Case cases[] = {{"http500", "old"}, {"close", "old"}, {"empty", ""}};
    QTemporaryDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeRepository repository;
        ASSERT_TRUE(repository.start(QString::fromLatin1(c.mode))) << repository.error().toStdString();
        NetworkClient client;
        client.setRepositoryUrl(repository.url());
        const QString target = scratch.filePath(QStringLiteral("target"));
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        RepositoryCalls calls;
        client.downloadFile(target, 1, calls.callback());
        ASSERT_TRUE(calls.waitFor(1));
        EXPECT_FALSE(calls.results[0].ok);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), c.after);
        old.close();
        EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
    }
}

TEST_F(ClientTestFixture, UnwritableTargetFails)
{
    ASSERT_TRUE(repository.putFile(6, "payload"));
    const QString target = scratch.filePath(QStringLiteral("no/such/folder/file"));
    client.downloadFile(target, 6, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_FALSE(calls.results[0].ok);
    EXPECT_EQ(calls.results[0].errorText, "Failed to write out file " + target);
}

// Requests the client refuses never reach the network, yet complete from the
// event loop like any other.
TEST_F(ClientTestFixture, RefusedRequestsCompleteLater)
{
    struct Case
    {
        QString url;
        bool allowPlain;
        QString upload;
        QString errorText; // empty = the request goes through
    };
    const QString missing = scratch.filePath(QStringLiteral("missing.zip"));
    const QString anyHost = repository.url(QStringLiteral("http"), QStringLiteral("0.0.0.0"));
    const QVector<Case> cases = {
        {QString(), false, QString(), "Repository address is not set."},
        {QStringLiteral("  "), false, QString(), "Repository address is not set."},
        {QStringLiteral("http://192.0.2.1/repo/index.php"), false, QString(),
         "Refusing to send the account over plain HTTP to http://192.0.2.1/repo/index.php."},
        {QStringLiteral("http://user:pw@192.0.2.1/r"), false, QString(),
         "Refusing to send the account over plain HTTP to http://192.0.2.1/r."},
        {QStringLiteral("ftp://127.0.0.1/r"), true, QString(),
         "Refusing to send the account over plain HTTP to ftp://127.0.0.1/r."},
        {anyHost, false, QString(), "Refusing to send the account over plain HTTP to " + anyHost + "."},
        {anyHost, true, QString(), QString()},
        {repository.url(QStringLiteral("http"), QStringLiteral("localhost")), false, QString(), QString()},
        {repository.url(), false, missing, "Failed to open file " + missing + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        NetworkClient local;
        local.setRepositoryUrl(c.url);
        local.setAllowPlainHttp(c.allowPlain);
        QSignalSpy messages(&local, &NetworkClient::Message);
        RepositoryCalls results;
        const int before = repository.requests().size();
        if (c.upload.isEmpty())
            local.downloadFile(scratch.filePath(QStringLiteral("refused")), 1, results.callback());
        else
            local.uploadFile(c.upload, {}, results.callback());
        EXPECT_TRUE(results.results.isEmpty());
        ASSERT_TRUE(results.waitFor(1));
        if (c.errorText.isEmpty()) {
            EXPECT_EQ(repository.requests().size(), before + 1);
            continue;
        }
        EXPECT_FALSE(results.results[0].ok);
        EXPECT_EQ(results.results[0].errorText, c.errorText);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][0].toString(), c.errorText);
        EXPECT_EQ(messages[0][2].toInt(), 3);
        EXPECT_EQ(repository.requests().size(), before);
    }
}

TEST_F(ClientTestFixture, OversizedEnvelopeIsAborted)
{
    client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "huge"}}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1, 60000));
    EXPECT_FALSE(calls.results[0].ok);
    EXPECT_EQ(calls.results[0].errorText, "Reply too large.");
    client.sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_EQ(calls.results.size(), 2);
}

// A callback may start the next request, or delete the client.
TEST_F(ClientTestFixture, CallbacksMayRequestAgainOrDeleteTheClient)
{
    QList<QString> order;
    client.sendRequest(QStringLiteral("packageListUser"), {}, [&](const NetworkResult& first) {
        order << QStringLiteral("first %1").arg(first.result.toList().size());
        client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "code0"}}, [&](const NetworkResult& second) {
            order << "second " + second.errorText;
        });
    });
    ASSERT_TRUE(waitForCondition([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (QList<QString>{"first 2", "second no such account"}));

    auto* doomed = new NetworkClient;
    doomed->setRepositoryUrl(repository.url());
    bool called = false;
    doomed->sendRequest(QStringLiteral("packageListUser"), {}, [&](const NetworkResult&) {
        called = true;
        delete doomed;
    });
    ASSERT_TRUE(waitForCondition([&] { return called; }, 20000));
}
