// Expressions of the VM back end: constants, lists, built-in operator
// functions, unary and binary operators, and primaries with their accessors.

#include "vm/CodeGenerator.h"

#include "ScriptVariant.h"
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"
#include "vm/VmInstruction.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Alternatives of AST::primary and AST::primary_accessor.
enum PrimaryKind { PrimaryIdent = 1, PrimaryList = 2, PrimaryConstant = 3, PrimaryInternal = 4 };
enum AccessorKind { AccessAddress = 1, AccessCall = 2, AccessDeref = 3, AccessIndex = 4, AccessMember = 5 };

ScriptVariant boolOperand(bool value)
{
    ScriptVariant operand;
    operand.setBool(value, KindBool);
    return operand;
}

// REF or REFEX with its four operands, allocated once.
VmInstruction* emitReference(CodeBlock& code, qint32 opcode, qint32 address, qint32 level, qint32 slotCount, bool follow)
{
    VmInstruction* ref = code.emit(opcode);
    ref->operands.resize(4);
    CodeBlock::writeInt32(ref->operands[0], address);
    CodeBlock::writeInt32(ref->operands[1], level);
    CodeBlock::writeInt32(ref->operands[2], slotCount);
    // The last operand tells whether the reference is followed to what the slot designates;
    // lowerIdentifier turns it off for pointers, and inc and dec turn it on again in a copy.
    ref->operands[3].setBool(follow, KindBool);
    return ref;
}

bool isBasicScalar(const TypeRef& type)
{
    return type.def() && type.def()->isBasicScalar();
}

// An unresolved type gives Void here and 0 in scalarCount, so the emitting code below can use both
// without testing for null.
int typeCode(const TypeRef& type)
{
    return type.def() ? type.def()->code() : int(TypeDef::Void);
}

int scalarCount(const TypeRef& type)
{
    return type.def() ? type.def()->scalarCount() : 0;
}

} // namespace

// ---- dispatch ----

CodeBlock CodeGenerator::compileExpression(const AST::expr& node)
{
    TypeRef type;
    return compileTyped(node, type);
}

// The recursive entry for expressions: operands, arguments and indexes come back through here, so
// inner types are recorded before the enclosing node needs them. The type starts as void, and an
// undefined node leaves it so.
CodeBlock CodeGenerator::compileTyped(const AST::expr& node, TypeRef& type)
{
    CodeBlock block;
    type = TypeRef(m_registry->voidType());
    switch (node.which()) {
    case 1: {
        PrimaryResult lowered = lowerPrimary(node.get<AST::primary>(), 1);
        block = std::move(lowered.code);
        type = lowered.type;
        break;
    }
    case 2:
        block = compileUnaryTyped(node.get<AST::unary>(), type);
        break;
    case 3:
        block = compileBinaryTyped(node.get<AST::binary>(), type);
        break;
    default:
        m_messages->addErrorAt(0, 0, QStringLiteral("Internal error: undefined node."));
        block.setPosition(node.position);
        block.setScope(m_registry->currentScope());
        return block;
    }
    // A default argument is compiled at each call site; its type may differ
    // between them.
    if (m_defaultsInProgress.empty()) {
        // The enclosing expression finishes last, so after a + b the completion type is that of
        // the sum and not that of b.
        m_resolver->rememberType(node, type);
        m_lastExpressionType = type.isValid() ? type.def() : nullptr;
    }
    return block;
}

CodeBlock CodeGenerator::compileLvalue(const AST::primary& node)
{
    return lowerPrimary(node, 1).code;
}

// ---- leaves ----

CodeBlock CodeGenerator::compileConstant(const AST::constant& node)
{
    CodeBlock block = startBlock(node.position);
    // Literals are pushed in one wide kind whatever their context: an integer as int64, a real as
    // float64, a text as its UTF-8 bytes.
    ScriptVariant value;
    switch (node.which()) {
    case 1: value.setBool(node.get<bool>(), KindBool); break;
    case 2: value.setInt64(node.get<qint64>(), KindInt64); break;
    case 3: value.setDouble(node.get<double>(), KindFloat64); break;
    case 4: value.setText(node.get<QString>().toUtf8().toStdString(), KindString); break;
    default: break; // a set constructor pushes an undefined value
    }
    block.pushValue(value);
    return block;
}

// Pushes the elements left to right, each as its own value. An empty list gives a block without
// instructions.
CodeBlock CodeGenerator::compileExpressionList(const AST::expr_list& node)
{
    CodeBlock block = startBlock(node.position);
    for (const AST::expr& element : node._exprs)
        block.appendBlock(compileExpression(element));
    return block;
}

// ---- operators ----

CodeBlock CodeGenerator::compileUnary(const AST::unary& node)
{
    TypeRef type;
    return compileUnaryTyped(node, type);
}

CodeBlock CodeGenerator::compileUnaryTyped(const AST::unary& node, TypeRef& type)
{
    CodeBlock block = startBlock(node.position);
    // The operand's type becomes the caller's type, so the operator adds no type of its own.
    block.appendBlock(compileTyped(node._expr, type));
    int code = typeCode(type);
    if (node._op == AST::OpBitNot) {
        // The complement needs an integer kind, so any operand that is not an integer, or has no
        // resolved type, is computed as int64.
        if (!type.def() || !type.def()->isInteger())
            code = TypeDef::Int64;
        // "~" stores into what a reference designates: complement a copy,
        // not the variable.
        if (type.byReference && isBasicScalar(type))
            block.emit(VmInstruction::Deref, 1);
    }
    block.emit(VmInstruction::UnOp, node._op, code);
    return block;
}

CodeBlock CodeGenerator::compileBinary(const AST::binary& node)
{
    TypeRef type;
    return compileBinaryTyped(node, type);
}

CodeBlock CodeGenerator::compileBinaryTyped(const AST::binary& node, TypeRef& type)
{
    CodeBlock block = startBlock(node.position);

    TypeRef left;
    TypeRef right;
    // Both sides are compiled before either is appended: whether the left value needs a conversion
    // to a digit depends on the type of the right one.
    CodeBlock leftCode = compileTyped(node._left, left);
    CodeBlock rightCode = compileTyped(node._right, right);
    TypeDef* voidType = m_registry->voidType();
    // Null definitions are replaced by void, so the check is given a definition for both sides
    // even after an operand failed to resolve.
    m_resolver->checkBinaryOperands(left.def() ? left.def() : voidType, right.def() ? right.def() : voidType, node);
    const TypeRef common = m_resolver->promote(left, right);
    // A truth value joined to a text is the digit the native runtime writes.
    const bool joinsText = node._op == AST::OpAdd && common.def() && common.def()->isBasicScalar()
        && common.def()->code() == TypeDef::String;
    // The conversion works on the value just pushed, so each side's CVRT must follow its own code
    // directly. After the right side is pushed, the left value is out of its reach.
    block.appendBlock(leftCode);
    if (joinsText)
        emitTruthAsDigit(block, left);
    block.appendBlock(rightCode);
    if (joinsText)
        emitTruthAsDigit(block, right);

    const int op = node._op;
    type = common;
    // This range test, like the one for the ordering comparisons below, depends on the numeric
    // order of the operators in the syntax tree. Inserting an operator there changes which results
    // are typed bool.
    if (op >= AST::OpAndWord && op <= AST::OpNotEqual)
        type.setDef(m_registry->findType(QStringLiteral("bool")));
    // The operator leaves a computed value on the stack, not an address, even when both operands
    // were references. A caller that saw the flag would load through the value.
    type.byReference = false;

    const bool scalars = isBasicScalar(left) && isBasicScalar(right);
    const int compareCode = comparisonCode(left, right, common);
    if (op == AST::OpEqual || op == AST::OpNotEqual) {
        if (scalars) {
            // Both sides converted to the common kind: CMPS would convert to
            // the left element's kind only.
            block.emit(VmInstruction::BinOp, op, compareCode, 0);
        } else {
            // CMPS compares whole values slot by slot, and the flags tell which side is an
            // address. A record variable held by reference against a record pushed by value sets
            // just the flag of the variable's side.
            int flags = op == AST::OpNotEqual ? VmInstruction::NotEqual : 0;
            if (left.byReference)
                flags |= VmInstruction::LeftIsReference;
            if (right.byReference)
                flags |= VmInstruction::RightIsReference;
            block.emit(VmInstruction::CmpS, flags, scalarCount(common));
        }
        return block;
    }
    // Placed after the equality branch, because records and arrays may be compared for equality
    // but have no order and no arithmetic. The block returned holds the operands without an
    // operator; the reported error keeps the program from being linked.
    if (!scalars) {
        m_messages->addError(node.position, QStringLiteral("Only compare allowed for non-scalar."));
        return block;
    }

    // The word operators follow the common kind: for integers 6 and 3 is bitwise and gives 2,
    // while for other scalars the logical form is used.
    const bool integer = common.def() && common.def()->isInteger();
    int opcode = op;
    if (op == AST::OpAndWord)
        opcode = integer ? AST::OpBitAnd : AST::OpLogicalAnd;
    else if (op == AST::OpOrWord)
        opcode = integer ? AST::OpBitOr : AST::OpLogicalOr;
    else if (op == AST::OpXorWord && integer)
        opcode = AST::OpBitXor;
    // Only the ordering comparisons take the kind adjusted for mixed signedness. Arithmetic stays
    // in the common kind, which is also the kind of its result.
    int code = op >= AST::OpLess && op <= AST::OpGreaterEqual ? compareCode : typeCode(common);
    // BINOP computes "^^" for no kind; the exclusive or of two truth values
    // is their bitwise one.
    if (op == AST::OpXorWord && common.def() && common.def()->isScalarBool())
        opcode = AST::OpBitXor;
    // The symbol forms have no meaning on a real, so with a float64 common kind the operands are
    // combined as int64. The word xor is excluded because on truth values it has just become a
    // bitwise operation that must keep the bool kind.
    if ((opcode == AST::OpBitAnd || opcode == AST::OpBitOr || opcode == AST::OpBitXor) && !integer
        && op != AST::OpXorWord)
        code = TypeDef::Int64;
    block.emit(VmInstruction::BinOp, opcode, code, 0);
    return block;
}

// Integers of mixed signedness compare by value, as int64, unless one is a
// uint64: then both as uint64, as the native code compares them.
int CodeGenerator::comparisonCode(const TypeRef& left, const TypeRef& right, const TypeRef& common) const
{
    const TypeDef* a = left.def();
    const TypeDef* b = right.def();
    const int code = typeCode(common);
    // Operands of equal signedness, and pairs that are not both integers, need no adjustment.
    if (!a || !b || !a->isInteger() || !b->isInteger() || a->isSigned() == b->isSigned())
        return code;
    // Take an int32 of -1 and a uint32 of 1: as uint32 the -1 would read 4294967295 and count as
    // larger, while as int64 it is the smaller one.
    return code == TypeDef::UInt64 ? code : int(TypeDef::Int64);
}

// Comparing with the first argument is enough: in any mix of signed and unsigned integers, at
// least one argument differs from the first. For int32, int32, uint32 the second pair gives int64.
// With fewer than two arguments the common kind is returned.
int CodeGenerator::selectionCode(const QList<TypeRef>& arguments, const TypeRef& common) const
{
    for (int i = 1; i < arguments.size(); ++i) {
        const int code = comparisonCode(arguments[0], arguments[i], common);
        if (code != typeCode(common))
            return code;
    }
    return typeCode(common);
}

// Converts the value on top of the stack, so it must be called right after the operand's code is
// appended. Types other than a scalar bool add nothing.
void CodeGenerator::emitTruthAsDigit(CodeBlock& block, const TypeRef& type)
{
    if (type.def() && type.def()->isScalarBool())
        block.emit(VmInstruction::Cvrt, TypeDef::Int32);
}

bool CodeGenerator::computesInCommonKind(int function)
{
    return function == AST::IeMax || function == AST::IeMin || function == AST::IeAdd || function == AST::IeMul
        || function == AST::IeMux;
}

// ---- built-in operator functions ----

CodeBlock CodeGenerator::compileInternalExpression(const AST::internalexpr& node)
{
    CodeBlock block = startBlock(node.position);
    const int n = node._expr_list._exprs.size();

    switch (node._type) {
    case AST::IeLow:
    case AST::IeHigh: {
        // The bound is known from the type, so the argument is not compiled and does nothing at
        // run time. For an array[2..5] low pushes 2 and high pushes 5; an unresolved type pushes
        // 0.
        const TypeRef type = m_resolver->typeOfList(node._expr_list);
        const TypeDef* def = type.def();
        const qint64 bound = def ? (node._type == AST::IeLow ? def->lowBound : def->highBound) : 0;
        block.pushInt64(bound, 1);
        return block;
    }
    case AST::IeEq:
    case AST::IeNe:
    case AST::IeGe:
    case AST::IeGt:
    case AST::IeLe:
    case AST::IeLt:
        // Comparison chains leave before the argument loop below, because they need the code of
        // each argument separately and the inner ones twice.
        return compileChain(node, node._type);
    default:
        break;
    }
    // The syntax tree's function numbers must stay contiguous from IeLow to IeMux for this test.
    // It runs before the arguments are compiled, so an unknown function yields one message and an
    // empty block.
    if (node._type < AST::IeLow || node._type > AST::IeMux) {
        m_messages->addError(node.position, QStringLiteral("Undefined internal expression type:%1").arg(node._type));
        return block;
    }

    TypeRef type = TypeRef(m_registry->voidType());
    QList<TypeRef> argumentTypes;
    // All values are left on the stack in written order for a single MULTO. The type is
    // overwritten in each round and ends as that of the last argument, or void when there is none.
    for (const AST::expr& argument : node._expr_list._exprs) {
        block.appendBlock(compileTyped(argument, type));
        argumentTypes.append(type);
        if (node._type == AST::IeConcat)
            emitTruthAsDigit(block, type);
    }
    // The arithmetic functions work in their arguments' common kind (signed
    // stays signed); the others in the last argument's kind.
    if (computesInCommonKind(node._type))
        type = m_resolver->internalCommonType(node._type, argumentTypes);
    const int code = typeCode(type);
    const bool isBool = type.def() && type.def()->isScalarBool();

    switch (node._type) {
    case AST::IeInc:
    case AST::IeDec: {
        const bool inc = node._type == AST::IeInc;
        const TypeDef* def = type.def();
        if (def && def->isPointer()) {
            // p := p moved by its target's size: p's own slot, then what p
            // designates, moved, stored as an address.
            CodeBlock args = block;
            // The copy was taken before the block grows. Its first instruction is the reference
            // that lowerIdentifier emitted with following turned off for a pointer; turning it on
            // in the copy gives the designated address, while the original still addresses p
            // itself.
            if (!args.isEmpty()) {
                VmInstruction& first = args.instructions().front();
                if (first.operands.size() > 3)
                    first.operands[3] = boolOperand(true);
            }
            block.appendBlock(args);
            const TypeDef* target = def->fieldTypes.isEmpty() ? nullptr : def->fieldTypes.first();
            // The step counts scalar slots: for a pointer to a structure of 3 scalars inc moves by
            // 3 and dec by -3. A pointer without a target type moves by 0.
            const int step = target ? target->scalarCount() : 0;
            block.emit(VmInstruction::AddrF, inc ? step : -step);
            block.emit(VmInstruction::MovS, 5, 1);
        } else {
            // The operation changes the variable through its reference. The operand left on the
            // stack is then dropped, since inc and dec yield no value.
            block.emit(VmInstruction::UnOp, inc ? 4 : 5, code);
            block.emit(VmInstruction::Pop, 1);
        }
        break;
    }
    // One instruction folds n stacked values: three arguments 1, 2 and 3 are pushed and a single
    // MULTO with count 3 replaces them with 6.
    case AST::IeAdd: block.emit(VmInstruction::MultO, AST::OpAdd, code, n); break;
    case AST::IeMul: block.emit(VmInstruction::MultO, AST::OpMul, code, n); break;
    // These three take the kind of the last argument: a bool there selects the logical operator,
    // anything else the bitwise one.
    case AST::IeAnd: block.emit(VmInstruction::MultO, isBool ? AST::OpLogicalAnd : AST::OpBitAnd, code, n); break;
    case AST::IeOr: block.emit(VmInstruction::MultO, isBool ? AST::OpLogicalOr : AST::OpBitOr, code, n); break;
    case AST::IeXor: block.emit(VmInstruction::MultO, isBool ? AST::OpXorWord : AST::OpBitXor, code, n); break;
    // The kind is fixed to text whatever the arguments are. Truth values among them were turned
    // into digits in the loop above.
    case AST::IeConcat: block.emit(VmInstruction::MultO, AST::OpAdd, TypeDef::String, n); break;
    case AST::IeMin:
    case AST::IeMax: {
        // Integers of mixed signedness compare by value, as in a comparison;
        // the choice is then a value of the common kind.
        const int compare = selectionCode(argumentTypes, type);
        block.emit(VmInstruction::MultO, node._type == AST::IeMin ? AST::OpMin : AST::OpMax, compare, n);
        // With an int32 of -1 and a uint32 of 5, max compares as int64 and leaves 5 in that kind.
        // The conversion brings it back to the common kind, the one the arguments were given for
        // this function.
        if (compare != code)
            block.emit(VmInstruction::Cvrt, code);
        break;
    }
    case AST::IeMux: block.emit(VmInstruction::MultO, AST::OpMux, code, n); break;
    default: break;
    }
    return block;
}

// Neighbours compared pairwise, the results joined by a logical and.
CodeBlock CodeGenerator::compileChain(const AST::internalexpr& node, int function)
{
    CodeBlock block = startBlock(node.position);
    const QList<AST::expr>& arguments = node._expr_list._exprs;
    // One argument has no neighbour to compare with, and the loop below would leave no result on
    // the stack.
    if (arguments.size() < 2) {
        m_messages->addError(node.position, QStringLiteral("At least two arguments expected."));
        return block;
    }

    // Inner arguments appear in two pairs. Keeping their code lets it be appended twice while it
    // is compiled, and its errors reported, once.
    std::vector<CodeBlock> codes;
    std::vector<TypeRef> types;
    codes.reserve(size_t(arguments.size()));
    types.reserve(size_t(arguments.size()));
    for (const AST::expr& argument : arguments) {
        TypeRef type;
        codes.push_back(compileTyped(argument, type));
        types.push_back(type);
    }

    // Equality is the starting value, so IeEq needs no case of its own.
    int op = AST::OpEqual;
    switch (function) {
    case AST::IeNe: op = AST::OpNotEqual; break;
    case AST::IeGe: op = AST::OpGreaterEqual; break;
    case AST::IeGt: op = AST::OpGreater; break;
    case AST::IeLe: op = AST::OpLessEqual; break;
    case AST::IeLt: op = AST::OpLess; break;
    default: break;
    }

    // For lt(1, 3, 2) the code is 1 3 LESS, 3 2 LESS, AND: the first pair holds, the second does
    // not, and the result is false.
    for (size_t k = 1; k < codes.size(); ++k) {
        const TypeRef& left = types[k - 1];
        const TypeRef& right = types[k];
        block.appendBlock(codes[k - 1]);
        block.appendBlock(codes[k]);
        // Each pair in its common kind, as a binary operator would be.
        const TypeRef common = m_resolver->promote(left, right);
        const bool equality = op == AST::OpEqual || op == AST::OpNotEqual;
        // Whole records and arrays go through CMPS with their address flags, as in a binary
        // comparison.
        if (equality && !(isBasicScalar(left) && isBasicScalar(right))) {
            int flags = op == AST::OpNotEqual ? VmInstruction::NotEqual : 0;
            if (left.byReference)
                flags |= VmInstruction::LeftIsReference;
            if (right.byReference)
                flags |= VmInstruction::RightIsReference;
            block.emit(VmInstruction::CmpS, flags, scalarCount(common));
        } else {
            block.emit(VmInstruction::BinOp, op, typeCode(common), 0);
        }
        // Joined as soon as a second result exists, so at most one earlier result waits on the
        // stack. n arguments give n - 1 comparisons and n - 2 ANDs.
        if (k >= 2)
            block.emit(VmInstruction::BinOp, AST::OpLogicalAnd, 0, 0);
    }
    return block;
}

// ---- primaries ----

PrimaryResult CodeGenerator::lowerPrimary(const AST::primary& node, int flag)
{
    // The type is noted after the whole primary is lowered. In a[i] the index expression records
    // the type of i on the way, and the element's type must replace it.
    PrimaryResult result = lowerPrimaryNode(node, flag);
    if (m_defaultsInProgress.empty())
        m_lastExpressionType = result.type.isValid() ? result.type.def() : nullptr;
    return result;
}

QStringList CodeGenerator::visibleNames(const ObjScope* scope)
{
    QStringList names;
    QSet<QString> seen;
    // The walk goes outward from the innermost scope and stops after 256 levels, so a very long or
    // circular chain of parents still ends.
    for (int depth = 0; scope && depth < 256; scope = scope->parent(), ++depth) {
        for (const QString& name : scope->names()) {
            // Names are compared without regard to case, and the innermost spelling is kept. An
            // outer declaration hidden by an inner one is not listed twice.
            if (!seen.contains(name.toLower())) {
                seen.insert(name.toLower());
                names.append(name);
            }
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

PrimaryResult CodeGenerator::lowerPrimaryNode(const AST::primary& node, int /*flag*/)
{
    PrimaryResult result{CodeBlock(), TypeRef(m_registry->voidType()), AccessState(m_registry.get())};
    result.code.setPosition(node.position);
    result.code.setScope(m_registry->currentScope());

    // Only names take accessors; elsewhere they are reported and ignored.
    auto refuseAccessors = [&](const QString& text) {
        if (!node._accessors.isEmpty())
            m_messages->addError(node.position, text);
    };
    switch (node.which()) {
    case PrimaryIdent:
        return lowerIdentifier(node, node.get<AST::ident>());
    case PrimaryList: {
        refuseAccessors(QStringLiteral("Acessors on expression lists not supported."));
        const AST::expr_list& list = node.get<AST::expr_list>();
        // The code comes before the type: compiling the elements records their types for the
        // resolver, which is then asked for the type of the list. The internal functions below
        // follow the same order.
        result.code.appendBlock(compileExpressionList(list));
        result.type = m_resolver->typeOfList(list);
        return result;
    }
    case PrimaryConstant: {
        refuseAccessors(QStringLiteral("Acessors on constants not supported."));
        const AST::constant& constant = node.get<AST::constant>();
        result.code.appendBlock(compileConstant(constant));
        result.type = m_resolver->typeOfConstant(constant);
        return result;
    }
    case PrimaryInternal: {
        refuseAccessors(QStringLiteral("Acessors on internal statements is not supported."));
        const AST::internalexpr& internal = node.get<AST::internalexpr>();
        result.code.appendBlock(compileInternalExpression(internal));
        result.type = m_resolver->typeOfInternal(internal);
        return result;
    }
    default:
        m_messages->addError(node.position, QStringLiteral("Internal compiler error. (primary without head: no name, "
                                                           "constant, expression list or internal expression)"));
        return result;
    }
}

// Resolves the name, emits its base address and then applies the accessors left to right, with
// cursor tracking what has been reached and code computing it. For a[2].x that is REF a, push 2,
// IDX and the offset of x. After the lookup, each exit calls finish, and a failing one returns an
// empty block of type void.
PrimaryResult CodeGenerator::lowerIdentifier(const AST::primary& node, const AST::ident& name)
{
    ObjScope* scope = m_registry->currentScope();
    const SourcePosition at = name.position;
    const QString lower = name._ident.toLower();
    qCDebug(lcVmCodeGen).noquote() << QStringLiteral("processBlock objectName: ") + lower;

    PrimaryResult failed{CodeBlock(), TypeRef(m_registry->voidType()), AccessState(m_registry.get())};
    failed.code.setPosition(node.position);
    failed.code.setScope(scope);

    // Inside F, F alone is its result; F(...) calls F.
    QString lookup = lower;
    const bool calledAtOnce = !node._accessors.isEmpty() && node._accessors.first().which() == AccessCall;
    if (m_function && lower == m_function->lowerName() && !calledAtOnce && m_function->typeRef().isValid())
        lookup = QStringLiteral("result");

    AccessState cursor(m_registry.get());
    cursor.setFunction(m_function);
    cursor.setObject(m_resolver->currentClass);

    CodeBlock code;
    code.setPosition(node.position);
    code.setScope(scope);

    // The scope is searched first, so the open WITH records are asked just for names it does not
    // know.
    bool found = cursor.resolve(lookup, AccessState::FindAll);
    bool throughWith = false;
    if (!found) {
        for (const WithContext& context : m_withContexts) {
            // A copy, because a failed attempt moves the cursor and the record must stay as it was
            // for the next name in the WITH body.
            AccessState member = context.primary.cursor;
            if (!member.enterMember() || !member.resolve(lookup, AccessState::FindAll))
                continue;
            // The record's code is copied in front and the field's offset added to its address. It
            // is not moved out, since other names in the same WITH statement need it too.
            code.appendBlock(context.primary.code);
            code.appendAddressOffset(member.fieldSlot());
            cursor = member;
            found = true;
            // The base address is already in code, so the variable's own REF must not be emitted
            // below.
            throughWith = true;
            break;
        }
    }

    // Captures cursor by reference, so completion sees the point the accessors had reached: after
    // a failure behind an object, the members of its class, otherwise the names visible from the
    // scope. A success clears completionReady, so the names remain offered only for a primary that
    // failed.
    auto finish = [&](bool ok) {
        if (m_registry->completionRequested) {
            const ClassObj* cls = cursor.objectClass() ? cursor.objectClass() : cursor.cls();
            m_registry->completionNames = cls ? cls->memberNames() : visibleNames(scope);
            m_registry->completionReady = true;
        }
        if (ok)
            m_registry->completionReady = false;
    };

    if (!found) {
        if (calledAtOnce)
            noteCall(nullptr, at);
        m_messages->addError(at, QStringLiteral("Undeclared symbol: ") + name._ident + QStringLiteral("  ") + lower);
        finish(false);
        return failed;
    }

    if (!throughWith) {
        if (cursor.isData() && cursor.variable()) {
            VarObj* variable = cursor.variable();
            const TypeDef* type = variable->typeRef().def();
            const bool pointer = type && type->isPointer();
            if (variable->isRetained() && pointer) {
                m_messages->addError(at, QStringLiteral("Pointer in static memory is denied."));
                finish(false);
                return failed;
            }
            // Retained and external variables do not live in a routine's frame, so they need
            // REFEX; the others are reached through REF by address and level.
            const int opcode = variable->isRetained() || variable->isExternal() ? VmInstruction::RefEx
                                                                                : VmInstruction::Ref;
            // For a pointer the reference stays at its own slot, so that it can be assigned, moved
            // by inc or loaded by a later DEREF. Any other variable is followed, which leads to
            // the caller's data when the slot holds an address.
            emitReference(code, opcode, variable->address(), variable->level(), type ? type->scalarCount() : 0, !pointer);
            code.appendAddressOffset(cursor.fieldSlot());
        } else if (cursor.kind() == AccessState::Method && cursor.selfVariable()) {
            // A method of the current class called without an object: the
            // current "self" is its object.
            const VarObj* self = cursor.selfVariable();
            const TypeDef* type = self->typeRef().def();
            emitReference(code, VmInstruction::Ref, self->address(), self->level(), type ? type->scalarCount() : 0, true);
        }
    }

    // Result slots are gathered apart from the code because they must lie below the object's
    // reference and the arguments, both of which may be pushed before the call is reached.
    CodeBlock prefix;
    prefix.setPosition(at);
    prefix.setScope(scope);
    // Each accessor takes the address or value left by the one before it, so both cursor and code
    // must advance together in written order.
    for (int step = 0; step < node._accessors.size(); ++step) {
        const AST::primary_accessor& accessor = node._accessors.at(step);
        code.setPosition(accessor.position);
        switch (accessor.which()) {
        case AccessCall: {
            if (!cursor.isCallable()) {
                noteCall(nullptr, at);
                m_messages->addError(at, QStringLiteral("Only functions could be called."));
                finish(false);
                return failed;
            }
            const AST::call_expr& call = accessor.get<AST::call_expr>();
            // A member of a structure result needs the result's address: the
            // result is moved into a slot of the frame and reached there.
            FuncObj* callee = cursor.function();
            const TypeRef resultType = callee ? callee->typeRef() : TypeRef();
            // This covers f(1).x, where a bare result on the stack has no address to add the
            // offset of x to. Without a current routine there is no frame to hold the slot, and
            // the call takes the ordinary path.
            const bool spill = step + 1 < node._accessors.size()
                && node._accessors.at(step + 1).which() == AccessMember && resultType.isValid()
                && resultType.def()->isStruct() && m_function;
            VarObj* spillSlot = spill ? declareResultSlot(resultType) : nullptr;
            CodeBlock callSlots;
            CodeBlock callCode;
            QString message;
            // With a slot, the call's code is kept apart from the object's reference already in
            // code, so that the result slots can be put beneath both. Otherwise it is appended
            // directly.
            if (!compileCall(callee, call._args, at, message, spillSlot ? callCode : code, callSlots)) {
                if (!message.isEmpty())
                    m_messages->addError(at, message);
                finish(false);
                return failed;
            }
            if (spillSlot) {
                const int width = resultType.def()->scalarCount();
                CodeBlock moved;
                moved.setPosition(accessor.position);
                moved.setScope(scope);
                // The destination address goes in first because MOVS expects it under the value.
                // For f(1).x with a result of 2 slots the order is REF slot, two zeros, 1, CALL,
                // MOVS 2, REF slot, and the member step then adds its offset.
                emitReference(moved, VmInstruction::Ref, spillSlot->address(), spillSlot->level(), width, true);
                moved.appendBlock(std::move(callSlots));
                moved.appendBlock(std::move(code));
                moved.appendBlock(std::move(callCode));
                moved.emit(VmInstruction::MovS, VmInstruction::LeftIsReference, width);
                // The move used up the first address, so a second one is pushed as the base for
                // the member that follows.
                emitReference(moved, VmInstruction::Ref, spillSlot->address(), spillSlot->level(), width, true);
                code = std::move(moved);
                // A new cursor on the hidden local replaces the one on the routine, so the next
                // accessor treats the result like a declared structure variable.
                AccessState slot(m_registry.get());
                slot.setFunction(m_function);
                slot.setObject(m_resolver->currentClass);
                if (!slot.resolve(spillSlot->name(), AccessState::FindVariable)) {
                    finish(false);
                    return failed;
                }
                cursor = slot;
                break;
            }
            // The later call's result slots lie below the earlier ones.
            callSlots.appendBlock(std::move(prefix));
            // Prepending keeps the slots in the order the calls need them, and the whole block is
            // put before the code at the end.
            prefix = std::move(callSlots);
            cursor.takeCallResult();
            break;
        }
        case AccessAddress:
            // No instruction is needed: the code already leaves a reference, and just the type the
            // cursor reports changes.
            if (!cursor.takeAddress()) {
                m_messages->addError(accessor.position, QStringLiteral("Failed to get address"));
                finish(false);
                return failed;
            }
            break;
        case AccessDeref:
            if (!cursor.dereference()) {
                m_messages->addError(accessor.position, QStringLiteral("Failed to derefernce"));
                finish(false);
                return failed;
            }
            // The pointer's slot was referenced without following it, so this load replaces the
            // slot's address with the address stored there.
            code.emit(VmInstruction::Deref, 1);
            break;
        case AccessIndex: {
            const AST::idx_expr& index = accessor.get<AST::idx_expr>();
            for (const AST::expr& expression : index._indexes._exprs) {
                // A successful index() has already moved the cursor to the element, so the type
                // read next is the element's. For an array[1..10] of 3-slot structures, a[4] emits
                // IDX 3 1 and lands (4 - 1) * 3 = 9 slots in. Several indexes in one bracket emit
                // one IDX each, as a[i][j] would.
                if (cursor.index()) {
                    const int elementSlots = scalarCount(cursor.typeRef());
                    const int lowBound = cursor.lowBound();
                    code.appendBlock(compileExpression(expression));
                    code.emit(VmInstruction::Idx, elementSlots, lowBound);
                } else if (cursor.indexString()) {
                    code.appendBlock(compileExpression(expression));
                    code.emit(VmInstruction::IdxSt);
                } else {
                    m_messages->addError(expression.position, QStringLiteral("Only arrays and strings could be indexed."));
                    finish(false);
                    return failed;
                }
            }
            break;
        }
        case AccessMember: {
            const AST::access_expr& member = accessor.get<AST::access_expr>();
            if (!cursor.enterMember()) {
                m_messages->addError(at, QStringLiteral("Only variables or methods could accessed."));
                finish(false);
                return failed;
            }
            // The search is limited to members, so a variable of the same name in the scope cannot
            // be taken for a field. The lookup uses lower case, while the message keeps the
            // written spelling.
            if (!cursor.resolve(member._field._ident.toLower(), AccessState::FindMembers)) {
                m_messages->addError(accessor.position, QStringLiteral("Invalid member: ") + member._field._ident);
                finish(false);
                return failed;
            }
            // The field's position is fixed by its type, so it is added to the address already
            // computed and no index is evaluated at run time.
            code.appendAddressOffset(cursor.fieldSlot());
            break;
        }
        default:
            break;
        }
    }

    // Catches a routine named without parentheses, such as x := f. Inside f itself the name was
    // already redirected to its result and does not get here as a callable.
    if (cursor.isCallable() && !cursor.called()) {
        m_messages->addError(at, QStringLiteral("Function call expression missing."));
        finish(false);
        return failed;
    }
    finish(true);

    // The result slots come first and the code follows, which gives the stack order the calls were
    // built for. The cursor is returned as well, so that a WITH statement can look up members from
    // where this primary ended.
    PrimaryResult result{std::move(prefix), cursor.typeRef(), cursor};
    result.code.setPosition(node.position);
    result.code.appendBlock(std::move(code));
    return result;
}
