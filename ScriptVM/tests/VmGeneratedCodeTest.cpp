// Programs of the landed generator on the VM: the driver's exit codes and
// stream forms, and the operator codes the generator writes. The VM keeps
// the typed-operation table as documented, in which BINOP codes 11, 13, 15
// and 22 to 25 compute nothing, so no generated program may hold them.

#include "VmTestPrograms.h"
#include "VmPrograms.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The macro has to expand to a string literal, because the slash is joined to it at compile time;
// the tests append bare file names to the result.
const QString kData = QStringLiteral(SCADA_TEST_DATA_DIR "/");

// Starts the driver as a separate process, so a test sees the exit code and both streams as a
// shell would.
ProcessOutcome vmrun(const QStringList& arguments)
{
    return runProcess(QStringLiteral(VMRUN_PATH), arguments);
}

// A file that cannot be opened gives the same empty bytes as an empty file, so a caller that must
// tell them apart needs its own check.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the file opened and took all the bytes; a short write counts as failure. The QFile
// closes on return, so the contents are on disk before a test passes the path to a child process.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Goes folder by folder and sorts by name within each, which keeps the order of failures stable. A
// missing folder adds nothing and raises no error, so the caller has to check the size of the
// list.
QStringList corpusScripts()
{
    QStringList scripts;
    for (const char* folder : {"/ScriptParser/tests/data/vm/meaning", "/ScriptParser/tests/data/vm/golden",
                               "/ScriptParser/tests/data/backends", "/bench/script_vm_run", "/ScriptVM/tests/data"}) {
        const QDir dir(QStringLiteral(SCADA_SOURCE_DIR) + QLatin1String(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name))
            scripts << dir.filePath(name);
    }
    return scripts;
}

} // namespace

// Compiles the corpus and scans the instructions without running them. The two lower bounds, on
// scripts and on BINOPs, keep the test from passing on nothing, for instance after a corpus folder
// has moved.
TEST(VmGeneratedCodeTest, NoProgramHoldsTheCodesThatComputeNothing)
{
    const QStringList scripts = corpusScripts();
    ASSERT_GE(scripts.size(), 40);
    int binops = 0;
    for (const QString& script : scripts) {
        ScriptVm vm;
        QStringList messages;
        // The bench kernels leave their sizes to the bench.
        const QByteArray text = QString::fromUtf8(readAll(script))
                                    .replace(QRegularExpression(QStringLiteral("@\\w+@")), QStringLiteral("10"))
                                    .toUtf8();
        ASSERT_TRUE(VmPrograms::compileScript(text, vm, messages))
            << script.toStdString() << "\n" << messages.join('\n').toStdString();
        for (size_t i = 0; i < vm.instructions.size(); ++i) {
            const VmInstruction& instruction = vm.instructions[i];
            if (instruction.opcode != VmInstruction::BinOp)
                continue;
            ++binops;
            // The operation code is the first operand. An instruction without operands gets -1,
            // which lies outside the excluded codes, so the read stays inside the list.
            const int code = instruction.operands.empty() ? -1 : instruction.operands[0].toInt32();
            // Codes 21 and 26 pass, 22 and 25 fail. An expectation lets the scan go on, so one run
            // lists all offending instructions.
            EXPECT_TRUE(code != 11 && code != 13 && code != 15 && (code < 22 || code > 25))
                << script.toStdString() << " instruction " << i << ": " << vmInstructionText(instruction, false).toStdString();
        }
    }
    EXPECT_GT(binops, 100);
}

// Exit codes: 0 for a program that ended, 1 for a runtime error, 2 for unusable arguments or
// input, 3 for a failed link and 4 for an exhausted step budget.
TEST(VmGeneratedCodeTest, DriverExitCodes)
{
    QTemporaryDir dir;
    // The image is well formed but names a function the driver cannot bind, so it gets past
    // loading and fails at the link, with 3 and not 2.
    const QString unlinked = dir.filePath(QStringLiteral("unlinked.json"));
    ASSERT_TRUE(writeAll(unlinked, "{\"entry\":0,\"instructions\":[{\"opcode\":22,\"operands\":[]}],"
                                   "\"functions\":[\"nosuch\"]}"));
    const QString badHex = dir.filePath(QStringLiteral("bad.hex"));
    ASSERT_TRUE(writeAll(badHex, "00000002000000000000000116000000000000000000"));
    struct Case
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* out;
        const char* err; // contained in standard error
    };
    const Case cases[] = {
        {"ended", {kData + QStringLiteral("operators.st")}, 0,
         "true   false   false   true \ntrue   false   true   false   true   false \nmid \n", ""},
        {"host functions bound", {kData + QStringLiteral("sine.st")}, 0, "1 \n", ""},
        {"runtime error", {kData + QStringLiteral("divide.st")}, 1, "before \n", "] Runtime error:Division by zero.\n"},
        {"missing file", {kData + QStringLiteral("nosuch.st")}, 2, "", "vmrun: cannot read"},
        {"foreign stream version", {QStringLiteral("--load"), badHex}, 2, "", "not a program hex text"},
        {"no program", {QStringLiteral("--max-steps"), QStringLiteral("5")}, 2, "", "usage"},
        {"bad number", {kData + QStringLiteral("sine.st"), QStringLiteral("--max-steps"), QStringLiteral("x")}, 2, "",
         "usage"},
        {"link failed", {QStringLiteral("--image"), unlinked}, 3, "", "Unresolved external symbol \"nosuch\"\n"},
        {"budget", {kData + QStringLiteral("endless.st"), QStringLiteral("--max-steps"), QStringLiteral("1000")}, 4, "",
         "step budget of 1000 ran out"},
    };
    for (const Case& c : cases) {
        const ProcessOutcome ran = vmrun(c.arguments);
        EXPECT_EQ(ran.exitCode, c.exitCode) << c.name << "\n" << ran.err.constData();
        // Standard output is compared whole: the division case must still deliver the "before" it
        // printed ahead of the error.
        EXPECT_EQ(ran.out, QByteArray(c.out)) << c.name;
        // An empty expected text is contained in any output, so the cases with "" put no condition
        // on standard error.
        EXPECT_TRUE(ran.err.contains(c.err)) << c.name << "\n" << ran.err.constData();
    }
}

// The output of the direct run is the baseline; the same script stored as hex text and as a JSON
// image has to reproduce it.
TEST(VmGeneratedCodeTest, StoredFormsRunAlike)
{
    QTemporaryDir dir;
    const QString script = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/data/vm/meaning/pointerparam.st");
    const QString hex = dir.filePath(QStringLiteral("program.hex"));
    const QString image = dir.filePath(QStringLiteral("program.json"));
    // One call compiles, runs, stores the hex form and prints the listing, so its standard output
    // is free of listing text.
    const ProcessOutcome compiled = vmrun({script, QStringLiteral("--hex"), hex, QStringLiteral("--listing")});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err.constData();
    EXPECT_TRUE(compiled.err.contains("  0: ")) << "the listing goes to standard error";
    const ProcessOutcome loaded = vmrun({QStringLiteral("--load"), hex});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err.constData();
    // The hex form prints its function count when read.
    EXPECT_EQ(loaded.out, "Function stream Size=0\n" + compiled.out);

    // Here the front end writes the image, so the driver reads a file it did not produce itself.
    const ProcessOutcome written = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("vm"), script,
                                                                                QStringLiteral("--image"), image});
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
    const ProcessOutcome fromImage = vmrun({QStringLiteral("--image"), image});
    EXPECT_EQ(fromImage.exitCode, 0) << fromImage.err.constData();
    EXPECT_EQ(fromImage.out, compiled.out);

    // Tracing must leave the script's own output unchanged, as the trace lines go to standard
    // error.
    const ProcessOutcome traced = vmrun({QStringLiteral("--image"), image, QStringLiteral("--trace"),
                                         QStringLiteral("2")});
    EXPECT_EQ(traced.out, compiled.out);
    EXPECT_TRUE(traced.err.startsWith("[  "));
}
