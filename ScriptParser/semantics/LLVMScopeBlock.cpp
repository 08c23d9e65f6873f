/*
 * Stores the names declared in one block and answers lookups by walking outwards through the
 * parents. The declare methods keep a copy of the prototype and return a pointer to it, so later
 * changes must go through that pointer and not the prototype. Break and continue lookups stop at a
 * routine's outermost block, while the other walks go on to the last parent. Parents are raw
 * pointers and have to outlive their inner blocks.
 */
#include "semantics/LLVMScopeBlock.h"

#include "semantics/LLVMSym.h"
#include "semantics/NameCase.h"

LLVMScopeBlock::LLVMScopeBlock(SymbolTable* table, LLVMScopeBlock* parent)
    : m_parent(parent), m_table(table)
{
}

LLVMScopeBlock::~LLVMScopeBlock() = default;

namespace {

// A copy of the prototype under its lower-cased name, owned by the map.
template <class Sym>
Sym* insertCopy(LLVMScopeBlock::SymbolMap& map, const Sym& proto, const QByteArray& key, LLVMScopeBlock* scope)
{
    // Sym is the caller's type, so a routine is copied whole, arguments and owner included,
    // although the map's values are LLVMSym pointers.
    auto sym = std::make_shared<Sym>(proto);
    sym->name = key;
    sym->setScope(scope);
    map.insert(key, sym);
    return sym.get();
}

} // namespace

LLVMSym* LLVMScopeBlock::declareVariable(const LLVMSym& proto)
{
    const QByteArray key = lowerName(proto.name);
    if (m_variables.contains(key) || m_functions.contains(key))
        return nullptr;
    return insertCopy(m_variables, proto, key, this);
}

LLVMSymFunc* LLVMScopeBlock::declareFunction(const LLVMSymFunc& proto)
{
    const QByteArray key = lowerName(proto.name);
    if (m_variables.contains(key) || m_functions.contains(key))
        return nullptr;
    return insertCopy(m_functions, proto, key, this);
}

LLVMSym* LLVMScopeBlock::declareSymbol(const LLVMSym& proto)
{
    const QByteArray key = lowerName(proto.name);
    if (m_symbols.contains(key))
        return nullptr;
    return insertCopy(m_symbols, proto, key, this);
}

LLVMSym* LLVMScopeBlock::findSymbol(const QByteArray& name) const
{
    const QByteArray key = lowerName(name);
    // All four maps of a block are searched before its parent, so an inner function hides an outer
    // variable of the same name.
    for (const LLVMScopeBlock* block = this; block; block = block->m_parent) {
        for (const SymbolMap* map : {&block->m_variables, &block->m_symbols, &block->m_aliases,
                                     &block->m_functions}) {
            auto it = map->constFind(key);
            if (it != map->constEnd())
                return it->get();
        }
    }
    return nullptr;
}

llvm::Function* LLVMScopeBlock::enclosingFunction() const
{
    for (const LLVMScopeBlock* block = this; block; block = block->m_parent) {
        if (block->m_function)
            return block->m_function;
    }
    return nullptr;
}

// Walks outwards but never leaves the routine: a block that is a routine's
// outermost one ends the walk.
static llvm::BasicBlock* loopTarget(const LLVMScopeBlock* block,
                                    llvm::BasicBlock* (*targetOf)(const LLVMScopeBlock*))
{
    if (llvm::BasicBlock* own = targetOf(block))
        return own;
    // The starting block has its own target tried before this test; for outer blocks the test
    // comes first.
    if (block->function())
        return nullptr;
    for (const LLVMScopeBlock* outer = block->parent(); outer; outer = outer->parent()) {
        if (outer->function())
            return nullptr;
        if (llvm::BasicBlock* target = targetOf(outer))
            return target;
    }
    return nullptr;
}

llvm::BasicBlock* LLVMScopeBlock::breakTarget() const
{
    // The lambda can read the private member because it is written inside a member function;
    // loopTarget itself could not.
    return loopTarget(this, [](const LLVMScopeBlock* b) { return b->m_breakTarget; });
}

llvm::BasicBlock* LLVMScopeBlock::continueTarget() const
{
    return loopTarget(this, [](const LLVMScopeBlock* b) { return b->m_continueTarget; });
}

llvm::BasicBlock* LLVMScopeBlock::exitTarget() const
{
    for (const LLVMScopeBlock* block = this; block; block = block->m_parent) {
        if (block->m_exitTarget)
            return block->m_exitTarget;
    }
    return nullptr;
}
