// Scripts of data/scripts compiled for x86-64 by the real compiler and run
// in-process with the runtime entries: through the script object's test run
// (PascalWrapper::runTest over LoaderTestRun) and through dofrun. The
// loader's own lines are cut off the output so that the script's lines are
// compared exactly.

#include "DOFLoader.h"
#include "TestRunFixture.h"
#include "VidavEzu.h"

#include "FdCapture.h"

#include "ast/CodeMessage.h"
#include "ast/CodeMessageList.h"

#include "native/CodeGeneratorLLVM.h"
#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iostream>
#include <string>

namespace {

QString scriptSource(const QString& name)
{
    return QStringLiteral(SCADA_TEST_DATA_DIR "/scripts/") + name + QStringLiteral(".st");
}

QString readScript(const QString& name)
{
    QFile file(scriptSource(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A run's output split into the loader's lines and the lines in between.
struct RunLines
{
    bool framed = false; // the loader's opening and closing lines are there
    QByteArray script;   // what the run printed between them
    QByteArray all;
};

bool isOpeningLine(const QByteArray& line)
{
    static const char* const prefixes[] = {"DOFLoader::Load ", "pmain=", "PrepareMemory()", "PrepareMemory end()",
                                           "VidavEzu::LoadTypes identNorm="};
    for (const char* prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// Opening lines: the Load line, the link's pmain= line and the memory
// preparation; closing: the destructor's line, once for the one module.
RunLines splitRun(const QByteArray& out)
{
    RunLines run;
    run.all = out;
    static const QByteArray closing = "DOFLoader::PrepareExecute DOFLoader::~DOFLoader()\n";
    if (!out.startsWith("DOFLoader::Load ") || !out.endsWith(closing))
        return run;
    int at = 0;
    bool linked = false;
    const int end = out.size() - closing.size();
    while (at < end) {
        const int next = out.indexOf('\n', at);
        if (next < 0 || next >= end)
            break;
        const QByteArray line = out.mid(at, next - at);
        if (!isOpeningLine(line))
            break;
        linked = linked || line.startsWith("pmain=");
        at = next + 1;
    }
    run.framed = linked;
    run.script = out.mid(at, end - at);
    return run;
}

// The self addresses of the object lookups vary from run to run.
QByteArray withoutAddresses(QByteArray text)
{
    static const QRegularExpression address(QStringLiteral("(not found self |not find self | self=)[0-9a-f]+\n"));
    return QString::fromUtf8(text).replace(address, QStringLiteral("\\1ADDR\n")).toUtf8();
}

// The run printed exactly expected between the loader's lines.
::testing::AssertionResult printed(const RunLines& run, const std::string& expected)
{
    if (!run.framed)
        return ::testing::AssertionFailure() << "no loader lines around the run:\n" << run.all.constData();
    if (run.script.toStdString() != expected)
        return ::testing::AssertionFailure() << "expected:\n" << expected << "got:\n" << run.all.constData();
    return ::testing::AssertionSuccess();
}

// nullwrite.st: its one line, then the fault line naming the module and the
// offset in its code.
bool faulted(const RunLines& run)
{
    static const QRegularExpression fault(
        QStringLiteral("\\Abefore\nScript fault SIGSEGV at DOF_nullwrite\\.ubjson\\+0x[0-9a-f]+\n\\z"));
    return run.framed && fault.match(QString::fromUtf8(run.script)).hasMatch();
}

// divide.st: a zero divisor is the runtime error, not a processor fault.
const char kDividedByZero[] = "before\nRuntime error: Division by zero.\n";

// ---- Through the script object's test run -----------------------------------

class ScriptTestRunEndToEnd : public TestRunFixture
{
protected:
    ::testing::AssertionResult compile(const QString& name)
    {
        const QString text = readScript(name);
        if (text.isEmpty())
            return ::testing::AssertionFailure() << "cannot read " << scriptSource(name).toStdString();
        if (!wrapper->compileSource(text, name))
            return ::testing::AssertionFailure() << name.toStdString() << ": " << wrapper->buildError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // One test run of the last built module; linked tells runTest's answer.
    RunLines run(bool* linked = nullptr)
    {
        FdCapture capture(stdout);
        const bool ok = wrapper->runTest(0);
        std::cout.flush();
        const RunLines lines = splitRun(capture.finish());
        if (linked)
            *linked = ok;
        return lines;
    }
};

TEST_F(ScriptTestRunEndToEnd, HelloWorld)
{
    ASSERT_TRUE(compile("hello"));
    // The whole of stdout; only main's address varies.
    const QString path = QRegularExpression::escape(dir.path() + "/scripts/DOF/DOF_hello.ubjson");
    const QRegularExpression whole("\\ADOFLoader::Load " + path
                                   + "\npmain=[0-9a-f]+\nPrepareMemory\\(\\)\nPrepareMemory end\\(\\)\n"
                                     "Hello, world!\nDOFLoader::PrepareExecute DOFLoader::~DOFLoader\\(\\)\n\\z");
    for (int i = 0; i < 2; ++i) {
        bool linked = false;
        const RunLines lines = run(&linked);
        EXPECT_TRUE(linked);
        EXPECT_TRUE(printed(lines, "Hello, world!\n"));
        EXPECT_TRUE(whole.match(QString::fromUtf8(lines.all)).hasMatch()) << lines.all.constData();
    }
}

TEST_F(ScriptTestRunEndToEnd, MixedWriteln)
{
    ASSERT_TRUE(compile("mixed"));
    EXPECT_TRUE(printed(run(), "n=-42 x=2.5 ok=true name=pump sum=8\nno line end false 0.333333\n"));
}

// Extern and retain storage lives in the run's VidavEzu: kept from call to
// call (and between two functions naming one extern), new in the next run,
// where the initialisers run again.
TEST_F(ScriptTestRunEndToEnd, ExternAndRetainKeptWithinARunFreshInTheNext)
{
    ASSERT_TRUE(compile("counters"));
    const char* const expected = "11102\n12104\n13106\npeek 13 runs 6\n";
    EXPECT_TRUE(printed(run(), expected));
    EXPECT_TRUE(printed(run(), expected));
}

// Two declarations give the extern "level" 8 and 4 bytes: the compiler
// refuses the module, so the run can never meet the size change (the runtime
// entry's own check is tested with the entries), and the process goes on.
TEST_F(ScriptTestRunEndToEnd, ExternSizeChangeIsRefusedByTheCompilerAndTheProcessGoesOn)
{
    ASSERT_FALSE(compile("sizechange"));
    QStringList texts;
    for (const AST::CodeMessage& message : wrapper->messages().messages())
        texts << message.text;
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("External variable level is already declared with type")))
        << texts.join('\n').toStdString();
    ASSERT_TRUE(compile("counters"));
    EXPECT_TRUE(printed(run(), "11102\n12104\n13106\npeek 13 runs 6\n"));
}

TEST_F(ScriptTestRunEndToEnd, ReallocOfAMallocAddressIsARuntimeError)
{
    ASSERT_TRUE(compile("realloc"));
    EXPECT_TRUE(printed(run(), "before\nRuntime error: Error in realloc\n"));
    ASSERT_TRUE(compile("hello"));
    EXPECT_TRUE(printed(run(), "Hello, world!\n"));
}

TEST_F(ScriptTestRunEndToEnd, DivisionByZeroIsARuntimeErrorAndASecondRunWorks)
{
    ASSERT_TRUE(compile("divide"));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(printed(run(), kDividedByZero));
    ASSERT_TRUE(compile("hello"));
    EXPECT_TRUE(printed(run(), "Hello, world!\n"));
}

TEST_F(ScriptTestRunEndToEnd, AFaultEndsTheRunAndASecondRunWorks)
{
    ASSERT_TRUE(compile("nullwrite"));
    for (int i = 0; i < 2; ++i) {
        const RunLines lines = run();
        EXPECT_TRUE(faulted(lines)) << lines.all.constData();
    }
    ASSERT_TRUE(compile("hello"));
    EXPECT_TRUE(printed(run(), "Hello, world!\n"));
}

// ---- Through dofrun -----------------------------------------------------------

struct Dofrun
{
    int exitCode = -1;
    RunLines lines;
};

class DofrunEndToEnd : public ::testing::Test
{
protected:
    // Compiles data/scripts/<name>.st with scriptfe native into the
    // temporary project.
    ::testing::AssertionResult compile(const QString& name)
    {
        QProcess process;
        process.start(QStringLiteral(SCRIPTFE_PATH),
                      {QStringLiteral("native"), scriptSource(name), QStringLiteral("--arch"), QStringLiteral("x86_64"),
                       QStringLiteral("--project"), dir.path()});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return ::testing::AssertionFailure() << "scriptfe native " << name.toStdString() << ": "
                                                 << process.readAllStandardOutput().constData()
                                                 << process.readAllStandardError().constData();
        return ::testing::AssertionSuccess();
    }

    Dofrun run(const QString& name)
    {
        QProcess process;
        process.start(QStringLiteral(DOFRUN_PATH),
                      {dir.path() + QStringLiteral("/scripts/DOF"), QStringLiteral("DOF_") + name + ".ubjson"});
        Dofrun result;
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.lines = splitRun(process.readAllStandardOutput());
        return result;
    }

    QTemporaryDir dir;
};

TEST_F(DofrunEndToEnd, WritelnOfEveryKind)
{
    ASSERT_TRUE(compile("kinds"));
    const Dofrun result = run("kinds");
    EXPECT_EQ(result.exitCode, 0) << result.lines.all.constData();
    EXPECT_TRUE(printed(result.lines, "bool true false\n"
                                      "int8 -128 127\n"
                                      "uint8 0 255\n"
                                      "int16 -32768 32767\n"
                                      "uint16 0 65535\n"
                                      "int32 -2147483648 2147483647\n"
                                      "uint32 0 4294967295\n"
                                      "int64 -9223372036854775808 9223372036854775807\n"
                                      "uint64 0 18446744073709551615\n"
                                      "float32 1.5 0.1 -3.25e-05\n"
                                      "float64 0.1 1.23457e+06 1e+300 -0.000125\n"
                                      "string [text] []\n"
                                      "\n"
                                      "end\n"));
}

// s := s + ... grows the variable's block in place, past the 1000 bytes a
// block starts with, on to 64 KiB and to a block of 1 MiB.
TEST_F(DofrunEndToEnd, StringGrownByRepeatedAssignment)
{
    ASSERT_TRUE(compile("grow"));
    std::string expected = "1100\n" + std::string(1100, 'x') + "\n65536\n";
    for (int i = 0; i < 4096; ++i)
        expected += "abcdefghijklmno" + std::to_string(i % 10);
    expected += "\n1048575 524288\n";
    const Dofrun result = run("grow");
    EXPECT_EQ(result.exitCode, 0) << result.lines.all.left(2000).constData();
    EXPECT_TRUE(result.lines.framed) << result.lines.all.left(2000).constData();
    EXPECT_EQ(result.lines.script.size(), int(expected.size()));
    EXPECT_TRUE(result.lines.script.toStdString() == expected) << result.lines.all.left(2000).constData();
}

// With no hooks installed: an object without a qualifier gives the "not
// found self " (messages) and "not find self " (packages) lines; a local
// object has a qualifier but the loaded types do not know its members; the
// members of an extern object are found and every request answers false.
TEST_F(DofrunEndToEnd, MessageAndPackageCallsWithoutHooks)
{
    ASSERT_TRUE(compile("messages"));
    const Dofrun result = run("messages");
    EXPECT_EQ(result.exitCode, 0) << result.lines.all.constData();
    EXPECT_TRUE(result.lines.framed) << result.lines.all.constData();
    EXPECT_EQ(withoutAddresses(result.lines.script).toStdString(),
              "not found self ADDR\n"
              "not find self ADDR\n"
              "raw hasdata false\n"
              "not MessageIdent d.m1\n"
              "not find ident d.p1 self=ADDR\n"
              "local isbusy false\n"
              "extern send false false false false false false\n"
              "done\n")
        << result.lines.all.constData();
    // Both lookups of the unqualified object name one address.
    static const QRegularExpression self(QStringLiteral("not (?:found|find) self ([0-9a-f]+)\n"));
    QRegularExpressionMatchIterator it = self.globalMatch(QString::fromUtf8(result.lines.script));
    QStringList addresses;
    while (it.hasNext())
        addresses << it.next().captured(1);
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0], addresses[1]);
}

// Compiled by scriptfe, run in-process by loaders of the test's own.
class LoaderEndToEnd : public DofrunEndToEnd
{
};

// A caller that keeps its VidavEzu keeps the extern and retain storage: the
// second run goes on from the values the first left, without initialisers.
TEST_F(LoaderEndToEnd, CallersVidavEzuKeepsExternAndRetainAcrossRuns)
{
    ASSERT_TRUE(compile("counters"));
    VidavEzu kept;
    const char* const expected[] = {"11102\n12104\n13106\npeek 13 runs 6\n",
                                    "14108\n15110\n16112\npeek 16 runs 7\n"};
    for (const char* lines : expected) {
        FdCapture capture(stdout);
        {
            DOFLoader loader(0, &kept);
            if (loader.Load(QFile::encodeName(dir.path() + "/scripts/DOF"), "DOF_counters.ubjson") && loader.Link()
                && loader.PrepareMemory())
                loader.RunMain();
        }
        std::cout.flush();
        EXPECT_TRUE(printed(splitRun(capture.finish()), lines));
    }
}

// dofrun's exit status: 2 for a runtime error or a fault, 0 otherwise.
TEST_F(DofrunEndToEnd, RuntimeErrorsAndFaultsEndTheRun)
{
    ASSERT_TRUE(compile("realloc"));
    ASSERT_TRUE(compile("divide"));
    ASSERT_TRUE(compile("nullwrite"));

    const Dofrun realloc = run("realloc");
    EXPECT_EQ(realloc.exitCode, 2) << realloc.lines.all.constData();
    EXPECT_TRUE(printed(realloc.lines, "before\nRuntime error: Error in realloc\n"));

    const Dofrun divide = run("divide");
    EXPECT_EQ(divide.exitCode, 2) << divide.lines.all.constData();
    EXPECT_TRUE(printed(divide.lines, kDividedByZero));

    const Dofrun fault = run("nullwrite");
    EXPECT_EQ(fault.exitCode, 2) << fault.lines.all.constData();
    EXPECT_TRUE(faulted(fault.lines)) << fault.lines.all.constData();
}

} // namespace
