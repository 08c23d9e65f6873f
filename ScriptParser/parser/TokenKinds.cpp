/*
 * Translates token numbers into text by position: each number range of the enum has a table in the
 * same order, and a lookup subtracts the first number of the range. keywordSpelling() supplies the
 * spellings the scanner loads into its keyword map, while tokenName() and expectedText() build the
 * names for syntax errors. A keyword inserted into a table without the matching enum change shifts
 * the entries behind it.
 */
#include "parser/TokenKinds.h"

namespace PascalLike {

namespace {

// Keywords 13..88 in number order.
const char *const kKeywords[] = {
    "abstract", "and", "array", "begin", "break", "case", "class", "const", "constant", "compress",
    "constructor", "continue", "dec", "destructor", "div", "do", "downto", "else", "end", "except",
    "external", "exit", "false", "far", "file", "for", "forward", "function", "ident", "if", "inc",
    "inherited", "halt", "high", "in", "loophole", "low", "mod", "not", "object", "of", "on", "or",
    "origin", "otherwise", "overload", "override", "packed", "private", "program", "protected", "public",
    "record", "repeat", "return", "set", "shl", "shr", "static", "str", "then", "to", "true", "try",
    "type", "until", "uses", "var", "virtual", "while", "with", "xor", "read", "readln", "write", "writeln",
};

// Operators 89..118.
const char *const kOperatorNames[] = {
    "PLUS", "MINUS", "MUL", "DIVR", "LET", "LETADD", "LETSUB", "LETDIV", "LETMUL", "LETSHL", "LETSHR",
    "LETAND", "LETOR", "GT", "LT", "GE", "LE", "EQ", "NE", "C_NOT", "C_OR", "C_AND", "C_ORBIN",
    "C_ANDBIN", "C_SHL", "C_SHR", "C_MOD", "C_EQ", "C_NEQ", "CIRCUM",
};

// Structured Text keywords 119..137.
const char *const kStKeywords[] = {
    "function_block", "end_function_block", "var_input", "var_output", "var_in_out", "var_external",
    "var_retain", "var_const", "end_var", "end_function", "end_if", "end_for", "end_while", "end_repeat",
    "end_case", "end_program", "end_type", "end_record", "end_class",
};

// Built-in operator functions 138..149.
const char *const kFunctionKeywords[] = {
    "add", "concat", "eq", "ne", "ge", "gt", "le", "lt", "max", "min", "mul", "mux",
};

// 0..12 and 150..161.
const char *const kLowNames[] = {
    "EOF", "ident", "string", "character", "intcon", "realcon", "bincon", "octcon", "hexcon",
    "semicol", "colon", "dotdot", "dot",
};
const char *const kHighNames[] = {
    "OPENPAR", "CLOSEPAR", "OPEN_ANNO", "CLOSE_ANNO", "OPEN_BRACE", "CLOSE_BRACE",
    "\"[\"", "\"]\"", "\"~\"", "\"@\"", "\",\"", "???",
};

} // namespace

QString keywordSpelling(int kind)
{
    // KwAbstract is 13, so KwEnd with number 31 reads index 18, "end".
    if (kind >= KwAbstract && kind <= KwWriteln)
        return QString::fromLatin1(kKeywords[kind - KwAbstract]);
    if (kind >= KwFunctionBlock && kind <= KwEndClass)
        return QString::fromLatin1(kStKeywords[kind - KwFunctionBlock]);
    if (kind >= KwMAdd && kind <= KwMMux)
        return QString::fromLatin1(kFunctionKeywords[kind - KwMAdd]);
    // Reached for names, literals, operators and punctuation as well as numbers out of range;
    // Scanner::init() relies on the empty result to leave them out of the map.
    return QString();
}

QString tokenName(int kind)
{
    if (kind >= TokEOF && kind <= TokDot)
        return QString::fromLatin1(kLowNames[kind]);
    if (kind >= KwAbstract && kind <= KwWriteln) {
        // These three names end in an underscore in the error texts and so cannot come from the
        // spelling.
        switch (kind) {
        case KwEnd: return QStringLiteral("END_");
        case KwIf: return QStringLiteral("IF_");
        case KwTo: return QStringLiteral("TO_");
        default: return keywordSpelling(kind).toUpper();
        }
    }
    if (kind >= OpPlus && kind <= OpCircum)
        return QString::fromLatin1(kOperatorNames[kind - OpPlus]);
    if (kind >= KwFunctionBlock && kind <= KwEndClass)
        return keywordSpelling(kind).toUpper();
    // The prefix belongs to the name only: KwMMax is written "max" in a script and reported as
    // "M_MAX".
    if (kind >= KwMAdd && kind <= KwMMux)
        return QStringLiteral("M_") + keywordSpelling(kind).toUpper();
    if (kind >= TokOpenPar && kind <= TokNoSym)
        return QString::fromLatin1(kHighNames[kind - TokOpenPar]);
    return QString();
}

// Gives for instance "ident expected" for number 1. A number without a name leaves just "
// expected".
QString expectedText(int kind)
{
    return tokenName(kind) + QStringLiteral(" expected");
}

} // namespace PascalLike
