/*
 * Drives a shell object that takes command sequences but reports every one as
 * LocalApplicationError with the text "no command was run". Completion arrives through the event
 * loop, so execNext only starts a sequence and the tests must pump events before reading the
 * callback's results. The direct connection calls are checked on their own, and so is a shell
 * deleted while its completion is pending.
 */
#include "LocalShell.h"
#include "EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

namespace {

TEST(LocalShell, EachSequenceEndsQueuedWithCodeThreeAndNothingRun)
{
    LocalShell shell;
    QSignalSpy doneSpy(&shell, &AbstractShell::done);
    int calls = 0;
    int lastCode = -1;
    // Starts non-empty, so the comparison with QString() passes only after the callback has
    // written to it.
    QString lastOut = "unset";
    QString lastErr;
    shell.setDoneCallback([&](AbstractShell::FinishCode code, QString out, QString err) {
        ++calls;
        lastCode = code;
        lastOut = out;
        lastErr = err;
    });
    shell.setConnectionParams("127.0.0.1", "root", "pw", 1000);

    for (int run = 1; run <= 2; ++run) {
        shell.setCommands({"reboot", "uptime"});
        ASSERT_TRUE(shell.execNext());
        EXPECT_EQ(doneSpy.count(), run - 1) << "completion must not arrive inside execNext";
        ASSERT_TRUE(waitFor([&] { return calls == run; })) << "run " << run;
        EXPECT_EQ(doneSpy.count(), run);
        EXPECT_EQ(lastCode, AbstractShell::LocalApplicationError);
        EXPECT_EQ(lastOut, QString());
        EXPECT_EQ(lastErr, "no command was run");
    }
}

TEST(LocalShell, ConnectionOperationsAreTheBases)
{
    LocalShell shell;
    EXPECT_FALSE(shell.connectToHost());
    EXPECT_FALSE(shell.disconnectFromHost());
    EXPECT_TRUE(shell.exec("anything"));
    QCoreApplication::processEvents();
}

TEST(LocalShell, DestroyedBeforeCompletionIsSafe)
{
    bool called = false;
    QPointer<LocalShell> shell = new LocalShell;
    shell->setDoneCallback([&](AbstractShell::FinishCode, QString, QString) { called = true; });
    shell->setCommands({"ls"});
    ASSERT_TRUE(shell->execNext());
    delete shell.data();
    // Two passes also cover an event that is posted while the first pass runs.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
