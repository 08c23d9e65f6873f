#include "ZurerareTransfer.h"

#include "AgentStandIn.h"
#include "FolderFiles.h"
#include "ZurerareService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

// The transfer against the stand-in agent, inside a network namespace of its own.
class ZurerareTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string failure = AgentStandIn::enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        // Created after the network switch, because on Linux a thread inherits the namespace of
        // the thread that starts it; a worker started earlier would stay outside and not find the
        // agent.
        transfer.reset(new ZurerareTransfer);
        transfer->setConnectionParams(QStringLiteral("127.0.0.1"), QStringLiteral("root"),
                                      QStringLiteral("secret"), 1000);
        // The transfer is also the context object, so Qt queues the lambda to the thread the
        // transfer lives in. Without it the lambda would run directly on the emitting worker and
        // the lists would need a lock.
        QObject::connect(transfer.get(), &AbstractTransfer::updateProgress, transfer.get(),
                         [this](int value, int max) {
                             events << QStringLiteral("bar %1/%2").arg(value).arg(max);
                         });
        // Ordinary progress lines are dropped; just the final ones enter the list, which keeps
        // exact comparisons of its tail possible.
        QObject::connect(transfer.get(), &AbstractTransfer::progress, transfer.get(),
                         [this](const QString& line, bool finish) {
                             if (finish)
                                 events << "final " + line;
                         });
        QObject::connect(transfer.get(), &AbstractTransfer::Message, transfer.get(),
                         [this](const QString& text, const QString&, int severity) {
                             events << QStringLiteral("message %1 %2").arg(severity).arg(text);
                         });
        QObject::connect(transfer.get(), &AbstractTransfer::ftpRaw, transfer.get(),
                         [this](const QString& line, bool) { raw << line; });
        // The lambdas run on this thread: the transfer emits from the client's worker.
    }

    // Runs upload or download and waits for done and the queued completion
    // callback; -1 when they do not come.
    int run(bool upload)
    {
        // Both start at -1, meaning not reported yet, which is distinct from the result codes 0 to
        // 3 that the tests expect.
        int doneCode = -1;
        int called = -1;
        const QMetaObject::Connection connection = QObject::connect(
            transfer.get(), qOverload<int>(&AbstractTransfer::done), transfer.get(),
            [&](int code) { doneCode = code; });
        transfer->setDoneCallback([&](AbstractTransfer::FinishCode code) { called = code; });
        EXPECT_TRUE(upload ? transfer->upload(false) : transfer->download(false));
        QElapsedTimer timer;
        timer.start();
        // Waits for both reports, since the signal and the callback are delivered separately and
        // one may come before the other.
        while ((called < 0 || doneCode < 0) && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The lambda refers to a local of this call, so the connection must be cut before
        // returning; otherwise the next run would write to a variable that no longer exists.
        QObject::disconnect(connection);
        // Also equal when neither report came, as both are still -1; the caller's check of the
        // returned code then fails.
        EXPECT_EQ(called, doneCode);
        return called;
    }

    // Keeps the order of the request's file array, so a comparison checks the sending order as
    // well as the names.
    static QStringList names(const QJsonObject& request)
    {
        QStringList out;
        for (const QJsonValue& file : request.value(QStringLiteral("files")).toArray())
            out << file.toObject().value(QStringLiteral("name")).toString();
        return out;
    }

    AgentStandIn agent;
    QStringList events;
    QStringList raw;
    std::unique_ptr<ZurerareTransfer> transfer; // goes first: it signals while stopping
};

TEST_F(ZurerareTransferTest, UploadArrivesInInstallOrderWithProgress)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    const QString local = agent.workFolder(QStringLiteral("pkg")) + '/';
    QByteArray big(5000, '\0');
    // The values wrap at 256, so index 36 gives 255 and index 37 gives 6. Over 5000 bytes every
    // byte value occurs, zero included, which would expose a transfer that treats contents as
    // text.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + 3);
    ASSERT_TRUE(writeTestFile(local + "state.ubjson", "{state}"));
    ASSERT_TRUE(writeTestFile(local + "x_afterInstall", "#!/bin/sh\necho after\n"));
    ASSERT_TRUE(writeTestFile(local + "core.bin", big));
    ASSERT_TRUE(writeTestFile(local + "x_beforeInstall", "#!/bin/sh\necho before\n"));
    ASSERT_TRUE(writeTestFile(local + "need_update", ""));
    transfer->setTargetDir(local, QStringLiteral("/opt/velmar/Configure"));
    // Listed out of order on purpose of the check below: state.ubjson is first here but last in
    // the request, and x_beforeInstall moves from fourth place to first.
    transfer->setFiles(
        {"state.ubjson", "x_afterInstall", "core.bin", "x_beforeInstall", "need_update"});

    ASSERT_EQ(run(true), 0) << events.join('|').toStdString();
    const QList<QJsonObject> requests = agent.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value("command").toInt(), 2);
    // The 5000-byte file makes the request too large for one part; the same count returns in the
    // "bar 2/2" event.
    EXPECT_EQ(requests[0].value("parts").toInt(), 2);
    EXPECT_EQ(names(requests[0]), (QStringList{"x_beforeInstall", "core.bin", "x_afterInstall",
                                               "need_update", "state.ubjson"}));
    // The agent maps an absolute remote path to the same path below its sandbox folder.
    const QString target = agent.sandbox() + "/opt/velmar/Configure/";
    EXPECT_EQ(readTestFile(target + "core.bin"), big);
    EXPECT_EQ(readTestFile(target + "need_update"), QByteArray());
    EXPECT_EQ(readTestFile(target + "state.ubjson"), QByteArray("{state}"));

    // The bar starts empty and follows the parts sent; then the final lines.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), "bar 0/100");
    EXPECT_TRUE(events.contains("bar 2/2")) << events.join('|').toStdString();
    // The final line must come before the closing message; this can be checked because both
    // signals feed the same list.
    EXPECT_EQ(events.mid(events.size() - 2),
              (QStringList{"final Finished", "message 6 Successful upload to 127.0.0.1"}));
    // A successful run empties the file list, so a caller that reuses the object has to list its
    // files again.
    EXPECT_TRUE(transfer->getFiles().isEmpty());
    EXPECT_EQ(raw.first(), "Uploading files...");
    for (const QString& line : qAsConst(raw))
        EXPECT_FALSE(line.contains("secret"));
}

TEST_F(ZurerareTransferTest, ReusedObjectRunsEachListOnce)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    const QString first = agent.workFolder(QStringLiteral("first")) + '/';
    const QString second = agent.workFolder(QStringLiteral("second")) + '/';
    ASSERT_TRUE(writeTestFile(first + "one.bin", "1"));
    ASSERT_TRUE(writeTestFile(second + "two.bin", "2"));

    transfer->setTargetDir(first, QStringLiteral("/a"));
    transfer->setFiles({"one.bin"});
    ASSERT_EQ(run(true), 0);
    // Gives full local and remote paths, so the file goes to /b although the target folder is
    // still /a.
    transfer->addFile(second + "two.bin", QStringLiteral("/b/two.bin"));
    ASSERT_EQ(run(true), 0);
    // Nothing listed: an empty request, still its own reply.
    ASSERT_EQ(run(true), 0);

    const QList<QJsonObject> requests = agent.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(names(requests[0]), QStringList{"one.bin"});
    // The first file is not sent again, which shows that the list of the earlier run is gone.
    EXPECT_EQ(names(requests[1]), QStringList{"two.bin"});
    EXPECT_EQ(names(requests[2]), QStringList{});
    EXPECT_EQ(readTestFile(agent.sandbox() + "/b/two.bin"), QByteArray("2"));
}

TEST_F(ZurerareTransferTest, DownloadStoresUnderLocalDir)
{
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    // Placed in the sandbox at the path the download will ask for, the reverse of the upload case.
    ASSERT_TRUE(writeTestFile(agent.sandbox() + "/var/log/app.log", "remote text"));
    const QString local = agent.workFolder(QStringLiteral("down")) + '/';
    transfer->setTargetDir(local, QStringLiteral("/var/log"));
    transfer->setFiles({"app.log"});
    ASSERT_EQ(run(false), 0) << events.join('|').toStdString();
    EXPECT_EQ(readTestFile(local + "app.log"), QByteArray("remote text"));
    EXPECT_EQ(raw.first(), "Downloading file...");
    EXPECT_TRUE(transfer->getFiles().isEmpty());
}

// Three runs on one object tell the failure codes apart: 1 for no connection, 2 for an error
// reported by the agent, 3 for a local file that cannot be read.
TEST_F(ZurerareTransferTest, FailuresGiveTheirCodes)
{
    // No agent listening: a connection failure, no "Finished".
    const QString local = agent.workFolder(QStringLiteral("f")) + '/';
    ASSERT_TRUE(writeTestFile(local + "a.bin", "a"));
    // The folder pair is set once and serves all three runs, while the file list is set anew
    // before each.
    transfer->setTargetDir(local, QStringLiteral("/x"));
    transfer->setFiles({"a.bin"});
    EXPECT_EQ(run(true), 1);
    EXPECT_FALSE(events.contains("final Finished"));
    EXPECT_EQ(events.last(), "message 3 Failed upload to 127.0.0.1");

    // The agent refuses: its message reaches a final line.
    events.clear();
    ASSERT_TRUE(agent.start({"--fail-message", "disk full"})) << agent.error().toStdString();
    transfer->setFiles({"a.bin"});
    EXPECT_EQ(run(true), 2);
    // The events were cleared before this run, so a match cannot stem from the failed connection
    // above.
    const QStringList finals = events.filter("final ");
    ASSERT_FALSE(finals.isEmpty());
    EXPECT_TRUE(finals.last().contains("Transfer error:")) << finals.join('|').toStdString();
    EXPECT_TRUE(finals.last().contains("disk full"));

    // A missing local file: a local error and no frame at the agent.
    const int before = agent.requests().size();
    transfer->setFiles({"missing.bin"});
    EXPECT_EQ(run(true), 3);
    // An unchanged count shows that the missing file is noticed before anything is sent, so the
    // agent does not receive a partial request.
    EXPECT_EQ(agent.requests().size(), before);
}

} // namespace
