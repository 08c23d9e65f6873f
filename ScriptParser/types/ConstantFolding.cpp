#include "types/ConstantFolding.h"

#include "ast/AST.h"

#include <ScriptVariant.h>

#include <QVector>

#include <stdexcept>

namespace {

using Stack = QVector<ScriptVariant>;

// Conversions follow pointer values at most this deep.
constexpr int depth = ScriptVariant::MaxDepth;

bool evalExpr(const AST::expr& e, Stack& stack);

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
        ScriptVariant& last = stack.last();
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

bool evalBinary(const AST::binary& b, Stack& stack)
{
    Stack left;
    Stack right;
    if (!evalExpr(b._left, left) || left.isEmpty())
        return false;
    if (!evalExpr(b._right, right) || right.isEmpty())
        return false;
    const double l = left.last().toDouble(depth);
    const double r = right.last().toDouble(depth);
    double result = 0;
    switch (b._op) {
    case AST::OpAdd: result = l + r; break;
    case AST::OpSub: result = l - r; break;
    case AST::OpMul: result = l * r; break;
    case AST::OpDiv:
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

bool evalConstantValues(const AST::expr& e, std::vector<ScriptVariant>& out)
{
    Stack stack;
    if (!evaluate(e, stack))
        return false;
    out.assign(stack.cbegin(), stack.cend());
    return true;
}
