// Classes and functions of a library module used by a script: the module
// document is written as YAML, saved as UBJSON and loaded by the
// compile-time loader; the program calls the library's methods and
// functions, which the module only declares.

#include "ScriptLowering.h"

#include "DofFixtures.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"

#include <QTemporaryDir>

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include <set>
#include <string>

namespace {

// Module names are process-wide: these belong to this file only.
const char kMotors[] = "lib32motors";
const char kValves[] = "lib32valves";
// Must equal the compile time recorded in the YAML fixture; the dependency test reads it back
// through the generator.
const char kMotorsTime[] = "13411699200000000";

QString fixturePath()
{
    // SCADA_SOURCE_DIR has to be a string literal, as it is joined to the path by the
    // preprocessor's neighbouring literals. The absolute path makes the test independent of the
    // working directory.
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/fixtures/library_motors.yaml");
}

// Gives each test a temporary directory that already holds the motors module. A test calls
// useLibraries() to fill the library table, then lower() to compile a script against it, and
// afterwards looks at the LLVM module, compileSymbols() and the messages. The order matters,
// because lowering imports what has been loaded and named by then.
class LibraryImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ExtQVariant doc;
        QString error;
        ASSERT_TRUE(doc.load(fixturePath(), ExtQVariant::BySuffix, &error)) << error.toStdString();
        // Saved under the path the loader computes itself, so that load() finds the module by
        // directory and name.
        ASSERT_TRUE(doc.save(modulePath(kMotors), ExtQVariant::Ubjson));
    }

    void TearDown() override { generator.releaseModule(); }

    QString modulePath(const char* name) const
    {
        return QString::fromUtf8(DOFLoaderCompileTime::modulePath(dir.path().toUtf8(), name));
    }

    // Loads the libraries into the generator's library table, as the
    // compile driver does before a compile, and names them as used.
    void useLibraries(const QList<QByteArray>& names)
    {
        // The loader can be local: what it reads stays in the generator's library table after it
        // is gone.
        DOFLoaderCompileTime loader(generator.symbolTable());
        for (const QByteArray& name : names) {
            QByteArray errors;
            ASSERT_TRUE(loader.load(dir.path().toUtf8(), name, errors)) << errors.constData();
            // Loading fills the table, and this call names the library as used. The order of the
            // calls is also the order in which libraryDependencies() lists them.
            generator.addLibrary(QString::fromUtf8(name));
        }
    }

    // Lowers script; the module must verify.
    void lower(const char* script)
    {
        // The expected type texts and calls depend on one fixed target, whatever machine runs the
        // tests.
        ASSERT_TRUE(lowerScriptForX86_64(generator, QString::fromUtf8(script)));
        expectModuleVerifies(generator);
    }

    // Gives null for a name the module lacks, which several tests use to show that nothing was
    // declared.
    llvm::Function* function(const char* name) const { return generator.module()->getFunction(name); }

    std::string typeOf(const char* name) const
    {
        llvm::Function* f = function(name);
        if (!f)
            return "(none)";
        std::string text;
        llvm::raw_string_ostream out(text);
        f->getFunctionType()->print(out);
        return out.str();
    }

    // Names of the functions "main" calls, in order.
    std::vector<std::string> callsInMain() const
    {
        std::vector<std::string> names;
        // Without a main function the list stays empty, so a check on a call fails instead of
        // crashing.
        llvm::Function* main = function("main");
        if (!main)
            return names;
        for (const llvm::BasicBlock& block : *main) {
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                // An indirect call has no called function and is left out.
                if (call && call->getCalledFunction())
                    names.push_back(call->getCalledFunction()->getName().str());
            }
        }
        return names;
    }

    static bool calls(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // The library's own description of the class name.
    TypeDef* loadedClass(const QString& name)
    {
        for (const std::shared_ptr<TypeDef>& type : generator.symbolTable()->loadedClassTypes) {
            // The case is ignored because a library may spell a class Motor while the tests ask
            // for motor. The pointer is borrowed from the table's shared pointer.
            if (type->name().compare(name, Qt::CaseInsensitive) == 0)
                return type.get();
        }
        return nullptr;
    }

    QTemporaryDir dir;
    CodeMessageList messages;
    ExternalRegistry registry;
    // Takes pointers to messages and registry, so it must come after both in the class.
    CodeGeneratorLLVM generator{&messages, &registry};
};

// Covers a method with no result, methods whose results enter an expression or an assignment, and
// two free functions. The mixed case of setSpeed, Scale and Clamp must still reach the lower-case
// names, and Clamp needs a variable as its first argument because it takes it by reference.
const char kUsesEverything[] = "PROGRAM Main\n"
                               "VAR\n"
                               "  m : Motor;\n"
                               "  p : Pump;\n"
                               "  r : int32;\n"
                               "  ok : bool;\n"
                               "  x : float64;\n"
                               "END_VAR\n"
                               "m.start();\n"
                               "r := m.setSpeed(3) + Scale(r);\n"
                               "ok := p.prime();\n"
                               "x := Clamp(x, 2.5);\n"
                               "END_PROGRAM\n";

TEST_F(LibraryImportTest, TheScriptCallsDeclaredMethodsAndFunctions)
{
    useLibraries({kMotors});
    lower(kUsesEverything);
    EXPECT_EQ(messageLines(messages).toStdString(), "");

    struct Declared
    {
        const char* name;
        const char* type;
    };
    // Methods take the instance as a pointer in front of their own arguments, so setSpeed(3)
    // becomes i32 (%motor*, i32). The script never names the create methods; declaring m and p is
    // enough to bring them in.
    const Declared declared[] = {
        {"motor@create", "void (%motor*, i8*)"},
        {"motor@start", "void (%motor*)"},
        {"motor@setspeed", "i32 (%motor*, i32)"},
        {"pump@create", "void (%pump*, i8*)"},
        {"pump@prime", "i1 (%pump*)"},
        {"scale", "i32 (i32)"},
        {"clamp", "double (double*, double)"},
    };
    for (const Declared& d : declared) {
        SCOPED_TRACE(d.name);
        llvm::Function* f = function(d.name);
        ASSERT_NE(f, nullptr);
        // A declaration has no body: the code stays in the library and only the signature enters
        // this module.
        EXPECT_TRUE(f->isDeclaration());
        EXPECT_EQ(typeOf(d.name), d.type);
    }
    const std::vector<std::string> called = callsInMain();
    // Only the presence of each call is checked, not its position.
    for (const char* name : {"motor@create", "pump@create", "motor@start", "motor@setspeed", "scale", "pump@prime",
                             "clamp"}) {
        EXPECT_TRUE(calls(called, name)) << name;
    }
}

TEST_F(LibraryImportTest, AFunctionIsAMethodOnlyOfItsOwnClass)
{
    useLibraries({kMotors});
    lower("PROGRAM Main\nVAR\n  m : Motor;\n  p : Pump;\n  ok : bool;\nEND_VAR\n"
          "p.start();\nok := m.prime();\nm.Scale(1);\nEND_PROGRAM\n");
    EXPECT_EQ(messageLines(messages).toStdString(),
              "Error: 7:1: Expected method 'start' in class pump\n"
              "Error: 8:7: Expected method 'prime' in class motor\n"
              "Error: 9:1: Expected method 'Scale' in class motor");
    // A rejected call must not leave a declaration behind under the wrong class, and the free
    // function Scale must not turn into a method.
    for (const char* name : {"motor@prime", "pump@start", "pump@setspeed", "motor@scale", "pump@scale"})
        EXPECT_EQ(function(name), nullptr) << name;
    // The class scopes hold their own methods only.
    LLVMSym* motor = generator.classMap().value(QStringLiteral("motor"));
    ASSERT_NE(motor, nullptr);
    ASSERT_NE(motor->scope(), nullptr);
    const QList<QByteArray> methods = motor->scope()->functions().keys();
    // The names come in alphabetical order, and setSpeed appears folded to lower case.
    EXPECT_EQ(methods, (QList<QByteArray>{"create", "setspeed", "start"}));
}

TEST_F(LibraryImportTest, LibraryAndCompileShareOneDescriptionPerName)
{
    useLibraries({kMotors});
    lower(kUsesEverything);
    SymbolTable* table = generator.compileSymbols();

    // Pointers are compared from here on: equal content in two descriptions would not be enough,
    // as each type name must lead to one object.
    TypeDef* motor = table->findType(QStringLiteral("motor"));
    TypeDef* pump = table->findType(QStringLiteral("pump"));
    // The registry shares the loader's descriptions instead of copying them.
    EXPECT_EQ(motor, loadedClass(QStringLiteral("motor")));
    EXPECT_EQ(pump, loadedClass(QStringLiteral("pump")));
    EXPECT_EQ(motor->name(), QStringLiteral("motor"));
    EXPECT_EQ(motor->registrationFlag, 1);

    // Members point at the registered types; an array member's element too.
    EXPECT_EQ(pump->fieldType(QStringLiteral("drive")), motor);
    TypeDef* spares = pump->fieldType(QStringLiteral("spares"));
    ASSERT_NE(spares, nullptr);
    ASSERT_TRUE(spares->isArray());
    // An array keeps its element type as the first entry of fieldTypes.
    EXPECT_EQ(spares->fieldTypes.value(0), motor);
    EXPECT_EQ(pump->fieldType(QStringLiteral("level")), table->findType(QStringLiteral("int16")));
    EXPECT_EQ(motor->fieldType(QStringLiteral("rated")), table->findType(QStringLiteral("float64")));

    // Both classes are in the class map, marked as imported.
    for (const char* name : {"motor", "pump"}) {
        LLVMSym* symbol = generator.classMap().value(QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_TRUE(symbol->declaresType) << name;
    }

    // Imported functions are never listed as the module's own.
    table->addName(QStringLiteral("scale"));
    table->addName(QStringLiteral("clamp"));
    EXPECT_TRUE(table->writeGlobalDeclarations().itemList.isEmpty());

    // The descriptions outlive the library table.
    generator.resetSymbols();
    // Reads through the pump's field after the reset, so the descriptions must be kept alive by
    // the compile table as well as by the loader.
    EXPECT_EQ(table->findType(QStringLiteral("pump"))->fieldType(QStringLiteral("drive")),
              table->findType(QStringLiteral("motor")));
}

// A description with the layout of the fixture's Motor class.
TypeDef motorLayout(SymbolTable* table, bool withRated)
{
    TypeDef layout(TypeDef::Void, QStringLiteral("motor"), TypeDef::Structure);
    // The layout opens with this int8 field ahead of the members proper. Without it no comparison
    // with the library's class could succeed.
    layout.addField(QStringLiteral("virtual"), table->findType(QStringLiteral("int8")));
    layout.addField(QStringLiteral("speed"), table->findType(QStringLiteral("int32")));
    // With false the layout is one field short and so differs from the library's class, which the
    // test on replacement needs.
    if (withRated)
        layout.addField(QStringLiteral("rated"), table->findType(QStringLiteral("float64")));
    return layout;
}

TEST_F(LibraryImportTest, AnEqualClassRegisteredFirstKeepsItsType)
{
    // A class the script registered earlier (types outlive a compile).
    const TypeDef layout = motorLayout(generator.compileSymbols(), true);
    // Registered before the library is loaded, and the pointer is kept to see later whether this
    // description is still the one in use.
    TypeDef* script = generator.compileSymbols()->registerType(&layout, true);
    ASSERT_FALSE(script->isVoid());

    useLibraries({kMotors});
    lower(kUsesEverything);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("motor")), script);
    // Two equal descriptions exist at this point, the script's and the loader's. The one
    // registered first stays, so pointers taken before the import remain the current type.
    EXPECT_NE(script, loadedClass(QStringLiteral("motor")));
    // The library's methods still serve the equal type.
    EXPECT_EQ(typeOf("motor@setspeed"), "i32 (%motor*, i32)");
    EXPECT_TRUE(calls(callsInMain(), "motor@start"));
    // The pump's drive is the one registered motor.
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("pump"))->fieldType(QStringLiteral("drive")),
              script);
}

TEST_F(LibraryImportTest, AScriptClassOfAnEarlierCompileKeepsItsType)
{
    // The class is declared by a script this time, with the two members only and no mention of the
    // virtual field, and must still count as equal to the library's.
    lower("TYPE Motor : CLASS\n  speed : int32;\n  rated : float64;\nEND_CLASS END_TYPE\n"
          "PROGRAM Main\nVAR m : Motor; END_VAR\nm.speed := 2;\nEND_PROGRAM\n");
    ASSERT_EQ(messageLines(messages).toStdString(), "");
    TypeDef* script = generator.compileSymbols()->findType(QStringLiteral("motor"));
    ASSERT_TRUE(script->isStruct());

    // The next compile of the editors: fresh library symbols, same types.
    generator.resetSymbols();
    // Loaded after the reset, because resetSymbols() starts the library symbols afresh and would
    // drop what was loaded before it.
    useLibraries({kMotors});
    lower(kUsesEverything);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("motor")), script);
    // The type is the script's, yet its constructor is only declared here and comes from the
    // library.
    EXPECT_TRUE(function("motor@create")->isDeclaration());
    EXPECT_TRUE(calls(callsInMain(), "motor@setspeed"));
}

TEST_F(LibraryImportTest, AClassOfAnotherLayoutGivesWayToTheLibrarys)
{
    // Leaves out rated, so the layouts differ: virtual and speed here, and a third field in the
    // library.
    const TypeDef layout = motorLayout(generator.compileSymbols(), false);
    TypeDef* stale = generator.compileSymbols()->registerType(&layout, true);
    ASSERT_FALSE(stale->isVoid());

    useLibraries({kMotors});
    lower(kUsesEverything);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    // Unlike an equal class, a differing one is replaced. The library's methods work on its own
    // three fields, and a motor created from the shorter type would lack room for rated.
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("motor")), loadedClass(QStringLiteral("motor")));
    // The replaced description stays valid for whoever still points at it.
    EXPECT_EQ(stale->fieldNames, (QStringList{QStringLiteral("virtual"), QStringLiteral("speed")}));
}

TEST_F(LibraryImportTest, ADamagedModuleCannotReplaceBuiltInTypes)
{
    // No compiler writes these classes; a damaged or forged module might.
    DofFixtures::Module forged;
    forged.name = QStringLiteral("lib32forged");
    // Both class names are already taken by built-in types, the first in another letter case, so
    // the check has to ignore case.
    forged.classes = {DofFixtures::classItem(QStringLiteral("Int32"),
                                             {DofFixtures::field(QStringLiteral("x"), DofFixtures::scalarType(2))}),
                      DofFixtures::classItem(QStringLiteral("ttag_bool"),
                                             {DofFixtures::field(QStringLiteral("x"), DofFixtures::scalarType(2))})};
    ASSERT_TRUE(forged.save(dir.path()));
    useLibraries({"lib32forged"});
    // Taken before lowering, so that the comparison below notices if the import put another
    // description in its place.
    TypeDef* int32 = generator.compileSymbols()->findType(QStringLiteral("int32"));
    // The script uses both types in the normal way. t.value compiles only while ttag_bool has its
    // own field, as the library's class would offer x instead.
    lower("PROGRAM Main\nVAR n : int32; t : ttag_bool; END_VAR\nn := n + 1;\nt.value := true;\nEND_PROGRAM\n");
    // The position 1:1 does not point at a use of the type in the script, since the fault lies in
    // the library. One message per class shows that the first refusal does not stop the import.
    EXPECT_EQ(messageLines(messages).toStdString(),
              "Error: 1:1: Library class redefines a built-in type: int32\n"
              "Error: 1:1: Library class redefines a built-in type: ttag_bool");
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("int32")), int32);
    EXPECT_EQ(generator.compileSymbols()->findType(QStringLiteral("ttag_bool"))->fieldNames.value(0),
              QStringLiteral("value"));
    // A refused class must not get into the class map, where the name would pass for an imported
    // class.
    EXPECT_FALSE(generator.classMap().value(QStringLiteral("int32")));
}

TEST_F(LibraryImportTest, ASecondCompileImportsAgain)
{
    useLibraries({kMotors});
    lower(kUsesEverything);
    // Clears the first round's messages, so the check below speaks for the second compile alone.
    messages.clear();
    // The libraries are not loaded again: the library table has to survive a compile and serve the
    // next one in a new module.
    lower(kUsesEverything);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    EXPECT_TRUE(function("motor@setspeed")->isDeclaration());
    EXPECT_TRUE(calls(callsInMain(), "scale"));
}

TEST_F(LibraryImportTest, DependenciesListIdentAndCompileTime)
{
    DofFixtures::Module valves;
    valves.name = QString::fromLatin1(kValves);
    // A time unlike that of the motors, so a mix-up between the two libraries would show.
    valves.compileTime = QStringLiteral("42");
    valves.functions = {DofFixtures::routine(QStringLiteral("Open"), 1)};
    ASSERT_TRUE(valves.save(dir.path()));
    useLibraries({kMotors, kValves});

    ExtQVariant list;
    ExtQVariant earlier;
    earlier[QStringLiteral("ident")] = QStringLiteral("kept");
    // The list is not empty when it is passed in. The entry already there must stay first, with
    // the libraries appended behind it.
    list.append(earlier);
    generator.libraryDependencies(list);
    // One earlier entry plus two libraries. ASSERT stops the test here, as the lines below index
    // the list.
    ASSERT_EQ(list.itemList.size(), 3);
    EXPECT_EQ(list.itemList[0].value(QStringLiteral("ident")).scalarText(), QStringLiteral("kept"));
    const std::pair<const char*, const char*> expected[] = {{kMotors, kMotorsTime}, {kValves, "42"}};
    for (int i = 0; i < 2; ++i) {
        // Shifted by one to skip the earlier entry: item 1 is the motors library and item 2 the
        // valves.
        const ExtQVariant& item = list.itemList[i + 1];
        EXPECT_EQ(item.keyOrder, (QStringList{QStringLiteral("ident"), QStringLiteral("compileTime")}));
        EXPECT_EQ(item.value(QStringLiteral("ident")).scalarText(), QString::fromLatin1(expected[i].first));
        EXPECT_EQ(item.value(QStringLiteral("compileTime")).scalarText(), QString::fromLatin1(expected[i].second));
    }

    // A module that records them loads while the libraries are unchanged
    // and fails once one is rebuilt.
    ExtQVariant records;
    generator.libraryDependencies(records);
    DofFixtures::Module app;
    app.name = QStringLiteral("lib32app");
    // Turns what the generator reports into the dependencies of a new module, so the round trip
    // from generator to loader is tested and not just the list.
    for (const ExtQVariant& item : records.itemList) {
        app.deps.append({item.value(QStringLiteral("ident")).scalarText(),
                         item.value(QStringLiteral("compileTime")).scalarText()});
    }
    ASSERT_TRUE(app.save(dir.path()));
    {
        // A table of its own, so nothing loaded for the generator counts here and the loader has
        // to find app and its libraries in the directory.
        SymbolTable table;
        DOFLoaderCompileTime loader(&table);
        QByteArray errors;
        EXPECT_TRUE(loader.load(dir.path().toUtf8(), "lib32app", errors)) << errors.constData();
    }
    // Saves the valves again over the same file with only the time changed. The app still records
    // 42 while the file now says 43, and this difference alone must make the load fail.
    valves.compileTime = QStringLiteral("43");
    ASSERT_TRUE(valves.save(dir.path()));
    {
        SymbolTable table;
        DOFLoaderCompileTime loader(&table);
        QByteArray errors;
        EXPECT_FALSE(loader.load(dir.path().toUtf8(), "lib32app", errors));
        EXPECT_TRUE(errors.contains("library current version not equal to compiled")) << errors.constData();
    }
}

} // namespace

namespace {

// One library scope holding two classes and the methods of both, as a
// loader that keeps a module's classes together would fill it.
TEST(LibraryImportSharedScope, EachMethodGoesToItsOwnClassOnly)
{
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    SymbolTable* library = generator.symbolTable();
    // Owns the descriptions, because the symbols are given plain pointers to them.
    std::vector<std::shared_ptr<TypeDef>> owned;
    // Builds two classes with the same layout, so only the name and the owner can tell their
    // methods apart.
    auto classType = [&](const char* name) {
        auto type = std::make_shared<TypeDef>(TypeDef::Void, QString::fromLatin1(name), TypeDef::Structure);
        type->addField(QStringLiteral("virtual"), library->findType(QStringLiteral("int8")));
        type->addField(QStringLiteral("level"), library->findType(QStringLiteral("int32")));
        owned.push_back(type);
        return type.get();
    };
    LLVMScopeBlock* scope = library->pushScope();
    TypeDef* motorType = classType("Motor");
    TypeDef* pumpType = classType("Pump");
    scope->declareSymbol(LLVMSym("Motor", motorType));
    scope->declareSymbol(LLVMSym("Pump", pumpType));
    auto method = [&](const char* owner, const char* name, TypeDef* self) {
        LLVMSymFunc f{QByteArray(name)};
        // Both methods lie in one scope, so the scope does not say which class a method belongs
        // to; the owner's name and the type of self do.
        f.owner = owner;
        f.args.push_back(LLVMSymArg{"self", true, self});
        scope->declareFunction(f);
    };
    method("Motor", "start", motorType);
    method("Pump", "prime", pumpType);
    // The scope is popped but stays in the library table, where the import has to find it.
    library->popScope();
    // The name has no module file behind it; the table was filled by hand, which bypasses the
    // loader.
    generator.addLibrary(QStringLiteral("shared"));

    // The program is empty, so the declarations checked below come from the import itself and not
    // from any call.
    ASSERT_TRUE(lowerScriptForX86_64(generator, QStringLiteral("PROGRAM Main\nEND_PROGRAM\n")));
    expectModuleVerifies(generator);
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    llvm::Module* module = generator.module();
    EXPECT_NE(module->getFunction("motor@start"), nullptr);
    EXPECT_NE(module->getFunction("pump@prime"), nullptr);
    // The crossed pairs would appear if each class took over every method found in its scope.
    EXPECT_EQ(module->getFunction("motor@prime"), nullptr);
    EXPECT_EQ(module->getFunction("pump@start"), nullptr);
    // Descriptions the loader did not make are registered as copies.
    TypeDef* registered = generator.compileSymbols()->findType(QStringLiteral("motor"));
    EXPECT_FALSE(registered->isVoid());
    EXPECT_NE(registered, motorType);
    // The class map must point at the registered copy too. Otherwise a variable's type and its
    // class symbol would refer to different descriptions.
    EXPECT_EQ(generator.classMap().value(QStringLiteral("motor"))->type, registered);
}

} // namespace
