// Parser: statements, expressions, constants and expression lists.

#include "parser/Parser.h"
#include "parser/ParserSupport.h"
#include "parser/Scanner.h"

#include "ast/CodeMessageList.h"

#include <cmath>

namespace PascalLike {

// ---- statements -------------------------------------------------------------

void Parser::statementSeq(AST::sequence &seq)
{
    // Each pass after the first has consumed a semicolon, so the loop cannot stall. Empty
    // statements are dropped: "a;;b;" leaves two. A token that cannot start a statement ends the
    // sequence without an error here; the caller's check for its closing keyword reports it.
    for (;;) {
        seq._statements.append(AST::statement());
        statement(seq._statements.last());
        if (seq._statements.last().isEmpty())
            seq._statements.removeLast();
        if (la->kind != TokSemicol)
            return;
        get();
    }
}

// Leaves st empty, consuming and reporting nothing, when la cannot start a statement;
// statementSeq() relies on this to drop empty statements.
void Parser::statement(AST::statement &st)
{
    st.clear();
    if (!startsStatement(la->kind))
        return;
    Nesting nesting(*this);
    if (!nesting)
        return;
    const SourcePosition p = here();

    // This test has to precede the one for a call, because both forms can begin alike: "a(1) := 2"
    // and "a(1)" differ only at the ":=".
    if (isAssignment()) {
        auto &assignment = emplace<AST::assignmentst>(st, p);
        expr(assignment._left);
        expect(OpLet);
        expr(assignment._right);
        return;
    }
    if (startsPrimary(la->kind)) {
        auto &call = emplace<AST::procst>(st, p);
        // primaryExpr() does not set the position of the node it fills, so code that owns the node
        // as a member sets it beforehand, as the with statement below does too.
        call._primary.position = p;
        primaryExpr(call._primary);
        return;
    }

    switch (la->kind) {
    case KwBegin: {
        auto &compound = emplace<AST::compoundst>(st, p);
        get();
        statementSeq(compound._sequence);
        expect(KwEnd);
        return;
    }
    case KwCase: switchSt(st); return;
    case KwFor: forSt(st); return;
    case KwIf: ifSt(st); return;
    case KwWhile: whileSt(st); return;
    case KwInherited: {
        auto &inherited = emplace<AST::inheritedst>(st, p);
        get();
        ident(inherited._ident);
        return;
    }
    case KwOn: {
        auto &on = emplace<AST::onst>(st, p);
        get();
        ident(on._ident);
        expect(TokColon);
        type(on._type.get());
        expect(KwDo);
        statement(on._statement);
        return;
    }
    case KwRepeat: {
        auto &repeat = emplace<AST::repeatst>(st, p);
        get();
        statementSeq(repeat._sequence);
        expect(KwUntil);
        expr(repeat._expr);
        // The closing word after the condition is optional: it is consumed when present and not
        // demanded otherwise.
        if (la->kind == KwEndRepeat)
            get();
        return;
    }
    case KwStr: {
        auto &str = emplace<AST::strst>(st, p);
        get();
        expect(TokOpenPar);
        writeList(str._write_list);
        expect(TokClosePar);
        return;
    }
    case KwWith: {
        auto &with = emplace<AST::withst>(st, p);
        get();
        with._primary.position = here();
        primaryExpr(with._primary);
        expect(KwDo);
        statement(with._statement);
        return;
    }
    case KwRead:
    case KwReadln: {
        auto &read = emplace<AST::readst>(st, p);
        // Must be read before get(), while la is still the keyword that tells the two forms apart.
        read._isLn = la->kind == KwReadln;
        get();
        expect(TokOpenPar);
        exprList(read._expr_list);
        expect(TokClosePar);
        return;
    }
    case KwWrite:
    case KwWriteln: {
        auto &write = emplace<AST::writest>(st, p);
        write._isLn = la->kind == KwWriteln;
        get();
        expect(TokOpenPar);
        writeList(write._write_list);
        expect(TokClosePar);
        return;
    }
    default:
        // Besides break, continue, exit and return, a leading unary operator ends up here, as in
        // "-a;", because startsStatement() accepts every start of an expression. internalfSt()
        // reports it.
        internalfSt(st);
        return;
    }
}

// A branch of if, for and while: a statement sequence in a compound statement.
void Parser::branch(AST::statement &st)
{
    // The compound node is made even for one statement or none, so a branch has the same shape in
    // each case. Reading stops at a token that neither starts a statement nor separates two; the
    // caller then expects else or its closing keyword there.
    statementSeq(emplace<AST::compoundst>(st, here())._sequence);
}

void Parser::internalfSt(AST::statement &st)
{
    int code;
    switch (la->kind) {
    case KwBreak: code = AST::IsBreak; break;
    case KwContinue: code = AST::IsContinue; break;
    case KwExit:
    case KwReturn: code = AST::IsExit; break;
    default:
        synErr(QStringLiteral("invalid Internalfst"));
        return;
    }
    // The node is placed before get() so that its position is that of the keyword.
    emplace<AST::internalfst>(st, here())._type = code;
    get();
    if (la->kind == TokOpenPar) {
        get();
        expect(TokClosePar);
    }
}

void Parser::switchSt(AST::statement &st)
{
    auto &sw = emplace<AST::switchst>(st, here());
    get();
    expr(sw._case);
    expect(KwOf);
    caseList(sw._case_list);
    if (la->kind == KwElse || la->kind == KwOtherwise) {
        get();
        statementSeq(sw._else);
    }
    if (la->kind == KwEnd || la->kind == KwEndCase)
        get();
    else
        synErr(QStringLiteral("invalid Switchst"));
}

void Parser::caseList(QList<AST::case_list_elem> &list)
{
    list.append(AST::case_list_elem());
    caseListElem(list.last());
    while (la->kind == TokSemicol) {
        get();
        // A semicolon may also stand before else or the end of the case, so a further element is
        // read only if an expression can start here.
        if (startsExpr(la->kind)) {
            list.append(AST::case_list_elem());
            caseListElem(list.last());
        }
    }
}

void Parser::caseListElem(AST::case_list_elem &elem)
{
    // Names are switched off because a colon ends the labels: with names on, the label in "x: a :=
    // 1" would be taken for the name of a list element.
    exprList(elem._expr_list, false);
    expect(TokColon);
    statement(elem._statement);
}

void Parser::forSt(AST::statement &st)
{
    auto &loop = emplace<AST::forst>(st, here());
    get();
    ident(loop._ident);
    expect(OpLet);
    expr(loop._fromExpr);
    if (la->kind == KwTo) {
        get();
    } else if (la->kind == KwDownto) {
        get();
        loop._downto = true;
    } else {
        // The error does not abandon the loop: the end value and body are still read, which keeps
        // the tree complete.
        synErr(QStringLiteral("invalid Forst"));
    }
    expr(loop._toExpr);
    expect(KwDo);
    branch(loop._statement);
    expect(KwEndFor);
}

void Parser::ifSt(AST::statement &st)
{
    auto &cond = emplace<AST::ifst>(st, here());
    get();
    expr(cond._expr);
    expect(KwThen);
    branch(cond._if);
    // Each if has its own closing keyword, so an else belongs to the innermost if that is still
    // open.
    if (la->kind == KwElse) {
        get();
        branch(cond._else);
    }
    expect(KwEndIf);
}

void Parser::whileSt(AST::statement &st)
{
    auto &loop = emplace<AST::whilest>(st, here());
    get();
    expr(loop._expr);
    expect(KwDo);
    branch(loop._statement);
    expect(KwEndWhile);
}

void Parser::writeList(AST::write_list &list)
{
    list.position = here();
    list._write_params.append(AST::write_param());
    writeParam(list._write_params.last());
    while (la->kind == TokComma) {
        get();
        list._write_params.append(AST::write_param());
        writeParam(list._write_params.last());
    }
}

void Parser::writeParam(AST::write_param &param)
{
    param.position = here();
    expr(param._expr);
    // Each colon adds one constant, so "x:8:2" keeps 8 and 2. A constant that could not be read
    // has been reported by constant() and is removed, leaving no empty entries.
    while (la->kind == TokColon) {
        get();
        param._constants.append(AST::constant());
        constant(param._constants.last());
        if (param._constants.last().isEmpty())
            param._constants.removeLast();
    }
}

// Is the statement at la an assignment? Looks for ":=" outside parentheses
// before the next ";" or statement keyword.
bool Parser::isAssignment()
{
    // Peeking leaves t and la alone, so the statement can be parsed from its start afterwards. In
    // "f(x := 1);" the ":=" is met at depth 1 and ignored, and the scan ends at the semicolon with
    // false.
    m_scanner->resetPeek();
    int depth = 0;
    for (Token *x = la; x->kind != TokSemicol;) {
        switch (x->kind) {
        case TokEOF: case KwFor: case KwDo: case KwWith: case KwRepeat: case KwIf: case KwBegin: case KwCase:
            return false;
        default: break;
        }
        Token *next = m_scanner->peek();
        // x is counted before its follower is tested. In "f(x) := 1" the ")" brings the depth back
        // to 0 just in time for the ":=" after it to count.
        if (x->kind == TokOpenPar)
            ++depth;
        else if (x->kind == TokClosePar)
            --depth;
        if (next->kind == OpLet && depth == 0)
            return true;
        x = next;
    }
    return false;
}

// Does the list element at la carry a name ("name :" or "name :=")?
bool Parser::isNamedElement()
{
    // Skips a run of identifiers and "in" words and looks at the token behind it: "x := 1" is
    // named, "x + 1" is not. Only peeks, so exprList() still finds the name at la.
    m_scanner->resetPeek();
    Token *x = la;
    while (x->kind == TokIdent || x->kind == KwIn)
        x = m_scanner->peek();
    return x->kind == TokColon || x->kind == OpLet;
}

// ---- expressions ------------------------------------------------------------

void Parser::expr(AST::expr &e)
{
    e.position = here();
    Nesting nesting(*this);
    if (!nesting)
        return;
    // The operator count restarts only at the outermost expression, so operators inside
    // parentheses, indexes and arguments add to the same total: "a + f(b * c)" counts two. A
    // refused nesting level returns above, before the depth is raised, which keeps the increment
    // and decrement paired.
    if (m_exprDepth++ == 0)
        m_chain = 0;
    binaryLevel(e, 0);
    --m_exprDepth;
}

void Parser::binaryLevel(AST::expr &e, int level)
{
    const SourcePosition p = here();
    e.position = p;
    if (level == 4) {
        simpleExpr(e);
        return;
    }
    // Operands are read one level up, so higher levels bind tighter: "a + b * c" becomes a + (b *
    // c). The loop joins to the left: "a - b - c" becomes (a - b) - c.
    binaryLevel(e, level + 1);
    for (int op = binaryCode(level, la->kind); op >= 0; op = binaryCode(level, la->kind)) {
        // With maxChain at 1000, the 1001st operator is refused. It stays unread in la, and e
        // keeps the tree built so far.
        if (++m_chain > maxChain) {
            limitErr(QStringLiteral("Too long expression"));
            return;
        }
        get();
        AST::expr joined(p);
        auto &bin = emplace<AST::binary>(joined, p);
        bin._op = op;
        // takeSum() needs an empty target. The left side moves out of e into the new node first,
        // which leaves e free to receive the joined node after the right side is read.
        takeSum(bin._left, e);
        binaryLevel(bin._right, level + 1);
        takeSum(e, joined);
    }
}

void Parser::simpleExpr(AST::expr &e)
{
    // A unary operator takes one primary, not a whole expression: "-a * b" is (-a) * b, and a
    // second sign directly after the first is an error.
    const int op = unaryCode(la->kind);
    if (op >= 0) {
        auto &un = emplace<AST::unary>(e, here());
        un._op = op;
        get();
        primary(un._expr);
    } else if (startsPrimary(la->kind)) {
        primary(e);
    } else {
        synErr(QStringLiteral("invalid SimpleExpr"));
    }
}

void Parser::primary(AST::expr &e)
{
    e.position = here();
    primaryExpr(emplace<AST::primary>(e, here()));
}

void Parser::primaryExpr(AST::primary &p)
{
    // Counted here as well as in expr(), because a chain such as "@@a" recurses without passing
    // through expr().
    Nesting nesting(*this);
    if (!nesting)
        return;
    const int kind = la->kind;
    if (kind == TokOpenPar) {
        get();
        exprList(emplace<AST::expr_list>(p, SourcePosition()));
        expect(TokClosePar);
    } else if (internalExprCode(kind) >= 0) {
        // Words such as "and" are functions where an operand is due, as in "and(a, b)", and
        // operators after one, as in "a and b", where binaryLevel() takes them.
        internalExpr(p);
    } else if (startsConstant(kind)) {
        // This includes "[", which opens a set here but an index when it follows an identifier.
        constant(emplace<AST::constant>(p, here()));
    } else if (isIdentKind(kind)) {
        ident(emplace<AST::ident>(p, here()));
        // Only an identifier takes accessors; after a parenthesised list or a constant, a "." or
        // "[" is left for the caller.
        while (la->kind == TokDot || la->kind == OpCircum || la->kind == TokOpenPar || la->kind == TokOpenBracket)
            primaryAccessor(p);
    } else if (kind == TokAt) {
        const SourcePosition at = here();
        get();
        primaryExpr(p);
        // Appended after the operand has collected its own accessors, so "@a.b" holds the field
        // access first and the address last: the address is that of a.b, not of a.
        p._accessors.append(AST::primary_accessor(at));
        emplace<AST::address_expr>(p._accessors.last(), at);
    } else {
        synErr(QStringLiteral("invalid PrimaryExpr"));
    }
}

void Parser::primaryAccessor(AST::primary &p)
{
    const SourcePosition at = here();
    p._accessors.append(AST::primary_accessor(at));
    // The reference stays valid while arguments are parsed, since they go into lists of their own
    // and not into p's accessors.
    AST::primary_accessor &accessor = p._accessors.last();
    switch (la->kind) {
    case TokOpenBracket: {
        auto &index = emplace<AST::idx_expr>(accessor, at);
        get();
        exprList(index._indexes);
        expect(TokCloseBracket);
        return;
    }
    case TokDot: {
        auto &access = emplace<AST::access_expr>(accessor, at);
        get();
        if (isIdentKind(la->kind)) {
            ident(access._field);
        } else if (la->kind == KwRead || la->kind == KwWrite) {
            // These two are keywords, yet allowed as field names. The name gets this fixed
            // spelling however the script wrote it.
            access._field = AST::ident(here(), la->kind == KwRead ? QStringLiteral("Read") : QStringLiteral("Write"));
            get();
        } else {
            synErr(QStringLiteral("invalid IdentRW"));
        }
        return;
    }
    case OpCircum:
        emplace<AST::deref_expr>(accessor, at);
        get();
        return;
    default: {
        auto &call = emplace<AST::call_expr>(accessor, at);
        get();
        // exprList() reads at least one element, so an empty argument list has to be caught before
        // the call.
        if (startsExpr(la->kind))
            exprList(call._args);
        expect(TokClosePar);
        return;
    }
    }
}

void Parser::internalExpr(AST::primary &p)
{
    auto &fn = emplace<AST::internalexpr>(p, here());
    fn._type = internalExprCode(la->kind);
    get();
    expect(TokOpenPar);
    exprList(fn._expr_list);
    expect(TokClosePar);
}

void Parser::exprList(AST::expr_list &list, bool names)
{
    for (;;) {
        // A name is stored only for an element that has one: "a := 1, 2" gives one name and two
        // expressions, so positions in the two lists match only when every element is named.
        if (names && isNamedElement()) {
            list._idents.append(AST::ident());
            ident(list._idents.last());
            if (la->kind == TokColon || la->kind == OpLet)
                get();
            else
                synErr(QStringLiteral("invalid ExprList"));
        }
        list._exprs.append(AST::expr());
        expr(list._exprs.last());
        if (la->kind != TokComma && la->kind != TokSemicol)
            return;
        get();
    }
}

// ---- constants --------------------------------------------------------------

void Parser::constant(AST::constant &c)
{
    c.position = here();
    switch (la->kind) {
    case TokString:
    case TokCharacter:
        cString(c);
        return;
    // get() comes first because integerValue() reads the consumed token t. The second argument is
    // the number of characters before the digits.
    case TokIntcon: get(); c.set(integerValue(10, 0)); return;
    case TokBincon: get(); c.set(integerValue(2, 2)); return;
    case TokOctcon: get(); c.set(integerValue(8, 2)); return;
    case TokHexcon: get(); c.set(integerValue(16, 3)); return;
    case TokRealcon: {
        get();
        bool ok = false;
        const QString text = t->text();
        double value = text.toDouble(&ok);
        // A value too large for a double is refused here as well. After the report, 0 stands in so
        // that parsing can go on.
        if (!ok || !std::isfinite(value)) {
            if (m_errors)
                m_errors->addErrorAt(t->line, t->col, QStringLiteral("Invalid real constant: ") + text);
            value = 0;
        }
        c.set(value);
        return;
    }
    case KwFalse: get(); c.set(false); return;
    case KwTrue: get(); c.set(true); return;
    case TokOpenBracket: {
        c._value = AST::set_construct(here());
        auto &set = boost::get<AST::set_construct>(c._value);
        get();
        exprList(set._expr_list);
        expect(TokCloseBracket);
        return;
    }
    default:
        // c is left without a value, which writeParam() detects with isEmpty().
        synErr(QStringLiteral("invalid Constant"));
    }
}

// The value of the integer token just consumed; a digit outside the base or a
// value beyond 64 bits is an error, not a silent wrong number.
qint64 Parser::integerValue(int base, int prefixLength)
{
    QString digits = QString::fromUtf16(t->val + prefixLength, t->valLen - prefixLength);
    // Underscores only group digits: "1_000" is read as 1000.
    digits.remove(QLatin1Char('_'));
    bool ok = false;
    // The range is that of a signed number: sixteen hexadecimal F digits would fit 64 bits
    // unsigned but are refused.
    const qint64 value = digits.toLongLong(&ok, base);
    if (ok)
        return value;
    if (m_errors)
        m_errors->addErrorAt(t->line, t->col, QStringLiteral("Invalid integer constant: ") + t->text());
    return 0;
}

void Parser::cString(AST::constant &c)
{
    QString value;
    // Adjacent pieces form one string: a quoted text, a character code and another quoted text
    // become a single constant.
    while (la->kind == TokString || la->kind == TokCharacter) {
        get();
        if (t->kind == TokString) {
            // A doubled quote inside the quotes stands for one quote.
            value += QString::fromUtf16(t->val + 1, t->valLen - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        } else {
            // Skips the leading mark and builds the code digit by digit: for 65 it goes 0, 6, 65,
            // giving "A". Masking at each step keeps the low 16 bits, so a long run of digits
            // cannot overflow.
            unsigned code = 0;
            for (int i = 1; i < t->valLen; ++i)
                code = (code * 10 + unsigned(t->val[i] - '0')) & 0xFFFFu;
            value += QChar(ushort(code));
        }
    }
    c.set(value);
}

} // namespace PascalLike
