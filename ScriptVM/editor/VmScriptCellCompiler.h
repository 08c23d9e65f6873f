#pragma once

#include <scripts/ScriptCellCompiler.h>

namespace VmEditor {

// Compiles a table cell's expression for the script VM: the program's hex
// text on success, the compile messages otherwise.
class VmScriptCellCompiler : public ScriptCellCompiler
{
public:
    // Makes the process-wide instance the cell compiler of script holders.
    static void install();

    bool compileCell(const QString& text, QString& code) override;
};

} // namespace VmEditor
