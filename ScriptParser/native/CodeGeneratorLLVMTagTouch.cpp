// Tag-write instrumentation: a call of the runtime's tag_touch before every
// write that may land in configured tag memory.

#include "native/TagTouch.h"

#include "native/CodeGeneratorLLVM.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

// Blocks from these runtime routines are heap memory of the script, never
// tag memory.
const char* const kAllocatorNames[] = {"mem_alloc", "mem_realloc", "malloc", "getretainmemory"};

// How far the underlying-object search looks through address arithmetic.
const unsigned kUnderlyingObjectSteps = 16;

} // namespace

// Decides which destination addresses are left without a tag_touch call.
class TagTouchFilter
{
public:
    explicit TagTouchFilter(const llvm::DataLayout& layout) : m_layout(layout) {}

    // True when a write to address cannot reach tag memory: the stack,
    // constants and globals of the module, and runtime heap blocks.
    bool isExcluded(const llvm::Value* address) const
    {
        const llvm::Value* object = llvm::getUnderlyingObject(address, kUnderlyingObjectSteps);
        if (llvm::isa<llvm::AllocaInst>(object) || llvm::isa<llvm::Constant>(object))
            return true;
        if (const auto* call = llvm::dyn_cast<llvm::CallBase>(object)) {
            if (const llvm::Function* callee = call->getCalledFunction()) {
                for (const char* name : kAllocatorNames) {
                    if (callee->getName() == name)
                        return true;
                }
            }
        }
        return false;
    }

    const llvm::DataLayout& layout() const { return m_layout; }

private:
    const llvm::DataLayout& m_layout;
};

namespace {

bool isTouchedIntrinsic(const llvm::Instruction& instruction)
{
    return llvm::isa<llvm::MemCpyInst>(instruction) || llvm::isa<llvm::MemMoveInst>(instruction)
        || llvm::isa<llvm::MemSetInst>(instruction);
}

// The candidates of one function, in block and instruction order.
std::vector<llvm::Instruction*> touchCandidates(llvm::Function& function, const TagTouchFilter& filter)
{
    std::vector<llvm::Instruction*> candidates;
    for (llvm::BasicBlock& block : function) {
        for (llvm::Instruction& instruction : block) {
            if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
                if (!filter.isExcluded(store->getPointerOperand()))
                    candidates.push_back(store);
            } else if (isTouchedIntrinsic(instruction)) {
                auto* intrinsic = llvm::cast<llvm::MemIntrinsic>(&instruction);
                if (!filter.isExcluded(intrinsic->getRawDest()))
                    candidates.push_back(intrinsic);
            }
        }
    }
    return candidates;
}

// Inserts the call before candidate; false when it needs none (a store of
// zero bytes).
bool touchBefore(llvm::Instruction* candidate, llvm::Function* touch, const TagTouchFilter& filter)
{
    llvm::FunctionType* type = touch->getFunctionType();
    llvm::Type* addressType = type->getParamType(0);
    auto* sizeType = llvm::cast<llvm::IntegerType>(type->getParamType(1));
    llvm::IRBuilder<> builder(candidate);

    llvm::Value* address = nullptr;
    llvm::Value* size = nullptr;
    if (auto* store = llvm::dyn_cast<llvm::StoreInst>(candidate)) {
        const uint64_t bytes = filter.layout().getTypeStoreSize(store->getValueOperand()->getType()).getFixedSize();
        if (bytes == 0)
            return false;
        address = store->getPointerOperand();
        size = llvm::ConstantInt::get(sizeType, bytes);
    } else {
        auto* intrinsic = llvm::cast<llvm::MemIntrinsic>(candidate);
        address = intrinsic->getRawDest();
        size = builder.CreateZExtOrTrunc(intrinsic->getLength(), sizeType);
    }
    if (address->getType() != addressType) {
        if (auto* constant = llvm::dyn_cast<llvm::Constant>(address))
            address = llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(constant, addressType);
        else
            address = builder.CreatePointerBitCastOrAddrSpaceCast(address, addressType);
    }
    builder.CreateCall(type, touch, {address, size});
    return true;
}

} // namespace

int TagTouch::instrument(llvm::Module* module)
{
    if (!module)
        return 0;
    llvm::Function* touch = module->getFunction("tag_touch");
    if (!touch)
        return 0;
    llvm::FunctionType* type = touch->getFunctionType();
    if (type->getNumParams() != 2 || !type->getParamType(0)->isPointerTy() || !type->getParamType(1)->isIntegerTy())
        return 0;

    touch->addFnAttr(llvm::Attribute::InaccessibleMemOnly);
    touch->addFnAttr(llvm::Attribute::NoUnwind);
    touch->addParamAttr(0, llvm::Attribute::NoCapture);
    touch->addParamAttr(0, llvm::Attribute::ReadNone);

    const TagTouchFilter filter(module->getDataLayout());
    int count = 0;
    for (llvm::Function& function : *module) {
        if (function.isDeclaration() || &function == touch)
            continue;
        for (llvm::Instruction* candidate : touchCandidates(function, filter)) {
            if (touchBefore(candidate, touch, filter))
                ++count;
        }
    }
    return count;
}

int CodeGeneratorLLVM::instrumentTagTouch()
{
    return TagTouch::instrument(m_module);
}
