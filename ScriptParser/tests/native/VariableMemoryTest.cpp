// Retained and external variables and array element preparation: the exact
// messages of faulty declarations with their positions, the external list and
// field trees for the compiled module, the element names of class arrays, and
// a well-formed module after every error.

#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const LoweringErrorCase kCases[] = {
    // A text may be neither retained nor external; the names after it in
    // the same declaration are not declared.
    {"RetainedTextStopsTheDeclaration", "PROGRAM Main\nVAR_RETAIN\n  n : int32;\n  s, t : string;\nEND_VAR\nt := 'x';\nEND_PROGRAM\n",
     "Error: 4:3: String retain not permission\nError: 6:1: Undeclared symbol: t  t"},
    {"ExternalTextInAFunctionBlock",
     "FUNCTION_BLOCK Fb\nVAR_EXTERNAL\n  Level : int16;\n     Label : string;\nEND_VAR\nEND_FUNCTION_BLOCK\n"
     "PROGRAM Main\nEND_PROGRAM\n",
     "Error: 4:6: String external not permission"},
    {"ExternalTextBeforeANumber", "PROGRAM Main\nVAR_EXTERNAL s : string; n : int32; END_VAR\nn := 1;\nEND_PROGRAM\n",
     "Error: 2:14: String external not permission"},
    {"ConstantArrayOfTexts", "PROGRAM Main\nVAR CONSTANT\n   Names : ARRAY [0..1] OF string;\nEND_VAR\nEND_PROGRAM\n",
     "Error: 3:4: const variable not supported array"},
    {"ConstantArrayOfArrays", "PROGRAM Main\nVAR_CONST g, h : ARRAY [0..1] OF ARRAY [1..2] OF int8; END_VAR\nEND_PROGRAM\n",
     "Error: 2:11: const variable not supported array"},
    {"RetainedDuplicate", "FUNCTION F : int32\nVAR_INPUT x : int32; END_VAR\nVAR_RETAIN X : int32 := 1; END_VAR\nEND_FUNCTION\n"
     "PROGRAM Main\nEND_PROGRAM\n",
     "Error: 3:12: Duplicate ident:X"},
    // What compiles: texts inside retained and external arrays, nested
    // arrays, tag structures in retained and external memory.
    {"ExternalArrayOfTexts", "PROGRAM Main\nVAR_EXTERNAL a : ARRAY [0..2] OF string; END_VAR\na[0] := 'x';\nEND_PROGRAM\n", ""},
    {"RetainedArrayOfArrays",
     "PROGRAM Main\nVAR_RETAIN g : ARRAY [1..2] OF ARRAY [0..2] OF string; END_VAR\ng[1][0] := 'x';\nEND_PROGRAM\n", ""},
    {"ExternalTagStructure", "PROGRAM Main\nVAR_EXTERNAL t : ttag_int32; END_VAR\nt.value := 3;\nEND_PROGRAM\n", ""},
    {"RetainedTagStructure", "PROGRAM Main\nVAR_RETAIN t : ttag_float64; END_VAR\nEND_PROGRAM\n", ""},
    {"ArrayOfNumbersWithBoundsBelowZero", "PROGRAM Main\nVAR a : ARRAY [-3..-1] OF int32; END_VAR\na[-2] := 1;\nEND_PROGRAM\n", ""},
    // Errors inside the first-time blocks leave them closed.
    {"ExternalArrayWithInitialiser", "PROGRAM Main\nVAR_EXTERNAL a : ARRAY [0..2] OF int32 := 5; END_VAR\nEND_PROGRAM\n",
     "Error: 2:14: Initializer is not allowed for array variable a"},
    {"RetainedNumberWithATextInitialiser", "PROGRAM Main\nVAR_RETAIN n : int32 := 'abc'; END_VAR\nEND_PROGRAM\n",
     "Error: 2:12: right side type error!!!"},
    // Class elements are created through the tag types' creation routines.
    {"ArrayOfTagStructures", "PROGRAM Main\nVAR\n  Motors : ARRAY [0..11] OF ttag_int32;\nEND_VAR\nEND_PROGRAM\n", ""},
    {"ExternalArrayOfArraysOfTagStructures",
     "PROGRAM Main\nVAR_EXTERNAL grid : ARRAY [0..2] OF ARRAY [0..3] OF ttag_bool; END_VAR\nEND_PROGRAM\n", ""},
};

class VariableMemoryErrors : public LoweringErrorsTest
{
};

TEST_P(VariableMemoryErrors, ExactMessagesAndPositions)
{
    expectExactMessages();
}

INSTANTIATE_TEST_SUITE_P(Scripts, VariableMemoryErrors, ::testing::ValuesIn(kCases), loweringCaseName);

struct VariableMemoryFixture : ::testing::Test
{
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};

    static AST::pascalSource parse(const char* text)
    {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QString::fromUtf8(text), true);
        EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
        return parsed.tree;
    }

    void lower(const AST::pascalSource& tree) { lowerTreeForX86_64(generator, tree); }

    QString messageLines() const { return ::messageLines(messages); }

    void expectVerified() { expectModuleVerifies(generator); }

    // The type codes of a scanf_internal call: every second argument after
    // the count.
    static std::vector<int> formatCodes(llvm::CallInst* call)
    {
        std::vector<int> codes;
        for (unsigned i = 1; i + 1 < call->arg_size(); i += 2) {
            auto* code = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
            codes.push_back(code ? int(code->getSExtValue()) : -1);
        }
        return codes;
    }
};

// The external list keeps declaration order across routines; retained and
// plain variables are not in it.
TEST_F(VariableMemoryFixture, ExternalListInDeclarationOrder)
{
    lower(parse("FUNCTION_BLOCK Fb\nVAR_EXTERNAL Speed : int16; END_VAR\nVAR_RETAIN kept : int32; END_VAR\n"
                "END_FUNCTION_BLOCK\n"
                "PROGRAM Main\nVAR plain : int32; END_VAR\nVAR_EXTERNAL Levels : ARRAY [0..3] OF float32; b : bool; END_VAR\n"
                "Fb();\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    QStringList names;
    for (const LLVMSym* symbol : generator.compileSymbols()->globalVariables())
        names << QString::fromUtf8(symbol->name);
    EXPECT_EQ(names, (QStringList{"speed", "levels", "b"}));

    const ExtQVariant description = generator.compileSymbols()->buildTypeDescription();
    ExtQVariant rootVars = description.value(QStringLiteral("RootVars"));
    QStringList rootNames;
    for (const ExtQVariant& item : rootVars.items())
        rootNames << item.value(QStringLiteral("Ident")).scalarText();
    EXPECT_EQ(rootNames, names);
    EXPECT_EQ(rootVars.items().at(1).value(QStringLiteral("Type")).value(QStringLiteral("category")).scalarText(),
              QStringLiteral("1"));
}

// The message, tag and package fields of an external variable's type land
// in the three trees under the variable's name and the field path, with the
// field's description; a plain variable of the type records nothing.
TEST_F(VariableMemoryFixture, ExternalFieldsFillTheThreeTrees)
{
    SymbolTable* table = generator.compileSymbols();
    TypeDef motor(TypeDef::Void, QStringLiteral("Motor"), TypeDef::Structure);
    motor.addField(QStringLiteral("speed"), table->findType(QStringLiteral("int32")));
    motor.addField(QStringLiteral("load"), table->findType(QStringLiteral("int32")));
    motor.addField(QStringLiteral("alarm"), table->findType(QStringLiteral("bool")));
    motor.addField(QStringLiteral("data"), table->findType(QStringLiteral("int8")));
    motor.addField(QStringLiteral("note"), table->findType(QStringLiteral("int16")));
    motor.setAttributeKind(QStringLiteral("speed"), 1);
    motor.setAttributeKind(QStringLiteral("load"), 1);
    motor.setAttributeKind(QStringLiteral("alarm"), 2);
    motor.setAttributeKind(QStringLiteral("data"), 3);
    ExtQVariant speedInfo;
    speedInfo[QStringLiteral("comment")] = QStringLiteral("rpm");
    motor.fieldInitDocs.insert(QByteArrayLiteral("speed"), speedInfo);
    ASSERT_NE(table->registerType(&motor, false), nullptr);

    lower(parse("PROGRAM Main\nVAR m : Motor; END_VAR\nVAR_EXTERNAL Pump : Motor; END_VAR\nEND_PROGRAM\n"));
    // The plain variable is warned about; a type registered by hand has no
    // creation routine, but the fields are recorded before its call.
    EXPECT_EQ(messageLines(),
              QStringLiteral("Warning: 2:5: 'm': type 'Motor' has <Tag> fields, but the variable is not VAR_EXTERNAL - "
                             "no core tags are created or bound for it (only VAR_EXTERNAL variables are)\n"
                             "Error: 2:5: Can`t call constructor class Motor\n"
                             "Error: 3:14: Can`t call constructor class Motor"));
    expectVerified();
    QStringList tags = table->tags().keys();
    tags.sort();
    EXPECT_EQ(tags, (QStringList{"Pump.load", "Pump.speed"}));
    EXPECT_EQ(table->tags().value(QStringLiteral("Pump.speed")), speedInfo);
    EXPECT_EQ(table->messages().keys(), QStringList{"Pump.alarm"});
    EXPECT_EQ(table->packages().keys(), QStringList{"Pump.data"});
}

// A retained or external variable outside every routine has no place for
// its storage or its first-time blocks.
TEST_F(VariableMemoryFixture, RetainedAndExternalOutsideAnyRoutine)
{
    AST::pascalSource tree = parse("PROGRAM Main\nVAR_RETAIN a : int32; END_VAR\nVAR_EXTERNAL b : int16; END_VAR\n"
                                   "END_PROGRAM\n");
    auto& program = tree.get<AST::stProgram>();
    program._decl_part_list._parts = program._program._block._decl_part_list._parts;
    program._program._block._decl_part_list._parts.clear();
    lower(tree);
    EXPECT_EQ(messageLines(),
              QStringLiteral("Error: 2:12: Variable declaration outside of a function is not supported: a\n"
                             "Error: 3:14: Variable declaration outside of a function is not supported: b"));
    expectVerified();
    EXPECT_TRUE(generator.compileSymbols()->globalVariables().isEmpty());
}

// The element name of a class array: the prefix, then per level "[", the
// level's last offset as the width, the offset and "]".
TEST_F(VariableMemoryFixture, ClassElementNamesAreFormatted)
{
    struct Case
    {
        const char* declaration;
        std::vector<int> codes;
        std::vector<long long> widths;
    };
    const Case cases[] = {
        {"motors : ARRAY [1..12] OF ttag_int32;", {12, 12, 16, 9, 12}, {11}},
        {"grid : ARRAY [0..2] OF ARRAY [5..8] OF ttag_bool;", {12, 12, 16, 9, 12, 12, 16, 9, 12}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        messages.clear();
        const QByteArray script = QByteArray("PROGRAM Main\nVAR ") + c.declaration + " END_VAR\nEND_PROGRAM\n";
        lower(parse(script.constData()));
        EXPECT_EQ(messageLines(), QString());
        expectVerified();
        const std::vector<llvm::CallInst*> formats = callsTo(generator.module()->getFunction("main"), "scanf_internal");
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formatCodes(formats.front()), c.codes);
        std::vector<long long> widths;
        for (unsigned i = 1; i + 1 < formats.front()->arg_size(); i += 2) {
            auto* code = llvm::dyn_cast<llvm::ConstantInt>(formats.front()->getArgOperand(i));
            auto* value = llvm::dyn_cast<llvm::ConstantInt>(formats.front()->getArgOperand(i + 1));
            if (code && code->getSExtValue() == 16 && value)
                widths.push_back(value->getSExtValue());
        }
        EXPECT_EQ(widths, c.widths);
        generator.releaseModule();
        generator.compileSymbols()->clear();
    }
}

// An array of numbers needs no element preparation: no loop, no index slot.
TEST_F(VariableMemoryFixture, ArrayOfNumbersHasNoLoop)
{
    lower(parse("PROGRAM Main\nVAR a : ARRAY [0..9] OF float64; b : ARRAY [1..2] OF uint16; END_VAR\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(), QString());
    expectVerified();
    llvm::Function* main = generator.module()->getFunction("main");
    ASSERT_NE(main, nullptr);
    for (const llvm::BasicBlock& block : *main)
        EXPECT_FALSE(block.getName().startswith("for_")) << block.getName().str();
}

} // namespace
