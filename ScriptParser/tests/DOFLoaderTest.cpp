/*
 * Writes small module files into temporary folders and checks how a loader reads them, follows
 * their dependencies and declares their contents in a symbol table. A dependency is a module name
 * plus the compile time the including module expects, so a few saved modules are enough to make a
 * matching, stale, missing or cyclic chain. Loading declares symbols and appends its messages to a
 * byte array, while checking dependencies declares nothing and collects external entries instead.
 * Read files leave their compile times in the loader and declarations stay in the table, so a
 * table can outlive one loader and serve the next.
 */
#include "DofFixtures.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DofFixtures;

namespace {

// The module name follows directly and nothing ends the message, so two failures in a row run
// together as "Error library load AError library load B". The expected texts below are joined the
// same way.
const QByteArray kLoad = "Error library load ";
// Followed by the path of the including module's file, then " Library " and the name of the
// dependency whose time differs.
const QByteArray kVersion = "library current version not equal to compiled. Include in ";

class DOFLoaderTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with a folder that
    // could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The loader takes the folder as bytes in the file system's encoding, while saving takes a
    // QString.
    QByteArray folder() const { return QFile::encodeName(dir.path()); }
    // Must match the path in the version message byte for byte: for "B" it is the folder followed
    // by "/DOF_B.ubjson".
    QByteArray pathOf(const QByteArray& name) const { return folder() + "/DOF_" + name + ".ubjson"; }

    void save(const Module& m) { ASSERT_TRUE(m.save(dir.path())); }

    // Times are decimal text, so a full unsigned 64-bit value can be written. In `deps` the second
    // text is the time expected of the dependency, not the module's own; a dependency on a library
    // built with the default must therefore say "1000".
    static Module lib(const QString& name, const QString& time = QStringLiteral("1000"),
                      const QList<QPair<QString, QString>>& deps = {})
    {
        Module m;
        m.name = name;
        m.compileTime = time;
        m.deps = deps;
        return m;
    }

    QTemporaryDir dir;
    // Fresh for each test, unlike the module registry, which is reached through a static function
    // and does not belong to a table.
    SymbolTable table;
};

// One row of the load table: the files to write, the module to load and the exact outcome. A
// missing module is expressed by leaving it out of `modules`.
struct LoadCase
{
    const char* title;
    QList<Module> modules;
    QByteArray load;
    bool ok;
    QByteArray errors; // "@" stands for the folder
};

// The rows fix who reports what. A module that cannot be loaded is named once by its own load and
// again by the module that includes it. For C -> B -> A with A missing that gives A, A, B. A stale
// dependency gives one version message at the level that includes it, and the levels above add the
// plain load message.
TEST_F(DOFLoaderTest, LoadResultsAndMessages)
{
    // Doubles of this size are 2048 apart, so this value and the one ending in 122 would become
    // the same number if they passed through a double. It is also above the signed 64-bit maximum.
    const QString big = QStringLiteral("13390000000000000123"); // beyond a double's 53 bits
    const QList<LoadCase> cases = {
        {"lone library", {lib("A")}, "A", true, ""},
        {"missing module", {}, "A", false, kLoad + "A"},
        {"missing dependency, both levels report", {lib("B", "5", {{"A", "1"}})}, "B", false,
         kLoad + "A" + kLoad + "A"},
        {"deep chain, innermost first", {lib("C", "9", {{"B", "5"}}), lib("B", "5", {{"A", "1"}})}, "C", false,
         kLoad + "A" + kLoad + "A" + kLoad + "B"},
        {"changed dependency", {lib("B", "5", {{"A", "1"}}), lib("A", "2")}, "B", false,
         kVersion + "@/DOF_B.ubjson Library A"},
        {"one bit off in 64", {lib("B", "5", {{"A", big}}), lib("A", QStringLiteral("13390000000000000122"))},
         "B", false, kVersion + "@/DOF_B.ubjson Library A"},
        {"all 64 bits compared", {lib("B", "5", {{"A", big}}), lib("A", big)}, "B", true, ""},
        {"change deep in the chain",
         {lib("C", "9", {{"B", "5"}}), lib("B", "5", {{"A", "1"}}), lib("A", "3")}, "C", false,
         kVersion + "@/DOF_B.ubjson Library A" + kLoad + "B"},
        {"cycle", {lib("A", "1", {{"B", "2"}}), lib("B", "2", {{"A", "1"}})}, "A", false,
         kLoad + "A" + kLoad + "A" + kLoad + "B"},
        {"self dependency", {lib("A", "1", {{"A", "1"}})}, "A", false, kLoad + "A" + kLoad + "A"},
        {"unsafe dependency", {lib("A", "1", {{"../A", "1"}})}, "A", false, kLoad + "../A" + kLoad + "../A"},
        {"backslash", {}, "a\\b", false, kLoad + "a\\b"},
        {"control character", {}, "a\tb", false, kLoad + "a\tb"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A folder and table per row, so a module left from an earlier row cannot satisfy a
        // dependency that should be missing.
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        for (const Module& m : c.modules)
            ASSERT_TRUE(m.save(caseDir.path()));
        SymbolTable caseTable;
        DOFLoaderCompileTime loader(&caseTable);
        // The text already present must survive, which shows that messages are appended and the
        // array is not cleared.
        QByteArray errors = "before:";
        const QByteArray caseFolder = QFile::encodeName(caseDir.path());
        EXPECT_EQ(loader.load(caseFolder, c.load, errors, false), c.ok);
        QByteArray expected = "before:" + c.errors;
        // The folder name is known only at run time, so the placeholder is filled in just before
        // comparing.
        expected.replace("@", caseFolder);
        EXPECT_EQ(errors, expected);
        // The scope the load pushed is gone on every path.
        EXPECT_EQ(caseTable.currentScope(), nullptr);
    }
}

// The directory and the renamed file make the path <dir>/DOF_x/../secret.ubjson lead to a valid
// module. A failure then comes from the name being refused, not from a file that is not there.
TEST_F(DOFLoaderTest, NameWithDotsNeverReachesTheFileSystem)
{
    // Without the check this would read <dir>/secret.ubjson through DOF_x/..
    QDir(dir.path()).mkdir(QStringLiteral("DOF_x"));
    // Saving adds the DOF_ prefix, and the rename takes it off to put the file where the dotted
    // path would arrive.
    save(lib("secret"));
    QFile::rename(dir.path() + "/DOF_secret.ubjson", dir.path() + "/secret.ubjson");
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    EXPECT_FALSE(loader.load(folder(), "x/../secret", errors));
    EXPECT_EQ(errors, kLoad + "x/../secret");
    // A module that had been read would have left its time here.
    EXPECT_TRUE(loader.compileTimes.isEmpty());
    ExtQVariant externals;
    EXPECT_FALSE(loader.checkDependencies(externals, folder(), "x/../secret"));
    EXPECT_TRUE(loader.compileTimes.isEmpty());
}

TEST_F(DOFLoaderTest, FilesThatAreNotModulesFail)
{
    // The explicit lengths keep the zero bytes, since a QByteArray built from a plain literal
    // stops at the first one. The last literal is split because "\x03ab" would be read as one hex
    // escape.
    const QList<QByteArray> contents = {QByteArray(), QByteArray("garbage"), QByteArray("a\x00", 2),
                                        QByteArray("s\x03" "ab\x00", 5)};
    for (const QByteArray& bytes : contents) {
        SCOPED_TRACE(bytes.toHex().constData());
        // The same file is rewritten for each content, and it must be closed before loading so
        // that the buffered bytes are on disk.
        QFile f(dir.path() + "/DOF_A.ubjson");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        SymbolTable t;
        DOFLoaderCompileTime loader(&t);
        QByteArray errors;
        EXPECT_FALSE(loader.load(folder(), "A", errors));
        EXPECT_EQ(errors, kLoad + "A");
        ExtQVariant externals;
        EXPECT_FALSE(loader.checkDependencies(externals, folder(), "A"));
    }
}

TEST_F(DOFLoaderTest, RecordsCompileTimesAndModuleStamps)
{
    // The time is 2^64 - 1, the largest unsigned 64-bit value, so a detour through a signed or
    // floating type would show. StampB is saved before its dependency; the order of saving does
    // not matter because nothing is read until load.
    save(lib("StampB", "18446744073709551615", {{"StampA", "77"}}));
    save(lib("StampA", "77"));
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "StampB", errors)) << errors.constData();
    // Keys are file names without the folder. StampA appears too although only StampB was asked
    // for.
    EXPECT_EQ(loader.compileTimes.value("DOF_StampB.ubjson"), Q_UINT64_C(18446744073709551615));
    EXPECT_EQ(loader.compileTimes.value("DOF_StampA.ubjson"), 77u);
    // The registry is shared between tables, so these module names are used by no other test here
    // and the stamps must come from this load.
    EXPECT_EQ(SymbolTable::registeredModule(QStringLiteral("StampA")).compileTime, 77u);
    EXPECT_EQ(SymbolTable::registeredModule(QStringLiteral("StampB")).name, QStringLiteral("StampB"));
    EXPECT_TRUE(table.isModuleLoaded(QStringLiteral("StampA")));
    EXPECT_TRUE(table.isModuleLoaded(QStringLiteral("StampB")));
}

TEST_F(DOFLoaderTest, ClassesGetVirtualFirstAndSharedTypes)
{
    Module a = lib("A");
    ExtQVariant init;
    init[QStringLiteral("value")] = text(QStringLiteral("5"));
    // Written in upper case on purpose: field names are expected in lower case, while the initial
    // value stays under the name as written.
    ExtQVariant x = field(QStringLiteral("X"), scalarType(7));
    x[QStringLiteral("attribute")] = number(1);
    x[QStringLiteral("FieldInitializeInfo")] = init;
    a.classes = {classItem(QStringLiteral("Point"), {x, field(QStringLiteral("y"), scalarType(2))},
                           {routine(QStringLiteral("Len"), 1)})};
    save(a);

    Module b = lib("B", "2", {{"A", "1000"}});
    // Line brings its own "virtual" field, which coincides with the one placed first in a class.
    // Four names are therefore expected, not five, with "virtual" at index 0 although it is listed
    // last here.
    b.classes = {classItem(QStringLiteral("Line"),
                           {field(QStringLiteral("p"), structType(QStringLiteral("Point"))),
                            field(QStringLiteral("grid"),
                                  arrayOf(arrayOf(structType(QStringLiteral("Point")), 0, 2), 1, 3)),
                            field(QStringLiteral("X"), scalarType(3)), // duplicate: not added again
                            field(QStringLiteral("virtual"), scalarType(9))})};
    // The names differ only in case and so collide; the argument counts 2 and 5 tell which one was
    // kept.
    b.functions = {routine(QStringLiteral("Make"), 2), routine(QStringLiteral("make"), 5)};
    save(b);

    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "B", errors)) << errors.constData();

    ASSERT_TRUE(loader.loadedClasses.contains(QStringLiteral("Point")));
    ASSERT_TRUE(loader.loadedClasses.contains(QStringLiteral("Line")));
    TypeDef* point = loader.loadedClasses.value(QStringLiteral("Point"));
    TypeDef* line = loader.loadedClasses.value(QStringLiteral("Line"));
    EXPECT_EQ(point->code(), 16);
    EXPECT_EQ(point->category, TypeDef::Structure);
    EXPECT_EQ(point->fieldNames, (QStringList{"virtual", "x", "y"}));
    EXPECT_EQ(point->fieldTypes.at(0), table.findType(QStringLiteral("int8")));
    EXPECT_EQ(point->attributeOf(QStringLiteral("x")), 1);
    EXPECT_EQ(point->fieldInitDocs.value("X").value(QStringLiteral("value")).scalarText(), QStringLiteral("5"));
    EXPECT_EQ(line->fieldNames, (QStringList{"virtual", "p", "grid", "x"}));

    // Class-typed fields, also through arrays of arrays, share the class description.
    EXPECT_EQ(line->fieldTypes.at(1), point);
    // Types run parallel to the names: 0 virtual, 1 p, 2 grid, 3 x. An array holds its element
    // type as its first field type, so two steps lead from grid to Point.
    TypeDef* grid = line->fieldTypes.at(2);
    ASSERT_TRUE(grid->isArray());
    ASSERT_TRUE(grid->fieldTypes.first()->isArray());
    EXPECT_EQ(grid->fieldTypes.first()->fieldTypes.first(), point);

    // The class symbol, its fields and its method.
    LLVMSym* pointSym = table.findSymbol(QStringLiteral("point"));
    ASSERT_NE(pointSym, nullptr);
    EXPECT_EQ(pointSym->type, point);
    LLVMScopeBlock* classScope = pointSym->scope();
    ASSERT_NE(classScope, nullptr);
    EXPECT_TRUE(classScope->variables().contains("virtual"));
    EXPECT_TRUE(classScope->variables().contains("x"));
    ASSERT_TRUE(classScope->functions().contains("len"));
    // The cast is unchecked and relies on the assertion above, which proves the entry exists.
    auto len = std::static_pointer_cast<LLVMSymFunc>(classScope->functions().value("len"));
    EXPECT_EQ(len->owner, QByteArray("Point"));
    EXPECT_EQ(len->args.size(), 1u);

    // Of two top-level routines of one name the first is declared.
    auto* make = dynamic_cast<LLVMSymFunc*>(table.findSymbol(QStringLiteral("MAKE")));
    // Null means either that no symbol was found or that it is not a routine; both must stop the
    // test before the pointer is used.
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->args.size(), 2u);
    EXPECT_EQ(make->name, QByteArray("make"));
    EXPECT_EQ(table.countSymbols(false, false, true), 2); // Point, Line
}

TEST_F(DOFLoaderTest, LoadingTwiceDeclaresOnceButRereads)
{
    Module a = lib("A", "10");
    a.functions = {routine(QStringLiteral("f"))};
    save(a);
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "A", errors));
    // Taken after the first load and compared after the second, so the test does not depend on how
    // many routines a table starts with.
    const int routines = table.countSymbols(false, true, false);
    // Only the time in the file changes. Seeing 11 afterwards proves the file was read again,
    // while the unchanged count proves that f was not declared again.
    a.compileTime = QStringLiteral("11");
    save(a);
    EXPECT_TRUE(loader.load(folder(), "A", errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(table.countSymbols(false, true, false), routines);
    EXPECT_EQ(loader.compileTimes.value("DOF_A.ubjson"), 11u);
}

// A compile loads each library with a loader of its own: the second loader
// adds to what the first declared.
TEST_F(DOFLoaderTest, LoadersOnOneTableAddToItsScopes)
{
    Module a = lib("A", "1");
    a.functions = {routine(QStringLiteral("fromA"))};
    a.classes = {classItem(QStringLiteral("Valve"), {})};
    save(a);
    Module b = lib("B", "2");
    b.functions = {routine(QStringLiteral("fromB"))};
    save(b);
    QByteArray errors;
    {
        // This loader is gone before the second one starts, so whatever is still found from A must
        // be held by the table. B does not depend on A and cannot bring its names back.
        DOFLoaderCompileTime first(&table);
        ASSERT_TRUE(first.load(folder(), "A", errors)) << errors.constData();
    }
    DOFLoaderCompileTime second(&table);
    ASSERT_TRUE(second.load(folder(), "B", errors)) << errors.constData();
    EXPECT_NE(table.findSymbol(QStringLiteral("fromA")), nullptr);
    EXPECT_NE(table.findSymbol(QStringLiteral("valve")), nullptr);
    EXPECT_NE(table.findSymbol(QStringLiteral("fromB")), nullptr);
    EXPECT_TRUE(table.isModuleLoaded(QStringLiteral("A")));
}

// A diamond: D includes B and C, and both include A. Base is the one class in the four modules, so
// a second declaration of A would raise the count to 2.
TEST_F(DOFLoaderTest, SharedDependencyDeclaredOnce)
{
    Module a = lib("A", "1");
    a.classes = {classItem(QStringLiteral("Base"), {})};
    save(a);
    save(lib("B", "2", {{"A", "1"}}));
    save(lib("C", "3", {{"A", "1"}}));
    save(lib("D", "4", {{"B", "2"}, {"C", "3"}}));
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "D", errors)) << errors.constData();
    EXPECT_EQ(table.countSymbols(false, false, true), 1);
}

TEST_F(DOFLoaderTest, LoadDeclarationsDeliversTreeAlsoOnFailure)
{
    Module a = lib("A");
    // The alias text is the key looked for in the delivered tree.
    ExtQVariant int32 = scalarType(7);
    int32[QStringLiteral("userAlias")] = text(QStringLiteral("int32"));
    ExtQVariant tagField = field(QStringLiteral("t"), int32);
    tagField[QStringLiteral("attribute")] = number(1);
    a.classes = {classItem(QStringLiteral("Holder"), {tagField})};
    save(a);
    // Expects 999 while A has the default time 1000, so B fails after A has been read.
    save(lib("B", "2", {{"A", "999"}}));

    {
        DOFLoaderCompileTime loader(&table);
        ExtQVariant tree;
        QByteArray errors;
        EXPECT_TRUE(loader.loadDeclarations(tree, folder(), "A", errors));
        EXPECT_TRUE(tree.contains(QStringLiteral("int32"))) << tree.keyOrder.join(',').toStdString();
    }
    // A new table, so that A is not already loaded when B brings it in.
    SymbolTable other;
    DOFLoaderCompileTime loader(&other);
    ExtQVariant tree;
    QByteArray errors;
    EXPECT_FALSE(loader.loadDeclarations(tree, folder(), "B", errors));
    // A loaded completely before B failed; its declarations stay.
    EXPECT_TRUE(tree.contains(QStringLiteral("int32")));
}

TEST_F(DOFLoaderTest, CheckDependenciesMergesExternalsAndKeepsStaleIdents)
{
    Module a = lib("A", "5");
    a.external[QStringLiteral("tags")][QStringLiteral("t1")] = text(QStringLiteral("a"));
    a.external[QStringLiteral("mess")][QStringLiteral("m1")] = text(QStringLiteral("a"));
    save(a);
    // Expects A at time 4 while A is saved with 5. Checking tolerates this and records it; loading
    // does not.
    Module b = lib("B", "6", {{"A", "4"}});
    b.external[QStringLiteral("tags")][QStringLiteral("t1")] = text(QStringLiteral("b"));
    // A scalar where the other external entries are maps, so the merge meets both shapes.
    b.external[QStringLiteral("pkg")] = text(QStringLiteral("scalar"));
    b.mainFunc = QStringLiteral("main");
    save(b);

    DOFLoaderCompileTime loader(&table);
    ExtQVariant externals;
    // The check has no error parameter and prints stale dependencies to standard output, ending
    // the message with a line break that load does not add. The result is kept in a variable so
    // the capture ends before anything is asserted.
    testing::internal::CaptureStdout();
    const bool ok = loader.checkDependencies(externals, folder(), "B");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, (kVersion + pathOf("B") + " Library A\n").toStdString());
    // Names the outdated dependency, not the module that includes it.
    EXPECT_EQ(loader.staleIdents, QList<QByteArray>{"A"});
    // The flag tells about B, not about its dependency A without a main.
    EXPECT_TRUE(loader.hasMainFunction);
    // Same key from two modules: both kept.
    EXPECT_EQ(externals.value(QStringLiteral("tags")).memberMap.count(QStringLiteral("t1")), 2);
    EXPECT_TRUE(externals.value(QStringLiteral("mess")).contains(QStringLiteral("m1")));
    EXPECT_EQ(loader.compileTimes.value("DOF_A.ubjson"), 5u);
    // Nothing declared, no scope left open.
    EXPECT_EQ(table.countSymbols(true, true, true), 0);
    EXPECT_FALSE(table.isModuleLoaded(QStringLiteral("B")));

    // The same module does not load.
    QByteArray errors;
    EXPECT_FALSE(loader.load(folder(), "B", errors));
    EXPECT_EQ(errors, kVersion + pathOf("B") + " Library A");
}

TEST_F(DOFLoaderTest, CheckDependenciesFailures)
{
    // The times match in both directions, so the cycle is the only reason left for A to fail.
    save(lib("A", "1", {{"B", "2"}}));
    save(lib("B", "2", {{"A", "1"}}));
    save(lib("C", "3", {{"Missing", "1"}}));
    Module noMain = lib("D");
    save(noMain);
    DOFLoaderCompileTime loader(&table);
    ExtQVariant externals;
    EXPECT_FALSE(loader.checkDependencies(externals, folder(), "A")); // cycle
    EXPECT_FALSE(loader.checkDependencies(externals, folder(), "C"));
    EXPECT_FALSE(loader.checkDependencies(externals, folder(), "Missing"));
    // Runs on the loader that has just failed three times, so earlier failures must not carry over
    // to an independent module.
    EXPECT_TRUE(loader.checkDependencies(externals, folder(), "D"));
    EXPECT_FALSE(loader.hasMainFunction);
}

} // namespace
