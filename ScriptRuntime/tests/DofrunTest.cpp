#include "NativeFixtures.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct DofrunResult
{
    int exitCode = -1;
    QByteArray out;
};

DofrunResult dofrun(const QString& folder, const QString& file)
{
    QProcess process;
    process.start(QStringLiteral(DOFRUN_PATH), {folder, file});
    DofrunResult run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

TEST(DofrunTest, ExitStatusTellsHowTheRunEnded)
{
    if (NativeFixtures::clang().isEmpty())
        GTEST_SKIP() << "clang-14 is not installed";
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(NativeFixtures::build(dir.path(), "calls.c", "calls", error, {}, "main")) << error.toStdString();
    ASSERT_TRUE(NativeFixtures::build(dir.path(), "divide_by_zero.c", "divide", error, {}, "main")) << error.toStdString();
    ASSERT_TRUE(NativeFixtures::build(dir.path(), "switch.c", "switch", error)) << error.toStdString();

    DofrunResult ok = dofrun(dir.path(), "DOF_calls.ubjson");
    EXPECT_EQ(ok.exitCode, 0) << ok.out.constData();
    EXPECT_TRUE(ok.out.contains("\npmain=")) << ok.out.constData();

    DofrunResult fault = dofrun(dir.path(), "DOF_divide.ubjson");
    EXPECT_EQ(fault.exitCode, 2) << fault.out.constData();
    EXPECT_TRUE(fault.out.contains("\nScript fault SIGFPE at DOF_divide.ubjson+0x")) << fault.out.constData();

    DofrunResult noMain = dofrun(dir.path(), "DOF_switch.ubjson");
    EXPECT_EQ(noMain.exitCode, 0);
    EXPECT_TRUE(noMain.out.contains("\npmain=0\n")) << noMain.out.constData();
    EXPECT_TRUE(noMain.out.contains("\nDOFLoader::RunMain no main function\n")) << noMain.out.constData();

    DofrunResult missing = dofrun(dir.path(), "DOF_none.ubjson");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.contains("library not found ")) << missing.out.constData();
}

} // namespace
