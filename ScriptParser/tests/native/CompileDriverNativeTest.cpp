// The compile driver: target choice, failures, cancellation, the listing and
// the tag-write count, on scripts lowered in this process.

#include "FolderFiles.h"
#include "ParseHelpers.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Writes through an external variable (tag memory) and a local.
const char kScript[] = "PROGRAM Main\n"
                       "VAR_EXTERNAL\n"
                       "  level : int32;\n"
                       "END_VAR\n"
                       "VAR\n"
                       "  i : int32;\n"
                       "END_VAR\n"
                       "i := 3;\n"
                       "level := level + i;\n"
                       "WRITELN(level);\n"
                       "END_PROGRAM\n";

// The trailing space belongs to the text, so the number starts right after it; touchCounts()
// relies on that.
const char kTouchText[] = "tag_touch: instrumented ";

// The arch key is set in every case, even to an empty text. An empty arch is a target error for
// the driver, whereas params without extraParams build for the default processor.
ExtQVariant paramsFor(const QString& arch)
{
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = arch;
    return params;
}

// The ELF machine of an object: 3 i386, 62 x86-64, 40 ARM, 183 AArch64.
int elfMachine(const QByteArray& object)
{
    // The machine field occupies bytes 18 and 19, so 20 bytes are the least that can be read. The
    // literal is split because the E would otherwise be taken as another digit of the hex escape.
    if (object.size() < 20 || !object.startsWith("\x7f" "ELF"))
        return -1;
    // Byte 5 of an ELF file tells the byte order, 1 being little-endian, and decides which of the
    // two bytes is the low one. The casts matter for AArch64: its 183 would turn negative where
    // char is signed.
    const bool little = object[5] == 1;
    const auto low = static_cast<unsigned char>(object[little ? 18 : 19]);
    const auto high = static_cast<unsigned char>(object[little ? 19 : 18]);
    return low | (high << 8);
}

// Lists plain files only, sorted by name, so it can be compared with a fixed list. A folder that
// does not exist gives an empty list, which the tests use to show that nothing was written.
QStringList folderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Gives each test its own temporary project folder, removed again with the fixture, and the two
// steps of a build: lower() makes the module and emit() writes documents or a listing from it.
class CompileDriverNativeTest : public ::testing::Test
{
protected:
    QTemporaryDir project;
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};

    // The driver takes the folder as bytes in the file system's encoding, not as a QString.
    QByteArray projectDir() const { return QFile::encodeName(project.path()); }
    QString dofFolder() const { return project.path() + QStringLiteral("/scripts/DOF"); }

    // Lowers text for the params' processor; it must lower cleanly.
    void lower(const ExtQVariant& params, const char* text = kScript)
    {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QString::fromUtf8(text), true);
        ASSERT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
        // The parameters have to be set before the compile, because the module gets its triple and
        // data layout while it is made. emit() is handed its own params, so a test can make the
        // two differ.
        generator.setTargetParams(params);
        generator.compileProgram(parsed.tree);
        // The list is not cleared here, so an error listed earlier in the same test fails this
        // too. The failures of emit() come back as its result and do not count, which lets tests
        // lower again after one.
        ASSERT_EQ(messages.errorCount(), 0);
        ASSERT_NE(generator.module(), nullptr);
    }

    // An empty result means success; anything else is the text of the failure.
    QString emit(const ExtQVariant& params, bool assembly = false, const QByteArray& name = "DOF_main")
    {
        return generator.emitModule(projectDir(), name, params, assembly);
    }

    // The counts of the "tag_touch: instrumented N store(s)" messages.
    QList<int> touchCounts() const
    {
        QList<int> counts;
        for (const AST::CodeMessage& message : messages.messages()) {
            const QString text = message.toString(false);
            const int at = text.indexOf(QLatin1String(kTouchText));
            // sizeof counts the terminating zero, hence the minus one: 25 - 1 = 24 characters are
            // skipped. From "tag_touch: instrumented 2 store(s)" this leaves "2 store(s)", and the
            // part before the first space is 2.
            if (at >= 0)
                counts << text.mid(at + int(sizeof kTouchText) - 1).section(QLatin1Char(' '), 0, 0).toInt();
        }
        return counts;
    }

    // Counts the calls actually present in the module, to be held against the number the driver
    // reports. A module without the declaration counts as zero, and uses that are not calls are
    // ignored.
    int touchCallsInModule() const
    {
        const llvm::Function* touch = generator.module()->getFunction("tag_touch");
        if (!touch)
            return 0;
        int calls = 0;
        for (const llvm::User* user : touch->users())
            calls += llvm::isa<llvm::CallInst>(user) ? 1 : 0;
        return calls;
    }
};

// One processor: the arch name passed in, the triple the module must carry and the machine number
// expected in the object's ELF header.
struct ArchCase
{
    const char* arch;
    const char* triple;
    int machine;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DriverArchTest : public CompileDriverNativeTest, public ::testing::WithParamInterface<ArchCase>
{
};

TEST_P(DriverArchTest, BuildsBothDocumentsFromAnObjectForTheProcessor)
{
    const ArchCase c = GetParam();
    const ExtQVariant params = paramsFor(QString::fromLatin1(c.arch));
    lower(params);
    ASSERT_EQ(emit(params).toStdString(), "");
    // The module is still there after a build and can be inspected; it goes only with
    // releaseModule() or the next program.
    EXPECT_EQ(generator.module()->getTargetTriple(), c.triple);
    EXPECT_EQ(elfMachine(generator.lastObject()), c.machine);
    EXPECT_EQ(folderFiles(dofFolder()), (QStringList{"DOF_main.ubjson", "DOF_main.yaml"}));
    // The external variable's read-modify-write is a tag write; the local is not.
    ASSERT_EQ(touchCounts().size(), 1);
    EXPECT_GE(touchCounts().first(), 1);
    // The reported number must match the calls found in the module after the build.
    EXPECT_EQ(touchCounts().first(), touchCallsInModule());
}

// The arch doubles as the test's name. GoogleTest accepts only letters, digits and underscores
// there, which "x86_64" satisfies and a name with a hyphen would not.
INSTANTIATE_TEST_SUITE_P(Processors, DriverArchTest,
                         ::testing::Values(ArchCase{"x86", "i686-unknown-linux-gnu", 3},
                                           ArchCase{"x86_64", "x86_64-unknown-linux-gnu", 62},
                                           ArchCase{"arm", "arm-unknown-linux-gnueabi", 40},
                                           ArchCase{"stm32mp1", "arm-unknown-linux-gnueabi", 40},
                                           ArchCase{"arm64", "aarch64-unknown-linux-gnu", 183}),
                         [](const ::testing::TestParamInfo<ArchCase>& info) { return std::string(info.param.arch); });

TEST_F(CompileDriverNativeTest, ArmAndStm32mp1GiveTheSameObject)
{
    lower(paramsFor("arm"));
    ASSERT_EQ(emit(paramsFor("arm")).toStdString(), "");
    // A copy is kept because the next build replaces the generator's last object.
    const QByteArray arm = generator.lastObject();
    generator.releaseModule();
    lower(paramsFor("stm32mp1"));
    ASSERT_EQ(emit(paramsFor("stm32mp1")).toStdString(), "");
    // Both names map to the same triple, and the arch name itself must leave no trace in the
    // object.
    EXPECT_EQ(generator.lastObject(), arm);
}

TEST_F(CompileDriverNativeTest, UnknownProcessorIsATargetErrorAndWritesNothing)
{
    for (const char* arch : {"X86", "aarch64", ""}) {
        SCOPED_TRACE(arch);
        // The module is lowered for a known processor and only the params of emit() are wrong, so
        // the error has to come from the driver's own target choice.
        lower(paramsFor("x86"));
        const QString result = emit(paramsFor(QString::fromLatin1(arch)));
        EXPECT_TRUE(result.endsWith(QLatin1String(" Target error"))) << result.toStdString();
        EXPECT_TRUE(folderFiles(dofFolder()).isEmpty());
        EXPECT_TRUE(generator.lastObject().isEmpty());
        generator.releaseModule();
    }
}

TEST_F(CompileDriverNativeTest, WithoutExtraParamsBuildsForI686AndLogsTheDefaults)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything and
    // the list has to be static. It is cleared first because it outlives a single run of the test.
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("scada.script.nativecodegen.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    lower(ExtQVariant());
    const QString result = emit(ExtQVariant());
    // The handler and the filter rules are put back before the first assertion of this test, since
    // a failing ASSERT would return early and leave both in place for the tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    ASSERT_EQ(result.toStdString(), "");
    EXPECT_EQ(generator.module()->getTargetTriple(), "i686-unknown-linux-gnu");
    EXPECT_EQ(elfMachine(generator.lastObject()), 3);
    // The log names the missing arch as invalid, while the build itself still goes ahead for i686.
    EXPECT_TRUE(logged.contains(QStringLiteral("CPU arch=invalid!!!!"))) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Target OS=linux"))) << logged.join('\n').toStdString();
}

TEST_F(CompileDriverNativeTest, EveryPollCancelsAndLeavesEarlierDocuments)
{
    // An earlier build's documents.
    lower(paramsFor("x86_64"));
    ASSERT_EQ(emit(paramsFor("x86_64")).toStdString(), "");
    // The contents are kept, not just the fact that the files exist, so a rewritten or shortened
    // document is noticed as well.
    const QByteArray yaml = readTestFile(dofFolder() + "/DOF_main.yaml");
    const QByteArray ubjson = readTestFile(dofFolder() + "/DOF_main.ubjson");
    generator.releaseModule();

    // A whole build polls eight times.
    int polls = 0;
    generator.setProgressCallback([&polls](CodeBlockProcessInterface::CompileState state, const QString&) {
        polls += state == CodeBlockProcessInterface::CodeGenPoll ? 1 : 0;
        return false;
    });
    lower(paramsFor("x86_64"));
    // lower() polls through the same callback, so its polls are dropped here and only those of the
    // build are counted.
    polls = 0;
    // Another document name keeps this build from overwriting the DOF_main files whose contents
    // were read above.
    ASSERT_EQ(emit(paramsFor("x86_64"), false, "DOF_other").toStdString(), "");
    // The loop below runs up to the same number. If a build gains or loses a poll, both have to
    // change, or some stop would go untested or never happen.
    EXPECT_EQ(polls, 8);
    generator.releaseModule();

    for (int stopAt = 1; stopAt <= 8; ++stopAt) {
        SCOPED_TRACE(stopAt);
        // Lowering runs without a callback, so that it neither polls nor cancels and the first
        // poll seen belongs to the build.
        generator.setProgressCallback(nullptr);
        lower(paramsFor("x86_64"));
        int seen = 0;
        generator.setProgressCallback([&seen, stopAt](CodeBlockProcessInterface::CompileState state, const QString&) {
            // seen is incremented only for polls, because the comparison of the state comes first.
            // With stopAt 3 the first two polls answer false and the third true.
            return state == CodeBlockProcessInterface::CodeGenPoll && ++seen == stopAt;
        });
        EXPECT_EQ(emit(paramsFor("x86_64")).toStdString(), "Code generation user abort");
        // This holds for the last poll too: even a break that late leaves both old files as they
        // were, so the pair never ends up half replaced.
        EXPECT_EQ(readTestFile(dofFolder() + "/DOF_main.yaml"), yaml);
        EXPECT_EQ(readTestFile(dofFolder() + "/DOF_main.ubjson"), ubjson);
        // The object of the successful builds before the loop is not kept either; a cancelled
        // build leaves none.
        EXPECT_TRUE(generator.lastObject().isEmpty());
        generator.releaseModule();
    }
}

TEST_F(CompileDriverNativeTest, UnsafeModuleNamesWriteNothing)
{
    // An empty name, both kinds of separator, the parent folder, two dots inside a name, and an
    // embedded zero byte. The last needs its length of 7 given, since the constructor would
    // otherwise stop at the zero.
    const QByteArray names[] = {QByteArray(), "a/b", "a\\b", "..", "DOF_..x", QByteArray("DOF_a\0b", 7)};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        lower(paramsFor("x86_64"));
        for (bool assembly : {false, true})
            EXPECT_FALSE(emit(paramsFor("x86_64"), assembly, name).isEmpty());
        generator.releaseModule();
    }
    // The refusal comes before any folder is made, so not even the scripts folder exists.
    EXPECT_FALSE(QFileInfo::exists(project.path() + "/scripts"));
    EXPECT_TRUE(QDir(project.path() + "/..").exists());
}

TEST_F(CompileDriverNativeTest, UnwritableProjectIsAFailure)
{
    // The project "folder" is a plain file: nothing can be created under it.
    const QString blocker = project.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeTestFile(blocker, "x"));
    for (bool assembly : {false, true}) {
        SCOPED_TRACE(assembly);
        lower(paramsFor("x86_64"));
        // emit() is bypassed because it passes the temporary project folder; here the path of the
        // plain file is given as the project.
        EXPECT_FALSE(generator.emitModule(QFile::encodeName(blocker), "DOF_main", paramsFor("x86_64"), assembly)
                         .isEmpty());
        generator.releaseModule();
    }
    EXPECT_EQ(readTestFile(blocker), QByteArray("x"));
}

TEST_F(CompileDriverNativeTest, ListingWritesOnlyTheAsmAndInstrumentsOnce)
{
    lower(paramsFor("x86_64"));
    ASSERT_EQ(emit(paramsFor("x86_64"), true).toStdString(), "");
    EXPECT_EQ(folderFiles(dofFolder()), QStringList{"DOF_main.asm"});
    // A listing build leaves no object behind, only the text file.
    EXPECT_TRUE(generator.lastObject().isEmpty());
    const QByteArray listing = readTestFile(dofFolder() + "/DOF_main.asm");
    EXPECT_TRUE(listing.contains("main:")) << listing.left(400).toStdString();
    EXPECT_TRUE(listing.contains("tag_touch"));

    // The module build after it (and a second listing) add no calls.
    const int calls = touchCallsInModule();
    ASSERT_EQ(emit(paramsFor("x86_64")).toStdString(), "");
    ASSERT_EQ(emit(paramsFor("x86_64"), true).toStdString(), "");
    EXPECT_EQ(touchCallsInModule(), calls);
    // Equal messages are listed once.
    EXPECT_EQ(touchCounts(), QList<int>{calls});
}

// Routines, a class, a loop, texts, external and retained memory: what the
// optimiser inlines, folds and moves.
const char kRichScript[] = "TYPE Counter : CLASS\n"
                           "  total : int64;\n"
                           "  FUNCTION_BLOCK Put\n"
                           "  VAR_INPUT v : int32; END_VAR\n"
                           "    total := total + v;\n"
                           "  END_FUNCTION_BLOCK\n"
                           "END_CLASS\n"
                           "END_TYPE\n"
                           "FUNCTION Twice : int32\nVAR_INPUT x : int32; END_VAR\nTwice := x * 2;\nEND_FUNCTION\n"
                           "PROGRAM Main\n"
                           "VAR_EXTERNAL level : int32; END_VAR\n"
                           "VAR_RETAIN runs : int32; END_VAR\n"
                           "VAR i : int32; c : Counter; s : string; END_VAR\n"
                           "runs := runs + 1;\n"
                           "FOR i := 1 TO 10 DO\n  c.Put(Twice(i));\n  level := level + i;\nEND_FOR;\n"
                           "s := 'n' + i;\n"
                           "WRITELN(s, c.total, sqrt(2.0 * i));\n"
                           "END_PROGRAM\n";

// The document without its compile time.
ExtQVariant timelessDocument(const QString& path)
{
    ExtQVariant document;
    // EXPECT is used because an ASSERT cannot return from a function with a result. After a failed
    // load the test goes on with whatever document there is.
    EXPECT_TRUE(document.load(path)) << path.toStdString();
    // The document holds its keys twice, in the map and in the order list. Both entries go, since
    // keyPaths() walks the order list and would still meet the key.
    document.memberMap.remove(QStringLiteral("CompileTime"));
    document.keyOrder.removeAll(QStringLiteral("CompileTime"));
    return document;
}

// The member keys of every map below node, as paths; list items under "[]".
void keyPaths(const ExtQVariant& node, const QString& path, QSet<QString>& paths)
{
    // Items of a list share one path, so their number and order have no effect. A map with a:
    // [{b}, {c}] gives the empty path, "/a", "/a[]", "/a[]/b" and "/a[]/c".
    paths.insert(path);
    if (node.kind == ExtQVariant::Map) {
        for (const QString& key : node.keyOrder)
            keyPaths(node.value(key), path + QLatin1Char('/') + key, paths);
    } else if (node.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : node.itemList)
            keyPaths(item, path + QStringLiteral("[]"), paths);
    }
}

// The relocated sections the document names ("DestSectionIdend"); for the
// unwind tables, with their relocation count (one per function).
void relocatedSections(const ExtQVariant& node, std::map<std::string, int>& names)
{
    if (node.kind == ExtQVariant::Map) {
        for (const QString& key : node.keyOrder) {
            if (key == QLatin1String("DestSectionIdend")) {
                const QString name = node.value(key).scalarText();
                // ARM keeps its unwind index in exidx sections, the other processors use eh_frame,
                // so both names are looked for.
                const bool unwind = name.contains(QLatin1String("eh_frame")) || name.contains(QLatin1String("exidx"));
                // Adding zero still creates the entry, so other sections are recorded by name
                // only. Their relocation counts may differ between an optimised build and one as
                // lowered.
                names[name.toStdString()] += unwind ? 1 : 0;
                continue;
            }
            relocatedSections(node.value(key), names);
        }
    } else if (node.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : node.itemList)
            relocatedSections(item, names);
    }
}

// "name:type" of the symbols the object defines (type 0: a reference).
std::vector<std::string> definedSymbols(const ExtQVariant& document)
{
    std::vector<std::string> names;
    for (const ExtQVariant& symbol : document.value(QStringLiteral("main")).value(QStringLiteral("External")).itemList) {
        const QString type = symbol.value(QStringLiteral("type")).scalarText();
        if (type != QLatin1String("0"))
            names.push_back((symbol.value(QStringLiteral("ident")).scalarText() + QLatin1Char(':') + type).toStdString());
    }
    // Sorted, so that a different order of the symbols in the two objects does not count as a
    // difference.
    std::sort(names.begin(), names.end());
    return names;
}

// On every processor: two optimised builds give the same object and the
// same document; the build as lowered gives a document of the same form,
// with the same defined symbols, the same main function and the same
// symbol, external and dependency trees.
TEST_F(CompileDriverNativeTest, OptimisedBuildsAreRepeatableAndKeepTheDocumentsForm)
{
    const QString path = dofFolder() + QStringLiteral("/DOF_main.ubjson");
    for (const char* arch : {"x86", "x86_64", "arm", "arm64", "stm32mp1"}) {
        SCOPED_TRACE(arch);
        QByteArray objects[2];
        ExtQVariant documents[2];
        for (int build = 0; build < 2; ++build) {
            lower(paramsFor(arch), kRichScript);
            ASSERT_EQ(emit(paramsFor(arch)).toStdString(), "");
            objects[build] = generator.lastObject();
            // Each build writes to the same path, so the document is read into memory before the
            // next one overwrites it.
            documents[build] = timelessDocument(path);
            generator.releaseModule();
        }
        EXPECT_FALSE(objects[0].isEmpty());
        // Compared inside EXPECT_TRUE, so a failure reports the mismatch without printing whole
        // objects.
        EXPECT_TRUE(objects[0] == objects[1]);
        EXPECT_TRUE(documents[0] == documents[1]);

        lower(paramsFor(arch), kRichScript);
        // The switch takes effect in emit(), so it can be set after lowering, and it is turned
        // back on as soon as the build is done.
        generator.setOptimiseIr(false);
        ASSERT_EQ(emit(paramsFor(arch)).toStdString(), "");
        generator.setOptimiseIr(true);
        const ExtQVariant lowered = timelessDocument(path);
        generator.releaseModule();
        // The last object outlives the release of its module. It has to differ from the optimised
        // one, or the comparisons below would hold for two identical builds and show nothing.
        EXPECT_FALSE(generator.lastObject() == objects[0]);

        QSet<QString> optimisedKeys;
        QSet<QString> loweredKeys;
        keyPaths(documents[0], QString(), optimisedKeys);
        keyPaths(lowered, QString(), loweredKeys);
        // Only the form is compared: the same keys at the same places, whatever their values.
        EXPECT_EQ(optimisedKeys, loweredKeys);
        EXPECT_EQ(definedSymbols(documents[0]), definedSymbols(lowered));
        // The unwind tables among them.
        std::map<std::string, int> optimisedSections;
        std::map<std::string, int> loweredSections;
        relocatedSections(documents[0], optimisedSections);
        relocatedSections(lowered, loweredSections);
        EXPECT_EQ(optimisedSections, loweredSections);
        EXPECT_GE(definedSymbols(lowered).size(), 4u);
        for (const char* tree : {"symbols", "LibDependense"})
            EXPECT_TRUE(documents[0].value(QLatin1String(tree)) == lowered.value(QLatin1String(tree))) << tree;
        const ExtQVariant& mainOptimised = documents[0].value(QStringLiteral("main"));
        const ExtQVariant& mainLowered = lowered.value(QStringLiteral("main"));
        for (const char* member : {"MainFunc", "external"})
            EXPECT_TRUE(mainOptimised.value(QLatin1String(member)) == mainLowered.value(QLatin1String(member)))
                << member;
    }
}

TEST_F(CompileDriverNativeTest, SameScriptGivesTheSameDocumentApartFromCompileTime)
{
    auto documentWithoutTime = [this] {
        QList<QByteArray> lines = readTestFile(dofFolder() + "/DOF_main.yaml").split('\n');
        // Only a line that begins with the key is dropped, so it has to stand unindented at the
        // top level of the document.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QByteArray& line) { return line.startsWith("CompileTime:"); }),
                    lines.end());
        return lines.join('\n').toStdString();
    };
    lower(paramsFor("arm64"));
    ASSERT_EQ(emit(paramsFor("arm64")).toStdString(), "");
    const std::string first = documentWithoutTime();
    generator.releaseModule();
    lower(paramsFor("arm64"));
    ASSERT_EQ(emit(paramsFor("arm64")).toStdString(), "");
    EXPECT_EQ(documentWithoutTime(), first);
    // Rules out that two equal but nearly empty documents pass as a match.
    EXPECT_GT(first.size(), 1000u);
}

// A tag_touch declaration that is not (pointer, integer) is left alone.
TEST_F(CompileDriverNativeTest, UnsuitableTagTouchCountsZero)
{
    enum Change { Remove, ThreeParameters, IntegerAddress };
    for (Change change : {Remove, ThreeParameters, IntegerAddress}) {
        SCOPED_TRACE(int(change));
        // Equal messages are listed once and the list outlives the round, so without this a count
        // of 0 from the first round would satisfy the checks of the later ones.
        messages.clear();
        lower(paramsFor("x86_64"));
        llvm::Module& module = *generator.module();
        llvm::Function* declared = module.getFunction("tag_touch");
        ASSERT_NE(declared, nullptr);
        // Lowering only declares the function; the calls are added by emit(). Having no uses is
        // also what allows the declaration to be erased.
        ASSERT_TRUE(declared->use_empty());
        declared->eraseFromParent();
        llvm::LLVMContext& context = module.getContext();
        llvm::Type* bytes = llvm::Type::getInt8PtrTy(context);
        llvm::Type* word = llvm::Type::getInt64Ty(context);
        // Each variant breaks one condition: a third parameter here, an integer in place of the
        // pointer below. Remove adds nothing, so the module has no such function when the build
        // starts.
        if (change == ThreeParameters)
            module.getOrInsertFunction(
                "tag_touch", llvm::FunctionType::get(llvm::Type::getVoidTy(context),
                                                     {bytes, word, llvm::Type::getInt32Ty(context)}, false));
        if (change == IntegerAddress)
            module.getOrInsertFunction("tag_touch", llvm::FunctionType::get(llvm::Type::getVoidTy(context),
                                                                            {word, word}, false));
        // The build still succeeds; an unsuitable declaration only means that no store is
        // instrumented.
        ASSERT_EQ(emit(paramsFor("x86_64")).toStdString(), "");
        EXPECT_EQ(touchCounts(), QList<int>{0});
        EXPECT_EQ(touchCallsInModule(), 0);
        // After Remove the lookup may find nothing. Where a declaration is found, it must not have
        // been given the attribute, since the driver should not have touched it.
        if (llvm::Function* kept = module.getFunction("tag_touch"))
            EXPECT_FALSE(kept->hasFnAttribute(llvm::Attribute::InaccessibleMemOnly));
        generator.releaseModule();
    }
}

TEST_F(CompileDriverNativeTest, NoModuleIsAFailure)
{
    // Nothing was lowered, so there is no module to build from. The failure has to come before the
    // output folder is created.
    EXPECT_FALSE(emit(paramsFor("x86_64")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dofFolder()));
}

} // namespace
