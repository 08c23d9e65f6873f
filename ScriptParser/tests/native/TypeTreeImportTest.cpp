// The configuration's type tree imported as classes before a program's own
// declarations, and the tags variable: pass order, entries left out, sized
// members, the "tag" attribute, one tags container per program placed at the
// start of each routine that reaches it, type queries that declare nothing.

#include "ParseHelpers.h"
#include "ScriptLowering.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "native/LLVMStandartLibrary.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>
#include <JsonTree.h>

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kFixture[] = SCADA_SOURCE_DIR "/ScriptParser/tests/native/fixtures/type_tree.yaml";

ExtQVariant fixtureTree()
{
    ExtQVariant tree;
    QString error;
    EXPECT_TRUE(tree.load(QString::fromUtf8(kFixture), ExtQVariant::Yaml, &error)) << error.toStdString();
    return tree;
}

ExtQVariant yamlTree(const char* text)
{
    QByteArray bytes(text);
    bytes.append('\0');
    bytes.append('\0');
    JsonTree parsed;
    EXPECT_TRUE(parsed.parseText(bytes.constData())) << text;
    ExtQVariant tree;
    tree.assignFromJsonTree(parsed);
    return tree;
}

// Names of the module's functions that have a body, in module order.
std::vector<std::string> definedFunctions(const llvm::Module& module)
{
    std::vector<std::string> names;
    for (const llvm::Function& function : module) {
        if (!function.isDeclaration())
            names.push_back(function.getName().str());
    }
    return names;
}

int indexOf(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return int(i);
    }
    return -1;
}

struct TypeTreeImport : ::testing::Test
{
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};

    void TearDown() override { generator.releaseModule(); }

    bool compile(const ExtQVariant& tree, const char* script)
    {
        messages.clear();
        generator.workingSymbolTable()->setTypeTree(tree);
        return lowerScriptForX86_64(generator, QString::fromUtf8(script));
    }

    TypeDef* type(const char* name) const { return generator.compileSymbols()->findType(QString::fromUtf8(name)); }

    llvm::Function* function(const char* name) const
    {
        return generator.module() ? generator.module()->getFunction(name) : nullptr;
    }

    int tagsRecords() const
    {
        int count = 0;
        for (const LLVMSym* symbol : generator.compileSymbols()->globalVariables())
            count += symbol && symbol->name == QByteArrayLiteral("tags");
        return count;
    }
};

const char kEmptyProgram[] = "PROGRAM P\nEND_PROGRAM\n";

TEST_F(TypeTreeImport, FixtureTypesBecomeClassesWithTheHiddenMember)
{
    ASSERT_TRUE(compile(fixtureTree(), kEmptyProgram));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    expectModuleVerifies(generator);

    TypeDef* tags = type("__typeTags");
    ASSERT_FALSE(tags->isVoid());
    EXPECT_EQ(tags->name(), QStringLiteral("__typetags"));
    EXPECT_EQ(tags->category, int(TypeDef::Structure));
    // Tree order after "virtual"; the generated member is left out.
    EXPECT_EQ(tags->fieldNames, (QStringList{"virtual", "x", "flag", "level", "arr", "single"}));
    EXPECT_EQ(tags->fieldType(QStringLiteral("x")), type("ttag_int32"));
    EXPECT_EQ(tags->fieldNameIndex(QStringLiteral("generated")), -1);
    for (const char* member : {"x", "flag", "level", "arr", "single"})
        EXPECT_EQ(tags->attributeOf(QString::fromUtf8(member)), 1) << member;
    EXPECT_EQ(tags->attributeOf(QStringLiteral("virtual")), 0);

    // Only the tags container marks its members.
    TypeDef* pump = type("pump");
    ASSERT_FALSE(pump->isVoid());
    EXPECT_EQ(pump->fieldNames, (QStringList{"virtual", "motor", "speed"}));
    EXPECT_EQ(pump->fieldType(QStringLiteral("motor")), type("motor"));
    EXPECT_EQ(pump->attributeOf(QStringLiteral("motor")), 0);
    EXPECT_NE(function("pump@create"), nullptr);

    // The container's constructor creates each tag object once (the sized
    // member's elements in a loop) and registers itself.
    llvm::Function* create = function("__typetags@create");
    ASSERT_NE(create, nullptr);
    for (const char* tagCreate :
         {"ttag_int32@create", "ttag_bool@create", "ttag_float64@create", "ttag_int16@create", "ttag_int8@create",
          "registerqualifier"})
        EXPECT_EQ(callsTo(create, tagCreate).size(), 1u) << tagCreate;
}

TEST_F(TypeTreeImport, SizedMemberIsAnArrayOfThatManyElements)
{
    ASSERT_TRUE(compile(fixtureTree(), kEmptyProgram));
    // Before lowering: named after the count, bounds 0 and count - 1.
    QList<std::shared_ptr<TypeDef>> arrays;
    const TypeDef built = generator.treeStructure(QStringLiteral("__typeTags"), arrays);
    TypeDef* arr = built.fieldType(QStringLiteral("arr"));
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->name(), QStringLiteral("array[0..4] of ttag_int8"));
    EXPECT_EQ(arr->code(), int(TypeDef::ArrayCode));
    EXPECT_EQ(arr->category, int(TypeDef::Array));
    EXPECT_EQ(arr->lowBound, 0);
    EXPECT_EQ(arr->highBound, 3);
    EXPECT_EQ(arr->fieldTypes.value(0), type("ttag_int8"));
    ASSERT_EQ(arrays.size(), 1);
    EXPECT_FALSE(generator.compileSymbols()->typeMap().contains(QStringLiteral("array[0..4] of ttag_int8")));
    // Size 0 is a single value.
    EXPECT_EQ(built.fieldType(QStringLiteral("single")), type("ttag_int16"));

    // The lowered class holds four elements.
    TypeDef* lowered = type("__typetags")->fieldType(QStringLiteral("arr"));
    ASSERT_TRUE(lowered->isArray());
    EXPECT_EQ(lowered->lowBound, 0);
    EXPECT_EQ(lowered->highBound, 3);
    EXPECT_EQ(lowered->fieldTypes.value(0), type("ttag_int8"));
}

// Motor is listed after Pump, which uses it: Motor comes in the first pass,
// Pump in the second; its constructor is defined after Motor's.
TEST_F(TypeTreeImport, TypeListedBeforeTheTypeItUsesComesInALaterPass)
{
    const ExtQVariant tree = yamlTree("b:\n  fields:\n    inner: a\n    n: int8\n"
                                      "a:\n  fields:\n    v: int32\n"
                                      "c:\n  fields:\n    outer: b\n");
    ASSERT_TRUE(compile(tree, kEmptyProgram));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    expectModuleVerifies(generator);
    ASSERT_FALSE(type("c")->isVoid());
    const std::vector<std::string> defined = definedFunctions(*generator.module());
    const int a = indexOf(defined, "a@create");
    const int b = indexOf(defined, "b@create");
    const int c = indexOf(defined, "c@create");
    ASSERT_GE(a, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(TypeTreeImport, EntriesThatNeverBecomeReadyAreLeftOutSilently)
{
    ASSERT_TRUE(compile(fixtureTree(), kEmptyProgram));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    EXPECT_TRUE(type("left")->isVoid());
    EXPECT_TRUE(type("right")->isVoid());
    EXPECT_EQ(function("left@create"), nullptr);

    // A script that names one meets the usual error where it uses it.
    ASSERT_TRUE(compile(fixtureTree(), "PROGRAM P\nVAR l : Left; END_VAR\nEND_PROGRAM\n"));
    EXPECT_NE(messageLines(messages).indexOf(QStringLiteral("Error: 2:9: Undefined type")), -1)
        << messageLines(messages).toStdString();
}

// Malformed entries import what they describe or nothing, never crash, and
// leave a sound module.
struct TreeCase
{
    const char* name;
    const char* yaml;
    const char* typeName; // the entry to look at
    const char* members;  // its members after "virtual", "," joined; null: not imported
    const char* messages;
};

const TreeCase kTreeCases[] = {
    {"FieldsAsAList", "t:\n  fields:\n    - a\n", "t", "", ""},
    {"NoFields", "t:\n  parent: x\n", "t", "", ""},
    {"EntryNotAMap", "t: 5\n", "t", nullptr, ""},
    {"MemberWithoutType", "t:\n  fields:\n    m:\n      size: 3\n", "t", nullptr, ""},
    {"UnknownMemberType", "t:\n  fields:\n    m: nosuch\n", "t", nullptr, ""},
    {"SelfReference", "t:\n  fields:\n    m: t\n", "t", nullptr, ""},
    {"SizeNotANumber", "t:\n  fields:\n    a:\n      type: int8\n      size: abc\n", "t", "a", ""},
    {"NegativeSize", "t:\n  fields:\n    a:\n      type: int16\n      size: -3\n", "t", "a", ""},
    {"GeneratedMemberOfUnknownType", "t:\n  fields:\n    a: int8\n    g:\n      type: nosuch\n      gen_script: true\n",
     "t", "a", ""},
    {"UntypedPointerMember", "t:\n  fields:\n    p: ptr\n", "t", "p", ""},
    {"BuiltinTypeName", "int32:\n  fields:\n    v: int8\n", "int32", nullptr,
     "Error: -1:-1: Redefined class ident, but different class field:int32\nError: -1:-1: Error compile type int32"},
    {"TooManyElements", "big:\n  fields:\n    a:\n      type: int8\n      size: 100000\n", "big", "a",
     "Error: -1:-1: Structure big element count(max 65535) too big 100002"},
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypeTreeCases : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(TypeTreeCases, ImportsWhatTheEntryDescribes)
{
    const TreeCase& c = GetParam();
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    generator.workingSymbolTable()->setTypeTree(yamlTree(c.yaml));
    ASSERT_TRUE(lowerScriptForX86_64(generator, QString::fromUtf8(kEmptyProgram)));
    EXPECT_EQ(messageLines(messages).toStdString(), c.messages);
    expectModuleVerifies(generator);
    TypeDef* imported = generator.compileSymbols()->findType(QString::fromUtf8(c.typeName));
    if (!c.members) {
        EXPECT_TRUE(imported->isVoid() || !imported->isStruct());
    } else {
        ASSERT_TRUE(imported->isStruct());
        QStringList expected{QStringLiteral("virtual")};
        if (*c.members)
            expected += QString::fromUtf8(c.members).split(QLatin1Char(','));
        EXPECT_EQ(imported->fieldNames, expected);
    }
    generator.releaseModule();
}

INSTANTIATE_TEST_SUITE_P(Entries, TypeTreeCases, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The runtime keeps one external memory per name: a routine that declares
// the implicit tags (or any external) again with another type is refused at
// compile time; the same type is the same variable.
TEST_F(TypeTreeImport, ExternalOfAnotherTypeThanTheEarlierOneIsRefused)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* messages;
    };
    // The refused declaration leaves the name undeclared: the first message
    // is the one that counts.
    const Case cases[] = {
        {"tags after the implicit one",
         "FUNCTION F : int32\nResult := tags.x.value;\nEND_FUNCTION\n"
         "FUNCTION G : int32\nVAR_EXTERNAL tags : int32; END_VAR\nResult := tags;\nEND_FUNCTION\n"
         "PROGRAM P\nWRITELN(F(), G());\nEND_PROGRAM\n",
         "Error: 5:14: External variable tags is already declared with type __typetags"},
        {"two routines, two types",
         "FUNCTION F : int32\nVAR_EXTERNAL level : int32; END_VAR\nResult := level;\nEND_FUNCTION\n"
         "FUNCTION G : int32\nVAR_EXTERNAL Level : int16; END_VAR\nResult := Level;\nEND_FUNCTION\n"
         "PROGRAM P\nWRITELN(F(), G());\nEND_PROGRAM\n",
         "Error: 6:14: External variable Level is already declared with type int32"},
        {"same type again",
         "FUNCTION F : int32\nVAR_EXTERNAL level : int32; END_VAR\nResult := level;\nEND_FUNCTION\n"
         "FUNCTION G : int32\nVAR_EXTERNAL level : int32; END_VAR\nResult := level;\nEND_FUNCTION\n"
         "PROGRAM P\nWRITELN(F(), G());\nEND_PROGRAM\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compile(fixtureTree(), c.script);
        const QString lines = messageLines(messages);
        EXPECT_EQ(lines.section(QLatin1Char('\n'), 0, 0).toStdString(), c.messages) << lines.toStdString();
        generator.releaseModule();
    }
}

// One record of the container per program; each routine that reaches tags
// fetches it at its start, also when the first use sits in a branch or loop.
TEST_F(TypeTreeImport, TagsIsDeclaredOncePerProgramAtTheStartOfEachRoutine)
{
    ASSERT_TRUE(compile(fixtureTree(),
                        "FUNCTION_BLOCK Bump\nVAR_INPUT c : bool; END_VAR\n"
                        "IF c THEN\n  tags.x.value := tags.x.value + 1;\nEND_IF;\n"
                        "tags.flag.value := c;\nEND_FUNCTION_BLOCK\n"
                        "FUNCTION_BLOCK Spin\nVAR i : int32; END_VAR\n"
                        "WHILE i < 3 DO\n  i := i + 1;\n  tags.level.value := i;\nEND_WHILE;\nEND_FUNCTION_BLOCK\n"
                        "FUNCTION_BLOCK Quiet\nVAR i : int32; END_VAR\ni := 1;\nEND_FUNCTION_BLOCK\n"
                        "PROGRAM P\nBump(TRUE);\nSpin();\nQuiet();\nWRITELN(tags.x.value);\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    expectModuleVerifies(generator);
    EXPECT_EQ(tagsRecords(), 1);
    // The module's description: one root variable, every tag of the
    // container under its qualified name.
    ExtQVariant description = generator.compileSymbols()->buildTypeDescription();
    ExtQVariant& roots = description[QStringLiteral("RootVars")];
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(roots[0].value(QStringLiteral("Ident")).scalarText(), QStringLiteral("tags"));
    EXPECT_EQ(roots[0].value(QStringLiteral("gen_script")).scalarText(), QStringLiteral("0"));
    EXPECT_EQ(roots[0].value(QStringLiteral("TypeIdent")).scalarText(), QStringLiteral("__typetags"));
    const QStringList tagNames = description.value(QStringLiteral("tags")).writtenKeys();
    // The sized member is one tag entry, as the member carries the attribute.
    QStringList sorted = tagNames;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"tags.arr", "tags.flag", "tags.level", "tags.single", "tags.x"}));

    for (const char* name : {"bump", "spin", "p"}) {
        const std::vector<llvm::CallInst*> calls = callsTo(function(name), "checkfirstcreateexternalmemory");
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_EQ(calls.front()->getParent()->getName().str(), "entrypoint") << name;
    }
    EXPECT_TRUE(callsTo(function("quiet"), "checkfirstcreateexternalmemory").empty());
    // The container is created in the first-time block only.
    const std::vector<llvm::CallInst*> creates = callsTo(function("p"), "__typetags@create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates.front()->getParent()->getName().str(), "if_construct_block");
}

// Without a container type the main body declares nothing; a use reports the
// type where tags is written.
TEST_F(TypeTreeImport, NoContainerTypeReportsTheUse)
{
    ASSERT_TRUE(compile(ExtQVariant(), "PROGRAM P\nVAR a : int32; END_VAR\na := 1;\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    EXPECT_TRUE(callsTo(function("p"), "checkfirstcreateexternalmemory").empty());
    EXPECT_EQ(tagsRecords(), 0);

    ASSERT_TRUE(compile(yamlTree("motor:\n  fields:\n    v: int8\n"),
                        "PROGRAM P\nVAR a : int32; END_VAR\na := 1;\n  a := tags.x.value;\nEND_PROGRAM\n"));
    EXPECT_EQ(messageLines(messages).toStdString(), "Error: 4:8: Undefined type");
    expectModuleVerifies(generator);
    EXPECT_EQ(tagsRecords(), 0);
}

// A type query gives the container's type and emits nothing.
TEST_F(TypeTreeImport, TypeQueryDeclaresNothing)
{
    const ParseHelpers::Parsed parsed =
        ParseHelpers::parseScript(QStringLiteral("PROGRAM P\nVAR a : int32; END_VAR\na := tags.x.value;\nEND_PROGRAM\n"));
    ASSERT_EQ(parsed.errors, 0);
    const auto& assignment = ParseHelpers::programStatements(parsed).first().get<AST::assignmentst>();
    const AST::primary& primary = assignment._right.get<AST::primary>();

    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
    generator.setTargetParams(params);
    generator.createModule();
    SymbolTable* symbols = generator.compileSymbols();
    LLVMScopeBlock* global = symbols->pushScope();
    {
        LLVMStandartLibrary library(&generator, global, generator.builder(), generator.module(), 0);
        library.declareEntries();
        library.declareTypeTags(generator.classMap());
    }
    symbols->setTypeTree(fixtureTree());
    generator.importTypeTree();
    messages.clear();

    const PrimaryResult result = generator.lowerPrimary(primary, 0);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    ASSERT_TRUE(result.type.isValid());
    EXPECT_EQ(result.type.def(), type("int32"));
    EXPECT_EQ(symbols->currentScope()->findSymbol(QByteArrayLiteral("tags")), nullptr);
    EXPECT_TRUE(symbols->globalVariables().isEmpty());
    EXPECT_TRUE(generator.module()->getFunction("checkfirstcreateexternalmemory")->use_empty());

    // Without the container type the query reports the type.
    symbols->popScope();
    CodeMessageList otherMessages;
    ExternalRegistry otherRegistry;
    CodeGeneratorLLVM bare(&otherMessages, &otherRegistry);
    bare.setTargetParams(params);
    bare.createModule();
    bare.compileSymbols()->pushScope();
    EXPECT_FALSE(bare.lowerPrimary(primary, 0).type.isValid());
    EXPECT_EQ(messageLines(otherMessages).toStdString(), "Error: 3:6: Undefined type");
    bare.compileSymbols()->popScope();
    bare.releaseModule();
}

// The same generator lowers a second program against the same tree: the
// imported types are taken again, not refused, and a type of the tree waits
// for the classes it uses although their types are still registered (its
// constructor calls theirs).
TEST_F(TypeTreeImport, SecondProgramImportsAgain)
{
    const char* script = "PROGRAM P\nVAR a : int32; END_VAR\na := tags.x.value;\nEND_PROGRAM\n";
    ASSERT_TRUE(compile(fixtureTree(), script));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    TypeDef* first = type("__typetags");
    ASSERT_TRUE(compile(fixtureTree(), script));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    expectModuleVerifies(generator);
    EXPECT_EQ(type("__typetags"), first);
    EXPECT_NE(function("__typetags@create"), nullptr);
    const std::vector<std::string> defined = definedFunctions(*generator.module());
    EXPECT_LT(indexOf(defined, "motor@create"), indexOf(defined, "pump@create"));
    EXPECT_GE(indexOf(defined, "motor@create"), 0);
}

} // namespace
