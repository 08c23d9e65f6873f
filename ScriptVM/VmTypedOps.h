#pragma once

// Typed operations of the script VM: BINOP, UNOP and MULTO computed in the
// value kind the instruction names, and the element equality of CMPS.
// Operands are converted to the kind first (the right one before the left
// one); a ptr chain deeper than 32 levels and an integer division by zero
// throw std::domain_error.

#include <QtGlobal>

class ScriptVariant;

namespace VmOps {

// BINOP: result := left <op> right in kind. result may be the same object as
// left or right (the VM stores the result over the left operand).
void binary(qint32 op, qint32 kind, const ScriptVariant& left, const ScriptVariant& right,
            ScriptVariant& result);

// UNOP applied to top in place.
void unary(qint32 op, qint32 kind, ScriptVariant& top);

// MULTO folded over values[0 .. count - 1] in push order; count >= 1. result
// may be values[0].
void multi(qint32 op, qint32 kind, const ScriptVariant* values, qint32 count, ScriptVariant& result);

// CMPS: left and right already followed through their ptr levels; compared in
// left's kind.
bool elementsEqual(const ScriptVariant& left, const ScriptVariant& right);

} // namespace VmOps
