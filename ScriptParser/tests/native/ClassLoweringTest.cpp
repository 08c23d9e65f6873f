// Classes of a script: the registered structure, its constructor "Create"
// (member initialisers, member constructors, registerqualifier), methods
// and the creation of class variables, array members and class elements.

#include "ChildProcess.h"
#include "FolderFiles.h"
#include "ScriptLowering.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace {

// Scripts are lowered to LLVM IR for x86-64, and the fixture's tests inspect the result without
// running it: the messages, the TypeDefs in the symbol table and the instructions of the generated
// functions. lower() or lowerTree() has to come first, since function() finds nothing before a
// module exists. calls(), blockOfCall() and storedFieldConstants() then walk a function block by
// block and reduce it to lists that can be compared. The last test stands outside the fixture and
// executes its script through scriptfe.
class ClassLowering : public ::testing::Test
{
protected:
    void lower(const char* script)
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on. Success here
        // does not mean a script without errors: the test with the undeclared structure also comes
        // through here and then expects an error message.
        ASSERT_TRUE(lowerScriptForX86_64(generator, QString::fromUtf8(script)));
    }

    void lowerTree(const AST::pascalSource& tree) { lowerTreeForX86_64(generator, tree); }

    QString messageText() const { return messageLines(messages); }

    TypeDef* type(const char* name) const { return generator.compileSymbols()->findType(QLatin1String(name)); }

    llvm::Function* function(const char* name) const
    {
        // Null both when there is no module and when the module lacks the function. The walking
        // helpers below dereference what they get, so they need a function that exists.
        return generator.module() ? generator.module()->getFunction(name) : nullptr;
    }

    // Names of the functions called by function, in instruction order;
    // LLVM intrinsics left out.
    static QStringList calls(const llvm::Function* function)
    {
        QStringList names;
        // The order is that of the blocks in the function, not of execution, and a call inside a
        // loop is listed once however often it would run.
        for (const llvm::BasicBlock& block : *function) {
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                // getCalledFunction() is null for an indirect call, so such calls are left out of
                // the list.
                const llvm::Function* callee = call ? call->getCalledFunction() : nullptr;
                if (callee && !callee->isIntrinsic())
                    names << QString::fromStdString(callee->getName().str());
            }
        }
        return names;
    }

    // The block of the first call of callee in function; empty when none.
    static QString blockOfCall(const llvm::Function* function, const char* callee)
    {
        for (const llvm::BasicBlock& block : *function) {
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                // A call in an unnamed block gives an empty string too, the same as no call at
                // all.
                if (call && call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
                    return QString::fromStdString(block.getName().str());
            }
        }
        return QString();
    }

    // The integer constants stored into fields of self, in order.
    static QList<qint64> storedFieldConstants(const llvm::Function* function)
    {
        QList<qint64> values;
        for (const llvm::BasicBlock& block : *function) {
            for (const llvm::Instruction& instruction : block) {
                const auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
                const auto* value = store ? llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand()) : nullptr;
                // A field's address is computed by a GEP instruction, so constants stored straight
                // into an alloca, such as a local variable's start value, drop out. Stores of
                // strings, floats or computed values have already been dropped by the ConstantInt
                // cast.
                if (value && llvm::isa<llvm::GetElementPtrInst>(store->getPointerOperand()))
                    values << value->getSExtValue();
            }
        }
        return values;
    }

    CodeMessageList messages;
    ExternalRegistry registry;
    // Keeps the addresses of the two members above, so it is declared after them: it is built last
    // and destroyed first.
    CodeGeneratorLLVM generator{&messages, &registry};
};

TEST_F(ClassLowering, EmptyClassHasVirtualAndOnlyRegistersItsQualifier)
{
    lower("TYPE\n  Empty : CLASS\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR e : Empty; END_VAR\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    TypeDef* empty = type("empty");
    ASSERT_TRUE(empty->isStruct());
    // The script writes "Empty"; types, fields and functions are looked up by the lower-case
    // spelling throughout these tests.
    EXPECT_EQ(empty->name(), QStringLiteral("empty"));
    // Even a class without members has this one int8 field, and it comes before the declared
    // members in every class checked here.
    EXPECT_EQ(empty->fieldNames, QStringList{QStringLiteral("virtual")});
    EXPECT_EQ(empty->fieldTypes.value(0), type("int8"));
    EXPECT_EQ(empty->parent, nullptr);

    // The constructor is the lower-case class name followed by "@create".
    const llvm::Function* create = function("empty@create");
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create->arg_size(), 2u);
    EXPECT_EQ(create->getArg(0)->getName().str(), "self");
    EXPECT_EQ(create->getArg(1)->getName().str(), "ClassQualifier");
    // The qualifier passed by value is copied; then only the registration.
    EXPECT_EQ(calls(create), QStringList({"getstringsize", "mem_alloc", "registerqualifier"}));
    // The variable is created under its name.
    EXPECT_EQ(calls(function("main")), QStringList{QStringLiteral("empty@create")});
}

TEST_F(ClassLowering, MembersAreInitialisedInAscendingNameOrder)
{
    lower("TYPE\n  Pair : CLASS\n    b : int32 := 2;\n    a : int32 := 1;\n    c : int32;\n  END_CLASS\nEND_TYPE\n"
          "PROGRAM Main\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    TypeDef* pair = type("pair");
    // The structure keeps the order of declaration, unlike the initialisers checked below.
    EXPECT_EQ(pair->fieldNames, QStringList({"virtual", "b", "a", "c"}));
    // Every member has an initialiser entry, c an empty one.
    EXPECT_EQ(pair->fieldInitExprs.keys(), QList<QByteArray>({"a", "b", "c"}));
    ASSERT_TRUE(pair->fieldInitExprs.value("c"));
    EXPECT_TRUE(pair->fieldInitExprs.value("c")->isEmpty());
    // a is stored before b although b is declared first, so the values come as 1, 2. c has no
    // initial value and adds no store.
    EXPECT_EQ(storedFieldConstants(function("pair@create")), QList<qint64>({1, 2}));
}

TEST_F(ClassLowering, MemberConstructorsRunBeforeTheRegistrationArrayMembersHaveNone)
{
    lower("TYPE\n  Inner : CLASS\n    v : int32 := 7;\n  END_CLASS\nEND_TYPE\n"
          "TYPE\n  Outer : CLASS\n    first : Inner;\n    many : ARRAY [0..1] OF Inner;\n    second : Inner;\n"
          "  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR m : Outer; END_VAR\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    const llvm::Function* create = function("outer@create");
    ASSERT_NE(create, nullptr);
    // Element loop of the array member first (one call site in its loop),
    // then first and second in declaration order, then the registration.
    const QStringList called = calls(create);
    // One call site each for first, second and the loop over many. The two elements of many do not
    // add up to two calls, because the loop body appears once in the IR.
    EXPECT_EQ(called.count(QStringLiteral("inner@create")), 3) << called.join(' ').toStdString();
    EXPECT_EQ(called.last(), QStringLiteral("registerqualifier"));
    // blockOfCall() reports the first call it meets, so a loop block here shows that the array's
    // loop is placed ahead of the direct calls for first and second.
    EXPECT_EQ(blockOfCall(create, "inner@create"), QStringLiteral("for_statement_block"));
    EXPECT_EQ(type("outer")->arrayFields.size(), 1);
    EXPECT_EQ(type("outer")->arrayFields.value(0).name, QStringLiteral("many"));
}

TEST_F(ClassLowering, MembersRecordTheirAttributes)
{
    lower("TYPE\n  Unit : CLASS\n    level : ttag_int8 <tag>;\n    id : int32 <readonly>;\n    run : bool <makefuncexec>;\n"
          "    link : ttag_int8 <Package>;\n    odd : int16 <whatever>;\n    plain : int16;\n  END_CLASS\nEND_TYPE\n"
          "PROGRAM Main\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    TypeDef* unit = type("unit");
    ASSERT_TRUE(unit->isStruct());
    const struct
    {
        const char* member;
        // The number attributeOf() returns for the member: 0 when it has no attribute, and 6 for a
        // word that is not recognised, such as "whatever".
        int kind;
    } expected[] = {{"level", 1}, {"id", 4}, {"run", 5}, {"link", 3}, {"odd", 6}, {"plain", 0}};
    for (const auto& e : expected)
        EXPECT_EQ(unit->attributeOf(QLatin1String(e.member)), e.kind) << e.member;
    // The tag member is created under the object's qualifier.
    EXPECT_TRUE(calls(function("unit@create")).contains(QStringLiteral("ttag_int8@create")));
}

TEST_F(ClassLowering, SameClassTwiceIsOneTypeAndOneConstructor)
{
    lower("TYPE\n  Motor : CLASS\n    speed : int32 := 3;\n    FUNCTION_BLOCK Stop\n      speed := 0;\n"
          "    END_FUNCTION_BLOCK\n  END_CLASS\nEND_TYPE\n"
          "TYPE\n  Motor : CLASS\n    speed : int32 := 3;\n    FUNCTION_BLOCK Stop\n      speed := 0;\n"
          "    END_FUNCTION_BLOCK\n  END_CLASS\nEND_TYPE\n"
          "PROGRAM Main\nVAR m : Motor; END_VAR\nm.Stop();\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    ASSERT_NE(function("motor@create"), nullptr);
    // A function without blocks is a mere declaration; this makes sure the constructor kept its
    // body after the second definition.
    EXPECT_FALSE(function("motor@create")->empty());
    // LLVM adds a suffix when a function name is already taken, so these exact names belong to the
    // first functions created under them.
    EXPECT_EQ(calls(function("main")), QStringList({"motor@create", "motor@stop"}));
}

TEST_F(ClassLowering, MethodCallsAMethodDefinedLater)
{
    lower("TYPE\n  Motor : CLASS\n    n : int32;\n    FUNCTION_BLOCK Start\n      n := n + 1;\n      Stop();\n"
          "    END_FUNCTION_BLOCK\n    FUNCTION_BLOCK Stop\n      n := 0;\n    END_FUNCTION_BLOCK\n  END_CLASS\nEND_TYPE\n"
          "PROGRAM Main\nVAR m : Motor; END_VAR\nm.Start();\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    const llvm::Function* start = function("motor@start");
    ASSERT_NE(start, nullptr);
    // Start's body names Stop before the script defines it, so the method must be known by the
    // time the body is lowered. Nothing else is called, as the arithmetic on n needs no runtime
    // routine.
    EXPECT_EQ(calls(start), QStringList{QStringLiteral("motor@stop")});
    // The object is passed as the first argument, by pointer to the class structure.
    EXPECT_EQ(start->getArg(0)->getType(), llvm::PointerType::get(type("motor")->llvmType(), 0));
}

// A member named like a runtime entry or like the constructor's parameter
// is still the member in the generated constructor.
TEST_F(ClassLowering, ConstructorReachesMembersNamedLikeOtherSymbols)
{
    lower("TYPE\n  Inner : CLASS\n    v : int32 := 1;\n  END_CLASS\nEND_TYPE\n"
          "TYPE\n  Odd : CLASS\n    neg : Inner;\n    len : int32 := 4;\n    ClassQualifier : int32 := 9;\n"
          "  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    // Ascending order by lower-case name puts classqualifier (9) ahead of len (4), though len is
    // declared first. neg contributes no constant, because its v is set inside inner@create.
    EXPECT_EQ(storedFieldConstants(function("odd@create")), QList<qint64>({9, 4}));
    EXPECT_TRUE(calls(function("odd@create")).contains(QStringLiteral("inner@create")));
}

// Base classes come only from the Pascal class form, which the parser allows
// in unnamed classes; the class node of a type section gets one by hand.
TEST_F(ClassLowering, BaseClassIsAParentLinkOnly)
{
    // One base that exists and one that does not, both lowered with the same generator, so each
    // round has to clean up after itself.
    for (const char* base : {"Base", "Nope"}) {
        SCOPED_TRACE(base);
        // Otherwise the second round would compare its text together with messages left from the
        // first.
        messages.clear();
        ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
            QStringLiteral("TYPE\n  Base : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\n"
                           "TYPE\n  Derived : CLASS\n    y : int16;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n"));
        ASSERT_EQ(parsed.errors, 0);
        auto& parts = parsed.tree.get<AST::stProgram>()._decl_part_list._parts;
        ASSERT_EQ(parts.size(), 2);
        // Each TYPE section of the script is one declaration part, so index 1 is the section that
        // holds Derived. The reference points into parsed.tree, and the change below therefore
        // reaches lowerTree().
        AST::class_type& derived =
            parts[1].get<AST::type_def_part>()._type_defs[0]._type.get<AST::class_type>();
        // The base name borrows the position of the class node, the CLASS keyword at 7:13, which
        // is where the error for "Nope" is expected.
        derived._parent = AST::ident(derived.position, QLatin1String(base));
        lowerTree(parsed.tree);
        expectModuleVerifies(generator);
        if (QLatin1String(base) == QLatin1String("Base")) {
            EXPECT_EQ(messageText(), QString());
            TypeDef* type = generator.compileSymbols()->findType(QStringLiteral("derived"));
            EXPECT_EQ(type->parent, generator.compileSymbols()->findType(QStringLiteral("base")));
            // The base's member x is not copied into the derived class; only the parent pointer
            // connects the two.
            EXPECT_EQ(type->fieldNames, QStringList({"virtual", "y"}));
        } else {
            EXPECT_EQ(messageText(), QStringLiteral("Error: 7:13: Undefined base class:Nope\n"
                                                    "Error: 6:1: Error compile type derived"));
        }
        // The generator lowers another tree in the next round, so this round's module is given up
        // first.
        generator.releaseModule();
    }
}

// A class whose element type has no creation routine (a structure the
// script did not declare) cannot prepare its array member.
TEST_F(ClassLowering, ArrayMemberOfAStructureWithoutCreationRoutine)
{
    TypeDef loose(TypeDef::Void, QStringLiteral("Loose"), TypeDef::Structure);
    loose.addField(QStringLiteral("v"), generator.compileSymbols()->findType(QStringLiteral("int32")));
    // Registered straight in the symbol table, with no TYPE section for it in the script, so that
    // the member type is found but no "loose@create" is generated. This must happen before
    // lower(), which looks the name up.
    ASSERT_TRUE(generator.compileSymbols()->registerType(&loose, false)->isStruct());
    lower("TYPE\n  Holder : CLASS\n    parts : ARRAY [0..2] OF Loose;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QStringLiteral("Error: 2:12: Can`t initialize array parts"));
}

TEST_F(ClassLowering, ClassElementsOfAVariableAreCreatedWithTheirNames)
{
    lower("TYPE\n  Cell : CLASS\n    v : int32;\n  END_CLASS\nEND_TYPE\n"
          "PROGRAM Main\nVAR grid : ARRAY [0..2] OF ARRAY [0..3] OF Cell; END_VAR\nEND_PROGRAM\n");
    EXPECT_EQ(messageText(), QString());
    expectModuleVerifies(generator);
    const llvm::Function* main = function("main");
    // The name text is built before each creation call.
    EXPECT_EQ(calls(main), QStringList({"scanf_internal", "cell@create"}));
    // Only the start is compared, since LLVM makes repeated block names unique by adding a number,
    // and two nested loops use the same name.
    EXPECT_TRUE(blockOfCall(main, "cell@create").startsWith(QLatin1String("for_statement_block")));
}

// Executed: element names of an array member start with the object's
// qualifier; strings and arrays are ready before the member initialisers.
TEST(ClassRun, ArrayMemberElementNamesFollowTheQualifier)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("script.st"));
    ASSERT_TRUE(writeTestFile(path,
                              "TYPE\n  Cell : CLASS\n    v : int32 := 1;\n  END_CLASS\nEND_TYPE\n"
                              "TYPE\n  Board : CLASS\n    title : string := 'b';\n    cells : ARRAY [1..2] OF Cell;\n"
                              "    words : ARRAY [0..1] OF string;\n  END_CLASS\nEND_TYPE\n"
                              "PROGRAM Main\nVAR board : Board; END_VAR\n"
                              "board.words[1] := board.words[1] + board.title;\n"
                              "WRITELN(board.title, ' ', board.cells[2].v, ' ', board.words[1]);\nEND_PROGRAM\n"));
    // Runs in a separate process, so a crash of the generated code shows as a failed exit code
    // here and does not take the test program down.
    const ProcessOutcome ran = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), path});
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // Element names count from 0 whatever the declared bounds are: cells is [1..2], so
    // board.cells[2] is registered as board.cells[1]. Both elements are registered before board
    // itself. words[1] starts empty, so adding title gives "b", and the last line reads "b 1 b".
    EXPECT_EQ(ran.out.toStdString(), "registerqualifier(board.cells[0])\nregisterqualifier(board.cells[1])\n"
                                     "registerqualifier(board)\nb 1 b\n");
}

} // namespace
