// Statement lowering of the VM back end: layouts and jump offsets of every
// statement kind, placeholder patching in nested loops, and the statement
// messages. Listings are compared without their "@line:column" suffix.

#include "GoldenListing.h"
#include "ParseHelpers.h"
#include "vm/VmListing.h"

#include "ast/CodeMessageList.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"
#include "vm/VmInstruction.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The tests compile small scripts in memory and compare the generated instructions and messages
// with text written out by hand. lowerProgram is the common path: it parses a script, feeds the
// declarations and then the program body to one CodeGenerator, and returns the listing and
// messages in this struct. Two table-driven suites build on it, one for instruction layouts and
// one for messages, and single tests cover nesting, ignored values and WITH. Two further tests
// skip the parser and work on hand-made nodes and code blocks, and the last one runs the golden
// listings from disk.
struct Lowered
{
    // Stays empty when lowerProgram stops after parsing, so a test that loops over the lines has
    // to check for that first.
    QStringList lines;    // the PROGRAM block's code
    QStringList messages; // full text form
    // Parser errors only. What the generator reports appears in messages and leaves this at 0.
    int syntaxErrors = 0;
};

QStringList withoutPositions(const QString& listing)
{
    // The minus signs are optional parts of the pattern, so negative positions are stripped too.
    // Only one blank goes with the suffix, which is why an instruction without operands keeps its
    // column padding and is expected as "RET" plus three blanks. Trailing "label=" and "target="
    // texts stay and are compared.
    static const QRegularExpression position(QStringLiteral(" @-?\\d+:-?\\d+$"));
    // Skipping empty parts drops the piece after a final newline and turns an empty listing into
    // an empty list instead of a list with one empty line.
    QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(position);
    return lines;
}

// Compiles the declarations, then the PROGRAM block as a routine; only the
// program's code is listed.
Lowered lowerProgram(const QString& text)
{
    Lowered out;
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text);
    out.syntaxErrors = parsed.errors;
    // Alternative 3 is the one that ParseHelpers::program is used on below. A tree of another kind
    // returns early with syntaxErrors still 0, so a test that checks only the error count would
    // not notice; the missing lines show it.
    if (parsed.errors != 0 || parsed.tree.which() != 3) {
        out.messages = parsed.messages;
        return out;
    }
    // A reference into parsed, which therefore has to live until both compile calls are done.
    const AST::stProgram& program = ParseHelpers::program(parsed);
    // The generator receives the addresses of this list and of the registry, so both are declared
    // before it and destroyed after it. They are new for each call, which keeps messages and
    // symbols of one script out of the next.
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // Has to come before the body, which may use the types and functions declared here. Messages
    // from both steps end up in the same list. VAR blocks written after the PROGRAM line belong to
    // the body, so their initial pushes show up in its listing.
    generator.compileDeclarations(program._decl_part_list);
    const CodeBlockPair routine = generator.compile(program._program);
    out.lines = withoutPositions(vmListing(routine.code));
    for (const AST::CodeMessage& m : messages.messages())
        out.messages << m.toString(true);
    return out;
}

// x, y: int32 at offsets 0 and 1, b: bool at 2, all of level 1.
const char* const kVars = "VAR x : INT; y : INT; b : BOOL; END_VAR\n";
// One push per variable of kVars, in declaration order. The listing names the routine in lower
// case: "PROGRAM Main" gives label=main on instruction 0. A change to kVars needs matching changes
// here and in X, Y and B; the first statement's index follows from the size of this list.
const QStringList kInit = {
    QStringLiteral("0 PUSH   int32:0 int32:1 label=main"),
    QStringLiteral("1 PUSH   int32:0 int32:1"),
    QStringLiteral("2 PUSH   bool:false int32:1"),
};

// The first operand is the variable's offset. The third is 1 for these scalars and becomes 2 for
// the two-field record used in the later tests, so it follows the size of the type.
const char* const X = "REF    int32:0 int32:1 int32:1 bool:true";
const char* const Y = "REF    int32:1 int32:1 int32:1 bool:true";
const char* const B = "REF    int32:2 int32:1 int32:1 bool:true";

// One row of the layout table. The body is placed between the kVars declarations and END_PROGRAM,
// so it can use only x, y and b.
struct LayoutCase
{
    const char* name;
    const char* body;
    QStringList code; // after the three initial pushes, without indexes
};

// Indexes are added here so that the table rows stay independent of how many pushes come before
// them. With first = 3, the second entry of a row is listed as instruction 4.
QString numbered(const QStringList& code, int first)
{
    QStringList lines;
    for (int i = 0; i < code.size(); ++i)
        lines << QStringLiteral("%1 %2").arg(first + i).arg(code[i]);
    return lines.join(QLatin1Char('\n'));
}

// Integer literals are pushed as int64 even when the target is an INT, so x := 1 expects "PUSH
// int64:1 int32:1".
QString push(qint64 v)
{
    return QStringLiteral("PUSH   int64:%1 int32:1").arg(v);
}

// The form for a source that is a literal or a computed value. When the source is itself a
// reference, as in x := y, the first operand is 3 instead, and the rows spell that out.
const QString kMovs = QStringLiteral("MOVS   int32:1 int32:1");

class StatementLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

// Compares the complete listing, so an extra, missing or reordered instruction fails as well as a
// wrong operand. Joining the lines into one string makes a failure print both listings in full.
TEST_P(StatementLayoutTest, EmitsLayout)
{
    const LayoutCase& c = GetParam();
    const Lowered lowered =
        lowerProgram(QStringLiteral("PROGRAM Main\n") + QLatin1String(kVars) + QLatin1String(c.body)
                     + QStringLiteral("\nEND_PROGRAM\n"));
    // Stops here on a script that does not parse, showing the parser's messages rather than a
    // confusing difference against an empty listing.
    ASSERT_EQ(lowered.syntaxErrors, 0) << lowered.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QString());
    QStringList code = c.code;
    // The routine ends with its own RET after the statements, even when the last statement is
    // already a return. It is also where a jump past the end of the tested statement lands: in
    // IfWithoutElseHasOneJump, FJMP is instruction 4 and its offset 4 leads to the RET at 8.
    code << QStringLiteral("RET   ");
    const QString expected = kInit.join(QLatin1Char('\n')) + QLatin1Char('\n') + numbered(code, kInit.size());
    EXPECT_EQ(lowered.lines.join(QLatin1Char('\n')), expected);
}

// Jump offsets count from the jump's own index, so they do not depend on the initial pushes. In
// the WHILE row, counted from 0, FJMP at 3 with 17 leads to 20, just past the closing JMP;
// continue at 13 with -13 returns to the condition at 0, and break at 18 with 2 also reaches 20.
// FOR differs: its closing JMP at 19 with -12 returns to the body at 7 and skips the entry test.
// Operand types are compared too: the exits of WHILE and FOR are uint32, other jumps int32.
const LayoutCase kLayouts[] = {
    {"IfWithoutElseHasOneJump", "IF b THEN x := 1; END_IF;",
     {B, "FJMP   int32:4", X, push(1), kMovs}},
    {"IfWithElseHasTwoJumps", "IF b THEN x := 1; ELSE x := 2; END_IF;",
     {B, "FJMP   int32:5", X, push(1), kMovs, "JMP    int32:4", X, push(2), kMovs}},
    {"EmptyThenStillJumps", "IF b THEN ELSE x := 2; END_IF;",
     {B, "FJMP   int32:2", "JMP    int32:4", X, push(2), kMovs}},
    {"AssignVariableToVariable", "x := y;", {X, Y, "MOVS   int32:3 int32:1"}},
    // x + 1 takes the literal's int64 type, so the increment is an int64 add.
    {"WhileWithBreakAndContinue",
     "WHILE x < 10 DO x := x + 1; IF x = 5 THEN continue; END_IF; IF x = 8 THEN break; END_IF; END_WHILE;",
     {X, push(10), "BINOP  int32:16 int32:9 int32:0", "FJMP   uint32:17",
      X, X, push(1), "BINOP  int32:0 int32:9 int32:0", kMovs,
      X, push(5), "BINOP  int32:20 int32:9 int32:0", "FJMP   int32:2", "JMP    int32:-13",
      X, push(8), "BINOP  int32:20 int32:9 int32:0", "FJMP   int32:2", "JMP    int32:2",
      "JMP    int32:-19"}},
    {"RepeatJumpsBackWhileFalse", "REPEAT x := x + 1; UNTIL x >= 3 END_REPEAT;",
     {X, X, push(1), "BINOP  int32:0 int32:9 int32:0", kMovs, X, push(3), "BINOP  int32:19 int32:9 int32:0",
      "FJMP   int32:-8"}},
    {"RepeatBreakAndContinue", "REPEAT IF b THEN break; END_IF; continue; UNTIL b END_REPEAT;",
     {B, "FJMP   int32:2", "JMP    int32:4", "JMP    int32:1", B, "FJMP   int32:-5"}},
    // The entry test, then after each pass the test for the last value, so
    // the loop ends on the bound without stepping past it.
    {"ForToTestsEachPass", "FOR x := 1 TO y DO y := y - 1; END_FOR;",
     {X, push(1), kMovs, X, Y, "BINOP  int32:18 int32:7 int32:0", "FJMP   uint32:14",
      Y, Y, push(1), "BINOP  int32:1 int32:9 int32:0", kMovs,
      X, Y, "BINOP  int32:20 int32:7 int32:0", "TJMP   uint32:5",
      X, "UNOP   int32:4 int32:7", "POP    int32:1", "JMP    int32:-12"}},
    {"ForDowntoDecrements", "FOR x := 10 DOWNTO 1 DO END_FOR;",
     {X, push(10), kMovs, X, push(1), "BINOP  int32:19 int32:9 int32:0", "FJMP   uint32:9",
      X, push(1), "BINOP  int32:20 int32:9 int32:0", "TJMP   uint32:5",
      X, "UNOP   int32:5 int32:7", "POP    int32:1", "JMP    int32:-7"}},
    // continue goes to the test for the last value; break leaves after the
    // closing JMP.
    {"ForBreakAndContinue", "FOR x := 1 TO 5 DO IF b THEN continue; END_IF; break; END_FOR;",
     {X, push(1), kMovs, X, push(5), "BINOP  int32:18 int32:9 int32:0", "FJMP   uint32:13",
      B, "FJMP   int32:2", "JMP    int32:2", "JMP    int32:9",
      X, push(5), "BINOP  int32:20 int32:9 int32:0", "TJMP   uint32:5",
      X, "UNOP   int32:4 int32:7", "POP    int32:1", "JMP    int32:-11"}},
    {"CaseLabelsAndElse", "CASE x OF 1: y := 1; 2, 3: y := 2; ELSE y := 3; END_CASE;",
     {X, push(1), "CMPS   int32:0 int32:1", "FJMP   int32:5", Y, push(1), kMovs, "JMP    int32:16",
      X, push(2), "CMPS   int32:0 int32:1", X, push(3), "CMPS   int32:0 int32:1",
      "BINOP  int32:14 int32:0 int32:0", "FJMP   int32:5", Y, push(2), kMovs, "JMP    int32:4",
      Y, push(3), kMovs}},
    {"CaseThreeLabelsTwoOrs", "CASE x OF 1, 2, 3: ; END_CASE;",
     {X, push(1), "CMPS   int32:0 int32:1", X, push(2), "CMPS   int32:0 int32:1",
      "BINOP  int32:14 int32:0 int32:0", X, push(3), "CMPS   int32:0 int32:1",
      "BINOP  int32:14 int32:0 int32:0", "FJMP   int32:2", "JMP    int32:1"}},
    {"BreakInCaseLeavesTheLoop", "WHILE b DO CASE x OF 1: break; END_CASE; END_WHILE;",
     {B, "FJMP   uint32:8", X, push(1), "CMPS   int32:0 int32:1", "FJMP   int32:3", "JMP    int32:3",
      "JMP    int32:1", "JMP    int32:-8"}},
    {"WriteNewlineOnlyOnLast", "WRITE(x); WRITELN(x, 'a', b);",
     {X, "WRITE  int32:1 int32:0", X, "WRITE  int32:1 int32:0", "PUSH   string:'a' int32:1",
      "WRITE  int32:1 int32:0", B, "WRITE  int32:1 int32:1"}},
    {"ExitAndReturnAreRet", "IF b THEN exit; END_IF; return;", {B, "FJMP   int32:2", "RET   ", "RET   "}},
    {"CompoundConcatenates", "BEGIN x := 1; y := 2; END;", {X, push(1), kMovs, Y, push(2), kMovs}},
};

// The case name becomes the last part of the test name, as in
// Statements/StatementLayoutTest.EmitsLayout/EmptyThenStillJumps. GoogleTest therefore needs names
// that are unique within the table and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Statements, StatementLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Nested loops: each loop resolves only its own placeholders.
TEST(StatementCodeTest, InnerBreakLeavesOnlyTheInnerLoop)
{
    const Lowered lowered = lowerProgram(QStringLiteral("PROGRAM Main\n") + QLatin1String(kVars)
                                         + QStringLiteral("WHILE b DO\n"
                                                          "  WHILE b DO break; END_WHILE;\n"
                                                          "  continue;\n"
                                                          "END_WHILE;\n"
                                                          "END_PROGRAM\n"));
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QString());
    // Counted from 0, the inner break at 4 goes to 6, which is the outer continue, and not to the
    // RET at 8. The inner closing JMP at 5 returns to the inner condition at 2, while the continue
    // at 6 and the outer closing JMP at 7 both return to 0.
    const QStringList code = {B,
                              "FJMP   uint32:7",
                              B,
                              "FJMP   uint32:3",
                              "JMP    int32:2", // inner break: after the inner JMP
                              "JMP    int32:-3",
                              "JMP    int32:-6", // outer continue: the outer condition
                              "JMP    int32:-7",
                              "RET   "};
    EXPECT_EQ(lowered.lines.mid(kInit.size()).join(QLatin1Char('\n')), numbered(code, kInit.size()));
}

// Mixes FOR, REPEAT and WHILE with break and continue at each level, and checks a property of
// every line instead of an exact layout, so it keeps working when the layouts change.
TEST(StatementCodeTest, NoPlaceholderSurvivesAProgram)
{
    const Lowered lowered = lowerProgram(
        QStringLiteral("PROGRAM Main\n") + QLatin1String(kVars)
        + QStringLiteral("FOR x := 1 TO 3 DO\n"
                         "  REPEAT WHILE b DO IF b THEN break; ELSE continue; END_IF; END_WHILE;\n"
                         "    IF x = 2 THEN continue; END_IF; break;\n"
                         "  UNTIL b END_REPEAT;\n"
                         "  IF y = 1 THEN break; END_IF; continue;\n"
                         "END_FOR;\nEND_PROGRAM\n"));
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QString());
    // Without this check an empty listing would pass, since the loop below would have nothing to
    // look at.
    ASSERT_FALSE(lowered.lines.isEmpty());
    for (const QString& line : lowered.lines) {
        // These are the labels that mark a jump as waiting for its loop's addresses.
        EXPECT_FALSE(line.contains(QStringLiteral("__break")) || line.contains(QStringLiteral("__continue")))
            << line.toStdString();
        // A placeholder has offset 0, and a finished jump with that offset would jump to itself
        // forever. The four blanks limit the match to plain JMP, because FJMP and TJMP are
        // followed by three.
        EXPECT_FALSE(line.contains(QStringLiteral("JMP    int32:0"))) << line.toStdString();
    }
}

// Unlike a layout row, this holds a complete script, so the expected line and column can be
// counted directly in its text.
struct MessageCase
{
    const char* name;
    const char* script; // whole text
    QStringList messages;
};

class StatementMessageTest : public ::testing::TestWithParam<MessageCase>
{
};

// The whole message list is compared, so a follow-up message after the expected one fails the case
// too. The generated code is not looked at.
TEST_P(StatementMessageTest, Reports)
{
    const MessageCase& c = GetParam();
    const Lowered lowered = lowerProgram(QString::fromUtf8(c.script));
    ASSERT_EQ(lowered.syntaxErrors, 0) << lowered.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), c.messages.join(QLatin1Char('\n')));
}

const MessageCase kMessages[] = {
    {"BreakOutsideLoop", "PROGRAM Main\nVAR x : INT; END_VAR\nx := 1;\n  break;\nEND_PROGRAM\n",
     {"Error: 4:3: Break or continue outside of a loop."}},
    {"ContinueInCaseOutsideLoop", "PROGRAM Main\nVAR x : INT; END_VAR\nCASE x OF 1: continue; END_CASE;\nEND_PROGRAM\n",
     {"Error: 3:14: Break or continue outside of a loop."}},
    {"NarrowingAssignmentWarns", "PROGRAM Main\nVAR x : INT; l : LINT; END_VAR\nx := l;\nEND_PROGRAM\n",
     {"Warning: 3:1: Assignment types are inconsistent"}},
    {"LiteralAssignmentDoesNotWarn", "PROGRAM Main\nVAR x : SINT; END_VAR\nx := 100000;\nEND_PROGRAM\n", {}},
    {"Float64IntoInt64DoesNotWarn", "PROGRAM Main\nVAR l : LINT; r : LREAL; END_VAR\nl := r;\nEND_PROGRAM\n", {}},
    {"ForFromNotInteger", "PROGRAM Main\nVAR x : INT; END_VAR\nFOR x := 1.5 TO 3 DO END_FOR;\nEND_PROGRAM\n",
     {"Error: 3:1: from should be integer."}},
    {"ForToNotInteger", "PROGRAM Main\nVAR x : INT; END_VAR\nFOR x := 1 TO 'a' DO END_FOR;\nEND_PROGRAM\n",
     {"Error: 3:1: to should be integer."}},
    {"WhileNeedsBool", "PROGRAM Main\nVAR x : INT; END_VAR\nWHILE x DO END_WHILE;\nEND_PROGRAM\n",
     {"Error: 3:1: condition should be boolean."}},
    {"RepeatNeedsBool", "PROGRAM Main\nVAR x : INT; END_VAR\nREPEAT x := 1; UNTIL x END_REPEAT;\nEND_PROGRAM\n",
     {"Error: 3:1: condition should be boolean."}},
    {"WriteAttributes", "PROGRAM Main\nVAR x : INT; END_VAR\nWRITELN(x:4);\nEND_PROGRAM\n",
     {"Info: 3:9: write attributes unsupported"}},
    {"ReadNotImplemented", "PROGRAM Main\nVAR x : INT; END_VAR\nREAD(x);\nEND_PROGRAM\n",
     {"Error: 3:1: readst is not implemented!"}},
    {"ConstantLoopVariable", "PROGRAM Main\nVAR CONSTANT k : INT := 1; END_VAR\nFOR k := 1 TO 3 DO END_FOR;\nEND_PROGRAM\n",
     {"Error: 3:1: Assignment to constant is not allowed."}},
    {"ConstantRecordField",
     "TYPE Pair : RECORD a : INT; c : INT; END_RECORD END_TYPE\n"
     "PROGRAM Main\nVAR CONSTANT p : Pair; END_VAR\np.a := 1;\nEND_PROGRAM\n",
     {"Error: 4:1: Assignment to constant is not allowed."}},
    {"InheritedNotImplemented", "PROGRAM Main\nVAR x : INT; END_VAR\nINHERITED x;\nEND_PROGRAM\n",
     {"Error: 3:1: inheritedst is not implemented!"}},
};

INSTANTIATE_TEST_SUITE_P(Statements, StatementMessageTest, ::testing::ValuesIn(kMessages),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// A variable used as a statement leaves one reference slot, whatever its
// type's size: the POP must drop that one slot.
TEST(StatementCodeTest, ValueStatementPopsWhatItPushed)
{
    const Lowered lowered = lowerProgram(QStringLiteral("TYPE Pair : RECORD a : INT; c : INT; END_RECORD END_TYPE\n"
                                                        "PROGRAM Main\nVAR p : Pair; END_VAR\np;\nEND_PROGRAM\n"));
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QStringLiteral("Warning: 4:1: Function result is ignored"));
    // The record takes two initial pushes and its REF has size 2, yet POP has 1. Popping by type
    // size would remove a slot that belongs to the variables.
    EXPECT_EQ(lowered.lines.join(QLatin1Char('\n')),
              QStringLiteral("0 PUSH   int32:0 int32:1 label=main\n"
                             "1 PUSH   int32:0 int32:1\n"
                             "2 REF    int32:0 int32:1 int32:2 bool:true\n"
                             "3 POP    int32:1\n"
                             "4 RET   "));
}

TEST(StatementCodeTest, FunctionResultIgnoredPopsResultSlots)
{
    const Lowered lowered = lowerProgram(QStringLiteral("FUNCTION F : LINT\nF := 1;\nEND_FUNCTION\n"
                                                        "PROGRAM Main\nF();\nEND_PROGRAM\n"));
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QStringLiteral("Warning: 5:1: Function result is ignored"));
    // The program has no variables, so the first PUSH belongs to the call: it reserves the LINT
    // result slot before CALL, and POP removes it afterwards. The code of F itself is not listed,
    // only the call to it, with the name in lower case.
    EXPECT_EQ(lowered.lines.join(QLatin1Char('\n')),
              QStringLiteral("0 PUSH   int64:0 int32:1 label=main\n"
                             "1 CALL   int32:0 int32:0 int32:1 int32:1 target=f\n"
                             "2 POP    int32:1\n"
                             "3 RET   "));
}

// The with statement emits nothing itself; a field found through it repeats
// the record's code and adds the field offset.
TEST(StatementCodeTest, WithRepeatsTheRecordCode)
{
    const Lowered lowered =
        lowerProgram(QStringLiteral("TYPE Pair : RECORD a : INT; c : INT; END_RECORD END_TYPE\n"
                                    "PROGRAM Main\nVAR p : Pair; x : INT; END_VAR\n"
                                    "WITH p DO BEGIN c := 5; x := a; END;\nEND_PROGRAM\n"));
    EXPECT_EQ(lowered.messages.join(QLatin1Char('\n')), QString());
    // p fills offsets 0 and 1 and x sits at 2. Each use of a field starts again with the REF of p,
    // and ADDRF is emitted even for the first field, whose offset is 0. x is no field of Pair, so
    // inside the WITH it still resolves to the variable.
    EXPECT_EQ(lowered.lines.join(QLatin1Char('\n')),
              QStringLiteral("0 PUSH   int32:0 int32:1 label=main\n"
                             "1 PUSH   int32:0 int32:1\n"
                             "2 PUSH   int32:0 int32:1\n"
                             "3 REF    int32:0 int32:1 int32:2 bool:true\n"
                             "4 ADDRF  int32:1\n"
                             "5 PUSH   int64:5 int32:1\n"
                             "6 MOVS   int32:1 int32:1\n"
                             "7 REF    int32:2 int32:1 int32:1 bool:true\n"
                             "8 REF    int32:0 int32:1 int32:2 bool:true\n"
                             "9 ADDRF  int32:0\n"
                             "10 MOVS   int32:3 int32:1\n"
                             "11 RET   "));
}

// The with context is gone after its statement: the field name is unknown
// again.
TEST(StatementCodeTest, WithContextEndsWithItsStatement)
{
    const Lowered lowered =
        lowerProgram(QStringLiteral("TYPE Pair : RECORD a : INT; c : INT; END_RECORD END_TYPE\n"
                                    "PROGRAM Main\nVAR p : Pair; END_VAR\n"
                                    "WITH p DO c := 5;\nc := 6;\nEND_PROGRAM\n"));
    // Has to hold before first() is called. Only the first message is compared, which leaves room
    // for later ones caused by the same unknown name.
    ASSERT_FALSE(lowered.messages.isEmpty());
    EXPECT_EQ(lowered.messages.first(), QStringLiteral("Error: 5:1: Undeclared symbol: c  c"));
}

// Trees the parser never builds: writeln without parameters ends the line,
// write without parameters emits nothing, an empty statement node is an
// internal error.
TEST(StatementCodeTest, StatementsBuiltByHand)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);

    AST::writest writeln;
    writeln._isLn = true;
    AST::statement lineEnd;
    lineEnd.set(writeln);
    // The closing 1 of WRITE is the same newline mark that the last parameter of a WRITELN carries
    // in the layout table.
    EXPECT_EQ(withoutPositions(vmListing(generator.compileStatement(lineEnd))),
              (QStringList{QStringLiteral("0 PUSH   string:'' int32:1"), QStringLiteral("1 WRITE  int32:1 int32:1")}));

    AST::statement write;
    write.set(AST::writest());
    EXPECT_TRUE(generator.compileStatement(write).isEmpty());
    // The list is shared by all three steps, so it must still be empty here for the count of one
    // below to belong to the empty node alone.
    EXPECT_TRUE(messages.messages().isEmpty());

    EXPECT_TRUE(generator.compileStatement(AST::statement()).isEmpty());
    ASSERT_EQ(messages.messages().size(), 1);
    // The position is 0:0 because a node built by hand was never given one by the parser.
    EXPECT_EQ(messages.messages().first().toString(true), QStringLiteral("Error: 0:0: Internal error: undefined node."));
}

// Statement blocks are joined by moving: the moved block ends empty, the
// instructions keep their order and operands, also onto an empty block.
TEST(StatementCodeTest, MovedBlocksKeepTheirInstructions)
{
    CodeBlock first;
    first.emit(VmInstruction::Jmp, 2);
    CodeBlock second;
    second.emit(VmInstruction::Pop, 1);
    // The label is set through the returned pointer while the instruction is still in second, and
    // before the block is moved.
    VmInstruction* jump = second.emit(VmInstruction::Jmp, 0);
    jump->label = "__break";
    first.appendBlock(std::move(second));
    // Reading the block after the move is intended: being empty afterwards is part of what
    // appendBlock promises, and the same is checked for first.
    EXPECT_TRUE(second.isEmpty());
    CodeBlock joined;
    joined.appendBlock(std::move(first));
    EXPECT_TRUE(first.isEmpty());
    // The JMP keeps its offset 2 although instructions were added behind it. Offsets are relative,
    // so joining blocks needs no adjustment, and the label survives two moves.
    EXPECT_EQ(withoutPositions(vmListing(joined)),
              (QStringList{QStringLiteral("0 JMP    int32:2"), QStringLiteral("1 POP    int32:1"),
                           QStringLiteral("2 JMP    int32:0 label=__break")}));
    // Appending a block to itself is the exception to ending empty: the three instructions are
    // doubled to six instead of being lost.
    joined.appendBlock(std::move(joined));
    EXPECT_EQ(joined.size(), 6);
}

// Whole programs through `scriptfe vm`: every statement kind, nested loops,
// WITH, retained and external variables (data/vm/golden/stmt_*).
TEST(StatementGoldenTest, ListingsMatch)
{
    const QString dir = GoldenListing::goldenDir("golden");
    // Cases are chosen by the prefix of their name, so a new stmt_ case is picked up without a
    // change here.
    const QStringList names = GoldenListing::caseNames(dir).filter(QRegularExpression(QStringLiteral("^stmt_")));
    // Keeps the test from passing with nothing checked when the directory is not found or cases
    // have gone missing.
    ASSERT_GE(names.size(), 7);
    for (const QString& name : names)
        GoldenListing::checkCase(dir, name);
}

} // namespace
