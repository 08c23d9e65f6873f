#pragma once

// Token classes and tree-building helpers shared by the parser's sources.

#include "ast/AST.h"
#include "parser/TokenKinds.h"

#include <boost/variant/static_visitor.hpp>

#include <new>
#include <utility>

namespace PascalLike {

inline bool isIdentKind(int k)
{
    return k == TokIdent || k == KwDiv || k == KwIn || k == KwMod || k == KwShl || k == KwShr;
}

// Code of a built-in operator function, or -1.
inline int internalExprCode(int k)
{
    switch (k) {
    case KwLow: return AST::IeLow;
    case KwHigh: return AST::IeHigh;
    case KwInc: return AST::IeInc;
    case KwDec: return AST::IeDec;
    case KwMAdd: return AST::IeAdd;
    case KwAnd: return AST::IeAnd;
    case KwMConcat: return AST::IeConcat;
    case KwMEq: return AST::IeEq;
    case KwMNe: return AST::IeNe;
    case KwMGe: return AST::IeGe;
    case KwMGt: return AST::IeGt;
    case KwMLe: return AST::IeLe;
    case KwMLt: return AST::IeLt;
    case KwMMax: return AST::IeMax;
    case KwMMin: return AST::IeMin;
    case KwMMul: return AST::IeMul;
    case KwOr: return AST::IeOr;
    case KwXor: return AST::IeXor;
    case KwMMux: return AST::IeMux;
    default: return -1;
    }
}

inline bool startsConstant(int k)
{
    return (k >= TokString && k <= TokHexcon) || k == KwFalse || k == KwTrue || k == TokOpenBracket;
}

inline bool startsPrimary(int k)
{
    return isIdentKind(k) || internalExprCode(k) >= 0 || startsConstant(k) || k == TokOpenPar || k == TokAt;
}

// Code of a unary operator, or -1.
inline int unaryCode(int k)
{
    switch (k) {
    case OpPlus: return AST::OpPlus;
    case OpMinus: return AST::OpMinus;
    case KwNot:
    case OpCNot: return AST::OpNot;
    case TokTilde: return AST::OpBitNot;
    default: return -1;
    }
}

inline bool startsExpr(int k)
{
    return startsPrimary(k) || unaryCode(k) >= 0;
}

inline bool startsStatement(int k)
{
    if (startsExpr(k))
        return true;
    switch (k) {
    case KwBegin: case KwCase: case KwFor: case KwIf: case KwInherited: case KwOn: case KwRepeat:
    case KwStr: case KwWhile: case KwWith: case KwRead: case KwReadln: case KwWrite: case KwWriteln:
    case KwBreak: case KwContinue: case KwExit: case KwReturn:
        return true;
    default:
        return false;
    }
}

inline bool startsFormalParam(int k)
{
    return isIdentKind(k) || k == KwVar || k == KwConst || k == KwFunction || k == KwConstructor
           || k == KwDestructor;
}

// Binary operator code at a level (0 relational, 1 additive,
// 2 multiplicative, 3 shift), or -1.
inline int binaryCode(int level, int k)
{
    switch (level) {
    case 0:
        switch (k) {
        case OpLt: return AST::OpLess;
        case OpGt: return AST::OpGreater;
        case OpLe: return AST::OpLessEqual;
        case OpGe: return AST::OpGreaterEqual;
        case OpEq: case OpCEq: return AST::OpEqual;
        case OpNe: case OpCNeq: return AST::OpNotEqual;
        default: return -1;
        }
    case 1:
        switch (k) {
        case OpPlus: return AST::OpAdd;
        case OpMinus: return AST::OpSub;
        case OpCOrBin: return AST::OpBitOr;
        case KwOr: return AST::OpOrWord;
        case OpCOr: return AST::OpLogicalOr;
        case KwXor: return AST::OpXorWord;
        default: return -1;
        }
    case 2:
        switch (k) {
        case KwMod: case OpCMod: return AST::OpMod;
        case OpMul: return AST::OpMul;
        case KwDiv: return AST::OpDiv;
        case OpDivr: return AST::OpSlash;
        case OpCAndBin: return AST::OpBitAnd;
        case KwAnd: return AST::OpAndWord;
        case OpCAnd: return AST::OpLogicalAnd;
        default: return -1;
        }
    case 3:
        switch (k) {
        case KwShl: case OpCShl: return AST::OpShl;
        case KwShr: case OpCShr: return AST::OpShr;
        default: return -1;
        }
    default:
        return -1;
    }
}

// Replaces the content of a variant by value with one allocation: assigning
// would build a temporary variant and copy its wrapper, two.
template <class Variant, class T>
void replaceContent(Variant &variant, T &&value)
{
    variant.~Variant();
    try {
        ::new (static_cast<void *>(&variant)) Variant(std::forward<T>(value));
    } catch (...) {
        ::new (static_cast<void *>(&variant)) Variant();
        throw;
    }
}

// Puts a fresh T at position p into a sum node and returns it for filling in
// place; building children where they live avoids deep moves of subtrees.
template <class T, class Sum>
T &emplace(Sum &sum, const SourcePosition &p)
{
    replaceContent(sum._value, T(p));
    return boost::get<T>(sum._value);
}

// Moves the content of src into the empty sum node dst in constant time:
// dst gets an empty node of the same alternative and the two swap owners.
template <class Variant>
struct PrimeAlternative : boost::static_visitor<>
{
    Variant &target;
    explicit PrimeAlternative(Variant &target) : target(target) {}
    template <class T> void operator()(const T &) const { replaceContent(target, T()); }
};

template <class Sum>
void takeSum(Sum &dst, Sum &src)
{
    PrimeAlternative<typename Sum::variant_type> prime(dst._value);
    src._value.apply_visitor(prime);
    // Between equal alternatives a variant move swaps the wrapped pointers;
    // swap() would move the subtrees node by node.
    dst._value = std::move(src._value);
    static_cast<AST::_node &>(dst) = static_cast<const AST::_node &>(src);
}

} // namespace PascalLike
