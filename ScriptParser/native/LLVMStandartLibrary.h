#pragma once

// The runtime entry-point table declared in a program's module: every entry
// as an external function and a function symbol of the program's outermost
// scope, every tag type as a structure with a class scope holding "create".

#include "runtime/CoreStandartLibrary.h"

#include <QMap>
#include <QString>

#include <cstdint>

class CodeGeneratorLLVM;
class LLVMScopeBlock;
class LLVMSym;
class LLVMSymFunc;

namespace llvm {
class IRBuilderBase;
class Module;
} // namespace llvm

class LLVMStandartLibrary : public CoreStandartLibrary
{
public:
    LLVMStandartLibrary(CodeGeneratorLLVM* generator, LLVMScopeBlock* scope, llvm::IRBuilderBase* builder,
                        llvm::Module* module, std::int32_t protocolContextId);

    // Every entry that is not hidden, into scope.
    void declareEntries();
    // Every tag type, its class symbol entered into classMap by type name.
    void declareTypeTags(QMap<QString, LLVMSym*>& classMap);
    // The stored function symbol ("create" when asMethod), or null when the
    // entry is hidden, its types are unknown, the module holds its name with
    // another type, or the scope already holds the name.
    LLVMSymFunc* declareEntry(const RuntimeEntry& entry, LLVMScopeBlock* scope, bool asMethod);

    LLVMScopeBlock* scope = nullptr;        // not owned
    llvm::IRBuilderBase* builder = nullptr; // not owned
    llvm::Module* module = nullptr;         // not owned
    CodeGeneratorLLVM* generator = nullptr; // not owned
};
