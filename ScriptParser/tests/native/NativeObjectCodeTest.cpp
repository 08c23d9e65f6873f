// The objects of the compile driver (scriptfe native) as LLVM's own tools
// see them: the corpus scripts reach nothing but the runtime's entry points,
// x86-64 calls through absolute addresses, ARM uses no floating-point unit,
// AArch64 calls with bl. And the tag-write count of the driver against the
// calls a counting tag_touch sees on straight-line scripts.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include "runtime/CoreStandartLibrary.h"

#include "NativeCorpus.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the scriptfe executable as a child process and judges it by what it leaves behind: object
// files, an assembly listing and the text on its error stream. For objects the path is
// buildObject(), then llvm-nm for the undefined symbols and disassembly() with mnemonics() for the
// instructions. Tests that need the LLVM tools ask toolsMissing() first and are skipped without
// them. Each test works in a temporary folder of its own, which disappears with it.
bool toolsMissing(const QStringList& tools, QString& missing)
{
    QStringList absent;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            absent << tool;
    }
    // Written in either case, so the caller gets an empty text when every tool was found.
    missing = absent.join(QStringLiteral(", "));
    return !absent.isEmpty();
}

// scriptfe native for arch; the object at objectPath.
ProcessOutcome buildObject(const QString& script, const QString& arch, const QString& project,
                           const QString& objectPath, const QString& typeTree = QString())
{
    QStringList arguments{QStringLiteral("native"), script,        QStringLiteral("--arch"),        arch,
                          QStringLiteral("--project"), project, QStringLiteral("--keep-object"), objectPath};
    // An empty path stands for a script without a type tree; the option is then left out
    // altogether instead of being passed with an empty value.
    if (!typeTree.isEmpty())
        arguments << QStringLiteral("--type-tree") << typeTree;
    return runProcess(QStringLiteral(SCRIPTFE_PATH), arguments);
}

// The raw instruction bytes are suppressed for the sake of mnemonics(), which takes the first word
// after the address: with the bytes shown, a leading e8 would be read as a mnemonic.
QString disassembly(const QString& objectPath)
{
    return QString::fromUtf8(
        runProcess(QStringLiteral("llvm-objdump-14"), {QStringLiteral("-d"), QStringLiteral("--no-show-raw-insn"), objectPath})
            .out);
}

// The mnemonics of a disassembly, one per instruction line.
QStringList mnemonics(const QString& text)
{
    QStringList names;
    // A line such as "   4: bl 0x10" yields "bl"; dots belong to the name, so "b.eq" stays whole.
    // The multiline option lets ^ match at every line instead of only at the start of the text.
    // Function headings have no colon directly after the address and are passed over.
    const QRegularExpression line(QStringLiteral("^\\s*[0-9a-f]+:\\s+([a-z][a-z0-9.]*)"),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text);
    while (it.hasNext())
        names << it.next().captured(1);
    // Repeated mnemonics are kept, which the comparison of the bl count with the relocation count
    // relies on.
    return names;
}

// The parameter is the value handed to --arch. The tests of the suite run once for each processor,
// each time with a fresh fixture.
class NativeObjectTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        QString missing;
        // A skip in SetUp() also keeps the test body from running, so the body can take both tools
        // for granted.
        if (toolsMissing({QStringLiteral("llvm-objdump-14"), QStringLiteral("llvm-nm-14")}, missing))
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    // Holds the objects and serves as project folder; its contents are removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

TEST_P(NativeObjectTest, CorpusObjectsReachOnlyTheRuntimeAndUseTheProcessorsCallForm)
{
    const QString arch = QString::fromStdString(GetParam());
    const CoreStandartLibrary& table = CoreStandartLibrary::shared();
    // Counts the scripts that were built. Without the check at the end, a corpus folder that is
    // not found would give an empty loop and a passing test.
    int built = 0;
    for (const CorpusScript& script : nativeCorpusScripts()) {
        SCOPED_TRACE(script.path.toStdString());
        // Two scripts with the same base name in the two corpus folders would share this path.
        // That does no harm, as each object is examined before the next is built.
        const QString object = dir.filePath(QFileInfo(script.path).completeBaseName() + QStringLiteral(".o"));
        const ProcessOutcome outcome = buildObject(script.path, arch, dir.path(), object, script.typeTree);
        // An assertion, so the first script that does not build ends the run for this processor;
        // the symbol and instruction checks below mostly use EXPECT and go on collecting.
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out.toStdString() << outcome.err.toStdString();
        ++built;

        const ProcessOutcome nm = runProcess(QStringLiteral("llvm-nm-14"), {QStringLiteral("-u"), object});
        ASSERT_EQ(nm.exitCode, 0);
        for (const QByteArray& line : nm.out.split('\n')) {
            // An undefined symbol is listed as "U writeln_internal" behind some padding; trimmed
            // and split at the spaces, its last part is the name. The output ends in a line break,
            // which yields one empty part that is skipped.
            const QByteArray name = line.trimmed().split(' ').last();
            if (name.isEmpty())
                continue;
            // The __aeabi_ functions are the helpers of the ARM run-time ABI, which the code
            // generator calls for operations the processor has no instruction for, such as
            // floating-point arithmetic in software. They are accepted for the two 32-bit ARM
            // targets only.
            const bool armHelper = (arch == QLatin1String("arm") || arch == QLatin1String("stm32mp1"))
                && name.startsWith("__aeabi_");
            EXPECT_TRUE(table.hasEntry(name.toStdString()) || armHelper)
                << "undefined " << name.constData() << " is no runtime entry";
        }

        const QString text = disassembly(object);
        const QStringList names = mnemonics(text);
        if (arch == QLatin1String("x86_64")) {
            // Large code model: every call is indirect through a register
            // loaded with movabs.
            const QRegularExpression call(QStringLiteral("\\bcall[q]?\\s+(\\S+)"));
            // The capture is the operand of the call. In AT&T syntax an indirect call reads "callq
            // *%rax", so its operand starts with an asterisk, while a direct call has an address
            // there.
            auto it = call.globalMatch(text);
            int calls = 0;
            while (it.hasNext()) {
                const QString target = it.next().captured(1);
                ++calls;
                EXPECT_TRUE(target.startsWith(QLatin1Char('*'))) << "direct call " << target.toStdString();
            }
            // A script that calls nothing has no address to load. Both spellings are accepted
            // because the suffix depends on how the disassembler prints the instruction.
            if (calls > 0)
                EXPECT_TRUE(names.contains(QStringLiteral("movabsq")) || names.contains(QStringLiteral("movabs")));
        } else if (arch == QLatin1String("arm") || arch == QLatin1String("stm32mp1")) {
            // The VFP and NEON instructions have mnemonics beginning with v, such as vadd.f32, so
            // one prefix covers them.
            for (const QString& name : names)
                EXPECT_FALSE(name.startsWith(QLatin1Char('v'))) << "floating-point instruction " << name.toStdString();
        } else if (arch == QLatin1String("arm64")) {
            // Calls are direct: bl, never through a register.
            EXPECT_FALSE(names.contains(QStringLiteral("blr")));
        }
    }
    // A lower bound rather than the exact number, so that scripts can be added to the corpus
    // without touching this test.
    EXPECT_GT(built, 20);
}

// The processor name also becomes the end of the test's name. GoogleTest allows only letters,
// digits and underscores there, so a name with a hyphen would not do.
INSTANTIATE_TEST_SUITE_P(Processors, NativeObjectTest,
                         ::testing::Values("x86", "x86_64", "arm", "stm32mp1", "arm64"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// AArch64 calls to the runtime are bl with a CALL26 relocation each.
TEST(NativeObjectCallForm, Arm64CallsTheRuntimeWithBl)
{
    QString missing;
    if (toolsMissing({QStringLiteral("llvm-objdump-14")}, missing))
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("calls.st"));
    // Joining strings, sqrt and WRITELN need the runtime, which gives the object several calls to
    // look at.
    ASSERT_TRUE(writeTestFile(script, "PROGRAM Main\nVAR\n  s : STRING;\nEND_VAR\n"
                                      "s := 'a';\ns := s + 'b';\nWRITELN(s, sqrt(2.0));\nEND_PROGRAM\n"));
    const QString object = dir.filePath(QStringLiteral("calls.o"));
    const ProcessOutcome outcome = buildObject(script, QStringLiteral("arm64"), dir.path(), object);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out.toStdString() << outcome.err.toStdString();
    // With -r the relocations are printed among the instructions. Their names begin with a capital
    // R, so mnemonics() does not take them for instructions.
    const ProcessOutcome dump =
        runProcess(QStringLiteral("llvm-objdump-14"), {QStringLiteral("-dr"), QStringLiteral("--no-show-raw-insn"), object});
    const QString text = QString::fromUtf8(dump.out);
    const QStringList names = mnemonics(text);
    EXPECT_GT(names.count(QStringLiteral("bl")), 1) << text.toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("blr"))) << text.toStdString();
    // Equal counts mean that every bl is left for the linker or loader to fill in.
    EXPECT_EQ(text.count(QStringLiteral("R_AARCH64_CALL26")), names.count(QStringLiteral("bl")));
    // No address may be fetched through a global offset table.
    EXPECT_FALSE(text.contains(QLatin1String("GOT"))) << text.toStdString();
}

// --asm writes the assembly listing and nothing else.
TEST(NativeObjectCallForm, AsmWritesOnlyTheListing)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("listing.st"));
    ASSERT_TRUE(writeTestFile(script, "PROGRAM Main\nWRITELN(1);\nEND_PROGRAM\n"));
    // A folder apart from the script's own, so that the list of files below it contains only what
    // the driver wrote.
    const QString project = dir.filePath(QStringLiteral("project"));
    const ProcessOutcome outcome =
        runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("native"), script, QStringLiteral("--arch"),
                                                   QStringLiteral("arm"), QStringLiteral("--project"), project,
                                                   QStringLiteral("--asm")});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out.toStdString() << outcome.err.toStdString();
    // The whole list is compared: an object file next to the listing would fail the test. The
    // listing's name is DOF_ followed by the script's base name.
    EXPECT_EQ(filesBelow(project), QStringList{QStringLiteral("scripts/DOF/DOF_listing.asm")});
    const QByteArray listing = readTestFile(project + QStringLiteral("/scripts/DOF/DOF_listing.asm"));
    EXPECT_TRUE(listing.contains("bl\twriteln_internal")) << listing.toStdString();
}

struct TouchCase
{
    const char* name;
    const char* script;
    // A negative value asks only for more than none, for scripts where the exact number is not
    // laid down; 0 is a real expectation, used for the script that writes only locals.
    int expected; // calls the driver must count (and the run must make)
};

// Straight-line scripts: each write runs exactly once in one call.
const TouchCase kTouchCases[] = {
    {"LocalsOnly",
     "PROGRAM Main\nVAR\n  a : int32;\n  b : float64;\nEND_VAR\na := 1;\nb := 2.5;\nWRITELN(a, b);\nEND_PROGRAM\n", 0},
    {"ExternalScalars",
     "PROGRAM Main\nVAR_EXTERNAL\n  x : int32;\n  y : int16;\nEND_VAR\nx := 5;\ny := 7;\nx := x + y;\n"
     "WRITELN(x);\nEND_PROGRAM\n",
     -1},
    {"ExternalClassFields",
     "TYPE\n  Point : CLASS\n    x : int32;\n    y : float64;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\n"
     "VAR_EXTERNAL\n  p : Point;\nEND_VAR\np.x := 3;\np.y := 1.5;\nWRITELN(p.x, p.y);\nEND_PROGRAM\n",
     -1},
    {"MethodThroughSelf",
     "TYPE\n  Counter : CLASS\n    n : int32;\n    FUNCTION Bump : int32\n      n := n + 1;\n      Result := n;\n"
     "    END_FUNCTION\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR\n  c : Counter;\nEND_VAR\nWRITELN(c.Bump());\n"
     "END_PROGRAM\n",
     -1},
};

class TagTouchCountTest : public ::testing::TestWithParam<TouchCase>
{
};

// Compares two independent numbers from one run: the stores that were instrumented when compiling
// and the calls made when running. They agree only if each store runs exactly once, so a script
// with a loop or an untaken branch around a write does not belong in the table.
TEST_P(TagTouchCountTest, CountingStubSeesWhatTheDriverCounted)
{
    const TouchCase c = GetParam();
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("touch.st"));
    ASSERT_TRUE(writeTestFile(script, c.script));
    // Both numbers are read from the error stream.
    const ProcessOutcome ran = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                          {QStringLiteral("run"), script, QStringLiteral("--tag-touch-count")});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const QString err = QString::fromUtf8(ran.err);
    const QRegularExpressionMatch counted =
        QRegularExpression(QStringLiteral("tag_touch: instrumented (\\d+) store\\(s\\)")).match(err);
    const QRegularExpressionMatch called = QRegularExpression(QStringLiteral("tag_touch calls: (\\d+)")).match(err);
    // Asserted before the captures are read: a failed match would give two empty texts, which
    // would compare as equal.
    ASSERT_TRUE(counted.hasMatch()) << err.toStdString();
    ASSERT_TRUE(called.hasMatch()) << err.toStdString();
    EXPECT_EQ(called.captured(1), counted.captured(1));
    if (c.expected >= 0)
        EXPECT_EQ(counted.captured(1).toInt(), c.expected);
    else
        EXPECT_GT(counted.captured(1).toInt(), 0);
}

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(StraightLine, TagTouchCountTest, ::testing::ValuesIn(kTouchCases),
                         [](const ::testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

} // namespace
