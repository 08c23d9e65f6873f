// Control statements, WRITE, MAX/MIN and assignment lowered to IR: block
// shapes, predicates, slots and jump targets on small scripts (every module
// verified), and a few runs through "scriptfe run" for the loop counts.

#include "StatementFixture.h"
#include "TypingGenerator.h"

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QTemporaryDir>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <algorithm>

namespace {

// Index of name in names, -1 when absent.
int indexOf(const std::vector<std::string>& names, const std::string& name)
{
    // Block names are unique within an LLVM function, so the first match is the only one. The
    // signed result lets callers test for -1 with ASSERT_GE and compare positions.
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

using StatementLowering = StatementFixture;

// Checks the order of the blocks in the function as well as the branches between them: then, else,
// join.
TEST_F(StatementLowering, IfBuildsThreeBlocksAndJoinsBothBranches)
{
    lowerClean(demoProgram("b : bool; x : int32;", "IF b THEN x := 1; ELSE x := 2; END_IF; x := 3;"));
    const std::vector<std::string> names = blockNames();
    const int ifIndex = indexOf(names, "if_block");
    // Has to stop the test here, since an absent block gives -1 and the lines below would look at
    // the wrong names.
    ASSERT_GE(ifIndex, 0);
    EXPECT_EQ(names[ifIndex + 1], "else_block");
    EXPECT_EQ(names[ifIndex + 2], "after_ifblock");
    llvm::BasicBlock* after = block("after_ifblock");
    // jumpTarget gives a block only for an unconditional branch, so a conditional one at the end
    // of either branch fails here.
    EXPECT_EQ(jumpTarget(block("if_block")), after);
    EXPECT_EQ(jumpTarget(block("else_block")), after);
    // The statement after IF continues in after_ifblock.
    bool storesThree = false;
    // Each store of an integer constant overwrites the flag, so the last one in the block decides,
    // and that must be the x := 3.
    for (llvm::Instruction& i : *after) {
        if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&i)) {
            if (auto* c = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand()))
                storesThree = c->getSExtValue() == 3;
        }
    }
    EXPECT_TRUE(storesThree) << functionText();
}

// The else block is built even when the script has no ELSE, which leaves the condition with two
// targets in both forms of IF.
TEST_F(StatementLowering, IfWithoutElseJumpsStraightToTheJoin)
{
    lowerClean(demoProgram("b : bool; x : int32;", "IF b THEN x := 1; END_IF;"));
    llvm::BasicBlock* elseBlock = block("else_block");
    ASSERT_NE(elseBlock, nullptr);
    // One instruction means nothing but the branch to the join.
    EXPECT_EQ(elseBlock->size(), 1u);
    EXPECT_EQ(jumpTarget(elseBlock), block("after_ifblock"));
}

TEST_F(StatementLowering, IfOnAnArrayChecksItsBytes)
{
    // An array condition gives warnings, and lowerClean lets them pass because it counts errors
    // only.
    lowerClean(demoProgram("a : ARRAY [0..3] OF int32; x : int32;", "IF a THEN x := 1; END_IF;"));
    const std::vector<llvm::CallInst*> checks = callsOf("mem_check_zero");
    ASSERT_EQ(checks.size(), 1u) << functionText();
    auto* cast = llvm::dyn_cast<llvm::BitCastInst>(checks[0]->getArgOperand(0));
    ASSERT_NE(cast, nullptr);
    // A prefix test, because LLVM may append a number to keep value names unique.
    EXPECT_TRUE(cast->getName().startswith("_class_pointer"));
    EXPECT_TRUE(checks[0]->getArgOperand(1)->getType()->isIntegerTy(64));
    // A Constant and not necessarily a ConstantInt: the size may be a constant expression that
    // LLVM has not reduced to a number.
    EXPECT_TRUE(llvm::isa<llvm::Constant>(checks[0]->getArgOperand(1)));
    // The bytes checked are the whole array's.
    llvm::Type* arrayType = CodeGeneratorLLVM::pointeeType(cast->getOperand(0)->getType());
    // LLVM keeps one object per constant in a context, so comparing the pointers compares the
    // sizes. For the four int32 this is the size of the array type, not of one element.
    EXPECT_EQ(checks[0]->getArgOperand(1), llvm::ConstantExpr::getSizeOf(arrayType));
    // Any non-zero byte takes the THEN branch.
    auto* branch = llvm::dyn_cast<llvm::BranchInst>(checks[0]->getParent()->getTerminator());
    // The call's result is the branch condition itself, with no compare between them, so true has
    // to mean that a non-zero byte was found. Successor 0 is the one taken on true.
    ASSERT_TRUE(branch && branch->isConditional());
    EXPECT_EQ(branch->getCondition(), checks[0]);
    EXPECT_EQ(branch->getSuccessor(0), block("if_block"));
}

// One loop with both kinds of jump. The two IFs use the same block name, and LLVM numbers the
// second: if_block belongs to the CONTINUE, if_block1 to the BREAK.
TEST_F(StatementLowering, WhileTargetsAndNoCodeAfterBreak)
{
    lowerClean(demoProgram("i : int32;",
                           "WHILE i < 10 DO\n"
                           "  i := i + 1;\n"
                           "  IF i = 3 THEN CONTINUE; END_IF;\n"
                           "  IF i = 7 THEN BREAK; WRITELN(99); END_IF;\n"
                           "END_WHILE;"));
    llvm::BasicBlock* begin = block("while_begin_block");
    llvm::BasicBlock* end = block("while_end_block");
    // The blocks are dereferenced or compared below, and two absent ones would compare equal as
    // null.
    ASSERT_TRUE(begin && end && block("while_statement_block"));
    // CONTINUE (first IF) and BREAK (second IF) leave their if_blocks.
    EXPECT_EQ(jumpTarget(block("if_block")), begin);
    // BREAK goes past the condition, while CONTINUE above goes back to the block that evaluates
    // it.
    EXPECT_EQ(jumpTarget(block("if_block1")), end);
    // A basic block may have only one terminator, at its end. The WRITELN after BREAK must
    // therefore leave no instruction behind the branch.
    EXPECT_EQ(block("if_block1")->size(), 1u);
    EXPECT_TRUE(callsOf("writeln_internal").empty()) << "code after BREAK";
    // The condition is evaluated in while_begin_block, so each pass, also one cut short by
    // CONTINUE, tests it again.
    auto* test = llvm::dyn_cast<llvm::BranchInst>(begin->getTerminator());
    ASSERT_TRUE(test && test->isConditional());
    EXPECT_EQ(test->getSuccessor(0), block("while_statement_block"));
    EXPECT_EQ(test->getSuccessor(1), end);
}

// A condition known to be false does not drop the loop: the body is lowered and still branches
// back to the test.
TEST_F(StatementLowering, WhileFalseStillBuildsTheBody)
{
    lowerClean(demoProgram("x : int32;", "WHILE FALSE DO x := 1; END_WHILE;"));
    llvm::BasicBlock* body = block("while_statement_block");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(jumpTarget(body), block("while_begin_block"));
}

// BREAK is the first statement, so the body is a single branch. Neither x := 5 nor the loop's own
// branch back may follow it, as either would come after the terminator.
TEST_F(StatementLowering, WhileBodyOfBreakHasNoBranchBack)
{
    lowerClean(demoProgram("x : int32;", "WHILE TRUE DO BREAK; x := 5; END_WHILE;"));
    llvm::BasicBlock* body = block("while_statement_block");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->size(), 1u) << functionText();
    EXPECT_EQ(jumpTarget(body), block("while_end_block"));
}

// CONTINUE in a REPEAT must reach the UNTIL test and not the start of the body. With x = 2 the
// test is 2 > 20, which is false, so the loop goes round again; a jump to the start would skip
// that test.
TEST_F(StatementLowering, RepeatContinueEvaluatesTheCondition)
{
    lowerClean(demoProgram("x : int32;",
                           "REPEAT x := x + 1; IF x = 2 THEN CONTINUE; END_IF; x := x + 10; UNTIL x > 20;"));
    llvm::BasicBlock* begin = block("repeat_begin_block");
    llvm::BasicBlock* test = block("repeat_statement_block");
    llvm::BasicBlock* end = block("repeat_end_block");
    ASSERT_TRUE(begin && test && end);
    EXPECT_EQ(jumpTarget(block("if_block")), test);
    auto* branch = llvm::dyn_cast<llvm::BranchInst>(test->getTerminator());
    ASSERT_TRUE(branch && branch->isConditional());
    // UNTIL leaves on true, so the successors are the other way round from WHILE: the end comes
    // first and the body second.
    EXPECT_EQ(branch->getSuccessor(0), end);
    EXPECT_EQ(branch->getSuccessor(1), begin);
}

// The body already ends in the jump of EXIT, so the usual branch from the body to the test must
// not be added.
TEST_F(StatementLowering, RepeatEndingInExitAddsNoSecondBranch)
{
    lowerClean(demoProgram("x : int32;", "REPEAT x := 1; EXIT; UNTIL x > 0;"));
    llvm::BasicBlock* begin = block("repeat_begin_block");
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(jumpTarget(begin), block("exitFunc"));
    // The test block is still built, but nothing branches to it once the only way out of the body
    // is EXIT.
    EXPECT_TRUE(block("repeat_statement_block")->hasNPredecessors(0));
}

// One counter type and direction, with the instructions they must lead to.
struct ForCase
{
    // Script type name of the counter, put into the declarations as text.
    const char* type;
    bool downto;
    // The compare that skips the loop when true. It depends on both fields above: greater for TO,
    // less for DOWNTO, signed or unsigned by the counter type.
    llvm::CmpInst::Predicate entryTest;
    // True for a step by Add, false for Sub.
    bool adds;
};

class ForShape : public StatementFixture, public ::testing::WithParamInterface<ForCase>
{
};

// Follows the path of a FOR: the entry test, the body, for_calculate, then for_step and back to
// the body. With 0 TO 5 the body runs six times, and the last pass leaves from for_calculate with
// the counter still at 5.
TEST_P(ForShape, EntryTestStepAndBoundSlot)
{
    const ForCase& c = GetParam();
    // The bytes behind constData live until the end of this statement, and demoProgram has made
    // its own QString from them by then.
    lowerClean(demoProgram(QStringLiteral("i : %1; n : int32;").arg(QLatin1String(c.type)).toUtf8().constData(),
                           c.downto ? "FOR i := 5 DOWNTO 0 DO n := n + 1; END_FOR;"
                                    : "FOR i := 0 TO 5 DO n := n + 1; END_FOR;"));
    const std::vector<std::string> names = blockNames();
    const int body = indexOf(names, "for_statement_block");
    ASSERT_GE(body, 0) << functionText();
    // This is the order of the blocks in the function, not of execution: for_step stands last
    // although it runs between for_calculate and the body.
    EXPECT_EQ(names[body + 1], "for_calculate");
    EXPECT_EQ(names[body + 2], "for_end_block");
    EXPECT_EQ(names[body + 3], "for_step");

    // The bound slot lives in the entry block.
    llvm::BasicBlock& entry = function()->getEntryBlock();
    int boundSlots = 0;
    for (auto* alloca : instructions<llvm::AllocaInst>()) {
        if (alloca->getName().startswith("for_to")) {
            ++boundSlots;
            EXPECT_EQ(alloca->getParent(), &entry);
        }
    }
    // A single slot holds the TO value, so the passes compare with the stored value instead of
    // evaluating the expression again.
    EXPECT_EQ(boundSlots, 1);

    // Entry test before the body: beyond the bound -> for_end_block.
    auto* test = llvm::dyn_cast<llvm::BranchInst>(entry.getTerminator());
    // FOR is the only statement, so the entry block itself ends in the loop's first test.
    ASSERT_TRUE(test && test->isConditional()) << functionText();
    auto* compare = llvm::dyn_cast<llvm::ICmpInst>(test->getCondition());
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->getPredicate(), c.entryTest);
    // True leaves at once: 10 TO 1 would find 10 > 1 and never enter the body.
    EXPECT_EQ(test->getSuccessor(0), block("for_end_block"));
    EXPECT_EQ(test->getSuccessor(1), block("for_statement_block"));

    // for_calculate leaves on equality, for_step steps by one and re-enters the body.
    auto* leave = llvm::dyn_cast<llvm::BranchInst>(block("for_calculate")->getTerminator());
    ASSERT_TRUE(leave && leave->isConditional());
    // Equality is tested after the body and before the step, so the counter never moves past the
    // bound. A uint8 going TO 255 would otherwise wrap to 0 and stay within the bound forever.
    EXPECT_EQ(llvm::cast<llvm::ICmpInst>(leave->getCondition())->getPredicate(), llvm::CmpInst::ICMP_EQ);
    EXPECT_EQ(leave->getSuccessor(0), block("for_end_block"));
    EXPECT_EQ(leave->getSuccessor(1), block("for_step"));
    llvm::BasicBlock* step = block("for_step");
    // The arithmetic is the first instruction of the block, so the counter value it uses was
    // loaded before for_step.
    auto* next = llvm::dyn_cast<llvm::BinaryOperator>(&step->front());
    ASSERT_NE(next, nullptr) << functionText();
    EXPECT_EQ(next->getOpcode(), c.adds ? llvm::Instruction::Add : llvm::Instruction::Sub);
    // With a no-wrap flag an overflow would give a poison value. The step has to be plain wrapping
    // arithmetic.
    EXPECT_FALSE(next->hasNoSignedWrap());
    EXPECT_FALSE(next->hasNoUnsignedWrap());
    EXPECT_EQ(jumpTarget(step), block("for_statement_block"));
}

// Both directions with signed and unsigned counters of several widths: the width leaves the
// predicate alone, the sign changes it.
INSTANTIATE_TEST_SUITE_P(Directions, ForShape,
                         ::testing::Values(ForCase{"int32", false, llvm::CmpInst::ICMP_SGT, true},
                                           ForCase{"uint8", false, llvm::CmpInst::ICMP_UGT, true},
                                           ForCase{"int16", true, llvm::CmpInst::ICMP_SLT, false},
                                           ForCase{"uint32", true, llvm::CmpInst::ICMP_ULT, false},
                                           ForCase{"uint64", true, llvm::CmpInst::ICMP_ULT, false}));

// An alloca inside a loop takes new stack on each pass and is not given back before the function
// returns. Slots in the entry block are allocated once per call.
TEST_F(StatementLowering, ForInsideALoopAllocatesItsBoundOnce)
{
    lowerClean(demoProgram("i : int32; j : int32; n : int32;",
                           "WHILE n < 100 DO FOR i := 1 TO 3 DO FOR j := 1 TO i DO n := n + 1; END_FOR; END_FOR; "
                           "END_WHILE;"));
    llvm::BasicBlock& entry = function()->getEntryBlock();
    int boundSlots = 0;
    for (auto* alloca : instructions<llvm::AllocaInst>()) {
        EXPECT_EQ(alloca->getParent(), &entry) << "alloca outside the entry block";
        // The prefix also catches the second slot, whose name needs a suffix to stay unique.
        boundSlots += alloca->getName().startswith("for_to") ? 1 : 0;
    }
    // One slot for each FOR in the text, however often the outer loops run.
    EXPECT_EQ(boundSlots, 2);
}

TEST_F(StatementLowering, ForBreakAndContinueTargets)
{
    lowerClean(demoProgram("i : int32; n : int32;",
                           "FOR i := 1 TO 9 DO IF i = 2 THEN CONTINUE; END_IF; IF i = 5 THEN BREAK; END_IF; END_FOR;"));
    // CONTINUE still has to pass the bound test and the step. A jump to the body would keep i at 2
    // and never end.
    EXPECT_EQ(jumpTarget(block("if_block")), block("for_calculate"));
    // BREAK goes straight to the end, without a step, so the counter keeps the value it had.
    EXPECT_EQ(jumpTarget(block("if_block1")), block("for_end_block"));
}

// Labels of different sizes and signs on an int64 selector. 200 and -3 share one statement, so
// they are two cases with one target block.
TEST_F(StatementLowering, CaseLabelsBecomeSelectorWidthCases)
{
    lowerClean(demoProgram("s : int64; n : int32;",
                           "CASE s OF 1: n := 1; 200, -3: n := 2; 40000: n := 3; ELSE n := 4; END_CASE;"));
    const auto switches = instructions<llvm::SwitchInst>();
    ASSERT_EQ(switches.size(), 1u);
    llvm::SwitchInst* sw = switches[0];
    // LLVM wants case values of the same type as the condition, so each label has to be brought to
    // 64 bits.
    EXPECT_TRUE(sw->getCondition()->getType()->isIntegerTy(64));
    EXPECT_EQ(sw->getDefaultDest(), block("switch_default_block"));
    std::vector<std::pair<qint64, std::string>> cases;
    for (auto& c : sw->cases())
        cases.emplace_back(c.getCaseValue()->getSExtValue(), c.getCaseSuccessor()->getName().str());
    // In the order of the script's labels. The -3 must come back as -3, which holds only if it was
    // widened with its sign.
    const std::vector<std::pair<qint64, std::string>> expected{
        {1, "switch_case_"}, {200, "switch_case_1"}, {-3, "switch_case_1"}, {40000, "switch_case_2"}};
    EXPECT_EQ(cases, expected) << functionText();
    const std::vector<std::string> names = blockNames();
    // Order of the blocks in the function: the default block, then the end, then the case blocks.
    EXPECT_LT(indexOf(names, "switch_default_block"), indexOf(names, "switch_end"));
    EXPECT_LT(indexOf(names, "switch_end"), indexOf(names, "switch_case_"));
    // Each branch leaves the CASE; none falls through into the next as in C.
    for (const char* name : {"switch_case_", "switch_case_1", "switch_case_2", "switch_default_block"})
        EXPECT_EQ(jumpTarget(block(name)), block("switch_end")) << name;
}

// A CASE is no target for BREAK: the jump goes to the end of the loop around it, so i := i + 1 is
// skipped as well.
TEST_F(StatementLowering, BreakInsideCaseLeavesTheLoop)
{
    lowerClean(demoProgram("i : int32;", "WHILE TRUE DO CASE i OF 1: BREAK; END_CASE; i := i + 1; END_WHILE;"));
    EXPECT_EQ(jumpTarget(block("switch_case_")), block("while_end_block"));
}

// The runtime call takes a count, a newline flag and then a code and a value for each item, so n
// items make 2 + 2n arguments.
TEST_F(StatementLowering, WritelnArgumentList)
{
    lowerClean(demoProgram("b : bool; h : int16; u : uint8; f : float32; d : float64; q : uint64; s : string;",
                           "WRITELN(''); WRITE(b, h, u, f, d, q, s, 'x');"));
    const std::vector<llvm::CallInst*> calls = callsOf("writeln_internal");
    ASSERT_EQ(calls.size(), 2u);
    // WRITELN: count 1, the newline flag, the empty text.
    ASSERT_EQ(calls[0]->arg_size(), 4u);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(calls[0]->getArgOperand(0))->getZExtValue(), 1u);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(calls[0]->getArgOperand(1))->isOne());

    llvm::CallInst* write = calls[1];
    // Eight items give 18 arguments.
    ASSERT_EQ(write->arg_size(), 2u + 2 * 8);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(write->getArgOperand(0))->getZExtValue(), 8u);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(write->getArgOperand(1))->isZero());
    struct Item
    {
        // The number passed in front of the value.
        int code;
        // The value's IR type as LLVM prints it.
        const char* type;
    };
    // In the order of the WRITE arguments. The code keeps apart what the IR type no longer shows:
    // float32 and float64 both travel as double but with 1 and 2, int16 and uint8 both as i32 with
    // 5 and 4. A string variable and a text literal share code and type.
    const Item items[] = {{0, "i1"}, {5, "i32"}, {4, "i32"}, {1, "double"}, {2, "double"},
                          {10, "i64"}, {12, "i8*"}, {12, "i8*"}};
    for (unsigned i = 0; i < 8; ++i) {
        // Adds the item's index to each failure message in this pass.
        SCOPED_TRACE(i);
        // Item i has its code at 2 + 2i and its value at 3 + 2i: for h, item 1, these are
        // arguments 4 and 5.
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(write->getArgOperand(2 + 2 * i))->getSExtValue(), items[i].code);
        std::string type;
        llvm::raw_string_ostream out(type);
        write->getArgOperand(3 + 2 * i)->getType()->print(out);
        EXPECT_EQ(out.str(), items[i].type);
    }
    // The bool travels zero-extended, the int16 sign-extended, the uint8 zero-extended.
    EXPECT_TRUE(write->paramHasAttr(3, llvm::Attribute::ZExt));
    // Arguments 5, 7 and 9 are the values of items 1, 2 and 3, that is h, u and f.
    EXPECT_TRUE(llvm::isa<llvm::SExtInst>(write->getArgOperand(5)));
    EXPECT_TRUE(llvm::isa<llvm::ZExtInst>(write->getArgOperand(7)));
    EXPECT_TRUE(llvm::isa<llvm::FPExtInst>(write->getArgOperand(9)));
}

TEST_F(StatementLowering, WriteAttributesAreReportedAndIgnored)
{
    // The message is an Info, so lowerClean still takes the script as free of errors.
    lowerClean(demoProgram("x : int32;", "WRITELN(x:5);"));
    EXPECT_TRUE(messageLines().contains(QStringLiteral("Info: 5:9: write attributes unsupported")))
        << messageLines().toStdString();
    ASSERT_EQ(callsOf("writeln_internal").size(), 1u);
    // Still the size for one item: the 5 after the colon is not passed on.
    EXPECT_EQ(callsOf("writeln_internal")[0]->arg_size(), 4u);
}

TEST_F(StatementLowering, MaxMinPredicatesAndSlotTypes)
{
    // One call for each way of comparing: with a float, between two literals, and between two
    // integers of different width.
    lowerClean(demoProgram("h : int16; d : float64; n : int32; k : int8;",
                           "d := MAX(h, 2.5); n := MIN(7, 300); n := MIN(k, h);"));
    // MIN of two literals compares constants (folded); the others compare at
    // run time: with a float as float64, two integers exactly as int64.
    const auto compares = instructions<llvm::FCmpInst>();
    ASSERT_EQ(compares.size(), 1u) << functionText();
    // The unordered form of greater: it is also true when an operand is NaN.
    EXPECT_EQ(compares[0]->getPredicate(), llvm::CmpInst::FCMP_UGT);
    const auto integerCompares = instructions<llvm::ICmpInst>();
    ASSERT_EQ(integerCompares.size(), 1u) << functionText();
    // Signed, since both int8 and int16 are. Only this call leaves an integer compare.
    EXPECT_EQ(integerCompares[0]->getPredicate(), llvm::CmpInst::ICMP_SLT);
    // Slots: float64 for MAX(int16, 2.5), 16 bits for MIN(7, 300) and MIN(int8, int16); in the entry block.
    std::vector<std::string> slotTypes;
    for (auto* alloca : instructions<llvm::AllocaInst>()) {
        EXPECT_EQ(alloca->getParent(), &function()->getEntryBlock());
        // The script's variables have named slots, so the unnamed ones are those that hold a
        // result of MAX or MIN.
        if (!alloca->hasName()) {
            std::string type;
            llvm::raw_string_ostream out(type);
            alloca->getAllocatedType()->print(out);
            slotTypes.push_back(out.str());
        }
    }
    // Sorted as text, so the order in which the slots were created does not matter.
    std::sort(slotTypes.begin(), slotTypes.end());
    EXPECT_EQ(slotTypes, (std::vector<std::string>{"double", "i16", "i16"})) << functionText();
    // The int16 argument is widened by its sign.
    EXPECT_FALSE(instructions<llvm::SIToFPInst>().empty());
    // An unsigned conversion would turn an int16 of -2 into 65534.0.
    EXPECT_TRUE(instructions<llvm::UIToFPInst>().empty());
}

// How a value is widened depends on the type it comes from, not on the target: int16 is
// sign-extended, uint16 zero-extended into the same int32, and uint32 is converted to float64 as
// unsigned.
TEST_F(StatementLowering, AssignmentWidensByTheRightSideSign)
{
    lowerClean(demoProgram("h : int16; w : uint16; x : int32; y : int32; d : float64; u : uint32;",
                           "x := h; y := w; d := u;"));
    const auto sext = instructions<llvm::SExtInst>();
    const auto zext = instructions<llvm::ZExtInst>();
    // Exact counts, so no assignment adds a second extension on its way.
    ASSERT_EQ(sext.size(), 1u) << functionText();
    ASSERT_EQ(zext.size(), 1u) << functionText();
    EXPECT_TRUE(sext[0]->getSrcTy()->isIntegerTy(16));
    EXPECT_TRUE(zext[0]->getSrcTy()->isIntegerTy(16));
    EXPECT_EQ(instructions<llvm::UIToFPInst>().size(), 1u);
    EXPECT_TRUE(instructions<llvm::SIToFPInst>().empty());
}

TEST_F(StatementLowering, StringAssignmentResizesTheBlockInPlace)
{
    lowerClean(demoProgram("s : string; n : int32;", "s := 'abc'; s := n;"));
    const auto sizes = callsOf("getstringsize");
    const auto resizes = callsOf("mem_realloc");
    // At least two, one for each assignment; further resizes elsewhere in the function are allowed
    // and go through the same checks below.
    ASSERT_GE(resizes.size(), 2u);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(callsOf("scanf_internal").size(), 1u) << "the integer goes through the formatter";
    // The block resized is the block copied into, and the count includes the zero byte.
    for (llvm::CallInst* resize : resizes) {
        // The copy must be the very next instruction, so nothing can touch the block between the
        // resize and the copy.
        llvm::Instruction* next = resize->getNextNode();
        auto* copy = llvm::dyn_cast<llvm::MemCpyInst>(next);
        ASSERT_NE(copy, nullptr) << functionText();
        // The copy writes through the pointer that was handed to the resize, not through a pointer
        // returned by it.
        EXPECT_EQ(copy->getRawDest(), resize->getArgOperand(0));
        // The same IR value serves as new size and as copy length, so the two cannot differ.
        EXPECT_EQ(copy->getLength(), resize->getArgOperand(1));
        auto* add = llvm::dyn_cast<llvm::BinaryOperator>(copy->getLength());
        ASSERT_NE(add, nullptr);
        // The length comes from a call and has something added: a text of three characters needs
        // four bytes.
        EXPECT_EQ(add->getOpcode(), llvm::Instruction::Add);
        EXPECT_TRUE(llvm::isa<llvm::CallInst>(add->getOperand(0)));
    }
}

// A statement's own texts go back with mem_free once it is done with them: after the copy of an
// assignment, before the branch of a condition (one evaluation per loop pass), and a chain of
// concatenations is one formatter call.
TEST_F(StatementLowering, StatementTextsAreGivenBackWhereTheStatementEnds)
{
    struct Case
    {
        const char* name;
        const char* body;
        // Expected number of formatter calls, and so of mem_free calls too.
        std::size_t formats;
        const char* freedIn; // block of every mem_free
    };
    const Case cases[] = {
        // an assignment's texts go after its copy, which skips a text copied onto itself
        {"chain", "s := s + 'ab' + n + t;", 1, "textcopied"},
        {"call in the chain", "s := s + 'ab' + len(t) + 'c';", 2, "textcopied"}, // the call may write: not joined
        {"conversion", "s := n;", 1, "textcopied"},
        {"if condition", "IF s + 'x' = t THEN n := 1; END_IF;", 1, "entrypoint"},
        {"while condition", "WHILE len(t + 'yz') > n DO n := n + 1; END_WHILE;", 1, "while_begin"},
        {"two statements", "s := s + 'a'; t := t + 'b';", 2, "textcopied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases go through the same generator, so the exact counts below hold only while each
        // lowering leaves just its own demo function to look at.
        lowerClean(demoProgram("s : string; t : string; n : int32;", c.body));
        const auto formats = callsOf("scanf_internal");
        const auto frees = callsOf("mem_free");
        EXPECT_EQ(formats.size(), c.formats) << functionText();
        // Stops the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(frees.size(), formats.size()) << functionText();
        for (std::size_t i = 0; i < frees.size(); ++i) {
            // Texts are given back in the order they were made. Casts are stripped because the
            // pointer may be cast before it is passed.
            EXPECT_EQ(frees[i]->getArgOperand(0)->stripPointerCasts(), formats[i]) << functionText();
            // rfind from position 0 gives 0 only when the name starts with freedIn; the rest may
            // be a suffix such as the one a second statement gets.
            EXPECT_EQ(frees[i]->getParent()->getName().str().rfind(c.freedIn, 0), 0u) << functionText();
            // Nothing reads the text after it went back.
            for (llvm::Instruction* i2 = frees[i]->getNextNode(); i2; i2 = i2->getNextNode()) {
                // Looks through the rest of the block that holds the mem_free, its terminator
                // included.
                for (llvm::Value* operand : i2->operands())
                    EXPECT_NE(operand, formats[i]) << functionText();
            }
        }
    }
}

TEST_F(StatementLowering, AddressAssignmentStoresTheAddress)
{
    lowerClean(demoProgram("x : int32; p : ^int32;", "p := @x;"));
    bool storesAddress = false;
    for (auto* store : instructions<llvm::StoreInst>()) {
        // Each store to p overwrites the flag, so the last one, from the assignment, decides. A
        // loaded value of x would be an integer and fail.
        if (store->getPointerOperand()->getName() == "p")
            storesAddress = store->getValueOperand()->getType()->isPointerTy();
    }
    EXPECT_TRUE(storesAddress) << functionText();
}

// MAX and MIN of two numbers are typed as the slot they fill: the wider
// argument by bit size, the second on a tie; anything else stays float64.
TEST(MinMaxTyping, TypeOfTheSlot)
{
    CodeMessageList messages;
    TypingGenerator generator(&messages);
    // Declares one variable for each type, named after it: uint8 gives uint8_v, which the
    // expressions below use.
    for (const char* name : {"bool", "int8", "uint8", "int16", "int32", "uint32", "uint64", "float32", "float64",
                             "string"})
        generator.variables.insert(QLatin1String(name) + QStringLiteral("_v"),
                                   generator.compileSymbols()->findType(QLatin1String(name)));
    // At equal width the rows expect the same type both ways round: uint32 over int32, and float32
    // over int32. An integer literal beside an int8 or uint32 variable gives int64, while the two
    // literals 7 and 300 give int16. Text, or a third argument, gives float64.
    const struct
    {
        const char* text;
        const char* type;
    } cases[] = {
        {"max(int8_v, int16_v)", "int16"},     {"min(int16_v, int8_v)", "int16"},
        {"max(int32_v, uint32_v)", "uint32"},  {"max(uint32_v, int32_v)", "uint32"},
        {"min(int32_v, float32_v)", "float32"}, {"min(float32_v, int32_v)", "float32"},
        {"min(int8_v, 5)", "int64"},           {"max(5, uint32_v)", "int64"},
        {"max(uint64_v, 1)", "uint64"},        {"max(7, 300)", "int16"},
        {"max(int16_v, 2.5)", "float64"},      {"min(bool_v, uint8_v)", "uint8"},
        {"max(string_v, 1)", "float64"},       {"max(1, 2, 3)", "float64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the type is asked for; no code is generated.
        const TypeRef type = generator.typeResolver()->exprType(TypingHelpers::parseExpr(QLatin1String(c.text)));
        ASSERT_NE(type.def(), nullptr);
        EXPECT_EQ(type.def()->name(), QLatin1String(c.type));
        // Also for max(7, 300): the result is read from a slot, so it is no literal or constant
        // even when both arguments are.
        EXPECT_FALSE(type.isLiteral);
        EXPECT_FALSE(type.isConst());
    }
}

TEST_F(StatementLowering, PointerOfAnotherTypeIsCastAndStored)
{
    lowerClean(demoProgram("p : ^int32; q : ^float64;", "q := p;"));
    const auto casts = instructions<llvm::BitCastInst>();
    // Just one cast, which changes the pointer's type and leaves the address as it is.
    ASSERT_EQ(casts.size(), 1u) << functionText();
    // Set only by a store of that very cast into q, so a cast whose result goes unused would not
    // pass.
    bool stored = false;
    for (auto* store : instructions<llvm::StoreInst>())
        stored = stored || (store->getValueOperand() == casts[0] && store->getPointerOperand()->getName() == "q");
    EXPECT_TRUE(stored) << functionText();
}

// ---- Runs ----

struct RunCase
{
    const char* name;
    const char* vars;
    const char* body;
    // All of standard output, line breaks included: a script that ends in WRITE has no "\n" here.
    const char* output;
};

// Needs no generator or module of its own, since the script is compiled and run in another
// process.
class StatementRun : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(StatementRun, PrintsWhatTheStatementsMean)
{
    const RunCase& c = GetParam();
    QTemporaryDir dir;
    // Creating the folder can fail, and without it the script could not be written.
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("run.st"));
    ASSERT_TRUE(writeTestFile(path, demoProgram(c.vars, c.body).toUtf8()));
    const ProcessOutcome outcome = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), path});
    // An EXPECT, so a failed run still goes on to show how its output differs.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out.toStdString(), c.output) << outcome.err.toStdString();
}

// The results follow from the shapes tested above. Uint8UpTo255 makes 256 passes and ends at 255,
// since no step follows the last one. NegativeSignedBoundForUnsigned makes no pass for a bound of
// -1, then three that add 10 each. ContinueAndBreak adds 1 + 3 + 5 + 7 = 16 and breaks at 9.
// RepeatRunsOnceAndContinueTests counts 1, then adds 100 once when x reaches 5.
// MaxMinKeepTheArgumentType uses 2^64 - 2, which a signed compare would take for -2 and a float64
// could not hold exactly.
const RunCase kRuns[] = {
    {"Uint8UpTo255", "u : uint8; n : int32;", "FOR u := 0 TO 255 DO n := n + 1; END_FOR; WRITELN(n, ' ', u);",
     "256 255\n"},
    {"UnsignedDownToZero", "u : uint32; n : int32;", "FOR u := 5 DOWNTO 0 DO n := n + 1; END_FOR; WRITELN(n, ' ', u);",
     "6 0\n"},
    {"FromBeyondTo", "i : int32; n : int32;", "FOR i := 10 TO 1 DO n := n + 1; END_FOR; WRITELN(n, ' ', i);",
     "0 10\n"},
    {"Int8FullRangeDown", "i : int8; n : int32;",
     "FOR i := 127 DOWNTO -128 DO n := n + 1; END_FOR; WRITELN(n, ' ', i);", "256 -128\n"},
    {"NegativeSignedBoundForUnsigned", "w : uint8; n : int32; k : int32;",
     "n := -1; FOR w := 0 TO n DO k := k + 1; END_FOR; WRITE(w, ' '); "
     "n := 3; FOR w := 1 TO n DO k := k + 10; END_FOR; WRITELN(k, ' ', w);",
     "0 30 3\n"},
    {"BoundEvaluatedOnce", "i : int32; k : int32; n : int32;",
     "k := 3; FOR i := 1 TO k DO k := 10; n := n + 1; END_FOR; WRITELN(n, ' ', k);", "3 10\n"},
    {"ContinueAndBreak", "i : int32; n : int32;",
     "FOR i := 1 TO 10 DO IF i MOD 2 = 0 THEN CONTINUE; END_IF; IF i > 7 THEN BREAK; END_IF; n := n + i; END_FOR; "
     "WRITELN(n, ' ', i);",
     "16 9\n"},
    {"RepeatRunsOnceAndContinueTests", "x : int32; n : int32;",
     "REPEAT n := n + 1; UNTIL TRUE; REPEAT x := x + 1; IF x < 5 THEN CONTINUE; END_IF; n := n + 100; UNTIL x >= 5; "
     "WRITELN(n, ' ', x);",
     "101 5\n"},
    {"WhileCountsDown", "x : int32;", "x := 3; WHILE x > 0 DO WRITE(x); x := x - 1; END_WHILE; WRITELN('');",
     "321\n"},
    {"CaseDispatch", "i : int32;",
     "FOR i := 0 TO 4 DO CASE i OF 1: WRITE('a'); 2, 3: WRITE('b'); ELSE WRITE('-'); END_CASE; END_FOR; WRITELN('');",
     "-abb-\n"},
    {"CaseOnUnsignedByte", "u : uint8;", "u := 200; CASE u OF 200: WRITELN('hit'); ELSE WRITELN('miss'); END_CASE;",
     "hit\n"},
    {"MaxMinOfSignedValues", "a : int32; b : int32;",
     "a := -3; b := 2; WRITELN(MAX(a, b), ' ', MIN(a, b), ' ', MAX(2, 2.5), ' ', MIN(7, 300));", "2 -3 2.5 7\n"},
    {"MaxMinKeepTheArgumentType", "u : uint64; v : uint64; a : int32; c : int32;",
     "u := 0; u := u - 2; v := 3; a := -5; c := 2000000; "
     "WRITELN(MAX(u, v), ' ', MIN(u, v), ' ', MAX(a, c), ' ', MIN(a, c));",
     "18446744073709551614 3 2000000 -5\n"},
    {"StringGrowsAndShrinks", "s : string; t : string := 'init'; n : int32;",
     "s := 'a'; s := 'longer text'; n := 42; t := n; WRITELN(s, '|', t); s := 'x'; WRITELN(s, '|', t);",
     "longer text|42\nx|42\n"},
    {"WideningKeepsTheSourceSign", "w : uint16; x : int32; h : int16; u : uint32; d : float64;",
     "w := 65535; x := w; h := -2; u := h; d := u; WRITELN(x, ' ', u, ' ', d);", "65535 4294967294 4.29497e+09\n"},
    {"ExitLeavesTheProgram", "i : int32;", "FOR i := 1 TO 5 DO IF i = 3 THEN EXIT; END_IF; WRITE(i); END_FOR;",
     "12"},
};

INSTANTIATE_TEST_SUITE_P(Programs, StatementRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace
