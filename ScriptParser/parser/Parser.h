#pragma once

#include "ast/AST.h"

#include <QString>

class CodeMessageList;
struct BlockToken;

namespace PascalLike {

class Scanner;
struct Token;

// Recursive-descent parser of the script language with one token of
// look-ahead. Syntax errors go to the message list; parse() always returns
// and leaves a complete, possibly partial, tree in `result`.
class Parser
{
public:
    // Deeper nesting of expressions, types and statements is refused with a
    // compile error, so no script can exhaust the stack.
    static constexpr int maxNesting = 200;
    // Longest operator chain in one expression (its tree is as deep).
    static constexpr int maxChain = 1000;

    Parser(Scanner *scanner, CodeMessageList *errors);
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // The caller has assigned the text to the scanner and reset it.
    void parse();

    // One token step; also used to walk tokens without parsing.
    void get();

    // Walks the scanner's text from its start and appends one record per
    // token, for the editors' colouring and indentation.
    void collectBlockTokens(QList<BlockToken> &out);

    AST::pascalSource result;
    int scriptIndex = 0;

    Token *t = nullptr;  // consumed last
    Token *la = nullptr; // look-ahead

private:
    // Counts one nesting level for its lifetime; false when too deep.
    class Nesting
    {
    public:
        explicit Nesting(Parser &parser) : m_parser(parser), m_entered(parser.enter()) {}
        ~Nesting()
        {
            if (m_entered)
                m_parser.leave();
        }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        Parser &m_parser;
        bool m_entered;
    };

    bool expect(int kind);
    void synErr(const QString &text);
    void expectedErr(int kind);
    SourcePosition here() const;
    bool enter();
    void leave() { --m_depth; }
    void limitErr(const QString &text);

    // Program structure and declarations.
    void pascal();
    void stDeclPart(AST::decl_part &part);
    void stProcDef(AST::proc_def &def);
    void programBody(AST::proc_def &def);
    void stVarDecl(AST::decl_part_list &list);
    void stParamDecl(QList<AST::formal_param> &params);
    void varDeclList(QList<AST::var_decl> &list, int flags);
    void varDecl(AST::var_decl &decl);
    void formalParams(QList<AST::formal_param> &params);
    void formalParam(AST::formal_param &param);
    void procDecl(AST::proc_decl &decl);
    void type(AST::type &t);
    void stType(AST::type &t);
    void arrayType(AST::type &t);
    void arrayRange(AST::array_range &range);
    void pascalClass(AST::type &t);
    void stClass(AST::type &t);
    void classSection(AST::class_section &section);
    void stClassSection(AST::class_section &section);
    void ident(AST::ident &id);

    // Statements.
    void statementSeq(AST::sequence &seq);
    void statement(AST::statement &st);
    void branch(AST::statement &st);
    void switchSt(AST::statement &st);
    void forSt(AST::statement &st);
    void ifSt(AST::statement &st);
    void whileSt(AST::statement &st);
    void internalfSt(AST::statement &st);
    void caseList(QList<AST::case_list_elem> &list);
    void caseListElem(AST::case_list_elem &elem);
    void writeList(AST::write_list &list);
    void writeParam(AST::write_param &param);
    bool isAssignment();
    bool isNamedElement();

    // Expressions.
    void expr(AST::expr &e);
    void binaryLevel(AST::expr &e, int level);
    void simpleExpr(AST::expr &e);
    void primary(AST::expr &e);
    void primaryExpr(AST::primary &p);
    void primaryAccessor(AST::primary &p);
    void internalExpr(AST::primary &p);
    void constant(AST::constant &c);
    void cString(AST::constant &c);
    void exprList(AST::expr_list &list, bool names = true);
    qint64 integerValue(int base, int prefixLength);

    Scanner *m_scanner;
    CodeMessageList *m_errors;
    Token *m_dummyToken;
    int m_errDist = 2;
    int m_minErrDist = 2;
    int m_depth = 0;
    int m_exprDepth = 0;
    int m_chain = 0; // operators of the outermost expression being read
    bool m_limitReported = false;
};

} // namespace PascalLike
