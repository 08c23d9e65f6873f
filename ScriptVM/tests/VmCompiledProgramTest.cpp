// Programs the script object compiles for the VM, as the script dialog and
// the expression cells use them: read back from their stream, copied into a
// VM, linked against the standard library and run.

#include "ScriptVm.h"
#include "VmScriptObject.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"
#include "vm/HostFunctions.h"

#include <ExtQVariant.h>

#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using VmTest::messageTexts;

std::unique_ptr<PascalWrapper> expressionObject()
{
    return VmTest::vmExpressionObject(2);
}

// Both programs come from the same object, one through copyProgramTo and one through the stream's
// bytes, and they are compared operand by operand.
TEST(VmCompiledProgram, StreamReadsBackAsTheCopiedProgram)
{
    auto object = expressionObject();
    ASSERT_TRUE(object->compileSource(QStringLiteral("_Result:=Sin(0.5) * 2;\nWRITELN('it''s')"), false))
        << messageTexts(*object).toStdString();

    ScriptVm copied;
    object->copyProgramTo(copied);
    const QByteArray bytes = object->programStream();
    // A copy that can be written to. MemoryStream keeps working on this vector, so it is declared
    // before both streams and goes after them.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    MemoryStream memory(&buffer);
    BinaryStream stream(&memory, 7);
    ScriptVm read;
    readVmProgram(stream, read);

    // The sizes are asserted, not just expected, because the loops index the copied program with
    // the counts of the read one.
    ASSERT_EQ(read.instructions.size(), copied.instructions.size());
    for (size_t i = 0; i < read.instructions.size(); ++i) {
        EXPECT_EQ(read.instructions[i].opcode, copied.instructions[i].opcode) << i;
        ASSERT_EQ(read.instructions[i].operands.size(), copied.instructions[i].operands.size()) << i;
        for (size_t k = 0; k < read.instructions[i].operands.size(); ++k)
            EXPECT_EQ(read.instructions[i].operands[k].toVariant(), copied.instructions[i].operands[k].toVariant());
    }
    ASSERT_EQ(read.statics.size(), copied.statics.size());
    // Names are stored in lower case: _Result in the source becomes _result here, and Sin becomes
    // sin below.
    EXPECT_EQ(read.statics[0].name, QByteArray("_result"));
    ASSERT_EQ(read.functions.size(), copied.functions.size());
    EXPECT_EQ(read.functions[0].name, QByteArray("sin"));
    // The hex text the cells keep is the same stream.
    EXPECT_EQ(copied.programToHex(), QString::fromLatin1(bytes.toHex()));
}

TEST(VmCompiledProgram, CopiedExpressionLinksAndRuns)
{
    auto object = expressionObject();
    ASSERT_TRUE(object->compileSource(QStringLiteral("_Result:=Sin(0.5) * 2;\nWRITELN('it''s')"), false))
        << messageTexts(*object).toStdString();
    ScriptVm vm;
    // Set before the copy, so that the check below shows copyProgramTo leaves the limit of the
    // receiving VM alone.
    vm.runLimit = 1000;
    object->copyProgramTo(vm);
    ASSERT_TRUE(vm.ready);
    EXPECT_EQ(vm.runLimit, 1000);

    registerStandardFunctions(&vm);
    registerMessageFunctions(&vm);
    std::vector<ScriptVariant> host;
    ASSERT_TRUE(vm.packExternals(host));
    ASSERT_EQ(host.size(), size_t(1));
    // The one external is _Result. It gets its float64 kind before linking and receives the value
    // of the expression, 2 * sin(0.5) or about 0.9589.
    host[0].setDouble(0, KindFloat64);
    QString linkErrors;
    QTextStream errors(&linkErrors);
    vm.errorStream = &errors;
    ASSERT_TRUE(vm.linkExternals()) << linkErrors.toStdString();
    vm.allocateStatics();

    QString output;
    QTextStream out(&output);
    vm.writeStream = &out;
    vm.run();
    out.flush();
    errors.flush();
    // The VM was declared before both text streams and outlives them, so its pointers to them are
    // cleared first.
    vm.writeStream = nullptr;
    vm.errorStream = nullptr;
    EXPECT_TRUE(linkErrors.isEmpty()) << linkErrors.toStdString();
    EXPECT_NEAR(host[0].toDouble(), 2 * std::sin(0.5), 1e-12);
    EXPECT_TRUE(output.contains(QStringLiteral("it's"))) << output.toStdString();
}

} // namespace
