// Routines, declarations and the tree walk of the native generator: literal
// widths, methods with "self", constructors, forward declarations, the
// statements without lowering, cancellation at every poll, and the module
// of a failed compile.

#include "ParseHelpers.h"
#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A non-trivial program without any message: loops, calls, a CASE, a text,
// nested expressions.
const char* const kBusyProgram = R"(FUNCTION Fact : int64
VAR_INPUT n : int32; END_VAR
IF n <= 1 THEN
  Result := 1;
  EXIT;
END_IF;
Result := n * Fact(n - 1);
END_FUNCTION
FUNCTION_BLOCK Swap
VAR_IN_OUT a, b : int32; END_VAR
VAR t : int32; END_VAR
t := a; a := b; b := t;
END_FUNCTION_BLOCK
PROGRAM Busy
VAR i : int32; x : int32 := 3; y : int32 := 4; s : string := 'abc'; total : int64; END_VAR
FOR i := 1 TO 10 DO
  IF i = 5 THEN CONTINUE; END_IF;
  total := total + Fact(i) * (i + 1);
END_FOR;
WHILE x < 100 DO
  x := x * 2 + 1;
END_WHILE;
REPEAT
  y := y - 1;
UNTIL y <= 0 END_REPEAT;
CASE x OF
  1: Swap(x, y);
ELSE
  s := 'other';
END_CASE;
WriteLn(total, ' ', x, ' ', s);
END_PROGRAM
)";

// Gives each test one generator with its message list and registry, and lets it compile several
// trees in a row. The generator gets the addresses of the other two members, so they must stay
// declared before it: they are then built first and destroyed last. Messages gather in the
// fixture's list, which is why tests clear it between compiles.
struct RoutineFixture : ::testing::Test
{
    CodeMessageList messages;
    ExternalRegistry registry;
    std::unique_ptr<CodeGeneratorLLVM> generator = makeGenerator();

    // Also called in the middle of a test, to swap a used generator for a fresh one with the same
    // target and the same message list. The target has to be set here, before the first compile.
    std::unique_ptr<CodeGeneratorLLVM> makeGenerator()
    {
        auto made = std::make_unique<CodeGeneratorLLVM>(&messages, &registry);
        ExtQVariant params;
        params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
        made->setTargetParams(params);
        return made;
    }

    // Returns the tree by value, so a test can edit it to build what the script text does not
    // express. The check is EXPECT because ASSERT needs a void function: after a parse error the
    // test is marked failed but goes on with the tree it got.
    static AST::pascalSource parse(const char* text)
    {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QString::fromUtf8(text), true);
        EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
        return parsed.tree;
    }

    // The leading :: is needed, since the member hides the free function of the same name and
    // takes no argument.
    QString messageLines() const { return ::messageLines(messages); }

    void expectVerified() { expectModuleVerifies(*generator); }

    // A structure type "Motor" with an int32 and two string fields, known to
    // the compile table.
    TypeDef* registerMotor()
    {
        SymbolTable* table = generator->compileSymbols();
        // This object ends with the call; tests must work with the pointer that registerType
        // returns.
        TypeDef motor(TypeDef::Void, QStringLiteral("Motor"), TypeDef::Structure);
        motor.addField(QStringLiteral("speed"), table->findType(QStringLiteral("int32")));
        // The method test counts on exactly two string fields: it expects two allocations and two
        // field stores from a constructor. Changing the fields means changing those numbers.
        motor.addField(QStringLiteral("label"), table->findType(QStringLiteral("string")));
        motor.addField(QStringLiteral("unit"), table->findType(QStringLiteral("string")));
        return table->registerType(&motor, false);
    }

    // Blocks of a function, in order.
    static QStringList blockNames(const llvm::Function* function)
    {
        QStringList names;
        for (const llvm::BasicBlock& block : *function)
            names << QString::fromStdString(block.getName().str());
        return names;
    }

    // Counts direct calls only: getCalledFunction gives null for a call through a pointer, and
    // such a call is skipped. The callee is compared with the name in the module, which is lower
    // case for script routines ("pong" for Pong).
    static int countCalls(const llvm::Function* function, const char* callee)
    {
        int count = 0;
        for (const llvm::BasicBlock& block : *function) {
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                if (call && call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
                    ++count;
            }
        }
        return count;
    }
};

TEST_F(RoutineFixture, LiteralsTakeTheNarrowestWidthWithTheirSign)
{
    generator->compileProgram(parse("PROGRAM Main\nEND_PROGRAM\n"));
    ASSERT_EQ(messages.errorCount(), 0) << messageLines().toStdString();
    struct Case
    {
        qint64 value;
        unsigned bits;
    };
    // The values sit on both sides of each signed limit: 127 fits 8 bits while 128 takes 16, and
    // -128 fits 8 while -129 takes 16. 200 and 40000 would fit an unsigned 8 or 16 bits, but must
    // go one width up to stay positive.
    const Case cases[] = {{0, 8},       {1, 8},         {127, 8},           {-128, 8},           {128, 16},
                          {200, 16},    {-129, 16},     {32767, 16},        {32768, 32},         {40000, 32},
                          {-32769, 32}, {2147483647, 32}, {2147483648LL, 64}, {-2147483649LL, 64}, {INT64_MIN, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AST::constant literal;
        literal.set(c.value);
        const CodeBlock block = generator->compileConstant(literal);
        // The cast accepts null as well, so a missing value and one of another kind both end at
        // the assertion below.
        auto* value = llvm::dyn_cast_or_null<llvm::ConstantInt>(block.llvmValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getType()->getIntegerBitWidth(), c.bits);
        // Read back with its sign, a value in too narrow a type shows up: 200 kept in 8 bits would
        // come back as -56.
        EXPECT_EQ(value->getSExtValue(), c.value);
    }

    // A boolean is a single bit, apart from the integer widths above. It is tested with isOne
    // because a set bit read with its sign would be -1.
    AST::constant flag;
    flag.set(true);
    auto* one = llvm::dyn_cast_or_null<llvm::ConstantInt>(generator->compileConstant(flag).llvmValue());
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->getType()->isIntegerTy(1));
    EXPECT_TRUE(one->isOne());

    AST::constant real;
    real.set(2.5);
    auto* fp = llvm::dyn_cast_or_null<llvm::ConstantFP>(generator->compileConstant(real).llvmValue());
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(fp->getType()->isDoubleTy());
    // 2.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(fp->getValueAPF().convertToDouble(), 2.5);

    AST::constant text;
    text.set(QStringLiteral("äb"));
    auto* chars = llvm::dyn_cast_or_null<llvm::ConstantDataArray>(generator->compileConstant(text).llvmValue());
    ASSERT_NE(chars, nullptr);
    // The text becomes UTF-8 with a closing zero: two bytes for the umlaut, one for b and the zero
    // make 4. The literal is split because b is a hex digit and would be taken into the escape
    // before it; the explicit length keeps the zero.
    EXPECT_EQ(chars->getAsString().str(), std::string("\xc3\xa4" "b\0", 4));

    // A set and an empty constant have no LLVM constant: the block comes back with a null value,
    // which callers of compileConstant have to expect.
    AST::constant set;
    set.set(AST::set_construct());
    EXPECT_EQ(generator->compileConstant(set).llvmValue(), nullptr);
    EXPECT_EQ(generator->compileConstant(AST::constant()).llvmValue(), nullptr);
}

TEST_F(RoutineFixture, ParametersBoundAsTheirKindsAsk)
{
    generator->compileProgram(parse("FUNCTION_BLOCK Kinds\n"
                                    "VAR_IN_OUT Total : int32; END_VAR\n"
                                    "VAR_INPUT Items : ARRAY [0..2] OF int32; Count : int32; END_VAR\n"
                                    "Count := Count + 1;\n"
                                    "Total := Count;\n"
                                    "END_FUNCTION_BLOCK\n"
                                    "PROGRAM Main\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    // Routines are found in the module by their lower-case name, whereas the parameter checked
    // below keeps the script's spelling, "Total". The symbol lookup further down finds the same
    // routine as "KINDS".
    llvm::Function* function = generator->module()->getFunction("kinds");
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(function->arg_size(), 3u);
    // Arguments follow the order of declaration across both VAR sections: the VAR_IN_OUT scalar is
    // a pointer, the array is a pointer although it is an input, and the plain input is passed as
    // a 32-bit value.
    EXPECT_TRUE(function->getArg(0)->getType()->isPointerTy());
    EXPECT_TRUE(function->getArg(1)->getType()->isPointerTy());
    EXPECT_TRUE(function->getArg(2)->getType()->isIntegerTy(32));
    EXPECT_EQ(function->getArg(0)->getName().str(), "Total");
    // Straight-line statements add no blocks, so the entry and the common exit are the whole
    // routine.
    EXPECT_EQ(blockNames(function), (QStringList{QStringLiteral("entrypoint"), QStringLiteral("exitFunc")}));

    // The routine's symbol, in the program's (closed) scope: the first is by
    // reference, the array is a pointer but not by reference.
    auto* symbol = dynamic_cast<LLVMSymFunc*>(generator->compileSymbols()->findSymbol(QStringLiteral("KINDS")));
    ASSERT_NE(symbol, nullptr);
    ASSERT_EQ(symbol->args.size(), 3u);
    EXPECT_TRUE(symbol->args[0].isRef);
    EXPECT_FALSE(symbol->args[1].isRef);
    EXPECT_FALSE(symbol->args[2].isRef);
    // The symbol must lead to the very function in the module, not to a second one with the same
    // signature.
    EXPECT_EQ(symbol->function, function);
}

TEST_F(RoutineFixture, MethodTakesSelfAsPointerToItsClass)
{
    TypeDef* motor = registerMotor();
    ASSERT_TRUE(motor && motor->isStruct());
    // The script declares an ordinary routine; filling in its class name below turns it into a
    // method. The reference "method" points into this tree, so later edits to it take effect at
    // the next compile.
    AST::pascalSource tree = parse("FUNCTION_BLOCK Start\nVAR_INPUT rpm : int32; END_VAR\nEND_FUNCTION_BLOCK\n"
                                   "PROGRAM Main\nEND_PROGRAM\n");
    auto& program = tree.get<AST::stProgram>();
    AST::proc_def& method = program._decl_part_list._parts[0].get<AST::proc_def>();
    method._proc_decl._class = AST::ident(method.position, QStringLiteral("Motor"));
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QString());
    expectVerified();

    // A method's name in the module is class and routine in lower case, joined by @. Its hidden
    // first argument "self" makes two arguments out of the one declared.
    llvm::Function* function = generator->module()->getFunction("motor@start");
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(function->arg_size(), 2u);
    EXPECT_EQ(function->getArg(0)->getName().str(), "self");
    EXPECT_EQ(function->getArg(0)->getType(), llvm::PointerType::get(motor->llvmType(), 0));
    EXPECT_EQ(function->getArg(1)->getName().str(), "rpm");
    // The baseline for the constructor below: the same method without the flag allocates nothing.
    EXPECT_EQ(countCalls(function, "mem_alloc"), 0);

    // A constructor gives each string field a fresh empty text before its
    // statements.
    generator->releaseModule();
    messages.clear();
    // The flag is added to those already set, and it stays set for the last compile of this test
    // too.
    method._proc_decl._flags |= AST::ProcConstructor;
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    function = generator->module()->getFunction("motor@start");
    ASSERT_NE(function, nullptr);
    // One allocation for each of label and unit; speed is a number and needs none.
    EXPECT_EQ(countCalls(function, "mem_alloc"), 2);
    const llvm::BasicBlock& entryBlock = function->front();
    EXPECT_EQ(entryBlock.getName().str(), "entrypoint");
    // Only stores whose address comes from a getelementptr count as field stores; a store straight
    // to a local slot is left out. Looking at the entry block alone shows that the fields are
    // filled there, ahead of any block a statement may open.
    int fieldStores = 0;
    for (const llvm::Instruction& instruction : entryBlock) {
        if (const auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
            fieldStores += llvm::isa<llvm::GetElementPtrInst>(store->getPointerOperand()) ? 1 : 0;
    }
    EXPECT_EQ(fieldStores, 2);

    // A method of a class nobody declared.
    generator->releaseModule();
    messages.clear();
    method._proc_decl._class = AST::ident(method.position, QStringLiteral("Nope"));
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QStringLiteral("Error: 1:1: Undefined or error class:Nope"));
    expectVerified();
    // The method is dropped as a whole, with no empty function left under its name, and the rest
    // of the module still verifies.
    EXPECT_EQ(generator->module()->getFunction("nope@start"), nullptr);
}

TEST_F(RoutineFixture, PlainVariableOfATypeWithTagFieldsIsWarnedAbout)
{
    TypeDef* motor = registerMotor();
    ASSERT_NE(motor, nullptr);
    // Set through the registered type's pointer before the compile, so the declaration of m meets
    // a type that already has the attribute.
    motor->setAttributeKind(QStringLiteral("speed"), 1);
    generator->compileProgram(parse("PROGRAM Main\nVAR m : Motor; END_VAR\nEND_PROGRAM\n"));
    // A class registered by hand has no creation routine.
    EXPECT_EQ(messageLines(),
              QStringLiteral("Warning: 2:5: 'm': type 'Motor' has <Tag> fields, but the variable is not VAR_EXTERNAL - "
                             "no core tags are created or bound for it (only VAR_EXTERNAL variables are)\n"
                             "Error: 2:5: Can`t call constructor class Motor"));
    // The constructor call that could not be made must not leave a half-built main body behind.
    expectVerified();
}

TEST_F(RoutineFixture, ForwardDeclarationsAndTheirDefinition)
{
    AST::pascalSource tree = parse("FUNCTION Ping : int32\nVAR_INPUT n : int32; END_VAR\n"
                                   "IF n > 0 THEN Result := Pong(n - 1); END_IF;\nEND_FUNCTION\n"
                                   "FUNCTION Pong : int32\nVAR_INPUT n : int32; END_VAR\n"
                                   "Result := Ping(n) + 1;\nEND_FUNCTION\n"
                                   "PROGRAM Main\nEND_PROGRAM\n");
    // A reference into the tree: the insertions below change what is compiled.
    auto& parts = tree.get<AST::stProgram>()._decl_part_list._parts;
    // Pong announced ahead of Ping, so Ping's body may call it.
    AST::decl_part forward = parts[1];
    // Works on a copy of Pong's definition, emptied of its block. Once it is inserted the order is
    // Pong announced, Ping, Pong defined.
    forward.get<AST::proc_def>()._isForward = true;
    forward.get<AST::proc_def>()._block = AST::block();
    parts.insert(0, forward);
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    llvm::Function* pong = generator->module()->getFunction("pong");
    ASSERT_NE(pong, nullptr);
    // The definition must fill the function that was announced. If it made another one, "pong"
    // would stay without a body and Ping would call the empty one.
    EXPECT_FALSE(pong->empty());
    EXPECT_EQ(countCalls(generator->module()->getFunction("ping"), "pong"), 1);

    // Announced twice: one message, at the second announcement.
    generator->releaseModule();
    // The table is emptied along with the module, so that Pong from the first compile cannot be
    // what the second one reports.
    generator->compileSymbols()->clear();
    messages.clear();
    AST::decl_part again = forward;
    // The copy would share its position with the first announcement and the definition; 9:3 is its
    // own, so the expected message can only mean this one. It goes in at index 1, right after the
    // first announcement.
    again.get<AST::proc_def>().position = SourcePosition(0, 9, 3);
    parts.insert(1, again);
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QStringLiteral("Error: 9:3: Function exists:Pong"));
    expectVerified();
}

TEST_F(RoutineFixture, VariableOutsideAnyRoutineIsAnError)
{
    AST::pascalSource tree = parse("PROGRAM Main\nVAR a : int32; b : string; END_VAR\nEND_PROGRAM\n");
    auto& program = tree.get<AST::stProgram>();
    // The main body's declarations moved to the program level.
    program._decl_part_list._parts = program._program._block._decl_part_list._parts;
    // Without this the variables would be declared twice, at the program level and as locals of
    // the main body.
    program._program._block._decl_part_list._parts.clear();
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QStringLiteral("Error: 2:5: Variable declaration outside of a function is not supported: a\n"
                                             "Error: 2:16: Variable declaration outside of a function is not supported: b"));
    expectVerified();
    // The main body is still lowered after these errors and gives its name, unlike after a user
    // break, where the name is empty.
    EXPECT_EQ(generator->mainProgramName(), QStringLiteral("Main"));
}

TEST_F(RoutineFixture, StatementsWithoutLoweringAreReported)
{
    struct Case
    {
        AST::statement statement;
        const char* message; // null: nothing at all
    };
    const SourcePosition at(0, 2, 4);
    auto make = [&](auto node) {
        node.position = at;
        AST::statement statement;
        statement.set(node);
        return statement;
    };
    // Eight kinds give exactly one error each; a with statement and a default statement pass
    // without a word.
    const Case cases[] = {
        {make(AST::gotost()), "Error: 2:4: gotost is not implemented!"},
        {make(AST::labelst()), "Error: 2:4: labelst is not implemented!"},
        {make(AST::tryst()), "Error: 2:4: tryst is not implemented!"},
        {make(AST::readst()), "Error: 2:4: readst is not implemented!"},
        {make(AST::strst()), "Error: 2:4: strst is not implemented!"},
        {make(AST::raisest()), "Error: 2:4: raisest is not implemented!"},
        {make(AST::inheritedst()), "Error: 2:4: inheritedst is not implemented!"},
        {make(AST::onst()), "Error: 2:4: onst is not implemented!"},
        {make(AST::withst()), nullptr},
        {AST::statement(), nullptr},
    };
    // Each round parses a new empty program, so the appended statement is the only one in the main
    // body and no earlier case adds to the messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "(silent)");
        AST::pascalSource tree = parse("PROGRAM Main\nEND_PROGRAM\n");
        tree.get<AST::stProgram>()._program._block._compoundst._sequence._statements.append(c.statement);
        messages.clear();
        generator->compileProgram(tree);
        EXPECT_EQ(messageLines(), QString::fromLatin1(c.message ? c.message : ""));
        expectVerified();
        // The same generator serves all the rounds, so the module goes before the next compile.
        generator->releaseModule();
    }

    // A label declaration part.
    AST::pascalSource tree = parse("PROGRAM Main\nEND_PROGRAM\n");
    // A declaration part is walked on another path than a statement, and its message does not name
    // the kind of node.
    AST::decl_part labels;
    AST::label_decl_part part;
    part.position = SourcePosition(0, 1, 2);
    labels.set(part);
    tree.get<AST::stProgram>()._program._block._decl_part_list._parts.append(labels);
    messages.clear();
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QStringLiteral("Error: 1:2: not implemented!"));
    expectVerified();
}

// Every poll of a busy program is a place where the user may cancel: each
// one ends the compile with "Error user break" alone, and polls no further.
TEST_F(RoutineFixture, CancellingAtEveryPollIsUserBreak)
{
    const AST::pascalSource tree = parse(kBusyProgram);
    int polls = 0;
    // The meaning of the answer depends on the state: at CodeGenPoll true breaks the compile and
    // false lets it go on, while the other states are answered with true. Mixing them up would
    // break the compile at the first poll.
    generator->setProgressCallback([&](CodeBlockProcessInterface::CompileState state, const QString&) {
        if (state != CodeBlockProcessInterface::CodeGenPoll)
            return true;
        ++polls;
        return false; // go on
    });
    generator->compileProgram(tree);
    ASSERT_EQ(messageLines(), QString());
    expectVerified();
    // Kept apart because polls is set to zero and counted again in each round below.
    const int total = polls;
    // A floor for the number of polls: if the generator stopped polling, the loop below would run
    // few rounds or none and still pass.
    ASSERT_GT(total, 60);

    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        messages.clear();
        // Each round starts with a fresh generator, so what one break leaves behind cannot help or
        // harm the next.
        generator = makeGenerator();
        polls = 0;
        generator->setProgressCallback([&](CodeBlockProcessInterface::CompileState state, const QString&) {
            if (state != CodeBlockProcessInterface::CodeGenPoll)
                return true;
            // True at the k-th poll alone: for k = 3 the answers are false, false, true. A poll
            // after the break would raise the count above k, which the comparison with k below
            // would show.
            return ++polls == k;
        });
        generator->compileProgram(tree);
        // An assertion, because the lines after it read the first message of the list.
        ASSERT_EQ(messages.messages().size(), 1) << messageLines().toStdString();
        EXPECT_EQ(messages.messages().first().text, QStringLiteral("Error user break"));
        EXPECT_GE(messages.messages().first().position.line, 1);
        EXPECT_EQ(polls, k);
        // A break has to clear the working state: no main program name, no current function and no
        // open scope. The last of these generators is used again after the loop and relies on it.
        EXPECT_TRUE(generator->mainProgramName().isEmpty());
        EXPECT_EQ(generator->currentFunction(), nullptr);
        EXPECT_EQ(generator->compileSymbols()->currentScope(), nullptr);
    }

    // The generator of the last break still compiles the program in full.
    messages.clear();
    // The old callback would go on counting; without one the compile is not interrupted.
    generator->setProgressCallback(nullptr);
    generator->compileProgram(tree);
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    EXPECT_EQ(generator->mainProgramName(), QStringLiteral("Busy"));
}

// The module that a failed compile leaves (the caller does not release it)
// goes with the next lowering; the ASan build sees a leak otherwise.
TEST_F(RoutineFixture, NextLoweringReleasesTheModuleOfAFailedCompile)
{
    generator->compileProgram(parse("FUNCTION Broken : int32\nVAR a, A : int32; END_VAR\nEND_FUNCTION\n"
                                    "PROGRAM Main\nEND_PROGRAM\n"));
    // The names a and A clash, as names ignore case. This and the two checks below establish the
    // starting point: unless "broken" is really in the module now, its absence later proves
    // nothing.
    ASSERT_EQ(messages.errorCount(), 1);
    ASSERT_NE(generator->module(), nullptr);
    ASSERT_NE(generator->module()->getFunction("broken"), nullptr);

    messages.clear();
    generator->compileProgram(parse("PROGRAM Other\nVAR n : int32 := 2; END_VAR\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    // No releaseModule was called in between, so it was compileProgram that dropped the old
    // module. The new one holds "other" alone of the two programs' routines.
    EXPECT_EQ(generator->module()->getFunction("broken"), nullptr);
    EXPECT_NE(generator->module()->getFunction("other"), nullptr);
    EXPECT_EQ(generator->mainProgramName(), QStringLiteral("Other"));
}

TEST_F(RoutineFixture, RecursionNeedsNoForwardDeclaration)
{
    // Fact calls itself in its own body, so its symbol must be known before the body is lowered.
    generator->compileProgram(parse(kBusyProgram));
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    llvm::Function* fact = generator->module()->getFunction("fact");
    ASSERT_NE(fact, nullptr);
    // The one call is the recursive step. The call from the main body's loop lies in another
    // function and is not counted.
    EXPECT_EQ(countCalls(fact, "fact"), 1);
}

} // namespace
