/*
 * Runs the dofrun program as a child process on module folders and checks its exit status and
 * printed text. The helper dofrun() starts it and collects both; modules are built from C sources
 * into a temporary folder, or come ready-made from the test data. The expected statuses are 0 for
 * a finished run, 1 when nothing ran, 2 for a fault or time-out and 3 for a bad option value.
 * Tests that build modules skip when clang is not found.
 */
#include "NativeFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct DofrunResult
{
    // Stays -1 when the program did not start, crashed or outlasted the wait. No test expects that
    // value, so such a run fails the status check.
    int exitCode = -1;
    QByteArray out;
};

DofrunResult dofrun(const QString& folder, const QString& file, const QStringList& options = {})
{
    QProcess process;
    process.start(QStringLiteral(DOFRUN_PATH), options + QStringList{folder, file});
    DofrunResult run;
    // The limit keeps a hanging program from blocking the whole test run; the QProcess destructor
    // kills a child that is still running.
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
    // Built without naming a main function, unlike the two above, which makes it the module with
    // nothing to run.
    ASSERT_TRUE(NativeFixtures::build(dir.path(), "switch.c", "switch", error)) << error.toStdString();

    DofrunResult ok = dofrun(dir.path(), "DOF_calls.ubjson");
    EXPECT_EQ(ok.exitCode, 0) << ok.out.constData();
    EXPECT_TRUE(ok.out.contains("\npmain=")) << ok.out.constData();

    DofrunResult fault = dofrun(dir.path(), "DOF_divide.ubjson");
    EXPECT_EQ(fault.exitCode, 2) << fault.out.constData();
    // The check stops at "+0x" because the offset of the faulting instruction depends on the code
    // the compiler produced.
    EXPECT_TRUE(fault.out.contains("\nScript fault SIGFPE at DOF_divide.ubjson+0x")) << fault.out.constData();

    // Nothing ran: not a success.
    DofrunResult noMain = dofrun(dir.path(), "DOF_switch.ubjson");
    EXPECT_EQ(noMain.exitCode, 1);
    EXPECT_TRUE(noMain.out.contains("\npmain=0\n")) << noMain.out.constData();
    EXPECT_TRUE(noMain.out.contains("\nDOFLoader::RunMain no main function\n")) << noMain.out.constData();

    DofrunResult missing = dofrun(dir.path(), "DOF_none.ubjson");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.contains("library not found ")) << missing.out.constData();
}

// Modules a hostile or broken build could leave in the project: each is
// refused before any of it runs, with its reason.
TEST(DofrunTest, HostileModulesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* folder;
        const char* reason;
    };
    const Case cases[] = {
        {"ext_off_huge", "DOFLoader::Load symbol p1 outside the module "},
        {"ext_off_neg", "DOFLoader::Load symbol p1 outside the module "},
        {"code_odd", "DOFLoader::Load bad byte text code_segment "},
        {"data_odd", "DOFLoader::Load bad byte text data "},
        {"main_unknown", "DOFLoader::Load main function nope not in the module "},
        {"reloc_dest_bad", "DOFLoader::Load relocation for unknown section \".rela.bogus\" "},
        {"reloc_str", "DOFLoader::Load bad list RelocationAbs "},
        {"trunc00001", "DOFLoader::Load not a whole module document (1 of 1 bytes read) "},
    };
    for (const Case& c : cases) {
        const QString folder = QStringLiteral(SCADA_TEST_DATA_DIR "/hostile_modules/") + c.folder;
        const DofrunResult run = dofrun(folder, "DOF_s1.ubjson");
        EXPECT_EQ(run.exitCode, 1) << c.folder << "\n" << run.out.constData();
        // The reason must be followed directly by the module's full path and a line end, which is
        // why each reason in the table ends with a space.
        EXPECT_TRUE(run.out.contains(QByteArray(c.reason) + folder.toUtf8() + "/DOF_s1.ubjson\n"))
            << c.folder << "\n" << run.out.constData();
        // Even a module without a main function prints "pmain=0", so the absence of this text
        // shows that loading stopped before that step.
        EXPECT_FALSE(run.out.contains("pmain=")) << c.folder;
    }
}

TEST(DofrunTest, ModuleThatCannotBeReadIsNotCalledMissing)
{
    // A folder in the module's place: there, but no file to read (also for root).
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("DOF_m.ubjson"));
    const DofrunResult run = dofrun(dir.path(), "DOF_m.ubjson");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("DOFLoader::Load cannot read (")) << run.out.constData();
    EXPECT_FALSE(run.out.contains("library not found")) << run.out.constData();
}

TEST(DofrunTest, TimeoutEndsARunThatDoesNotReturn)
{
    if (NativeFixtures::clang().isEmpty())
        GTEST_SKIP() << "clang-14 is not installed";
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(NativeFixtures::build(dir.path(), "endless.c", "endless", error, {}, "main")) << error.toStdString();
    // Zero, a negative number, an exponent, a number beyond 32 bits and plain text must each be
    // refused, with the value named on the error output. The module never returns, so a value that
    // was accepted could not end with status 3 by finishing its run.
    for (const char* bad : {"0", "-1", "1e10", "99999999999", "x"}) {
        // Started directly because dofrun() keeps only the standard output, and the message is
        // expected on the error output.
        QProcess process;
        process.start(QStringLiteral(DOFRUN_PATH), {"--timeout", bad, dir.path(), "DOF_endless.ubjson"});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 3) << bad;
        EXPECT_TRUE(process.readAllStandardError().contains(bad)) << bad;
    }

#if defined(__SANITIZE_THREAD__)
    // The time-out is a SIGALRM handler; ThreadSanitizer holds a signal back
    // until the thread enters instrumented code, which the module's loop
    // never does.
    GTEST_SKIP() << "ThreadSanitizer defers SIGALRM while the uninstrumented module runs";
#endif
    // The one-second limit is far below the helper's own 60 s, so it is dofrun that ends the run.
    // It must do so by exiting normally: death by the signal itself would leave the status at -1.
    const DofrunResult run = dofrun(dir.path(), "DOF_endless.ubjson", {"--timeout", "1"});
    EXPECT_EQ(run.exitCode, 2) << run.out.constData();
    EXPECT_TRUE(run.out.contains("dofrun: the run did not end within 1 s\n")) << run.out.constData();
}

} // namespace
