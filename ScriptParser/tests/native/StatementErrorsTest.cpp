// Faulty statements and assignments: the exact message, its severity and its
// position, one script per case.

#include "StatementFixture.h"

#include <llvm/IR/Instructions.h>

namespace {

// One faulty script and the one message it must give. demoProgram places vars and body into a
// program, the fixture lowers it, and the messages are searched for text; severity, line and
// column are then compared on the match. The rows fill the fields by position, so the order here
// must match the tables.
struct ErrorCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    const char* vars;
    const char* body; // line 5 of the script
    AST::CodeMessage::Type severity;
    // Compared as a whole, not as a prefix or a part.
    const char* text;
    int line;
    // Counted from 1 at the first character of body: in "FOR u := 0 TO -1 DO" the bound's minus
    // sign is at 15.
    int column;
};

constexpr auto E = AST::CodeMessage::Error;
constexpr auto W = AST::CodeMessage::Warning;
constexpr auto I = AST::CodeMessage::Info;

const char* const kVars = "x : int32; y : int32; r : float64; u : uint8; b : bool; s : string; a : ARRAY [0..3] OF int32; "
                          "p : ^int32; i8 : int8;";

// A script may give more messages than its row names: the two IfOnArray rows lower the same text,
// and each looks for one of its two warnings. Positions differ by kind. A repeated label is
// reported at the label, so the second 1 in "CASE x OF 1: x := 1; 2, 1:" gives column 25, while a
// variable used as a label is reported at the CASE, column 1.
const ErrorCase kCases[] = {
    // Assignment.
    {"ConstTarget", "x : int32; END_VAR VAR CONST c : int32 = 1;", "c := 2;", E, "left side is const", 5, 1},
    {"TextIntoNumber", kVars, "x := 'abc';", E, "right side type error!!!", 5, 1},
    {"NumberIntoPointer", kVars, "p := 5;", E, "right side type error!!!", 5, 1},
    {"ExpressionAsTarget", kVars, "(x + 1) := 2;", E, "left side is not a pointer", 5, 1},
    {"AddressIntoNumber", kVars, "x := @x;", E, "left side is not a pointer", 5, 1},
    {"OwnAddressIntoPointer", kVars, "p := @p;", E, "right side type error!!!", 5, 1},
    {"AddressOfOtherTarget", kVars, "p := @r;", E, "right side type error!!!", 5, 1},
    {"RightSideWithoutValue", kVars, "x := MAX(s, 1);", E, "right side not defined.", 5, 1},
    {"RightSideInc", kVars, "x := inc(y);", E, "right side not defined.", 5, 1},
    {"RightSideDec", kVars, "r := dec(x);", E, "right side not defined.", 5, 1},
    // IF.
    {"IfOnTextLiteral", kVars, "IF 'abc' THEN x := 1; END_IF;", E, "Can`t convert expression to boolean!", 5, 1},
    {"IfOnTextVariable", kVars, "IF s THEN x := 1; END_IF;", E, "Can`t convert expression to boolean!", 5, 1},
    {"IfOnArrayNotScalar", kVars, "IF a THEN x := 1; END_IF;", W, "condition not scalar.", 5, 1},
    {"IfOnArrayChecksBytes", kVars, "IF a THEN x := 1; END_IF;", W, "condition is array, all bytes check by zero.", 5,
     1},
    // WHILE and REPEAT.
    {"WhileOnInteger", kVars, "WHILE x DO x := 1; END_WHILE;", E, "condition should be boolean.", 5, 1},
    {"RepeatOnInteger", kVars, "REPEAT x := 1; UNTIL x;", E, "condition should be boolean.", 5, 1},
    {"WhileOnText", kVars, "WHILE s DO x := 1; END_WHILE;", E, "condition should be boolean.", 5, 1},
    // FOR.
    {"FromNotInteger", kVars, "FOR x := 1.5 TO 3 DO END_FOR;", E, "from should be integer.", 5, 1},
    {"ToNotInteger", kVars, "FOR x := 1 TO 2.5 DO END_FOR;", E, "to should be integer.", 5, 1},
    {"NegativeToForUnsigned", kVars, "FOR u := 0 TO -1 DO END_FOR;", E,
     "Constant -1 is out of range for unsigned loop variable 'u'", 5, 15},
    {"NegativeFromForUnsigned", kVars, "FOR u := -2 TO 5 DO END_FOR;", E,
     "Constant -2 is out of range for unsigned loop variable 'u'", 5, 10},
    {"SignedToForUnsigned", kVars, "FOR u := 0 TO x DO END_FOR;", W,
     "Loop variable 'u' (uint8) is unsigned but TO bound has signed type 'int32'; negative bound will give 0 "
     "iterations",
     5, 15},
    {"SignedFromForUnsigned", kVars, "FOR u := x TO 5 DO END_FOR;", W,
     "Loop variable 'u' (uint8) is unsigned but FROM bound has signed type 'int32'", 5, 10},
    {"FloatLoopVariable", kVars, "FOR r := 1 TO 3 DO END_FOR;", E, "loop variable should be integer.", 5, 1},
    {"BoolLoopVariable", kVars, "FOR b := 0 TO 1 DO END_FOR;", E, "loop variable should be integer.", 5, 1},
    // CASE.
    {"DuplicateLabel", kVars, "CASE x OF 1: x := 1; 2, 1: x := 2; END_CASE;", E, "Duplicate case label 1", 5, 25},
    {"DuplicateUnsignedLabel", kVars, "CASE u OF 255: x := 1; 255: x := 2; END_CASE;", E, "Duplicate case label 255",
     5, 24},
    {"DuplicateNegativeLabel", kVars, "CASE i8 OF -1: x := 1; 2, -1: x := 2; END_CASE;", E, "Duplicate case label -1",
     5, 27},
    {"VariableLabel", kVars, "CASE x OF 1: x := 1; x: x := 2; END_CASE;", E, "can`t switch to not const value", 5, 1},
    {"TextSelector", kVars, "CASE s OF 1: x := 1; END_CASE;", E, "switch value not defined", 5, 1},
    {"FloatSelector", kVars, "CASE r OF 1: x := 1; END_CASE;", E, "switch value not defined", 5, 1},
    // Jumps.
    {"BreakOutsideLoop", kVars, "BREAK;", E, "Not find loop for break!", 5, 1},
    {"ContinueOutsideLoop", kVars, "CONTINUE;", E, "Not find loop for continue!", 5, 1},
    {"BreakInCaseOutsideLoop", kVars, "CASE x OF 1: BREAK; END_CASE;", E, "Not find loop for break!", 5, 14},
    // WRITE.
    {"WriteArray", kVars, "WRITELN(a);", E, "Can`t convert param 0 to scalar type", 5, 1},
    {"WriteArraySecond", kVars, "WRITELN(x, a);", E, "Can`t convert param 1 to scalar type", 5, 1},
    {"WriteAttributes", kVars, "WRITELN(x:5);", I, "write attributes unsupported", 5, 9},
    // MAX and MIN.
    {"MaxOfText", kVars, "x := MAX(s, 1);", E, "Can`t convert expression to boolean!", 5, 6},
    {"MinOfArray", kVars, "x := MIN(1, a);", E, "Can`t convert expression to boolean!", 5, 6},
};

// StatementFixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class StatementErrors : public StatementFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(StatementErrors, ReportsTheMessageAtItsPlace)
{
    const ErrorCase& c = GetParam();
    // True only says that the script parsed. Errors found while lowering do not make it false,
    // they land in messages.
    ASSERT_TRUE(lower(demoProgram(c.vars, c.body)));
    // The checks inside the loop run only on a match, so a message that never came would pass
    // unnoticed without this flag.
    bool found = false;
    for (const AST::CodeMessage& message : messages.messages()) {
        // The loop goes on after a match, so a second message with the same text but another place
        // or severity fails the test too.
        if (message.text == QString::fromUtf8(c.text)) {
            found = true;
            EXPECT_EQ(message.severity, c.severity);
            EXPECT_EQ(message.position.line, c.line);
            EXPECT_EQ(message.position.column, c.column);
        }
    }
    EXPECT_TRUE(found) << "missing \"" << c.text << "\" in:\n" << messageLines().toStdString();
}

// Names each test after its row instead of its index, so a failure shows which script it was.
INSTANTIATE_TEST_SUITE_P(Scripts, StatementErrors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A duplicate label is left out, so the rest of the CASE is still lowered
// into well-formed IR.
TEST_F(StatementFixture, DuplicateLabelKeepsTheSwitchWellFormed)
{
    // Label 1 comes twice and a good label follows, which shows whether lowering goes on behind
    // the rejected one.
    ASSERT_TRUE(lower(demoProgram("x : int32;", "CASE x OF 1: x := 1; 1: x := 2; 3: x := 3; END_CASE;")));
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("Duplicate case label 1")});
    std::string problems;
    llvm::raw_string_ostream out(problems);
    // verifyModule returns true for a broken module and writes the reasons to out. A switch with
    // the same case value twice is one of the things it rejects.
    EXPECT_FALSE(llvm::verifyModule(*generator.module(), &out)) << out.str();
    const auto switches = instructions<llvm::SwitchInst>();
    ASSERT_EQ(switches.size(), 1u);
    // The cases left are 1 and 3; LLVM does not count the default destination here.
    EXPECT_EQ(switches[0]->getNumCases(), 2u);
}

// Messages of one kind that the statement gives up after: nothing of the
// following statements is lost.
TEST_F(StatementFixture, AnErrorStopsOnlyItsStatement)
{
    // Two statements that fail for different reasons stand before a correct one.
    ASSERT_TRUE(lower(demoProgram("x : int32; r : float64;", "FOR r := 1 TO 3 DO END_FOR; BREAK; x := 7;")));
    // Comparing the whole list also fixes the order and rules out follow-up errors.
    EXPECT_EQ(errorTexts(), (QStringList{QStringLiteral("loop variable should be integer."),
                                         QStringLiteral("Not find loop for break!")}));
    bool storesSeven = false;
    // The flag is only ever raised, so stores of other constants before or after the 7 do not
    // matter.
    for (auto* store : instructions<llvm::StoreInst>()) {
        if (auto* c = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand()))
            storesSeven = storesSeven || c->getSExtValue() == 7;
    }
    EXPECT_TRUE(storesSeven);
}

} // namespace
