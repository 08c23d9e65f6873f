#include "ScriptVmDecoded.h"

#include "ScriptVm.h"
#include "ScriptVmBlocks.h"
#include "VmTypedOps.h"
#include "VmValues.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ScriptVmDecoded {
namespace {

enum Form : std::uint8_t {
    Undecoded = 0,
    Plain, // through ScriptVm::step
    Ref,
    Push,
    BinOp,
    UnOp,
    MovValue, // MOVS &L := R or &L := &R of one element
    Idx,
    Jmp,
    FJmp,
    TJmp,
    Pop,
    Call,
    CallX,
    Ret,
    Deref,
    // Fused sequences: REF REF BINOP, REF PUSH BINOP, either followed by
    // FJMP or TJMP, and REF UNOP POP (an increment of a local).
    LocalLocal,
    LocalConst,
    LocalIncrement,
    BinOpStore, // BINOP then MOVS &L := R of its result
    // A run of local REFs, scalar PUSHes, BINOPs and IDXs of local arrays
    // that only consumes what it pushed: stored by the MOVS after it, tested
    // by the FJMP or TJMP after it, or left on the stack.
    Expression,
    // An Expression left on the stack as the arguments of the CALL after it.
    ExpressionCall,
    // A compact Expression left as the arguments of a bound routine's CALLX.
    ExpressionCallX,
    // PUSHes one after another, as a function's locals get their initial values.
    PushRun,
    Block, // a loop region compiled to register code
    JmpRet, // a JMP to a RET, both run as one
    // A compact Expression of two values and a compare, tested by the jump after it.
    CompactTest,
    // A compact ExpressionCall of a CALL whose counts are not negative.
    CompactCall,
    // A compact Expression stored by the MOVS after it.
    CompactStore
};

// PartValue: a REF of a local and the DEREF after it, the local's value.
enum PartType : std::uint8_t { PartRef, PartConstant, PartBinary, PartIndex, PartValue };

// One instruction of an Expression: REF (offset, level, count), PUSH
// (constant index), BINOP (operation, kind) or IDX (element size, low bound).
struct ExpressionPart
{
    PartType type;
    qint32 a, b, c;
};

constexpr int MaxExpressionDepth = 16;
constexpr int MaxCompactPushes = 4;

// Where a compact Expression's result goes.
enum class CompactMode { Store, Jump, Leave };

constexpr qint32 compactShape(CompactMode mode, int pushes, bool binary)
{
    return qint32(mode) * 16 + pushes * 2 + (binary ? 1 : 0);
}

// A push of a compact Expression: a constant (its index in a) or a local
// (its offset in a, its element count in c).
struct CompactPush
{
    PartType type = PartConstant;
    qint32 a = 0, c = 0;
    // A constant's value in the workspace, set once the program is decoded.
    const ScriptVariant* constant = nullptr;
};

struct Decoded
{
    Form form = Undecoded;
    Form base = Undecoded; // the instruction's own form under a fused one
    bool collapse = true;
    qint32 a = 0; // op0
    qint32 b = 0; // op1
    qint32 c = 0; // operand 2 as int
    qint32 d = 0; // operand 3 as int
    qint32 constant = -1; // PUSH: index into the constants
    // Fused: the REFs (offset, level, count), the operation and the jump.
    qint32 steps = 1;
    qint32 offset1 = 0, level1 = 0, count1 = 0;
    qint32 offset2 = 0, level2 = 0, count2 = 0;
    qint32 op = 0, kind = 0;
    Form jump = Plain; // FJmp or TJmp when the sequence ends in one
    qint32 jumpOffset = 0;
    bool store = false; // ends in MOVS &L := R: the result goes to the variable below
    // BinOpStore and storing Expression: the steps of the RET (or JMP to a
    // RET) after the store that run with it.
    qint32 retSteps = 0;
    // Expression: its parts in the workspace and the most values it pushes.
    qint32 firstPart = 0, partCount = 0, depth = 0;
    // Block: the region and the form the instruction has without it.
    qint32 block = -1;
    Form fallback = Plain;
    // ExpressionCall: the values the expression leaves and the CALL's operands.
    qint32 pushed = 0;
    // Expression of plain pushes of one scope level's locals and constants,
    // at most one BINOP (of the last two) after them: run by runCompact.
    bool compact = false;
    qint32 compactLevel = 0;
    // Compact: whether a BINOP follows its pushes.
    bool compactBinary = false;
    qint32 compactShape = 0; // its mode, pushes and BINOP: compactShape()
    qint32 compactOp = 0, compactKind = 0;
    CompactPush compactPushes[MaxCompactPushes];
    qint32 callTarget = 0, callArguments = 0, callResults = 0, callLevel = 0;
};

// Reused by the runs of a thread, so that a run allocates nothing once its
// lists have grown.
struct Workspace
{
    std::vector<Decoded> ops;
    std::vector<std::uint8_t> breakAt;
    std::vector<std::uint8_t> runnable; // exists and is not EXIT
    std::vector<ScriptVariant> constants;
    std::vector<ExpressionPart> parts;
    // The constants and counts of each PushRun, from its firstPart on.
    std::vector<std::pair<qint32, qint32>> pushes;
    // What ops was decoded from: the program and the breakpoints that bound
    // the fused sequences.
    std::vector<VmInstruction> program;
    std::vector<qint32> programBreakpoints;
    bool programValid = false;
    // The values an Expression computes; only kind, flag and payload are used.
    ScriptVariant values[MaxExpressionDepth];
    // The lists handed to a host routine.
    std::vector<ScriptVariant*> results;
    std::vector<ScriptVariant*> arguments;
    ScriptVmBlocks::Regions regions;
};

using VmValues::operandInt;

void decode(const VmInstruction& instruction, Decoded& op, std::vector<ScriptVariant>& constants)
{
    const VmOperands& operands = instruction.operands;
    const qint32 code = instruction.opcode;
    op = Decoded();
    op.a = !operands.empty() && code != VmInstruction::Push ? operands[0].toInt32() : 0;
    op.b = operands.size() >= 2 ? operands[1].toInt32() : 0;
    op.c = operandInt(instruction, 2);
    op.d = operandInt(instruction, 3);
    switch (code) {
    case VmInstruction::BinOp: op.form = BinOp; break;
    case VmInstruction::UnOp: op.form = UnOp; break;
    case VmInstruction::Ref:
        op.form = Ref;
        op.collapse = operands.size() < 4 || operands[3].toBool();
        break;
    case VmInstruction::Push:
        if (operands.size() < 2) {
            op.form = Plain;
            break;
        }
        op.form = Push;
        op.constant = qint32(constants.size());
        constants.push_back(operands[0].toVariant());
        break;
    case VmInstruction::MovS:
        op.form = (op.a == VmInstruction::LeftIsReference
                   || op.a == (VmInstruction::LeftIsReference | VmInstruction::RightIsReference))
                          && op.b == 1
                      ? MovValue
                      : Plain;
        break;
    case VmInstruction::Idx: op.form = Idx; break;
    case VmInstruction::Jmp: op.form = Jmp; break;
    case VmInstruction::FJmp: op.form = FJmp; break;
    case VmInstruction::TJmp: op.form = TJmp; break;
    case VmInstruction::Pop: op.form = Pop; break;
    case VmInstruction::Call: op.form = Call; break;
    case VmInstruction::CallX: op.form = CallX; break;
    case VmInstruction::Ret: op.form = Ret; break;
    case VmInstruction::Deref: op.form = Deref; break;
    default: op.form = Plain; break;
    }
}

using VmValues::lightSlot;

// dest takes a string's text as an assignment over another kind does, into a
// holder of its own: dest's when nothing else shares it.
inline void assignText(ScriptVariant& dest, const ScriptVariant& source)
{
    static const std::string none;
    const std::string& text = source.text ? *source.text : none;
    if (dest.text && dest.text.use_count() == 1 && dest.text.get() != &text)
        dest.text->assign(text);
    else
        dest.text = std::make_shared<std::string>(text);
}

// DEREF of a pointer to a number, a pointer, a string or a string char; false,
// with nothing done, for the other kinds.
inline bool fastDereference(ScriptVariant& v)
{
    if (v.kind != KindPtr)
        return true;
    const ScriptVariant& e = VmValues::element(v, 0);
    if (&e == &v)
        return true;
    switch (e.kind) {
    case KindString: assignText(v, e); break;
    case KindStringChar: v.text = e.text; break;
    default:
        if (e.kind > KindPtr && e.kind != KindUndefined)
            return false;
        break;
    }
    v.kind = e.kind;
    v.flag = e.flag;
    v.value = e.value;
    return true;
}

// The element a stack pointer designates directly, or null when it is not
// such a pointer.
inline ScriptVariant* stackElement(ScriptVariant& v)
{
    if (v.kind != KindPtr || v.value.ptr.refs || !v.value.ptr.values)
        return nullptr;
    std::vector<ScriptVariant>& list = *v.value.ptr.values;
    const size_t index = size_t(unsigned(v.value.ptr.index));
    // In bytes: the element count would take a division.
    return index * sizeof(ScriptVariant) < list.size() * sizeof(ScriptVariant) ? &list[index] : nullptr;
}

// The plain number an operand holds or designates directly; null otherwise.
inline const ScriptVariant* operandValue(ScriptVariant& v)
{
    const ScriptVariant* e = v.kind == KindPtr ? stackElement(v) : &v;
    return e && e->kind <= KindUInt64 ? e : nullptr;
}

// A plain number read as T, as the converting reads of ScriptVariant do it
// (a static cast); false for a float read as an integer, which saturates there.
template <class T>
inline bool readNumber(const ScriptVariant& v, T& out)
{
    // The operation's own kind first: by far the most common operand.
    if constexpr (std::is_same_v<T, std::int32_t>) {
        if (v.kind == KindInt32) {
            out = v.value.i32;
            return true;
        }
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (v.kind == KindInt64) {
            out = v.value.i64;
            return true;
        }
    } else if constexpr (std::is_same_v<T, double>) {
        if (v.kind == KindFloat64) {
            out = v.value.d;
            return true;
        }
    }
    switch (v.kind) {
    case KindBool: out = static_cast<T>(v.value.b != 0 ? 1 : 0); return true;
    case KindInt8: out = static_cast<T>(v.value.i8); return true;
    case KindUInt8: out = static_cast<T>(v.value.u8); return true;
    case KindInt16: out = static_cast<T>(v.value.i16); return true;
    case KindUInt16: out = static_cast<T>(v.value.u16); return true;
    case KindInt32: out = static_cast<T>(v.value.i32); return true;
    case KindUInt32: out = static_cast<T>(v.value.u32); return true;
    case KindInt64: out = static_cast<T>(v.value.i64); return true;
    case KindUInt64: out = static_cast<T>(v.value.u64); return true;
    case KindFloat32:
        if constexpr (std::is_floating_point_v<T>) {
            out = static_cast<T>(v.value.f);
            return true;
        }
        return false;
    case KindFloat64:
        if constexpr (std::is_floating_point_v<T>) {
            out = static_cast<T>(v.value.d);
            return true;
        }
        return false;
    default: return false;
    }
}

// The BINOPs computed here: those that cannot fail, on int32, int64 and
// float64 ("==" and "!=" of floats keep their relative test in VmOps).
inline bool fastOperation(qint32 op, qint32 kind)
{
    switch (op) {
    case 0:
    case 1:
    case 3:
    case 16:
    case 17:
    case 18:
    case 19: return kind == KindInt32 || kind == KindInt64 || kind == KindFloat64;
    case 20:
    case 21: return kind == KindInt32 || kind == KindInt64;
    case 5: return kind == KindFloat64;
    default: return false;
    }
}

// A computed value of a test, kept off the stack and the workspace.
struct Scratch
{
    std::uint8_t kind;
    std::uint8_t flag;
    union {
        std::uint8_t b;
        std::int32_t i32;
        std::int64_t i64;
        double d;
    } value;
};

template <class Out>
inline void holdInteger(Out& v, std::int32_t x)
{
    v.value.i32 = x;
}

template <class Out>
inline void holdInteger(Out& v, std::int64_t x)
{
    v.value.i64 = x;
}

template <class T, class U, class Out>
[[gnu::always_inline]] inline void computeInteger(qint32 op, T x, T y, Out& out, std::uint8_t kind)
{
    bool truth = false;
    switch (op) {
    case 0: out.kind = kind; holdInteger(out, T(U(x) + U(y))); return;
    case 1: out.kind = kind; holdInteger(out, T(U(x) - U(y))); return;
    case 3: out.kind = kind; holdInteger(out, T(U(x) * U(y))); return;
    case 2: out.kind = kind; holdInteger(out, T(x % y)); return;
    case 4:
    case 5: out.kind = kind; holdInteger(out, T(x / y)); return;
    case 16: truth = x < y; break;
    case 17: truth = x > y; break;
    case 18: truth = x <= y; break;
    case 19: truth = x >= y; break;
    case 20: truth = x == y; break;
    default: truth = x != y; break;
    }
    out.kind = KindBool;
    out.value.b = truth ? 1 : 0;
}

template <class Out>
[[gnu::always_inline]] inline void computeFloat(qint32 op, double x, double y, Out& out)
{
    bool truth = false;
    switch (op) {
    case 0: out.kind = KindFloat64; out.value.d = x + y; return;
    case 1: out.kind = KindFloat64; out.value.d = x - y; return;
    case 3: out.kind = KindFloat64; out.value.d = x * y; return;
    case 5: out.kind = KindFloat64; out.value.d = x / y; return;
    case 16: truth = x < y; break;
    case 17: truth = x > y; break;
    case 18: truth = x <= y; break;
    default: truth = x >= y; break;
    }
    out.kind = KindBool;
    out.value.b = truth ? 1 : 0;
}

// Integer "%", "/" and "//" by a constant that can neither fail nor overflow.
inline bool constantDivision(qint32 op, qint32 kind, const ScriptVariant& constant)
{
    if (op != 2 && op != 4 && op != 5)
        return false;
    if (kind == KindInt32) {
        std::int32_t y = 0;
        return readNumber(constant, y) && y != 0 && y != -1;
    }
    if (kind == KindInt64) {
        std::int64_t y = 0;
        return readNumber(constant, y) && y != 0 && y != -1;
    }
    return false;
}

// The kind of a fast operation's result.
inline std::uint8_t resultKind(qint32 op, qint32 kind)
{
    return op >= 16 ? std::uint8_t(KindBool) : std::uint8_t(kind);
}

// l and r (plain numbers) read in kind and computed, an operation
// fastOperation or constantDivision accepts; false, with out untouched, when
// one of them does not read exactly. out may be l or r.
template <class Out>
inline bool compute(qint32 op, qint32 kind, const ScriptVariant& l, const ScriptVariant& r, Out& out)
{
    switch (kind) {
    case KindInt32: {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!readNumber(r, y) || !readNumber(l, x))
            return false;
        computeInteger<std::int32_t, std::uint32_t>(op, x, y, out, KindInt32);
        return true;
    }
    case KindInt64: {
        std::int64_t x = 0;
        std::int64_t y = 0;
        if (!readNumber(r, y) || !readNumber(l, x))
            return false;
        computeInteger<std::int64_t, std::uint64_t>(op, x, y, out, KindInt64);
        return true;
    }
    default: {
        double x = 0;
        double y = 0;
        if (!readNumber(r, y) || !readNumber(l, x))
            return false;
        computeFloat(op, x, y, out);
        return true;
    }
    }
}

// compute, with the common operands inline: int32 of an int32 operation,
// int32 or int64 of an int64 one, float64 of a float64 one.
template <class Out>
[[gnu::always_inline]] inline bool computeInline(qint32 op, qint32 kind, const ScriptVariant& l,
                                                 const ScriptVariant& r, Out& out)
{
    if (kind == KindInt64 && (l.kind == KindInt64 || l.kind == KindInt32)
        && (r.kind == KindInt64 || r.kind == KindInt32)) {
        const std::int64_t x = l.kind == KindInt64 ? l.value.i64 : std::int64_t(l.value.i32);
        const std::int64_t y = r.kind == KindInt64 ? r.value.i64 : std::int64_t(r.value.i32);
        computeInteger<std::int64_t, std::uint64_t>(op, x, y, out, KindInt64);
        return true;
    }
    if (kind == KindInt32 && l.kind == KindInt32 && r.kind == KindInt32) {
        computeInteger<std::int32_t, std::uint32_t>(op, l.value.i32, r.value.i32, out, KindInt32);
        return true;
    }
    if (kind == KindFloat64 && l.kind == KindFloat64 && r.kind == KindFloat64) {
        computeFloat(op, l.value.d, r.value.d, out);
        return true;
    }
    return compute(op, kind, l, r, out);
}

// BINOP on plain numbers or pointers designating them directly.
inline bool fastBinary(qint32 op, qint32 kind, ScriptVariant& left, ScriptVariant& right)
{
    if (!fastOperation(op, kind))
        return false;
    const ScriptVariant* l = operandValue(left);
    const ScriptVariant* r = operandValue(right);
    return l && r && compute(op, kind, *l, *r, left);
}

// BINOP as one step on the run's own stack top; false, with nothing done,
// when the stack holds fewer than two values.
inline bool binaryStep(ScriptVariant* slots, qint32& top, const Decoded& op)
{
    if (top < 2)
        return false;
    ScriptVariant& left = slots[top - 2];
    ScriptVariant& right = slots[top - 1];
    if (!fastBinary(op.a, op.b, left, right))
        VmOps::binary(op.a, op.b, left, right, left);
    --top;
    return true;
}

// UNOP ++ and -- through a pointer to a value of the instruction's kind.
inline bool fastIncrement(qint32 op, qint32 kind, ScriptVariant& top)
{
    if (op != 4 && op != 5)
        return false;
    ScriptVariant* e = stackElement(top);
    if (!e || e->kind != kind)
        return false;
    const int step = op == 4 ? 1 : -1;
    switch (kind) {
    case KindInt32: e->value.i32 = std::int32_t(std::uint32_t(e->value.i32) + std::uint32_t(step)); return true;
    case KindInt64: e->value.i64 = std::int64_t(std::uint64_t(e->value.i64) + std::uint64_t(std::int64_t(step))); return true;
    default: return false;
    }
}

// Whether the instructions after a REF at `at` form a sequence run as one,
// with no breakpoint inside it; fills op when they do.
void fuse(const VmInstruction* instructions, size_t at, size_t size, const std::uint8_t* breakAt, Decoded& op,
          std::vector<ScriptVariant>& constants)
{
    if (at + 2 >= size)
        return;
    Decoded second;
    Decoded third;
    std::vector<ScriptVariant> scratch;
    decode(instructions[at + 1], second, scratch);
    decode(instructions[at + 2], third, scratch);
    qint32 steps = 3;
    Form form = Plain;
    if (second.form == UnOp && (second.a == 4 || second.a == 5)
        && (second.b == KindInt32 || second.b == KindInt64) && third.form == Pop && third.a == 1) {
        form = LocalIncrement;
        op.op = second.a;
        op.kind = second.b;
    } else if (third.form == BinOp
               && (fastOperation(third.a, third.b)
                   || (second.form == Push && !scratch.empty() && constantDivision(third.a, third.b, scratch.back())))) {
        if (second.form == Ref && second.collapse && second.c != -1 && fastOperation(third.a, third.b)) {
            form = LocalLocal;
            op.offset2 = second.a;
            op.level2 = second.b;
            op.count2 = second.c;
        } else if (second.form == Push && second.b == 1 && scratch.back().kind <= KindUInt64) {
            form = LocalConst;
            op.constant = qint32(constants.size());
            constants.push_back(scratch.back());
        } else {
            return;
        }
        op.op = third.a;
        op.kind = third.b;
        if (at + 3 < size && third.a >= 16) {
            Decoded fourth;
            decode(instructions[at + 3], fourth, scratch);
            if (fourth.form == FJmp || fourth.form == TJmp) {
                op.jump = fourth.form;
                op.jumpOffset = fourth.a;
                steps = 4;
            }
        }
        if (steps == 3 && at + 3 < size) {
            Decoded fourth;
            decode(instructions[at + 3], fourth, scratch);
            if (fourth.form == MovValue) {
                op.store = true;
                steps = 4;
            }
        }
    } else {
        return;
    }
    if (op.c == -1 || !op.collapse)
        return;
    if (breakAt)
        for (qint32 i = 1; i < steps; ++i)
            if (breakAt[at + size_t(i)])
                return;
    op.offset1 = op.a;
    op.level1 = op.b;
    op.count1 = op.c;
    op.steps = steps;
    op.form = form;
}

void markCompact(Decoded& op, const std::vector<ExpressionPart>& parts)
{
    const bool binary = !parts.empty() && parts.back().type == PartBinary;
    const size_t pushes = parts.size() - (binary ? 1 : 0);
    if (pushes < 2 || pushes > size_t(MaxCompactPushes))
        return;
    bool haveLevel = false;
    for (size_t i = 0; i < pushes; ++i) {
        if (parts[i].type == PartConstant)
            continue;
        // A reference to no element at all steps (and fails) one instruction at a time.
        if ((parts[i].type != PartRef && parts[i].type != PartValue)
            || (haveLevel && parts[i].b != op.compactLevel) || parts[i].c < 1)
            return;
        haveLevel = true;
        op.compactLevel = parts[i].b;
    }
    op.compact = true;
    op.compactBinary = binary;
    const CompactMode mode = op.store ? CompactMode::Store : op.jump != Plain ? CompactMode::Jump : CompactMode::Leave;
    op.compactShape = compactShape(mode, int(pushes), binary);
    if (binary) {
        op.compactOp = parts.back().a;
        op.compactKind = parts.back().b;
    }
    for (size_t i = 0; i < pushes; ++i)
        op.compactPushes[i] = {parts[i].type, parts[i].a, parts[i].c};
}

// Whether the instructions from `at` form an Expression with no breakpoint
// inside it; fills op when they do.
bool fuseExpression(const VmInstruction* instructions, size_t at, size_t size, const std::uint8_t* breakAt,
                    Decoded& op, Workspace& space)
{
    enum Entry : std::uint8_t { EntryRef, EntryConstant, EntryValue };
    Entry entries[MaxExpressionDepth];
    qint32 entryConstant[MaxExpressionDepth] = {};
    std::uint8_t entryKind[MaxExpressionDepth] = {};
    std::vector<ExpressionPart> parts;
    std::vector<ScriptVariant> scratch;
    int depth = 0;
    int maxDepth = 0;
    int binaries = 0;
    size_t i = at;
    for (; i < size; ++i) {
        if (i > at && breakAt && breakAt[i])
            break;
        Decoded d;
        scratch.clear();
        decode(instructions[i], d, scratch);
        if (d.form == Ref) {
            if (!d.collapse || d.c == -1 || depth == MaxExpressionDepth)
                break;
            parts.push_back({PartRef, d.a, d.b, d.c});
            entries[depth++] = EntryRef;
        } else if (d.form == Push) {
            if (d.b != 1 || scratch.back().kind > KindUInt64 || depth == MaxExpressionDepth)
                break;
            entryConstant[depth] = qint32(space.constants.size());
            entryKind[depth] = scratch.back().kind;
            space.constants.push_back(scratch.back());
            parts.push_back({PartConstant, entryConstant[depth], 0, 0});
            entries[depth++] = EntryConstant;
        } else if (d.form == BinOp && depth >= 2) {
            if (!fastOperation(d.a, d.b)
                && !(entries[depth - 1] == EntryConstant
                     && constantDivision(d.a, d.b, space.constants[size_t(entryConstant[depth - 1])])))
                break;
            parts.push_back({PartBinary, d.a, d.b, 0});
            --depth;
            entries[depth - 1] = EntryValue;
            entryKind[depth - 1] = resultKind(d.a, d.b);
            ++binaries;
        } else if (d.form == Idx && depth >= 2 && entries[depth - 2] == EntryRef) {
            parts.push_back({PartIndex, d.a, d.b, 0});
            --depth;
            ++binaries;
        } else if (d.form == Deref && depth >= 1 && parts.back().type == PartRef) {
            // Its kind is the local's, known only when it runs.
            parts.back().type = PartValue;
            entries[depth - 1] = EntryValue;
            entryKind[depth - 1] = KindUndefined;
            ++binaries;
        } else {
            break;
        }
        maxDepth = std::max(maxDepth, depth);
    }
    if (binaries == 0) {
        // Only a plain store: REF, then REF or PUSH, then the MOVS.
        if (parts.size() < 2)
            return false;
        i = at + 2;
        depth = 2;
        maxDepth = 2;
        parts.resize(2);
    }
    // Trailing pushes belong to what follows.
    while (binaries > 0 && (parts.back().type == PartRef || parts.back().type == PartConstant)) {
        parts.pop_back();
        --i;
        --depth;
    }
    qint32 steps = qint32(i - at);
    bool store = false;
    bool call = false;
    Form jump = Plain;
    qint32 jumpOffset = 0;
    if (i < size && !(breakAt && breakAt[i])) {
        Decoded d;
        scratch.clear();
        decode(instructions[i], d, scratch);
        const bool byReference = d.a & VmInstruction::RightIsReference;
        if (d.form == MovValue && depth == 2 && entries[0] == EntryRef && (entries[1] == EntryRef) == byReference) {
            store = true;
            ++steps;
        } else if ((d.form == FJmp || d.form == TJmp) && depth == 1 && entryKind[0] == KindBool) {
            jump = d.form;
            jumpOffset = d.a;
            ++steps;
        } else if ((d.form == Call || d.form == CallX) && binaries > 0) {
            call = true;
            op.callTarget = d.a;
            op.callArguments = d.b;
            op.callResults = d.c;
            op.callLevel = d.d;
            ++steps;
        }
    }
    if (steps < 3 || (binaries == 0 && !store))
        return false;
    const bool host = call && instructions[i].opcode == VmInstruction::CallX;
    op.form = call ? (host ? ExpressionCallX : ExpressionCall) : Expression;
    op.pushed = depth;
    op.store = store;
    op.jump = jump;
    op.jumpOffset = jumpOffset;
    op.firstPart = qint32(space.parts.size());
    op.partCount = qint32(parts.size());
    op.depth = maxDepth;
    op.steps = steps;
    space.parts.insert(space.parts.end(), parts.begin(), parts.end());
    markCompact(op, parts);
    if (op.compact && op.form == Expression && op.compactShape == compactShape(CompactMode::Jump, 2, true))
        op.form = CompactTest;
    if (op.compact && op.form == ExpressionCall && op.callArguments >= 0 && op.callResults >= 0)
        op.form = CompactCall;
    if (op.compact && op.form == Expression && op.store)
        op.form = CompactStore;
    if (host && !op.compact) {
        // Bound routines are called from compact expressions only.
        op.form = Expression;
        --op.steps;
    }
    return true;
}

// The stack slot below top a REF designates when the REF would push a plain
// pointer to a plain number; null otherwise.
inline const ScriptVariant* referencedValue(ScriptVm& vm, qint32 offset, qint32 level, qint32 count)
{
    if (vm.frames.empty())
        return nullptr;
    const qint32 base = vm.scopeBase(level);
    const qint64 address = qint64(base) + offset;
    if (address < 0 || address >= vm.stackTop || address + count - 1 < address)
        return nullptr;
    const ScriptVariant& slot = vm.valueStack[size_t(address)];
    return slot.kind <= KindUInt64 ? &slot : nullptr;
}

// A fused sequence in one go; false, with nothing done, when one of its
// instructions could stop the run or fail inside it.
inline bool runFused(ScriptVm& vm, const Decoded& op, const std::vector<ScriptVariant>& constants)
{
    if (vm.stopped)
        return false;
    if (vm.runLimit >= 0 && quint64(quint32(vm.stepCount)) + quint64(op.steps - 1) > quint64(quint32(vm.runLimit)))
        return false;
    std::vector<ScriptVariant>& stack = vm.valueStack;
    if (qint64(vm.stackTop) + 2 > qint64(stack.size()) || vm.stackTop + 2 > ScriptVm::MaxStackValues)
        return false;
    const ScriptVariant* left = referencedValue(vm, op.offset1, op.level1, op.count1);
    if (!left)
        return false;
    const quint32 start = quint32(vm.pc);
    if (op.form == LocalIncrement) {
        if (left->kind != op.kind)
            return false;
        ScriptVariant& value = const_cast<ScriptVariant&>(*left);
        const int step = op.op == 4 ? 1 : -1;
        if (op.kind == KindInt32)
            value.value.i32 = std::int32_t(std::uint32_t(value.value.i32) + std::uint32_t(step));
        else
            value.value.i64 = std::int64_t(std::uint64_t(value.value.i64) + std::uint64_t(std::int64_t(step)));
        vm.pc = qint32(start + 3);
    } else {
        const ScriptVariant* right = op.form == LocalLocal
                                         ? referencedValue(vm, op.offset2, op.level2, op.count2)
                                         : &constants[size_t(op.constant)];
        if (!right)
            return false;
        ScriptVariant* target = nullptr;
        if (op.store) {
            target = vm.stackTop >= 1 ? stackElement(stack[size_t(vm.stackTop - 1)]) : nullptr;
            if (!target || target->kind != resultKind(op.op, op.kind) || !lightSlot(*target))
                return false;
        }
        if (target) {
            // Straight into the variable: the stack slots above the top are not seen again.
            if (!compute(op.op, op.kind, *left, *right, *target))
                return false;
            target->flag = 1;
            --vm.stackTop;
            vm.pc = qint32(start + 4);
            vm.stepCount = qint32(quint32(vm.stepCount) + 3);
            return true;
        }
        ScriptVariant& out = stack[size_t(vm.stackTop)];
        if (!lightSlot(out) || !compute(op.op, op.kind, *left, *right, out))
            return false;
        if (op.jump == Plain) {
            ++vm.stackTop;
            vm.pc = qint32(start + 3);
        } else {
            const bool condition = out.value.b != 0;
            vm.pc = qint32(condition == (op.jump == TJmp) ? start + 3 + quint32(op.jumpOffset) : start + 4);
        }
    }
    vm.stepCount = qint32(quint32(vm.stepCount) + quint32(op.steps - 1));
    return true;
}

// An Expression in one go; false, with nothing done, when one of its
// instructions could stop the run, fail or leave the fast forms inside it.
inline bool runExpression(ScriptVm& vm, const Decoded& op, Workspace& space)
{
    if (vm.stopped || vm.frames.empty())
        return false;
    if (vm.runLimit >= 0 && quint64(quint32(vm.stepCount)) + quint64(op.steps - 1) > quint64(quint32(vm.runLimit)))
        return false;
    const qint32 top = vm.stackTop;
    std::vector<ScriptVariant>& stack = vm.valueStack;
    // Room for every value the instructions push, as the other fast paths
    // need it: stepping grows the stack when it is short.
    if (qint64(top) + op.depth > ScriptVm::MaxStackValues || size_t(top) + size_t(op.depth) > stack.size())
        return false;
    struct Entry
    {
        const ScriptVariant* ref;
        qint32 address, last;
    } entries[MaxExpressionDepth];
    ScriptVariant* const values = space.values;
    // Locals: every kind byte written below may alias the vectors' own fields.
    ScriptVariant* const slots = stack.data();
    const ScriptVariant* const constants = space.constants.data();
    int depth = 0;
    bool haveBase = false;
    qint32 level = 0;
    qint32 base = 0;
    const ExpressionPart* part = space.parts.data() + op.firstPart;
    const ExpressionPart* const end = part + op.partCount;
    for (; part != end; ++part) {
        switch (part->type) {
        case PartRef:
        case PartValue: {
            // Locals below the run's own values only.
            if (!haveBase || part->b != level) {
                haveBase = true;
                level = part->b;
                base = vm.scopeBase(level);
            }
            const qint64 address = qint64(base) + part->a;
            if (address < 0 || address >= top)
                return false;
            const qint64 last = std::min<qint64>(address + part->c - 1, ScriptVm::MaxStackValues);
            const ScriptVariant& slot = slots[address];
            if (last < address || slot.kind > KindUInt64)
                return false;
            if (part->type == PartRef) {
                entries[depth++] = {&slot, qint32(address), qint32(last)};
                break;
            }
            // Its value, as the DEREF copies it.
            ScriptVariant& v = values[depth];
            v.kind = slot.kind;
            v.flag = slot.flag;
            v.value = slot.value;
            entries[depth++].ref = nullptr;
            break;
        }
        case PartConstant: {
            const ScriptVariant& constant = constants[part->a];
            ScriptVariant& v = values[depth];
            v.kind = constant.kind;
            v.flag = constant.flag;
            v.value = constant.value;
            entries[depth++].ref = nullptr;
            break;
        }
        case PartBinary: {
            Entry& l = entries[depth - 2];
            const Entry& r = entries[depth - 1];
            ScriptVariant& out = values[depth - 2];
            if (!compute(part->a, part->b, l.ref ? *l.ref : out, r.ref ? *r.ref : values[depth - 1], out))
                return false;
            // The result replaces the left operand, a pointer's flag with it.
            if (l.ref)
                out.flag = 0;
            l.ref = nullptr;
            --depth;
            break;
        }
        case PartIndex: {
            // The pointer below moves to the element, which must be a plain
            // number below the run's own values.
            Entry& pointer = entries[depth - 2];
            const Entry& index = entries[depth - 1];
            std::int32_t position = 0;
            if (!readNumber(index.ref ? *index.ref : values[depth - 1], position))
                return false;
            const qint64 first = qint64(pointer.address) + (qint64(position) - part->b) * part->a;
            if (first < 0 || first > pointer.last || first >= top || slots[first].kind > KindUInt64)
                return false;
            pointer.ref = &slots[first];
            pointer.address = qint32(first);
            --depth;
            break;
        }
        }
    }
    const quint32 start = quint32(vm.pc);
    if (op.store) {
        ScriptVariant& target = const_cast<ScriptVariant&>(*entries[0].ref);
        const ScriptVariant& source = entries[1].ref ? *entries[1].ref : values[1];
        // Numbers both: another kind converts as the store does it.
        if (target.kind == source.kind) {
            target.value = source.value;
            target.flag = 1;
        } else {
            VmValues::assignValue(target, source);
        }
        vm.pc = qint32(start + quint32(op.steps));
    } else if (op.jump != Plain) {
        const quint32 jumpAt = start + quint32(op.steps) - 1;
        vm.pc = qint32((values[0].value.b != 0) == (op.jump == TJmp) ? jumpAt + quint32(op.jumpOffset) : jumpAt + 1);
    } else {
        // Left on the stack (for the CALL that follows when there is one).
        // Pointers and numbers only: the slots keep their text, items and members.
        for (int i = 0; i < depth; ++i) {
            ScriptVariant& slot = stack[size_t(top + i)];
            if (entries[i].ref) {
                std::memset(slot.value.bytes, 0, sizeof slot.value.bytes);
                VmValues::setPointer(slot, &stack, nullptr, entries[i].address, entries[i].last);
                slot.flag = 0;
            } else {
                slot.kind = values[i].kind;
                slot.flag = values[i].flag;
                slot.value = values[i].value;
            }
        }
        vm.stackTop = top + depth;
        vm.pc = qint32(start + quint32(op.steps));
    }
    vm.stepCount = qint32(quint32(vm.stepCount) + quint32(op.steps - 1));
    return true;
}

// A compact Expression on the run's own registers; false, with nothing done,
// when one of its instructions could stop the run, fail or leave the fast
// forms inside it. Afterwards pc is the instruction after the sequence (the
// jump's target for a test) and steps counts all but its last instruction.
// Inlined into the run loop: its registers stay in registers.
// Its shape as template arguments, so that the pushes unroll.
template <CompactMode mode, int pushes, bool binary>
[[gnu::always_inline]] inline bool runCompactShape(ScriptVm& vm, const Decoded& op, Workspace& space,
                                                   ScriptVariant* slots, size_t room, qint32& top,
                                                   quint32& steps, qint32 limit, qint32& pc)
{
    if (vm.stopped || vm.frames.empty())
        return false;
    if (limit >= 0 && quint64(steps) + quint64(op.steps - 1) > quint64(quint32(limit)))
        return false;
    if (size_t(top) + size_t(op.depth) > room)
        return false;
    // Mostly the innermost frame's own level.
    const CallFrame& innermost = vm.frames.back();
    const qint32 base = innermost.scopeLevel == op.compactLevel ? innermost.base : vm.scopeBase(op.compactLevel);
    const ScriptVariant* source[MaxCompactPushes];
    qint32 address[MaxCompactPushes];
    qint32 last[MaxCompactPushes];
#pragma GCC unroll 4
    for (int i = 0; i < pushes; ++i) {
        const CompactPush& push = op.compactPushes[i];
        if (push.type == PartConstant) {
            source[i] = push.constant;
            if constexpr (mode == CompactMode::Leave)
                address[i] = -1;
            continue;
        }
        const qint64 at = qint64(base) + push.a;
        if (quint64(at) >= quint64(top) || slots[at].kind > KindUInt64)
            return false;
        source[i] = &slots[at];
        if constexpr (mode == CompactMode::Leave) {
            // A local's value (REF DEREF) is copied like a constant.
            address[i] = push.type == PartValue ? -1 : qint32(at);
            // At least one element: below the stack's limit.
            last[i] = qint32(std::min<qint64>(at + push.c - 1, ScriptVm::MaxStackValues));
        }
    }
    const qint32 start = pc;
    if constexpr (mode == CompactMode::Store) {
        // REF, a value, [a second value, BINOP,] MOVS: into the variable.
        ScriptVariant& target = const_cast<ScriptVariant&>(*source[0]);
        const ScriptVariant* value = source[1];
        if constexpr (binary) {
            // A store of a BINOP's result has its two operands after the target.
            if constexpr (pushes != 3) {
                return false;
            } else {
                ScriptVariant& out = space.values[0];
                if (!computeInline(op.compactOp, op.compactKind, *source[1], *source[2], out))
                    return false;
                value = &out;
            }
        }
        if (target.kind == value->kind) {
            target.value = value->value;
            target.flag = 1;
        } else if (target.kind == KindInt32 && value->kind == KindInt64) {
            // Integers convert by truncation; the payload's other bytes stay.
            target.value.i32 = std::int32_t(value->value.i64);
            target.flag = 1;
        } else {
            VmValues::assignValue(target, *value);
        }
        pc = qint32(quint32(start) + quint32(op.steps));
    } else if constexpr (mode == CompactMode::Jump) {
        Scratch out;
        if (!computeInline(op.compactOp, op.compactKind, *source[0], *source[1], out))
            return false;
        const quint32 jumpAt = quint32(start) + quint32(op.steps) - 1;
        pc = qint32((out.value.b != 0) == (op.jump == TJmp) ? jumpAt + quint32(op.jumpOffset) : jumpAt + 1);
    } else {
        // Left on the stack: the BINOP's result in the slot of its left
        // operand, with that operand's flag. The slots keep their text,
        // items and members.
        const int kept = binary ? pushes - 2 : pushes;
        if (binary) {
            ScriptVariant& out = slots[top + kept];
            const ScriptVariant& left = *source[kept];
            const std::uint8_t flag = address[kept] >= 0 ? 0 : left.flag;
            if (!computeInline(op.compactOp, op.compactKind, left, *source[kept + 1], out))
                return false;
            out.flag = flag;
        }
        for (int i = 0; i < kept; ++i) {
            ScriptVariant& slot = slots[top + i];
            if (address[i] >= 0) {
                std::memset(slot.value.bytes, 0, sizeof slot.value.bytes);
                VmValues::setPointer(slot, &vm.valueStack, nullptr, address[i], last[i]);
                slot.flag = 0;
            } else {
                slot.kind = source[i]->kind;
                slot.flag = source[i]->flag;
                slot.value = source[i]->value;
            }
        }
        top += op.pushed;
        pc = qint32(quint32(start) + quint32(op.steps));
    }
    steps += quint32(op.steps - 1);
    return true;
}

[[gnu::always_inline]] inline bool runCompact(ScriptVm& vm, const Decoded& op, Workspace& space, ScriptVariant* slots,
                                              size_t room, qint32& top, quint32& steps, qint32 limit, qint32& pc)
{
    using M = CompactMode;
    switch (op.compactShape) {
#define SCRIPT_VM_COMPACT_SHAPE(m, n, b)                                                                              \
    case compactShape(m, n, b): return runCompactShape<m, n, b>(vm, op, space, slots, room, top, steps, limit, pc);
        SCRIPT_VM_COMPACT_SHAPE(M::Store, 2, false)
        SCRIPT_VM_COMPACT_SHAPE(M::Store, 3, true)
        SCRIPT_VM_COMPACT_SHAPE(M::Jump, 2, true)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 2, false)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 2, true)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 3, false)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 3, true)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 4, false)
        SCRIPT_VM_COMPACT_SHAPE(M::Leave, 4, true)
#undef SCRIPT_VM_COMPACT_SHAPE
    default: return false; // no other shape stores or tests its values
    }
}

// The frame of a CALL whose arguments and results end at top.
[[gnu::always_inline]] inline void pushFrame(ScriptVm& vm, qint32 results, qint32 arguments, qint32 ret, qint32 top,
                                             qint32 level)
{
    CallFrame frame;
    frame.resultCount = results;
    frame.argumentCount = arguments;
    frame.ret = ret;
    frame.base = top - arguments - results;
    frame.scopeLevel = level;
    vm.frames.push_back(frame);
}

// Whether the PUSH at `at` starts a run of PUSHes with no breakpoint inside
// it; fills op when it does.
void fusePushes(const VmInstruction* instructions, size_t at, size_t size, const std::uint8_t* breakAt, Decoded& op,
                Workspace& space)
{
    std::vector<std::pair<qint32, qint32>> run{{op.constant, op.b}};
    qint64 total = std::max(op.b, 0);
    for (size_t i = at + 1; i < size && !(breakAt && breakAt[i]); ++i) {
        Decoded d;
        decode(instructions[i], d, space.constants);
        if (d.form != Push)
            break;
        run.emplace_back(d.constant, d.b);
        total += std::max(d.b, 0);
    }
    if (run.size() < 2 || total > ScriptVm::MaxStackValues)
        return;
    op.form = PushRun;
    op.steps = qint32(run.size());
    op.firstPart = qint32(space.pushes.size());
    op.pushed = qint32(total);
    space.pushes.insert(space.pushes.end(), run.begin(), run.end());
}

// copies of value pushed from top on; the room is there.
inline void pushConstant(ScriptVariant* slots, qint32& top, const ScriptVariant& value, qint32 copies)
{
    // A number stored over a value leaves its text, items and members as
    // they are, as an assignment does.
    const bool scalar = value.kind <= KindUInt64;
    for (qint32 i = 0; i < copies; ++i) {
        ScriptVariant& slot = slots[top + i];
        if (scalar || (value.kind == KindString && slot.kind != KindString)) {
            // A string over another kind: the slot's own holder when nothing
            // else shares it (a string keeps its holder, as assigning does).
            if (!scalar)
                assignText(slot, value);
            slot.kind = value.kind;
            slot.flag = value.flag;
            slot.value = value.value;
        } else {
            slot = value;
        }
    }
    top += std::max(copies, 0);
}

// One instruction decoded, with the sequence it starts fused.
void decodeAt(const VmInstruction* instructions, size_t at, size_t size, const std::uint8_t* breaks, Decoded& op,
              Workspace& space)
{
    decode(instructions[at], op, space.constants);
    op.base = op.form;
    const bool expression = (op.form == Ref || op.form == Push)
                            && fuseExpression(instructions, at, size, breaks, op, space);
    if (!expression && op.form == Push) {
        fusePushes(instructions, at, size, breaks, op, space);
    } else if (!expression && op.form == Ref) {
        fuse(instructions, at, size, breaks, op, space.constants);
    } else if (!expression && op.form == BinOp && fastOperation(op.a, op.b) && at + 1 < size
               && instructions[at + 1].opcode == VmInstruction::MovS && !(breaks && breaks[at + 1])) {
        Decoded next;
        decode(instructions[at + 1], next, space.constants);
        if (next.form == MovValue)
            op.form = BinOpStore;
    }
}

bool sameInstruction(const VmInstruction& a, const VmInstruction& b)
{
    if (a.opcode != b.opcode || a.operands.size() != b.operands.size())
        return false;
    for (size_t i = 0; i < a.operands.size(); ++i)
        if (a.operands[i].kind() != b.operands[i].kind() || a.operands[i].toVariant() != b.operands[i].toVariant())
            return false;
    return true;
}

// Whether ops was decoded from this very program with these breakpoints.
bool decodedFrom(const Workspace& space, const ScriptVm& vm, bool watchBreakpoints)
{
    if (!space.programValid || space.program.size() != vm.instructions.size())
        return false;
    if (watchBreakpoints ? !std::equal(space.programBreakpoints.begin(), space.programBreakpoints.end(),
                                       vm.breakpoints.begin(), vm.breakpoints.end())
                         : !space.programBreakpoints.empty())
        return false;
    for (size_t i = 0; i < vm.instructions.size(); ++i)
        if (!sameInstruction(space.program[i], vm.instructions[i]))
            return false;
    return true;
}

// Decodes the whole program unless the workspace already holds it decoded.
void decodeProgram(Workspace& space, const ScriptVm& vm, bool watchBreakpoints)
{
    if (decodedFrom(space, vm, watchBreakpoints))
        return;
    // Invalid until complete: a throwing copy leaves nothing half-decoded.
    space.programValid = false;
    const size_t size = vm.instructions.size();
    space.program = vm.instructions;
    space.programBreakpoints.clear();
    if (watchBreakpoints)
        space.programBreakpoints.assign(vm.breakpoints.begin(), vm.breakpoints.end());
    space.ops.assign(size, Decoded());
    space.constants.clear();
    space.parts.clear();
    space.pushes.clear();
    const VmInstruction* const instructions = vm.instructions.data();
    for (size_t at = 0; at < size; ++at) {
        try {
            decodeAt(instructions, at, size, watchBreakpoints ? space.breakAt.data() : nullptr, space.ops[at], space);
        } catch (const std::exception&) {
            // An operand that does not read: stepping reports it, when the run gets there.
            space.ops[at] = Decoded();
            space.ops[at].form = Plain;
        }
    }
    space.regions.find(instructions, size, watchBreakpoints ? space.breakAt.data() : nullptr);
    for (size_t at = 0; at < size; ++at) {
        const qint32 region = space.regions.startingAt(at);
        if (region >= 0) {
            space.ops[at].fallback = space.ops[at].form;
            space.ops[at].form = Block;
            space.ops[at].block = region;
        }
    }
    // Returns fused into what leads to them; never over a breakpoint on the RET.
    const std::uint8_t* const breaks = watchBreakpoints ? space.breakAt.data() : nullptr;
    const auto retAt = [&](quint64 i) {
        return i < size && instructions[i].opcode == VmInstruction::Ret && !(breaks && breaks[i]);
    };
    for (size_t at = 0; at < size; ++at) {
        Decoded& op = space.ops[at];
        if (op.form == Jmp && retAt(quint32(quint32(at) + quint32(op.a))))
            op.form = JmpRet;
    }
    for (size_t at = 0; at < size; ++at) {
        Decoded& op = space.ops[at];
        const bool binaryStore = op.form == BinOpStore;
        if (!binaryStore && !((op.form == Expression || op.form == CompactStore) && op.store))
            continue;
        const quint64 next = quint64(at) + (binaryStore ? 2 : quint64(op.steps));
        if (retAt(next))
            op.retSteps = 1;
        else if (next < size && space.ops[next].form == JmpRet && !(breaks && breaks[next]))
            op.retSteps = 2;
    }
    for (Decoded& op : space.ops)
        for (CompactPush& push : op.compactPushes)
            if (op.compact && push.type == PartConstant && size_t(push.a) < space.constants.size())
                push.constant = &space.constants[size_t(push.a)];
    space.runnable.resize(size);
    for (size_t i = 0; i < size; ++i)
        space.runnable[i] = instructions[i].opcode != VmInstruction::Exit;
    space.programValid = true;
}

} // namespace

bool run(ScriptVm& vm)
{
    if (vm.runFlags != 0 || vm.stepStopsEnabled)
        return false;
    static thread_local Workspace workspace;
    static thread_local bool inRun = false;
    // A VM run by a host routine of another one on this thread steps plainly:
    // the workspace is the outer run's.
    if (inRun)
        return false;
    struct RunMark
    {
        RunMark() { inRun = true; }
        ~RunMark() { inRun = false; }
    } mark;
    // Once: every access to a thread-local goes through a look-up.
    Workspace& space = workspace;
    if (vm.runState != 1)
        vm.resetRun();

    const size_t size = vm.instructions.size();
    const bool watchBreakpoints = vm.breakpointsEnabled && !vm.breakpoints.empty();
    if (watchBreakpoints) {
        space.breakAt.assign(size, 0);
        for (qint32 index : vm.breakpoints)
            if (index >= 0 && size_t(index) < size)
                space.breakAt[size_t(index)] = 1;
    }
    decodeProgram(space, vm, watchBreakpoints);

    std::vector<ScriptVariant>& stack = vm.valueStack;
    const VmInstruction* const instructions = vm.instructions.data();
    const std::uint8_t* const runnable = space.runnable.data();
    bool stale = false;
    Decoded* const ops = space.ops.data();
    const auto indexOf = [](qint32 pc) { return size_t(quint32(pc)); };
    // The run's registers: every store into a value's kind byte may alias the
    // VM's own fields, so the loop keeps them here and hands them back to the
    // VM around everything that reads or changes them there (a plain step, a
    // fused sequence, a host routine, an error, the end of the run).
    qint32 pc = vm.pc;
    qint32 top = vm.stackTop;
    quint32 steps = quint32(vm.stepCount);
    qint32 limit = vm.runLimit;
    ScriptVariant* slots = stack.data();
    size_t slotCount = stack.size();
    // The values a fused sequence may push from top on: there, and within the limit.
    size_t room = std::min(slotCount, size_t(ScriptVm::MaxStackValues));
    bool inVm = false; // the VM holds the registers (inside a step or host call)
    // Steps that end before checkEnd need none of the checks below: within
    // the budget, short of the next interrupt check, no breakpoint to test.
    // Compared as a signed difference: the step count may wrap, and it never
    // gets far past checkEnd before the horizon is set again.
    quint32 checkEnd = 0;
    const auto setHorizon = [&] {
        checkEnd = steps;
        if (watchBreakpoints || (vm.breakpointsEnabled && !vm.breakpoints.empty()))
            return;
        quint32 span = ScriptVm::StopCheckInterval - steps % ScriptVm::StopCheckInterval;
        if (limit >= 0)
            span = steps > quint32(limit) ? 0 : quint32(std::min<quint64>(span, quint64(quint32(limit)) - steps + 1));
        checkEnd = steps + span;
    };
    const auto beforeHorizon = [&](quint32 count) { return qint32(count - checkEnd) < 0; };
    setHorizon();
    const auto save = [&] {
        vm.pc = pc;
        vm.stackTop = top;
        vm.stepCount = qint32(steps);
        inVm = true;
    };
    const auto load = [&] {
        pc = vm.pc;
        top = vm.stackTop;
        steps = quint32(vm.stepCount);
        limit = vm.runLimit;
        slots = stack.data();
        slotCount = stack.size();
        room = std::min(slotCount, size_t(ScriptVm::MaxStackValues));
        inVm = false;
        setHorizon();
    };
    // A bound routine called on the values that end at top, as CALLX does.
    // Inlined: a call would keep the registers it captures in memory throughout.
    const auto callHost = [&](FunctionEntry& function, qint32 results, qint32 arguments) __attribute__((always_inline)) {
        space.results.resize(size_t(results));
        space.arguments.resize(size_t(arguments));
        ScriptVariant* const first = slots + (top - arguments - results);
        for (qint32 i = 0; i < results; ++i)
            space.results[size_t(i)] = first + i;
        for (qint32 i = 0; i < arguments; ++i)
            space.arguments[size_t(i)] = first + results + i;
        save();
        function.function(space.results, space.arguments);
        load();
        top -= arguments;
        stale = vm.instructions.data() != instructions || vm.instructions.size() != size;
    };
    // RET of the innermost frame, as stepping does it; there is one.
    const auto leaveFrame = [&]() __attribute__((always_inline)) {
        const CallFrame& frame = vm.frames.back();
        pc = frame.ret;
        if (vm.frames.size() > 1) {
            top = frame.base + frame.resultCount;
            vm.frames.pop_back();
        }
    };
    try {
        for (;;) {
            const size_t at = indexOf(pc);
            bool more = false;
            if (stale) {
                // A host routine changed the program: plain steps from here on.
                save();
                more = at < vm.instructions.size() && vm.instructions[at].opcode != VmInstruction::Exit && vm.step();
                load();
            } else if (at < size && runnable[at]) {
                size_t current = at;
            chained:
                const Decoded& op = ops[current];
                bool done = true;
                Form form = op.form;
            dispatch:
                switch (form) {
                case BinOpStore: {
                    // BINOP on operands of the kind, its result stored through the pointer below them.
                    ScriptVariant* target = nullptr;
                    const ScriptVariant* l = nullptr;
                    const ScriptVariant* r = nullptr;
                    if (top >= 3 && !vm.stopped && (limit < 0 || steps < quint32(limit))) {
                        target = stackElement(slots[top - 3]);
                        l = operandValue(slots[top - 2]);
                        r = operandValue(slots[top - 1]);
                    }
                    if (!target || !l || !r || target->kind != resultKind(op.a, op.b) || !lightSlot(*target)
                        || !computeInline(op.a, op.b, *l, *r, *target)) {
                        // The BINOP alone; the MOVS follows as a step of its own.
                        done = binaryStep(slots, top, op);
                        if (done) {
                            pc = qint32(quint32(pc) + 1);
                            more = true;
                        }
                        break;
                    }
                    target->flag = 1;
                    top -= 3;
                    pc = qint32(quint32(pc) + 2);
                    ++steps;
                    if (op.retSteps > 0 && !vm.frames.empty()
                        && (limit < 0 || quint64(steps) + quint64(op.retSteps) <= quint64(quint32(limit)))) {
                        steps += quint32(op.retSteps);
                        leaveFrame();
                    }
                    const size_t next = indexOf(pc);
                    more = next < size && runnable[next];
                    break;
                }
                case PushRun: {
                    if (vm.stopped || (limit >= 0 && quint64(steps) + quint64(op.steps - 1) > quint64(quint32(limit)))
                        || qint64(top) + op.pushed > ScriptVm::MaxStackValues
                        || size_t(top) + size_t(op.pushed) > slotCount) {
                        form = op.base;
                        goto dispatch;
                    }
                    const auto* push = space.pushes.data() + op.firstPart;
                    for (const auto* end = push + op.steps; push != end; ++push)
                        pushConstant(slots, top, space.constants[size_t(push->first)], push->second);
                    pc = qint32(quint32(pc) + quint32(op.steps));
                    steps += quint32(op.steps - 1);
                    const size_t next = indexOf(pc);
                    more = next < size && runnable[next];
                    break;
                }
                case ExpressionCall:
                case ExpressionCallX:
                case Expression:
                case LocalLocal:
                case LocalConst:
                case LocalIncrement: {
                    FunctionEntry* function = nullptr;
                    if (form == ExpressionCall || form == ExpressionCallX) {
                        // The CALL or CALLX must find its values where stepping
                        // would, the CALL room for its frame and the CALLX a
                        // bound routine; otherwise the instructions go one at a
                        // time and the call reports it.
                        const qint64 arguments = op.callArguments;
                        const qint64 results = op.callResults;
                        bool fits = arguments >= 0 && results >= 0 && arguments + results <= qint64(top) + op.pushed;
                        if (form == ExpressionCall) {
                            fits = fits && vm.frames.size() < size_t(ScriptVm::MaxFrames);
                        } else {
                            function = op.callTarget >= 0 && size_t(op.callTarget) < vm.functions.size()
                                           ? &vm.functions[size_t(op.callTarget)]
                                           : nullptr;
                            fits = fits && function && function->function;
                        }
                        if (!fits) {
                            form = op.base;
                            goto dispatch;
                        }
                    }
                    bool ran = false;
                    if (op.compact) {
                        ran = runCompact(vm, op, space, slots, room, top, steps, limit, pc);
                    } else {
                        save();
                        ran = form == LocalLocal || form == LocalConst || form == LocalIncrement
                                  ? runFused(vm, op, space.constants)
                                  : runExpression(vm, op, space);
                        load();
                    }
                    if (!ran) {
                        // One instruction at a time: the first alone.
                        form = op.base;
                        goto dispatch;
                    }
                    if (form == Expression && op.retSteps > 0 && !vm.frames.empty()
                        && (limit < 0 || quint64(steps) + quint64(op.retSteps) <= quint64(quint32(limit)))) {
                        steps += quint32(op.retSteps);
                        leaveFrame();
                    } else if (form == ExpressionCall) {
                        pushFrame(vm, op.callResults, op.callArguments, pc, top, op.callLevel);
                        pc = op.callTarget;
                    } else if (form == ExpressionCallX) {
                        // The CALLX at its own index and step, as the routine and its errors see it.
                        pc = qint32(quint32(pc) - 1);
                        callHost(*function, op.callResults, op.callArguments);
                        pc = qint32(quint32(pc) + 1);
                    }
                    const size_t next = indexOf(pc);
                    more = stale ? next < vm.instructions.size() && vm.instructions[next].opcode != VmInstruction::Exit
                                 : next < size && runnable[next];
                    break;
                }
                case CompactCall:
                    // The CALL's values where stepping finds them and room for its frame.
                    if (qint64(top) + op.pushed < qint64(op.callArguments) + op.callResults
                        || vm.frames.size() >= size_t(ScriptVm::MaxFrames)
                        || !runCompact(vm, op, space, slots, room, top, steps, limit, pc)) {
                        form = op.base;
                        goto dispatch;
                    }
                    pushFrame(vm, op.callResults, op.callArguments, pc, top, op.callLevel);
                    pc = op.callTarget;
                    more = indexOf(pc) < size && runnable[indexOf(pc)];
                    break;
                case CompactStore:
                    if (!(op.compactBinary
                              ? runCompactShape<CompactMode::Store, 3, true>(vm, op, space, slots, room, top, steps,
                                                                             limit, pc)
                              : runCompactShape<CompactMode::Store, 2, false>(vm, op, space, slots, room, top, steps,
                                                                              limit, pc))) {
                        form = op.base;
                        goto dispatch;
                    }
                    if (op.retSteps > 0 && !vm.frames.empty()
                        && (limit < 0 || quint64(steps) + quint64(op.retSteps) <= quint64(quint32(limit)))) {
                        steps += quint32(op.retSteps);
                        leaveFrame();
                    }
                    more = indexOf(pc) < size && runnable[indexOf(pc)];
                    break;
                case CompactTest:
                    if (!runCompactShape<CompactMode::Jump, 2, true>(vm, op, space, slots, room, top, steps, limit, pc)) {
                        form = op.base;
                        goto dispatch;
                    }
                    more = indexOf(pc) < size && runnable[indexOf(pc)];
                    break;
                case Block: {
                    save();
                    const bool ran = space.regions.run(op.block, vm);
                    load();
                    if (ran) {
                        // A host routine inside may have changed the program.
                        stale = vm.instructions.data() != instructions || vm.instructions.size() != size;
                        const size_t next = indexOf(pc);
                        more = next < size && runnable[next];
                        break;
                    }
                    form = op.fallback;
                    goto dispatch;
                }
                case Ref: {
                    if (vm.frames.empty()) {
                        done = false;
                        break;
                    }
                    const qint32 base = vm.scopeBase(op.b);
                    const qint64 address = qint64(base) + op.a;
                    if (address < 0 || address >= top || top >= ScriptVm::MaxStackValues
                        || size_t(top) >= slotCount) {
                        done = false;
                        break;
                    }
                    const qint64 last = op.c == -1 ? qint64(slotCount) - 1 : address + op.c - 1;
                    const int bounded = int(std::min<qint64>(last, ScriptVm::MaxStackValues));
                    if (bounded < address || (op.collapse && slots[address].kind == KindPtr)) {
                        done = false;
                        break;
                    }
                    // A pointer stored over a value leaves its text, items and
                    // members as they are, as an assignment does.
                    ScriptVariant& slot = slots[top];
                    std::memset(slot.value.bytes, 0, sizeof slot.value.bytes);
                    VmValues::setPointer(slot, &stack, nullptr, int(address), bounded);
                    slot.flag = 0;
                    ++top;
                    break;
                }
                case Push: {
                    const qint32 copies = op.b;
                    if (copies <= 0)
                        break;
                    const qint64 newTop = qint64(top) + copies;
                    if (newTop > ScriptVm::MaxStackValues || size_t(newTop) > slotCount) {
                        done = false;
                        break;
                    }
                    pushConstant(slots, top, space.constants[size_t(op.constant)], copies);
                    break;
                }
                case BinOp: done = binaryStep(slots, top, op); break;
                case UnOp: {
                    if (top < 1) {
                        done = false;
                        break;
                    }
                    ScriptVariant& value = slots[top - 1];
                    if (!fastIncrement(op.a, op.b, value))
                        VmOps::unary(op.a, op.b, value);
                    break;
                }
                case MovValue: {
                    if (top < 2) {
                        done = false;
                        break;
                    }
                    // The target first, as stepping reads them.
                    ScriptVariant& d = VmValues::elementOrSelf(slots[top - 2], 0);
                    const ScriptVariant& source = (op.a & VmInstruction::RightIsReference)
                                                      ? VmValues::elementOrSelf(slots[top - 1], 0)
                                                      : slots[top - 1];
                    if (d.kind == source.kind && source.kind <= KindUInt64 && lightSlot(d)) {
                        d.value = source.value;
                        d.flag = 1;
                    } else {
                        VmValues::assignValue(d, source);
                    }
                    top -= 2;
                    break;
                }
                case Idx: {
                    // A stack or static array element: the pointer below moves to it.
                    if (top < 2) {
                        done = false;
                        break;
                    }
                    ScriptVariant& pointer = slots[top - 2];
                    ScriptVariant& index = slots[top - 1];
                    const ScriptVariant* number = operandValue(index);
                    std::int32_t position = 0;
                    if (!number || !readNumber(*number, position) || pointer.kind != KindPtr
                        || pointer.value.ptr.refs || !pointer.value.ptr.values) {
                        done = false;
                        break;
                    }
                    const qint64 first = qint64(pointer.value.ptr.index) + (qint64(position) - op.b) * op.a;
                    std::vector<ScriptVariant>& list = *pointer.value.ptr.values;
                    if (first < 0 || first > VmValues::pointerLast(pointer) || size_t(first) >= list.size()
                        || list[size_t(first)].kind == KindPtr || &list[size_t(first)] == &pointer) {
                        done = false;
                        break;
                    }
                    pointer.value.ptr.index = int(first);
                    --top;
                    break;
                }
                case Deref:
                    if (top < 1 || !fastDereference(slots[top - 1]))
                        done = false;
                    break;
                case Jmp: pc = qint32(quint32(pc) + quint32(op.a)); break;
                case JmpRet: {
                    if (vm.stopped || vm.frames.empty() || (limit >= 0 && steps >= quint32(limit))) {
                        form = Jmp;
                        goto dispatch;
                    }
                    ++steps;
                    leaveFrame();
                    const size_t next = indexOf(pc);
                    more = next < size && runnable[next];
                    break;
                }
                case FJmp:
                case TJmp: {
                    if (top < 1) {
                        done = false;
                        break;
                    }
                    const ScriptVariant& value = slots[top - 1];
                    const bool condition = value.kind == KindBool ? value.value.b != 0 : value.toBool();
                    --top;
                    if (condition == (form == TJmp))
                        pc = qint32(quint32(pc) + quint32(op.a));
                    else
                        pc = qint32(quint32(pc) + 1);
                    break;
                }
                case Pop:
                    if (op.a < 0 || op.a > top) {
                        done = false;
                        break;
                    }
                    top -= op.a;
                    break;
                case Call: {
                    const qint64 results = op.c;
                    const qint64 arguments = op.b;
                    if (arguments < 0 || results < 0 || arguments + results > top
                        || vm.frames.size() >= size_t(ScriptVm::MaxFrames)) {
                        done = false;
                        break;
                    }
                    pushFrame(vm, op.c, op.b, pc + 1, top, op.d);
                    pc = op.a;
                    break;
                }
                case CallX: {
                    // A bound routine; an unresolved call and a call object take the plain step.
                    const qint64 results = op.c;
                    const qint64 arguments = op.b;
                    FunctionEntry* function = op.a >= 0 && size_t(op.a) < vm.functions.size()
                                                  ? &vm.functions[size_t(op.a)]
                                                  : nullptr;
                    if (arguments < 0 || results < 0 || arguments + results > top || !function
                        || !function->function) {
                        done = false;
                        break;
                    }
                    callHost(*function, qint32(results), qint32(arguments));
                    break;
                }
                case Ret: {
                    if (vm.frames.empty()) {
                        done = false;
                        break;
                    }
                    leaveFrame();
                    break;
                }
                default: done = false; break;
                }
                if (!done) {
                    save();
                    more = vm.step();
                    load();
                    stale = vm.instructions.data() != instructions || vm.instructions.size() != size;
                } else if (form < LocalLocal) {
                    if (form != Jmp && form != FJmp && form != TJmp && form != Call && form != Ret)
                        pc = qint32(quint32(pc) + 1);
                    const size_t next = indexOf(pc);
                    if (stale)
                        more = next < vm.instructions.size() && vm.instructions[next].opcode != VmInstruction::Exit;
                    else
                        more = next < size && runnable[next];
                }
                // The next instruction at once when the checks after this step have nothing to do.
                const size_t next = indexOf(pc);
                if (more && !stale && next < size && runnable[next] && beforeHorizon(steps + 1)) {
                    ++steps;
                    current = next;
                    goto chained;
                }
            }
            ++steps;
            if (!more) {
                save();
                vm.runState = 0;
                return true;
            }
            if (beforeHorizon(steps))
                continue;
            setHorizon();
            if (limit >= 0 && steps > quint32(limit)) {
                save();
                return true;
            }
            if (watchBreakpoints) {
                const size_t next = indexOf(pc);
                if (next < size && space.breakAt[next]) {
                    save();
                    return true;
                }
            } else if (vm.breakpointsEnabled && vm.breakpoints.count(pc)) {
                save();
                return true;
            }
            if (steps % ScriptVm::StopCheckInterval == 0 && vm.stopped) {
                vm.stopped = false;
                save();
                return true;
            }
        }
    } catch (const std::exception& e) {
        if (!inVm)
            save();
        vm.runtimeError(e.what());
        vm.runState = 0;
    }
    return true;
}

} // namespace ScriptVmDecoded
