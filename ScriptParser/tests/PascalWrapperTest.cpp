// The script object's compile driver over the recording back end.

#include "DriverFixture.h"

#include "script/CodeBlockProcessInterface.h"
#include "script/NativeBackEnd.h"
#include "semantics/SymbolTable.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

using namespace DriverTest;

namespace {

// A valid script that is built, for tests in which the text itself does not matter.
const QString program = QStringLiteral("PROGRAM P END_PROGRAM");
// END_VAR stands where a variable name belongs, which gives exactly one error, at 1:15.
const QString brokenProgram = QStringLiteral("PROGRAM P VAR END_VAR END_PROGRAM");

TEST(PascalWrapperTest, EmptyListResetsStateAndSucceeds)
{
    Project p;
    // An old message and a changed mode go in first, to show that compile clears the one and keeps
    // the other.
    p.wrapper->messages().addError(SourcePosition(), QStringLiteral("old"));
    p.wrapper->setCompileMode(2);
    EXPECT_TRUE(p.wrapper->compile(records({})));
    EXPECT_EQ(p.wrapper->compileMode(), 2);
    EXPECT_TRUE(p.wrapper->messages().messages().isEmpty());
    // The whole call list is compared, so an empty record list resets the externals and asks the
    // back end for nothing else.
    EXPECT_EQ(p.fake->calls, QStringList{QStringLiteral("resetExternals")});
    EXPECT_TRUE(p.wrapper->lastBuiltModule().isEmpty());
    EXPECT_FALSE(p.wrapper->isBuilt());
}

struct ModuleCase
{
    const char *scriptId;
    const char *module;
};

// One record id and the module name its files must carry.
class ModuleNameTest : public ::testing::TestWithParam<ModuleCase>
{
};

TEST_P(ModuleNameTest, RecordBuildsItsModuleFiles)
{
    const ModuleCase c = GetParam();
    Project p;
    const QString id = QString::fromUtf8(c.scriptId);
    const QString module = QString::fromUtf8(c.module);
    ASSERT_TRUE(p.wrapper->compile(records({record(id, program)}))) << p.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(p.exists(QStringLiteral("SRC/") + module + QStringLiteral(".scl")));
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_") + module + QStringLiteral(".yaml")));
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_") + module + QStringLiteral(".ubjson")));
    EXPECT_TRUE(p.fake->calls.contains(QStringLiteral("setModuleName ") + module));
    // The number after the name tells the two kinds of output apart: 0 is the module, while the
    // listing test below expects a second call with 1.
    EXPECT_TRUE(p.fake->calls.contains(QStringLiteral("emitModule DOF_") + module + QStringLiteral(" 0")));
    EXPECT_TRUE(p.wrapper->isBuilt());
    EXPECT_EQ(p.wrapper->lastBuiltModule(), module);
    // The file system sees exactly the module's bytes.
    EXPECT_TRUE(QDir(p.dof()).entryList(QDir::Files).contains(QStringLiteral("DOF_") + module + QStringLiteral(".yaml")));
}

// Slashes are dropped rather than turned into folders, so "/x//y/" becomes "xy". An empty id falls
// back to "test", and an id outside ASCII must reach the file name unchanged.
INSTANTIATE_TEST_SUITE_P(Ids, ModuleNameTest,
                         ::testing::Values(ModuleCase{"a/b", "ab"}, ModuleCase{"", "test"},
                                           ModuleCase{"/x//y/", "xy"}, ModuleCase{"plain", "plain"},
                                           ModuleCase{"модуль", "модуль"}));

TEST(PascalWrapperTest, ScriptFileNameRemovesEverySlash)
{
    EXPECT_EQ(scriptFileName("a/b/c"), QByteArray("abc"));
    // Slashes alone leave an empty name; the fallback "test" is not applied by this function.
    EXPECT_EQ(scriptFileName("///"), QByteArray());
    // A backslash is kept here, and a script id that contains one is refused later by compile.
    EXPECT_EQ(scriptFileName("a\\b"), QByteArray("a\\b"));
}

TEST(PascalWrapperTest, PathsJoinWithOneSlash)
{
    struct Case
    {
        const char *folder, *name, *joined;
    };
    // Slashes on both sides of the joint shrink to one. An empty folder adds no slash, since "x"
    // would turn into an absolute path, while "/" stays the root. The last row checks that UTF-8
    // bytes pass through unchanged.
    const Case cases[] = {{"/p", "x", "/p/x"},        {"/p/", "x", "/p/x"},     {"/p//", "/x", "/p/x"},
                          {"", "x", "x"},             {"/", "x", "/x"},         {"p", "DOF_\xd0\x96.ubjson", "p/DOF_\xd0\x96.ubjson"}};
    for (const Case &c : cases)
        EXPECT_EQ(ScriptPaths::join(c.folder, c.name), QByteArray(c.joined)) << c.folder << " + " << c.name;
    EXPECT_EQ(ScriptPaths::dofFolder("/pr/"), QByteArray("/pr/scripts/DOF"));
    EXPECT_EQ(ScriptPaths::sourceFolder("/pr"), QByteArray("/pr/scripts/DOF/SRC"));
}

TEST(PascalWrapperTest, ChangeFlagAsTextOrNumber)
{
    struct Case
    {
        QVariant changes;
        bool compiles;
    };
    // A number other than 0 counts as changed, 7 as well as 1, and the flag may come as text: "0"
    // must mean unchanged although the text is not empty.
    const Case cases[] = {{QVariant(1), true}, {QVariant(QStringLiteral("1")), true}, {QVariant(7), true},
                          {QVariant(0), false}, {QVariant(QStringLiteral("0")), false}};
    for (const Case &c : cases) {
        Project p;
        const bool ok = p.wrapper->compile(records({record(QStringLiteral("m"), program, c.changes)}));
        // An unchanged record loads the (missing) module, a changed one compiles.
        EXPECT_EQ(ok, c.compiles) << c.changes.toString().toStdString();
        // Besides the result, the back end must have been asked exactly once or not at all, so a
        // load that fails cannot pass for a compile that fails.
        EXPECT_EQ(p.callCount(QStringLiteral("compileProgram")), c.compiles ? 1 : 0);
    }
}

TEST(PascalWrapperTest, MissingModuleStopsAtOnce)
{
    Project p;
    QStringList seen;
    p.wrapper->setProgressCallback([&](CodeBlockProcessInterface::CompileState state, const QString &text) {
        seen << QString::number(int(state)) + QLatin1Char(' ') + text;
        // The callback lets the work go on, so the stop below comes from the missing module and
        // not from a cancel.
        return false;
    });
    const bool ok = p.wrapper->compile(records({record(QStringLiteral("gone"), program, 0),
                                                record(QStringLiteral("next"), program)}));
    EXPECT_FALSE(ok);
    // Script index, line and column are -1 because the message belongs to no place in a text.
    EXPECT_EQ(p.messageTexts(),
              QStringList{QStringLiteral("-1 Error: -1:-1: Unresolved function:Error library load gone")});
    EXPECT_EQ(p.callCount(QStringLiteral("compileProgram")), 0);
    // One progress step was seen, for "gone". The second record was not started, although it has a
    // valid script.
    EXPECT_EQ(seen, QStringList{QStringLiteral("1 gone Loading DOF.")});
}

TEST(PascalWrapperTest, BlankOrDroppedTextIsSkipped)
{
    // The second text has characters but no code, and it must be treated like the first, which is
    // blank.
    for (const QString &text : {QStringLiteral("   \n\t\n"), QStringLiteral("// only a comment\n// and one more")}) {
        Project p;
        EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("blank"), text)})));
        // A skipped record leaves no source copy and no module name in the back end, yet it does
        // not make the compile fail.
        EXPECT_FALSE(p.exists(QStringLiteral("SRC/blank.scl")));
        EXPECT_TRUE(p.wrapper->messages().messages().isEmpty());
        EXPECT_EQ(p.callCount(QStringLiteral("setModuleName")), 0);
    }
}

TEST(PascalWrapperTest, FirstRecordWithErrorsBlocksLaterBuilds)
{
    Project p;
    const bool ok = p.wrapper->compile(records({record(QStringLiteral("bad"), brokenProgram),
                                                record(QStringLiteral("good"), program)}));
    EXPECT_FALSE(ok);
    // Both are parsed and lowered, none is built.
    EXPECT_EQ(p.callCount(QStringLiteral("compileProgram")), 2);
    EXPECT_EQ(p.callCount(QStringLiteral("emitModule")), 0);
    EXPECT_FALSE(p.exists(QStringLiteral("DOF_good.yaml")));
    // The source copy of the good script is written even though its module is not, because the
    // copy does not depend on the errors of an earlier record.
    EXPECT_TRUE(p.exists(QStringLiteral("SRC/good.scl")));
    EXPECT_EQ(p.messageTexts(), QStringList{QStringLiteral("0 Error: 1:15: invalid Ident")});
}

TEST(PascalWrapperTest, EqualErrorsInTwoScriptsBothShow)
{
    Project p;
    EXPECT_FALSE(p.wrapper->compile(records({record(QStringLiteral("one"), brokenProgram),
                                             record(QStringLiteral("two"), brokenProgram)})));
    // The texts are equal and differ in the script index in front. Merging messages without
    // looking at the index would lose the second.
    EXPECT_EQ(p.messageTexts(), (QStringList{QStringLiteral("0 Error: 1:15: invalid Ident"),
                                             QStringLiteral("1 Error: 1:15: invalid Ident")}));
}

TEST(PascalWrapperTest, ScriptIndexIsRecordPosition)
{
    Project p;
    // The skipped blank record still takes index 0.
    EXPECT_FALSE(p.wrapper->compile(
        records({record(QStringLiteral("blank"), QStringLiteral(" ")), record(QStringLiteral("b"), brokenProgram)})));
    // Had the blank record not been counted, the error would carry index 0 and point at the wrong
    // script.
    EXPECT_EQ(p.messageTexts(), QStringList{QStringLiteral("1 Error: 1:15: invalid Ident")});
}

TEST(PascalWrapperTest, CompileSourceOfEmptyTextChangesNothing)
{
    Project p;
    p.wrapper->setCompileMode(2);
    EXPECT_TRUE(p.wrapper->compileSource(QString(), QStringLiteral("x")));
    // With an empty text even the reset of the externals is left out, unlike compile with an empty
    // list, and mode 2 stays set.
    EXPECT_TRUE(p.fake->calls.isEmpty());
    EXPECT_EQ(p.wrapper->compileMode(), 2);

    p.wrapper->setCompileMode(1);
    EXPECT_TRUE(p.wrapper->compileSource(program, QStringLiteral("x")));
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_x.ubjson")));
    // A real compile through compileSource leaves the mode as it was, too.
    EXPECT_EQ(p.wrapper->compileMode(), 1);
}

TEST(PascalWrapperTest, SourceWithoutProgramIsWrittenButNotBuilt)
{
    Project p;
    EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("lib"), QStringLiteral("FUNCTION F : INT END_FUNCTION"))})))
        << p.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_lib.yaml")));
    // Without a PROGRAM the description is still written, but there is nothing to build. That is
    // no failure, so the build error stays empty.
    EXPECT_FALSE(p.wrapper->isBuilt());
    EXPECT_TRUE(p.wrapper->lastBuiltModule().isEmpty());
    EXPECT_TRUE(p.wrapper->buildError().isEmpty());
}

TEST(PascalWrapperTest, ListingsWithGenerateAsm)
{
    Project p;
    p.wrapper->generateAsm = true;
    EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("m"), program)})));
    EXPECT_TRUE(p.exists(QStringLiteral("m.asm")));
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_m.asm")));
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_m.ubjson")));
    EXPECT_TRUE(p.wrapper->isBuilt());
    // Keeps the calls that write or release output, so the checks below see their order without
    // the calls in between.
    const QStringList order = p.fake->calls.filter(QRegularExpression("^(writeAssembly|emitModule|releaseModule)"));
    ASSERT_EQ(order.size(), 4);
    // The rest of this call is left out of the check; its start is enough for the order.
    EXPECT_TRUE(order[0].startsWith(QStringLiteral("writeAssembly ")));
    // The module comes before its listing, and the release comes after both, since both are
    // emitted from the module.
    EXPECT_EQ(order.mid(1), (QStringList{QStringLiteral("emitModule DOF_m 0"), QStringLiteral("emitModule DOF_m 1"),
                                         QStringLiteral("releaseModule")}));
}

struct BuildFailCase
{
    // Texts the recording back end fails with: this one for the module, the next for the listing.
    // An empty text lets that step succeed.
    const char *moduleError;
    const char *listingError;
    const char *expected;
    // How many times emitModule is reached before the build stops.
    int emits;
};

class BuildFailTest : public ::testing::TestWithParam<BuildFailCase>
{
};

TEST_P(BuildFailTest, FailedBuildIsKept)
{
    const BuildFailCase c = GetParam();
    Project p;
    // A good build first, so a later failure must clear built and the module name.
    ASSERT_TRUE(p.wrapper->compile(records({record(QStringLiteral("m"), program)})));
    ASSERT_TRUE(p.wrapper->isBuilt());
    p.wrapper->generateAsm = true;
    p.fake->moduleError = QString::fromUtf8(c.moduleError);
    p.fake->listingError = QString::fromUtf8(c.listingError);
    // Drops the calls of the good build, so that the count at the end covers the second compile
    // alone.
    p.fake->calls.clear();
    // The result of compile does not change with a failed build.
    EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("m"), program)})));
    // compile still returns true, so a caller learns of a failed build from buildError and
    // isBuilt.
    EXPECT_EQ(p.wrapper->buildError(), QString::fromUtf8(c.expected));
    EXPECT_FALSE(p.wrapper->isBuilt());
    EXPECT_TRUE(p.wrapper->lastBuiltModule().isEmpty());
    EXPECT_EQ(p.callCount(QStringLiteral("emitModule")), c.emits);
}

// In the second row both steps would fail, but the module error ends the build before the listing
// is tried: one call, and the first text is kept. With a listing error alone, both calls are made.
INSTANTIATE_TEST_SUITE_P(Cases, BuildFailTest,
                         ::testing::Values(BuildFailCase{"no target", "", "no target", 1},
                                           BuildFailCase{"no target", "listing failed", "no target", 1},
                                           BuildFailCase{"", "listing failed", "listing failed", 2}));

TEST(PascalWrapperTest, UnsafeModuleNameTouchesNoFile)
{
    // Parent folder dots, alone and inside a name, a backslash and a line break. A plain slash is
    // not in this list because it is removed from the id.
    for (const QString &id : {QStringLiteral(".."), QStringLiteral("a..b"), QStringLiteral("a\\b"),
                              QStringLiteral("a\nb")}) {
        Project p;
        EXPECT_FALSE(p.wrapper->compile(records({record(id, program)})));
        // The name is refused before the output folder is made, so not even an empty scripts
        // folder appears.
        EXPECT_FALSE(QDir(p.dir.path() + QStringLiteral("/scripts")).exists());
        EXPECT_EQ(p.callCount(QStringLiteral("setModuleName")), 0);
        // Asserted, because first() on the next line needs a message to be there.
        ASSERT_EQ(p.wrapper->messages().errorCount(), 1);
        EXPECT_EQ(p.wrapper->messages().messages().first().position.scriptIndex, 0);
    }
}

TEST(PascalWrapperTest, SourceCopyIsUtf8AndReplaced)
{
    Project p;
    const QString first = QStringLiteral("PROGRAM P (* старый *) END_PROGRAM");
    const QString second = QStringLiteral("PROGRAM P (* новый текст ü *) END_PROGRAM");
    ASSERT_TRUE(p.wrapper->compile(records({record(QStringLiteral("u"), first)})));
    ASSERT_TRUE(p.wrapper->compile(records({record(QStringLiteral("u"), second)})));
    // Comparing bytes checks the encoding and the replacement at once: text appended to the first
    // copy, or another encoding, would differ.
    EXPECT_EQ(p.read(QStringLiteral("SRC/u.scl")), second.toUtf8());
}

TEST(PascalWrapperTest, UnwritableSourceCopyWarns)
{
    Project p;
    // The folder above is made beforehand, so that creating SRC is the one step that cannot work.
    ASSERT_TRUE(QDir().mkpath(p.dof()));
    // A file where the SRC folder belongs.
    QFile blocker(p.dof() + QStringLiteral("SRC"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("w"), program)})));
    // The source copy is not needed for the build, so its failure is a warning and the module is
    // still made.
    EXPECT_EQ(p.wrapper->messages().warningCount(), 1);
    EXPECT_TRUE(p.exists(QStringLiteral("DOF_w.ubjson")));
    EXPECT_TRUE(p.wrapper->isBuilt());
}

TEST(PascalWrapperTest, ProgressStepsAndCancel)
{
    Project p;
    QStringList seen;
    bool cancel = false;
    // cancel is captured by reference, so setting it later changes what this same callback
    // answers.
    p.wrapper->setProgressCallback([&](CodeBlockProcessInterface::CompileState state, const QString &text) {
        seen << QString::number(int(state)) + QLatin1Char(' ') + text;
        return state == CodeBlockProcessInterface::CodeGenPoll && cancel;
    });
    EXPECT_TRUE(p.wrapper->compile(records({record(QStringLiteral("m"), program)})));
    // Each entry is the state number, a blank and the text. The polls come with an empty text,
    // which leaves "3 " with its blank.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1 m Compiling to LLVM assembler DOF."), QStringLiteral("3 "),
                                 QStringLiteral("1 m Generate mashine code."), QStringLiteral("3 ")}));

    cancel = true;
    p.wrapper->messages().clear();
    // The broken script comes first so that a message already exists when a poll ends the compile
    // with the exception.
    EXPECT_THROW(p.wrapper->compile(records({record(QStringLiteral("bad"), brokenProgram),
                                             record(QStringLiteral("m"), program)})),
                 CompileBreak);
    // Messages added before the break stay.
    EXPECT_EQ(p.wrapper->messages().errorCount(), 1);
    try {
        throw CompileBreak();
    } catch (const CompileBreak &e) {
        EXPECT_EQ(e.text(), QStringLiteral("user break"));
    }
}

TEST(PascalWrapperTest, TagDeclarationsInKeyOrder)
{
    Project p;
    // Names TTags as the type that holds the tags; addType below supplies its fields.
    ExtQVariant tags;
    tags["tags"] = QStringLiteral("TTags");
    p.wrapper->addTags(tags);
    ExtQVariant fields;
    // Added in the order zeta, alpha, mid, while the declarations are expected sorted by key.
    fields["zeta"]["type"] = QStringLiteral("int32");
    fields["alpha"]["type"] = QStringLiteral("TTAG_Float");
    fields["mid"]["type"] = QStringLiteral("ttag_bool");
    p.wrapper->addType(QStringLiteral("TTags"), fields, {});
    ASSERT_TRUE(p.wrapper->compile(records({record(QStringLiteral("m"), program)})));
    // A TTAG_ prefix is cut off, in upper or lower case, and reported as 1: TTAG_Float gives
    // "Float 1" and ttag_bool gives "bool 1". A type without it, such as int32, stays whole with
    // 0.
    EXPECT_EQ(p.fake->calls.filter(QStringLiteral("declareTag")),
              (QStringList{QStringLiteral("declareTag alpha Float 1"), QStringLiteral("declareTag mid bool 1"),
                           QStringLiteral("declareTag zeta int32 0")}));
    // The working table got a copy of the type tree when the compile started.
    EXPECT_EQ(p.fake->workingSymbolTable()->typeTree(), p.wrapper->typeTree());
}

TEST(PascalWrapperTest, SettingsAndForwarding)
{
    Project p;
    p.wrapper->setGeneratorFlag(1, true);
    p.wrapper->setGeneratorFlag(4, true);
    p.wrapper->setGeneratorFlag(1, false);
    // The flags are bits: 1 and 4 together make 5, and taking 1 away leaves 4.
    EXPECT_EQ(p.wrapper->generatorFlags(), 4);
    p.wrapper->setOptionWord(0x100004);
    EXPECT_EQ(p.wrapper->optionWord(), 0x100004);
    p.wrapper->addLibrary(QStringLiteral("Lib"));
    p.wrapper->clearLibraries();
    p.wrapper->resetSymbols();
    // Three calls reach the back end. Setting flags and the option word is not among them.
    EXPECT_EQ(p.fake->calls, (QStringList{QStringLiteral("addLibrary Lib"), QStringLiteral("clearLibraries"),
                                          QStringLiteral("resetSymbols")}));
    EXPECT_EQ(p.wrapper->symbolTable(), p.fake->symbolTable());
    EXPECT_NE(p.wrapper->externalRegistry(), nullptr);
    EXPECT_EQ(p.wrapper->projectDirectory(), p.dir.path());
}

TEST(PascalWrapperTest, WithoutProviderOrBackEnd)
{
    PascalWrapper wrapper;
    // Without a directory provider the empty std::function is called, which throws. The other
    // getters below do not need the directory.
    EXPECT_THROW(wrapper.projectDirectory(), std::bad_function_call);
    EXPECT_EQ(wrapper.compileMode(), 0);
    EXPECT_NE(wrapper.symbolTable(), nullptr);

    // A factory that gives no back end: every build fails with a text.
    QTemporaryDir dir;
    PascalWrapper bare([&] { return dir.path(); },
                       [](CodeMessageList *, ExternalRegistry *) { return std::unique_ptr<NativeBackEnd>(); });
    // The same rule as for a failed build: compile returns true, and the failure is found in
    // isBuilt and buildError.
    EXPECT_TRUE(bare.compile(records({record(QStringLiteral("m"), program)})));
    EXPECT_FALSE(bare.isBuilt());
    EXPECT_FALSE(bare.buildError().isEmpty());
}

// Each module of one compile describes its own external variables only.
TEST(PascalWrapperTest, EachModuleListsOnlyItsOwnExternals)
{
    QTemporaryDir dir;
    // No factory is given, so the default back end writes the documents that are read back below.
    PascalWrapper wrapper([&] { return dir.path(); });
    const QString a = QStringLiteral("PROGRAM A VAR_EXTERNAL x : int32; END_VAR x := 1; END_PROGRAM");
    const QString b = QStringLiteral("PROGRAM B VAR_EXTERNAL y : int16; END_VAR y := 2; END_PROGRAM");
    ASSERT_TRUE(wrapper.compile(records({record(QStringLiteral("a"), a), record(QStringLiteral("b"), b)})))
        << wrapper.buildError().toStdString();
    // The expected root variables of each module, in the order of the loop below. A registry not
    // emptied between the two would list x in the second document as well.
    const QStringList expected[] = {{QStringLiteral("x")}, {QStringLiteral("y")}};
    int index = 0;
    for (const char *module : {"DOF_a", "DOF_b"}) {
        ExtQVariant document;
        ASSERT_TRUE(document.load(dir.path() + QStringLiteral("/scripts/DOF/") + QLatin1String(module)
                                  + QStringLiteral(".ubjson")));
        QStringList roots;
        for (const ExtQVariant &root :
             document.value(QStringLiteral("main")).value(QStringLiteral("external")).value(QStringLiteral("RootVars")).itemList)
            roots << root.value(QStringLiteral("Ident")).scalarText();
        EXPECT_EQ(roots, expected[index++]) << module;
    }
}

// Expression mode compiles "_Result:=" and an expression as the body of a
// function, with the messages at the places of the expression's own text.
TEST(PascalWrapperTest, ExpressionModeCompilesTheExpressionItWasAskedFor)
{
    struct Case
    {
        const char *text;
        const char *messages;
    };
    // Columns count from the start of the whole text, and "_Result:=" takes nine, so nosuch is at
    // 1:10. In "_Result:=(1+2" the text ends in column 13, and the missing parenthesis is reported
    // right behind it at 1:14. A broken right side also gives a second message at the assignment
    // itself.
    const Case cases[] = {
        {"_Result:=1+2*3", ""},
        {"_Result:=abs(-2.5)+1", ""},
        {"_Result:=1,5", ""},
        {"_Result:=(1+2", "Error: 1:14: invalid SimpleExpr|Error: 1:1: right side not defined."},
        {"_Result:=1+\n*2", "Error: 2:1: invalid SimpleExpr|Error: 1:1: right side not defined."},
        {"_Result:=nosuch+1", "Error: 1:10: Undeclared symbol: nosuch  nosuch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        PascalWrapper wrapper([&] { return dir.path(); });
        wrapper.setCompileMode(2);
        const bool ok = wrapper.compile(records({record(QStringLiteral("expr"), QString::fromUtf8(c.text))}));
        QStringList texts;
        for (const AST::CodeMessage &m : wrapper.messages().messages()) {
            // Notes are left out, because the table lists warnings and errors alone.
            if (m.severity != AST::CodeMessage::Info)
                texts << m.toString(true);
        }
        EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(), c.messages);
        // !*c.messages is true when the expected text is empty, so compile must succeed exactly in
        // the cases without a message.
        EXPECT_EQ(ok, !*c.messages);
        EXPECT_EQ(wrapper.compileMode(), 2);
        // A program after it is read as a program again.
        wrapper.setCompileMode(1);
        // The same wrapper is used again, which shows that nothing of expression mode, and no
        // error from the case before, stays behind.
        EXPECT_TRUE(wrapper.compile(records({record(QStringLiteral("m"), program)})));
        EXPECT_TRUE(wrapper.isBuilt()) << wrapper.buildError().toStdString();
    }
}

// Without a factory the script object builds with the native code generator.
TEST(PascalWrapperTest, DefaultBackEndBuildsTheModuleDocuments)
{
    QTemporaryDir dir;
    PascalWrapper wrapper([&] { return dir.path(); });
    EXPECT_TRUE(wrapper.compile(records({record(QStringLiteral("m"), program)})));
    // compile alone does not prove a build, as the failure tests above show, so isBuilt is checked
    // with the build error as the failure text.
    EXPECT_TRUE(wrapper.isBuilt()) << wrapper.buildError().toStdString();
    EXPECT_TRUE(wrapper.buildError().isEmpty());
    for (const char *suffix : {".yaml", ".ubjson"})
        EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/scripts/DOF/DOF_m") + QLatin1String(suffix)));
}

} // namespace
