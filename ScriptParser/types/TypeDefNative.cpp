// The native (LLVM) side of a type description: LLVM type, zero constant,
// debug type and memory layout.

#include "types/LLVMContextHolder.h"
#include "types/TypeDef.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <QHash>

#include <limits>

namespace {

// Structures whose LLVM type is being built on this thread. A field that leads
// back to its own structure (a pointer to it) gets the structure type before
// its body is known, instead of recursing for ever.
thread_local QHash<const TypeDef*, llvm::StructType*> t_structuresInProgress;

// Clamps instead of casting, since a plain cast of 3000000000 to 32 bits would give a negative
// size. Here it becomes 2147483647, so an oversized type still reads as very large.
qint32 saturated(std::uint64_t value)
{
    const std::uint64_t max = std::uint64_t(std::numeric_limits<qint32>::max());
    return qint32(value > max ? max : value);
}

// One row of the debug table. The row's position is the type code, so the rows must follow the
// order of the codes. The bit size is not kept here because diType() takes it from the module's
// data layout.
struct DebugBasic
{
    const char* name;
    unsigned encoding;
};

// By base code 0 to 10.
const DebugBasic kDebugBasics[] = {
    {"bool", llvm::dwarf::DW_ATE_boolean},   {"float32", llvm::dwarf::DW_ATE_float},
    {"float64", llvm::dwarf::DW_ATE_float},  {"int8", llvm::dwarf::DW_ATE_signed},
    {"uint8", llvm::dwarf::DW_ATE_unsigned}, {"int16", llvm::dwarf::DW_ATE_signed},
    {"uint16", llvm::dwarf::DW_ATE_unsigned}, {"int32", llvm::dwarf::DW_ATE_signed},
    {"uint32", llvm::dwarf::DW_ATE_unsigned}, {"int64", llvm::dwarf::DW_ATE_signed},
    {"uint64", llvm::dwarf::DW_ATE_unsigned},
};

} // namespace

// Builds the type on first use and keeps it for the current context. There are three kinds of
// answer: a real type, void for a description that cannot be stored as a value, and null when
// there is no context or a part has no type at all. Composite types pass void and null on from
// their parts, so callers have to test for both.
llvm::Type* TypeDef::llvmType()
{
    llvm::LLVMContext* context = currentLLVMContext();
    if (!context)
        return nullptr;
    // The cache is tied to a generation number and not to the context's address, because a new
    // context may be placed where an old one was.
    const quint64 generation = LLVMContextHolder::generation();
    if (llvmTypeCache && llvmTypeCacheGeneration == generation)
        return llvmTypeCache;
    // Built in an earlier context, which may be gone: never touch it.
    llvmTypeCache = nullptr;
    llvmTypeCacheGeneration = 0;

    // Stores type and generation together so they cannot drift apart. Paths that return without
    // this helper leave the cache empty and are worked out again on the next call, for instance
    // once a missing element has been filled in.
    auto cached = [&](llvm::Type* type) {
        llvmTypeCache = type;
        llvmTypeCacheGeneration = generation;
        return type;
    };
    llvm::Type* voidType = llvm::Type::getVoidTy(*context);

    switch (category) {
    case Scalar:
        if (!isBasicScalar())
            return voidType;
        switch (typeCode) {
        case Bool:
            return cached(llvm::Type::getInt1Ty(*context));
        case Float32:
            return cached(llvm::Type::getFloatTy(*context));
        case Float64:
            return cached(llvm::Type::getDoubleTy(*context));
        case Int8:
        case UInt8:
            // LLVM integers carry no sign, so int8 and uint8 both become i8. The flag keeps the
            // difference, and it is set only while the type is built, not on a cache hit.
            signedInteger = typeCode == Int8;
            return cached(llvm::Type::getInt8Ty(*context));
        case Int16:
        case UInt16:
            signedInteger = typeCode == Int16;
            return cached(llvm::Type::getInt16Ty(*context));
        case Int32:
        case UInt32:
            signedInteger = typeCode == Int32;
            return cached(llvm::Type::getInt32Ty(*context));
        case Int64:
        case UInt64:
            signedInteger = typeCode == Int64;
            return cached(llvm::Type::getInt64Ty(*context));
        case String:
            signedInteger = false;
            return cached(llvm::Type::getInt8PtrTy(*context, 0));
        default: // the string character
            return cached(voidType);
        }

    case Array: {
        if (fieldTypes.isEmpty())
            return nullptr;
        TypeDef* element = fieldTypes.first();
        if (!element)
            return voidType;
        llvm::Type* elementType = element->llvmType();
        if (!elementType)
            return nullptr; // an array of something without LLVM type has none either
        // LLVM has no arrays of void, so the element is tested before ArrayType::get is reached.
        if (elementType->isVoidTy())
            return voidType;
        // An empty or reversed range holds no elements.
        const std::uint64_t length = std::uint64_t(qMax(0, arrayLength()));
        // The clamp has to come before the widening to unsigned: a length of -1 would otherwise
        // turn into 18446744073709551615 elements.
        return cached(llvm::ArrayType::get(elementType, length));
    }

    // An empty target list means an untyped address and gives i8*. A list holding a null entry is
    // a pointer whose target is unknown and gives void.
    case Pointer: {
        if (fieldTypes.isEmpty()) {
            signedInteger = false;
            return cached(llvm::Type::getInt8PtrTy(*context, 0));
        }
        TypeDef* target = fieldTypes.first();
        if (!target)
            return voidType;
        // When the target is a structure still being built, this returns its early type, which
        // ends the recursion.
        llvm::Type* targetType = target->llvmType();
        if (!targetType)
            return nullptr;
        if (targetType->isVoidTy())
            return voidType;
        return cached(llvm::PointerType::get(targetType, 0));
    }

    case Structure: {
        if (fieldTypes.isEmpty())
            return nullptr;
        // Take a structure Node with an int32 and a pointer to Node. The outer call enters a null
        // marker, the pointer field asks for Node again, and that inner call creates the named
        // type without a body. The pointer is built on it, and the outer call then fills in the
        // body { i32, Node* }. Structures that never lead back to themselves keep the null marker.
        auto inProgress = t_structuresInProgress.find(this);
        if (inProgress != t_structuresInProgress.end()) {
            if (!inProgress.value())
                inProgress.value() = llvm::StructType::create(*context, typeName.toUtf8().toStdString());
            return inProgress.value();
        }
        t_structuresInProgress.insert(this, nullptr);
        llvm::Type* result = nullptr;
        std::vector<llvm::Type*> elements;
        elements.reserve(size_t(fieldTypes.size()));
        for (TypeDef* field : qAsConst(fieldTypes)) {
            llvm::Type* fieldType = field ? field->llvmType() : voidType;
            // One field without a type makes the whole structure null, and one void field makes it
            // void. Clearing the elements is what tells the code after the loop that building
            // stopped.
            if (!fieldType) {
                result = nullptr;
                elements.clear();
                break;
            }
            if (fieldType->isVoidTy()) {
                result = voidType;
                elements.clear();
                break;
            }
            elements.push_back(fieldType);
        }
        // Nothing between the insert and this line returns, so the marker is removed on failure as
        // well. A marker left behind would make later calls treat the structure as unfinished.
        llvm::StructType* early = t_structuresInProgress.take(this);
        if (elements.empty())
            return result;
        // The early type must be completed, not replaced: named LLVM structures are distinct even
        // with equal bodies, and pointers already refer to this one.
        if (early) {
            early->setBody(elements, false);
            return cached(early);
        }
        // The last argument asks for a structure that is not packed, so the padding follows the
        // data layout that computeLayout() reads.
        return cached(llvm::StructType::create(*context, elements, typeName.toUtf8().toStdString(), false));
    }

    default:
        return voidType;
    }
}

// Chosen by type code, not by category, so the LLVM type is checked before a number is made from
// it. Codes without a case here, such as the string character, give null.
llvm::Constant* TypeDef::zeroValue()
{
    llvm::LLVMContext* context = currentLLVMContext();
    if (!context)
        return nullptr;
    const quint64 generation = LLVMContextHolder::generation();
    if (zeroValueCache && zeroValueCacheGeneration == generation)
        return zeroValueCache;
    zeroValueCache = nullptr;
    zeroValueCacheGeneration = 0;

    llvm::Constant* zero = nullptr;
    switch (typeCode) {
    case Bool:
    case Int8:
    case UInt8:
    case Int16:
    case UInt16:
    case Int32:
    case UInt32:
    case Int64:
    case UInt64: {
        // Must come before the constant is made, as building the type also sets signedInteger.
        llvm::Type* type = llvmType();
        // An array carrying its element's code has no scalar zero.
        if (type && type->isIntegerTy())
            zero = llvm::ConstantInt::get(type, 0, signedInteger);
        break;
    }
    case Float32:
    case Float64: {
        llvm::Type* type = llvmType();
        if (type && type->isFloatingPointTy())
            zero = llvm::ConstantFP::get(type, 0.0);
        break;
    }
    case String:
        // This is an array constant holding just the terminating zero byte, [1 x i8], and not a
        // value of the i8* type that llvmType() gives for strings.
        zero = llvm::ConstantDataArray::getString(*context, "", true);
        break;
    default:
        break;
    }
    // A null result is not cached, so a later call tries again.
    if (zero) {
        zeroValueCache = zero;
        zeroValueCacheGeneration = generation;
    }
    return zero;
}

llvm::DIType* TypeDef::diType(llvm::DIBuilder* builder, llvm::Module* module)
{
    llvm::Type* type = llvmType();
    if (!type || category != Scalar || !isBasicScalar() || !builder || !module)
        return nullptr;
    // The table ends at UInt64. The check keeps codes outside it, such as String, from indexing
    // past its ends.
    if (typeCode < Bool || typeCode > UInt64)
        return nullptr;
    const DebugBasic& basic = kDebugBasics[typeCode];
    // For int16 this gives 16 bits, joined with the name and the signed encoding of row 5.
    const std::uint64_t bits = module->getDataLayout().getTypeSizeInBits(type).getFixedSize();
    return builder->createBasicType(basic.name, bits, basic.encoding);
}

// Fills in sizes and offsets as the module's target lays them out. When no sized type is
// available, the earlier values stay as they were.
void TypeDef::computeLayout(llvm::Module* module)
{
    if (!module)
        return;
    const llvm::DataLayout& layout = module->getDataLayout();

    if (category == Structure) {
        auto* structType = llvm::dyn_cast_or_null<llvm::StructType>(llvmType());
        // A structure that contains itself has no size.
        if (!structType || structType->isOpaque() || !structType->isSized())
            return;
        // LLVM can lay out sized structures only, hence the checks above. With usual alignment,
        // int8 followed by int32 gives offsets 0 and 4, field sizes 1 and 4, and a total of 8.
        const llvm::StructLayout* structLayout = layout.getStructLayout(structType);
        allocSize = saturated(structLayout->getSizeInBytes());
        fieldOffsets.clear();
        fieldSizes.clear();
        for (unsigned i = 0; i < structType->getNumElements(); ++i) {
            fieldOffsets.append(saturated(structLayout->getElementOffset(i)));
            fieldSizes.append(saturated(layout.getTypeAllocSize(structType->getElementType(i)).getFixedSize()));
        }
        return;
    }

    if (category == Array) {
        llvm::Type* type = llvmType();
        if (type && type->isSized())
            allocSize = saturated(layout.getTypeAllocSize(type).getFixedSize());
        // Goes on to the element, so an array of structures also gets the offsets inside one
        // structure. The structure branch does not descend into its fields in this way.
        if (!fieldTypes.isEmpty() && fieldTypes.first())
            fieldTypes.first()->computeLayout(module);
        return;
    }

    if (isBasicScalar()) {
        llvm::Type* type = llvmType();
        if (type && type->isSized())
            allocSize = saturated(layout.getTypeAllocSize(type).getFixedSize());
    }
}

// A reference without a description counts as void, but even void needs a context to exist in.
llvm::Type* TypeRef::llvmType() const
{
    if (m_def)
        return m_def->llvmType();
    llvm::LLVMContext* context = currentLLVMContext();
    return context ? llvm::Type::getVoidTy(*context) : nullptr;
}

llvm::Constant* TypeRef::zeroValue() const
{
    return m_def ? m_def->zeroValue() : nullptr;
}
