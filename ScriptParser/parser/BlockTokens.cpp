/*
 * Turns a scanned text into a flat list of BlockToken entries without building a tree.
 * collectBlockTokens steps through the scanner with the parser's own get() and looks up each token
 * kind in bit sets for keywords, operators, block openers and block closers. The sets are indexed
 * by token kind, built once on first use and shared by all parsers afterwards.
 */
#include "parser/BlockToken.h"
#include "parser/Parser.h"
#include "parser/Scanner.h"
#include "parser/TokenKinds.h"

#include <QList>

#include <bitset>

namespace PascalLike {

namespace {

struct TokenClasses
{
    std::bitset<maxT + 1> keywords;
    std::bitset<maxT + 1> operators;
    std::bitset<maxT + 1> openers;
    std::bitset<maxT + 1> closers;
};

void markBySpelling(std::bitset<maxT + 1> &set, const char *const *spellings)
{
    // Sets the bit of each kind whose spelling is in the list, which must end with a null pointer.
    // The comparison is case-sensitive, and kinds without a spelling are skipped.
    for (int kind = 0; kind <= maxT; ++kind) {
        const QString spelling = keywordSpelling(kind);
        if (spelling.isEmpty())
            continue;
        for (const char *const *s = spellings; *s; ++s) {
            if (spelling == QLatin1String(*s))
                set.set(size_t(kind));
        }
    }
}

TokenClasses buildClasses()
{
    TokenClasses c;
    // The ranges rely on the numeric order of the token kinds: a kind added between two range ends
    // joins the set by itself.
    for (int kind = KwAbstract; kind <= KwWriteln; ++kind)
        c.keywords.set(size_t(kind));
    for (int kind = KwFunctionBlock; kind <= KwEndClass; ++kind)
        c.keywords.set(size_t(kind));
    // Words the editors colour as plain text.
    for (int kind : {KwBegin, KwCompress, KwFile, KwRecord, KwTry, KwUses, KwEndRecord})
        c.keywords.reset(size_t(kind));

    for (int kind = OpPlus; kind <= OpLet; ++kind)
        c.operators.set(size_t(kind));
    for (int kind = OpGt; kind <= OpNe; ++kind)
        c.operators.set(size_t(kind));

    // "else" stands in both lists, since it closes one branch and opens the next; its tokens carry
    // Opens | Closes, which is 3.
    static const char *const openers[] = {
        "if", "for", "while", "program", "function", "function_block", "type", "else", "var",
        "var_input", "var_output", "var_in_out", "var_external", "var_retain", "var_const", "begin",
        nullptr};
    static const char *const closers[] = {
        "else", "end_if", "end_for", "end_while", "end_program", "end_function",
        "end_function_block", "end_type", "end_var", "end_class", "end", nullptr};
    markBySpelling(c.openers, openers);
    markBySpelling(c.closers, closers);
    return c;
}

const TokenClasses &tokenClasses()
{
    static const TokenClasses classes = buildClasses();
    return classes;
}

bool inSet(const std::bitset<maxT + 1> &set, int kind)
{
    // The range check keeps bitset::test from throwing for a kind outside 0 to maxT.
    return kind >= 0 && kind <= maxT && set.test(size_t(kind));
}

} // namespace

void Parser::collectBlockTokens(QList<BlockToken> &out)
{
    const TokenClasses &classes = tokenClasses();
    // Same start as in parse(): get() moves the dummy token into t and the first real token into
    // la. The scanner is not rewound here, so reading goes on from where it stands.
    t = nullptr;
    la = m_dummyToken;
    get();
    while (la && la->kind != TokEOF) {
        const int kind = la->kind;
        BlockToken token;
        // Flags and class come from separate sets, so a word taken out of the keywords can still
        // open or close a block while its kind stays Other.
        token.blockFlags = (inSet(classes.openers, kind) ? BlockToken::Opens : 0)
            | (inSet(classes.closers, kind) ? BlockToken::Closes : 0);
        if (inSet(classes.operators, kind))
            token.kind = BlockToken::Operator;
        else if (inSet(classes.keywords, kind))
            token.kind = BlockToken::Keyword;
        switch (kind) {
        case TokIdent: token.kind = BlockToken::Identifier; break;
        case TokString:
        case TokCharacter: token.kind = BlockToken::Literal; break;
        case TokIntcon:
        case TokRealcon: token.kind = BlockToken::Number; break;
        default: break;
        }
        token.charPos = la->charPos;
        token.length = la->valLen;
        // Tokens are added to whatever the list already holds; the end-of-file token is not
        // included.
        out.append(token);
        get();
    }
}

} // namespace PascalLike
