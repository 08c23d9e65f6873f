/*
 * Computes the values of constant expressions from the syntax tree, in two separate ways. The
 * evalConstant functions walk the tree with evalExpr, which pushes ScriptVariant values of several
 * kinds onto a stack, and then read the last value or all of them. The foldIntegerLiterals
 * functions accept integer literals alone, but know more operators and track a bit width beside
 * the value. Both ways answer false for what they cannot fold, and the caller's output then stays
 * as it was.
 */
#include "types/ConstantFolding.h"

#include "ast/AST.h"

#include <ScriptVariant.h>

#include <QVector>

#include <limits>
#include <stdexcept>

namespace {

using Stack = QVector<ScriptVariant>;

// Conversions follow pointer values at most this deep.
constexpr int depth = ScriptVariant::MaxDepth;

bool evalExpr(const AST::expr& e, Stack& stack);

// The case numbers are the positions of the alternatives in AST::constant, so reordering those
// changes the meaning here and in foldLiteral(), which tests for 2. Text is stored as UTF-8, which
// evalConstantString() decodes again.
ScriptVariant literalValue(const AST::constant& c, bool& ok)
{
    ok = true;
    switch (c.which()) {
    case 1: {
        ScriptVariant v(KindBool);
        v.storeBool(c.get<bool>());
        return v;
    }
    case 2: {
        ScriptVariant v(KindInt64);
        v.storeInt64(c.get<qint64>());
        return v;
    }
    case 3: {
        ScriptVariant v(KindFloat64);
        v.storeDouble(c.get<double>());
        return v;
    }
    case 4:
        return ScriptVariant(c.get<QString>().toUtf8().toStdString());
    default:
        // Set constructs and the empty literal.
        ok = false;
        return ScriptVariant();
    }
}

bool evalPrimary(const AST::primary& p, Stack& stack)
{
    // Accessors are not looked at: only the base decides.
    if (const auto* c = p.getIf<AST::constant>()) {
        bool ok = false;
        ScriptVariant v = literalValue(*c, ok);
        if (!ok)
            return false;
        stack.append(v);
        return true;
    }
    // A list pushes the values of its items in order, so (1, 2) leaves two values and () succeeds
    // with none. If an item fails, the earlier values stay on the stack; callers drop that stack.
    if (const auto* list = p.getIf<AST::expr_list>()) {
        for (const AST::expr& item : list->_exprs) {
            if (!evalExpr(item, stack))
                return false;
        }
        return true;
    }
    // Names, built-in operator functions, the empty primary.
    return false;
}

bool evalUnary(const AST::unary& u, Stack& stack)
{
    if (!evalExpr(u._expr, stack))
        return false;
    switch (u._op) {
    case AST::OpMinus: {
        // Nothing to negate: "-()" is no value.
        if (stack.isEmpty())
            return false;
        // Works in place on the last value: -(1, 2) leaves 1 and -2.
        ScriptVariant& last = stack.last();
        if (last.kind == KindInt64) {
            // Subtracting as unsigned lets the smallest int64 wrap to itself, where a signed
            // negation would overflow.
            last.storeInt64(qint64(0 - quint64(last.value.i64)));
            return true;
        }
        // KindKeep: the value keeps its kind; an undefined one becomes float64.
        last.setDouble(-last.toDouble(depth), KindKeep);
        return true;
    }
    case AST::OpNot:
    case AST::OpBitNot:
        // Folding these to their operand would give wrong constants.
        return false;
    default:
        return true;
    }
}

// Two integers fold in 64 bits, wrapping, so that no value past 2^53 loses
// digits on its way through a double.
bool evalIntegerBinary(int op, qint64 l, qint64 r, Stack& stack)
{
    const quint64 a = quint64(l);
    const quint64 b = quint64(r);
    qint64 result = 0;
    switch (op) {
    case AST::OpAdd: result = qint64(a + b); break;
    case AST::OpSub: result = qint64(a - b); break;
    case AST::OpMul: result = qint64(a * b); break;
    case AST::OpDiv:
        if (r == 0)
            return false;
        // The smallest int64 divided by -1 overflows, so this divisor becomes a wrapping negation:
        // 7 / -1 gives -7 either way. Other quotients truncate toward zero, -7 / 2 to -3.
        result = r == -1 ? qint64(0 - a) : l / r;
        break;
    default:
        return false;
    }
    ScriptVariant value(KindInt64);
    value.storeInt64(result);
    stack.append(value);
    return true;
}

bool evalBinary(const AST::binary& b, Stack& stack)
{
    // Each side gets its own stack, so an empty operand cannot borrow a value pushed earlier. The
    // last value of each side counts: (1, 2) + (3, 4) pushes 6.
    Stack left;
    Stack right;
    if (!evalExpr(b._left, left) || left.isEmpty())
        return false;
    if (!evalExpr(b._right, right) || right.isEmpty())
        return false;
    if (left.last().kind == KindInt64 && right.last().kind == KindInt64)
        return evalIntegerBinary(b._op, left.last().value.i64, right.last().value.i64, stack);
    const double l = left.last().toDouble(depth);
    const double r = right.last().toDouble(depth);
    double result = 0;
    switch (b._op) {
    case AST::OpAdd: result = l + r; break;
    case AST::OpSub: result = l - r; break;
    case AST::OpMul: result = l * r; break;
    case AST::OpDiv:
        // Left unfolded, where the floating-point division would give infinity or NaN.
        if (r == 0)
            return false;
        result = l / r;
        break;
    default:
        // mod, "/", comparisons, logic, bit operations: left to run time.
        return false;
    }
    // The result takes the left operand's kind: an integer truncates toward zero.
    ScriptVariant value = left.last();
    // With an int64 on the left, 1 + 0.5 is stored as 1; with the operands swapped, 0.5 + 1 stays
    // 1.5.
    value.setDouble(result, KindKeep);
    stack.append(value);
    return true;
}

bool evalExpr(const AST::expr& e, Stack& stack)
{
    if (const auto* p = e.getIf<AST::primary>())
        return evalPrimary(*p, stack);
    if (const auto* u = e.getIf<AST::unary>())
        return evalUnary(*u, stack);
    if (const auto* b = e.getIf<AST::binary>())
        return evalBinary(*b, stack);
    return false;
}

// Evaluates e onto a fresh stack; false when it is not constant.
bool evaluate(const AST::expr& e, Stack& stack)
{
    try {
        return evalExpr(e, stack);
    } catch (const std::domain_error&) {
        // A conversion that met a cyclic or dangling reference.
        return false;
    }
}

} // namespace

// Wraps the value the way evalExpr() unwraps it: a constant in a primary in an expression. The
// qint64 type selects the integer alternative.
AST::expr makeConstantExpr(qint64 value)
{
    AST::constant c;
    c.set(value);
    AST::primary p;
    p.set(std::move(c));
    AST::expr e;
    e.set(std::move(p));
    return e;
}

bool evalConstantInt64(const AST::expr& e, qint64& out)
{
    Stack stack;
    if (!evaluate(e, stack) || stack.isEmpty())
        return false;
    // This conversion runs outside evaluate(), so it needs its own handler. When it throws, out
    // has not been assigned yet.
    try {
        out = stack.last().toInt64(depth);
    } catch (const std::domain_error&) {
        return false;
    }
    return true;
}

bool evalConstantBool(const AST::expr& e, bool& out)
{
    qint64 value = 0;
    if (!evalConstantInt64(e, value))
        return false;
    out = value != 0;
    return true;
}

bool evalConstantString(const AST::expr& e, QString& out)
{
    Stack stack;
    if (!evaluate(e, stack) || stack.isEmpty())
        return false;
    try {
        out = QString::fromStdString(stack.last().toString(depth));
    } catch (const std::domain_error&) {
        return false;
    }
    return true;
}

// Hands over all values, replacing what out held. Unlike the single-value functions it accepts an
// empty list, which succeeds and leaves out empty.
bool evalConstantValues(const AST::expr& e, std::vector<ScriptVariant>& out)
{
    Stack stack;
    if (!evaluate(e, stack))
        return false;
    out.assign(stack.cbegin(), stack.cend());
    return true;
}

namespace {

// The low bits of value, sign-extended.
qint64 wrapTo(qint64 value, int bits)
{
    if (bits >= 64)
        return value;
    // Example with 8 bits: -127 - 1 is -128 and still 8 bits wide; negated it is 128. sign is 128
    // and low is 128, so the result is 0 - 128 = -128.
    const quint64 sign = quint64(1) << (bits - 1);
    const quint64 low = quint64(value) & ((sign << 1) - 1);
    return qint64((low ^ sign) - sign);
}

bool foldLiteralBinary(const AST::binary& binary, qint64& value, int& bits);

// May write value and bits before it fails further up the tree, which is why the public functions
// pass in locals.
bool foldLiteral(const AST::expr& node, qint64& value, int& bits)
{
    if (const auto* primary = node.getIf<AST::primary>()) {
        if (!primary->_accessors.isEmpty())
            return false;
        if (const auto* constant = primary->getIf<AST::constant>()) {
            if (constant->which() != 2)
                return false;
            value = constant->get<qint64>();
            bits = signedWidthOf(value);
            return true;
        }
        // The last item decides and the earlier ones are not looked at, so (x, 5) folds to 5.
        // evalPrimary() needs each item to be constant.
        if (const auto* list = primary->getIf<AST::expr_list>())
            return !list->_exprs.isEmpty() && foldLiteral(list->_exprs.last(), value, bits);
        return false;
    }
    if (const auto* unary = node.getIf<AST::unary>()) {
        if (!foldLiteral(unary->_expr, value, bits))
            return false;
        switch (unary->_op) {
        case AST::OpPlus:
            return true;
        case AST::OpMinus:
        case AST::OpBitNot:
            value = wrapTo(qint64(0 - quint64(value)), bits);
            return true;
        case AST::OpNot:
            value = ~value;
            return true;
        default:
            return false;
        }
    }
    const auto* binary = node.getIf<AST::binary>();
    return binary && foldLiteralBinary(*binary, value, bits);
}

bool foldLiteralBinary(const AST::binary& binary, qint64& value, int& bits)
{
    qint64 left = 0;
    qint64 right = 0;
    int leftBits = 0;
    int rightBits = 0;
    if (!foldLiteral(binary._left, left, leftBits) || !foldLiteral(binary._right, right, rightBits))
        return false;
    const quint64 a = quint64(left);
    const quint64 b = quint64(right);
    switch (binary._op) {
    case AST::OpAdd:
        value = qint64(a + b);
        break;
    case AST::OpSub:
        value = qint64(a - b);
        break;
    case AST::OpMul:
        value = qint64(a * b);
        break;
    case AST::OpMod:
    case AST::OpDiv:
    case AST::OpSlash:
        // Both cases are undefined in C++, for the remainder too. The smallest int64 with -1 is
        // refused here, while evalIntegerBinary() wraps it.
        if (right == 0 || (right == -1 && left == std::numeric_limits<qint64>::min()))
            return false;
        value = binary._op == AST::OpMod ? left % right : left / right;
        break;
    case AST::OpShl:
        // C++ leaves shifts by 64 or more undefined. The count is compared as unsigned, so a
        // negative one is huge and lands here as well.
        value = b >= 64 ? 0 : qint64(a << b);
        break;
    case AST::OpShr:
        // A shift that moves out all bits leaves the sign: -1 for a negative left side, otherwise
        // 0.
        value = b >= 64 ? (left < 0 ? -1 : 0) : (left >> b);
        break;
    case AST::OpAndWord:
        value = left & right;
        break;
    case AST::OpOrWord:
        value = left | right;
        break;
    case AST::OpXorWord:
        value = left ^ right;
        break;
    default:
        return false;
    }
    // The width grows with the result but does not drop below the operands: 100 + 100 needs 16
    // bits, and 300 - 299 is 1 but stays at 16.
    bits = qMax(signedWidthOf(value), qMax(leftBits, rightBits));
    return true;
}

} // namespace

// The smallest signed width that holds the value: 127 gives 8, 128 gives 16, -128 gives 8.
int signedWidthOf(qint64 value)
{
    if (value >= -128 && value <= 127)
        return 8;
    if (value >= -32768 && value <= 32767)
        return 16;
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return 32;
    return 64;
}

bool foldIntegerLiterals(const AST::expr& e, qint64& value, int& bits)
{
    qint64 v = 0;
    int b = 0;
    if (!foldLiteral(e, v, b))
        return false;
    value = v;
    bits = b;
    return true;
}

// For a caller that holds the binary node itself, without an expression around it.
bool foldIntegerLiterals(const AST::binary& e, qint64& value, int& bits)
{
    qint64 v = 0;
    int b = 0;
    if (!foldLiteralBinary(e, v, b))
        return false;
    value = v;
    bits = b;
    return true;
}
