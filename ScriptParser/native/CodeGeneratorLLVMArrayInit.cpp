// Element preparation of arrays: one counted loop per array level, each
// text element with an empty text of its own, each class element created
// under its name, nested arrays one level down.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "semantics/LLVMScopeBlock.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>

namespace {

// A null type counts as not text, so callers can pass an element type without checking it first.
bool isText(const TypeDef* type)
{
    return type && type->category == TypeDef::Scalar && type->code() == TypeDef::String;
}

// |low - high| without overflow for any pair of 64-bit bounds.
quint64 lastOffset(const TypeDef* array)
{
    // The bounds are subtracted as unsigned numbers, so negative ones wrap to the right distance:
    // -2 to 3 gives 5, and 5 down to 1 gives 4. The result is the offset of the last element, one
    // less than the element count.
    const quint64 low = quint64(array->lowBound);
    const quint64 high = quint64(array->highBound);
    return array->highBound >= array->lowBound ? high - low : low - high;
}

} // namespace

// Emits the loop for one array level and calls itself for a nested array. indexes and bounds carry
// the run-time index and last offset of the enclosing levels, outermost first, and are used only
// to build the names of class elements. False means that creating an element failed, and the outer
// levels pass it on.
bool CodeGeneratorLLVM::initArrayElements(const AST::_node& node, TypeDef* arrayType, llvm::Value* arrayAddress,
                                          llvm::Value* prefix, const QList<llvm::Value*>& indexes,
                                          const QList<llvm::Value*>& bounds)
{
    // Having nothing to prepare counts as success, so this and the checks below return true
    // without emitting code.
    if (!arrayType || !arrayType->isArray() || arrayType->fieldTypes.isEmpty())
        return true;
    TypeDef* element = arrayType->fieldTypes.first();
    // Only classes, nested arrays and texts need work per element; for other element types no loop
    // is emitted.
    if (!element || !(element->isStruct() || element->isArray() || isText(element)))
        return true;
    llvm::Type* arrayLlvm = arrayType->llvmType();
    if (!m_builder || !m_builder->GetInsertBlock() || !arrayAddress || !arrayLlvm || !arrayLlvm->isArrayTy())
        return true;
    llvm::IRBuilderBase& builder = *m_builder;

    // One slot per activation: nested levels and enclosing loops reuse it.
    llvm::AllocaInst* indexSlot = allocateEntrySlot(builder.getInt64Ty(), QStringLiteral("index"));
    if (!indexSlot)
        return true;
    // Each return from here on must pop this scope, or later code would see this loop's break and
    // continue targets.
    LLVMScopeBlock* scope = m_compileSymbols->pushScope();
    builder.CreateStore(builder.getInt64(0), indexSlot);
    llvm::Constant* last = builder.getInt64(lastOffset(arrayType));

    llvm::BasicBlock* beginBlock = appendBlock(QStringLiteral("for_begin_block"));
    llvm::BasicBlock* bodyBlock = appendBlock(QStringLiteral("for_statement_block"));
    llvm::BasicBlock* endBlock = appendBlock(QStringLiteral("for_end_block"));
    scope->setContinueTarget(beginBlock);
    scope->setBreakTarget(endBlock);

    // The condition needs a block of its own, because the back edge at the end of the body jumps
    // to it and reads the slot again.
    builder.CreateBr(beginBlock);
    builder.SetInsertPoint(beginBlock);
    llvm::Value* index = builder.CreateLoad(builder.getInt64Ty(), indexSlot);
    // The comparison includes last and is unsigned, to match lastOffset: bounds 1 to 10 give last
    // = 9 and ten passes, with index 0 to 9.
    builder.CreateCondBr(builder.CreateICmpULE(index, last), bodyBlock, endBlock);
    builder.SetInsertPoint(bodyBlock);

    llvm::Value* address = builder.CreatePointerCast(arrayAddress, llvm::PointerType::get(arrayLlvm, 0));
    // The leading zero steps through the array pointer, and the second index picks the element.
    // That index is the offset from the start of the array, not the declared bound.
    llvm::Value* elementAddress = builder.CreateInBoundsGEP(arrayLlvm, address, {builder.getInt64(0), index});

    bool ok = true;
    if (element->isStruct()) {
        TypeDef* textType = m_compileSymbols->findTypeByCode(TypeDef::String);
        TypeDef* int64Type = m_compileSymbols->findTypeByCode(TypeDef::Int64);
        // Character arrays; the formatting call converts them to pointers.
        llvm::Value* open = llvm::ConstantDataArray::getString(builder.getContext(), "[", true);
        llvm::Value* close = llvm::ConstantDataArray::getString(builder.getContext(), "]", true);
        // The name starts with the prefix, followed by four items per level: bracket, bound,
        // index, bracket. A class two levels deep gets the outer level's four items first, then
        // its own, nine items in total.
        QList<FormatItem> items{{textType, prefix}};
        auto addLevel = [&](llvm::Value* levelIndex, llvm::Value* levelBound) {
            items << FormatItem{textType, open} << FormatItem{&m_voidType, levelBound}
                  << FormatItem{int64Type, levelIndex} << FormatItem{textType, close};
        };
        // Both lists grow together in the nested call below, so entry k of each belongs to the
        // same level.
        for (int k = 0; k < indexes.size() && k < bounds.size(); ++k)
            addLevel(indexes.at(k), bounds.at(k));
        addLevel(index, last);
        llvm::Value* name = emitStringFormat(node, items);
        ok = callCreate(elementAddress, element->name(), elementAddress, name);
    } else if (element->isArray()) {
        // The lists are copied, so the caller's stay unchanged. The index value loaded in this
        // level's loop stays usable inside the inner loop, because the inner loop runs entirely
        // within this body.
        QList<llvm::Value*> innerIndexes = indexes;
        QList<llvm::Value*> innerBounds = bounds;
        innerIndexes.append(index);
        innerBounds.append(last);
        ok = initArrayElements(node, element, elementAddress, prefix, innerIndexes, innerBounds);
    } else if (llvm::Value* text = emitEmptyText()) {
        llvm::Type* slotType = element->llvmType();
        builder.CreateStore(builder.CreatePointerCast(text, slotType), elementAddress);
    }
    if (!ok) {
        // The loop stays unfinished; the scope stack must not.
        m_compileSymbols->popScope();
        return false;
    }

    // A nested array moves the builder to its own end block, so the increment and back edge are
    // emitted wherever the body ended, not necessarily in bodyBlock.
    builder.CreateStore(builder.CreateAdd(index, builder.getInt64(1)), indexSlot);
    builder.CreateBr(beginBlock);
    // The builder is left in the end block, where the caller's next code, or the outer level's
    // increment, continues.
    builder.SetInsertPoint(endBlock);
    m_compileSymbols->popScope();
    return true;
}
