#pragma once

#include <QString>

// Compiles the script of a table cell for the script virtual machine. The
// compiler and the VM live above this library; the program that carries
// them installs one (the package manager does at start).
class ScriptCellCompiler
{
public:
    virtual ~ScriptCellCompiler() = default;

    // True with the program hex text in code; false with the compiler's
    // messages in code, one per line.
    virtual bool compileCell(const QString& text, QString& code) = 0;

    // Not owned; null until a program installs one.
    static void setInstance(ScriptCellCompiler* compiler);
    static ScriptCellCompiler* instance();
};
