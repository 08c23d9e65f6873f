/*
 * Builds syntax tree nodes from the inside out, so that a test can state a tree in one expression.
 * A name or constant is set into a primary, `wrap` sets that primary into an expr, and `stmt` sets
 * a finished statement node into the statement wrapper. A position handed to a helper goes into
 * each node it makes, except that the wrapper made by `stmt` keeps its default position. The
 * helpers share no state.
 */
#pragma once

// Small helpers that build syntax trees by hand, as the parser would.

#include "ast/AST.h"

namespace TreeBuilders {

// Line and column come first here, while SourcePosition takes the script index first: `at(2, 3,
// 17)` becomes `SourcePosition(0, 2, 3, 17)`.
inline SourcePosition at(int line, int column, int charPos = -1, int scriptIndex = 0)
{
    return SourcePosition(scriptIndex, line, column, charPos);
}

inline AST::ident name(const QString &text, const SourcePosition &pos = SourcePosition())
{
    return AST::ident(pos, text);
}

inline AST::expr wrap(const AST::primary &p, const SourcePosition &pos = SourcePosition())
{
    AST::expr e(pos);
    e.set(p);
    return e;
}

inline AST::expr identExpr(const QString &text, const SourcePosition &pos = SourcePosition())
{
    AST::primary p(pos);
    p.set(name(text, pos));
    return wrap(p, pos);
}

inline AST::expr constExpr(const AST::constant &c)
{
    AST::primary p(c.position);
    p.set(c);
    return wrap(p, c.position);
}

template <class T>
AST::constant literal(T value, const SourcePosition &pos = SourcePosition())
{
    AST::constant c(pos);
    c.set(value);
    return c;
}

// The qint64 parameter turns a plain `1` into an int64_t constant, because `literal` picks the
// alternative by the type of its argument.
inline AST::expr intExpr(qint64 value, const SourcePosition &pos = SourcePosition())
{
    return constExpr(literal(value, pos));
}

inline AST::expr binaryExpr(const AST::expr &left, int op, const AST::expr &right,
                            const SourcePosition &pos = SourcePosition())
{
    AST::binary b(pos);
    b._left = left;
    b._right = right;
    b._op = op;
    AST::expr e(pos);
    e.set(b);
    return e;
}

template <class Node>
AST::statement stmt(const Node &node)
{
    AST::statement s;
    s.set(node);
    return s;
}

inline AST::statement assign(const AST::expr &left, const AST::expr &right,
                             const SourcePosition &pos = SourcePosition())
{
    AST::assignmentst a(pos);
    a._left = left;
    a._right = right;
    return stmt(a);
}

inline AST::statement compound(const QList<AST::statement> &statements,
                               const SourcePosition &pos = SourcePosition())
{
    AST::compoundst c(pos);
    c._sequence = AST::sequence(pos);
    c._sequence._statements = statements;
    return stmt(c);
}

inline AST::type simpleType(const QString &typeName, const SourcePosition &pos = SourcePosition())
{
    AST::simple_type st(pos);
    st._ident = name(typeName, pos);
    AST::type t(pos);
    t.set(st);
    return t;
}

} // namespace TreeBuilders
