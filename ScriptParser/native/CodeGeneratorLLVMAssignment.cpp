// Assignment: scalars are converted and stored, texts are copied into the
// target's runtime block (resized in place), addresses are stored as they are.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace {

// The call takes over the calling convention and attributes of the declaration. In LLVM a call
// whose convention differs from that of its function is undefined behaviour.
llvm::CallInst* callEntry(llvm::IRBuilderBase& builder, llvm::Function* function, llvm::ArrayRef<llvm::Value*> args)
{
    llvm::CallInst* call = builder.CreateCall(llvm::FunctionCallee(function), args);
    call->setCallingConv(function->getCallingConv());
    call->setAttributes(function->getAttributes());
    return call;
}

// A bool, integer or float scalar: its value converts by its own signedness.
bool isNumericScalar(const TypeDef* type)
{
    if (!type || type->category != TypeDef::Scalar)
        return false;
    // The range test relies on the integer codes from Int8 to UInt64 standing next to each other
    // in the enumeration; a non-numeric code placed between them would be taken for a number.
    return type->code() == TypeDef::Bool || type->code() == TypeDef::Float32 || type->code() == TypeDef::Float64
           || (type->code() >= TypeDef::Int8 && type->code() <= TypeDef::UInt64);
}

// A declared runtime entry with that many parameters.
bool callable(llvm::Function* function, unsigned count)
{
    // Null is accepted and gives false, so the result of a lookup can be passed straight in.
    return function && function->getFunctionType()->getNumParams() == count;
}

// Whether a value of the type holds texts: each is a runtime block of its
// own, never shared between two values. Pointers are not followed.
bool holdsText(const TypeDef* type, int depth = 0)
{
    // The depth limit ends the recursion for a description that contains itself; anything deeper
    // than 64 levels counts as holding no text.
    if (!type || depth > 64)
        return false;
    if (type->category == TypeDef::Scalar)
        return type->code() == TypeDef::String;
    // value(0) yields null for an array without an element type, which the check above turns into
    // false.
    if (type->category == TypeDef::Array)
        return holdsText(type->fieldTypes.value(0), depth + 1);
    // Pointers end here, so a structure that merely points to a text can still be copied as a
    // whole.
    if (type->category != TypeDef::Structure)
        return false;
    for (const TypeDef* field : type->fieldTypes) {
        if (holdsText(field, depth + 1))
            return true;
    }
    return false;
}

} // namespace

// Emits the copy of text into the block that slot refers to. Both runtime entries are checked
// before any code is emitted, so a false return leaves the current block unchanged.
bool CodeGeneratorLLVM::copyTextInto(llvm::Value* slot, llvm::Value* text)
{
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Function* resize = moduleFunction(QStringLiteral("mem_realloc"));
    llvm::Function* length = moduleFunction(QStringLiteral("getstringsize"));
    if (!callable(resize, 2) || !callable(length, 1))
        return false;
    llvm::Type* target = pointeeType(slot->getType());
    // A slot that holds a pointer is a text variable, and its block address is loaded first;
    // otherwise the slot is itself the address of the bytes.
    llvm::Value* block = target->isPointerTy() ? builder.CreateLoad(target, slot) : slot;
    llvm::Type* bytePointer = builder.getInt8PtrTy();
    if (text->getType() != bytePointer)
        text = builder.CreatePointerCast(text, bytePointer);
    llvm::Value* blockBytes = builder.CreatePointerCast(block, bytePointer);
    // A text copied onto itself stays as it is.
    llvm::BasicBlock* copy = appendBlock(QStringLiteral("textcopy"));
    llvm::BasicBlock* done = appendBlock(QStringLiteral("textcopied"));
    // The addresses are compared at run time. Without this branch, a text assigned to itself would
    // have its block resized while it is still the source.
    builder.CreateCondBr(builder.CreateICmpEQ(blockBytes, text), done, copy);
    builder.SetInsertPoint(copy);
    // The terminating zero byte is copied too.
    llvm::Value* size =
        callEntry(builder, length, {builder.CreatePointerCast(text, length->getFunctionType()->getParamType(0))});
    // One is added for the terminating zero: if getstringsize returns 3, count is 4, and the same
    // count is used for the resize and the copy.
    llvm::Value* count = builder.CreateAdd(builder.CreateZExtOrTrunc(size, builder.getInt32Ty()), builder.getInt32(1));
    // The resize must come before the copy, so that the block has room for count bytes. Its result
    // is not used: the copy writes to the address read earlier, which relies on the block being
    // resized in place.
    callEntry(builder, resize,
              {builder.CreatePointerCast(blockBytes, resize->getFunctionType()->getParamType(0)),
               builder.CreateZExtOrTrunc(count, resize->getFunctionType()->getParamType(1))});
    builder.CreateMemCpy(blockBytes, llvm::MaybeAlign(1), text, llvm::MaybeAlign(1), count, false);
    builder.CreateBr(done);
    // The builder ends in a new block. A caller that needs the current block, for example for a
    // PHI node, must ask for it after this call.
    builder.SetInsertPoint(done);
    return true;
}

// Walks the type description and the LLVM layout side by side and emits a copy of source into
// target, both being addresses. Parts without texts are loaded and stored whole, texts go through
// copyTextInto, and structures and arrays are taken apart by recursion.
bool CodeGeneratorLLVM::copyAggregate(const TypeDef* type, llvm::Value* target, llvm::Value* source)
{
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Type* layout = pointeeType(target->getType());
    auto* structure = llvm::dyn_cast<llvm::StructType>(layout);
    auto* array = llvm::dyn_cast<llvm::ArrayType>(layout);
    // A layout that does not follow the description is copied as a whole.
    const bool described = holdsText(type)
        && (type->category == TypeDef::Scalar
            || (type->category == TypeDef::Structure && structure
                && structure->getNumElements() == unsigned(type->fieldTypes.size()))
            || (type->category == TypeDef::Array && array && array->getNumElements() > 0));
    if (!described) {
        // This is also the path for each part that holds no text, such as a number field within a
        // structure that has a text elsewhere.
        builder.CreateStore(builder.CreateLoad(layout, source), target);
        return true;
    }
    // The target is passed as the slot, because its own block is to be kept, while the source is
    // loaded to get the text itself.
    if (type->category == TypeDef::Scalar)
        return copyTextInto(target, builder.CreateLoad(layout, source));
    if (structure) {
        // Field i of the description must be element i of the layout; the equal counts checked
        // above keep the index in range. For an Int32 followed by a String, the first is stored
        // directly and the second has its characters copied.
        for (unsigned i = 0; i < structure->getNumElements(); ++i) {
            if (!copyAggregate(type->fieldTypes.at(int(i)), builder.CreateStructGEP(structure, target, i),
                               builder.CreateStructGEP(structure, source, i)))
                return false;
        }
        return true;
    }
    // One pass per element, counted at run time.
    llvm::Type* indexType = builder.getInt32Ty();
    // The block is noted before the branch is emitted, because the PHI node must name it as the
    // source of the starting index 0.
    llvm::BasicBlock* before = builder.GetInsertBlock();
    llvm::BasicBlock* body = appendBlock(QStringLiteral("elementcopy"));
    llvm::BasicBlock* done = appendBlock(QStringLiteral("elementscopied"));
    builder.CreateBr(body);
    builder.SetInsertPoint(body);
    llvm::PHINode* index = builder.CreatePHI(indexType, 2);
    index->addIncoming(builder.getInt32(0), before);
    llvm::Value* zero = builder.getInt32(0);
    // The element copy may emit blocks of its own, for a text comparison or an inner array loop,
    // and leave the builder in the last of them.
    if (!copyAggregate(type->fieldTypes.value(0), builder.CreateInBoundsGEP(array, target, {zero, index}),
                       builder.CreateInBoundsGEP(array, source, {zero, index})))
        return false;
    llvm::Value* next = builder.CreateAdd(index, builder.getInt32(1));
    // The back edge comes from the block the element copy ended in, which can differ from body;
    // naming body here would then make the PHI node invalid.
    index->addIncoming(next, builder.GetInsertBlock());
    // The test stands at the end, so the body runs at least once; the element count above zero
    // checked in described makes that right. With 3 elements, index takes 0, 1 and 2, and next = 3
    // leaves the loop.
    builder.CreateCondBr(builder.CreateICmpULT(next, builder.getInt32(unsigned(array->getNumElements()))), body,
                         done);
    builder.SetInsertPoint(done);
    return true;
}

// Checks the target, compiles the left side and then the right, and picks one of four ways to
// store: as text, as address, as an aggregate with texts, or as a plain value. After an error the
// result carries no value; text and aggregate copies leave it empty on success too.
CodeBlock CodeGeneratorLLVM::compileAssignment(const AST::assignmentst& statement)
{
    CodeBlock result;
    const QString typeError = QStringLiteral("right side type error!!!");
    if (!LLVMTypeResolver::checkLeftSideWritable(statement, m_typeResolver.get(), m_classMap, m_messages))
        return result;

    // The left side is compiled first, so the code that computes its address precedes the code of
    // the right side.
    CodeBlock left = compileExpression(statement._left);
    const TypeRef leftType = m_typeResolver->exprType(statement._left);
    if (!leftType.isValid())
        return result;
    // The count is taken just before the right side is typed, so a change shows that the typing
    // reported an error and a second message would be redundant.
    const int errorsBefore = m_messages ? m_messages->errorCount() : 0;
    const TypeRef rightType = m_typeResolver->exprType(statement._right);
    if (!rightType.isValid()) {
        // A right side without a value (inc, dec, a procedure) is an error
        // too, unless its typing said why already.
        if (m_messages && m_messages->errorCount() == errorsBefore)
            reportError(statement.position, QStringLiteral("right side not defined."));
        return result;
    }
    TypeDef* leftDef = leftType.def();
    TypeDef* rightDef = rightType.def();

    if (left.symbol() && left.symbol()->isConst) {
        reportError(statement.position, QStringLiteral("left side is const"));
        return result;
    }
    llvm::Value* address = left.llvmValue();
    if (!address)
        return result;
    if (!address->getType()->isPointerTy()) {
        reportError(statement.position, QStringLiteral("left side is not a pointer"));
        return result;
    }

    CodeBlock right = compileExpression(statement._right);
    llvm::Value* lowered = right.llvmValue();
    if (!lowered) {
        reportError(statement.position, QStringLiteral("right side not defined."));
        return result;
    }

    // An address (@x) must be one of the target's type; a pointer variable
    // of another type is cast as it is.
    if (rightDef->isInternalPointer() && !leftDef->pointerTargetsMatch(rightDef)) {
        reportError(statement.position, typeError);
        return result;
    }

    llvm::IRBuilderBase& builder = *m_builder;
    // The pointee type of the left address decides what is stored; the value must end up with
    // exactly this LLVM type.
    llvm::Type* target = pointeeType(address->getType());
    const bool leftString = leftDef->code() == TypeDef::String;
    const bool rightString = rightDef->code() == TypeDef::String;
    const bool rightAddress = rightDef->isInternalPointer();
    // A text stays as lowered, since copyTextInto needs its address and not its first character;
    // other values are loaded if they arrive as an address.
    llvm::Value* value = rightString ? lowered : loadIfPointer(lowered);

    // Stores an address into the left side, cast to its pointer type.
    auto storePointer = [&](llvm::Value* pointer) {
        if (!pointer->getType()->isPointerTy() || !target->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        if (pointer->getType() != target)
            pointer = builder.CreateBitCast(pointer, target);
        builder.CreateStore(pointer, address);
        result.setLlvmValue(address);
        return result;
    };

    // A number keeps its own signedness when it is widened; other values
    // follow the target's rules (texts, addresses, aggregates).
    const TypeDef* source = isNumericScalar(rightDef) && !leftString ? rightDef : leftDef;
    llvm::Value* converted = convertValue(statement, target, value, source, leftDef->isSigned());

    // A text target with a right side that is not a text enters here even if the conversion gave a
    // value, because the value has to be formatted as text. An address on the right passes through
    // unchanged and is dealt with further down.
    if ((leftString && !rightString) || !converted || converted->getType()->isVoidTy()) {
        if (!rightAddress) {
            if (!leftString) {
                if (leftDef->category == TypeDef::Pointer && rightDef->category == TypeDef::Pointer) {
                    llvm::Value* pointer = lowered;
                    // A lowered pointer variable is the address of its slot, so one load gets the
                    // address it holds; a value that is already the plain pointer is used
                    // directly.
                    if (pointer->getType()->isPointerTy() && pointeeType(pointer->getType())->isPointerTy())
                        pointer = builder.CreateLoad(pointeeType(pointer->getType()), pointer);
                    return storePointer(pointer);
                }
                reportError(statement.position, typeError);
                return result;
            }
            // The value is formatted as the only item, and the resulting text then takes the same
            // path as a text on the right side.
            converted = emitStatementText(statement, {FormatItem{rightDef, value}});
            if (!converted) {
                reportError(statement.position, typeError);
                return result;
            }
        }
    }

    // The characters are copied and the pointer is not stored, so the target keeps a block of its
    // own and later changes to one text do not show in the other.
    if (leftString) {
        if (!converted || !converted->getType()->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        if (!copyTextInto(address, converted))
            reportError(statement.position, typeError);
        return result;
    }

    if (rightAddress) {
        if (!lowered->getType()->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        // The right side arrives as the address of a slot that holds the address, so it is loaded
        // once before it is stored.
        llvm::Value* pointer = builder.CreateLoad(pointeeType(lowered->getType()), lowered);
        if (!target->isPointerTy()) {
            reportError(statement.position, QStringLiteral("left side is not a pointer"));
            return result;
        }
        return storePointer(pointer);
    }

    // The paths above have returned for each missing value, so converted is not null here; a
    // different type cannot be stored through this address.
    if (converted->getType() != target) {
        reportError(statement.position, typeError);
        return result;
    }
    // A plain store would copy the text pointers and leave two values sharing one block, so
    // aggregates with texts are copied part by part.
    if ((leftDef->isStruct() || leftDef->isArray()) && holdsText(leftDef)) {
        // The target keeps its own text blocks; a value without an address
        // (a call's result) is copied from a slot.
        llvm::Value* source = lowered;
        // The lowered value serves as the source only if it is an address of the target's layout;
        // otherwise the converted value is first stored in a slot, because copyAggregate reads
        // from an address.
        if (!source->getType()->isPointerTy() || pointeeType(source->getType()) != target) {
            source = allocateEntrySlot(target);
            if (!source) {
                reportError(statement.position, typeError);
                return result;
            }
            builder.CreateStore(converted, source);
        }
        if (!copyAggregate(leftDef, address, source))
            reportError(statement.position, typeError);
        return result;
    }
    // Here the result carries the store instruction, whereas storePointer returns the target
    // address.
    result.setLlvmValue(builder.CreateStore(converted, address));
    return result;
}
