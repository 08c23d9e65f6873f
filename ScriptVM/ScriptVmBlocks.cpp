#include "ScriptVmBlocks.h"

#include "ScriptVm.h"
#include "VmTypedRules.h"
#include "VmValues.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace ScriptVmBlocks {
namespace {

// The kinds a region computes in, as register kinds. Integers and truths are
// held as int64 (int32 sign-extended, truths 0 or 1), floats as double.
enum RegKind : std::uint8_t { RBool = 0, RInt32 = 1, RInt64 = 2, RFloat64 = 3, RegKinds = 4 };

int regKind(int kind)
{
    switch (kind) {
    case KindBool: return RBool;
    case KindInt32: return RInt32;
    case KindInt64: return RInt64;
    case KindFloat64: return RFloat64;
    default: return -1;
    }
}

constexpr std::uint8_t valueKind[RegKinds] = {KindBool, KindInt32, KindInt64, KindFloat64};

union Reg
{
    std::int64_t i;
    double d;
};

constexpr int MaxLocals = 32;
constexpr int MaxDepth = 16;
constexpr int FirstTemp = MaxLocals;
constexpr int Scratch0 = MaxLocals + MaxDepth;
constexpr int Scratch1 = Scratch0 + 1;
constexpr int RegCount = Scratch1 + 1;
constexpr int MaxRegionLength = 1024;
constexpr int MaxRoutineCalls = 16; // calls per region whose float64 routine is looked up once
constexpr int BinaryOps = 22; // BINOP codes 0-21

inline Reg intReg(std::int64_t x)
{
    Reg r;
    r.i = x;
    return r;
}

inline Reg floatReg(double x)
{
    Reg r;
    r.d = x;
    return r;
}

inline __attribute__((always_inline)) Reg loadSlot(const ScriptVariant& v, int kind)
{
    switch (kind) {
    case RBool: return intReg(v.value.b != 0 ? 1 : 0);
    case RInt32: return intReg(v.value.i32);
    case RInt64: return intReg(v.value.i64);
    default: return floatReg(v.value.d);
    }
}

inline __attribute__((always_inline)) void storeSlot(ScriptVariant& v, int kind, Reg x)
{
    switch (kind) {
    case RBool: v.value.b = x.i != 0 ? 1 : 0; break;
    case RInt32: v.value.i32 = std::int32_t(x.i); break;
    case RInt64: v.value.i64 = x.i; break;
    default: v.value.d = x.d; break;
    }
}

using VmValues::lightSlot;

// BINOP op in register kind K, by the typed operations' rules.
template <int K, int Op>
inline Reg binary(Reg a, Reg b)
{
    if constexpr (K == RBool) {
        return intReg(VmOps::Rules::boolTruth(Op, a.i != 0 ? 1 : 0, b.i != 0 ? 1 : 0) ? 1 : 0);
    } else if constexpr (K == RFloat64) {
        if constexpr (VmOps::Rules::truthOperation(Op))
            return intReg(VmOps::Rules::floatTruth<double>(Op, a.d, b.d) ? 1 : 0);
        else
            return floatReg(VmOps::Rules::floatValue<double>(Op, a.d, b.d));
    } else {
        using T = std::conditional_t<K == RInt32, std::int32_t, std::int64_t>;
        using W = VmOps::Rules::Work<T>;
        if constexpr (VmOps::Rules::truthOperation(Op))
            return intReg(VmOps::Rules::integerTruth<W>(Op, W(a.i), W(b.i)) ? 1 : 0);
        else
            return intReg(std::int64_t(VmOps::Rules::integerValue<T>(Op, W(a.i), W(b.i))));
    }
}

// The register kind of a BINOP's result in kind K.
constexpr int resultKind(int kind, int op)
{
    return VmOps::Rules::truthOperation(op) || kind == RBool ? int(RBool) : kind;
}

template <int K>
inline Reg negated(Reg a)
{
    if constexpr (K == RFloat64)
        return floatReg(VmOps::Rules::negated<double>(a.d));
    else if constexpr (K == RInt32)
        return intReg(VmOps::Rules::negated<std::int32_t>(std::int32_t(a.i)));
    else
        return intReg(VmOps::Rules::negated<std::int64_t>(a.i));
}

template <int K>
inline Reg stepped(Reg a, bool up)
{
    if constexpr (K == RFloat64)
        return floatReg(VmOps::Rules::stepped<double>(a.d, up));
    else if constexpr (K == RInt32)
        return intReg(VmOps::Rules::stepped<std::int32_t>(std::int32_t(a.i), up));
    else
        return intReg(VmOps::Rules::stepped<std::int64_t>(a.i, up));
}

// A value held in register kind from read as register kind to, as the
// converting reads of values do it; false for a float read as an integer
// (which saturates there), left to stepping.
bool convertible(int from, int to)
{
    return from == to || from != RFloat64 || to == RBool || to == RFloat64;
}

Reg converted(Reg x, int from, int to)
{
    if (from == to)
        return x;
    switch (to) {
    case RBool: return intReg((from == RFloat64 ? x.d != 0 : x.i != 0) ? 1 : 0);
    case RInt32: return intReg(std::int32_t(x.i));
    case RInt64: return x;
    default: return floatReg(double(x.i));
    }
}

enum Code : std::uint16_t {
    Steps,        // count instructions
    Jump,         // count, go to target
    JumpTrue,     // count, go to target when dst holds a truth (as the post of a Binary)
    JumpFalse,
    Back,         // count; another pass from target (instruction x) or hand over there
    Exit,         // count; the run goes on at instruction target
    Bail,         // hands over before an instruction: snapshot target
    CheckNonZero, // bail (snapshot target) when integer a is 0
    MoveImm,      // dst := imm
    ToInt32,      // dst := a truncated to int32
    IntToFloat,   // dst := double(a)
    IntToBool,    // dst := a != 0
    FloatToBool,
    StoreLocal,     // + register kind: local dst := a, written through
    StoreLocalImm = StoreLocal + RegKinds,
    LoadElement = StoreLocalImm + RegKinds,  // dst := element p[a]; b: bail (target) unless the slot is light
    StoreElement = LoadElement + RegKinds,   // element p[dst] := a; bail (target) unless light
    StoreElementImm = StoreElement + RegKinds,
    StepLocal = StoreElementImm + RegKinds,  // local dst += b ? 1 : -1 (kinds but bool)
    StepElement = StepLocal + RegKinds,      // element p[dst]
    StepTemp = StepElement + RegKinds,       // register dst
    Negate = StepTemp + RegKinds,            // dst := -a
    Not = Negate + RegKinds,                 // dst := a is 0 (a truth)
    Index = Not + RegKinds,                  // p[dst] := element of local count at index a (IndexFlag b); bail target
    DerefLocal,                              // temp dst := local a, its flag with it
    DerefElement,                            // temp dst := element p[dst] (register kind kind); bail target
    CallHost,                                // function x, y arguments, count results; snapshot target;
                                             // b: a float64 function may be called on its own (CallFlag),
                                             // its result's depth kind
    Binary,                                  // + (kind * BinaryOps + op) * 2 + (right is imm)
    CodeEnd = Binary + RegKinds * BinaryOps * 2
};

constexpr std::uint16_t binaryCode(int kind, int op, bool imm)
{
    return std::uint16_t(Binary + (kind * BinaryOps + op) * 2 + (imm ? 1 : 0));
}

// What a Binary does after computing dst: nothing, the store of a local
// (dst is its register), or the FJMP/TJMP on the truth.
// StepLocal: PostBack ends the pass (count, target, x as Back's).
enum Post : std::uint8_t { PostNone, PostStore, PostJumpTrue, PostJumpFalse, PostBack };

// CallHost flags. CallScalar: one argument read as a float64 (the constant
// imm with CallConstant, else the temp of its depth, an integer or truth with
// CallInteger) and one float64 result, whose slot keeps its flag: a
// (CallKeptFlag: the one noted for its depth).
enum CallFlag : std::uint8_t { CallScalar = 1, CallConstant = 2, CallKeptFlag = 4, CallInteger = 8 };

// What a scalar local's slot lacks of its register: the value, the flag set by a store.
enum Pending : std::uint8_t { PendingValue = 1, PendingFlag = 2 };

// Index flags.
// IndexAdd: the index is a + imm, the BINOP "+" of int32 or int64 before the
// IDX folded into it.
enum IndexFlag : std::uint8_t { IndexImm = 1, IndexLoad = 2, IndexLight = 4, IndexAdd32 = 8, IndexAdd64 = 16 };

struct Micro
{
    std::uint16_t code = Steps;
    std::uint8_t dst = 0, a = 0, b = 0;
    std::uint8_t post = PostNone;
    std::uint8_t kind = 0; // Index: the register kind of the element it loads
    qint32 target = 0; // micro index, instruction index or snapshot
    qint32 count = 0;  // instructions completed; Index: the array local
    qint32 x = 0, y = 0; // Back: the loop's instruction; Index: element size and low bound
    Reg imm{};
    const void* handler = nullptr; // where the run carries it out
};

// A value the instructions would have pushed: a reference to a local or an
// element, a constant, or a computed value in the temp register of its depth.
struct Entry
{
    enum Type : std::uint8_t { LocalRef, ElementRef, Constant, Value } type = Value;
    std::uint8_t kind = RInt64; // register kind of the value (of the element for references)
    std::uint8_t flag = 0;
    qint32 local = -1;    // LocalRef, ElementRef: the local (the array)
    qint32 constant = -1; // Constant
    // ElementRef: its value is in the temp of its depth, read by the Index
    // micro-op producer (no element was written since).
    bool loaded = false;
    qint32 producer = -1;
    // Value: its flag is the one the run noted for its depth (a copy of a
    // variable, a routine's result).
    bool runtimeFlag = false;
};

// The stack above the region's entry top before instruction pc, with the
// instructions completed in pc's segment.
struct Snapshot
{
    qint32 pc = 0;
    qint32 count = 0;
    qint32 first = 0, size = 0; // in snapshotEntries
};

struct Local
{
    qint32 level = 0, offset = 0, count = 0;
    std::uint8_t kind = 0;   // register kind of the slot (of its first element for arrays)
    bool array = false;      // indexed: stays in its slots
    bool scalar = false;     // read or written as a value: held in a register
};

} // namespace

struct Region
{
    qint32 start = 0, end = 0;
    enum State { Fresh, Compiled, Failed } state = Fresh;
    std::vector<Local> locals;
    std::vector<std::uint8_t> scalars; // the locals held in registers
    std::vector<Micro> code;
    std::vector<Snapshot> snapshots;
    std::vector<Entry> snapshotEntries;
    std::vector<ScriptVariant> constants;
    qint32 depth = 0; // the most values above the entry top
    bool linked = false; // the micro-ops' handlers are set
    std::vector<qint32> routineCalls; // the calls that may reach a float64 routine (their dst: 1 + place)
    // The lists handed to a host routine.
    std::vector<ScriptVariant*> results;
    std::vector<ScriptVariant*> arguments;
};

namespace {

using VmValues::operandInt;

// Whether an instruction is of a form a region may hold, whatever the kinds
// it meets.
bool regionForm(const VmInstruction& instruction)
{
    const qint32 op0 = operandInt(instruction, 0);
    const qint32 op1 = operandInt(instruction, 1);
    switch (instruction.opcode) {
    case VmInstruction::Ref: return operandInt(instruction, 2) >= 1;
    case VmInstruction::Push: {
        if (instruction.operands.size() < 2 || op1 != 1)
            return false;
        const ScriptVariant value = instruction.operands[0].toVariant();
        return regKind(value.kind) >= 0 && lightSlot(value);
    }
    case VmInstruction::BinOp: return op0 >= 0 && op0 < BinaryOps && regKind(op1) >= 0;
    case VmInstruction::UnOp: return (op0 == 1 || op0 == 2 || op0 == 4 || op0 == 5) && regKind(op1) >= 0;
    case VmInstruction::MovS:
        return (op0 == VmInstruction::LeftIsReference
                || op0 == (VmInstruction::LeftIsReference | VmInstruction::RightIsReference))
               && op1 == 1;
    case VmInstruction::Idx:
    case VmInstruction::Jmp:
    case VmInstruction::FJmp:
    case VmInstruction::TJmp: return true;
    case VmInstruction::Pop: return op0 >= 0;
    case VmInstruction::Deref: return true;
    case VmInstruction::CallX: return op0 >= 0 && op1 >= 0 && operandInt(instruction, 2) >= 0;
    default: return false;
    }
}

bool isJump(qint32 opcode)
{
    return opcode == VmInstruction::Jmp || opcode == VmInstruction::FJmp || opcode == VmInstruction::TJmp;
}

// Compiles a region for the kinds its locals hold now; false when it holds
// something the register code does not do.
class Compiler
{
public:
    Compiler(Region& region, const ScriptVm& vm) : r(region), vm(vm) {}

    bool compile();

private:
    struct Operand
    {
        bool imm = false;
        std::uint8_t reg = 0;
        Reg value{};
    };

    qint32 localFor(const VmInstruction& instruction);
    bool operand(const Entry& e, int pos, int kind, std::uint8_t scratch, Operand& out);
    bool emitConversion(std::uint8_t dst, std::uint8_t src, int from, int to, std::uint8_t& out);
    qint32 snapshot(qint32 pc);
    Micro& emit(std::uint16_t code)
    {
        r.code.emplace_back();
        r.code.back().code = code;
        return r.code.back();
    }
    std::uint8_t flagOf(const Entry& e) const
    {
        return e.type == Entry::Constant ? r.constants[size_t(e.constant)].flag
                                         : e.type == Entry::Value ? e.flag : std::uint8_t(0);
    }
    // A computed value of kind that replaces the operand e on the stack, with
    // e's flag (a reference's is 0).
    Entry resultOver(const Entry& e, int kind) const
    {
        Entry result;
        result.type = Entry::Value;
        result.kind = std::uint8_t(kind);
        result.flag = flagOf(e);
        result.runtimeFlag = e.type == Entry::Value && e.runtimeFlag;
        return result;
    }
    bool instruction(qint32 pc, const VmInstruction& ins);
    // Element values read ahead are stale once an element is written.
    void elementWritten()
    {
        for (Entry& e : st)
            e.loaded = false;
    }
    bool jump(qint32 pc, qint32 opcode, qint32 offset, std::uint8_t conditionReg, Micro* computed);
    // The Binary just emitted when it computed operand o into register reg.
    Micro* lastBinary(const Operand& o, int reg)
    {
        if (o.imm || o.reg != reg || r.code.empty() || lastLabelled == r.code.size())
            return nullptr;
        Micro& m = r.code.back();
        return m.code >= Binary && m.code < CodeEnd && m.post == PostNone && m.dst == reg ? &m : nullptr;
    }

    Region& r;
    const ScriptVm& vm;
    std::vector<Entry> st;
    qint32 segment = 0; // instructions completed since the segment began
    bool reachable = true;
    size_t lastLabelled = size_t(-1); // code size at the last label
    std::vector<qint32> microAt;
    std::vector<std::uint8_t> label;
    // Jumps to patch: micro index, instruction index (forward) or exit.
    std::vector<std::pair<size_t, qint32>> forward;
    std::vector<std::pair<size_t, qint32>> exits;
    std::vector<std::pair<size_t, qint32>> backs;
};

qint32 Compiler::localFor(const VmInstruction& ins)
{
    const qint32 offset = operandInt(ins, 0);
    const qint32 level = operandInt(ins, 1);
    const qint32 count = operandInt(ins, 2);
    for (size_t i = 0; i < r.locals.size(); ++i) {
        const Local& l = r.locals[i];
        if (l.level == level && l.offset == offset && l.count == count)
            return qint32(i);
    }
    if (r.locals.size() >= size_t(MaxLocals))
        return -1;
    const qint64 address = qint64(vm.scopeBase(level)) + offset;
    if (address < 0 || address >= vm.stackTop)
        return -1;
    const int kind = regKind(vm.valueStack[size_t(address)].kind);
    if (kind < 0)
        return -1;
    Local l;
    l.level = level;
    l.offset = offset;
    l.count = count;
    l.kind = std::uint8_t(kind);
    r.locals.push_back(l);
    return qint32(r.locals.size() - 1);
}

bool Compiler::emitConversion(std::uint8_t dst, std::uint8_t src, int from, int to, std::uint8_t& out)
{
    out = src;
    if (from == to)
        return true;
    if (!convertible(from, to))
        return false;
    switch (to) {
    case RBool: emit(from == RFloat64 ? FloatToBool : IntToBool); break;
    case RInt32:
        if (from == RBool)
            return true;
        emit(ToInt32);
        break;
    case RInt64: return true; // already held so
    default: emit(IntToFloat); break;
    }
    r.code.back().dst = dst;
    r.code.back().a = src;
    out = dst;
    return true;
}

// The value of entry e (at depth pos) read as register kind kind: an
// immediate, or a register (a local's, its temp, or scratch after a load or
// conversion; the entry's own storage stays as it is).
bool Compiler::operand(const Entry& e, int pos, int kind, std::uint8_t scratch, Operand& out)
{
    if (!convertible(e.kind, kind))
        return false;
    switch (e.type) {
    case Entry::Constant: {
        const ScriptVariant& c = r.constants[size_t(e.constant)];
        out.imm = true;
        out.value = converted(loadSlot(c, e.kind), e.kind, kind);
        return true;
    }
    case Entry::LocalRef: {
        Local& l = r.locals[size_t(e.local)];
        if (l.array)
            return false;
        l.scalar = true;
        return emitConversion(scratch, std::uint8_t(e.local), e.kind, kind, out.reg);
    }
    case Entry::ElementRef: {
        if (e.loaded)
            return emitConversion(scratch, std::uint8_t(FirstTemp + pos), e.kind, kind, out.reg);
        Micro& load = emit(std::uint16_t(LoadElement + e.kind));
        load.dst = scratch;
        load.a = std::uint8_t(pos);
        return emitConversion(scratch, scratch, e.kind, kind, out.reg);
    }
    case Entry::Value: return emitConversion(scratch, std::uint8_t(FirstTemp + pos), e.kind, kind, out.reg);
    }
    return false;
}

qint32 Compiler::snapshot(qint32 pc)
{
    Snapshot s;
    s.pc = pc;
    s.count = segment;
    s.first = qint32(r.snapshotEntries.size());
    s.size = qint32(st.size());
    r.snapshotEntries.insert(r.snapshotEntries.end(), st.begin(), st.end());
    r.snapshots.push_back(s);
    return qint32(r.snapshots.size() - 1);
}

// A jump at pc that completes the segment; conditional ones test conditionReg.
bool Compiler::jump(qint32 pc, qint32 opcode, qint32 offset, std::uint8_t conditionReg, Micro* computed)
{
    if (!st.empty())
        return false;
    const qint64 to = qint64(pc) + offset;
    ++segment;
    Micro* jumpMicro = computed;
    if (!computed) {
        jumpMicro = &emit(opcode == VmInstruction::Jmp ? Jump : opcode == VmInstruction::TJmp ? JumpTrue : JumpFalse);
        jumpMicro->dst = conditionReg;
    }
    Micro& m = *jumpMicro;
    if (opcode != VmInstruction::Jmp)
        m.post = opcode == VmInstruction::TJmp ? PostJumpTrue : PostJumpFalse;
    m.count = segment;
    segment = 0;
    size_t at = r.code.size() - 1;
    if (to < r.start || to > r.end) {
        exits.emplace_back(at, qint32(to));
    } else if (to > pc) {
        forward.emplace_back(at, qint32(to));
    } else {
        if (opcode == VmInstruction::Jmp) {
            // The pass ends here: checked in place, with the local's ++ or --
            // (a FOR loop's step) before it when that is what precedes.
            Micro& previous = r.code[at - (at > 0 ? 1 : 0)];
            const bool step = at > 0 && lastLabelled != at && previous.code >= StepLocal
                              && previous.code < StepLocal + RegKinds && previous.post == PostNone;
            if (step) {
                previous.post = PostBack;
                previous.count = m.count;
                r.code.pop_back();
                --at;
            } else {
                r.code[at].code = Back;
            }
            r.code[at].x = qint32(to);
            backs.emplace_back(at, -1 - qint32(to));
        } else {
            backs.emplace_back(at, qint32(to));
        }
    }
    if (opcode == VmInstruction::Jmp)
        reachable = false;
    return true;
}

bool Compiler::instruction(qint32 pc, const VmInstruction& ins)
{
    const qint32 op0 = operandInt(ins, 0);
    const qint32 op1 = operandInt(ins, 1);
    const int d = int(st.size());
    switch (ins.opcode) {
    case VmInstruction::Ref: {
        if (d == MaxDepth)
            return false;
        const qint32 k = localFor(ins);
        if (k < 0)
            return false;
        Entry e;
        e.type = Entry::LocalRef;
        e.kind = r.locals[size_t(k)].kind;
        e.local = k;
        st.push_back(e);
        break;
    }
    case VmInstruction::Push: {
        if (d == MaxDepth)
            return false;
        Entry e;
        e.type = Entry::Constant;
        r.constants.push_back(ins.operands[0].toVariant());
        e.kind = std::uint8_t(regKind(r.constants.back().kind));
        e.constant = qint32(r.constants.size() - 1);
        st.push_back(e);
        break;
    }
    case VmInstruction::BinOp: {
        if (d < 2)
            return false;
        const int kind = regKind(op1);
        Operand left;
        Operand right;
        if (!operand(st[size_t(d - 2)], d - 2, kind, Scratch0, left)
            || !operand(st[size_t(d - 1)], d - 1, kind, Scratch1, right))
            return false;
        if (left.imm) {
            Micro& m = emit(MoveImm);
            m.dst = Scratch0;
            m.imm = left.value;
            left.reg = Scratch0;
        }
        if (kind != RFloat64 && kind != RBool && (op0 == 2 || op0 == 4 || op0 == 5)) {
            if (right.imm && right.value.i == 0)
                return false; // stepping reports it
            if (!right.imm) {
                Micro& m = emit(CheckNonZero);
                m.a = right.reg;
                m.target = snapshot(pc);
            }
        }
        Micro& m = emit(binaryCode(kind, op0, right.imm));
        m.dst = std::uint8_t(FirstTemp + d - 2);
        m.a = left.reg;
        m.b = right.reg;
        m.imm = right.value;
        const Entry result = resultOver(st[size_t(d - 2)], resultKind(kind, op0));
        st.pop_back();
        st.back() = result;
        break;
    }
    case VmInstruction::UnOp: {
        if (d < 1)
            return false;
        const int kind = regKind(op1);
        Entry& e = st.back();
        if (op0 == 4 || op0 == 5) {
            // Through a reference the element keeps its kind: only the kind's own.
            if (kind == RBool || e.kind != kind || e.type == Entry::Constant)
                return false;
            if (e.type == Entry::LocalRef) {
                Local& l = r.locals[size_t(e.local)];
                if (l.array)
                    return false;
                l.scalar = true;
            }
            if (e.type == Entry::ElementRef)
                elementWritten();
            Micro& m = emit(std::uint16_t((e.type == Entry::LocalRef     ? StepLocal
                                           : e.type == Entry::ElementRef ? StepElement
                                                                         : StepTemp)
                                          + kind));
            m.dst = std::uint8_t(e.type == Entry::LocalRef     ? e.local
                                 : e.type == Entry::ElementRef ? d - 1
                                                               : FirstTemp + d - 1);
            m.b = op0 == 4 ? 1 : 0;
            break;
        }
        if (kind == RBool && op0 != 2)
            return false;
        // "-" in the kind; "!" tests the value read in the kind.
        Operand value;
        if (!operand(e, d - 1, kind, Scratch0, value))
            return false;
        if (value.imm) {
            Micro& m = emit(MoveImm);
            m.dst = Scratch0;
            m.imm = value.value;
            value.reg = Scratch0;
        }
        Micro& m = emit(std::uint16_t((op0 == 1 ? Negate : Not) + kind));
        m.dst = std::uint8_t(FirstTemp + d - 1);
        m.a = value.reg;
        e = resultOver(e, op0 == 1 ? kind : RBool);
        break;
    }
    case VmInstruction::MovS: {
        if (d < 2)
            return false;
        const Entry& target = st[size_t(d - 2)];
        const Entry& source = st[size_t(d - 1)];
        const bool byReference = op0 & VmInstruction::RightIsReference;
        const bool sourceIsReference = source.type == Entry::LocalRef || source.type == Entry::ElementRef;
        // By reference a value that is not one stands for itself.
        if (sourceIsReference && !byReference)
            return false;
        if (target.type != Entry::LocalRef && target.type != Entry::ElementRef)
            return false;
        const int kind = target.kind;
        qint32 check = -1;
        if (target.type == Entry::ElementRef || source.type == Entry::ElementRef)
            check = snapshot(pc);
        Operand value;
        if (!operand(source, d - 1, kind, Scratch0, value))
            return false;
        if (source.type == Entry::ElementRef && source.loaded) {
            // A value copied whole: only a slot without text, items or members.
            r.code[size_t(source.producer)].b |= IndexLight;
        } else if (source.type == Entry::ElementRef) {
            for (size_t i = r.code.size(); i-- > 0;) {
                if (r.code[i].code == LoadElement + source.kind) {
                    r.code[i].b = 1;
                    r.code[i].target = check;
                    break;
                }
            }
        }
        if (target.type == Entry::LocalRef) {
            Local& l = r.locals[size_t(target.local)];
            if (l.array)
                return false;
            l.scalar = true;
            Micro* computed = lastBinary(value, FirstTemp + d - 1);
            if (computed && source.type == Entry::Value && source.kind == kind) {
                // The BINOP's result goes straight to the local.
                computed->dst = std::uint8_t(target.local);
                computed->post = PostStore;
                st.pop_back();
                st.pop_back();
                break;
            }
            Micro& m = emit(std::uint16_t((value.imm ? StoreLocalImm : StoreLocal) + kind));
            m.dst = std::uint8_t(target.local);
            m.a = value.reg;
            m.imm = value.value;
        } else {
            Micro& m = emit(std::uint16_t((value.imm ? StoreElementImm : StoreElement) + kind));
            m.dst = std::uint8_t(d - 2);
            m.a = value.reg;
            m.imm = value.value;
            m.target = check;
            elementWritten();
        }
        st.pop_back();
        st.pop_back();
        break;
    }
    case VmInstruction::Idx: {
        if (d < 2)
            return false;
        const Entry& pointer = st[size_t(d - 2)];
        if (pointer.type != Entry::LocalRef)
            return false;
        Local& l = r.locals[size_t(pointer.local)];
        if (l.scalar)
            return false;
        l.array = true;
        const qint32 check = snapshot(pc);
        // Integers are cut to int32 by the Index itself.
        const Entry& position = st[size_t(d - 1)];
        const bool integer = position.type != Entry::Constant && position.kind != RFloat64;
        const int indexKind = integer ? int(position.kind) : int(RInt32);
        Operand index;
        if (!operand(position, d - 1, indexKind, Scratch1, index))
            return false;
        std::uint8_t flags = std::uint8_t((index.imm ? IndexImm : 0) | IndexLoad);
        Micro* sum = position.type == Entry::Value ? lastBinary(index, FirstTemp + d - 1) : nullptr;
        Micro folded;
        if (sum && (sum->code == binaryCode(RInt32, 0, true) || sum->code == binaryCode(RInt64, 0, true))) {
            folded = *sum;
            r.code.pop_back();
            flags |= folded.code == binaryCode(RInt32, 0, true) ? IndexAdd32 : IndexAdd64;
            index.reg = folded.a;
            index.value = folded.imm;
        }
        Micro& m = emit(Index);
        m.dst = std::uint8_t(d - 2);
        m.a = index.reg;
        m.b = flags;
        m.kind = l.kind;
        m.imm = index.value;
        m.target = check;
        m.count = pointer.local;
        m.x = op0;
        m.y = op1;
        Entry element;
        element.type = Entry::ElementRef;
        element.kind = l.kind;
        element.local = pointer.local;
        element.loaded = true;
        element.producer = qint32(r.code.size() - 1);
        st.pop_back();
        st.back() = element;
        break;
    }
    case VmInstruction::Deref: {
        if (d < 1)
            return false;
        Entry& e = st.back();
        if (e.type == Entry::LocalRef) {
            Local& l = r.locals[size_t(e.local)];
            if (l.array)
                return false;
            l.scalar = true;
            Micro& m = emit(DerefLocal);
            m.dst = std::uint8_t(d - 1);
            m.a = std::uint8_t(e.local);
        } else if (e.type == Entry::ElementRef) {
            // A copy of the whole value: only a slot without text, items or members.
            const qint32 check = snapshot(pc);
            Micro& m = emit(DerefElement);
            m.dst = std::uint8_t(d - 1);
            m.kind = e.kind;
            m.target = check;
        } else {
            break;
        }
        Entry value;
        value.type = Entry::Value;
        value.kind = e.kind;
        value.runtimeFlag = true;
        e = value;
        break;
    }
    case VmInstruction::CallX: {
        // A bound routine on values: its arguments and result slots are
        // written to the stack for it, its results read back.
        const qint32 arguments = op1;
        const qint32 results = operandInt(ins, 2);
        if (arguments < 0 || results < 0 || arguments + results > d)
            return false;
        for (int i = d - arguments - results; i < d; ++i)
            if (st[size_t(i)].type == Entry::LocalRef || st[size_t(i)].type == Entry::ElementRef)
                return false;
        const qint32 check = snapshot(pc);
        Micro& m = emit(CallHost);
        m.target = check;
        m.x = op0;
        m.y = arguments;
        m.count = results;
        if (arguments == 1 && results == 1 && st[size_t(d - 2)].kind == RFloat64) {
            const Entry& argument = st[size_t(d - 1)];
            const Entry& result = st[size_t(d - 2)];
            m.kind = std::uint8_t(d - 2);
            // An integer or truth reads as a float64 exactly as its value.
            m.b = CallScalar;
            if (argument.type == Entry::Constant) {
                const Reg value = loadSlot(r.constants[size_t(argument.constant)], argument.kind);
                m.b |= CallConstant;
                m.imm = argument.kind == RFloat64 ? value : floatReg(double(value.i));
            } else if (argument.kind != RFloat64) {
                m.b |= CallInteger;
            }
            if (result.type == Entry::Value && result.runtimeFlag)
                m.b |= CallKeptFlag;
            else
                m.a = flagOf(result);
        }
        st.resize(size_t(d - arguments));
        for (int i = d - arguments - results; i < d - arguments; ++i) {
            Entry& e = st[size_t(i)];
            const std::uint8_t kind = e.kind;
            e = Entry();
            e.kind = kind;
            e.runtimeFlag = true;
        }
        // The routine may have written anything it reaches.
        elementWritten();
        break;
    }
    case VmInstruction::Pop:
        if (op0 > d)
            return false;
        st.resize(size_t(d - op0));
        break;
    case VmInstruction::Jmp: return jump(pc, ins.opcode, op0, 0, nullptr);
    case VmInstruction::FJmp:
    case VmInstruction::TJmp: {
        if (d < 1)
            return false;
        Operand condition;
        if (!operand(st.back(), d - 1, RBool, Scratch0, condition))
            return false;
        if (condition.imm) {
            Micro& m = emit(MoveImm);
            m.dst = Scratch0;
            m.imm = condition.value;
            condition.reg = Scratch0;
        }
        Micro* computed = st.back().type == Entry::Value ? lastBinary(condition, FirstTemp + d - 1) : nullptr;
        st.pop_back();
        return jump(pc, ins.opcode, op0, condition.reg, computed);
    }
    default: return false;
    }
    ++segment;
    r.depth = std::max(r.depth, qint32(st.size()));
    return true;
}

bool Compiler::compile()
{
    const VmInstruction* const ins = vm.instructions.data();
    const qint32 length = r.end - r.start + 1;
    label.assign(size_t(length), 0);
    microAt.assign(size_t(length), -1);
    label[0] = 1;
    for (qint32 pc = r.start; pc <= r.end; ++pc) {
        if (!isJump(ins[pc].opcode))
            continue;
        const qint64 to = qint64(pc) + operandInt(ins[pc], 0);
        if (to >= r.start && to <= r.end)
            label[size_t(to - r.start)] = 1;
    }
    for (qint32 pc = r.start; pc <= r.end; ++pc) {
        if (label[size_t(pc - r.start)]) {
            if (reachable && !st.empty())
                return false;
            if (reachable && segment > 0) {
                emit(Steps).count = segment;
                segment = 0;
            }
            st.clear();
            reachable = true;
            lastLabelled = r.code.size();
        }
        microAt[size_t(pc - r.start)] = qint32(r.code.size());
        if (!reachable)
            continue;
        if (!instruction(pc, ins[pc]))
            return false;
    }
    if (reachable) {
        // The last jump goes back only when its condition holds.
        if (!st.empty())
            return false;
        Micro& m = emit(Exit);
        m.target = r.end + 1;
        m.count = segment;
    }
    for (const auto& f : forward)
        r.code[f.first].target = microAt[size_t(f.second - r.start)];
    for (const auto& e : exits) {
        r.code[e.first].target = qint32(r.code.size());
        emit(Exit).target = e.second;
    }
    for (const auto& b : backs) {
        if (b.second < 0) {
            // Checked in place.
            r.code[b.first].target = microAt[size_t(-1 - b.second - r.start)];
            continue;
        }
        const qint32 to = microAt[size_t(b.second - r.start)];
        r.code[b.first].target = qint32(r.code.size());
        Micro& m = emit(Back);
        m.target = to;
        m.x = b.second;
    }
    // Stores go to registers of scalar locals only; arrays stay in their slots.
    for (size_t k = 0; k < r.locals.size(); ++k) {
        if (r.locals[k].array && r.locals[k].scalar)
            return false;
        if (r.locals[k].scalar)
            r.scalars.push_back(std::uint8_t(k));
    }
    return true;
}

// Whether a stop check (every StopCheckInterval steps) falls on a count in [from, to].
inline bool stopCheckIn(quint64 from, quint64 to)
{
    const quint64 interval = ScriptVm::StopCheckInterval;
    return (from + interval - 1) / interval * interval <= to;
}

} // namespace

Regions::Regions() = default;
Regions::~Regions() = default;

void Regions::find(const VmInstruction* instructions, size_t size, const std::uint8_t* breakAt)
{
    m_regions.clear();
    m_start.assign(size, -1);
    std::vector<std::uint8_t> form(size, 0);
    for (size_t i = 0; i < size; ++i) {
        try {
            form[i] = regionForm(instructions[i]) ? 1 : 0;
        } catch (const std::exception&) {
            form[i] = 0;
        }
    }
    std::vector<qint32> end(size, -1);
    for (size_t j = 0; j < size; ++j) {
        if (!form[j] || !isJump(instructions[j].opcode))
            continue;
        const qint64 to = qint64(j) + operandInt(instructions[j], 0);
        if (to < 0 || to > qint64(j) || qint64(j) - to >= MaxRegionLength || end[size_t(to)] >= qint32(j))
            continue;
        bool whole = true;
        for (size_t i = size_t(to); i <= j && whole; ++i)
            whole = form[i] && !(breakAt && breakAt[i]);
        if (whole)
            end[size_t(to)] = qint32(j);
    }
    for (size_t t = 0; t < size; ++t) {
        if (end[t] < 0)
            continue;
        auto region = std::make_unique<Region>();
        region->start = qint32(t);
        region->end = end[t];
        m_start[t] = qint32(m_regions.size());
        m_regions.push_back(std::move(region));
    }
}

qint32 Regions::startingAt(size_t at) const
{
    return at < m_start.size() ? m_start[at] : -1;
}

bool Regions::run(qint32 id, ScriptVm& vm)
{
    Region& region = *m_regions[size_t(id)];
    if (region.state == Region::Failed || vm.frames.empty())
        return false;
    const quint64 entryCount = quint32(vm.stepCount);
    const qint32 limit = vm.runLimit;
    const quint64 length = quint64(region.end - region.start + 1);
    // A whole pass without a stop inside it.
    if (limit >= 0 && entryCount + length > quint64(limit))
        return false;
    if (stopCheckIn(entryCount, entryCount + length) && vm.stopped)
        return false;
    if (region.state == Region::Fresh) {
        Compiler compiler(region, vm);
        bool compiled = false;
        try {
            compiled = compiler.compile();
        } catch (const std::exception&) {
            compiled = false;
        }
        if (!compiled) {
            region.state = Region::Failed;
            return false;
        }
        region.state = Region::Compiled;
    }
    std::vector<ScriptVariant>& stack = vm.valueStack;
    ScriptVariant* const slots = stack.data();
    const qint32 top = vm.stackTop;
    // Room for what the instructions push, in slots a plain value can be written to.
    if (qint64(top) + region.depth > ScriptVm::MaxStackValues || size_t(top) + size_t(region.depth) > stack.size())
        return false;
    for (qint32 i = 0; i < region.depth; ++i)
        if (!lightSlot(slots[top + i]))
            return false;
    // The locals: where they are in this frame, of the kinds compiled for.
    const size_t localCount = region.locals.size();
    qint64 address[MaxLocals];
    qint64 last[MaxLocals];
    qint64 span[MaxLocals]; // the last element an IDX may reach below the region's values, from the first
    ScriptVariant* local[MaxLocals];
    Reg reg[RegCount];
    for (size_t k = 0; k < localCount; ++k) {
        const Local& l = region.locals[k];
        const qint64 at = qint64(vm.scopeBase(l.level)) + l.offset;
        if (at < 0 || at >= top)
            return false;
        const qint64 end = std::min<qint64>(at + l.count - 1, ScriptVm::MaxStackValues);
        ScriptVariant& slot = slots[at];
        if (end < at || slot.kind == KindPtr)
            return false;
        if (l.scalar && (regKind(slot.kind) != l.kind || !lightSlot(slot)))
            return false;
        address[k] = at;
        last[k] = end;
        span[k] = std::min<qint64>(end, top - 1) - at;
        local[k] = &slot;
        if (l.scalar)
            reg[k] = loadSlot(slot, l.kind);
    }
    // A register holds a local alone: no other scalar and no array reaches its slot.
    for (size_t k = 0; k < localCount; ++k) {
        if (!region.locals[k].scalar)
            continue;
        for (size_t j = 0; j < localCount; ++j) {
            if (j == k)
                continue;
            const Local& other = region.locals[j];
            if (other.scalar && j > k && address[j] == address[k])
                return false;
            if (other.array && address[k] >= address[j] && address[k] <= last[j])
                return false;
        }
    }

    // Stores to scalar locals stay in their registers until something could
    // see the slots (a routine's call, the end of the run): per local, what
    // its slot still lacks.
    std::uint8_t pending[MaxLocals] = {};
    const auto writeBack = [&] {
        for (const std::uint8_t k : region.scalars) {
            if (pending[k] & PendingValue)
                storeSlot(*local[k], region.locals[k].kind, reg[k]);
            if (pending[k] & PendingFlag)
                local[k]->flag = 1;
            pending[k] = 0;
        }
    };
    ScriptVariant* element[MaxDepth] = {};
    std::uint8_t flags[MaxDepth] = {};
    const VmInstruction* const program = vm.instructions.data();
    const size_t programSize = vm.instructions.size();
    const size_t stackSize = stack.size();
    const size_t frameCount = vm.frames.size();
    qint32 exitTop = top;
    // Per depth, the local reference or constant its slot was last given
    // (1 + local, -1 - constant; 0 for anything else): only the region and
    // a routine's own arguments and results write there.
    qint32 shown[MaxDepth] = {};
    // The values the instructions had pushed before a snapshot's
    // instruction, written to the stack as stepping leaves them.
    const auto materialize = [&](const Snapshot& s) {
        for (qint32 i = 0; i < s.size; ++i) {
            const Entry& e = region.snapshotEntries[size_t(s.first + i)];
            const qint32 tag = e.type == Entry::LocalRef ? 1 + e.local : e.type == Entry::Constant ? -1 - e.constant : 0;
            if (tag != 0 && shown[i] == tag)
                continue;
            shown[i] = tag;
            ScriptVariant& slot = slots[top + i];
            if (e.type == Entry::LocalRef || e.type == Entry::ElementRef) {
                const size_t k = size_t(e.local);
                const qint64 at = e.type == Entry::LocalRef ? address[k] : qint64(element[i] - slots);
                std::memset(slot.value.bytes, 0, sizeof slot.value.bytes);
                VmValues::setPointer(slot, &stack, nullptr, int(at), int(last[k]));
                slot.flag = 0;
            } else if (e.type == Entry::Constant) {
                const ScriptVariant& c = region.constants[size_t(e.constant)];
                slot.kind = c.kind;
                slot.flag = c.flag;
                slot.value = c.value;
            } else {
                std::memset(slot.value.bytes, 0, sizeof slot.value.bytes);
                slot.kind = valueKind[e.kind];
                slot.flag = e.runtimeFlag ? flags[i] : e.flag;
                storeSlot(slot, e.kind, reg[FirstTemp + i]);
            }
        }
    };
    const Micro* const code = region.code.data();
    const Micro* m = code;
    quint64 steps = 0;
    // Up to which count a pass can begin without a look at the budget or
    // the stop request: one whose steps hold no stop check and stay in the
    // budget. A count past it is checked in full.
    const auto freePasses = [&](quint64 count) -> quint64 {
        const quint64 interval = ScriptVm::StopCheckInterval;
        const quint64 nextCheck = (count / interval + 1) * interval;
        quint64 free = nextCheck > length + 1 ? nextCheck - length - 1 : 0;
        if (limit >= 0)
            free = std::min(free, quint64(limit) >= length ? quint64(limit) - length : 0);
        return free;
    };
    quint64 passFreely = 0;
    qint32 exitPc = 0;
    const Snapshot* bail = nullptr;
    // Direct-threaded: every handler goes straight on to the next micro-op's.
#define BLOCK_NEXT goto* m->handler
    // V(K, op) for every BINOP code that gives a value, T(K, op) for those that
    // give a truth (all in bool): only a truth is jumped on.
#define BLOCK_EACH_BINARY_OP(V, T, K)                                                                                 \
    V(K, 0) V(K, 1) V(K, 2) V(K, 3) V(K, 4) V(K, 5) V(K, 6) V(K, 7) V(K, 8) V(K, 9) V(K, 10) V(K, 11) T(K, 12)          \
        V(K, 13) T(K, 14) V(K, 15) T(K, 16) T(K, 17) T(K, 18) T(K, 19) T(K, 20) T(K, 21)
#if defined(__clang__)
    static const void* const posts[] = {&&p_none, &&p_store, &&h_jumpTrue, &&h_jumpFalse, &&h_none};
#endif
    if (!region.linked) {
        static const void* const handlers[Binary] = {
            &&h_steps, &&h_jump, &&h_jumpTrue, &&h_jumpFalse, &&h_back, &&h_exit, &&h_bail, &&h_checkNonZero, &&h_moveImm,
            &&h_toInt32, &&h_intToFloat, &&h_intToBool, &&h_floatToBool,
            &&h_storeLocal_RBool, &&h_storeLocal_RInt32, &&h_storeLocal_RInt64, &&h_storeLocal_RFloat64,
            &&h_storeLocalImm_RBool, &&h_storeLocalImm_RInt32, &&h_storeLocalImm_RInt64, &&h_storeLocalImm_RFloat64,
            &&h_loadElement_RBool, &&h_loadElement_RInt32, &&h_loadElement_RInt64, &&h_loadElement_RFloat64,
            &&h_storeElement_RBool, &&h_storeElement_RInt32, &&h_storeElement_RInt64, &&h_storeElement_RFloat64,
            &&h_storeElementImm_RBool, &&h_storeElementImm_RInt32, &&h_storeElementImm_RInt64,
            &&h_storeElementImm_RFloat64,
            &&h_none, &&h_stepLocal_RInt32, &&h_stepLocal_RInt64, &&h_stepLocal_RFloat64,
            &&h_none, &&h_stepElement_RInt32, &&h_stepElement_RInt64, &&h_stepElement_RFloat64,
            &&h_none, &&h_stepTemp_RInt32, &&h_stepTemp_RInt64, &&h_stepTemp_RFloat64,
            &&h_none, &&h_negate_RInt32, &&h_negate_RInt64, &&h_negate_RFloat64,
            &&h_notInteger, &&h_notInteger, &&h_notInteger, &&h_notFloat,
            &&h_index, &&h_derefLocal, &&h_derefElement, &&h_callHost};
        // Per Binary code, by its post: none, the store, the jump on true, on false.
#if defined(__clang__)
#define BLOCK_BINARY_LABELS(K, OP)                                                                                    \
    {&&h_bin_##K##_##OP##_r, &&h_bin_##K##_##OP##_r, &&h_bin_##K##_##OP##_r, &&h_bin_##K##_##OP##_r},                 \
        {&&h_bin_##K##_##OP##_i, &&h_bin_##K##_##OP##_i, &&h_bin_##K##_##OP##_i, &&h_bin_##K##_##OP##_i},
#define BLOCK_BINARY_TRUTH_LABELS BLOCK_BINARY_LABELS
#else
#define BLOCK_BINARY_LABELS(K, OP)                                                                                    \
    {&&h_bin_##K##_##OP##_r, &&h_bin_##K##_##OP##_rs, &&h_none, &&h_none},                                            \
        {&&h_bin_##K##_##OP##_i, &&h_bin_##K##_##OP##_is, &&h_none, &&h_none},
#define BLOCK_BINARY_TRUTH_LABELS(K, OP)                                                                              \
    {&&h_bin_##K##_##OP##_r, &&h_bin_##K##_##OP##_rs, &&h_bin_##K##_##OP##_rt, &&h_bin_##K##_##OP##_rf},              \
        {&&h_bin_##K##_##OP##_i, &&h_bin_##K##_##OP##_is, &&h_bin_##K##_##OP##_it, &&h_bin_##K##_##OP##_if},
#endif
        static const void* const binaries[CodeEnd - Binary][4] = {
            BLOCK_EACH_BINARY_OP(BLOCK_BINARY_TRUTH_LABELS, BLOCK_BINARY_TRUTH_LABELS, RBool)
                BLOCK_EACH_BINARY_OP(BLOCK_BINARY_LABELS, BLOCK_BINARY_TRUTH_LABELS, RInt32)
                    BLOCK_EACH_BINARY_OP(BLOCK_BINARY_LABELS, BLOCK_BINARY_TRUTH_LABELS, RInt64)
                        BLOCK_EACH_BINARY_OP(BLOCK_BINARY_LABELS, BLOCK_BINARY_TRUTH_LABELS, RFloat64)};
#undef BLOCK_BINARY_TRUTH_LABELS
#undef BLOCK_BINARY_LABELS
        // An IDX of a whole-value element by a register index: checked in one compare.
        static const void* const indexes[RegKinds][3] = {
            {&&h_index_RBool_0, &&h_index_RBool_32, &&h_index_RBool_64},
            {&&h_index_RInt32_0, &&h_index_RInt32_32, &&h_index_RInt32_64},
            {&&h_index_RInt64_0, &&h_index_RInt64_32, &&h_index_RInt64_64},
            {&&h_index_RFloat64_0, &&h_index_RFloat64_32, &&h_index_RFloat64_64}};
        static const void* const stepBacks[RegKinds] = {&&h_none, &&h_stepBack_RInt32, &&h_stepBack_RInt64,
                                                        &&h_stepBack_RFloat64};
        for (Micro& micro : region.code) {
            if (micro.code >= Binary) {
                micro.handler = binaries[micro.code - Binary][micro.post];
            } else if (micro.code == Index && micro.x == 1 && (micro.b & IndexLoad)
                       && !(micro.b & IndexImm)) {
                micro.handler = indexes[micro.kind][micro.b & IndexAdd32 ? 1 : micro.b & IndexAdd64 ? 2 : 0];
            } else if (micro.code >= StepLocal && micro.code < StepLocal + RegKinds && micro.post == PostBack) {
                micro.handler = stepBacks[micro.code - StepLocal];
            } else {
                micro.handler = handlers[micro.code];
            }
            // A call that may go straight to a float64 routine: its place among those looked up.
            if (micro.code == CallHost && (micro.b & CallScalar) && region.routineCalls.size() < size_t(MaxRoutineCalls)) {
                region.routineCalls.push_back(qint32(&micro - region.code.data()));
                micro.dst = std::uint8_t(region.routineCalls.size());
            }
        }
        region.linked = true;
    }
    // The float64 routines the calls reach, looked up again after any other routine ran
    // (only such a routine can change what the entries hold).
    const Float64Routine* routines[MaxRoutineCalls] = {};
    const auto findRoutines = [&] {
        for (size_t i = 0; i < region.routineCalls.size(); ++i) {
            const Micro& call = code[region.routineCalls[i]];
            const FunctionEntry* function =
                call.x >= 0 && size_t(call.x) < vm.functions.size() ? &vm.functions[size_t(call.x)] : nullptr;
            routines[i] = function && function->function ? function->function.target<Float64Routine>() : nullptr;
        }
    };
    findRoutines();
    // A float64 routine of one argument reads its argument and writes its
    // result only: the stack stays as it is, the result in temp `at`.
    const auto callFloat64 = [&](const Float64Routine* float64, qint32 at) {
        const Reg value = m->b & CallConstant ? m->imm : reg[FirstTemp + at + 1];
        const double argument = m->b & CallInteger ? double(value.i) : value.d;
        reg[FirstTemp + at] = floatReg(float64->function(argument));
        if (!(m->b & CallKeptFlag))
            flags[at] = m->a;
    };
    BLOCK_NEXT;
h_steps:
    steps += quint64(m->count);
    ++m;
    BLOCK_NEXT;
h_jump:
    steps += quint64(m->count);
    m = code + m->target;
    BLOCK_NEXT;
h_back:
back: {
    steps += quint64(m->count);
    const quint64 count = entryCount + steps;
    if (count > passFreely) {
        if ((limit >= 0 && count + length > quint64(limit)) || (stopCheckIn(count, count + length) && vm.stopped)) {
            exitPc = m->x;
            goto leave;
        }
        passFreely = freePasses(count);
    }
    m = code + m->target;
    BLOCK_NEXT;
}
h_exit:
    steps += quint64(m->count);
    exitPc = m->target;
    goto leave;
h_bail:
    bail = &region.snapshots[size_t(m->target)];
    goto leave;
h_none:
    __builtin_unreachable();
h_checkNonZero:
    if (reg[m->a].i == 0) {
        bail = &region.snapshots[size_t(m->target)];
        goto leave;
    }
    ++m;
    BLOCK_NEXT;
h_moveImm:
    reg[m->dst] = m->imm;
    ++m;
    BLOCK_NEXT;
h_toInt32:
    reg[m->dst] = intReg(std::int32_t(reg[m->a].i));
    ++m;
    BLOCK_NEXT;
h_intToFloat:
    reg[m->dst] = floatReg(double(reg[m->a].i));
    ++m;
    BLOCK_NEXT;
h_intToBool:
    reg[m->dst] = intReg(reg[m->a].i != 0 ? 1 : 0);
    ++m;
    BLOCK_NEXT;
h_floatToBool:
    reg[m->dst] = intReg(reg[m->a].d != 0 ? 1 : 0);
    ++m;
    BLOCK_NEXT;
#define BLOCK_STORE_CASES(K)                                                                                          \
    h_storeLocal_##K:                                                                                                 \
    reg[m->dst] = reg[m->a];                                                                                          \
    pending[m->dst] = PendingValue | PendingFlag;                                                                     \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_storeLocalImm_##K:                                                                                              \
    reg[m->dst] = m->imm;                                                                                             \
    pending[m->dst] = PendingValue | PendingFlag;                                                                     \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_loadElement_##K:                                                                                                \
    if (m->b && !lightSlot(*element[m->a])) {                                                                         \
        bail = &region.snapshots[size_t(m->target)];                                                                  \
        goto leave;                                                                                                   \
    }                                                                                                                 \
    reg[m->dst] = loadSlot(*element[m->a], K);                                                                        \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_storeElement_##K : {                                                                                            \
        ScriptVariant& e = *element[m->dst];                                                                          \
        if (!lightSlot(e)) {                                                                                          \
            bail = &region.snapshots[size_t(m->target)];                                                              \
            goto leave;                                                                                               \
        }                                                                                                             \
        storeSlot(e, K, reg[m->a]);                                                                                   \
        e.flag = 1;                                                                                                   \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }                                                                                                                 \
    h_storeElementImm_##K : {                                                                                         \
        ScriptVariant& e = *element[m->dst];                                                                          \
        if (!lightSlot(e)) {                                                                                          \
            bail = &region.snapshots[size_t(m->target)];                                                              \
            goto leave;                                                                                               \
        }                                                                                                             \
        storeSlot(e, K, m->imm);                                                                                      \
        e.flag = 1;                                                                                                   \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }
    BLOCK_STORE_CASES(RBool)
    BLOCK_STORE_CASES(RInt32)
    BLOCK_STORE_CASES(RInt64)
    BLOCK_STORE_CASES(RFloat64)
#undef BLOCK_STORE_CASES
#define BLOCK_NUMBER_CASES(K)                                                                                         \
    h_stepLocal_##K:                                                                                                  \
    reg[m->dst] = stepped<K>(reg[m->dst], m->b != 0);                                                                 \
    pending[m->dst] |= PendingValue;                                                                                  \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_stepBack_##K:                                                                                                   \
    reg[m->dst] = stepped<K>(reg[m->dst], m->b != 0);                                                                 \
    pending[m->dst] |= PendingValue;                                                                                  \
    goto back;                                                                                                        \
    h_stepElement_##K : {                                                                                             \
        ScriptVariant& e = *element[m->dst];                                                                          \
        storeSlot(e, K, stepped<K>(loadSlot(e, K), m->b != 0));                                                       \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }                                                                                                                 \
    h_stepTemp_##K:                                                                                                   \
    reg[m->dst] = stepped<K>(reg[m->dst], m->b != 0);                                                                 \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_negate_##K:                                                                                                     \
    reg[m->dst] = negated<K>(reg[m->a]);                                                                              \
    ++m;                                                                                                              \
    BLOCK_NEXT;
    BLOCK_NUMBER_CASES(RInt32)
    BLOCK_NUMBER_CASES(RInt64)
    BLOCK_NUMBER_CASES(RFloat64)
#undef BLOCK_NUMBER_CASES
h_notInteger:
    reg[m->dst] = intReg(reg[m->a].i == 0 ? 1 : 0);
    ++m;
    BLOCK_NEXT;
h_notFloat:
    reg[m->dst] = intReg(reg[m->a].d == 0 ? 1 : 0);
    ++m;
    BLOCK_NEXT;
h_derefLocal:
    reg[FirstTemp + m->dst] = reg[m->a];
    flags[m->dst] = pending[m->a] & PendingFlag ? std::uint8_t(1) : local[m->a]->flag;
    ++m;
    BLOCK_NEXT;
h_derefElement: {
    const ScriptVariant& e = *element[m->dst];
    if (!lightSlot(e)) {
        bail = &region.snapshots[size_t(m->target)];
        goto leave;
    }
    reg[FirstTemp + m->dst] = loadSlot(e, m->kind);
    flags[m->dst] = e.flag;
    ++m;
    BLOCK_NEXT;
}
    h_callHost: {
        if (m->dst) {
            if (const Float64Routine* float64 = routines[m->dst - 1]) {
                callFloat64(float64, m->kind);
                ++m;
                BLOCK_NEXT;
            }
        }
        const Snapshot& s = region.snapshots[size_t(m->target)];
        FunctionEntry* function =
            m->x >= 0 && size_t(m->x) < vm.functions.size() ? &vm.functions[size_t(m->x)] : nullptr;
        if (!function || !function->function) {
            bail = &s;
            goto leave;
        }
        const Float64Routine* float64 = m->b & CallScalar ? function->function.target<Float64Routine>() : nullptr;
        if (float64) {
            callFloat64(float64, s.size - 2);
            ++m;
            BLOCK_NEXT;
        }
        // The VM as stepping has it at the call, should the routine look or fail.
        writeBack();
        materialize(s);
        vm.stackTop = top + s.size;
        vm.pc = s.pc;
        vm.stepCount = qint32(quint32(entryCount + steps + quint64(s.count)));
        const qint32 arguments = m->y;
        const qint32 results = m->count;
        const qint32 first = top + s.size - arguments - results;
        region.results.resize(size_t(results));
        region.arguments.resize(size_t(arguments));
        for (qint32 i = 0; i < results; ++i)
            region.results[size_t(i)] = &slots[first + i];
        for (qint32 i = 0; i < arguments; ++i)
            region.arguments[size_t(i)] = &slots[first + results + i];
        for (qint32 i = first - top; i < s.size; ++i)
            shown[i] = 0;
        function->function(region.results, region.arguments);
        findRoutines();
        bool same = vm.instructions.data() == program && vm.instructions.size() == programSize
                    && stack.data() == slots && stack.size() == stackSize && vm.frames.size() == frameCount;
        // The routine may have reached a local through the VM: read again.
        for (size_t j = 0; same && j < region.scalars.size(); ++j) {
            const std::uint8_t k = region.scalars[j];
            const int kind = region.locals[k].kind;
            same = local[k]->kind == valueKind[kind];
            reg[k] = loadSlot(*local[k], kind);
        }
        for (qint32 i = 0; same && i < results + arguments; ++i) {
            const qint32 at = first + i;
            const Entry& e = region.snapshotEntries[size_t(s.first + at - top)];
            same = lightSlot(slots[at]) && (i >= results || slots[at].kind == valueKind[e.kind]);
            if (same && i < results) {
                reg[FirstTemp + at - top] = loadSlot(slots[at], e.kind);
                flags[at - top] = slots[at].flag;
            }
        }
        if (!same) {
            // Everything is on the stack: the routine changed what the
            // region holds, so the run goes on after the call step by step.
            steps += quint64(s.count) + 1;
            exitTop = top + s.size - arguments;
            exitPc = s.pc + 1;
            goto leave;
        }
        ++m;
        BLOCK_NEXT;
    }
    h_index: {
        Reg value = m->b & IndexImm ? m->imm : reg[m->a];
        if (m->b & IndexAdd32)
            value = binary<RInt32, 0>(value, m->imm);
        else if (m->b & IndexAdd64)
            value = binary<RInt64, 0>(value, m->imm);
        const qint64 position = std::int32_t(value.i);
        const size_t k = size_t(m->count);
        qint64 offset = 0;
        qint64 first = 0;
        const bool overflow = __builtin_mul_overflow(position - m->y, qint64(m->x), &offset)
                              || __builtin_add_overflow(address[k], offset, &first);
        // Inside the array, below the region's own values, of the array's kind.
        if (overflow || first < address[k] || first > last[k] || first >= top || slots[first].kind != valueKind[m->kind]
            || ((m->b & IndexLight) && !lightSlot(slots[first]))) {
            // The folded sum is the value the IDX found on the stack.
            if (m->b & (IndexAdd32 | IndexAdd64))
                reg[FirstTemp + m->dst + 1] = value;
            bail = &region.snapshots[size_t(m->target)];
            goto leave;
        }
        element[m->dst] = &slots[first];
        if (m->b & IndexLoad)
            reg[FirstTemp + m->dst] = loadSlot(slots[first], m->kind);
        ++m;
        BLOCK_NEXT;
    }
#define BLOCK_INDEX_CASE(K, ADD)                                                                                       \
    h_index_##K##_##ADD : {                                                                                           \
        Reg value = reg[m->a];                                                                                        \
        if (ADD == 32)                                                                                                \
            value = binary<RInt32, 0>(value, m->imm);                                                                 \
        else if (ADD == 64)                                                                                           \
            value = binary<RInt64, 0>(value, m->imm);                                                                 \
        const size_t k = size_t(m->count);                                                                            \
        const qint64 offset = qint64(std::int32_t(value.i)) - m->y;                                                   \
        if (quint64(offset) > quint64(span[k]))                                                                       \
            goto h_index;                                                                                             \
        ScriptVariant& e = slots[address[k] + offset];                                                                \
        if (e.kind != valueKind[K] || ((m->b & IndexLight) && !lightSlot(e)))                                         \
            goto h_index;                                                                                             \
        element[m->dst] = &e;                                                                                         \
        reg[FirstTemp + m->dst] = loadSlot(e, K);                                                                     \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }
#define BLOCK_INDEX_KIND(K) BLOCK_INDEX_CASE(K, 0) BLOCK_INDEX_CASE(K, 32) BLOCK_INDEX_CASE(K, 64)
    BLOCK_INDEX_KIND(RBool)
    BLOCK_INDEX_KIND(RInt32)
    BLOCK_INDEX_KIND(RInt64)
    BLOCK_INDEX_KIND(RFloat64)
#undef BLOCK_INDEX_KIND
#undef BLOCK_INDEX_CASE
    // A Binary without a post, with the store of the local it computed, or
    // with the jump on its truth.
#if defined(__clang__)
    // Clang, with the sanitizers above all, takes very long over a function of
    // many more handlers: there a Binary goes on through a table by its post.
#define BLOCK_BINARY_CASE(K, OP)                                                                                      \
    h_bin_##K##_##OP##_r:                                                                                             \
    reg[m->dst] = binary<K, OP>(reg[m->a], reg[m->b]);                                                                \
    goto* posts[m->post];                                                                                             \
    h_bin_##K##_##OP##_i:                                                                                             \
    reg[m->dst] = binary<K, OP>(reg[m->a], m->imm);                                                                   \
    goto* posts[m->post];
#define BLOCK_BINARY_TRUTH_CASE BLOCK_BINARY_CASE
#else
#define BLOCK_BINARY_CASE(K, OP)                                                                                      \
    h_bin_##K##_##OP##_r:                                                                                             \
    reg[m->dst] = binary<K, OP>(reg[m->a], reg[m->b]);                                                                \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_bin_##K##_##OP##_i:                                                                                             \
    reg[m->dst] = binary<K, OP>(reg[m->a], m->imm);                                                                   \
    ++m;                                                                                                              \
    BLOCK_NEXT;                                                                                                       \
    h_bin_##K##_##OP##_rs : {                                                                                         \
        reg[m->dst] = binary<K, OP>(reg[m->a], reg[m->b]);                                                            \
        pending[m->dst] = PendingValue | PendingFlag;                                                                 \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }                                                                                                                 \
    h_bin_##K##_##OP##_is : {                                                                                         \
        reg[m->dst] = binary<K, OP>(reg[m->a], m->imm);                                                               \
        pending[m->dst] = PendingValue | PendingFlag;                                                                 \
        ++m;                                                                                                          \
        BLOCK_NEXT;                                                                                                   \
    }
#define BLOCK_BINARY_TRUTH_CASE(K, OP)                                                                                \
    BLOCK_BINARY_CASE(K, OP)                                                                                          \
    h_bin_##K##_##OP##_rt:                                                                                            \
    reg[m->dst] = binary<K, OP>(reg[m->a], reg[m->b]);                                                                \
    steps += quint64(m->count);                                                                                       \
    m = reg[m->dst].i != 0 ? code + m->target : m + 1;                                                                \
    BLOCK_NEXT;                                                                                                       \
    h_bin_##K##_##OP##_rf:                                                                                            \
    reg[m->dst] = binary<K, OP>(reg[m->a], reg[m->b]);                                                                \
    steps += quint64(m->count);                                                                                       \
    m = reg[m->dst].i == 0 ? code + m->target : m + 1;                                                                \
    BLOCK_NEXT;                                                                                                       \
    h_bin_##K##_##OP##_it:                                                                                            \
    reg[m->dst] = binary<K, OP>(reg[m->a], m->imm);                                                                   \
    steps += quint64(m->count);                                                                                       \
    m = reg[m->dst].i != 0 ? code + m->target : m + 1;                                                                \
    BLOCK_NEXT;                                                                                                       \
    h_bin_##K##_##OP##_if:                                                                                            \
    reg[m->dst] = binary<K, OP>(reg[m->a], m->imm);                                                                   \
    steps += quint64(m->count);                                                                                       \
    m = reg[m->dst].i == 0 ? code + m->target : m + 1;                                                                \
    BLOCK_NEXT;
#endif
    BLOCK_EACH_BINARY_OP(BLOCK_BINARY_TRUTH_CASE, BLOCK_BINARY_TRUTH_CASE, RBool)
    BLOCK_EACH_BINARY_OP(BLOCK_BINARY_CASE, BLOCK_BINARY_TRUTH_CASE, RInt32)
    BLOCK_EACH_BINARY_OP(BLOCK_BINARY_CASE, BLOCK_BINARY_TRUTH_CASE, RInt64)
    BLOCK_EACH_BINARY_OP(BLOCK_BINARY_CASE, BLOCK_BINARY_TRUTH_CASE, RFloat64)
#undef BLOCK_BINARY_TRUTH_CASE
#undef BLOCK_BINARY_CASE
#if defined(__clang__)
p_none:
    ++m;
    BLOCK_NEXT;
p_store:
    pending[m->dst] = PendingValue | PendingFlag;
    ++m;
    BLOCK_NEXT;
#endif
h_jumpTrue:
    steps += quint64(m->count);
    m = reg[m->dst].i != 0 ? code + m->target : m + 1;
    BLOCK_NEXT;
h_jumpFalse:
    steps += quint64(m->count);
    m = reg[m->dst].i == 0 ? code + m->target : m + 1;
    BLOCK_NEXT;
#undef BLOCK_EACH_BINARY_OP
#undef BLOCK_NEXT
leave:
    writeBack();
    if (bail) {
        steps += quint64(bail->count);
        if (steps == 0) {
            vm.stackTop = top;
            return false; // nothing done: the first instruction steps
        }
        materialize(*bail);
        exitTop = top + bail->size;
        exitPc = bail->pc;
    }
    vm.stackTop = exitTop;
    vm.pc = exitPc;
    vm.stepCount = qint32(quint32(entryCount + steps - 1));
    return true;
}

} // namespace ScriptVmBlocks
