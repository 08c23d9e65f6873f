// scriptfe ir: a script lowered by the native back end, its LLVM IR on
// standard output and its messages on standard error.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs scriptfe ir as a child process and checks what a caller can see: exit status, standard
// output and standard error. Each test writes its scripts into a temporary folder of its own,
// which goes away with the fixture, and passes their paths through ir(), which puts the subcommand
// in front. The tests keep the two streams apart: a good run leaves standard error empty, and a
// failed one leaves standard output empty.
struct IrCommandTest : ::testing::Test
{
    QTemporaryDir dir;

    QString writeScript(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeTestFile(path, text));
        return path;
    }

    static ProcessOutcome ir(const QStringList& args)
    {
        return runProcess(QStringLiteral(SCRIPTFE_PATH), QStringList{QStringLiteral("ir")} + args);
    }
};

TEST_F(IrCommandTest, PrintsTheModuleForEachArch)
{
    ASSERT_TRUE(dir.isValid());
    const QString script = writeScript(QStringLiteral("main.st"),
                                       "PROGRAM Main\nEND_PROGRAM\n");
    struct Case
    {
        const char* arch; // null: no option
        const char* triple;
    };
    // No option and x86 give the same i686 target, and stm32mp1 is another name for the arm
    // target, so six cases cover four triples.
    const Case cases[] = {
        {nullptr, "i686-unknown-linux-gnu"},     {"x86", "i686-unknown-linux-gnu"},
        {"x86_64", "x86_64-unknown-linux-gnu"},  {"arm", "arm-unknown-linux-gnueabi"},
        {"stm32mp1", "arm-unknown-linux-gnueabi"}, {"arm64", "aarch64-unknown-linux-gnu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arch ? c.arch : "(none)");
        QStringList args{script};
        if (c.arch)
            args << QStringLiteral("--arch") << QString::fromLatin1(c.arch);
        const ProcessOutcome r = ir(args);
        // A fatal failure here ends the whole test, so the remaining processors are not tried.
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("; ModuleID = 'moduleName'")) << r.out.left(200).toStdString();
        // The closing quote is part of the text looked for, so a longer triple with the same
        // beginning does not pass.
        EXPECT_TRUE(r.out.contains("target triple = \"" + QByteArray(c.triple) + "\""));
        EXPECT_TRUE(r.out.contains("target datalayout = \""));
        // Even a program without statements declares runtime functions.
        EXPECT_TRUE(r.out.contains("declare "));

        // The text is a valid module for LLVM's own tools.
        const QString ll = dir.filePath(QStringLiteral("out.ll"));
        ASSERT_TRUE(writeTestFile(ll, r.out));
        const ProcessOutcome verify = runProcess(QStringLiteral("/usr/bin/opt-14"),
                                                 {QStringLiteral("-verify"), QStringLiteral("-disable-output"), ll});
        EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
    }

    // An unknown processor: no triple, still a module.
    const ProcessOutcome other = ir({script, QStringLiteral("--arch"), QStringLiteral("aarch64")});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    // The accepted name is arm64. The spelling aarch64 is not recognised, although the arm64
    // triple begins with it, and the run still ends with status 0.
    EXPECT_FALSE(other.out.contains("target triple"));
}

TEST_F(IrCommandTest, ErrorsGoToStandardErrorWithExitStatusOne)
{
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* text;
        // Regular expression for the first message line only; any messages after it are not
        // checked. The number before the second colon is the column, left open as \d+, while the
        // script line is fixed: 1 for the type section, 2 for the empty assignment. The type
        // declared as T is reported as t.
        const char* messagePattern;
    };
    const Case cases[] = {
        // Lowering error: a type section entry that is not a structure.
        {"TYPE T : int32 END_TYPE\nPROGRAM Main\nEND_PROGRAM\n", R"(^Error: 1:\d+: Error compile type t$)"},
        // Parse error: nothing is lowered.
        {"PROGRAM Main\nx := ;\nEND_PROGRAM\n", R"(^Error: 2:\d+: .+$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString script = writeScript(QStringLiteral("bad.st"), c.text);
        const ProcessOutcome r = ir({script, QStringLiteral("--arch"), QStringLiteral("x86_64")});
        EXPECT_EQ(r.exitCode, 1);
        // Nothing of a module may reach standard output when lowering fails, so a caller never
        // gets a partial listing.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.left(200).toStdString();
        // Skipping empty parts drops the piece after the final newline, so the list is empty only
        // when no message was written.
        const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.messagePattern)).match(lines.first()).hasMatch())
            << r.err.toStdString();
    }
}

TEST_F(IrCommandTest, CommandLineFaults)
{
    ASSERT_TRUE(dir.isValid());
    const QString script = writeScript(QStringLiteral("main.st"), "PROGRAM Main\nEND_PROGRAM\n");
    struct Case
    {
        QStringList args;
        int status;
    };
    // Status 2 stands for a command line that cannot be used: no script, --arch without a value,
    // an unknown option, or two scripts. A well-formed command whose script does not exist gives
    // 1, the same status as a compile error.
    const Case cases[] = {
        {{}, 2},
        {{script, QStringLiteral("--arch")}, 2},
        {{script, QStringLiteral("--bogus")}, 2},
        {{script, script}, 2},
        {{dir.filePath(QStringLiteral("missing.st"))}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ProcessOutcome r = ir(c.args);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_TRUE(r.out.isEmpty());
        // Each fault must also be explained on standard error, not only by its status.
        EXPECT_FALSE(r.err.isEmpty());
    }
}

} // namespace
