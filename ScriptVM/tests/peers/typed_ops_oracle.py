#!/usr/bin/python3
"""Typed operations of the reference interpreter, one case a line.

Usage: typed_ops_oracle.py CASES_FILE

Each line of CASES_FILE is one case, fields separated by one tab:
  B op kind LEFT RIGHT      BINOP
  U op kind TOP             UNOP (TOP may be a ptr)
  M op kind V0 V1 ...       MULTO
  C LEFT RIGHT              CMPS element equality
An operand is KIND:TEXT (kind number, then the value: 0/1 for bool, a
decimal integer, a float as Python reads it, any text for a string, nothing
for undefined) or P:KIND:TEXT for a ptr to a one-element list holding it.
Each case prints one line: the result as KIND:TEXT (floats with 17 digits,
nan for any NaN), for a UNOP on a ptr followed by a tab and the element, for
CMPS 1 or 0; or E:TEXT when the operation raised a domain error.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "ScriptParser", "tests", "peers"))
import vm_reference as vm  # noqa: E402


def scalar(kind, text):
    if kind == vm.BOOL:
        return text == "1"
    if kind in (vm.FLOAT32, vm.FLOAT64):
        return vm.cast(float(text), kind)
    if kind <= vm.UINT64:
        return int(text)
    if kind == vm.STRING:
        return text
    return None


def operand(text):
    if text.startswith("P:"):
        element = operand(text[2:])
        return vm.Value(vm.PTR, vm.Ptr([element], 0, 0))
    kind, _, rest = text.partition(":")
    kind = int(kind)
    return vm.Value(kind, scalar(kind, rest))


def show(val):
    k = val.kind
    if k == vm.BOOL:
        return "0:%d" % (1 if val.v else 0)
    if k in (vm.FLOAT32, vm.FLOAT64):
        x = val.v
        return "%d:%s" % (k, "nan" if x != x else "%.17g" % x)
    if k <= vm.UINT64:
        return "%d:%d" % (k, val.v)
    if k == vm.STRING:
        return "12:" + (val.v or "")
    if k == vm.PTR:
        return "11:"
    return "%d:" % k


def run(fields):
    what = fields[0]
    if what == "C":
        left, right = operand(fields[1]), operand(fields[2])
        return "1" if vm.elements_equal(left, right) else "0"
    op, kind = int(fields[1]), int(fields[2])
    if what == "B":
        return show(vm.binop(op, kind, operand(fields[3]), operand(fields[4])))
    if what == "U":
        top = operand(fields[3])
        vm.unop(op, kind, top)
        if top.kind == vm.PTR:
            return show(top) + "\t" + show(top.v.cont[0])
        return show(top)
    return show(vm.multo(op, kind, [operand(f) for f in fields[3:]]))


def main(argv):
    with open(argv[1], encoding="utf-8") as cases:
        out = []
        for line in cases:
            fields = line.rstrip("\n").split("\t")
            try:
                out.append(run(fields))
            except vm.DomainError as e:
                out.append("E:" + str(e))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
