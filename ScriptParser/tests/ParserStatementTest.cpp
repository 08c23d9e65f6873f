/*
 * Checks syntax error messages, statements and declarations by parsing small scripts and reading
 * the tree node by node. A table pins the text and position of the messages for wrong scripts, and
 * two tests look at the parser itself, used twice and given an empty text. Statement tests wrap a
 * body into a program with statementScript and pick its single statement with onlyStatement;
 * declaration tests spell out whole scripts. The references they take point into a Parsed, so a
 * result that several checks read is first kept in a local.
 */
#include "ParseHelpers.h"

#include <gtest/gtest.h>

using namespace ParseHelpers;

namespace {

struct ErrorCase
{
    const char *script;
    const char *messages; // full text form, "|" between messages
};

class SyntaxErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(SyntaxErrors, ReportExactTextsAndPositions)
{
    const Parsed parsed = parseScript(QString::fromUtf8(GetParam().script));
    // An empty expected text means the script must parse without a message.
    EXPECT_EQ(parsed.messages.join(QLatin1Char('|')), QString::fromUtf8(GetParam().messages));
    // Messages and errors must match in number, so a warning or a note among the messages would
    // fail here.
    EXPECT_EQ(parsed.errors, parsed.messages.size());
}

// Lines and columns count from 1, and a position is that of the token the parser could not accept.
// In "PROGRAM P VAR END_VAR" the name is missing where END_VAR starts, at 1:15. In the FOR row the
// first error is at UPTO in column 22 and the next at DO in column 29, two tokens later. The last
// row has "\r\n" as one line break, and 2:8 is the opening quote of the unclosed string.
INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxErrors,
    ::testing::Values(
        ErrorCase{"", ""}, ErrorCase{"PROGRAM P END_PROGRAM", ""},
        ErrorCase{"FUNCTION F : INT END_FUNCTION;", "Error: 1:30: EOF expected"},
        // the missing type fails at the same token and is not reported again
        ErrorCase{"FUNCTION F END_FUNCTION", "Error: 1:12: colon expected"},
        ErrorCase{"TYPE T : (A, B) END_TYPE", "Error: 1:10: invalid StType"},
        ErrorCase{"PROGRAM P VAR END_VAR END_PROGRAM", "Error: 1:15: invalid Ident"},
        ErrorCase{"FUNCTION_BLOCK FB VAR_INPUT END_VAR END_FUNCTION_BLOCK", "Error: 1:29: invalid Ident"},
        ErrorCase{"FUNCTION F : INT VAR x : INT := ; END_VAR END_FUNCTION", "Error: 1:33: invalid Var_decl"},
        ErrorCase{"PROGRAM P VAR x : INT := (1 + 2); END_VAR END_PROGRAM", "Error: 1:27: invalid Ident"},
        // compound assignments are scanned but accepted by no rule
        ErrorCase{"PROGRAM P x += 1; END_PROGRAM", "Error: 1:13: END_PROGRAM expected"},
        ErrorCase{"PROGRAM P return(1); END_PROGRAM", "Error: 1:18: CLOSEPAR expected"},
        ErrorCase{"PROGRAM P (a).b := 1; END_PROGRAM", "Error: 1:14: LET expected"},
        ErrorCase{"PROGRAM P CASE x OF 1..5: y := 1; END_CASE END_PROGRAM", "Error: 1:22: colon expected"},
        ErrorCase{"PROGRAM P CASE x OF 1: y := 1; END_PROGRAM", "Error: 1:32: invalid Switchst"},
        ErrorCase{"PROGRAM P - -x; END_PROGRAM", "Error: 1:11: invalid Internalfst"},
        ErrorCase{"PROGRAM P x := - -x; END_PROGRAM", "Error: 1:18: invalid PrimaryExpr"},
        ErrorCase{"PROGRAM P y := ; END_PROGRAM", "Error: 1:16: invalid SimpleExpr"},
        ErrorCase{"PROGRAM P WHILE x DO y := 1; END_PROGRAM", "Error: 1:30: END_WHILE expected"},
        ErrorCase{"PROGRAM P IF a THEN x := 1; END_PROGRAM", "Error: 1:29: END_IF expected"},
        // a second error is reported only two tokens after the first
        ErrorCase{"PROGRAM P FOR i := 1 UPTO 3 DO END_FOR; END_PROGRAM",
                  "Error: 1:22: invalid Forst|Error: 1:29: END_FOR expected"},
        ErrorCase{"PROGRAM P x := f(a b : 1); END_PROGRAM", "Error: 1:20: invalid ExprList"},
        ErrorCase{"PROGRAM P x := (:= 1); END_PROGRAM", "Error: 1:17: invalid Ident"},
        // a call's list is read only when an expression starts
        ErrorCase{"PROGRAM P x := f(:= 1); END_PROGRAM", "Error: 1:18: CLOSEPAR expected"},
        ErrorCase{"PROGRAM P y := x.1; END_PROGRAM", "Error: 1:18: invalid IdentRW"},
        ErrorCase{"PROGRAM P WriteLn(a : ); END_PROGRAM", "Error: 1:23: invalid Constant"},
        ErrorCase{"PROGRAM P y := x[1; END_PROGRAM", "Error: 1:21: invalid SimpleExpr"},
        ErrorCase{"PROGRAM P y := x[1 END_PROGRAM", "Error: 1:20: \"]\" expected"},
        ErrorCase{"TYPE C : CLASS x : INT; BEGIN END_CLASS END_TYPE", "Error: 1:25: END_CLASS expected"},
        ErrorCase{"PROGRAM P VAR c : CLASS x : INT; BEGIN END; END_VAR END_PROGRAM",
                  "Error: 1:34: END_ expected|Error: 1:45: END_PROGRAM expected"},
        ErrorCase{"PROGRAM P VAR m : CLASS FUNCTION M(; ) : INT; END; END_VAR END_PROGRAM",
                  "Error: 1:36: invalid Formal_params"},
        ErrorCase{"PROGRAM P VAR m : CLASS FUNCTION M(a : INT; ) : INT; END; END_VAR END_PROGRAM",
                  "Error: 1:45: invalid Formal_param"},
        ErrorCase{"PROGRAM P VAR x : ; END_VAR END_PROGRAM", "Error: 1:19: invalid Type"},
        ErrorCase{"PROGRAM P x := 1 $ END_PROGRAM", "Error: 1:18: END_PROGRAM expected"},
        ErrorCase{"PROGRAM P\r\n  x := 'open\r\nEND_PROGRAM", "Error: 2:8: invalid SimpleExpr"}));

TEST(Parser, EachParseReportsItsOwnFirstError)
{
    // One parser, scanner and message list serve two texts, so the messages add up while the
    // parser's error state has to start afresh.
    CodeMessageList messages;
    PascalLike::Scanner scanner;
    PascalLike::Parser parser(&scanner, &messages);
    scanner.text = QStringLiteral("PROGRAM P END_PROGRAM;");
    // The scanner is reset after it gets a text and before the parse; the second message at 1:1
    // shows that positions start over.
    scanner.reset();
    parser.parse();
    scanner.text = QStringLiteral("; PROGRAM Q END_PROGRAM");
    scanner.reset();
    parser.parse();
    QStringList texts;
    for (const AST::CodeMessage &m : messages.messages())
        texts << m.toString(true);
    // The second error sits on the very first token, where an error distance left over from the
    // first parse could hide it.
    EXPECT_EQ(texts, QStringList({"Error: 1:22: EOF expected", "Error: 1:1: EOF expected"}));
    // The result belongs to the latest parse: P from the first text is gone, and Q stands behind
    // the wrong semicolon and was not read.
    EXPECT_EQ(parser.result.get<AST::stProgram>()._hasProgram, false);
}

TEST(Parser, EmptyTextGivesAnEmptyStructuredTextScript)
{
    const Parsed parsed = parseScript(QString());
    // Kind 3 is the one program() reads as stProgram, so this has to hold before the checks that
    // call it.
    ASSERT_EQ(parsed.tree.which(), 3);
    // No token was read, so the tree has no place in the text.
    EXPECT_TRUE(parsed.tree.position.isUnknown());
    EXPECT_TRUE(program(parsed)._decl_part_list._parts.isEmpty());
    EXPECT_FALSE(program(parsed)._hasProgram);
    EXPECT_TRUE(parsed.messages.isEmpty());
}

const AST::statement &onlyStatement(const Parsed &parsed)
{
    // Static, so the returned reference stays valid when there is not exactly one statement.
    // Otherwise the reference points into parsed, which must outlive it.
    static const AST::statement none;
    const auto &statements = programStatements(parsed);
    return statements.size() == 1 ? statements[0] : none;
}

Parsed statementScript(const char *body)
{
    return parseScript(QStringLiteral("PROGRAM P\n") + QString::fromUtf8(body) + QStringLiteral("\nEND_PROGRAM"));
}

// Both forms can begin alike: "f(a).b := 1" starts as the call f(a) does, and the ":=" behind the
// whole access path decides.
TEST(Statements, AssignmentOrCallDecidedByLookAhead)
{
    const Parsed assign = statementScript("x.y[i] := 1;");
    ASSERT_TRUE(assign.messages.isEmpty());
    const auto &a = onlyStatement(assign).get<AST::assignmentst>();
    EXPECT_EQ(exprText(a._left), QStringLiteral("x.y[i]"));
    // The position is kept on the assignment node and not on the statement that wraps it.
    EXPECT_TRUE(onlyStatement(assign).position.isUnknown());
    EXPECT_EQ(a.position, SourcePosition(0, 2, 1));

    // The temporary Parsed lives to the end of the full expression, by which time exprText has
    // made its own string.
    EXPECT_EQ(exprText(onlyStatement(statementScript("f(a).b := 1")).get<AST::assignmentst>()._left),
              QStringLiteral("f(a).b"));
    // The first ":=" assigns, and the "=" behind it is a comparison inside the right side.
    EXPECT_EQ(exprText(onlyStatement(statementScript("a := b = c")).get<AST::assignmentst>()._right),
              QStringLiteral("(b = c)"));

    // The ":=" inside the parentheses names an argument and must not turn the call into an
    // assignment.
    const Parsed call = statementScript("f(x := 1);");
    ASSERT_TRUE(call.messages.isEmpty());
    const auto &p = onlyStatement(call).get<AST::procst>()._primary;
    EXPECT_EQ(primaryText(p), QStringLiteral("f(x:=1)"));

    const Parsed incScript = statementScript("inc(x);");
    const auto &inc = onlyStatement(incScript).get<AST::procst>()._primary;
    // As a statement, inc is still the built-in function node, wrapped in a procst, and not a name
    // with a call accessor.
    EXPECT_EQ(inc.get<AST::internalexpr>()._type, AST::IeInc);

    const Parsed emptyCall = statementScript("f();");
    const auto &empty = onlyStatement(emptyCall).get<AST::procst>()._primary;
    // Empty parentheses leave a call accessor without arguments, which keeps "f()" apart from a
    // bare "f".
    ASSERT_EQ(empty._accessors.size(), 1);
    EXPECT_TRUE(empty._accessors[0].get<AST::call_expr>()._args._exprs.isEmpty());
}

TEST(Statements, IfBranchesAreCompoundStatements)
{
    const Parsed withElse = statementScript("IF a THEN ELSE END_IF");
    ASSERT_TRUE(withElse.messages.isEmpty());
    const auto &i = onlyStatement(withElse).get<AST::ifst>();
    // A branch without statements is still a compound statement, so THEN and ELSE are present here
    // and merely empty.
    EXPECT_TRUE(i._if.get<AST::compoundst>()._sequence._statements.isEmpty());
    EXPECT_TRUE(i._else.get<AST::compoundst>()._sequence._statements.isEmpty());

    // The inner IF has its own END_IF. ELSE IF is no chain of conditions but an ordinary IF inside
    // the else branch.
    const Parsed nested = statementScript("IF a THEN x := 1; ELSE IF b THEN x := 2; END_IF; END_IF;");
    ASSERT_TRUE(nested.messages.isEmpty());
    const auto &outer = onlyStatement(nested).get<AST::ifst>();
    EXPECT_TRUE(outer._else.get<AST::compoundst>()._sequence._statements[0].getIf<AST::ifst>());
    // Without ELSE the node itself is empty, which differs from an ELSE without statements as
    // checked above.
    EXPECT_TRUE(onlyStatement(statementScript("IF a THEN x := 1; END_IF")).get<AST::ifst>()._else.isEmpty());
}

TEST(Statements, CaseListsLabelsAndElse)
{
    const Parsed parsed = statementScript("CASE s OF IDLE: y := 1; RUN, STOP: y := 2; ELSE y := 0; END_CASE");
    ASSERT_TRUE(parsed.messages.isEmpty());
    const auto &sw = onlyStatement(parsed).get<AST::switchst>();
    EXPECT_EQ(exprText(sw._case), QStringLiteral("s"));
    ASSERT_EQ(sw._case_list.size(), 2);
    EXPECT_EQ(listText(sw._case_list[0]._expr_list), QStringLiteral("IDLE"));
    // In a call, "b : 2" names an argument. Here the colon after IDLE ends the labels, so no name
    // may be stored.
    EXPECT_TRUE(sw._case_list[0]._expr_list._idents.isEmpty());
    // Labels that share a branch stay together in one list, so three labels give two entries.
    EXPECT_EQ(listText(sw._case_list[1]._expr_list), QStringLiteral("RUN, STOP"));
    EXPECT_TRUE(sw._case_list[1].position.isUnknown());
    EXPECT_EQ(sw._else._statements.size(), 1);

    // "otherwise" may stand for ELSE and "end" for END_CASE. Branch 1 holds nothing but a
    // semicolon, which is accepted.
    const Parsed otherwise = statementScript("case s of 1: ; otherwise x := 1; end;");
    ASSERT_TRUE(otherwise.messages.isEmpty());
    EXPECT_EQ(onlyStatement(otherwise).get<AST::switchst>()._else._statements.size(), 1);
}

TEST(Statements, LoopsAndJumps)
{
    // One REPEAT ends right after its condition and the other with END_REPEAT. Both forms must
    // parse, and exit takes empty parentheses.
    const Parsed parsed = statementScript(
        "FOR i := 10 DOWNTO 1 DO x := i; END_FOR;\n"
        "WHILE x > 0 DO x := x - 1; continue; END_WHILE;\n"
        "REPEAT x := x + 1; UNTIL x > 10;\n"
        "REPEAT UNTIL TRUE END_REPEAT;\n"
        "break; exit(); return;");
    ASSERT_TRUE(parsed.messages.isEmpty()) << parsed.messages.join('\n').toStdString();
    const auto &statements = programStatements(parsed);
    // FOR, WHILE, two REPEATs, break, exit and return make seven. The size is asserted first
    // because the checks below index the list.
    ASSERT_EQ(statements.size(), 7);
    const auto &loop = statements[0].get<AST::forst>();
    EXPECT_EQ(loop._ident._ident, QStringLiteral("i"));
    EXPECT_TRUE(loop._downto);
    EXPECT_EQ(exprText(loop._fromExpr) + QLatin1Char(' ') + exprText(loop._toExpr), QStringLiteral("10 1"));
    EXPECT_EQ(loop._statement.get<AST::compoundst>()._sequence._statements.size(), 1);
    // The assignment and the continue.
    EXPECT_EQ(statements[1].get<AST::whilest>()._statement.get<AST::compoundst>()._sequence._statements.size(), 2);
    EXPECT_EQ(exprText(statements[2].get<AST::repeatst>()._expr), QStringLiteral("(x > 10)"));
    EXPECT_EQ(statements[4].get<AST::internalfst>()._type, AST::IsBreak);
    EXPECT_EQ(statements[5].get<AST::internalfst>()._type, AST::IsExit);
    // return and exit are the same node type, so later stages cannot tell them apart in the tree.
    EXPECT_EQ(statements[6].get<AST::internalfst>()._type, AST::IsExit);
}

TEST(Statements, WriteReadStrWithOnInherited)
{
    const Parsed parsed = statementScript(
        "WriteLn('n=', n:5); write(a:1:2); readln(a, b); read(c); str(x);\n"
        "with a.b do c := 1; on E : INT do exit; inherited Create; begin x := 1; y := 2 end;;");
    ASSERT_TRUE(parsed.messages.isEmpty()) << parsed.messages.join('\n').toStdString();
    const auto &s = programStatements(parsed);
    // Five input and output statements, then with, on, inherited and the begin block. The doubled
    // semicolon at the end adds no tenth entry, and with takes just the one statement after do.
    ASSERT_EQ(s.size(), 9);
    const auto &w = s[0].get<AST::writest>();
    EXPECT_TRUE(w._isLn);
    ASSERT_EQ(w._write_list._write_params.size(), 2);
    // The constants after the colons belong to their own argument: n:5 has one, and a:1:2 further
    // down has two.
    ASSERT_EQ(w._write_list._write_params[1]._constants.size(), 1);
    EXPECT_EQ(constantText(w._write_list._write_params[1]._constants[0]), QStringLiteral("5"));
    EXPECT_FALSE(s[1].get<AST::writest>()._isLn);
    EXPECT_EQ(s[1].get<AST::writest>()._write_list._write_params[0]._constants.size(), 2);
    EXPECT_TRUE(s[2].get<AST::readst>()._isLn);
    EXPECT_EQ(listText(s[2].get<AST::readst>()._expr_list), QStringLiteral("a, b"));
    EXPECT_TRUE(s[4].getIf<AST::strst>());
    EXPECT_EQ(primaryText(s[5].get<AST::withst>()._primary), QStringLiteral("a.b"));
    // A single statement after do is stored as it is, unlike the IF and loop bodies above, which
    // are compound statements.
    EXPECT_TRUE(s[5].get<AST::withst>()._statement.getIf<AST::assignmentst>());
    EXPECT_EQ(s[6].get<AST::onst>()._type.get().get<AST::simple_type>()._ident._ident, QStringLiteral("INT"));
    EXPECT_EQ(s[7].get<AST::inheritedst>()._ident._ident, QStringLiteral("Create"));
    EXPECT_EQ(s[8].get<AST::compoundst>()._sequence._statements.size(), 2);
}

// One function block goes through the sections of variables: three become parameters, five stay in
// the block, and a statement follows them.
TEST(Declarations, VariablesParametersAndInitializers)
{
    const Parsed parsed = parseScript(QStringLiteral(
        "FUNCTION_BLOCK FB\n"
        "VAR_INPUT i : INT; END_VAR VAR_OUTPUT o : INT; END_VAR VAR_IN_OUT v : INT; END_VAR\n"
        "VAR a, b : INT := 5; p : POINT := (x: 1, y: 2); t : INT <tag>; END_VAR\n"
        "VAR CONST c : INT = 1; END_VAR VAR_RETAIN r : INT; END_VAR VAR_EXTERNAL e : INT; END_VAR\n"
        "VAR_CONST k : INT := 2; END_VAR;\n"
        "x := 1;\n"
        "END_FUNCTION_BLOCK"));
    ASSERT_TRUE(parsed.messages.isEmpty()) << parsed.messages.join('\n').toStdString();
    const auto &fb = program(parsed)._decl_part_list._parts[0].get<AST::proc_def>();
    EXPECT_TRUE(program(parsed)._decl_part_list._parts[0].position.isUnknown());
    EXPECT_EQ(fb._proc_decl._flags, AST::ProcFunctionBlock);
    ASSERT_EQ(fb._proc_decl._formal_params.size(), 3);
    // One row for each of VAR_INPUT, VAR_OUTPUT and VAR_IN_OUT: first the flags of the parameter,
    // then those of the variable declaration inside it. Output and in-out share the first number,
    // so the second is needed to tell them apart.
    const int paramFlags[3][2] = {{0, 1}, {1, 2}, {1, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fb._proc_decl._formal_params[i]._flags, paramFlags[i][0]);
        EXPECT_EQ(fb._proc_decl._formal_params[i].get<AST::var_decl>()._flags, paramFlags[i][1]);
    }
    const auto &parts = fb._block._decl_part_list._parts;
    // VAR, VAR CONST, VAR_RETAIN, VAR_EXTERNAL and VAR_CONST. The three parameter sections are
    // found in _formal_params and are not repeated here.
    ASSERT_EQ(parts.size(), 5);
    const auto &vars = parts[0].get<AST::var_decl_part>()._var_decls;
    // "a, b : INT" is one declaration with two names, so four variables give three entries.
    ASSERT_EQ(vars.size(), 3);
    EXPECT_EQ(vars[0]._idents.size(), 2);
    EXPECT_EQ(exprText(vars[0]._initializer), QStringLiteral("5"));
    ASSERT_EQ(vars[1]._field_initializers.size(), 2);
    EXPECT_EQ(vars[1]._field_initializers[1]._ident._ident, QStringLiteral("y"));
    EXPECT_EQ(exprText(vars[1]._field_initializers[1]._expr), QStringLiteral("2"));
    // "(x: 1, y: 2)" fills the field list and leaves the plain initializer empty.
    EXPECT_TRUE(vars[1]._initializer.isEmpty());
    EXPECT_EQ(vars[2]._attribute._ident, QStringLiteral("tag"));
    // In the order of the sections. VAR CONST and VAR_CONST must give the same flag, though one is
    // two words.
    const int sectionFlags[5] = {0, AST::VarConst, AST::VarRetain, AST::VarExternal, AST::VarConst};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(parts[i].get<AST::var_decl_part>()._var_decls[0]._flags, sectionFlags[i]) << i;
    EXPECT_EQ(fb._block._compoundst._sequence._statements.size(), 1);
}

TEST(Declarations, Types)
{
    const Parsed parsed = parseScript(QStringLiteral(
        "PROGRAM P VAR\n"
        "x : ARRAY [1..10, 5] OF INT; e : (A, B); s : [1..5]; f : file of INT; g : function;\n"
        "q : ^INT; z : set of INT; r : record compress a : INT; end;\n"
        "c : class(Base) compress [pkg] x : INT; function M(var a : INT; const b : INT) : INT; override; overload;\n"
        "  private constructor Create; protected destructor Done; public function T.N : INT; end;\n"
        "END_VAR END_PROGRAM"));
    ASSERT_TRUE(parsed.messages.isEmpty()) << parsed.messages.join('\n').toStdString();
    const auto &decls = program(parsed)._program._block._decl_part_list._parts[0].get<AST::var_decl_part>()._var_decls;
    // The variables in source order: x, e, s, f, g, q, z, r and c. The indexes below rely on it.
    ASSERT_EQ(decls.size(), 9);
    const auto &array = decls[0]._type.get<AST::array_type>();
    ASSERT_EQ(array._array_ranges.size(), 2);
    EXPECT_TRUE(array._array_ranges[0]._hasLow);
    // The texts of both bounds run together: "1" and "10" give "110".
    EXPECT_EQ(exprText(array._array_ranges[0]._boundLow) + exprText(array._array_ranges[0]._boundHigh), QStringLiteral("110"));
    // A lone bound is the high one, so [5] has no low bound and its expression stays empty.
    EXPECT_FALSE(array._array_ranges[1]._hasLow);
    EXPECT_TRUE(array._array_ranges[1]._boundLow.isEmpty());
    EXPECT_EQ(exprText(array._array_ranges[1]._boundHigh), QStringLiteral("5"));
    // Kind numbers in the order of the variables. The last two are equal because a record and a
    // class share class_type and differ in their flags.
    const int kinds[] = {2, 7, 6, 4, 8, 5, 3, 9, 9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(decls[i]._type.which(), kinds[i]) << i;
    const auto &record = decls[7]._type.get<AST::class_type>();
    EXPECT_EQ(record._flags, AST::ClassIsRecord);
    EXPECT_TRUE(record._compress);
    const auto &cls = decls[8]._type.get<AST::class_type>();
    EXPECT_EQ(cls._flags, 0);
    EXPECT_EQ(cls._parent._ident, QStringLiteral("Base"));
    EXPECT_EQ(cls._attribute._ident, QStringLiteral("pkg"));
    // The members before a visibility word form the first section, then private, protected and
    // public open one each.
    ASSERT_EQ(cls._sections.size(), 4);
    const auto &m = cls._sections[0]._proc_fwd_decls[0];
    // Inside a variable's class type a method is a heading without a body, which marks it as
    // forward.
    EXPECT_TRUE(m._isForward);
    // The words after the heading, "override; overload;", are added to the flags of the method
    // before them.
    EXPECT_EQ(m._proc_decl._flags, AST::ProcFunction | AST::ProcOverride | AST::ProcOverload);
    ASSERT_EQ(m._proc_decl._formal_params.size(), 2);
    EXPECT_EQ(m._proc_decl._formal_params[0]._flags, AST::ParamByReference);
    EXPECT_EQ(m._proc_decl._formal_params[1]._flags, AST::ParamConst);
    // Section order is unnamed, private, protected, public. The unnamed and the public section
    // both have 0, private has 2 and protected 1.
    const int visibility[] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cls._sections[i]._flags, visibility[i]);
    EXPECT_EQ(cls._sections[1]._proc_fwd_decls[0]._proc_decl._flags, AST::ProcConstructor);
    EXPECT_EQ(cls._sections[2]._proc_fwd_decls[0]._proc_decl._flags, AST::ProcDestructor);
    // In "T.N" the part before the dot goes to _class and the part behind it to _ident.
    const auto &qualified = cls._sections[3]._proc_fwd_decls[0]._proc_decl;
    EXPECT_EQ(qualified._class._ident + QLatin1Char('.') + qualified._ident._ident, QStringLiteral("T.N"));
}

TEST(Declarations, StructuredTextClassesAndRecords)
{
    const Parsed parsed = parseScript(QStringLiteral(
        "TYPE Point : CLASS [tag] x, y : REAL;\n"
        "  FUNCTION Len : REAL Len := x; END_FUNCTION\n"
        "PRIVATE FUNCTION_BLOCK Step x := x + 1; END_FUNCTION_BLOCK END_CLASS END_TYPE\n"
        "TYPE R : RECORD a : INT; b : ARRAY [0..3] OF BYTE; END_RECORD END_TYPE\n"
        "TYPE Alias : INT END_TYPE\n"
        "PROGRAM P END_PROGRAM"));
    ASSERT_TRUE(parsed.messages.isEmpty()) << parsed.messages.join('\n').toStdString();
    const auto &parts = program(parsed)._decl_part_list._parts;
    // One part for each TYPE block. The program is not among them and is reached through _program.
    ASSERT_EQ(parts.size(), 3);
    const auto &point = parts[0].get<AST::type_def_part>()._type_defs[0];
    EXPECT_EQ(point._ident._ident, QStringLiteral("Point"));
    const auto &cls = point._type.get<AST::class_type>();
    EXPECT_EQ(cls._attribute._ident, QStringLiteral("tag"));
    ASSERT_EQ(cls._sections.size(), 2);
    // "x, y : REAL" is one declaration.
    EXPECT_EQ(cls._sections[0]._var_decls.size(), 1);
    // Len has its body inside the class, so it is a full definition and not a forward heading as
    // in the test above.
    EXPECT_FALSE(cls._sections[0]._proc_fwd_decls[0]._isForward);
    EXPECT_EQ(cls._sections[1]._flags, AST::SectionPrivate);
    EXPECT_EQ(cls._sections[1]._proc_fwd_decls[0]._proc_decl._flags, AST::ProcFunctionBlock);
    const auto &record = parts[1].get<AST::type_def_part>()._type_defs[0]._type.get<AST::class_type>();
    EXPECT_EQ(record._flags, AST::ClassIsRecord);
    EXPECT_EQ(record._sections[0]._var_decls.size(), 2);
    // An alias keeps the name of its target as a simple type, next to the class types of the other
    // two parts.
    EXPECT_TRUE(parts[2].get<AST::type_def_part>()._type_defs[0]._type.getIf<AST::simple_type>());
    EXPECT_TRUE(program(parsed)._hasProgram);
    // A program sets none of the Proc flags that functions and function blocks carry.
    EXPECT_EQ(program(parsed)._program._proc_decl._flags, 0);
}

} // namespace
