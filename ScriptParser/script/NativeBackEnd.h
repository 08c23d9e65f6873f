#pragma once

#include "script/CodeBlockProcessInterface.h"

#include <QByteArray>
#include <QString>

class ExtQVariant;
class SymbolTable;

namespace AST {
struct pascalSource;
}

// What the script object asks of the native back end. The native code
// generator implements it; tests use a recording fake.
class NativeBackEnd : public CodeBlockProcessInterface
{
public:
    ~NativeBackEnd() override = default;

    // The library table into which library and module declarations are loaded.
    virtual SymbolTable *symbolTable() = 0;
    // The table used while a program is compiled.
    virtual SymbolTable *workingSymbolTable() = 0;

    virtual void addLibrary(const QString &name) = 0;
    virtual void clearLibraries() = 0;
    virtual void resetSymbols() = 0;
    virtual void resetExternals() = 0;

    virtual void setModuleName(const QString &name) = 0;
    virtual void setSourceLocation(const QString &folder, const QString &fileName) = 0;
    virtual void declareTag(const QString &name, const QString &typeName, bool tagPrefix) = 0;
    virtual void setTargetParams(const ExtQVariant &params) = 0;

    // Lowers the program; errors go to the message list.
    virtual void compileProgram(const AST::pascalSource &source) = 0;
    // Name of the program block last compiled; empty when the source had none.
    virtual QString programName() const = 0;

    virtual void writeAssembly(const QString &path) = 0;
    // Writes <project>/scripts/DOF/<fileName>.yaml and .ubjson, or with
    // listing the .asm listing. Returns the error text, empty on success.
    virtual QString emitModule(const QByteArray &projectDir, const QByteArray &fileName,
                               const ExtQVariant &targetParams, bool listing) = 0;
    virtual void releaseModule() = 0;

    // Routine and primary lowering of this back end: empty results for now.
    PrimaryResult lowerPrimary(const AST::primary &node, int flag) override;
    CodeBlockPair compile(const AST::proc_def &definition) override;
};
