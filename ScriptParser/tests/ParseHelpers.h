#pragma once

// Parsing a script text in-process, and a compact text of expressions:
// binaries in parentheses with their operator spelling, unaries as
// "(op x)", accessors after their base, the address accessor as a trailing
// "@", constants as values ('text', 12, 1.5, true, [set]).

#include "ast/AST.h"
#include "parser/ParseRun.h"

#include <QStringList>

#include "QtPrinters.h"

namespace ParseHelpers {

struct Parsed
{
    AST::pascalSource tree;
    QStringList messages; // full text form
    // Taken from the message list's own count, so a test can check it against the number of texts
    // in messages.
    int errors = 0;
};

// Out of line: the syntax tree's copy is costly to compile in every test.
Parsed parseScript(const QString &text, bool preprocess = false);

// The reference points into p, so p must outlive it. On a temporary Parsed the result is good for
// the same full expression and no longer.
inline const AST::stProgram &program(const Parsed &p)
{
    return p.tree.get<AST::stProgram>();
}

// Statements of the PROGRAM part.
inline const QList<AST::statement> &programStatements(const Parsed &p)
{
    return program(p)._program._block._compoundst._sequence._statements;
}

QString exprText(const AST::expr &e);

inline QString listText(const AST::expr_list &list)
{
    QStringList items;
    for (int i = 0; i < list._exprs.size(); ++i) {
        QString item = exprText(list._exprs[i]);
        // Names are printed when the two lists run in parallel: f(a := 1, b : 2) becomes "f(a:=1,
        // b:=2)", while a list without names prints its expressions alone.
        if (list._idents.size() == list._exprs.size())
            item = list._idents[i]._ident + QStringLiteral(":=") + item;
        items << item;
    }
    return items.join(QStringLiteral(", "));
}

inline QString constantText(const AST::constant &c)
{
    switch (c.which()) {
    case 1: return c.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case 2: return QString::number(c.get<qint64>());
    // Seventeen digits tell two different doubles apart, and the "d" tells a real from an integer:
    // 1e3 prints as 1000d, 1_000 as 1000.
    case 3: return QString::number(c.get<double>(), 'g', 17) + QStringLiteral("d");
    case 4: return QLatin1Char('\'') + c.get<QString>() + QLatin1Char('\'');
    case 5: return QLatin1Char('[') + listText(c.get<AST::set_construct>()._expr_list) + QLatin1Char(']');
    default: return QStringLiteral("<none>");
    }
}

inline QString primaryText(const AST::primary &p)
{
    // Indexed by the node's _type, so the order must follow that enumeration, with values from 0
    // (low) to 18 (mux).
    static const char *const functions[] = {"low", "high", "inc", "dec", "add", "and", "concat", "eq", "ne", "ge",
                                            "gt", "le", "lt", "max", "min", "mul", "or", "xor", "mux"};
    QString text;
    switch (p.which()) {
    case 1: text = p.get<AST::ident>()._ident; break;
    case 2: text = QLatin1Char('(') + listText(p.get<AST::expr_list>()) + QLatin1Char(')'); break;
    case 3: text = constantText(p.get<AST::constant>()); break;
    case 4: {
        const auto &fn = p.get<AST::internalexpr>();
        // Braces keep a built-in function apart from an ordinary call: inc(x) prints as inc{x},
        // f(x) as f(x).
        text = QString::fromLatin1(functions[fn._type]) + QLatin1Char('{') + listText(fn._expr_list) + QLatin1Char('}');
        break;
    }
    default: text = QStringLiteral("<none>");
    }
    for (const AST::primary_accessor &a : p._accessors) {
        switch (a.which()) {
        case 1: text += QLatin1Char('@'); break;
        case 2: text += QLatin1Char('(') + listText(a.get<AST::call_expr>()._args) + QLatin1Char(')'); break;
        case 3: text += QLatin1Char('^'); break;
        case 4: text += QLatin1Char('[') + listText(a.get<AST::idx_expr>()._indexes) + QLatin1Char(']'); break;
        case 5: text += QLatin1Char('.') + a.get<AST::access_expr>()._field._ident; break;
        default: text += QStringLiteral("<none>");
        }
    }
    return text;
}

inline QString exprText(const AST::expr &e)
{
    // Indexed by the node's _op, 0 to 21, in the order of that enumeration. Spellings that share
    // an operator print alike: "%" as mod, "==" as "=".
    static const char *const binaryOps[] = {"+", "-", "mod", "*", "div", "/", "&", "shl", "shr", "|", "?",
                                            "and", "&&", "or", "||", "xor", "<", ">", "<=", ">=", "=", "<>"};
    static const char *const unaryOps[] = {"+", "-", "not ", "~"};
    switch (e.which()) {
    case 1: return primaryText(e.get<AST::primary>());
    case 2: {
        const auto &u = e.get<AST::unary>();
        return QStringLiteral("(") + QString::fromLatin1(unaryOps[u._op]) + exprText(u._expr) + QLatin1Char(')');
    }
    case 3: {
        const auto &b = e.get<AST::binary>();
        return QLatin1Char('(') + exprText(b._left) + QLatin1Char(' ') + QString::fromLatin1(binaryOps[b._op])
               + QLatin1Char(' ') + exprText(b._right) + QLatin1Char(')');
    }
    default: return QStringLiteral("<none>");
    }
}

} // namespace ParseHelpers
