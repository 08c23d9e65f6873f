#pragma once

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

#include <memory>

class PascalWrapper;

// What the runtime export needs of the script toolchain, which lives above
// this library: checking a soft-table statement, compiling a generated
// program into its module, and the option word of a shared script object.
// The program that links the toolchain installs an implementation.
class GeneratedScriptsCompiler
{
public:
    struct Program
    {
        QString text;
        QString scriptId;      // module name; the module goes to <projectFolder>/scripts/DOF
        QString projectFolder;
        // "types", "__typeTags" and "tags", declared after the built-in
        // function signatures on a fresh script object.
        ExtQVariant declarations;
        ExtQVariant targetParams; // the controller's grouped parameters
        bool hasTarget = false;
        int optionWord = 0x100004;
    };

    virtual ~GeneratedScriptsCompiler() = default;

    // True when the text parsed on its own is exactly one assignment and
    // nothing else (no further statement, no open comment or string).
    virtual bool isSingleAssignment(const QString& statement) = 0;
    // Compiles the program as a program script with a script object of its
    // own. False when no module was built; messages then holds at least one
    // text.
    virtual bool compile(const Program& program, QStringList& messages) = 0;
    virtual int optionWord(PascalWrapper* script) const = 0;
    virtual void setOptionWord(PascalWrapper* script, int word) = 0;

    // Process-wide; an empty pointer removes the installed one.
    static void install(std::shared_ptr<GeneratedScriptsCompiler> compiler);
    static std::shared_ptr<GeneratedScriptsCompiler> installed();
};
