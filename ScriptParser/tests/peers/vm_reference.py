#!/usr/bin/python3
"""Reference interpreter of the script virtual machine, for tests.

Usage: vm_reference.py IMAGE.json [--max-steps N] [--trace] [--run-unlinked]

Runs the linked program image that `scriptfe vm --image` writes:
  {"entry": 0,
   "instructions": [{"opcode": 14, "operands": [["int32", 5], ...],
                     "label": "__start", "target": "main", "line": 3}, ...],
   "statics": [{"name": "n", "kind": 0, "size": 0, "values": [["int32", 0]]},
               {"name": "x", "kind": 3, "size": 2}],
   "functions": ["sin", ...]}
An opcode may also be given by its mnemonic, a function as {"name": ...}, and
a static's external flag as "external" instead of "kind".

Written from the machine's documented behaviour, not from the compiler: a
stack of typed values, frames of result, argument and local slots, relative
jumps, calls by instruction index. The text of WRITE goes to standard output
as the machine writes it (each value followed by one blank); runtime errors
and linker messages go to standard error as "[pc=N] Runtime error:TEXT" and
"Unresolved external symbol "NAME"".

Exit status: 0 the run ended; 1 a runtime error was reported; 2 unusable
image or arguments; 3 the link failed (nothing ran); 4 the step budget ran
out (default 5,000,000 steps); 5 a fault of this interpreter.
"""

import ctypes
import json
import math
import re
import sys
import traceback

KIND_NAMES = ["bool", "float32", "float64", "int8", "uint8", "int16", "uint16", "int32", "uint32",
              "int64", "uint64", "ptr", "string", "string char", "array", "map"]
BOOL, FLOAT32, FLOAT64, INT8, UINT8, INT16, UINT16, INT32, UINT32, INT64, UINT64 = range(11)
PTR, STRING, STRING_CHAR, ARRAY, MAP, UNDEFINED = 11, 12, 13, 14, 15, 16

INT_KINDS = {INT8: (8, True), UINT8: (8, False), INT16: (16, True), UINT16: (16, False),
             INT32: (32, True), UINT32: (32, False), INT64: (64, True), UINT64: (64, False)}
NARROW = (INT8, UINT8, INT16, UINT16)

MNEMONICS = ["NOP", "BINOP", "UNOP", "MULTO", "MOVS", "CMPS", "ADDRF", "IDX", "REF", "REFEX", "REFST",
             "DEREF", "POP", "PUSH", "CALL", "CALLX", "RET", "JMP", "FJMP", "TJMP", "CVRT", "WRITE",
             "EXIT", "IDX_ST"]
EXIT_OP = 22


class DomainError(Exception):
    """A failing value operation; the run reports its text and stops."""


class StepBudget(Exception):
    pass


def f32(x):
    return ctypes.c_float(x).value


def wrap(x, kind):
    bits, signed = INT_KINDS[kind]
    x &= (1 << bits) - 1
    if signed and x >= 1 << (bits - 1):
        x -= 1 << bits
    return x


def cast(x, kind):
    """A scalar (bool, int or float) as a static cast to the kind's type."""
    if kind == BOOL:
        return x != 0 or (isinstance(x, float) and x != x)
    if kind == FLOAT32:
        return f32(float(x))
    if kind == FLOAT64:
        return float(x)
    if isinstance(x, float):
        if x != x or x in (math.inf, -math.inf):
            x = 0
        x = int(x)  # truncates toward zero
        if kind in NARROW:
            x = wrap(x, INT32)
    return wrap(int(x), kind)


class Value:
    """One typed value. Payload by kind: bool/int/float for 0..10; a
    Ptr for 11; text for 12; (string Value, index) or None for 13; a list
    of Values for 14; a dict for 15; None for undefined."""
    __slots__ = ("kind", "v")

    def __init__(self, kind=UNDEFINED, v=None):
        self.kind = kind
        self.v = v

    def assign(self, other):
        if other is self:
            return
        self.kind = other.kind
        if other.kind == ARRAY:
            self.v = [copy_value(item) for item in other.v]
        elif other.kind == MAP:
            self.v = {k: copy_value(m) for k, m in other.v.items()}
        else:
            self.v = other.v

    def __repr__(self):
        return "Value(%d, %r)" % (self.kind, self.v)


def copy_value(val):
    c = Value()
    c.assign(val)
    return c


class Ptr:
    """Elements first..last of a value list (the stack, static storage or a
    host list)."""
    __slots__ = ("cont", "first", "last")

    def __init__(self, cont, first, last):
        self.cont = cont
        self.first = first
        self.last = last


def element(ptr, i):
    if ptr.cont is None:
        raise DomainError("No valid container found!")
    index = ptr.first + i
    if index < 0 or index >= len(ptr.cont):
        raise DomainError("Too large AddressPtr index!")
    return ptr.cont[index]


def deref_one(val, i):
    """Element i of a ptr, one level; any other value is itself."""
    if val.kind == PTR:
        return element(val.v, i)
    return val


def follow(val, depth=32):
    while val.kind == PTR:
        depth -= 1
        if depth < 0:
            raise DomainError("cyclic reference.")
        val = element(val.v, 0)
    return val


def offset_ptr(val, offset):
    if val.kind != PTR:
        return
    p = val.v
    first = p.first + offset
    if first > p.last or first < 0:
        raise DomainError("Pointer has offset %d with max offset %d" % (first, p.last))
    val.v = Ptr(p.cont, first, p.last)


def make_ptr(cont, first, last, collapse):
    depth = 32
    while collapse and cont is not None and 0 <= first < len(cont) and cont[first].kind == PTR:
        depth -= 1
        if depth < 0:
            raise DomainError("cyclic reference.")
        p = cont[first].v
        cont, first, last = p.cont, p.first, p.last
    return Value(PTR, Ptr(cont, first, last))


# Reading values -----------------------------------------------------------

INT_TEXT = re.compile(r"\s*([+-]?\d+)")
FLOAT_TEXT = re.compile(r"\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)")


def parse_text(text, kind):
    """Text read by stream extraction into the kind's type; no number gives 0."""
    if kind == BOOL:
        return not (text == "0" or text == "false")
    if kind in (FLOAT32, FLOAT64):
        m = FLOAT_TEXT.match(text)
        x = float(m.group(1)) if m else 0.0
        return cast(x, kind)
    m = INT_TEXT.match(text)
    if not m:
        return 0
    x = int(m.group(1))
    if kind in (INT8, UINT8):
        x = max(-2 ** 31, min(2 ** 31 - 1, x))
        return wrap(x, kind)
    bits, signed = INT_KINDS[kind]
    if signed:
        return max(-(1 << (bits - 1)), min((1 << (bits - 1)) - 1, x))
    if x > (1 << bits) - 1:
        return (1 << bits) - 1
    return wrap(x, kind)  # a minus sign wraps around, as strtoull does


def char_code(val):
    ref = val.v
    if ref is None:
        return 0
    s, i = ref
    text = s.v if s.kind == STRING else ""
    if i >= len(text):
        return 0
    return wrap(ord(text[i]) & 0xFF, INT8)


def to_kind(val, kind):
    """The value read in the kind's type, following ptrs (at most 32 links)."""
    if kind == STRING:
        return to_string(val)
    v = follow(val)
    k = v.kind
    if k <= UINT64:
        return cast(v.v, kind)
    if k == STRING:
        return parse_text(v.v, kind) if v.v is not None else cast(0, kind)
    if k == STRING_CHAR:
        return cast(char_code(v), kind)
    return cast(0, kind)


def to_string(val):
    v = follow(val)
    if v.kind == STRING:
        return v.v or ""
    if v.kind <= UINT64 or v.kind == STRING_CHAR:
        return text_of(v)
    return ""


def format_float(x):
    if x != x:
        return "nan"
    if x in (math.inf, -math.inf):
        return "inf" if x > 0 else "-inf"
    return "%.15g" % x


def text_of(val, depth=32):
    """Display text without kind prefix."""
    if depth < 0:
        return "(CYCLIC REFERENCE)"
    k = val.kind
    if k == BOOL:
        return "true" if val.v else "false"
    if k in (FLOAT32, FLOAT64):
        return format_float(val.v)
    if k <= UINT64:
        return str(val.v)
    if k == PTR:
        return text_of(element(val.v, 0), depth - 1)
    if k == STRING:
        return val.v or ""
    if k == STRING_CHAR:
        c = char_code(val)
        return chr(c & 0xFF) if val.v is not None and c != 0 else ""
    if k == ARRAY:
        return "[ " + ", ".join(text_of(i) for i in val.v) + " ]"
    if k == MAP:
        return "{ " + ", ".join(key + ": " + text_of(m) for key, m in val.v.items()) + " }"
    return "UNDEFINED"


# Writing values -----------------------------------------------------------

def set_char(val, src):
    ref = val.v
    if ref is None:
        return
    s, i = ref
    if isinstance(src, str):
        stripped = src.lstrip()
        if not stripped:
            return
        c = stripped[0]
    else:
        c = chr(src & 0xFF)
    text = s.v or ""
    if i < len(text):
        s.v = text[:i] + c + text[i + 1:]


def store(target, x, natural):
    """Writes x (a scalar of the natural kind) keeping the target's kind; a
    ptr passes it on to the designated element, where an undefined element
    takes the natural kind."""
    depth = 32
    while target.kind == PTR:
        depth -= 1
        if depth < 0:
            raise DomainError("cyclic reference.")
        target = element(target.v, 0)
        if target.kind == UNDEFINED:
            target.kind = natural
            target.v = cast(0, natural) if natural != STRING else ""
    k = target.kind
    if k <= UINT64:
        target.v = cast(x, k)
    elif k == STRING:
        target.v = text_of(Value(natural, x))


def assign_value(dest, src):
    """src assigned to dest converting to dest's kind; through a ptr dest
    the designated element receives it."""
    depth = 32
    while dest.kind == PTR:
        depth -= 1
        if depth < 0:
            raise DomainError("cyclic reference.")
        dest = element(dest.v, 0)
    k = dest.kind
    if k <= UINT64:
        dest.v = to_kind(src, k)
    elif k == STRING:
        dest.v = to_string(src)
    elif k == STRING_CHAR:
        s = follow(src)
        set_char(dest, s.v if s.kind == STRING else to_kind(s, INT32))
    else:
        dest.assign(follow(src))


def assign_address(dest, src):
    if src.kind != PTR:
        raise DomainError("trying to set address of non-pointer!")
    p = src.v
    dest.kind = PTR
    dest.v = Ptr(p.cont, p.first, p.last)


# Typed operations ----------------------------------------------------------

EPSILON32 = f32(1e-5)


def float_equal(l, r, kind):
    if l != l or r != r:
        return False
    if kind == FLOAT32:
        diff = abs(f32(l - r))
        return diff <= f32(EPSILON32 * min(abs(l), abs(r)))
    return abs(l - r) <= 1e-12 * min(abs(l), abs(r))


def ieee_div(l, r):
    if r == 0:
        if l == 0 or l != l:
            return math.nan
        return math.copysign(math.inf, l) * math.copysign(1.0, r)
    return l / r


def trunc_div(l, r):
    if r == 0:
        raise DomainError("Division by zero.")
    q = abs(l) // abs(r)
    return q if (l >= 0) == (r >= 0) else -q


def int_binop(op, l, r, kind):
    bits, signed = INT_KINDS[kind]
    if op == 0:
        return wrap(l + r, kind)
    if op == 1:
        return wrap(l - r, kind)
    if op == 3:
        return wrap(l * r, kind)
    if op == 2:
        q = trunc_div(l, r)
        return wrap(l - q * r, kind)
    if op in (4, 5):
        return wrap(trunc_div(l, r), kind)
    if op == 6:
        return wrap(l & r, kind)
    if op == 9:
        return wrap(l | r, kind)
    if op == 10:
        return wrap(l ^ r, kind)
    if op in (7, 8):
        if bits <= 32:
            count = r & 31
            work = INT32 if signed else UINT32
            if op == 7:
                return wrap(wrap(l << count, work), kind)
            return wrap(l >> count, kind)  # l is sign- or zero-extended already
        count = r & 0xFF
        if count >= 64:
            if op == 7 or not signed:
                return 0
            return -1 if l < 0 else 0
        if op == 7:
            return wrap(l << count, kind)
        return wrap(l >> count, kind)
    return 0


def float_binop(op, l, r, kind):
    rnd = f32 if kind == FLOAT32 else float
    if op == 0:
        return rnd(l + r)
    if op == 1:
        return rnd(l - r)
    if op == 3:
        return rnd(l * r)
    if op == 4:
        q = rnd(ieee_div(l, r))
        if q != q or q in (math.inf, -math.inf):
            return q
        return rnd(float(math.trunc(q)))
    if op == 5:
        return rnd(ieee_div(l, r))
    return rnd(0.0)


COMPARE = {16: lambda l, r: l < r, 17: lambda l, r: l > r, 18: lambda l, r: l <= r,
           19: lambda l, r: l >= r, 20: lambda l, r: l == r, 21: lambda l, r: l != r}


def binop(op, kind, left, right):
    """Result Value of BINOP op on kind."""
    if kind == PTR or kind > STRING or kind < 0:
        return Value(UNDEFINED)
    r = to_kind(right, kind)
    l = to_kind(left, kind)
    if kind == STRING:
        if op == 0:
            return Value(STRING, l + r)
        if op in (20, 21):
            return Value(BOOL, (l == r) == (op == 20))
        if op in (12, 14) or 16 <= op <= 19:
            return Value(BOOL, False)
        return Value(STRING, "")
    if kind == BOOL:
        l, r = int(l), int(r)
        result = {0: l | r, 1: l ^ r, 3: l & r, 6: l & r, 9: l | r, 10: l ^ r, 12: l & r, 14: l | r}.get(op)
        if result is None:
            result = COMPARE[op](l, r) if op in COMPARE else False
        return Value(BOOL, bool(result))
    if op == 12:
        return Value(BOOL, l != 0 and r != 0)
    if op == 14:
        return Value(BOOL, l != 0 or r != 0)
    if kind in (FLOAT32, FLOAT64):
        if op == 20:
            return Value(BOOL, float_equal(l, r, kind))
        if op == 21:
            return Value(BOOL, not float_equal(l, r, kind))
        if op in COMPARE:
            return Value(BOOL, COMPARE[op](l, r))
        return Value(kind, float_binop(op, l, r, kind))
    if op in COMPARE:
        return Value(BOOL, COMPARE[op](l, r))
    return Value(kind, int_binop(op, l, r, kind))


def unop(op, kind, top):
    """Applies UNOP op on kind to the stack slot top in place."""
    if kind == PTR or kind >= STRING or kind < 0:
        top.kind = UNDEFINED
        top.v = None
        return
    if kind == BOOL:
        if op == 2:
            x = to_kind(top, BOOL)
            top.kind, top.v = BOOL, not x
        return
    x = to_kind(top, kind)
    is_int = kind in INT_KINDS
    if op == 0:
        top.kind, top.v = kind, x
    elif op == 1:
        top.kind, top.v = kind, (wrap(-x, kind) if is_int else -x)
    elif op == 2:
        top.kind, top.v = BOOL, x == 0
    elif op == 3:
        if is_int:
            store(top, wrap(~x, kind), kind)
    elif op in (4, 5):
        step = 1 if op == 4 else -1
        store(top, wrap(x + step, kind) if is_int else cast(x + step, kind), kind)


def multo(op, kind, values):
    if kind == PTR or kind > STRING or kind < 0:
        return Value(UNDEFINED)
    c = len(values)
    if op == 25:
        s = to_kind(values[0], UINT32)
        if s < c - 1:
            return Value(kind, to_kind(values[s + 1], kind))
        return Value(kind, to_kind(values[0], kind))
    acc = to_kind(values[0], kind)
    if kind == STRING:
        if op == 0:
            acc = "".join(to_string(v) for v in values)
        return Value(STRING, acc)
    is_float = kind in (FLOAT32, FLOAT64)
    for v in values[1:]:
        x = to_kind(v, kind)
        if kind == BOOL:
            a, b = int(acc), int(x)
            if op in (0, 9, 14):
                acc = bool(a | b)
            elif op in (3, 6, 12):
                acc = bool(a & b)
            elif op in (10, 15):
                acc = bool(a ^ b)
            elif op == 23:
                acc = bool(min(a, b))
            elif op == 24:
                acc = bool(max(a, b))
            continue
        if op in (0, 3):
            acc = (float_binop if is_float else int_binop)(op, acc, x, kind)
        elif op in (6, 9, 10):
            if not is_float:
                acc = int_binop(op, acc, x, kind)
        elif op in (12, 14):
            both = acc != 0 and x != 0 if op == 12 else acc != 0 or x != 0
            acc = cast(1 if both else 0, kind)
        elif op == 15:
            if not is_float:
                acc = cast(1 if (acc == 0) != (x == 0) else 0, kind)
        elif op == 23:
            acc = min(acc, x)
        elif op == 24:
            acc = max(acc, x)
    return Value(kind, acc)


def elements_equal(l, r):
    k = l.kind
    if k == BOOL:
        return bool(l.v) == to_kind(r, BOOL)
    if k in (FLOAT32, FLOAT64):
        return float_equal(l.v, to_kind(r, k), k)
    if k in INT_KINDS:
        return l.v == to_kind(r, k)
    if k == STRING:
        return (l.v or "") == to_string(r)
    return False


# The machine ---------------------------------------------------------------

class Frame:
    __slots__ = ("resultCount", "argumentCount", "returnIndex", "base", "scopeLevel")

    def __init__(self, resultCount, argumentCount, returnIndex, base, scopeLevel):
        self.resultCount = resultCount
        self.argumentCount = argumentCount
        self.returnIndex = returnIndex
        self.base = base
        self.scopeLevel = scopeLevel


class Instruction:
    __slots__ = ("opcode", "operands", "label", "target", "line")


class Static:
    __slots__ = ("name", "external", "size", "initialValues", "bound", "binding")


class Function:
    __slots__ = ("name", "bound", "callback")


def as_int(val):
    return to_kind(val, INT32)


class Machine:
    def __init__(self, out, err, trace=None):
        self.instructions = []
        self.statics = []
        self.functions = []
        self.entryIndex = 0
        self.out = out
        self.err = err
        self.trace = trace
        self.maxSteps = -1
        self.valueStack = []
        self.stackTop = 0
        self.staticStorage = []
        self.hostStorage = []
        self.frames = []
        self.pc = 0
        self.stepCount = 0
        self.runState = 0
        self.errorsReported = 0

    # stack ---------------------------------------------------------------
    def top(self, i):
        return self.slot(self.stackTop - 1 - i)

    def group(self, n, i):
        return self.slot(self.stackTop - n + i)

    def slot(self, index):
        if index < 0 or index >= self.stackTop:
            # Reading below the bottom is a generator fault; say so clearly.
            raise DomainError("Value stack underflow.")
        return self.valueStack[index]

    def push(self, v, n=1):
        need = self.stackTop + n
        while len(self.valueStack) < need:
            self.valueStack.append(Value())
        for i in range(self.stackTop, need):
            self.valueStack[i].assign(v)
        self.stackTop = need

    def pop(self, n):
        self.stackTop -= n
        if self.stackTop < 0:
            # Below the stack's bottom is a generator fault; say so clearly.
            self.stackTop = 0
            raise DomainError("Value stack underflow.")

    # linking -------------------------------------------------------------
    def link_externals(self):
        ok = True
        for f in self.functions:
            if not f.bound:
                self.err.write('Unresolved external symbol "%s"\n' % f.name)
                ok = False
        for s in self.statics:
            if s.external:
                n = s.binding.last - s.binding.first + 1 if s.binding.cont is not None else 0
                if n != s.size:
                    self.err.write('Symbol "%s" expected size %d, but bound %d\n' % (s.name, s.size, n))
                    ok = False
            else:
                s.bound = True
            if not s.bound:
                self.err.write('Unresolved external symbol "%s"\n' % s.name)
                ok = False
        return ok

    def pack_externals(self):
        """Host storage for the external statics: undefined values, which
        take the kind of what is first stored into them."""
        self.hostStorage = []
        for s in self.statics:
            if s.external:
                first = len(self.hostStorage)
                self.hostStorage.extend(Value() for _ in range(s.size))
                s.binding = Ptr(self.hostStorage, first, first + s.size - 1)
                s.bound = True

    def allocate_statics(self):
        self.staticStorage = []
        for s in self.statics:
            if not s.external and s.initialValues:
                s.bound = True
                first = len(self.staticStorage)
                self.staticStorage.extend(copy_value(v) for v in s.initialValues)
                s.binding = Ptr(self.staticStorage, first, len(self.staticStorage) - 1)

    # running -------------------------------------------------------------
    def prepare_run(self):
        self.pc = self.entryIndex
        self.frames = [Frame(0, 0, len(self.instructions), 0, 0)]
        self.stepCount = 0
        self.stackTop = 0
        self.runState = 1

    def runtime_error(self, text):
        self.errorsReported += 1
        if self.err is not None:
            self.err.write("[pc=%d] Runtime error:%s\n" % (self.pc, text))

    def runnable_at_pc(self):
        return self.pc < len(self.instructions) and self.instructions[self.pc].opcode != EXIT_OP

    def run(self):
        if self.runState != 1:
            self.prepare_run()
        while True:
            try:
                more = self.step()
            except DomainError as e:
                self.runtime_error(str(e))
                self.runState = 0
                return
            self.stepCount += 1
            if not more:
                self.runState = 0
                return
            if 0 <= self.maxSteps < self.stepCount:
                raise StepBudget()

    def step(self):
        if not self.runnable_at_pc():
            return False
        ins = self.instructions[self.pc]
        ops = ins.operands
        code = ins.opcode
        if self.trace is not None:
            self.trace.write("%d %s %s\n" % (self.pc, MNEMONICS[code] if 0 <= code < 24 else code,
                                              " ".join(text_of(o) for o in ops)))
        op0 = as_int(ops[0]) if ops and code != 13 else 0
        op1 = as_int(ops[1]) if len(ops) >= 2 else 0
        handler = DISPATCH.get(code)
        if handler is None or code in (0, 10):
            self.runtime_error("unknown opcode %d" % code)
            return False
        advance = handler(self, ins, op0, op1)
        if advance is False:
            return False
        if advance is not None:
            self.pc += 1
        return self.runnable_at_pc()

    # Each handler returns True to advance pc, None when it set pc itself,
    # False to stop the run at once.
    def op_binop(self, ins, op0, op1):
        result = binop(op0, op1, self.top(1), self.top(0))
        self.pop(2)
        self.push(result)
        return True

    def op_unop(self, ins, op0, op1):
        unop(op0, op1, self.top(0))
        return True

    def op_multo(self, ins, op0, op1):
        c = as_int(ins.operands[2]) if len(ins.operands) > 2 else 0
        if c == 0:
            return True
        values = [self.group(c, i) for i in range(c)]
        result = multo(op0, op1, values)
        self.pop(c)
        self.push(result)
        return True

    def op_movs(self, ins, flags, n):
        s = 1 if flags & 2 else n
        t = s + (1 if flags & 1 else n)
        for i in range(n):
            d = deref_one(self.group(t, 0), i) if flags & 1 else self.group(t, i)
            v = deref_one(self.group(s, 0), i) if flags & 2 else self.group(s, i)
            if flags & 4:
                assign_address(d, v)
            else:
                assign_value(d, v)
        self.pop(t)
        return True

    def op_cmps(self, ins, flags, n):
        s = 1 if flags & 2 else n
        t = s + (1 if flags & 1 else n)
        result = True
        for i in range(n):
            l = follow(deref_one(self.group(t, 0), i)) if flags & 1 else follow(self.group(t, i))
            r = follow(deref_one(self.group(s, 0), i)) if flags & 2 else follow(self.group(s, i))
            if not elements_equal(l, r):
                result = False
                break
        if flags & 4:
            result = not result
        self.pop(t)
        self.push(Value(BOOL, result))
        return True

    def op_addrf(self, ins, op0, op1):
        offset_ptr(self.top(0), op0)
        return True

    def op_idx(self, ins, op0, op1):
        offset = (as_int(self.top(0)) - op1) * op0
        offset_ptr(self.top(1), offset)
        self.pop(1)
        return True

    def op_ref(self, ins, op0, op1):
        n = as_int(ins.operands[2]) if len(ins.operands) > 2 else 0
        follow_ptr = to_kind(ins.operands[3], BOOL) if len(ins.operands) > 3 else True
        base = self.frames[0].base
        for f in reversed(self.frames):
            if f.scopeLevel == op1:
                base = f.base
                break
        address = base + op0
        if address < 0 or address >= self.stackTop:
            self.runtime_error("Trying to reference address beyond stack size.")
            return False
        last = len(self.valueStack) - 1 if n == -1 else address + n - 1
        self.push(make_ptr(self.valueStack, address, last, follow_ptr))
        return True

    def op_refex(self, ins, op0, op1):
        if op0 < 0 or op0 >= len(self.statics):
            raise DomainError("No valid container found!")
        b = self.statics[op0].binding
        self.push(make_ptr(b.cont, b.first, b.last, True))
        return True

    def op_deref(self, ins, op0, op1):
        top = self.top(0)
        if top.kind == PTR:
            top.assign(element(top.v, 0))
        return True

    def op_pop(self, ins, op0, op1):
        self.pop(op0)
        return True

    def op_push(self, ins, op0, op1):
        if len(ins.operands) >= 2 and op1 > 0:
            self.push(ins.operands[0], op1)
        return True

    def op_call(self, ins, op0, op1):
        results = as_int(ins.operands[2]) if len(ins.operands) > 2 else 0
        level = as_int(ins.operands[3]) if len(ins.operands) > 3 else 0
        self.frames.append(Frame(results, op1, self.pc + 1, self.stackTop - op1 - results, level))
        self.pc = op0
        return None

    def op_callx(self, ins, op0, op1):
        r = as_int(ins.operands[2]) if len(ins.operands) > 2 else 0
        a = op1
        results = [self.group(a + r, i) for i in range(r)]
        args = [self.group(a, i) for i in range(a)]
        f = self.functions[op0] if 0 <= op0 < len(self.functions) else None
        if f is not None and f.callback is not None:
            f.callback(results, args)
        else:
            self.runtime_error("unresolved call!")
        self.pop(a)
        return True

    def op_ret(self, ins, op0, op1):
        f = self.frames[-1]
        self.pc = f.returnIndex
        if len(self.frames) > 1:
            self.stackTop = f.base + f.resultCount
            self.frames.pop()
        return None

    def op_jmp(self, ins, op0, op1):
        self.pc += op0
        return None

    def op_fjmp(self, ins, op0, op1):
        cond = to_kind(self.top(0), BOOL)
        self.pop(1)
        if not cond:
            self.pc += op0
            return None
        return True

    def op_tjmp(self, ins, op0, op1):
        cond = to_kind(self.top(0), BOOL)
        self.pop(1)
        if cond:
            self.pc += op0
            return None
        return True

    def op_cvrt(self, ins, op0, op1):
        top = self.top(0)
        if op0 <= UINT64 or op0 == STRING:
            x = to_kind(top, op0)
            top.kind, top.v = op0, x
        return True

    def op_write(self, ins, op0, op1):
        if self.out is None:
            return True
        n = op0
        line_end = to_kind(ins.operands[1], BOOL) if len(ins.operands) > 1 else False
        top = self.top(0)
        parts = []
        if n > 1:
            parts.append("( ")
        for i in range(n):
            parts.append(text_of(follow(deref_one(top, i))) + " ")
        self.pop(1)
        if n > 1:
            parts.append(")")
        if line_end:
            parts.append("\n")
        self.out.write("".join(parts))
        return True

    def op_idx_st(self, ins, op0, op1):
        i = as_int(self.top(0))
        s = follow(self.top(1))
        ref = (s, i) if s.kind == STRING and 0 <= i < len(s.v or "") else None
        slot = self.top(1)
        slot.kind, slot.v = STRING_CHAR, ref
        self.pop(1)
        return True


DISPATCH = {1: Machine.op_binop, 2: Machine.op_unop, 3: Machine.op_multo, 4: Machine.op_movs,
            5: Machine.op_cmps, 6: Machine.op_addrf, 7: Machine.op_idx, 8: Machine.op_ref,
            9: Machine.op_refex, 11: Machine.op_deref, 12: Machine.op_pop, 13: Machine.op_push,
            14: Machine.op_call, 15: Machine.op_callx, 16: Machine.op_ret, 17: Machine.op_jmp,
            18: Machine.op_fjmp, 19: Machine.op_tjmp, 20: Machine.op_cvrt, 21: Machine.op_write,
            23: Machine.op_idx_st}


# Image ----------------------------------------------------------------------

class ImageError(Exception):
    pass


def value_from_json(item):
    """An operand or initial value: [typeName, value]."""
    if not isinstance(item, list) or len(item) != 2:
        raise ImageError("value is not a [typeName, value] pair: %r" % (item,))
    name, raw = item
    kind = KIND_NAMES.index(name) if name in KIND_NAMES else UNDEFINED
    if kind <= UINT64:
        if isinstance(raw, str):
            if kind in (FLOAT32, FLOAT64) and raw in ("inf", "-inf", "nan"):
                return Value(kind, cast(float(raw), kind))
            return Value(kind, parse_text(raw, kind))
        if raw is None:
            raw = 0
        return Value(kind, cast(raw, kind))
    if kind == STRING:
        return Value(STRING, "" if raw is None else str(raw))
    if kind == STRING_CHAR:
        text = "" if raw is None else str(raw)
        return Value(STRING_CHAR, (Value(STRING, text), 0) if text else None)
    if kind == ARRAY:
        return Value(ARRAY, [value_from_json(x) for x in raw or []])
    return Value(UNDEFINED)


def load_image(machine, image):
    if not isinstance(image, dict) or not isinstance(image.get("instructions"), list):
        raise ImageError("no instruction list")
    machine.entryIndex = int(image.get("entry", 0))
    for item in image["instructions"]:
        ins = Instruction()
        code = item.get("opcode")
        if isinstance(code, str):
            if code.strip().upper() not in MNEMONICS:
                raise ImageError("unknown mnemonic %r" % code)
            code = MNEMONICS.index(code.strip().upper())
        ins.opcode = int(code)
        ins.operands = [value_from_json(o) for o in item.get("operands", [])]
        ins.label = item.get("label", "")
        ins.target = item.get("target", "")
        ins.line = item.get("line", -1)
        machine.instructions.append(ins)
    for item in image.get("statics", []):
        s = Static()
        s.name = str(item.get("name", "")).lower()
        external = item.get("external", item.get("kind", 0))
        s.external = int(external or 0)
        s.size = int(item.get("size", 0) or 0)
        s.initialValues = [value_from_json(v) for v in item.get("values", item.get("initialValues", []))]
        s.bound = False
        s.binding = Ptr(None, 0, -1)
        machine.statics.append(s)
    for item in image.get("functions", []):
        f = Function()
        f.name = (item.get("name", "") if isinstance(item, dict) else str(item)).lower()
        f.bound = False
        f.callback = None
        machine.functions.append(f)


def main(argv):
    args = list(argv[1:])
    path = None
    max_steps = 5000000
    trace = False
    unlinked = False
    while args:
        a = args.pop(0)
        if a == "--max-steps" and args:
            max_steps = int(args.pop(0))
        elif a == "--trace":
            trace = True
        elif a == "--run-unlinked":
            unlinked = True
        elif path is None and not a.startswith("--"):
            path = a
        else:
            sys.stderr.write(__doc__)
            return 2
    if path is None:
        sys.stderr.write(__doc__)
        return 2
    machine = Machine(sys.stdout, sys.stderr, sys.stderr if trace else None)
    try:
        with open(path, "r", encoding="utf-8") as f:
            image = json.load(f)
        load_image(machine, image)
    except (OSError, ValueError, ImageError, TypeError, AttributeError) as e:
        sys.stderr.write("vm_reference: cannot load %s: %s\n" % (path, e))
        return 2
    machine.pack_externals()
    linked = machine.link_externals()
    machine.allocate_statics()
    if not linked and not unlinked:
        return 3
    machine.maxSteps = max_steps
    try:
        machine.run()
    except StepBudget:
        sys.stdout.flush()
        sys.stderr.write("vm_reference: step budget of %d ran out at pc=%d\n" % (max_steps, machine.pc))
        return 4
    except Exception:  # a fault of this interpreter, not of the program
        sys.stdout.flush()
        sys.stderr.write("vm_reference: internal error at pc=%d\n" % machine.pc)
        traceback.print_exc()
        return 5
    finally:
        sys.stdout.flush()
    return 1 if machine.errorsReported else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
