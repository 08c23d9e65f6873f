// Library functions and class methods declared in the module: LLVM types
// from the script types, registered types taking the symbols' place, names,
// scopes and the extension marks of the target.

#include "LibraryModule.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Declares library functions through a CodeGeneratorLLVM and reads the outcome back from the LLVM
// module, the scopes of the compile symbol table and the symbol that was passed in. SetUp() gives
// a test a new module and a cleared table with one scope, program, where functions without an
// owner are expected. function() builds symbols whose types come from own() as separate copies, so
// a test can see them exchanged for the table's descriptions. typeOf() and verifyErrors() turn the
// module's state into text that fails readably.
class LibraryDeclarationTest : public ::testing::Test
{
protected:
    void SetUp() override { start(QStringLiteral("x86_64")); }
    void TearDown() override { generator.releaseModule(); }

    void start(const QString& arch)
    {
        // start() also runs again inside a test, once per architecture, so the previous module
        // goes before the next is created.
        generator.releaseModule();
        ExtQVariant params;
        params[QStringLiteral("extraParams")][QStringLiteral("arch")] = arch;
        // The parameters have to be set before createModule(), which builds the module for the
        // architecture named here.
        generator.setTargetParams(params);
        generator.createModule();
        // ASSERT leaves only start(), so a test body that calls start() itself runs on after a
        // failure here.
        ASSERT_NE(generator.module(), nullptr);
        table()->clear();
        // program is assigned anew on each start, since the scopes before clear() belong to the
        // previous round.
        program = table()->pushScope();
    }

    SymbolTable* table() { return generator.compileSymbols(); }

    // A fresh description of the type name, as a loaded library makes one.
    TypeDef* own(const QString& name)
    {
        TypeDef* registered = table()->findType(name);
        // The copy equals the registered type but has another address, which lets a test tell the
        // two apart. The name must already be registered, as the result of findType() is
        // dereferenced.
        return &descriptions.emplace_back(*registered);
    }

    // Only builds the symbol; nothing is declared yet. A null result stands for a function that
    // returns nothing, so "refint" becomes void (i32*).
    LLVMSymFunc function(const char* name, std::vector<LLVMSymArg> args, TypeDef* result)
    {
        LLVMSymFunc f{QByteArray(name), result};
        f.args = std::move(args);
        return f;
    }

    std::string typeOf(const char* name)
    {
        llvm::Function* f = generator.module()->getFunction(name);
        // A missing function gives "(none)", so a comparison fails with a readable text instead of
        // following a null pointer.
        return f ? LibraryModule::typeText(f->getFunctionType()) : std::string("(none)");
    }

    std::string verifyErrors()
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        // verifyModule() returns true for a broken module. The added word keeps the text non-empty
        // even if the verifier wrote no details, so comparing with "" cannot pass by accident.
        return llvm::verifyModule(*generator.module(), &out) ? out.str() + " broken" : std::string();
    }

    CodeMessageList messages;
    ExternalRegistry registry;
    // The generator holds pointers to messages and registry, so it is declared after them and
    // destroyed before them.
    CodeGeneratorLLVM generator{&messages, &registry};
    LLVMScopeBlock* program = nullptr;
    // A deque keeps references to its elements valid when more are appended; with a vector, the
    // pointers own() handed out earlier could dangle.
    std::deque<TypeDef> descriptions;
};

TEST_F(LibraryDeclarationTest, LLVMTypesFollowTheScriptTypes)
{
    TypeDef array(TypeDef::ArrayCode, QStringLiteral("TBytes"), TypeDef::Array);
    array.fieldTypes.append(table()->findType("int16"));
    // Both bounds are inclusive: 1 to 4 makes four elements, hence [4 x i16] in the "bytes" case.
    // The array must be registered before own("TBytes") looks it up.
    array.lowBound = 1;
    array.highBound = 4;
    ASSERT_FALSE(table()->registerType(&array, false)->isVoid());

    struct Case
    {
        const char* name;
        LLVMSymFunc symbol;
        const char* type;
    };
    // The flag in an argument means by reference: uint8 with true gives i8*, int64 with false
    // gives i64. Arrays and strings are pointers even without it. An argument of void or null type
    // gets no parameter, so "dropped" keeps only its float and "none" has an empty list.
    const Case cases[] = {
        {"cmp",
         function("cmp", {{"a", true, own("uint8")}, {"b", true, own("uint8")}, {"n", false, own("int64")}},
                  own("bool")),
         "i1 (i8*, i8*, i64)"},
        {"bytes", function("bytes", {{"a", false, own("TBytes")}}, own("int32")), "i32 ([4 x i16]*)"},
        {"refint", function("refint", {{"a", true, own("int32")}}, nullptr), "void (i32*)"},
        {"dropped", function("dropped", {{"v", false, TypeDef::voidDescription()}, {"x", false, own("float32")}},
                             own("float64")),
         "double (float)"},
        {"texts", function("texts", {{"s", false, own("string")}, {"p", false, own("ptr")}}, own("string")),
         "i8* (i8*, i8*)"},
        // An unregistered name keeps the symbol's own description.
        {"unknown", function("unknown", {{"u", false, &descriptions.emplace_back(TypeDef::Int32, "nosuchtype", 0)}},
                             own("uint16")),
         "i16 (i32)"},
        {"none", function("none", {{"n", false, nullptr}}, own("int8")), "i8 ()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration writes the llvm::Function and types into the symbol, so it works on a
        // copy of the const case.
        LLVMSymFunc symbol = c.symbol;
        EXPECT_TRUE(generator.declareLibraryFunction(&symbol, nullptr));
        EXPECT_EQ(typeOf(c.name), c.type);
        EXPECT_EQ(symbol.function, generator.module()->getFunction(c.name));
        auto* stored = dynamic_cast<LLVMSymFunc*>(program->functions().value(c.name).get());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->function, symbol.function);
        // The symbol now refers to the table's own descriptions.
        for (const LLVMSymArg& arg : stored->args) {
            // Null, void and the unregistered name have no entry in the table to compare with.
            if (arg.type && !arg.type->isVoid() && arg.type->name() != "nosuchtype") {
                EXPECT_EQ(arg.type, table()->findType(arg.type->name()));
            }
        }
    }
    EXPECT_EQ(verifyErrors(), "");
}

TEST_F(LibraryDeclarationTest, NamesAndScopes)
{
    TypeDef messageType(TypeDef::Void, QStringLiteral("TMessage"), TypeDef::Structure);
    messageType.addField("state", table()->findType("bool"));
    TypeDef* registered = table()->registerType(&messageType, true);
    LLVMScopeBlock* classScope = table()->pushScope();
    LLVMSym* owner = classScope->declareSymbol(LLVMSym("TMessage", registered));
    // The class scope is popped before the method is declared. If "clear" still lands there, the
    // owner symbol decided it and not the current scope.
    table()->popScope();
    ASSERT_EQ(table()->currentScope(), program);

    LLVMSymFunc clear = function("clear", {{"self", true, own("uint8")}}, nullptr);
    clear.owner = "TMessage";
    EXPECT_TRUE(generator.declareLibraryFunction(&clear, owner));
    // A method's name in the module is the owner, an @ and the method, all in lower case: TMessage
    // and clear give tmessage@clear. In the class scope it is stored without the owner.
    EXPECT_EQ(typeOf("tmessage@clear"), "void (i8*)");
    EXPECT_EQ(generator.module()->getFunction("TMessage@clear"), nullptr);
    EXPECT_TRUE(classScope->functions().contains("clear"));
    EXPECT_FALSE(program->functions().contains("clear"));

    // Names are folded to lower case in both the module and the scope, so Sin is found as sin
    // only.
    LLVMSymFunc sin = function("Sin", {{"x", false, own("float64")}}, own("float64"));
    EXPECT_TRUE(generator.declareLibraryFunction(&sin, nullptr));
    EXPECT_EQ(typeOf("sin"), "double (double)");
    EXPECT_EQ(generator.module()->getFunction("Sin"), nullptr);
    EXPECT_TRUE(program->functions().contains("sin"));
    EXPECT_EQ(verifyErrors(), "");
}

TEST_F(LibraryDeclarationTest, ASecondDeclarationIsRefused)
{
    LLVMSymFunc first = function("twice", {{"a", false, own("int32")}}, own("int32"));
    // Copied before the first call, so the function that second holds afterwards was put there by
    // the refused call itself.
    LLVMSymFunc second = first;
    EXPECT_TRUE(generator.declareLibraryFunction(&first, nullptr));
    EXPECT_FALSE(generator.declareLibraryFunction(&second, nullptr));
    EXPECT_EQ(second.function, first.function);
    int count = 0;
    for (const llvm::Function& f : generator.module()->functions())
        count += f.getName().startswith("twice") ? 1 : 0;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(verifyErrors(), "");
}

TEST_F(LibraryDeclarationTest, ANameTakenWithOtherTypesStoresNoCast)
{
    LLVMSymFunc first = function("clash", {{"a", false, own("int32")}}, own("int32"));
    ASSERT_TRUE(generator.declareLibraryFunction(&first, nullptr));
    // Another scope, so only the module's function is in the way.
    table()->pushScope();
    // Clash folds to clash, which the module already has as i32 (i32), while this one would be
    // void (double). The call must fail and leave the symbol's function null, since a pointer cast
    // to the other type would let calls use the wrong signature.
    LLVMSymFunc other = function("Clash", {{"a", false, own("float64")}}, nullptr);
    EXPECT_FALSE(generator.declareLibraryFunction(&other, nullptr));
    EXPECT_EQ(other.function, nullptr);
    EXPECT_FALSE(table()->currentScope()->functions().contains("clash"));
    table()->popScope();
    EXPECT_EQ(typeOf("clash"), "i32 (i32)");
    // One function in the list shows that the refused declaration left no renamed twin behind.
    EXPECT_EQ(generator.module()->getFunctionList().size(), 1u);
    EXPECT_EQ(verifyErrors(), "");
}

TEST_F(LibraryDeclarationTest, SmallIntegersAreExtendedAsTheTargetWants)
{
    struct Case
    {
        const char* arch;
        bool extended;
    };
    for (const Case& c : {Case{"x86", true}, Case{"x86_64", true}, Case{"arm", true}, Case{"arm64", false}}) {
        SCOPED_TRACE(c.arch);
        // Each architecture gets a new module, so "small" from the round before is not in the way.
        start(QString::fromLatin1(c.arch));
        LLVMSymFunc f = function("small",
                                 {{"b", false, own("bool")},
                                  {"s", false, own("int8")},
                                  {"w", false, own("uint16")},
                                  {"r", true, own("int16")},
                                  {"i", false, own("int32")}},
                                 own("int16"));
        ASSERT_TRUE(generator.declareLibraryFunction(&f, nullptr));
        llvm::Function* fn = generator.module()->getFunction("small");
        ASSERT_NE(fn, nullptr);
        // Parameter indexes start at 0 and leave out the return value. Unsigned types and bool are
        // extended with zeros, signed ones with the sign, but only values below 32 bits: parameter
        // 3 is a pointer because it is by reference, and parameter 4 already has 32 bits. On arm64
        // no marks are expected.
        EXPECT_EQ(fn->hasParamAttribute(0, llvm::Attribute::ZExt), c.extended);
        EXPECT_EQ(fn->hasParamAttribute(1, llvm::Attribute::SExt), c.extended);
        EXPECT_EQ(fn->hasParamAttribute(2, llvm::Attribute::ZExt), c.extended);
        EXPECT_FALSE(fn->hasParamAttribute(3, llvm::Attribute::SExt));
        EXPECT_FALSE(fn->hasParamAttribute(4, llvm::Attribute::SExt));
        EXPECT_EQ(fn->hasRetAttribute(llvm::Attribute::SExt), c.extended);
        EXPECT_FALSE(fn->hasRetAttribute(llvm::Attribute::ZExt));
        EXPECT_EQ(verifyErrors(), "");
    }
}

} // namespace
