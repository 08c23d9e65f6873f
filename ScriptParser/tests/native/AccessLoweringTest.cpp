// Primaries of the native generator: the access chain's operations, the IR
// of names, members, elements, dereference, address-of and calls, the
// typing-only mode, and scripts run through them.

#include "AccessFixture.h"
#include "ChildProcess.h"
#include "FolderFiles.h"

#include "native/AccessChain.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/SymbolTable.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IRBuilder.h>

#include <QTemporaryDir>

#include <regex>

namespace {

// ---- AccessChain ----------------------------------------------------------

TEST(AccessChainTest, PushMakesTheNewElementCurrentWithoutSymbolTypeOrValue)
{
    // A chain holds one element per step of a primary, and push makes the newest one current.
    // Symbol, type and value stay null until they are set, so a reader of the chain must allow for
    // null.
    AccessChain chain;
    chain.push(QStringLiteral("a"));
    EXPECT_EQ(chain.currentName(), QStringLiteral("a"));
    EXPECT_EQ(chain.currentSymbol(), nullptr);
    EXPECT_EQ(chain.currentType(), nullptr);
    EXPECT_EQ(chain.currentValue(), nullptr);
    EXPECT_FALSE(chain.builtinCallPending());
    chain.markBuiltinCall();
    EXPECT_TRUE(chain.builtinCallPending());
}

TEST(AccessChainTest, SetSymbolTakesTheSymbolsTypeAndStorage)
{
    TypeDef type(TypeDef::Int32, QStringLiteral("int32"), TypeDef::Scalar);
    LLVMSym symbol(QByteArrayLiteral("x"), &type);
    auto* storage = reinterpret_cast<llvm::Value*>(&symbol); // only compared
    symbol.storage = storage;
    AccessChain chain;
    chain.push(QStringLiteral("x"));
    chain.setSymbol(&symbol);
    EXPECT_EQ(chain.currentSymbol(), &symbol);
    EXPECT_EQ(chain.currentType(), &type);
    EXPECT_EQ(chain.currentValue(), storage);
    // Type and value can be replaced on their own after setSymbol has filled them in. The symbol
    // stays, so an element can still be traced to its declaration when its type has changed.
    chain.setType(nullptr);
    chain.setValue(nullptr);
    EXPECT_EQ(chain.currentSymbol(), &symbol);
    EXPECT_EQ(chain.currentType(), nullptr);
    EXPECT_EQ(chain.currentValue(), nullptr);
}

TEST(AccessChainTest, StepBackMovesToTheOwnerAndRestoreReturns)
{
    AccessChain chain;
    chain.push(QStringLiteral("only"));
    // The first element has no owner, so stepping back stays on it, and the restore that follows
    // is harmless.
    chain.stepBack();
    EXPECT_EQ(chain.currentName(), QStringLiteral("only"));
    chain.restore();
    chain.push(QStringLiteral("obj"));
    chain.push(QStringLiteral("m"));
    chain.stepBack();
    EXPECT_EQ(chain.currentName(), QStringLiteral("obj"));
    // restore returns to the element that was current before stepBack. Callers can look at the
    // owner for a while without losing their place at the end of the chain.
    chain.restore();
    EXPECT_EQ(chain.currentName(), QStringLiteral("m"));
}

// A chain given by its element names, and what stepBackOverIndexes must return, write back and
// leave as the current element.
struct StepBackCase
{
    std::vector<const char*> names;
    bool result;
    const char* name;    // written back ("keep" when unchanged)
    const char* current; // current element afterwards
};

// Runs each chain as a separate test, so one wrong case does not hide the others.
class StepBackOverIndexesTest : public ::testing::TestWithParam<StepBackCase>
{
};

TEST_P(StepBackOverIndexesTest, FindsTheArrayNameAndItsOwner)
{
    const StepBackCase& c = GetParam();
    AccessChain chain;
    for (const char* name : c.names)
        chain.push(QString::fromLatin1(name));
    // A marker value: when the call finds no index to step over, it must leave the caller's string
    // untouched.
    QString name = QStringLiteral("keep");
    EXPECT_EQ(chain.stepBackOverIndexes(name), c.result);
    EXPECT_EQ(name, QString::fromLatin1(c.name));
    EXPECT_EQ(chain.currentName(), QString::fromLatin1(c.current));
    // Whatever the result was, one restore must lead back to the last element pushed.
    chain.restore();
    EXPECT_EQ(chain.currentName(), QString::fromLatin1(c.names.back()));
}

// For a, b, @@@index, @@@index both indexes are skipped, b is written back as the array name and
// its owner a becomes current, so the result is true. For a, @@@index the name a is found, but it
// has no owner: the result is false and the current element does not move.
INSTANTIATE_TEST_SUITE_P(
    Chains, StepBackOverIndexesTest,
    ::testing::Values(StepBackCase{{"a"}, false, "keep", "a"},
                      StepBackCase{{"a", "@@@index"}, false, "a", "@@@index"},
                      StepBackCase{{"a", "b", "@@@index"}, true, "b", "a"},
                      StepBackCase{{"a", "b", "@@@index", "@@@index"}, true, "b", "a"},
                      StepBackCase{{"x", "a", "b", "@@@index"}, true, "b", "a"},
                      StepBackCase{{"a", "@@@index", "@@@index"}, false, "a", "@@@index"},
                      StepBackCase{{"@@@index", "@@@index"}, false, "@@@index", "@@@index"}));

// An element of a callsComplete case: 'v' a variable, 'f' a routine, 'c' a
// call result, 'm' a member without symbol.
struct CallsCase
{
    const char* elements;
    bool complete;
};

class CallsCompleteTest : public ::testing::TestWithParam<CallsCase>
{
};

TEST_P(CallsCompleteTest, EveryRoutineIsCalled)
{
    LLVMSym variable(QByteArrayLiteral("v"));
    LLVMSymFunc function(QByteArrayLiteral("f"));
    AccessChain chain;
    // Builds the chain from the letters, one element each. Only 'v' and 'f' get a symbol, and the
    // two symbols differ in class, which is what lets the chain tell a routine from a variable.
    for (const char* p = GetParam().elements; *p; ++p) {
        switch (*p) {
        case 'v':
            chain.push(QStringLiteral("v"));
            chain.setSymbol(&variable);
            break;
        case 'f':
            chain.push(QStringLiteral("f"));
            chain.setSymbol(&function);
            break;
        case 'c':
            // A call result has no symbol and is recognised by this element name, so the text must
            // match the one the chain looks for.
            chain.push(QStringLiteral("callexpr"));
            break;
        default:
            chain.push(QStringLiteral("member"));
            break;
        }
    }
    EXPECT_EQ(chain.callsComplete(), GetParam().complete) << GetParam().elements;
}

// A routine must be followed directly by a call result, so "f" and "fm" fail and "fc" passes. A
// call result must in turn follow a routine or another call result, or open the chain: "fcc" and
// "c" pass, "vc" and "mc" fail.
INSTANTIATE_TEST_SUITE_P(Chains, CallsCompleteTest,
                         ::testing::Values(CallsCase{"", true}, CallsCase{"v", true}, CallsCase{"vm", true},
                                           CallsCase{"f", false}, CallsCase{"fc", true}, CallsCase{"vc", false},
                                           CallsCase{"vfc", true}, CallsCase{"vf", false}, CallsCase{"fcm", true},
                                           CallsCase{"fm", false}, CallsCase{"fcc", true}, CallsCase{"c", true},
                                           CallsCase{"mc", false}, CallsCase{"fcfc", true}));

// ---- IR --------------------------------------------------------------------

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool matches(const std::string& text, const char* pattern)
{
    // regex_search accepts a match anywhere in the text, so patterns describe just the
    // instructions of interest and not the whole function.
    return std::regex_search(text, std::regex(pattern));
}

const char* const kRoutines = R"(
FUNCTION_BLOCK Incr
VAR_IN_OUT
    v : int32;
END_VAR
v := v + 1;
END_FUNCTION_BLOCK

FUNCTION Twice : int64
VAR_INPUT
    n : int64;
END_VAR
Result := n * 2;
END_FUNCTION

FUNCTION_BLOCK Grow
VAR_IN_OUT
    s : string;
END_VAR
s := s + 'x';
END_FUNCTION_BLOCK

FUNCTION Pick : ^int32
VAR_IN_OUT
    v : int32;
END_VAR
Result := @v;
END_FUNCTION
)";

// Puts the shared routines in front of a program made of the given declarations and statements.
// The variables text must end with a newline, because END_VAR is appended directly to it.
QString program(const char* variables, const char* body)
{
    return QString::fromLatin1(kRoutines) + QStringLiteral("PROGRAM Prog\nVAR\n") + QString::fromLatin1(variables)
        + QStringLiteral("END_VAR\n") + QString::fromLatin1(body) + QStringLiteral("\nEND_PROGRAM\n");
}

TEST_F(AccessFixture, LocalNameYieldsItsSlotAndTheConsumerLoads)
{
    // The function is looked up as "prog" although the script says Prog: routine names are in
    // lower case in the IR, and a wrong case here would give an empty text.
    const std::string ir = compiledFunction(program("x : int32;\ny : int32;\n", "y := x;"), "prog");
    EXPECT_TRUE(contains(ir, "%x = alloca i32")) << ir;
    EXPECT_TRUE(matches(ir, R"(load i32, i32\* %x)")) << ir;
}

TEST_F(AccessFixture, IndexSubtractsTheLowBoundAsA64BitIndex)
{
    const std::string ir = compiledFunction(program("arr : ARRAY[1..10] OF int16;\ni : int32;\nx : int16;\n",
                                                    "x := arr[i];"),
                                            "prog");
    // The index is widened first and the low bound subtracted in 64 bits, so arr[i] with bounds
    // 1..10 addresses element i - 1 of a [10 x i16].
    EXPECT_TRUE(matches(ir, R"(sext i32 %\d+ to i64)")) << ir;
    EXPECT_TRUE(matches(ir, R"(sub i64 %\d+, 1)")) << ir;
    EXPECT_TRUE(matches(ir, R"(getelementptr \[10 x i16\], \[10 x i16\]\* %arr, i64 0, i64 %\d+)")) << ir;
    // No bounds check: no branch besides the body's own.
    EXPECT_FALSE(contains(ir, "icmp")) << ir;
}

TEST_F(AccessFixture, ConstantIndexFoldsTheLowBound)
{
    const std::string ir =
        compiledFunction(program("arr : ARRAY[-2..7] OF int32;\nx : int32;\n", "x := arr[3];"), "prog");
    // Both the index and the low bound are known, so the offset is computed while compiling: 3 -
    // (-2) = 5, with no subtraction left in the IR.
    EXPECT_TRUE(contains(ir, "getelementptr [10 x i32], [10 x i32]* %arr, i64 0, i64 5")) << ir;
}

TEST_F(AccessFixture, CommaIndexesEqualNestedIndexes)
{
    const char* variables = "m : ARRAY[1..3] OF ARRAY[0..4] OF int16;\ni : int32;\nj : int32;\nx : int16;\n";
    const std::string commas = compiledFunction(program(variables, "x := m[i, j];"), "prog");
    // The first result is already held as text, so its module can be released before the second
    // script is compiled.
    generator.releaseModule();
    const std::string nested = compiledFunction(program(variables, "x := m[i][j];"), "prog");
    // compiledFunction returns an empty string on failure, and two empty strings would compare
    // equal.
    EXPECT_FALSE(commas.empty());
    EXPECT_EQ(commas, nested);
    EXPECT_TRUE(contains(commas, "getelementptr [5 x i16], [5 x i16]*")) << commas;
}

TEST_F(AccessFixture, MemberIsAStructureAddressFromTheVariable)
{
    const std::string ir =
        compiledFunction(program("t : ttag_int32;\nx : int32;\nb : bool;\n", "x := t.value;\nb := t.Status;"), "prog");
    // value is field 0 of the tag structure and Status field 1. The address is formed straight
    // from the variable's slot, without loading the structure first.
    EXPECT_TRUE(contains(ir, "getelementptr inbounds %ttag_int32, %ttag_int32* %t, i32 0, i32 0")) << ir;
    EXPECT_TRUE(contains(ir, "getelementptr inbounds %ttag_int32, %ttag_int32* %t, i32 0, i32 1")) << ir;
}

TEST_F(AccessFixture, MethodCallPassesTheObjectAsSelf)
{
    const std::string ir = compiledFunction(program("t : ttag_int32;\n", "t.create('a');"), "prog");
    // The declaration's own creation call, then the written one.
    const std::regex call(R"(@"ttag_int32@create"\(i8\* %)");
    // LLVM quotes the function name because it contains an @, so the pattern has to include the
    // quotes.
    EXPECT_EQ(std::distance(std::sregex_iterator(ir.begin(), ir.end(), call), std::sregex_iterator()), 2) << ir;
}

TEST_F(AccessFixture, AddressOfStoresTheAddressInAnEntrySlot)
{
    // A loop body is used because it gives the function several blocks. Stack memory from alloca
    // is freed only when the function returns, so a slot allocated in the body would take more
    // stack on every pass.
    const std::string ir =
        compiledFunction(program("x : int32;\np : ^int32;\n", "WHILE x < 3 DO\n p := @x;\n x := x + 1;\nEND_WHILE;"),
                         "prog");
    // The slot belongs to the activation: allocated in the entry block
    // once, not per pass of the loop.
    const std::string entry = ir.substr(0, ir.find("\n\n"));
    EXPECT_TRUE(matches(entry, R"(%\d+ = alloca i32\*)")) << ir;
    EXPECT_TRUE(matches(ir, R"(store i32\* %x, i32\*\* %\d+)")) << ir;
    // Blocks are printed with a blank line between them. The text before the first blank line is
    // the entry block, and no alloca may appear after it.
    EXPECT_EQ(ir.find("alloca", ir.find("\n\n")), std::string::npos) << ir;
}

TEST_F(AccessFixture, DereferenceLoadsThePointer)
{
    const std::string ir = compiledFunction(program("x : int32;\np : ^int32;\n", "p^ := 5;"), "prog");
    // The \1 ties the store to the very pointer that was loaded from p. A dot does not match a
    // newline here, so (.|\n)* is needed to cross lines.
    EXPECT_TRUE(matches(ir, R"(%(\d+) = load i32\*, i32\*\* %p(.|\n)*store i32 5, i32\* %\1)")) << ir;
}

TEST_F(AccessFixture, CallArgumentsByValueByReferenceAndArrays)
{
    // The four calls cover the ways an argument is passed: a constant by value, an integer and a
    // string by reference, and a variable by value that is narrower than the parameter.
    const std::string ir = compiledFunction(
        program("x : int32;\ny : int64;\ns : string;\n", "y := Twice(5);\nIncr(x);\nGrow(s);\ny := Twice(x);"), "prog");
    // A constant converted to the parameter's type.
    EXPECT_TRUE(contains(ir, "call i64 @twice(i64 5)")) << ir;
    // A variable by reference: its own address.
    EXPECT_TRUE(matches(ir, R"(%(\d+) = getelementptr i32, i32\* %x, i32 0\n\s*call void @incr\(i32\* %\1\))")) << ir;
    // A text by reference: a slot holding its block.
    EXPECT_TRUE(matches(ir, R"(call void @grow\(i8\*\* %\d+\))")) << ir;
    // By value: loaded and widened.
    EXPECT_TRUE(matches(ir, R"(load i32, i32\* %x(.|\n)*sext i32 %\d+ to i64(.|\n)*call i64 @twice)")) << ir;
}

TEST_F(AccessFixture, RuntimeFunctionsAreCalledLikeRoutines)
{
    const std::string ir = compiledFunction(program("f : float64;\n", "f := sqrt(f);"), "prog");
    // sqrt is not declared in the script. Its argument is still loaded and passed by the same
    // rules as for a script routine, here as a double.
    EXPECT_TRUE(matches(ir, R"(call double @sqrt\(double %\d+\))")) << ir;
}

TEST_F(AccessFixture, ProcedureCallIsAStatementAndAFunctionResultIsUsed)
{
    ASSERT_TRUE(compile(program("y : int64;\n", "Twice(2);")));
    EXPECT_EQ(verify(), "");
    // Messages of every severity are counted, so the shared routines themselves must compile
    // without any, and ignoring the result of Twice must add exactly one.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("Function result is ignored"));
}

// ---- Typing only -------------------------------------------------------------

// The real generator, checking that no typing-only lowering adds IR or
// yields a value.
class TypingOnlyProbe : public CodeGeneratorLLVM
{
public:
    using CodeGeneratorLLVM::CodeGeneratorLLVM;

    // Wraps the real lowering and compares the function before and after. Nested primaries are
    // counted too whenever the base class lowers them through this virtual method.
    PrimaryResult lowerPrimary(const AST::primary& node, int flag) override
    {
        // Only typing-only calls made while a block is open are measured. Without an insertion
        // block there is no function whose instructions could be counted.
        if (flag != 0 || !builder() || !builder()->GetInsertBlock())
            return CodeGeneratorLLVM::lowerPrimary(node, flag);
        llvm::Function* function = builder()->GetInsertBlock()->getParent();
        const size_t before = instructionCount(function);
        // The entry block is measured on its own as well, because slots are placed there even when
        // the builder stands in another block.
        const size_t slotsBefore = function->getEntryBlock().size();
        PrimaryResult result = CodeGeneratorLLVM::lowerPrimary(node, flag);
        ++typingCalls;
        if (instructionCount(function) != before || function->getEntryBlock().size() != slotsBefore)
            ++emittingCalls;
        // A value handed out without emitted code would let a caller use something that typing
        // alone must not provide.
        if (result.code.llvmValue())
            ++valuedCalls;
        return result;
    }

    // Sums the instructions of all blocks, so code added away from the insertion point is noticed
    // as well.
    static size_t instructionCount(llvm::Function* function)
    {
        size_t count = 0;
        for (const llvm::BasicBlock& block : *function)
            count += block.size();
        return count;
    }

    // Counters over the whole compilation: calls measured, calls that changed the IR and calls
    // that returned a value.
    int typingCalls = 0;
    int emittingCalls = 0;
    int valuedCalls = 0;
};

using TypingOnlyTest = AccessFixtureT<TypingOnlyProbe>;

TEST_F(TypingOnlyTest, TypingOnlyEmitsNothing)
{
    // The script mixes address-of, dereference, calls, members, indexes and strings, so that many
    // kinds of primary are typed. The returned text is not needed; compiledFunction itself expects
    // no errors and a sound module.
    compiledFunction(program("x : int32;\ny : int64;\np : ^int32;\narr : ARRAY[0..3] OF int32;\n"
                             "t : ttag_int32;\ns : string;\n",
                             "p := @arr[2];\np^ := Twice(arr[x]) + Pick(x)^;\ny := Twice(t.value) + x;\n"
                             "IF Pick(arr[1])^ > 2 THEN\n  Incr(arr[x]);\nEND_IF;\nGrow(s);\nt.create(s);"),
                     "prog");
    // Guards the two checks below, which would also hold if nothing had been typed at all.
    EXPECT_GT(generator.typingCalls, 10);
    EXPECT_EQ(generator.emittingCalls, 0);
    EXPECT_EQ(generator.valuedCalls, 0);
}

// ---- Runs ------------------------------------------------------------------

// The output of `scriptfe run` for the script text.
std::string runScript(const QString& text)
{
    // The directory is deleted when this object goes out of scope, so the script has to run to its
    // end before the function returns.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/access.st");
    // Failures come back as text in place of the output, so the caller's comparison fails and
    // shows the reason.
    if (!writeTestFile(path, text.toUtf8()))
        return "cannot write " + path.toStdString();
    const ProcessOutcome outcome = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), path});
    if (outcome.exitCode != 0)
        return "exit " + std::to_string(outcome.exitCode) + ": " + outcome.err.toStdString();
    return outcome.out.toStdString();
}

TEST(AccessRunTest, PointersReferencesAndCallResultsReachTheRightStorage)
{
    const std::string output = runScript(program(
        "x : int32;\ny : int32;\np : ^int32;\narr : ARRAY[1..4] OF int32;\ns : string;\ni : int32;\n",
        "p := @x;\np^ := 5;\nIncr(p^);\nIncr(x);\n"
        "Pick(y)^ := 40;\nIncr(Pick(y)^);\n"
        "FOR i := 1 TO 4 DO\n  arr[i] := i * 10;\nEND_FOR;\np := @arr[3];\np^ := p^ + 1;\nIncr(arr[4]);\n"
        "s := 'ab';\nGrow(s);\nGrow(s);\n"
        "WRITELN(x, ' ', y, ' ', arr[1], ' ', arr[3], ' ', arr[4], ' ', s, ' ', Twice(x));"));
    // x goes 5, 6, 7 through p and by name, and Twice gives 14. y is set to 40 through the pointer
    // Pick returns and then raised to 41. arr[3] goes from 30 to 31, arr[4] from 40 to 41, and
    // arr[1] keeps 10. Each Grow adds one x to the string.
    EXPECT_EQ(output, "7 41 10 31 41 abxx 14\n");
}

} // namespace

namespace {

// ---- Implicit members of self -------------------------------------------------

// A routine "probe" whose scope holds self, a structure of the tag type, as
// a method body would.
struct SelfScopeTest : AccessFixture
{
    void SetUp() override
    {
        // The program declares a tag variable so that the class and its structure type exist in
        // the generator before they are looked up below.
        ASSERT_TRUE(compile(QStringLiteral("PROGRAM Prog\nVAR\n t : ttag_int32;\nEND_VAR\nEND_PROGRAM\n")));
        ASSERT_TRUE(errors().empty());
        LLVMSym* tagClass = generator.classMap().value(QStringLiteral("ttag_int32"));
        ASSERT_TRUE(tagClass && tagClass->type);
        selfType = tagClass->type;
        llvm::Module* module = generator.module();
        auto* type = llvm::FunctionType::get(llvm::Type::getVoidTy(module->getContext()),
                                             {llvm::PointerType::get(selfType->llvmType(), 0)}, false);
        function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "probe", module);
        // The builder now stands in an empty block of probe, so whatever a test emits lands there
        // and can be counted from zero.
        generator.builder()->SetInsertPoint(llvm::BasicBlock::Create(module->getContext(), "entrypoint", function));
        // The scope is pushed by hand, as no routine is being compiled; TearDown pops it again.
        LLVMScopeBlock* scope = generator.compileSymbols()->pushScope();
        scope->setFunction(function);
        LLVMSym self(QByteArrayLiteral("self"), selfType);
        // The storage of self is the argument itself, a pointer to the structure, and not a slot
        // that would have to be loaded first.
        self.storage = function->getArg(0);
        ASSERT_TRUE(scope->declareSymbol(self));
        // Messages from the preparation are dropped, so errors() shows only what a test causes.
        messages.clear();
    }

    void TearDown() override
    {
        // The scope refers to a function of the module, so it goes first, before the base class
        // releases that module.
        generator.compileSymbols()->popScope();
        AccessFixture::TearDown();
    }

    static AST::primary name(const char* text)
    {
        AST::primary node(SourcePosition(0, 3, 5));
        node.set(AST::ident(SourcePosition(0, 3, 5), QString::fromLatin1(text)));
        return node;
    }

    TypeDef* selfType = nullptr;
    llvm::Function* function = nullptr;
};

TEST_F(SelfScopeTest, MemberOfSelfIsAddressedThroughSelf)
{
    // The same name is lowered twice. With flag 0 it must yield its type and leave the block
    // empty; with flag 1 it must also yield the address.
    const PrimaryResult typed = generator.lowerPrimary(name("Status"), 0);
    EXPECT_TRUE(function->getEntryBlock().empty());
    ASSERT_TRUE(typed.type.isValid());
    EXPECT_EQ(typed.type.code(), TypeDef::Bool);

    const PrimaryResult result = generator.lowerPrimary(name("Status"), 1);
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    ASSERT_TRUE(result.type.isValid());
    EXPECT_EQ(result.type.code(), TypeDef::Bool);
    // A member found through self has no symbol of its own, so consumers have to work with the
    // address and the type.
    EXPECT_EQ(result.code.symbol(), nullptr);
    auto* address = llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(result.code.llvmValue());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->getPointerOperand(), function->getArg(0));
    EXPECT_EQ(address->getNumIndices(), 2u);
    // Operand 0 is the pointer and operand 1 the leading zero index, so operand 2 is the field
    // number, and Status is field 1.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(address->getOperand(2))->getZExtValue(), 1u);

    // A block must end in a terminator, or the verifier would reject the function built by hand.
    generator.builder()->CreateRetVoid();
    EXPECT_EQ(verify(), "");
}

TEST_F(SelfScopeTest, NameThatSelfLacksIsUndeclared)
{
    const PrimaryResult result = generator.lowerPrimary(name("Count"), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{"E: Undeclared symbol: Count  count @3:5"});
    EXPECT_FALSE(result.type.isValid());
    // The failed lookup in self must not leave a stray address computation behind.
    EXPECT_TRUE(function->getEntryBlock().empty());
}

} // namespace

namespace {

// The primary on the right of "x := <text>".
AST::primary parsePrimary(const char* text)
{
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
        QStringLiteral("PROGRAM P\nx := %1;\nEND_PROGRAM\n").arg(QString::fromLatin1(text)));
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
    const auto& statements = ParseHelpers::programStatements(parsed);
    if (statements.isEmpty() || !statements[0].getIf<AST::assignmentst>())
        return AST::primary();
    const AST::expr& right = statements[0].get<AST::assignmentst>()._right;
    const auto* primary = right.getIf<AST::primary>();
    // The pointer leads into the local parse result, so the node is returned by value. Anything
    // that is not a plain primary gives an empty one.
    return primary ? *primary : AST::primary();
}

TEST_F(SelfScopeTest, RuntimeMethodOfATagMemberGoesToTheTagPaths)
{
    // Setting the attribute kind on value changes how a method call on it is resolved, as the
    // different error text of the first case shows.
    selfType->setAttributeKind(QStringLiteral("value"), 1);
    struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        // A tag has no setstate entry: the call finds nothing to call.
        {"value.setstate(TRUE)", "E: Not function int32 @2:6"},
        // Runtime method names match in lower case only.
        {"value.SetState(TRUE)", "E: Unknown class type: int32 @2:6"},
        {"value.frobnicate(TRUE)", "E: Unknown class type: int32 @2:6"},
    };
    for (const auto& c : cases) {
        messages.clear();
        const PrimaryResult result = generator.lowerPrimary(parsePrimary(c.text), 1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.text;
        EXPECT_FALSE(result.type.isValid()) << c.text;
    }
    // With the kind back at 0 the first call fails like any method call on an int32, which proves
    // that the earlier message depended on the kind and not on the name setstate.
    selfType->setAttributeKind(QStringLiteral("value"), 0);
    messages.clear();
    generator.lowerPrimary(parsePrimary("value.setstate(TRUE)"), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{"E: Unknown class type: int32 @2:6"});
    // Closes the block so that the module can be verified after all the failed calls.
    generator.builder()->CreateRetVoid();
    EXPECT_EQ(verify(), "");
}

} // namespace
