// Static types of expressions for the native back end. The LLVM type classes
// the rules speak of follow from the type description alone: a scalar bool or
// 8- to 64-bit integer is an LLVM integer, float32 and float64 are LLVM
// floating types, everything else is neither.

#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/CodeGenerator.h"
#include "semantics/SymbolTable.h"
#include "types/ConstantFolding.h"

namespace {

// Bit width of the LLVM integer type of def; 0 when it has none.
int integerBits(const TypeDef* def)
{
    if (!def || def->category != TypeDef::Scalar)
        return 0;
    switch (def->typeCode) {
    case TypeDef::Bool:
        return 1;
    case TypeDef::Int8:
    case TypeDef::UInt8:
        return 8;
    case TypeDef::Int16:
    case TypeDef::UInt16:
        return 16;
    case TypeDef::Int32:
    case TypeDef::UInt32:
        return 32;
    case TypeDef::Int64:
    case TypeDef::UInt64:
        return 64;
    default:
        return 0;
    }
}

// Bit width of the LLVM float or double type of def; 0 when it has none.
int floatBits(const TypeDef* def)
{
    if (!def || def->category != TypeDef::Scalar)
        return 0;
    if (def->typeCode == TypeDef::Float32)
        return 32;
    if (def->typeCode == TypeDef::Float64)
        return 64;
    return 0;
}

bool hasIntegerCode(const TypeDef* def)
{
    return def && def->typeCode >= TypeDef::Int8 && def->typeCode <= TypeDef::UInt64;
}

bool isAggregate(const TypeDef* def, int category)
{
    return def && def->category == category;
}

} // namespace

TypeRef LLVMTypeResolver::exprType(const AST::expr& node)
{
    if (const auto* primary = node.getIf<AST::primary>())
        return primaryType(*primary);
    if (const auto* unary = node.getIf<AST::unary>())
        return exprType(unary->_expr);
    if (const auto* binary = node.getIf<AST::binary>())
        return binaryType(*binary);
    return voidRef();
}

TypeRef LLVMTypeResolver::exprListType(const AST::expr_list& node)
{
    if (node._exprs.isEmpty())
        return voidRef();
    return exprType(node._exprs.last());
}

TypeRef LLVMTypeResolver::primaryType(const AST::primary& node)
{
    if (!m_generator)
        return TypeRef();
    // Flag 0: the type only, no code.
    return m_generator->lowerPrimary(node, 0).type;
}

int LLVMTypeResolver::significantBits(qint64 value)
{
    const quint64 bits = quint64(value < 0 ? ~value : value);
    for (int bit = 63; bit >= 1; --bit) {
        if (bits & (quint64(1) << bit))
            return bit + 1;
    }
    return 0;
}

TypeRef LLVMTypeResolver::constantType(const AST::constant& node) const
{
    TypeRef result;
    switch (node.which()) {
    case 1:
        result = namedType("bool");
        break;
    case 2: {
        const int bits = significantBits(node.get<qint64>());
        if (bits < 8)
            result = namedType("int8");
        else if (bits < 16)
            result = namedType("int16");
        else if (bits < 32)
            result = namedType("int32");
        else
            result = namedType("int64");
        break;
    }
    case 3:
        result = namedType("float64");
        break;
    case 4:
        result = namedType("string");
        break;
    default:
        result = voidRef();
        break;
    }
    result.setConst(true);
    result.isLiteral = true;
    return result;
}

TypeRef LLVMTypeResolver::internalType(const AST::internalexpr& node) const
{
    switch (node._type) {
    case AST::IeLow:
    case AST::IeHigh:
        return namedType("int64");
    case AST::IeMax:
    case AST::IeMin:
        // Two arguments: the type of the slot the selection fills.
        if (node._expr_list._exprs.size() == 2)
            return minMaxType(node);
        return namedType("float64");
    case AST::IeAdd:
    case AST::IeMul:
    case AST::IeMux:
        return arithmeticFunctionType(node);
    case AST::IeAnd:
    case AST::IeEq:
    case AST::IeNe:
    case AST::IeGe:
    case AST::IeGt:
    case AST::IeLe:
    case AST::IeLt:
    case AST::IeOr:
    case AST::IeXor:
        return namedType("bool");
    case AST::IeConcat:
        return namedType("string");
    default: // inc, dec and unknown kinds have no value
        return TypeRef();
    }
}

// The common type of the values add, mul and mux compute in; float64 when
// one is not a number.
TypeRef LLVMTypeResolver::arithmeticFunctionType(const AST::internalexpr& node) const
{
    auto* self = const_cast<LLVMTypeResolver*>(this);
    const QList<AST::expr>& arguments = node._expr_list._exprs;
    const int first = node._type == AST::IeMux ? 1 : 0;
    if (arguments.size() <= first)
        return namedType("float64");
    TypeRef common;
    for (int i = first; i < arguments.size(); ++i) {
        const TypeRef type = self->exprType(arguments[i]);
        if (!integerBits(type.def()) && !floatBits(type.def()))
            return namedType("float64");
        common = i == first ? type : widerType(common, type);
    }
    common.setConst(false);
    common.isLiteral = false;
    common.byReference = false;
    return common;
}

TypeRef LLVMTypeResolver::minMaxType(const AST::internalexpr& node) const
{
    // Typing emits no code and changes nothing the caller sees.
    auto* self = const_cast<LLVMTypeResolver*>(this);
    TypeRef first = self->exprType(node._expr_list._exprs[0]);
    TypeRef second = self->exprType(node._expr_list._exprs[1]);
    auto bits = [](const TypeRef& type) {
        const int integer = integerBits(type.def());
        return integer ? integer : floatBits(type.def());
    };
    if (!bits(first) || !bits(second))
        return namedType("float64");
    // The common type, as for a binary operation.
    TypeRef result = widerType(first, second);
    result.setConst(false);
    result.isLiteral = false;
    result.byReference = false;
    return result;
}

TypeRef LLVMTypeResolver::widerType(const TypeRef& left, const TypeRef& right) const
{
    TypeRef result = left;
    const int leftInt = integerBits(left.def());
    const int rightInt = integerBits(right.def());
    const int leftFloat = floatBits(left.def());
    const int rightFloat = floatBits(right.def());

    if (leftInt && rightInt) {
        // The VM's common kind: an integer literal beside a variable counts
        // as int64, as the VM types every integer literal; on equal widths
        // the unsigned kind ranks above the signed one.
        const bool leftLiteral = left.isLiteral && !right.isLiteral && leftInt > 1;
        const bool rightLiteral = right.isLiteral && !left.isLiteral && rightInt > 1;
        if (leftLiteral || rightLiteral) {
            const TypeRef& variable = leftLiteral ? right : left;
            if (integerBits(variable.def()) == 64 && !variable.def()->isSigned())
                return variable;
            return namedType("int64");
        }
        if (rightInt > leftInt || (rightInt == leftInt && left.def()->isSigned() && !right.def()->isSigned()))
            result = right;
    } else if (leftInt && rightFloat) {
        result = right;
    } else if (leftFloat && rightInt) {
        result = left;
    } else if (leftFloat && rightFloat) {
        if (rightFloat > leftFloat)
            result = right;
    }
    return result;
}

TypeRef LLVMTypeResolver::binaryType(const AST::binary& node)
{
    const TypeRef left = exprType(node._left);
    const TypeRef right = exprType(node._right);
    if (!left.isValid() || !right.isValid())
        return TypeRef();

    if ((node._op == AST::OpMod || node._op == AST::OpDiv)
        && (!hasIntegerCode(left.def()) || !hasIntegerCode(right.def()))) {
        m_messages->addError(node.position, QStringLiteral("Integral binary operation: Invalid type of arguments."));
    }

    // A text joined to anything is a text, whichever side it is on.
    if (node._op == AST::OpAdd) {
        for (const TypeRef* side : {&right, &left}) {
            if (side->def()->category == TypeDef::Scalar && side->def()->code() == TypeDef::String) {
                TypeRef text(side->def());
                return text;
            }
        }
    }
    TypeRef result = widerType(left, right);
    // Literal arithmetic keeps the width its folded value needs.
    qint64 folded = 0;
    int foldedBits = 0;
    if (left.isConst() && right.isConst() && hasIntegerCode(left.def()) && hasIntegerCode(right.def())
        && left.def()->isSigned() && right.def()->isSigned() && integerBits(result.def())
        && foldIntegerLiterals(node, folded, foldedBits) && foldedBits > integerBits(result.def())) {
        result = namedType(foldedBits == 16 ? "int16" : foldedBits == 32 ? "int32" : "int64");
        result.setConst(true);
        result.isLiteral = true;
    }
    if (node._op < AST::OpAndWord || node._op > AST::OpNotEqual) {
        result.byReference = false;
        return result;
    }

    const bool structures = isAggregate(left.def(), TypeDef::Structure) && isAggregate(right.def(), TypeDef::Structure);
    const bool arrays = isAggregate(left.def(), TypeDef::Array) && isAggregate(right.def(), TypeDef::Array);
    if (structures || arrays) {
        switch (node._op) {
        case AST::OpAndWord:
        case AST::OpOrWord:
        case AST::OpXorWord:
            // A new aggregate, held through a pointer.
            result.byReference = true;
            return result;
        case AST::OpEqual:
        case AST::OpNotEqual:
            return namedType("bool");
        default:
            result.byReference = false;
            return result;
        }
    }

    // && and || yield a truth value whatever their operands, as on the VM.
    if (!integerBits(result.def()) || node._op >= AST::OpLess || node._op == AST::OpLogicalAnd
        || node._op == AST::OpLogicalOr)
        return namedType("bool");
    result.byReference = false;
    return result;
}
