// Parser: token step, error reporting, program structure, declarations and types.

#include "parser/Parser.h"
#include "parser/ParserSupport.h"
#include "parser/Scanner.h"

#include "ast/CodeMessageList.h"

namespace PascalLike {

// The scanner and the message list are borrowed and must outlive the parser; the list may be null,
// in which case errors are dropped. Only the dummy token is owned.
Parser::Parser(Scanner *scanner, CodeMessageList *errors)
    : m_scanner(scanner), m_errors(errors), m_dummyToken(new Token)
{
    // The dummy token needs a readable, terminated value because it serves as the current token
    // before anything has been scanned. The array is static, so it outlives every parser that
    // points to it.
    static char16_t empty[1] = {0};
    m_dummyToken->val = empty;
}

Parser::~Parser()
{
    delete m_dummyToken;
}

void Parser::parse()
{
    // Starting at the minimum distance lets an error on the very first token be reported.
    m_errDist = m_minErrDist;
    m_depth = 0;
    m_exprDepth = 0;
    m_chain = 0;
    m_limitReported = false;
    t = nullptr;
    // With the dummy as lookahead, the first get() leaves it in t and loads the first real token
    // into la. The scanner must already be set to the start of its text, as ParseRun does with
    // reset().
    la = m_dummyToken;
    get();
    pascal();
    // Text left over after the program, or after the declarations when there is no program, is
    // reported here.
    expect(TokEOF);
}

void Parser::get()
{
    t = la;
    la = m_scanner->scan();
    // Counts the tokens read since the last reported error, which synErr uses to hold back
    // follow-up errors.
    ++m_errDist;
}

bool Parser::expect(int kind)
{
    if (la->kind == kind) {
        get();
        return true;
    }
    // A mismatch consumes nothing: the caller goes on with the same lookahead, as if the expected
    // token had been there.
    expectedErr(kind);
    return false;
}

void Parser::expectedErr(int kind)
{
    synErr(expectedText(kind));
}

void Parser::synErr(const QString &text)
{
    // An error too close to the last reported one is dropped as a likely consequence of it. The
    // return comes before the reset below, so dropped errors do not extend the quiet stretch.
    if (m_errDist < m_minErrDist)
        return;
    if (m_errors)
        m_errors->addParserError(la->line, la->col, reinterpret_cast<const char16_t *>(text.utf16()));
    m_errDist = 0;
}

void Parser::limitErr(const QString &text)
{
    // Bypasses the distance check of synErr, so a limit is reported even right after a syntax
    // error, but at most once per parse.
    if (!m_limitReported && m_errors)
        m_errors->addErrorAt(la->line, la->col, text);
    m_limitReported = true;
}

bool Parser::enter()
{
    // A refused call leaves the depth unchanged, so only a successful one may be undone.
    if (m_depth >= maxNesting) {
        limitErr(QStringLiteral("Too deep nesting"));
        return false;
    }
    ++m_depth;
    return true;
}

SourcePosition Parser::here() const
{
    // This is the position of the lookahead, not of the current token, so a node's position has to
    // be taken before get() consumes its first token.
    return SourcePosition(scriptIndex, la->line, la->col, la->charPos);
}

// ---- names ------------------------------------------------------------------

void Parser::ident(AST::ident &id)
{
    // On failure the identifier stays as it was and no token is consumed, so loops that call this
    // must make progress in some other way.
    if (!isIdentKind(la->kind)) {
        synErr(QStringLiteral("invalid Ident"));
        return;
    }
    id.position = here();
    id._ident = la->text();
    get();
}

// ---- top level --------------------------------------------------------------

void Parser::pascal()
{
    // Drops the tree of an earlier parse before a new one is built.
    result.clear();
    auto &program = emplace<AST::stProgram>(result, here());
    program._decl_part_list.position = here();
    while (la->kind == KwFunction || la->kind == KwFunctionBlock || la->kind == KwType) {
        program._decl_part_list._parts.append(AST::decl_part());
        stDeclPart(program._decl_part_list._parts.last());
    }
    // A text with declarations only is accepted: _hasProgram is not set, and parse() then expects
    // the end of the text.
    if (la->kind != KwProgram)
        return;
    program._program.position = here();
    program._program._proc_decl.position = here();
    get();
    program._hasProgram = true;
    ident(program._program._proc_decl._ident);
    programBody(program._program);
    expect(KwEndProgram);
}

void Parser::stDeclPart(AST::decl_part &part)
{
    if (la->kind != KwType) {
        stProcDef(emplace<AST::proc_def>(part, here()));
        return;
    }
    auto &typePart = emplace<AST::type_def_part>(part, here());
    get();
    // A TYPE block holds exactly one definition, so END_TYPE is expected right after it.
    typePart._type_defs.append(AST::type_def(here()));
    AST::type_def &def = typePart._type_defs.last();
    ident(def._ident);
    expect(TokColon);
    stType(def._type);
    expect(KwEndType);
}

void Parser::stProcDef(AST::proc_def &def)
{
    def.position = here();
    def._proc_decl.position = here();
    if (la->kind == KwFunctionBlock) {
        // A function block has no result type, while a function must give one after a colon. Both
        // then share programBody, which stops before the closing keyword and leaves it to the
        // caller.
        def._proc_decl._flags = AST::ProcFunctionBlock;
        get();
        ident(def._proc_decl._ident);
        programBody(def);
        expect(KwEndFunctionBlock);
        return;
    }
    def._proc_decl._flags = AST::ProcFunction;
    expect(KwFunction);
    ident(def._proc_decl._ident);
    expect(TokColon);
    type(def._proc_decl._type);
    programBody(def);
    expect(KwEndFunction);
}

void Parser::programBody(AST::proc_def &def)
{
    def._block.position = here();
    def._block._decl_part_list.position = here();
    // Blocks may come in any order and number. Variable blocks go to the body's declarations,
    // while input, output and in-out blocks go to the formal parameters of the signature; the
    // first other token starts the statements.
    for (;;) {
        const int kind = la->kind;
        if (kind == KwVar || kind == KwVarExternal || kind == KwVarRetain || kind == KwVarConst)
            stVarDecl(def._block._decl_part_list);
        else if (kind == KwVarInput || kind == KwVarOutput || kind == KwVarInOut)
            stParamDecl(def._proc_decl._formal_params);
        else
            break;
    }
    def._block._compoundst.position = here();
    statementSeq(def._block._compoundst._sequence);
}

void Parser::stVarDecl(AST::decl_part_list &list)
{
    list._parts.append(AST::decl_part(here()));
    auto &part = emplace<AST::var_decl_part>(list._parts.last(), here());
    int flags = 0;
    switch (la->kind) {
    case KwVarExternal: flags = AST::VarExternal; break;
    case KwVarRetain: flags = AST::VarRetain; break;
    case KwVarConst: flags = AST::VarConst; break;
    default: break;
    }
    // Has to be noted before get() moves the lookahead on. Only a plain VAR may be followed by
    // CONST or CONSTANT, which gives its variables the same flag as VAR_CONST.
    const bool plainVar = la->kind == KwVar;
    get();
    if (plainVar && la->kind == KwConst) {
        get();
        flags = AST::VarConst;
    }
    if (plainVar && la->kind == KwConstant) {
        get();
        flags = AST::VarConst;
    }
    varDeclList(part._var_decls, flags);
    expect(KwEndVar);
}

void Parser::stParamDecl(QList<AST::formal_param> &params)
{
    // The block keyword must be read before get() consumes it; VAR_INPUT is what remains when
    // neither test below applies.
    int flags = AST::VarInput;
    if (la->kind == KwVarOutput)
        flags = AST::VarOutput;
    else if (la->kind == KwVarInOut)
        flags = AST::VarInOut;
    get();
    // One declaration makes one formal_param however many names it has: "a, b : INT;" adds a
    // single entry with two identifiers. At least one declaration is required.
    do {
        params.append(AST::formal_param(here()));
        AST::formal_param &param = params.last();
        // Outputs and in-outs are passed by reference, inputs by value.
        if (flags != AST::VarInput)
            param._flags = AST::ParamByReference;
        auto &decl = emplace<AST::var_decl>(param, here());
        varDecl(decl);
        decl._flags = flags;
        expect(TokSemicol);
    } while (isIdentKind(la->kind));
    expect(KwEndVar);
}

void Parser::varDeclList(QList<AST::var_decl> &list, int flags)
{
    // At least one declaration is read, so an empty list is an error. Each further round begins at
    // an identifier, which varDecl consumes, so the loop moves on even when the rest of the
    // declaration is wrong.
    do {
        list.append(AST::var_decl(here()));
        AST::var_decl &decl = list.last();
        varDecl(decl);
        decl._flags |= flags;
        expect(TokSemicol);
    } while (isIdentKind(la->kind));
}

void Parser::varDecl(AST::var_decl &decl)
{
    decl.position = here();
    decl._idents.append(AST::ident());
    ident(decl._idents.last());
    while (la->kind == TokComma) {
        get();
        decl._idents.append(AST::ident());
        ident(decl._idents.last());
    }
    expect(TokColon);
    type(decl._type);
    // An attribute name may follow the type in angle brackets, before any initial value.
    if (la->kind == OpLt) {
        get();
        ident(decl._attribute);
        expect(OpGt);
    }
    // Both the assignment and the equals operator introduce an initial value; without either, the
    // declaration ends here.
    if (la->kind != OpLet && la->kind != OpEq)
        return;
    get();
    // A parenthesis at this point opens a list of named field values, such as "(x: 1, y: 2)", and
    // not a parenthesised expression.
    if (la->kind == TokOpenPar) {
        get();
        do {
            // In the first round the list is empty and there is nothing to skip; in later rounds
            // the lookahead is the comma that kept the loop going.
            if (!decl._field_initializers.isEmpty())
                get(); // the ","
            decl._field_initializers.append(AST::named_expr());
            AST::named_expr &named = decl._field_initializers.last();
            ident(named._ident);
            expect(TokColon);
            expr(named._expr);
        } while (la->kind == TokComma);
        expect(TokClosePar);
    } else if (startsExpr(la->kind)) {
        expr(decl._initializer);
    } else {
        synErr(QStringLiteral("invalid Var_decl"));
    }
}

void Parser::formalParams(QList<AST::formal_param> &params)
{
    get(); // "("
    // An empty pair of parentheses is a valid list without parameters.
    if (la->kind == TokClosePar) {
        get();
        return;
    }
    if (!startsFormalParam(la->kind)) {
        synErr(QStringLiteral("invalid Formal_params"));
        return;
    }
    params.append(AST::formal_param());
    formalParam(params.last());
    while (la->kind == TokSemicol) {
        get();
        // A semicolon must be followed by another parameter, so "(a: INT;)" is an error. The
        // semicolon is consumed either way, which keeps the loop moving.
        if (startsFormalParam(la->kind)) {
            params.append(AST::formal_param());
            formalParam(params.last());
        } else {
            synErr(QStringLiteral("invalid Formal_param"));
        }
    }
    expect(TokClosePar);
}

void Parser::formalParam(AST::formal_param &param)
{
    param.position = here();
    const int kind = la->kind;
    if (kind == KwFunction || kind == KwConstructor || kind == KwDestructor) {
        procDecl(emplace<AST::proc_decl>(param, here()));
        return;
    }
    // The two modifiers can be combined, but only with VAR before CONST.
    if (la->kind == KwVar) {
        get();
        param._flags |= AST::ParamByReference;
    }
    if (la->kind == KwConst) {
        get();
        param._flags |= AST::ParamConst;
    }
    varDecl(emplace<AST::var_decl>(param, here()));
}

void Parser::procDecl(AST::proc_decl &decl)
{
    decl.position = here();
    switch (la->kind) {
    case KwConstructor: decl._flags = AST::ProcConstructor; break;
    case KwDestructor: decl._flags = AST::ProcDestructor; break;
    default: decl._flags = AST::ProcFunction; break;
    }
    get();
    ident(decl._ident);
    // In a qualified name the identifier read first turns out to be the class: "Foo.Bar" ends with
    // _class Foo and _ident Bar.
    if (la->kind == TokDot) {
        get();
        decl._class = decl._ident;
        decl._ident = AST::ident();
        ident(decl._ident);
    }
    if (la->kind == TokOpenPar)
        formalParams(decl._formal_params);
    if (la->kind == TokColon) {
        get();
        type(decl._type);
    }
}

// ---- types ------------------------------------------------------------------

void Parser::type(AST::type &t)
{
    // Element, target and field types come back here recursively, so the guard bounds the depth of
    // the call stack. When it refuses, the method returns with the type left unset. The parameter
    // t hides the parser's token member of the same name.
    Nesting nesting(*this);
    if (!nesting)
        return;
    t.position = here();
    const SourcePosition p = here();
    switch (la->kind) {
    case KwArray: arrayType(t); return;
    case KwClass: pascalClass(t); return;
    case KwFile: {
        auto &file = emplace<AST::file_type>(t, p);
        get();
        expect(KwOf);
        type(file._type);
        return;
    }
    case KwFunction:
        // Only the keyword is read; a function type carries no parameters or result here.
        emplace<AST::function_type>(t, p);
        get();
        return;
    case KwRecord: {
        // Records share the class node and are told apart by the flag. Their fields go into a
        // single section, and this form closes with END, whereas stType closes a record with
        // END_RECORD.
        auto &record = emplace<AST::class_type>(t, p);
        record._flags = AST::ClassIsRecord;
        get();
        if (la->kind == KwCompress) {
            get();
            record._compress = true;
        }
        record._sections.append(AST::class_section(here()));
        varDeclList(record._sections.last()._var_decls, 0);
        expect(KwEnd);
        return;
    }
    case KwSet: {
        auto &set = emplace<AST::set_type>(t, p);
        get();
        expect(KwOf);
        type(set._type);
        return;
    }
    case OpCircum: {
        auto &pointer = emplace<AST::pointer_type>(t, p);
        get();
        type(pointer._type);
        return;
    }
    case TokOpenPar: {
        auto &enumeration = emplace<AST::enum_type>(t, p);
        get();
        exprList(enumeration._expr_list);
        expect(TokClosePar);
        return;
    }
    case TokOpenBracket: {
        // A subrange is written in brackets with both bounds, as in "[1..10]"; unlike in
        // arrayRange, the low bound is not optional.
        auto &range = emplace<AST::subrange_type>(t, p);
        get();
        expr(range._boundLow);
        expect(TokDotdot);
        expr(range._boundHigh);
        expect(TokCloseBracket);
        return;
    }
    default: break;
    }
    if (isIdentKind(la->kind)) {
        ident(emplace<AST::simple_type>(t, p)._ident);
        return;
    }
    synErr(QStringLiteral("invalid Type"));
}

void Parser::stType(AST::type &t)
{
    t.position = here();
    const SourcePosition p = here();
    // Accepts fewer forms than type(): a named type, an array, a record or a class. Element and
    // field types inside them are still read by type().
    if (isIdentKind(la->kind)) {
        ident(emplace<AST::simple_type>(t, p)._ident);
    } else if (la->kind == KwArray) {
        arrayType(t);
    } else if (la->kind == KwRecord) {
        auto &record = emplace<AST::class_type>(t, p);
        record._flags = AST::ClassIsRecord;
        get();
        record._sections.append(AST::class_section(here()));
        varDeclList(record._sections.last()._var_decls, 0);
        expect(KwEndRecord);
    } else if (la->kind == KwClass) {
        stClass(t);
    } else {
        synErr(QStringLiteral("invalid StType"));
    }
}

void Parser::arrayType(AST::type &t)
{
    auto &array = emplace<AST::array_type>(t, here());
    get();
    expect(TokOpenBracket);
    array._array_ranges.append(AST::array_range());
    arrayRange(array._array_ranges.last());
    while (la->kind == TokComma) {
        get();
        array._array_ranges.append(AST::array_range());
        arrayRange(array._array_ranges.last());
    }
    expect(TokCloseBracket);
    expect(KwOf);
    type(array._type);
}

void Parser::arrayRange(AST::array_range &range)
{
    range.position = here();
    // Whether the first expression is the low or the high bound shows only after it has been read.
    // "[10]" leaves 10 in _boundHigh with _hasLow unset; for "[1..10]" the 1 is first read as
    // high, handed to _boundLow by takeSum, and then 10 is read as high.
    expr(range._boundHigh);
    if (la->kind != TokDotdot)
        return;
    get();
    range._hasLow = true;
    takeSum(range._boundLow, range._boundHigh);
    expr(range._boundHigh);
}

namespace {

// Visibility keyword to section value, or -1.
int visibility(int kind)
{
    // The -1 is what ends the section loops of pascalClass and stClass.
    switch (kind) {
    case KwPublic: return AST::SectionPublic;
    case KwProtected: return AST::SectionProtected;
    case KwPrivate: return AST::SectionPrivate;
    default: return -1;
    }
}

} // namespace

void Parser::pascalClass(AST::type &t)
{
    auto &cls = emplace<AST::class_type>(t, here());
    get();
    // Parent, compress and attribute are each optional but are accepted only in this order.
    if (la->kind == TokOpenPar) {
        get();
        ident(cls._parent);
        expect(TokClosePar);
    }
    if (la->kind == KwCompress) {
        get();
        cls._compress = true;
    }
    if (la->kind == TokOpenBracket) {
        get();
        ident(cls._attribute);
        expect(TokCloseBracket);
    }
    // Members before any visibility keyword go into this first section, which keeps its default
    // flags; each keyword then opens a section of its own, even when it repeats an earlier one.
    cls._sections.append(AST::class_section(here()));
    classSection(cls._sections.last());
    for (int v = visibility(la->kind); v >= 0; v = visibility(la->kind)) {
        cls._sections.append(AST::class_section(here()));
        cls._sections.last()._flags = v;
        get();
        classSection(cls._sections.last());
    }
    expect(KwEnd);
}

void Parser::classSection(AST::class_section &section)
{
    // Fields must come before methods. A field after a method ends the section, and the caller
    // then reports the missing END.
    if (isIdentKind(la->kind))
        varDeclList(section._var_decls, 0);
    while (la->kind == KwFunction || la->kind == KwConstructor || la->kind == KwDestructor) {
        section._proc_fwd_decls.append(AST::proc_def(here()));
        AST::proc_def &def = section._proc_fwd_decls.last();
        // Only the method's heading is read here, ended by a semicolon; no body follows it inside
        // the class.
        def._isForward = true;
        procDecl(def._proc_decl);
        expect(TokSemicol);
        // Override has to stand before overload when both are given, each with its own semicolon.
        if (la->kind == KwOverride) {
            get();
            def._proc_decl._flags |= AST::ProcOverride;
            expect(TokSemicol);
        }
        if (la->kind == KwOverload) {
            get();
            def._proc_decl._flags |= AST::ProcOverload;
            expect(TokSemicol);
        }
    }
}

void Parser::stClass(AST::type &t)
{
    auto &cls = emplace<AST::class_type>(t, here());
    get();
    // This form takes an attribute but no parent class and no compress, and it closes with
    // END_CLASS.
    if (la->kind == TokOpenBracket) {
        get();
        ident(cls._attribute);
        expect(TokCloseBracket);
    }
    cls._sections.append(AST::class_section(here()));
    stClassSection(cls._sections.last());
    for (int v = visibility(la->kind); v >= 0; v = visibility(la->kind)) {
        cls._sections.append(AST::class_section(here()));
        cls._sections.last()._flags = v;
        get();
        stClassSection(cls._sections.last());
    }
    expect(KwEndClass);
}

void Parser::stClassSection(AST::class_section &section)
{
    if (isIdentKind(la->kind))
        varDeclList(section._var_decls, 0);
    while (la->kind == KwFunction || la->kind == KwFunctionBlock) {
        section._proc_fwd_decls.append(AST::proc_def());
        // Methods are read with their full bodies, unlike the bare headings in classSection, so
        // _isForward is not set.
        stProcDef(section._proc_fwd_decls.last());
    }
}

} // namespace PascalLike
