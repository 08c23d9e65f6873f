#pragma once

// Compile-time evaluation of constant expressions: literals, parenthesised
// lists, unary plus and minus, and + - * div. Every function answers false,
// leaving out unchanged, when the expression is not constant.

#include <QString>
#include <QtGlobal>

#include <vector>

class ScriptVariant;

namespace AST {
struct binary;
struct expr;
}

// A primary expression holding the 64-bit integer literal value, without a
// source position.
AST::expr makeConstantExpr(qint64 value);

// The last value, as a 64-bit integer.
bool evalConstantInt64(const AST::expr& e, qint64& out);
// The last value as a 64-bit integer is not 0.
bool evalConstantBool(const AST::expr& e, bool& out);
// The last value as text.
bool evalConstantString(const AST::expr& e, QString& out);
// Every value the expression leaves, in order (a list leaves several).
bool evalConstantValues(const AST::expr& e, std::vector<ScriptVariant>& out);

// The width in bits (8, 16, 32 or 64) of the narrowest signed integer type
// that holds value.
int signedWidthOf(qint64 value);

// An integer expression made of literals only (parentheses, unary + - NOT ~,
// the arithmetic, shift and bitwise operators), folded in 64 bits with
// wrap-around: its value and the width of the narrowest signed type that
// holds it, never narrower than its literals'. False, leaving the outputs
// unchanged, for any other expression and for one without a defined value
// (a division by zero).
bool foldIntegerLiterals(const AST::expr& e, qint64& value, int& bits);
bool foldIntegerLiterals(const AST::binary& e, qint64& value, int& bits);
