/*
 * Tests what AbstractTransfer does for its subclasses: completing folder paths, splitting file
 * paths, ordering the file list and reporting the end of a run. The path and order tests feed
 * tables of inputs through the setters and compare what the getters return. The completion tests
 * use a subclass that emits done from inside upload, then process events to let the queued message
 * and callback through. The translation test installs a translator for the whole application and
 * has to remove it again, because other tests compare the English texts.
 */
#include "AbstractTransfer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

// The catalogue lives in a static library; its resource is registered here.
static void initTranslations()
{
    // The macro declares a function at global scope, so it cannot be used inside a namespace. This
    // is why the helper stands outside the unnamed one below.
    Q_INIT_RESOURCE(RemoteControl);
}

namespace {

// A transfer whose run ends as soon as it starts, with a chosen code.
class EndingTransfer : public AbstractTransfer
{
public:
    int code = 0;
    bool upload(bool) override
    {
        // The signal goes out while upload is still on the stack, which lets a test check that
        // nothing but done happens before the event loop runs.
        emit done(code);
        return true;
    }
};

struct TargetDirCase
{
    const char* local;
    const char* remote;
    const char* expectLocal;
    const char* expectRemote;
};

// A "/" is added unless the path already ends in "/" or "\", and existing backslashes stay as they
// are. The two sides differ on empty input: an empty remote folder becomes "/", while an empty
// local folder stays empty.
TEST(AbstractTransferTest, SetTargetDirCompletesSeparators)
{
    const TargetDirCase cases[] = {
        {"C:\\out", "", "C:\\out/", "/"},
        {"", "/home/x", "", "/home/x/"},
        {"/a/", "/b\\", "/a/", "/b\\"},
        {"a\\", "/", "a\\", "/"},
        {"rel", "Configure", "rel/", "Configure/"},
    };
    for (const TargetDirCase& c : cases) {
        AbstractTransfer transfer;
        transfer.setTargetDir(QString::fromUtf8(c.local), QString::fromUtf8(c.remote));
        EXPECT_EQ(transfer.getLocalDir(), QString::fromUtf8(c.expectLocal)) << c.local;
        EXPECT_EQ(transfer.getRemoteDir(), QString::fromUtf8(c.expectRemote)) << c.remote;
    }
}

struct AddFileCase
{
    const char* local;
    const char* remote;
    const char* expectLocalDir;
    const char* expectRemoteDir;
    const char* name;
    const char* target;
};

// The local path is split at its last separator, with backslashes turned into "/". For
// "D:\pkg\x.tar" to "/tmp/y.tar" the folders become "D:/pkg/" and "/tmp/", the list holds "x.tar",
// and targetName maps "x.tar" to "y.tar".
TEST(AbstractTransferTest, AddFileSetsFoldersNameAndRename)
{
    const AddFileCase cases[] = {
        {"D:\\pkg\\x.tar", "/tmp/y.tar", "D:/pkg/", "/tmp/", "x.tar", "y.tar"},
        {"/home/u/build/app", "/opt/bin/app", "/home/u/build/", "/opt/bin/", "app", "app"},
        {"C:/a/b/c.zip", "rel/d.zip", "C:/a/b/", "rel/", "c.zip", "d.zip"},
        // A bare name has no folder: it must not be read from the root.
        {"x.tar", "/tmp/x.tar", "", "/tmp/", "x.tar", "x.tar"},
    };
    for (const AddFileCase& c : cases) {
        AbstractTransfer transfer;
        transfer.addFile(QString::fromUtf8(c.local), QString::fromUtf8(c.remote));
        EXPECT_EQ(transfer.getLocalDir(), QString::fromUtf8(c.expectLocalDir)) << c.local;
        EXPECT_EQ(transfer.getRemoteDir(), QString::fromUtf8(c.expectRemoteDir)) << c.local;
        EXPECT_EQ(transfer.getFiles(), QStringList{QString::fromUtf8(c.name)}) << c.local;
        EXPECT_EQ(transfer.targetName(QString::fromUtf8(c.name)), QString::fromUtf8(c.target));
    }
}

// addFile adds to the list that setFiles left, while setFiles replaces the list and forgets the
// renames. So "x.tar" first goes out as "y.tar" and, after the second setFiles, under its own name
// again.
TEST(AbstractTransferTest, AddFileAppendsAndSetFilesDropsRenames)
{
    AbstractTransfer transfer;
    transfer.setFiles({QStringLiteral("first")});
    transfer.addFile(QStringLiteral("D:\\pkg\\x.tar"), QStringLiteral("/tmp/y.tar"));
    transfer.addFile(QStringLiteral("D:\\pkg\\z.tar"), QStringLiteral("/tmp/w.tar"));
    EXPECT_EQ(transfer.getFiles(), (QStringList{"first", "x.tar", "z.tar"}));
    EXPECT_EQ(transfer.targetName(QStringLiteral("z.tar")), QStringLiteral("w.tar"));
    EXPECT_EQ(transfer.targetName(QStringLiteral("first")), QStringLiteral("first"));

    transfer.setFiles({QStringLiteral("x.tar")});
    EXPECT_EQ(transfer.targetName(QStringLiteral("x.tar")), QStringLiteral("x.tar"));
}

// Empty parts between slashes are dropped, so "a//b///c" gives "a/b" and "c", and a trailing slash
// does not produce an empty name. "/x" keeps "/" as its folder, but "/" alone has neither folder
// nor name. Blanks around the name are trimmed.
TEST(AbstractTransferTest, DirOfPathAndNameOfPath)
{
    const struct
    {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"/a/b/c", "/a/b", "c"},
        {"c", "", "c"},
        {"/home/config/", "/home", "config"},
        {"/", "", ""},
        {"", "", ""},
        {"a//b///c", "a/b", "c"},
        {"/x", "/", "x"},
        {"/a/ spaced name ", "/a", "spaced name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dirOfPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.dir)) << c.path;
        EXPECT_EQ(nameOfPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
    }
}

// The expected order is beforeInstall, beforeUpdate, payload, after hooks, need_update, then
// state. A missing group is skipped, and files of one group keep the order they were given in:
// "p2" stays ahead of "p1".
TEST(AbstractTransferTest, SetFilesPutsInstallOrder)
{
    const struct
    {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"state.ubjson", "a_afterInstall", "core.ubjson", "b_beforeInstall", "need_update"},
         {"b_beforeInstall", "core.ubjson", "a_afterInstall", "need_update", "state.ubjson"}},
        {{"a", "b_afterInstall", "c_beforeInstall", "state", "d_beforeUpdate", "need_update"},
         {"c_beforeInstall", "d_beforeUpdate", "a", "b_afterInstall", "need_update", "state"}},
        // Marker and state groups only by the part before the first ".".
        {{"state.ubjson", "DOF_stateMachine.ubjson", "need_update", "x_need_update.txt",
          "state_old.bin"},
         {"DOF_stateMachine.ubjson", "x_need_update.txt", "state_old.bin", "need_update",
          "state.ubjson"}},
        // Stable inside each group; hooks of both kinds around the payload.
        {{"p2", "z_afterUpdate", "p1", "y_afterUpdate", "q_beforeUpdate", "r_beforeInstall"},
         {"r_beforeInstall", "q_beforeUpdate", "p2", "p1", "z_afterUpdate", "y_afterUpdate"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        AbstractTransfer transfer;
        transfer.setFiles(c.in);
        EXPECT_EQ(transfer.getFiles(), c.out) << c.in.join(',').toStdString();
    }
}

TEST(AbstractTransferTest, BaseRunsNothing)
{
    AbstractTransfer transfer;
    EXPECT_FALSE(transfer.upload(true));
    EXPECT_FALSE(transfer.download(true));
}

// done comes first; the message and then the callback follow one event-loop
// turn later, never while the emitting code is still running.
TEST(AbstractTransferTest, CompletionIsQueuedAfterDone)
{
    const struct
    {
        int code;
        const char* message;
        int severity;
    } cases[] = {
        {0, "Successful upload to 10.0.0.5", 6},
        {1, "Failed upload to 10.0.0.5", 3},
        {2, "Failed upload to 10.0.0.5", 3},
        {3, "Failed upload to 10.0.0.5", 3},
    };
    for (const auto& c : cases) {
        EndingTransfer transfer;
        transfer.code = c.code;
        // A recognisable password is set so that the check at the end of the loop can find it if
        // it leaks into a reported text.
        transfer.setConnectionParams(QStringLiteral("10.0.0.5"), QStringLiteral("u"),
                                     QStringLiteral("secret"), 100);
        QStringList events;
        QObject::connect(&transfer, &AbstractTransfer::done,
                         [&](int code) { events << QStringLiteral("done %1").arg(code); });
        QObject::connect(&transfer, &AbstractTransfer::Message,
                         [&](const QString& text, const QString& extra, int severity) {
                             events << QStringLiteral("message %1|%2|%3")
                                           .arg(text, extra)
                                           .arg(severity);
                         });
        transfer.setDoneCallback([&](AbstractTransfer::FinishCode code) {
            events << QStringLiteral("callback %1").arg(int(code));
        });

        ASSERT_TRUE(transfer.upload(false));
        // upload has returned, yet only done may have been seen; the message and the callback are
        // still waiting in the event queue.
        EXPECT_EQ(events, QStringList{QStringLiteral("done %1").arg(c.code)});
        QCoreApplication::processEvents();
        // The two bars with nothing between them show that the second text of the message is
        // empty. Code 0 gives severity 6, while codes 1, 2 and 3 share one failure text and
        // severity 3.
        const QStringList expected{
            QStringLiteral("done %1").arg(c.code),
            QStringLiteral("message %1||%2").arg(QString::fromUtf8(c.message)).arg(c.severity),
            QStringLiteral("callback %1").arg(c.code)};
        EXPECT_EQ(events, expected);
        for (const QString& e : qAsConst(events))
            EXPECT_FALSE(e.contains(QStringLiteral("secret")));
    }
}

// Both runs end before events are processed, so two completions wait at once. Each must carry the
// code of its own run, although transfer.code has changed since the first.
TEST(AbstractTransferTest, CallbackStaysSetAcrossRuns)
{
    EndingTransfer transfer;
    QList<int> codes;
    transfer.setDoneCallback([&](AbstractTransfer::FinishCode code) { codes << int(code); });
    transfer.code = 1;
    transfer.upload(false);
    transfer.code = 0;
    transfer.upload(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(codes, (QList<int>{1, 0}));
}

TEST(AbstractTransferTest, CompletionMessageIsTranslated)
{
    initTranslations();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/RemoteControl/RemoteControl.qm")));
    QCoreApplication::installTranslator(&translator);

    EndingTransfer transfer;
    transfer.setConnectionParams(QStringLiteral("plc1"), QString(), QString(), 100);
    QStringList messages;
    QObject::connect(&transfer, &AbstractTransfer::Message,
                     [&](const QString& text) { messages << text; });
    transfer.code = 2;
    transfer.upload(false);
    transfer.code = 0;
    transfer.upload(false);
    QCoreApplication::processEvents();
    // Removed only after the queued messages have been delivered, and before the checks, so that a
    // failed check cannot leave it installed for later tests.
    QCoreApplication::removeTranslator(&translator);

    // The failed run with code 2 was started first, so its text comes first. The host name is
    // filled into the translated text.
    EXPECT_EQ(messages, (QStringList{QString::fromUtf8("Ошибка при загрузке на plc1"),
                                     QString::fromUtf8("Успешно загружено на plc1")}));
}

} // namespace
