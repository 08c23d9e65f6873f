/*
 * Exercises a transfer that copies files between two local folders and, on upload, runs hook
 * scripts from the target folder. The fixture builds the folders, collects progress lines and
 * turns the asynchronous run into a finish code. Hooks append to a log kept outside both folders,
 * which shows what ran, where, and which files were present at that moment. A run consumes its
 * file list, so each test sets or adds files before starting the next one.
 */
#include "LocalTransfer.h"

#include "FolderFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// A sandbox with a workstation folder "local/" and a target folder "remote/".
// Hook scripts append "<name> <working folder> <files present>" to "hooks.log".
class LocalTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        // Both paths end in a slash because the tests build file names by plain concatenation, as
        // in local + "core.ubjson".
        local = sandbox.filePath(QStringLiteral("local")) + QLatin1Char('/');
        remote = sandbox.filePath(QStringLiteral("remote")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(local));
        ASSERT_TRUE(QDir().mkpath(remote));
        transfer.setTargetDir(local, remote);
        QObject::connect(&transfer, &AbstractTransfer::progress,
                         [this](const QString& line, bool finish) {
                             lines << (finish ? QStringLiteral("final ") : QString()) + line;
                         });
    }

    // Builds a script that logs its own name, its working folder and the listing on one line. The
    // log path is absolute, so the entry lands in the same file whatever folder the hook runs in.
    // The tail is appended after the logging command.
    QByteArray recordingHook(const QByteArray& tail = QByteArray()) const
    {
        return "#!/bin/sh\necho \"$(basename \"$0\") $(pwd) $(ls | tr '\\n' ' ')\" >> '" +
               QFile::encodeName(sandbox.filePath(QStringLiteral("hooks.log"))) + "'\n" + tail;
    }

    QStringList hookLog() const
    {
        const QByteArray text = readTestFile(sandbox.filePath(QStringLiteral("hooks.log")));
        // readTestFile reports an absent file with this marker text, which here means that no hook
        // has run.
        if (text == "<missing>")
            return {};
        // The script turns the newline after each listed name into a space, so every entry ends in
        // a blank. Each line is trimmed to let the tests compare exact text.
        QStringList out = QString::fromUtf8(text).trimmed().split(QLatin1Char('\n'));
        for (QString& line : out)
            line = line.trimmed();
        return out;
    }

    // Runs the transfer and returns its finish code; -1 when done never came.
    int run(bool upload = true)
    {
        // The spy must exist before the start, and the next check relies on it to show that
        // nothing finished inside the call.
        QSignalSpy done(&transfer, qOverload<int>(&AbstractTransfer::done));
        EXPECT_TRUE(upload ? transfer.upload(false) : transfer.download(false));
        EXPECT_TRUE(done.isEmpty()) << "the copy must start from the event loop";
        if (!done.wait(30000) || done.size() != 1)
            return -1;
        return done.first().first().toInt();
    }

    // Declared first and so destroyed last: the transfer is gone before its folders are removed.
    QTemporaryDir sandbox;
    QString local;
    QString remote;
    LocalTransfer transfer;
    QStringList lines;
};

TEST_F(LocalTransferTest, UploadRunsCopiedHooksInInstallOrder)
{
    ASSERT_TRUE(writeTestFile(local + "pkg_beforeInstall", recordingHook()));
    ASSERT_TRUE(writeTestFile(local + "pkg_afterInstall", recordingHook()));
    ASSERT_TRUE(writeTestFile(local + "core.ubjson", "payload"));
    ASSERT_TRUE(writeTestFile(local + "need_update", ""));
    // Hooks run inside the target folder, yet the working folder of this process must be the same
    // afterwards.
    const QString cwd = QDir::currentPath();

    // Listed out of install order on purpose. The log shows pkg_beforeInstall alone in the target,
    // then core.ubjson present when pkg_afterInstall runs. need_update is absent from that second
    // listing, so it is copied after the hook.
    transfer.setFiles({"need_update", "pkg_afterInstall", "core.ubjson", "pkg_beforeInstall"});
    ASSERT_EQ(run(), 0);

    // absolutePath() drops the trailing slash, which matches what pwd prints in the hook.
    const QString where = QDir(remote).absolutePath();
    // The first hook runs before anything else reaches the target, in the target.
    EXPECT_EQ(hookLog().join('|').toStdString(),
              (QStringList{"pkg_beforeInstall " + where + " pkg_beforeInstall",
                           "pkg_afterInstall " + where +
                               " core.ubjson pkg_afterInstall pkg_beforeInstall"})
                  .join('|')
                  .toStdString());
    EXPECT_EQ(filesBelow(remote),
              (QStringList{"core.ubjson", "need_update", "pkg_afterInstall", "pkg_beforeInstall"}));
    EXPECT_EQ(readTestFile(remote + "core.ubjson"), QByteArray("payload"));
    EXPECT_EQ(readTestFile(remote + "need_update"), QByteArray());
    EXPECT_EQ(lines, QStringList{"final Finished"});
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_TRUE(transfer.getFiles().isEmpty());
}

TEST_F(LocalTransferTest, ExistingTargetIsReplaced)
{
    ASSERT_TRUE(writeTestFile(local + "cfg.bin", "new"));
    // The old content is longer than the new one to expose a missing truncation: writing "new"
    // over it in place would leave "newh longer old content".
    ASSERT_TRUE(writeTestFile(remote + "cfg.bin", "much longer old content"));
    transfer.setFiles({"cfg.bin"});
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(readTestFile(remote + "cfg.bin"), QByteArray("new"));
}

TEST_F(LocalTransferTest, DownloadCopiesBackWithoutHooks)
{
    ASSERT_TRUE(writeTestFile(remote + "x_afterInstall", recordingHook()));
    ASSERT_TRUE(writeTestFile(remote + "log.txt", "remote log"));
    ASSERT_TRUE(writeTestFile(local + "log.txt", "stale"));
    // On download a hook name is an ordinary file: it is copied byte for byte and the log stays
    // empty.
    transfer.setFiles({"x_afterInstall", "log.txt"});
    ASSERT_EQ(run(false), 0);
    EXPECT_EQ(readTestFile(local + "log.txt"), QByteArray("remote log"));
    EXPECT_EQ(readTestFile(local + "x_afterInstall"), recordingHook());
    EXPECT_TRUE(hookLog().isEmpty());
}

TEST_F(LocalTransferTest, MissingTargetFolderTouchesNothing)
{
    ASSERT_TRUE(writeTestFile(local + "a_beforeInstall", recordingHook()));
    ASSERT_TRUE(writeTestFile(local + "core.ubjson", "payload"));
    ASSERT_TRUE(QDir(remote).removeRecursively());
    transfer.setFiles({"a_beforeInstall", "core.ubjson"});

    // A missing target folder is an error and is not created. The first hook has no place to run,
    // and the final line is still "Finished".
    ASSERT_EQ(run(), 3);
    EXPECT_EQ(lines, QStringList{"final Finished"});
    EXPECT_FALSE(QFileInfo::exists(remote));
    EXPECT_EQ(filesBelow(local), (QStringList{"a_beforeInstall", "core.ubjson"}));
    EXPECT_TRUE(hookLog().isEmpty());
}

// Each failure ends the run with 3 and a final line naming the file; nothing
// after the failing file is copied or run.
TEST_F(LocalTransferTest, FailuresEndWithLocalError)
{
    // A null content skips writing the source, so lost.bin is missing on the workstation side. The
    // other rows write the file and fail later, at the copy or at the hook.
    const struct
    {
        const char* name;
        QByteArray content; // null: the source is missing
        const char* failing;
    } cases[] = {
        {"missing", {}, "lost.bin"},
        {"target is a folder", "x", "dir.bin"},
        {"hook cannot start", "echo no shebang\n", "n_beforeInstall"},
        {"hook exits non-zero", "#!/bin/sh\nexit 4\n", "e_afterUpdate"},
        {"hook over the limit", "#!/bin/sh\nexec sleep 60\n", "s_beforeUpdate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir box;
        const QString from = box.filePath("l") + '/';
        const QString to = box.filePath("r") + '/';
        // dir.bin exists as a folder in every round, but matters just for the row that tries to
        // copy a file onto that name.
        ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to + "dir.bin"));
        if (!c.content.isNull()) {
            ASSERT_TRUE(writeTestFile(from + c.failing, c.content));
        }
        // The marker comes last in install order, after any failing file.
        ASSERT_TRUE(writeTestFile(from + "need_update", "later"));
        // A stale target of a missing source stays as it was.
        ASSERT_TRUE(writeTestFile(to + "lost.bin", "kept"));

        LocalTransfer t;
        // The sleeping hook would take 60 seconds. With a limit of 500 ms the run must end well
        // below the 20 seconds checked later, so passing means the hook was cut short.
        t.setHookTimeoutMs(500);
        t.setTargetDir(from, to);
        t.setFiles({"need_update", QString::fromUtf8(c.failing)});
        QStringList finals;
        QObject::connect(&t, &AbstractTransfer::progress, [&](const QString& line, bool finish) {
            if (finish)
                finals << line;
        });
        QSignalSpy done(&t, qOverload<int>(&AbstractTransfer::done));
        QElapsedTimer clock;
        clock.start();
        t.upload(false);
        ASSERT_TRUE(done.wait(30000));
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(done.first().first().toInt(), 3);
        // A failed run gives two final lines: first the error with the file name, then "Finished".
        ASSERT_EQ(finals.size(), 2) << finals.join('|').toStdString();
        EXPECT_TRUE(finals[0].contains(QString::fromUtf8(c.failing))) << finals[0].toStdString();
        EXPECT_EQ(finals[1], "Finished");
        EXPECT_FALSE(QFileInfo::exists(to + "need_update"));
        EXPECT_EQ(readTestFile(to + "lost.bin"), QByteArray("kept"));
        EXPECT_TRUE(t.getFiles().isEmpty());
    }
}

TEST_F(LocalTransferTest, StaleHookInTargetNeverRuns)
{
    // The hook is listed but this run has no copy of it: the old one must not run.
    ASSERT_TRUE(writeTestFile(remote + "old_beforeInstall", recordingHook()));
    ASSERT_TRUE(writeTestFile(local + "core.ubjson", "payload"));
    transfer.setFiles({"old_beforeInstall", "core.ubjson"});
    // The missing source ends the run at the hook, which precedes core.ubjson in install order, so
    // that file is not copied either.
    EXPECT_EQ(run(), 3);
    EXPECT_TRUE(hookLog().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(remote + "core.ubjson"));
}

TEST_F(LocalTransferTest, ReusedObjectSendsOnlyTheNewList)
{
    ASSERT_TRUE(writeTestFile(local + "one.bin", "1"));
    ASSERT_TRUE(writeTestFile(sandbox.filePath("other/two.bin"), "2"));
    transfer.setFiles({"one.bin"});
    ASSERT_EQ(run(), 0);
    // Removing the first result makes a leftover list visible: if one.bin were still queued, the
    // second run would put it back beside two.bin.
    ASSERT_TRUE(QFile::remove(remote + "one.bin"));

    // addFile takes full source and target paths, so the source may lie outside the local folder
    // given to setTargetDir.
    transfer.addFile(sandbox.filePath("other/two.bin"), remote + "two.bin");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(filesBelow(remote), QStringList{"two.bin"});

    // A third run with nothing listed copies nothing and still succeeds.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(filesBelow(remote), QStringList{"two.bin"});
}

} // namespace
