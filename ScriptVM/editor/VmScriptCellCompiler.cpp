/*
 * Compiles a cell's expression as an assignment, so "a+b" becomes "_Result:=a+b". The one output
 * string holds the program as hex text on success and the messages, one per line, on failure.
 */
#include "VmScriptCellCompiler.h"

#include "ExpressionEditorWidget.h"
#include "ScriptVm.h"

#include <ExtQVariant.h>
#include <ast/CodeMessageList.h>
#include <script/PascalWrapper.h>

#include <QStringList>

#include <memory>

namespace VmEditor {

void VmScriptCellCompiler::install()
{
    // The instance is registered by address, so it has to outlive this call; later calls register
    // the same one again.
    static VmScriptCellCompiler compiler;
    ScriptCellCompiler::setInstance(&compiler);
}

bool VmScriptCellCompiler::compileCell(const QString& text, QString& code)
{
    // A script object of its own per call: cells may compile on any thread.
    const std::unique_ptr<PascalWrapper> object(createVmExpressionScriptObject());
    ExtQVariant record;
    record.makeMap();
    record[QStringLiteral("text")] = ExtQVariant(QStringLiteral("_Result:=") + text);
    ExtQVariant records;
    records.makeList();
    records.append(record);
    object->compile(records);

    const CodeMessageList& messages = object->messages();
    // Freedom from errors is not enough: without a runnable program the cell fails too.
    if (messages.errorCount() == 0 && object->isRunnable()) {
        ScriptVm vm;
        object->copyProgramTo(vm);
        code = vm.programToHex();
        return true;
    }
    QStringList lines;
    for (const AST::CodeMessage& message : messages.messages())
        lines.append(message.text);
    if (lines.isEmpty())
        lines.append(QStringLiteral("The expression gives no program."));
    code = lines.join(QLatin1Char('\n'));
    return false;
}

} // namespace VmEditor
