#pragma once

// One block of nested declarations with the jump targets the native back end
// uses for "break", "continue" and "exit".

#include <QByteArray>
#include <QMap>

#include <memory>

namespace llvm {
class BasicBlock;
class Function;
} // namespace llvm

class LLVMSym;
class LLVMSymFunc;
class SymbolTable;

class LLVMScopeBlock
{
public:
    using SymbolMap = QMap<QByteArray, std::shared_ptr<LLVMSym>>;

    LLVMScopeBlock(SymbolTable* table, LLVMScopeBlock* parent);
    ~LLVMScopeBlock();
    LLVMScopeBlock(const LLVMScopeBlock&) = delete;
    LLVMScopeBlock& operator=(const LLVMScopeBlock&) = delete;

    // Null when the name is already taken (in any letter case); otherwise a
    // copy of proto with a lower-cased name and this block as its scope.
    // A variable and a routine of one name cannot share a block.
    LLVMSym* declareVariable(const LLVMSym& proto);
    LLVMSymFunc* declareFunction(const LLVMSymFunc& proto);
    // Checks only the symbols map.
    LLVMSym* declareSymbol(const LLVMSym& proto);

    // Case-insensitive; variables, symbols, aliases, functions, then the parent.
    LLVMSym* findSymbol(const QByteArray& name) const;

    llvm::Function* enclosingFunction() const;
    // Break and continue never leave a routine; exit does.
    llvm::BasicBlock* breakTarget() const;
    llvm::BasicBlock* continueTarget() const;
    llvm::BasicBlock* exitTarget() const;
    void setBreakTarget(llvm::BasicBlock* block) { m_breakTarget = block; }
    void setContinueTarget(llvm::BasicBlock* block) { m_continueTarget = block; }
    void setExitTarget(llvm::BasicBlock* block) { m_exitTarget = block; }
    void setFunction(llvm::Function* function) { m_function = function; }
    llvm::Function* function() const { return m_function; }

    bool isTerminated() const { return m_terminated; }
    void setTerminated() { m_terminated = true; }

    SymbolTable* symbolTable() const { return m_table; }
    LLVMScopeBlock* parent() const { return m_parent; }

    SymbolMap& variables() { return m_variables; }
    SymbolMap& functions() { return m_functions; } // values are LLVMSymFunc
    SymbolMap& symbols() { return m_symbols; }
    SymbolMap& aliases() { return m_aliases; }
    const SymbolMap& variables() const { return m_variables; }
    const SymbolMap& functions() const { return m_functions; }
    const SymbolMap& symbols() const { return m_symbols; }
    const SymbolMap& aliases() const { return m_aliases; }

private:
    SymbolMap m_variables;
    SymbolMap m_functions;
    SymbolMap m_symbols;
    SymbolMap m_aliases;
    LLVMScopeBlock* m_parent = nullptr;    // not owned
    llvm::Function* m_function = nullptr;  // set on a routine's outermost block
    llvm::BasicBlock* m_continueTarget = nullptr;
    llvm::BasicBlock* m_breakTarget = nullptr;
    llvm::BasicBlock* m_exitTarget = nullptr;
    SymbolTable* m_table = nullptr;
    bool m_terminated = false;
};
