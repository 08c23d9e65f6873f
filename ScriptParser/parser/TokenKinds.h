#pragma once

#include <QString>

// Token numbers of the script language. The numbers are fixed: the parser,
// the block-token walk and the syntax-error texts all rely on them.
namespace PascalLike {

enum TokenKind {
    TokEOF = 0, TokIdent = 1, TokString = 2, TokCharacter = 3, TokIntcon = 4, TokRealcon = 5,
    TokBincon = 6, TokOctcon = 7, TokHexcon = 8, TokSemicol = 9, TokColon = 10, TokDotdot = 11, TokDot = 12,

    KwAbstract = 13, KwAnd, KwArray, KwBegin, KwBreak, KwCase, KwClass, KwConst, KwConstant, KwCompress,
    KwConstructor, KwContinue, KwDec, KwDestructor, KwDiv, KwDo, KwDownto, KwElse, KwEnd, KwExcept,
    KwExternal, KwExit, KwFalse, KwFar, KwFile, KwFor, KwForward, KwFunction, KwIdentKw, KwIf, KwInc,
    KwInherited, KwHalt, KwHigh, KwIn, KwLoophole, KwLow, KwMod, KwNot, KwObject, KwOf, KwOn, KwOr,
    KwOrigin, KwOtherwise, KwOverload, KwOverride, KwPacked, KwPrivate, KwProgram, KwProtected, KwPublic,
    KwRecord, KwRepeat, KwReturn, KwSet, KwShl, KwShr, KwStatic, KwStr, KwThen, KwTo, KwTrue, KwTry,
    KwType, KwUntil, KwUses, KwVar, KwVirtual, KwWhile, KwWith, KwXor, KwRead, KwReadln, KwWrite,
    KwWriteln = 88,

    OpPlus = 89, OpMinus, OpMul, OpDivr, OpLet, OpLetAdd, OpLetSub, OpLetDiv, OpLetMul, OpLetShl,
    OpLetShr, OpLetAnd, OpLetOr, OpGt, OpLt, OpGe, OpLe, OpEq, OpNe, OpCNot, OpCOr, OpCAnd, OpCOrBin,
    OpCAndBin, OpCShl, OpCShr, OpCMod, OpCEq, OpCNeq, OpCircum = 118,

    KwFunctionBlock = 119, KwEndFunctionBlock, KwVarInput, KwVarOutput, KwVarInOut, KwVarExternal,
    KwVarRetain, KwVarConst, KwEndVar, KwEndFunction, KwEndIf, KwEndFor, KwEndWhile, KwEndRepeat,
    KwEndCase, KwEndProgram, KwEndType, KwEndRecord, KwEndClass = 137,

    KwMAdd = 138, KwMConcat, KwMEq, KwMNe, KwMGe, KwMGt, KwMLe, KwMLt, KwMMax, KwMMin, KwMMul,
    KwMMux = 149,

    TokOpenPar = 150, TokClosePar, TokOpenAnno, TokCloseAnno, TokOpenBrace, TokCloseBrace,
    TokOpenBracket = 156, TokCloseBracket, TokTilde, TokAt, TokComma = 160,
    TokNoSym = 161,
};

constexpr int maxT = 161;
constexpr int noSym = 161;

// The name syntax-error texts use for a token number ("ident", "END_IF",
// "CLOSEPAR", "\"]\""); empty outside 0..161.
QString tokenName(int kind);

// Lower-case spelling of the keyword with this number; empty when none.
QString keywordSpelling(int kind);

// "<name> expected".
QString expectedText(int kind);

} // namespace PascalLike
