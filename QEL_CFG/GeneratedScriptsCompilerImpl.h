#pragma once

#include <export/GeneratedScriptsCompiler.h>

// The runtime export's generated programs through the script front end and
// the native code generator: each program gets a script object of its own.
class GeneratedScriptsCompilerImpl : public GeneratedScriptsCompiler
{
public:
    bool isSingleAssignment(const QString& statement) override;
    bool compile(const Program& program, QStringList& messages) override;
    int optionWord(PascalWrapper* script) const override;
    void setOptionWord(PascalWrapper* script, int word) override;

    // Makes the runtime export use this compiler (for the whole process).
    static void install();
};
