/*
 * Runs NetworkClient against a FakeRepository on the loopback address and compares both ends: the
 * requests the server recorded, and the results, signals and files the client produced.
 * Completions arrive through the Qt event loop, so a test starts a request, waits for a number of
 * results or for a condition, and then looks. Results and recorded requests pile up within a test,
 * which is why counts are taken beforehand or raised step by step. Tests that delete the client or
 * need other settings create their own, and the connection tests read TCP_NODELAY straight from
 * the process's sockets.
 */
#include "FakeRepository.h"
#include "LowDelaySockets.h"
#include "NetworkClient.h"
#include "ProcessMemory.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using ClientTestParts = QList<QPair<QString, QString>>;

// Gives a test a running repository and a client already pointed at it. Members are destroyed in
// reverse order, so the client goes before the server it talks to.
class ClientTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails in SetUp also keeps the test body from running, so no test has to
        // check the server again.
        ASSERT_TRUE(repository.start()) << repository.error().toStdString();
        client.setRepositoryUrl(repository.url());
    }

    // The one request the repository recorded since `before` requests.
    QJsonObject lastRequest(int before)
    {
        // EXPECT instead of ASSERT, because a fatal assertion needs a void function. If the wait
        // fails, the object returned may be empty and the caller's own checks then fail too.
        EXPECT_TRUE(repository.waitForEvent(QStringLiteral("request"), before + 1));
        const QList<QJsonObject> all = repository.requests();
        return all.isEmpty() ? QJsonObject() : all.last();
    }

    // The marker keeps an unreadable file apart from an empty one, which would otherwise both read
    // as no bytes.
    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Opening with WriteOnly truncates, so whatever the file held before is gone. The QFile closes
    // on return, which flushes the bytes before the caller goes on.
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

// The same size and seed give the same bytes, so a test can produce the expected content again
// instead of keeping a copy. bounded(256) yields 0 to 255, so zero bytes and line breaks can turn
// up as well.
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
    // The expected parts stand in the order they must arrive. In the second case the caller's act,
    // l and p give way to the client's values, and sorting the rest among them gives act, flag, l,
    // n, name, off, p. The number 42 arrives as "42" and false as "0", and the non-ASCII name and
    // password must come back unchanged.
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
             // An id goes out as plain decimal digits, without grouping, and the target path is
             // not among the parts sent.
             c.downloadFile(scratch.filePath(QStringLiteral("parts.bin")), 1234567, cb);
         },
         {{"act", "fileDownload"}, {"id", "1234567"}, {"l", "a@b"}, {"p", "pw"}}},
    };
    // One spy covers the whole loop: the two list requests log one line each and the download
    // none, hence the two messages expected after it.
    QSignalSpy messages(&client, &NetworkClient::Message);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.setCredentials(c.email, c.password);
        // Both counts are read before the call, because the repository and the recorder keep what
        // earlier cases left in them.
        const int before = repository.requests().size();
        const int done = calls.results.size();
        c.call(client, calls.callback());
        ASSERT_TRUE(calls.waitFor(done + 1));
        const QJsonObject request = lastRequest(before);
        EXPECT_EQ(request["method"].toString(), "POST");
        EXPECT_EQ(request["path"].toString(), "/repo/index.php");
        EXPECT_EQ(request["query"].toString(), "");
        EXPECT_EQ(fakeRepositoryParts(request), c.parts);
        // File parts are not used here, so a Content-Type or any other second header on a part is
        // an error.
        for (const QJsonValue& part : request["parts"].toArray()) {
            const QJsonArray headers = part["headers"].toArray();
            ASSERT_EQ(headers.size(), 1) << QJsonDocument(part.toObject()).toJson().constData();
            EXPECT_EQ(headers[0][0].toString(), "Content-Disposition");
            EXPECT_EQ(headers[0][1].toString(), "form-data; name=\"" + part["name"].toString() + "\"");
        }
    }
    // Only the list requests log, and only as this line.
    ASSERT_EQ(messages.size(), 2);
    // The line is compared as a whole, so it also proves that neither the e-mail nor the password
    // gets into the log.
    for (const QList<QVariant>& message : messages) {
        EXPECT_EQ(message[0].toString(), "GET " + repository.url() + "?act=packageListUser");
        EXPECT_EQ(message[1].toString(), "");
        EXPECT_EQ(message[2].toInt(), 6);
    }
}

// By key order the file part, fileToUpload, would come between comment and l. It has to come after
// p instead, so the four text parts are compared as one run and the file is expected at index 4.
TEST_F(ClientTestFixture, UploadSendsTheFileLastUnderItsNameWithoutHyphens)
{
    const QString path = scratch.filePath(QStringLiteral("pkg-1.0-win.zip"));
    const QByteArray bytes = clientTestRandomBytes(300000, 7);
    ASSERT_TRUE(writeFile(path, bytes));
    client.setCredentials(QStringLiteral("u"), QStringLiteral("p1"));
    client.uploadFile(path, {{"comment", "x"}}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_TRUE(calls.results[0].ok) << calls.results[0].errorText.toStdString();
    // Hyphens are dropped and dots kept: pkg-1.0-win.zip becomes pkg1.0win.zip. The reply and the
    // recorded part must agree on that name.
    EXPECT_EQ(calls.results[0].result.toMap().value("name").toString(), "pkg1.0win.zip");

    const QJsonArray parts = lastRequest(0)["parts"].toArray();
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(fakeRepositoryParts(lastRequest(0)).mid(0, 4),
              (ClientTestParts{{"act", "fileUpload"}, {"comment", "x"}, {"l", "u"}, {"p", "p1"}}));
    const QJsonObject file = parts[4].toObject();
    EXPECT_EQ(file["filename"].toString(), "pkg1.0win.zip");
    EXPECT_EQ(file["size"].toInt(), bytes.size());
    // The server records a size and a hash of what it received, so the content is compared by
    // digest.
    EXPECT_EQ(file["sha256"].toString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Keyed by name, so the order of the two headers does not matter.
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
    // The name holds a quote, a CR and an LF. Sent raw, the quote would end the filename value and
    // the line break would start a header of its own.
    const QString path = scratch.filePath(QStringLiteral("a\"\r\nX-Evil: 1.zip"));
    ASSERT_TRUE(writeFile(path, "abc"));
    client.uploadFile(path, {}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    const QJsonObject file = lastRequest(0)["parts"].toArray().last().toObject();
    // Content-Disposition and Content-Type, as for an ordinary name; a third would have come out
    // of the file name.
    EXPECT_EQ(file["headers"].toArray().size(), 2);
    // Quote, CR and LF turn into %22, %0D and %0A, and the hyphen of X-Evil is dropped as in other
    // names, while the colon and the space stay.
    EXPECT_EQ(file["filename"].toString(), "a%22%0D%0AXEvil: 1.zip");
    EXPECT_EQ(file["size"].toInt(), 3);
}

// Fixes how a reply body turns into a NetworkResult. In raw mode the request carries, as its body
// parameter, the very text the server is to reply with, so each row goes through the whole path
// from socket to callback.
TEST_F(ClientTestFixture, EnvelopeTable)
{
    struct Case
    {
        QString body;
        bool ok;
        QString errorText; // "*" = any non-empty text
        // An invalid QVariant means that the result must stay invalid too, which is different from
        // an empty list or map.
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
        // A member named twice in any object is refused; the same name in
        // sibling or nested objects is not a duplicate.
        {R"({"code":1,"code":1})", false, "Duplicate key in reply.", QVariant()},
        {R"({"code":1,"result":{"a":[1],"\u0061":{}}})", false, "Duplicate key in reply.", QVariant()},
        {R"({"code":1,"result":[{"a":1,"b":"a"},{"a":{"a":"\"a"}}]})", true, "",
         QVariantList{QVariantMap{{"a", 1}, {"b", "a"}}, QVariantMap{{"a", QVariantMap{{"a", "\"a"}}}}}},
    };
    QSignalSpy messages(&client, &NetworkClient::Message);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const int done = calls.results.size();
        // Cleared for each row so that index 0 is this request's log line and index 1, on failure,
        // its error.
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
        // The row decides which check applies: with a value the result must equal it, without one
        // it must be absent.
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
    // No bytes at all is a failure, not an empty success.
    EXPECT_FALSE(readReplyEnvelope(QByteArray()).ok);
}

// Every mode of the repository completes each request exactly once, from the
// event loop; a request made afterwards on the same client is the barrier
// that any late second completion would have had to beat.
TEST(ClientTestModes, EveryModeCompletesExactlyOnce)
{
    // A list reply is read as an envelope, a download with a target is stored as it comes. That is
    // why the two outcomes differ for code0, array and notjson.
    struct Case
    {
        const char* mode;
        bool listOk;
        bool downloadOk;
        QByteArray target; // the download target's content afterwards ("*" = the body)
    };
    // Taking "array": the list fails because the reply is no object, but the download succeeds and
    // its target holds the six bytes "[1, 2]". The row "empty" is the one where a failed download
    // still changes the target.
    const Case cases[] = {
        {"packageListUser", true, true, "*"}, {"code0", false, true, "*"},      {"http500", false, false, "old"},
        {"array", false, true, "[1, 2]"},     {"notjson", false, true, "*"},    {"empty", false, false, ""},
        {"close", false, false, "old"},       {"truncated", false, false, "old"}, {"redirect", false, false, "old"},
    };
    QTemporaryDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Server and client are new for each mode, so a connection closed or cut short in one row
        // cannot disturb the next.
        RepositoryInMode peer;
        ASSERT_TRUE(peer.start(c.mode)) << peer.repository.error().toStdString();
        FakeRepository& repository = peer.repository;
        NetworkClient& client = peer.client;
        // Three recorders, because the list and the download are under way together and may finish
        // in either order; a shared one could not tell which of them completed twice.
        RepositoryCalls list, download, barrier;
        // Named after the mode, the target has no dot in its name. Any dot in the folder listing
        // further down therefore gives away a leftover temporary file.
        const QString target = scratch.filePath(QString::fromLatin1(c.mode));
        QFile targetFile(target);
        // Known content in place beforehand lets the end of the loop tell an untouched target from
        // an emptied or a replaced one.
        ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly) && targetFile.write("old") == 3);
        targetFile.close();
        client.sendRequest(QStringLiteral("packageListUser"), {}, list.callback());
        client.downloadFile(target, 1, download.callback());
        // Holds even for requests that fail early: a callback running inside the call would reach
        // a caller that has not finished setting up.
        EXPECT_TRUE(list.results.isEmpty() && download.results.isEmpty()) << "completed inside the call";
        ASSERT_TRUE(list.waitFor(1));
        ASSERT_TRUE(download.waitFor(1));
        EXPECT_EQ(list.results[0].ok, c.listOk) << list.results[0].errorText.toStdString();
        EXPECT_EQ(download.results[0].ok, c.downloadOk) << download.results[0].errorText.toStdString();
        // An array fails without any error text, as the envelope table also expects, so it is left
        // out here.
        if (!c.listOk && QByteArray(c.mode) != "array") {
            EXPECT_FALSE(list.results[0].errorText.isEmpty());
        }

        // The mode part asks for the ordinary list reply for this one request, whatever mode the
        // server was started in.
        client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "packageListUser"}}, barrier.callback());
        ASSERT_TRUE(barrier.waitFor(1));
        EXPECT_EQ(list.results.size(), 1);
        EXPECT_EQ(download.results.size(), 1);
        EXPECT_EQ(client.pendingCount(), 0);
        EXPECT_TRUE(repository.events(QStringLiteral("redirect-followed")).isEmpty());
        // Nothing but the targets is left in the folder.
        EXPECT_FALSE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).join(' ').contains('.'));
        // The refusal names the address the server pointed to, so the message is checked together
        // with the port. That nothing was requested there was checked just above.
        if (QByteArray(c.mode) == "redirect") {
            EXPECT_EQ(list.results[0].errorText, "Redirect to http://127.0.0.1:" + QString::number(repository.redirectPort())
                                                     + "/elsewhere not followed.");
        }
        if (!c.downloadOk) {
            // A failed download needs an error text, except in mode "empty", where an empty text
            // is accepted.
            EXPECT_FALSE(download.results[0].errorText.isEmpty() && QByteArray(c.mode) != "empty");
        }
        // A failed download keeps the old file; an empty body empties it.
        ASSERT_TRUE(targetFile.open(QIODevice::ReadOnly));
        const QByteArray landed = targetFile.readAll();
        targetFile.close();
        if (c.target == "*") {
            // For "*" the body is not spelled out in the table, so the check is that the old
            // content was replaced.
            EXPECT_NE(landed, "old");
        } else {
            EXPECT_EQ(landed, c.target);
        }
    }
}

// Deleting a client with unfinished requests must drop them silently: their callbacks may refer to
// things that go away together with the client.
TEST(ClientTestModes, StalledReplyEndsWithTheClientAndNoCallback)
{
    FakeRepository repository;
    ASSERT_TRUE(repository.start(QStringLiteral("stall"))) << repository.error().toStdString();
    RepositoryCalls calls;
    QTemporaryDir scratch;
    const QString target = scratch.filePath(QStringLiteral("stalled.bin"));
    {
        // Held in an inner block so that its end deletes the client while both requests are open.
        auto client = std::make_unique<NetworkClient>();
        client->setRepositoryUrl(repository.url());
        client->sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
        client->downloadFile(target, 3, calls.callback());
        // Both requests have to be at the server before the client goes, or the test would delete
        // one that had not sent anything yet.
        ASSERT_TRUE(repository.waitForEvent(QStringLiteral("request"), 2));
        EXPECT_EQ(client->pendingCount(), 2);
    }
    // The server sees both connections go once the client is deleted.
    ASSERT_TRUE(repository.waitForEvent(QStringLiteral("stall-ended"), 2));
    // Gives a callback that was queued during deletion the chance to run and be noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.results.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    // The folder listing includes hidden files, so a temporary file left from the stalled download
    // would show here as well.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(ClientTestFixture, DownloadLandsWholeAndChecked)
{
    // 3 * 1024 * 1024 + 17 is 3145745 bytes. The odd 17 keeps the size off any round block size,
    // so a short last block has to be written too.
    const QByteArray bytes = clientTestRandomBytes(3 * 1024 * 1024 + 17, 11);
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(repository.putFile(5, bytes));
    const QString target = scratch.filePath(QStringLiteral("pkg.tar.xz"));
    ASSERT_TRUE(writeFile(target, "old content"));

    QSignalSpy progress(&client, &NetworkClient::fileProgress);
    // toHex gives lower case and the client receives upper case, so the comparison has to ignore
    // case.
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
    // 64 digits is the length of a SHA-256 in hex, so the checksum has the right form and fails by
    // value.
    client.downloadFile(target, 5, calls.callback(), QString(64, QLatin1Char('0')));
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_FALSE(calls.results[1].ok);
    EXPECT_EQ(calls.results[1].errorText, "Checksum mismatch for " + target + ".");
    EXPECT_EQ(readFile(target), "old content");

    // A JSON error as the body is the file: written unchanged, a success.
    client.downloadFile(target, 99, calls.callback());
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_TRUE(calls.results[2].ok);
    // Id 99 was never put, so the server answers with its JSON error. With a target given, that
    // reply is stored and not interpreted.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(target))["errorText"].toString(), "no such file");
    // Without a target the reply is read as an envelope.
    client.downloadFile(QString(), 99, calls.callback());
    ASSERT_TRUE(calls.waitFor(4));
    EXPECT_FALSE(calls.results[3].ok);
    EXPECT_EQ(calls.results[3].errorText, "no such file");

    // Several at once, each to its own target.
    for (int id = 20; id < 24; ++id)
        ASSERT_TRUE(repository.putFile(id, clientTestRandomBytes(200000 + id, quint32(id))));
    // Size and seed both depend on the id: 20 gives 200020 bytes, 23 gives 200023. Bodies that
    // ended up in each other's targets would therefore not match.
    for (int id = 20; id < 24; ++id)
        client.downloadFile(scratch.filePath(QString::number(id)), id, calls.callback());
    // Four results came before these, so eight in all. The folder then holds pkg.tar.xz and the
    // files 20 to 23, the five entries counted at the end.
    ASSERT_TRUE(calls.waitFor(8));
    for (int id = 20; id < 24; ++id)
        EXPECT_TRUE(readFile(scratch.filePath(QString::number(id))) == clientTestRandomBytes(200000 + id, quint32(id)));
    // Nothing but the targets is left beside them.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// A download larger than the memory it may use streams through a bounded
// buffer to the disk.
TEST_F(ClientTestFixture, LargeDownloadStaysOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks resident";
#endif
    // 128 MiB, four times the 32 MiB by which memory may grow, so holding the whole body could not
    // pass unnoticed.
    const int size = 128 * 1024 * 1024;
    {
        // The buffer lives in this block alone and is freed before the baseline is read. Otherwise
        // its release during the download could hide growth. size / 4 is the number of 32-bit
        // words to fill.
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        ASSERT_TRUE(repository.putFile(9, bytes));
    }
    const QString target = scratch.filePath(QStringLiteral("large.bin"));
    // Both values are in KiB, which is why the limit at the end is written as 32 * 1024.
    const long baseline = residentKiB();
    long peak = baseline;
    // A consumer slower than the loopback network, as a busy disk would be.
    QObject::connect(&client, &NetworkClient::fileProgress, [&peak] {
        // Sampled at each progress step, because the peak falls in the middle of the transfer and
        // may be gone by its end. The lambda is connected without a context object, so it runs
        // inside the emit and the sleep holds up the client.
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

// A target that cannot be written fails the download before its body is
// reported, so a caller never starts its next download behind it; small
// bodies (held until complete) and large ones (streamed) alike.
TEST_F(ClientTestFixture, UnwritableTargetFails)
{
    // Seven bytes stay under heldDownloadBytes and the next body is one byte over it, so both ways
    // of taking in a body are covered.
    ASSERT_TRUE(repository.putFile(6, "payload"));
    ASSERT_TRUE(repository.putFile(7, clientTestRandomBytes(int(NetworkClient::heldDownloadBytes) + 1, 7)));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("a-folder"))));
    // Two ways to be unwritable: the parent folder does not exist, or the name is already taken by
    // a folder.
    const QString targets[] = {scratch.filePath(QStringLiteral("no/such/folder/file")),
                               scratch.filePath(QStringLiteral("a-folder"))};
    int completed = 0;
    for (const QString& target : targets) {
        for (int id : {6, 7}) {
            SCOPED_TRACE((target + QStringLiteral(" id ") + QString::number(id)).toStdString());
            int received = 0;
            // The last argument is called once the body is in. It has to stay silent here, as a
            // caller might start its next download from it.
            client.downloadFile(target, id, calls.callback(), QString(), [&]() { ++received; });
            // The recorder is shared by all four runs, so the number to wait for grows by one each
            // time.
            ASSERT_TRUE(calls.waitFor(++completed));
            EXPECT_FALSE(calls.results.last().ok);
            EXPECT_EQ(calls.results.last().errorText, "Failed to write out file " + target);
            EXPECT_EQ(received, 0);
        }
    }
    // The failed attempts must not have replaced or removed the folder that stood at the target's
    // name.
    EXPECT_TRUE(QFileInfo(targets[1]).isDir());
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
    // Never created, so the upload fails when the file is opened, although the address itself is
    // fine.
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
        // A new client per row, so that neither the address nor the plain HTTP permission carries
        // over to the next.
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
        // A refusal is known at once, yet the callback must still not run before the call has
        // returned.
        EXPECT_TRUE(results.results.isEmpty());
        ASSERT_TRUE(results.waitFor(1));
        // For the rows that go through it is enough that exactly one request arrived; how the
        // download ended is not looked at.
        if (c.errorText.isEmpty()) {
            EXPECT_EQ(repository.requests().size(), before + 1);
            continue;
        }
        EXPECT_FALSE(results.results[0].ok);
        EXPECT_EQ(results.results[0].errorText, c.errorText);
        // A refusal logs its error once, at severity 3, and no request line before it.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][0].toString(), c.errorText);
        EXPECT_EQ(messages[0][2].toInt(), 3);
        // An unchanged count proves that the request was stopped inside the client and not turned
        // down by the server.
        EXPECT_EQ(repository.requests().size(), before);
    }
}

// The build's address is the default; without one nothing is sent.
TEST(ClientTestDefaults, DefaultAddressIsTheBuildSetting)
{
    NetworkClient client;
    EXPECT_EQ(client.repositoryUrlText(), QStringLiteral(CLIENT_TEST_DEFAULT_URL));
    // An empty address replaces the default; the client does not fall back to the one from the
    // build.
    client.setRepositoryUrl(QString());
    RepositoryCalls calls;
    client.sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.results[0].errorText, "Repository address is not set.");
}

// A reply beyond the client's limit must end in a failure instead of filling memory. The ordinary
// request after it shows that the client still completes requests, and the count of two that the
// abort did not complete the first one again.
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
    // Filled through references from both callbacks, so the test has to wait for both entries
    // before it may leave this scope.
    QList<QString> order;
    client.sendRequest(QStringLiteral("packageListUser"), {}, [&](const NetworkResult& first) {
        order << QStringLiteral("first %1").arg(first.result.toList().size());
        // Started while the client is still inside the first callback, so the client's list of
        // open requests changes under it. "second no such account" shows that the inner request
        // got a reply of its own.
        client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "code0"}}, [&](const NetworkResult& second) {
            order << "second " + second.errorText;
        });
    });
    ASSERT_TRUE(waitForCondition([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (QList<QString>{"first 2", "second no such account"}));

    // No smart pointer, because the callback is what deletes it.
    auto* doomed = new NetworkClient;
    doomed->setRepositoryUrl(repository.url());
    bool called = false;
    doomed->sendRequest(QStringLiteral("packageListUser"), {}, [&](const NetworkResult&) {
        called = true;
        // The client is further down the call stack at this point, so after a callback returns it
        // must not touch its own members without knowing that it still exists.
        delete doomed;
    });
    ASSERT_TRUE(waitForCondition([&] { return called; }, 20000));
}

namespace {

// TCP_NODELAY of this process's connection from localPort to serverPort on
// 127.0.0.1; -1 when there is none.
int clientTestLowDelayOf(int localPort, int serverPort)
{
    // Linux lists a process's open descriptors here, one entry per number. This reaches sockets
    // that Qt's network classes keep to themselves.
    QDir folder(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because the entries for sockets lead to no regular file and would
    // otherwise be left out.
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_in own{}, peer{};
        socklen_t ownLength = sizeof own, peerLength = sizeof peer;
        // Descriptors that are no sockets fail in getsockname, other address families are skipped,
        // and listening sockets fail in getpeername as they have no peer.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 || own.sin_family != AF_INET
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        // Ports come in network byte order. The local port is compared first, so that the server's
        // end of the same connection, which has the two swapped, is not taken for the client's.
        if (ntohs(own.sin_port) != localPort || ntohs(peer.sin_port) != serverPort)
            continue;
        int on = 0;
        socklen_t onLength = sizeof on;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onLength) == 0 ? on : -1;
    }
    return -1;
}

// For a socket the test holds itself. Returns the option's value, or -1 if it cannot be read, for
// instance because the socket is not open.
int clientTestLowDelayOf(const QTcpSocket& socket)
{
    int on = 0;
    socklen_t onLength = sizeof on;
    return ::getsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, &onLength) == 0 ? on : -1;
}

} // namespace

// Requests one after another stay on one connection, which carries
// TCP_NODELAY: the form, written after the header, is not held back until
// the server's delayed acknowledgement.
TEST_F(ClientTestFixture, SequentialRequestsShareOneLowDelayConnection)
{
    ASSERT_TRUE(repository.putFile(1, clientTestRandomBytes(100 * 1024, 3)));
    // Together with the client's own port, which the server records as peerPort, this identifies
    // one connection.
    const int serverPort = QUrl(repository.url()).port();
    // The address as a number and as a name.
    QString byName = repository.url();
    // A name has to be resolved first, so the client cannot read the address to look for from the
    // URL itself.
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const int count = 5;
    for (const QString& url : {repository.url(), byName}) {
        SCOPED_TRACE(url.toStdString());
        NetworkClient own;
        own.setRepositoryUrl(url);
        RepositoryCalls results;
        const int before = repository.requests().size();
        // Lists at 0, 2 and 4, downloads at 1 and 3, so the connection has to survive a change of
        // kind in both directions. Each result is awaited before the next request, since two at
        // once could open a second connection.
        for (int i = 0; i < count; ++i) {
            if (i % 2)
                own.downloadFile(scratch.filePath(QStringLiteral("kept.bin")), 1, results.callback());
            else
                own.sendRequest(QStringLiteral("packageListUser"), {}, results.callback());
            ASSERT_TRUE(results.waitFor(i + 1));
            EXPECT_TRUE(results.results[i].ok) << i;
        }
        const QList<QJsonObject> requests = repository.requests().mid(before);
        ASSERT_EQ(requests.size(), count);
        // The client's port as the server sees it. The same port for all five requests means that
        // they came over one connection.
        const int port = requests[0][QStringLiteral("peerPort")].toInt();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(requests[i][QStringLiteral("peerPort")].toInt(), port) << "request " << i;
            for (const QJsonValue& header : requests[i][QStringLiteral("headers")].toArray()) {
                if (header[0].toString().compare(QLatin1String("Connection"), Qt::CaseInsensitive) == 0) {
                    // A request that asked for the connection to be closed would defeat its reuse.
                    EXPECT_NE(header[1].toString().toLower(), "close") << "request " << i;
                }
            }
        }
        // Read after the last request: 1 means that the connection is still open and has the
        // option set, 0 that it is not set, -1 that the connection is gone.
        EXPECT_EQ(clientTestLowDelayOf(port, serverPort), 1);
    }
}

// Only connections to the given address and port are touched.
TEST(LowDelaySocketsTest, OnlyConnectionsToTheEndpoint)
{
    QTcpServer wanted, other;
    // No port is given, so the system picks a free one for each server and the two differ.
    ASSERT_TRUE(wanted.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QTcpSocket toWanted, toOther;
    toWanted.connectToHost(QHostAddress::LocalHost, wanted.serverPort());
    toOther.connectToHost(QHostAddress::LocalHost, other.serverPort());
    ASSERT_TRUE(toWanted.waitForConnected(5000));
    ASSERT_TRUE(toOther.waitForConnected(5000));
    // The option has to be off at first, or the 1 found later would prove nothing about
    // setLowDelayTowards.
    ASSERT_EQ(clientTestLowDelayOf(toWanted), 0);

    // Another host at the same port, no host at all.
    EXPECT_EQ(setLowDelayTowards({QHostAddress(QStringLiteral("192.0.2.1"))}, wanted.serverPort()), 0);
    EXPECT_EQ(setLowDelayTowards({}, wanted.serverPort()), 0);
    EXPECT_EQ(clientTestLowDelayOf(toWanted), 0);

    // The return value is the number of connections matched. toOther goes to the same address but
    // another port, so the count is 1, not 2. The last call gives the address in its IPv6-mapped
    // form, which has to match an IPv4 connection too.
    EXPECT_EQ(setLowDelayTowards({QHostAddress(QHostAddress::LocalHost)}, wanted.serverPort()), 1);
    EXPECT_EQ(clientTestLowDelayOf(toWanted), 1);
    EXPECT_EQ(clientTestLowDelayOf(toOther), 0);
    // Already set: still counted.
    EXPECT_EQ(setLowDelayTowards({QHostAddress(QStringLiteral("::ffff:127.0.0.1"))}, wanted.serverPort()), 1);
}

// A download reports its body first (so the caller may request the next
// file), then completes once its file is on disk; a later download's outcome,
// even one that fails at once, is reported after it.
TEST_F(ClientTestFixture, DownloadsCompleteInOrderOnceOnDisk)
{
    const QByteArray bytes = clientTestRandomBytes(100 * 1024, 5);
    ASSERT_TRUE(repository.putFile(1, bytes));
    const QString target = scratch.filePath(QStringLiteral("first.bin"));
    // Its folder does not exist, so this download can fail without waiting for a body. That makes
    // it the one that might overtake the first.
    const QString unwritable = scratch.filePath(QStringLiteral("no-such-folder/second.bin"));
    QStringList order;
    // The first lambda runs on completion, the last one when the body is in; the empty QString
    // between them means that no checksum is asked for.
    client.downloadFile(
        target, 1,
        [&](const NetworkResult& result) {
            // Reads the file inside the callback, so "first 1 1" says that the download succeeded
            // and that its full content could already be read.
            order << QStringLiteral("first %1 %2").arg(result.ok).arg(readFile(target) == bytes);
        },
        QString(),
        [&]() {
            // 0 is expected: the body is in, but the file has not yet taken its final name.
            order << QStringLiteral("received, target there: %1").arg(QFile::exists(target));
            // Started before the first download has completed, so its failure has to wait until
            // the first result has been delivered.
            client.downloadFile(unwritable, 1, [&](const NetworkResult& result) {
                order << "second " + result.errorText;
            });
        });
    ASSERT_TRUE(waitForCondition([&] { return order.size() == 3; }, 20000)) << order.join('|').toStdString();
    EXPECT_EQ(order, (QStringList{"received, target there: 0", "first 1 1",
                                  "second Failed to write out file " + unwritable}));
    EXPECT_EQ(client.pendingCount(), 0);
}

// A file that cannot take its name after the body was reported fails the
// download and leaves nothing behind.
TEST_F(ClientTestFixture, CommitFailingAfterTheBodyFailsTheDownload)
{
    ASSERT_TRUE(repository.putFile(1, clientTestRandomBytes(100 * 1024, 6)));
    const QString folder = scratch.filePath(QStringLiteral("gone"));
    // The folder exists when the download starts, so opening the file succeeds and the failure can
    // come no earlier than the final step.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/file.bin");
    int received = 0;
    client.downloadFile(target, 1, calls.callback(), QString(), [&]() {
        ++received;
        // Runs between the arrival of the body and the moment the file takes its name, and removes
        // the folder that name lies in.
        QDir(folder).removeRecursively();
    });
    ASSERT_TRUE(calls.waitFor(1));
    // The body was reported here, unlike for a target that cannot be opened at all. A caller
    // therefore has to wait for the completion to know the outcome.
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(calls.results[0].ok);
    EXPECT_EQ(calls.results[0].errorText, "Failed to write out file " + target);
    EXPECT_FALSE(QFile::exists(target));
}

// A client deleted as soon as a body is reported still puts the file on
// disk: the caller was told the body is in.
TEST_F(ClientTestFixture, ClientDeletedAtTheBodyStillWritesTheFile)
{
    const QByteArray bytes = clientTestRandomBytes(100 * 1024, 8);
    ASSERT_TRUE(repository.putFile(1, bytes));
    const QString target = scratch.filePath(QStringLiteral("kept.bin"));
    auto* doomed = new NetworkClient;
    doomed->setRepositoryUrl(repository.url());
    bool received = false;
    // The completion callback is left empty, since whether it still runs after the deletion is not
    // part of this check.
    doomed->downloadFile(target, 1, [](const NetworkResult&) {}, QString(), [&]() {
        received = true;
        delete doomed;
    });
    ASSERT_TRUE(waitForCondition([&] { return received; }, 20000));
    // Read without another wait, so the file must be complete as soon as the condition is seen.
    // With the client gone, nothing may be left for it to finish later.
    EXPECT_EQ(readFile(target), bytes);
}

// Every connection that carries requests gets TCP_NODELAY: the first, one
// opening after the server closed the kept one, and one more opened for two
// requests at once.
TEST_F(ClientTestFixture, EveryConnectionToTheRepositoryGetsLowDelay)
{
    ASSERT_TRUE(repository.putFile(1, clientTestRandomBytes(100 * 1024, 9)));
    const int serverPort = QUrl(repository.url()).port();
    const QString target = scratch.filePath(QStringLiteral("low.bin"));
    // The client's port of the newest recorded request, which names the connection it used.
    const auto lastPort = [&]() { return repository.requests().last()[QStringLiteral("peerPort")].toInt(); };
    int done = 0;
    client.downloadFile(target, 1, calls.callback());
    ASSERT_TRUE(calls.waitFor(++done));
    const int first = lastPort();
    EXPECT_EQ(clientTestLowDelayOf(first, serverPort), 1);
    // In this mode the server closes the connection without a usable reply. The request fails, and
    // the kept connection is gone with it.
    client.sendRequest(QStringLiteral("packageListUser"), {{"mode", "close"}}, calls.callback());
    ASSERT_TRUE(calls.waitFor(++done));
    EXPECT_FALSE(calls.results.last().ok);
    for (int i = 0; i < 2; ++i) {
        client.downloadFile(target, 1, calls.callback());
        ASSERT_TRUE(calls.waitFor(++done));
        EXPECT_TRUE(calls.results.last().ok);
    }
    const int replacing = lastPort();
    // A different port confirms that a new connection was opened; otherwise the check below would
    // look at the first one again.
    EXPECT_NE(replacing, first);
    EXPECT_EQ(clientTestLowDelayOf(replacing, serverPort), 1);

    const int before = repository.requests().size();
    // Started together, so the client may need a second connection beside the kept one.
    client.downloadFile(scratch.filePath(QStringLiteral("a.bin")), 1, calls.callback());
    client.downloadFile(scratch.filePath(QStringLiteral("b.bin")), 1, calls.callback());
    done += 2;
    ASSERT_TRUE(calls.waitFor(done));
    for (int i = 0; i < 3; ++i) {
        client.downloadFile(target, 1, calls.callback());
        ASSERT_TRUE(calls.waitFor(++done));
        EXPECT_TRUE(calls.results.last().ok);
    }
    // The two parallel downloads and the three after them make five requests; the set keeps each
    // port used once.
    QSet<int> ports;
    for (const QJsonObject& request : repository.requests().mid(before))
        ports.insert(request[QStringLiteral("peerPort")].toInt());
    int open = 0;
    // qAsConst keeps the range loop from detaching the set.
    for (int port : qAsConst(ports)) {
        const int on = clientTestLowDelayOf(port, serverPort);
        // -1 means that the connection has been closed in the meantime, so there is no option left
        // to read.
        if (on != -1) {
            ++open;
            EXPECT_EQ(on, 1) << "port " << port;
        }
    }
    // Without this the loop would also pass if all the connections were already closed and nothing
    // had been checked.
    EXPECT_GE(open, 1);
}
