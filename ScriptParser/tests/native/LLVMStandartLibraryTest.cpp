// The runtime entry-point table as declared in a program's module: LLVM
// declarations, function symbols of the program scope, tag types with their
// class scopes, and the module of an empty program.

#include "LibraryModule.h"

#include "ChildProcess.h"
#include "ParseHelpers.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "native/LLVMStandartLibrary.h"
#include "native/NativeAbi.h"
#include "semantics/LLVMSym.h"
#include "types/AttributeKind.h"
#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using ClassMap = QMap<QString, LLVMSym*>;

// Gives the first row with exactly this name, or null. The result points into library.entries, and
// callers below dereference it directly, so they must ask for names that the table holds.
const RuntimeEntry* findEntry(const CoreStandartLibrary& library, const std::string& name)
{
    for (const RuntimeEntry& entry : library.entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Each argument is a pair of type code and by-reference flag. Codes are narrowed to eight bits, so
// they must lie between 0 and 255; KindUndefined as result stands for an entry that returns
// nothing.
RuntimeEntry makeEntry(const std::string& name, std::vector<std::pair<int, bool>> args, int result,
                       bool variadic = false)
{
    RuntimeEntry entry;
    entry.name = name;
    for (const auto& arg : args) {
        RuntimeEntryArgument a;
        a.type = ScriptVariant(std::uint8_t(arg.first));
        a.byRef = arg.second;
        entry.args.push_back(a);
    }
    entry.resultType = ScriptVariant(std::uint8_t(result));
    entry.variadic = variadic;
    return entry;
}

// Hidden rows are left out, so the size of this set is the number of functions the module should
// get, with a repeated name counted once.
std::set<std::string> declaredNames(const CoreStandartLibrary& library)
{
    std::set<std::string> names;
    for (const RuntimeEntry& entry : library.entries) {
        if (!entry.hidden)
            names.insert(entry.name);
    }
    return names;
}

// Gives each test a fresh module and a runtime table bound to it. The table is already filled
// after construction, so tests may read or extend library.entries first; the module gets its
// functions only when a test calls declareEntries or one of the other declare methods.
class LLVMStandartLibraryTest : public ::testing::Test
{
protected:
    LibraryModule m;
    // Must stay below m, because members are initialised in the order of declaration and this
    // initialiser reads m.scope and m.module.
    LLVMStandartLibrary library{nullptr, m.scope, nullptr, m.module.get(), 0};
};

TEST_F(LLVMStandartLibraryTest, EntriesGetTheirLLVMTypes)
{
    library.declareEntries();
    struct Case
    {
        const char* name;
        const char* type;
    };
    // The rows sample the mapping rules: text and addresses become i8*, by-reference arguments
    // become pointers to their type as in nowdategmt, and a variadic entry keeps its fixed
    // arguments before the dots. The comparison is on the whole type text, so one changed argument
    // is enough to fail.
    const Case cases[] = {
        {"writeln_internal", "void (i32, i1, ...)"},
        {"scanf_internal", "i8* (i32, ...)"},
        {"msleep", "void (i32)"},
        {"mem_cmp", "i1 (i8*, i8*, i64)"},
        {"tag_touch", "void (i8*, i64)"},
        {"nowdategmt", "void (i32*, i32*, i32*, i32*, i32*, i32*, i32*)"},
        {"readint", "i32 (i16, i16, i1)"},
        {"malloc", "i8* (i64)"},
        {"free", "void (i8*)"},
        {"sin", "double (double)"},
        {"_chkstk", "void ()"},
        {"ConvertToFloat32", "float (float)"},
        {"ttag_int8@create", "void (i8*, i8*)"},
        {"type_tags@create", "void (i8*, i8*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        llvm::Function* f = m.module->getFunction(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(LibraryModule::typeText(f->getFunctionType()), c.type);
        EXPECT_TRUE(f->isDeclaration());
        EXPECT_EQ(f->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    }
    EXPECT_EQ(m.verifyErrors(), "");
}

TEST_F(LLVMStandartLibraryTest, EveryDeclaredEntryIsAFunctionAndASymbol)
{
    library.declareEntries();
    const std::set<std::string> names = declaredNames(library);
    // The number of visible rows is fixed on purpose of comparison here, in the duplicate-name
    // test and in both empty-program tests. Adding or hiding a runtime entry means changing all of
    // them.
    EXPECT_EQ(names.size(), 182u);
    // Equal counts show that declareEntries adds no function beyond the visible rows.
    EXPECT_EQ(m.module->getFunctionList().size(), names.size());
    int variadic = 0;
    for (const llvm::Function& f : m.module->functions())
        variadic += f.isVarArg() ? 1 : 0;
    // The two are writeln_internal and scanf_internal.
    EXPECT_EQ(variadic, 2);

    for (const RuntimeEntry& entry : library.entries) {
        SCOPED_TRACE(entry.name);
        llvm::Function* f = m.module->getFunction(entry.name);
        LLVMSym* sym = m.scope->findSymbol(QByteArray::fromStdString(entry.name));
        if (entry.hidden) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(sym, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        // arg_size counts fixed parameters only, so the same comparison holds for variadic
        // entries.
        EXPECT_EQ(f->arg_size(), entry.args.size());
        EXPECT_EQ(f->isVarArg(), entry.variadic);
        auto* func = dynamic_cast<LLVMSymFunc*>(sym);
        ASSERT_NE(func, nullptr);
        EXPECT_EQ(func->function, f);
        ASSERT_EQ(func->args.size(), entry.args.size());
        for (size_t i = 0; i < entry.args.size(); ++i) {
            EXPECT_EQ(func->args[i].isRef, entry.args[i].byRef);
            ASSERT_NE(func->args[i].type, nullptr);
            // The kind of the variant in a row is used directly as the type code, so both number
            // ranges have to agree.
            EXPECT_EQ(func->args[i].type->code(), entry.args[i].type.kind);
        }
        ASSERT_NE(func->type, nullptr);
        // A row without a result has KindUndefined, while its symbol has the void type; the code
        // is translated before the comparison.
        const int resultCode = entry.resultType.kind == KindUndefined ? int(TypeDef::Void) : int(entry.resultType.kind);
        EXPECT_EQ(func->type->code(), resultCode);
    }
    EXPECT_EQ(m.verifyErrors(), "");
}

TEST_F(LLVMStandartLibraryTest, HiddenEntriesAreBoundButNeverDeclared)
{
    int hidden = 0;
    for (const RuntimeEntry& entry : library.entries) {
        if (!entry.hidden)
            continue;
        ++hidden;
        // Called before declareEntries, so null can only come from the hidden flag and not from a
        // name that is already declared.
        EXPECT_EQ(library.declareEntry(entry, m.scope, false), nullptr) << entry.name;
    }
    EXPECT_GE(hidden, 5);
    library.declareEntries();
    for (const char* name : {"memcpy", "fmod", "__moddi3", "__umoddi3", "mem_or"}) {
        EXPECT_EQ(m.module->getFunction(name), nullptr) << name;
        EXPECT_EQ(m.scope->findSymbol(name), nullptr) << name;
    }
}

TEST_F(LLVMStandartLibraryTest, SingleEntryRules)
{
    struct Case
    {
        const char* what;
        RuntimeEntry entry;
        const char* type; // null: nothing declared
    };
    // An argument whose type has no LLVM form makes the whole entry fail, whereas a result type
    // without one falls back to void: t_res is still declared as "void (i32)". By-reference text
    // takes one more level of pointer, i8**. The names are all different because the cases share
    // one scope, where a second declaration of a name is refused.
    const Case cases[] = {
        {"by-reference int32", makeEntry("t_ref", {{TypeDef::Int32, true}}, TypeDef::Int32), "i32 (i32*)"},
        {"no result", makeEntry("t_void", {{TypeDef::Float64, false}}, KindUndefined), "void (double)"},
        {"variadic", makeEntry("t_var", {{TypeDef::Int32, false}}, TypeDef::Bool, true), "i1 (i32, ...)"},
        {"text and address", makeEntry("t_str", {{TypeDef::String, false}, {TypeDef::Ptr, false}}, TypeDef::String),
         "i8* (i8*, i8*)"},
        {"by-reference text", makeEntry("t_refstr", {{TypeDef::String, true}}, KindUndefined), "void (i8**)"},
        {"argument without type", makeEntry("t_char", {{TypeDef::StringChar, false}}, TypeDef::Int32), nullptr},
        {"argument of no value", makeEntry("t_none", {{KindUndefined, false}}, TypeDef::Int32), nullptr},
        {"array argument", makeEntry("t_array", {{KindArray, false}}, TypeDef::Int32), nullptr},
        {"unknown result", makeEntry("t_res", {{TypeDef::Int32, false}}, TypeDef::StringChar), "void (i32)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LLVMSymFunc* sym = library.declareEntry(c.entry, m.scope, false);
        llvm::Function* f = m.module->getFunction(c.entry.name);
        // A refused entry must leave nothing behind, neither a symbol nor an LLVM function.
        if (!c.type) {
            EXPECT_EQ(sym, nullptr);
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(sym, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(sym->function, f);
        EXPECT_EQ(sym->name, QByteArray::fromStdString(c.entry.name));
        EXPECT_EQ(LibraryModule::typeText(f->getFunctionType()), c.type);
    }
    EXPECT_EQ(m.verifyErrors(), "");
}

TEST_F(LLVMStandartLibraryTest, DuplicateNamesKeepTheFirstDeclaration)
{
    // An exact copy of an existing row; the msleep row below it has the same name but an int64
    // argument in place of int32.
    library.addEntry(*findEntry(library, "sin"));
    // Same name with other types: the first row stays, no second function.
    library.addEntry(makeEntry("msleep", {{TypeDef::Int64, false}}, KindUndefined));
    library.declareEntries();
    // LLVM would rename a second function of the same name instead of rejecting it, so the total
    // count is what would reveal one.
    EXPECT_EQ(m.module->getFunctionList().size(), 182u);
    EXPECT_EQ(LibraryModule::typeText(m.module->getFunction("msleep")->getFunctionType()), "void (i32)");
    EXPECT_EQ(m.scope->functions().count("sin"), 1);
    auto* msleep = dynamic_cast<LLVMSymFunc*>(m.scope->findSymbol("msleep"));
    ASSERT_NE(msleep, nullptr);
    // The symbol has to agree with the LLVM function: both come from the first row, with int32.
    EXPECT_EQ(msleep->args.at(0).type->code(), TypeDef::Int32);
    // Declaring an entry again in the same scope is refused.
    EXPECT_EQ(library.declareEntry(*findEntry(library, "cos"), m.scope, false), nullptr);
    EXPECT_EQ(m.verifyErrors(), "");
}

// The linker tells upper from lower case, so the LLVM function must keep the spelling of the
// table. The program scope stores a lower-case key and folds the name on lookup, which is why
// ConvertToINT8 is also found as CONVERTTOINT8.
TEST_F(LLVMStandartLibraryTest, NamesKeepTheirCaseInTheModuleOnly)
{
    library.declareEntries();
    EXPECT_NE(m.module->getFunction("ConvertToINT8"), nullptr);
    EXPECT_EQ(m.module->getFunction("converttoint8"), nullptr);
    EXPECT_TRUE(m.scope->functions().contains("converttoint8"));
    EXPECT_NE(m.scope->findSymbol("CONVERTTOINT8"), nullptr);
}

TEST_F(LLVMStandartLibraryTest, TagTypesBecomeClassesWithCreate)
{
    // The plain entries come first, so the create methods meet functions that already exist in the
    // module and must reuse them.
    library.declareEntries();
    ClassMap classes;
    library.declareTypeTags(classes);
    // Each tag class has a scope of its own; afterwards the table must be back in the program
    // scope, or later symbols would land in a tag class.
    EXPECT_EQ(m.table.currentScope(), m.scope);

    // Pairs each tag type with the code of its value field. That field is the only one that
    // varies; status, datetime and uid have the same types in all eleven.
    const std::pair<const char*, int> tags[] = {
        {"ttag_int8", TypeDef::Int8},     {"ttag_uint8", TypeDef::UInt8},     {"ttag_int16", TypeDef::Int16},
        {"ttag_uint16", TypeDef::UInt16}, {"ttag_int32", TypeDef::Int32},     {"ttag_uint32", TypeDef::UInt32},
        {"ttag_int64", TypeDef::Int64},   {"ttag_uint64", TypeDef::UInt64},   {"ttag_float32", TypeDef::Float32},
        {"ttag_float64", TypeDef::Float64}, {"ttag_bool", TypeDef::Bool},
    };
    ASSERT_EQ(classes.size(), 11);
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.first);
        LLVMSym* cls = classes.value(tag.first);
        ASSERT_NE(cls, nullptr);
        ASSERT_NE(cls->type, nullptr);
        TypeDef* type = cls->type;
        EXPECT_EQ(type, m.table.findType(tag.first));
        EXPECT_EQ(type->category, TypeDef::Structure);
        // A structure reports the code Void, so the code alone cannot tell it from the void type;
        // the category does.
        EXPECT_EQ(type->code(), TypeDef::Void);
        EXPECT_EQ(type->fieldNames, QStringList({"value", "status", "datetime", "uid"}));
        ASSERT_EQ(type->fieldTypes.size(), 4);
        EXPECT_EQ(type->fieldTypes[0]->code(), tag.second);
        EXPECT_EQ(type->fieldTypes[1]->code(), TypeDef::Bool);
        EXPECT_EQ(type->fieldTypes[2]->code(), TypeDef::UInt64);
        EXPECT_EQ(type->fieldTypes[3]->code(), TypeDef::Int32);
        EXPECT_EQ(type->attributeOf("uid"), AttributeReadonly);
        EXPECT_EQ(type->attributeOf("value"), AttributeNone);
        auto* structType = llvm::dyn_cast_or_null<llvm::StructType>(type->llvmType());
        ASSERT_NE(structType, nullptr);
        ASSERT_EQ(structType->getNumElements(), 4u);
        // LLVM keeps one object per scalar type in a context, so comparing pointers compares the
        // types.
        EXPECT_EQ(structType->getElementType(0), type->fieldTypes[0]->llvmType());
        EXPECT_EQ(LibraryModule::typeText(structType->getElementType(3)), "i32");

        LLVMScopeBlock* scope = cls->scope();
        ASSERT_NE(scope, nullptr);
        EXPECT_NE(scope, m.scope);
        ASSERT_EQ(scope->functions().size(), 1);
        auto* create = dynamic_cast<LLVMSymFunc*>(scope->functions().value("create").get());
        ASSERT_NE(create, nullptr);
        ASSERT_NE(create->function, nullptr);
        // The method is called create in its class scope, but its LLVM function carries the full
        // name, such as ttag_int8@create.
        EXPECT_EQ(create->function->getName().str(), std::string(tag.first) + "@create");
        EXPECT_EQ(create->owner, QByteArray(tag.first));
        // The plain entry and the method share one LLVM function.
        auto* plain = dynamic_cast<LLVMSymFunc*>(m.scope->findSymbol(QByteArray(tag.first) + "@create"));
        ASSERT_NE(plain, nullptr);
        // Were the function declared twice, LLVM would give the second one a changed name that the
        // runtime entry does not have.
        EXPECT_EQ(plain->function, create->function);
    }
    EXPECT_EQ(m.verifyErrors(), "");
}

TEST_F(LLVMStandartLibraryTest, ATagNameTakenByAnotherLayoutGivesTheVoidType)
{
    // Takes the name ttag_int8 with a single field x, so the four-field layout of the tag type can
    // no longer be registered under it.
    TypeDef other(TypeDef::Void, "ttag_int8", TypeDef::Structure);
    other.addField("x", m.table.findType("int32"));
    // Getting something other than the void type shows that the registration worked, so the
    // conflict below is a real one.
    ASSERT_NE(m.table.registerType(&other, true), m.table.voidType());
    ClassMap classes;
    // The key is present with a null symbol beforehand; declareTypeTags must fill it in, and the
    // total stays at eleven.
    classes.insert("ttag_int8", nullptr);
    library.declareTypeTags(classes);
    ASSERT_NE(classes.value("ttag_int8"), nullptr);
    // The conflict costs only the type: the class symbol and its scope are still made, so a caller
    // has to check for the void type and not for null.
    EXPECT_TRUE(classes.value("ttag_int8")->type->isVoid());
    EXPECT_EQ(classes.size(), 11);
    EXPECT_EQ(m.table.currentScope(), m.scope);
    // create is only declared where the entry was declared as a method.
    EXPECT_EQ(classes.value("ttag_int8")->scope()->functions().size(), 1);
    EXPECT_EQ(m.verifyErrors(), "");
}

TEST(NativeAbiTest, ExtensionsFollowClang)
{
    struct Case
    {
        int code;
        // Expected for each triple in the inner loop, the arm and the empty one included, not just
        // for x86.
        NativeAbi::Extension x86;
    };
    using X = NativeAbi::Extension;
    // Only types narrower than 32 bits are extended: by sign for int8 and int16, with zeros for
    // bool, uint8 and uint16. The code -1 stands for a type that is not known and gets no
    // extension.
    const Case cases[] = {
        {TypeDef::Bool, X::Zero},    {TypeDef::Int8, X::Sign},    {TypeDef::UInt8, X::Zero},
        {TypeDef::Int16, X::Sign},   {TypeDef::UInt16, X::Zero},  {TypeDef::Int32, X::None},
        {TypeDef::UInt32, X::None},  {TypeDef::Int64, X::None},   {TypeDef::UInt64, X::None},
        {TypeDef::Float32, X::None}, {TypeDef::Float64, X::None}, {TypeDef::Ptr, X::None},
        {TypeDef::String, X::None},  {-1, X::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (const char* triple : {"i686-unknown-linux-gnu", "x86_64-unknown-linux-gnu", "arm-unknown-linux-gnueabi", ""})
            EXPECT_EQ(NativeAbi::extensionOf(c.code, triple), c.x86) << triple;
        // On AArch64 Linux the upper bits of small arguments are left unspecified and the callee
        // extends them itself, so no type carries an attribute.
        EXPECT_EQ(NativeAbi::extensionOf(c.code, "aarch64-unknown-linux-gnu"), X::None);
    }
}

TEST(NativeAbiTest, EntryDeclarationsCarryTheAttributes)
{
    for (const char* triple : {"x86_64-unknown-linux-gnu", "aarch64-unknown-linux-gnu"}) {
        SCOPED_TRACE(triple);
        // Built anew for each triple, because the attributes are set while the entries are
        // declared.
        LibraryModule m(triple);
        LLVMStandartLibrary library(nullptr, m.scope, nullptr, m.module.get(), 0);
        library.declareEntries();
        // rfind with position 0 can only match at the start, so this is a prefix test.
        const bool extended = std::string(triple).rfind("x86_64", 0) == 0;
        llvm::Function* readint = m.module->getFunction("readint");
        ASSERT_NE(readint, nullptr);
        // The parameters are i16, i16 and i1; zero extension on all three shows that the two i16
        // are treated as unsigned, since signed ones would get SExt.
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(readint->hasParamAttribute(i, llvm::Attribute::ZExt), extended) << i;
        // The result is a full i32 and needs no extension on either target.
        EXPECT_FALSE(readint->hasRetAttribute(llvm::Attribute::ZExt));
        llvm::Function* result16 = m.module->getFunction("getresult_ushortvalue_device");
        ASSERT_NE(result16, nullptr);
        EXPECT_EQ(result16->hasRetAttribute(llvm::Attribute::ZExt), extended);
        llvm::Function* int8 = m.module->getFunction("ConvertToINT8");
        // A signed 8-bit type on both sides: result and argument are sign-extended on x86_64, in
        // contrast to readint.
        EXPECT_EQ(int8->hasRetAttribute(llvm::Attribute::SExt), extended);
        EXPECT_EQ(int8->hasParamAttribute(0, llvm::Attribute::SExt), extended);
        // Addresses are never extended.
        llvm::Function* touch = m.module->getFunction("tag_touch");
        EXPECT_FALSE(touch->hasParamAttribute(0, llvm::Attribute::ZExt));
        EXPECT_EQ(m.verifyErrors(), "");
    }
}

// ---- The module of an empty program, through the generator ----

class EmptyProgramModuleTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may use
    // generator.module() without a null check. TearDown still runs in that case.
    void SetUp() override
    {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QStringLiteral("PROGRAM P\nEND_PROGRAM\n"));
        ASSERT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
        generator.compileProgram(parsed.tree);
        ASSERT_EQ(messages.errorCount(), 0);
        ASSERT_NE(generator.module(), nullptr);
    }
    // The pointers that tests take from the generator are used only before this point.
    void TearDown() override { generator.releaseModule(); }

    CodeMessageList messages;
    ExternalRegistry registry;
    // Takes the addresses of messages and registry, so it is declared after them and destroyed
    // before them.
    CodeGeneratorLLVM generator{&messages, &registry};
};

TEST_F(EmptyProgramModuleTest, DeclaresTheTableAndTheTagClasses)
{
    llvm::Module* module = generator.module();
    EXPECT_EQ(module->getModuleIdentifier(), "moduleName");
    int declarations = 0;
    int variadic = 0;
    for (const llvm::Function& f : module->functions()) {
        // Functions with a body are left out of the count, as the module may also hold code
        // generated for the program itself.
        declarations += f.isDeclaration() ? 1 : 0;
        variadic += f.isDeclaration() && f.isVarArg() ? 1 : 0;
    }
    // The same totals as for the table on its own: going through the generator neither adds nor
    // loses a runtime declaration.
    EXPECT_EQ(declarations, 182);
    EXPECT_EQ(variadic, 2);
    for (const char* hidden : {"memcpy", "fmod", "__moddi3", "__umoddi3", "mem_or"})
        EXPECT_EQ(module->getFunction(hidden), nullptr) << hidden;

    const CodeGeneratorLLVM::ClassMap& classes = generator.classMap();
    EXPECT_EQ(classes.size(), 11);
    for (auto it = classes.cbegin(); it != classes.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(it.key().startsWith("ttag_"));
        ASSERT_NE(it.value(), nullptr);
        ASSERT_NE(it.value()->scope(), nullptr);
        const auto& functions = it.value()->scope()->functions();
        ASSERT_EQ(functions.size(), 1);
        auto* create = dynamic_cast<LLVMSymFunc*>(functions.value("create").get());
        ASSERT_NE(create, nullptr);
        ASSERT_NE(create->function, nullptr);
        // The expected name is built from the map key, so each class must hold its own create and
        // not that of another tag.
        EXPECT_EQ(QString::fromStdString(create->function->getName().str()), it.key() + "@create");
    }
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // verifyModule returns true when the module is broken, hence EXPECT_FALSE; the reasons are
    // collected in the stream.
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
}

TEST_F(EmptyProgramModuleTest, PassesTheLLVMTools)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ll = dir.filePath("empty.ll");
    // Goes through a file because the tools below read the module as text, which also checks that
    // the printed form can be parsed again.
    generator.writeAssembly(ll);
    ASSERT_TRUE(QFile::exists(ll));
    // llvm-as has to parse the text and build bitcode from it, while opt reads the same text and
    // runs the verifier on it.
    const ProcessOutcome as = runProcess("llvm-as-14", {ll, "-o", dir.filePath("empty.bc")});
    EXPECT_EQ(as.exitCode, 0) << as.err.toStdString();
    const ProcessOutcome opt = runProcess("opt-14", {"-verify", "-S", ll, "-o", dir.filePath("verified.ll")});
    EXPECT_EQ(opt.exitCode, 0) << opt.err.toStdString();
    QFile text(ll);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray ir = text.readAll();
    EXPECT_TRUE(ir.contains("'moduleName'")) << ir.left(200).toStdString();
    // The leading newline restricts the count to lines that start with declare, so the word inside
    // a name or comment is not counted.
    EXPECT_EQ(ir.count("\ndeclare "), 182);
}

} // namespace
