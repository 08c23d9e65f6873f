// Modules written by an independent writer (tests/peers/write_dof.py) from
// the document's key table and the binary form's marker table.

#include "ChildProcess.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The source directory macro has to expand to a string literal, because it is joined with the path
// at compile time.
const QString kPeer = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/write_dof.py");

class LoaderPeerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the modules described by json (a list) into the folder.
    void write(const QByteArray& json)
    {
        // The description lies in the same folder as the modules written from it, so a second call
        // in one test replaces it through Truncate.
        const QString spec = dir.path() + QStringLiteral("/modules.json");
        QFile f(spec);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        // The script gets the output folder and the description as arguments. An ASSERT here
        // leaves only this helper, so after a failed write the calling test still goes on and its
        // load fails as well.
        const ProcessOutcome r = runProcess(QStringLiteral(SCADA_PYTHON), {kPeer, dir.path(), spec});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }

    QByteArray folder() const { return QFile::encodeName(dir.path()); }

    // Googletest builds a new fixture for each test, so the folder and the table start empty every
    // time, and the folder is deleted with the fixture.
    QTemporaryDir dir;
    SymbolTable table;
};

// A library's compile time is stored twice: in the library itself and in the dependency entry of
// its user. Both must read back as the same 64-bit number whichever form each side uses, or the
// user would count as stale.
TEST_F(LoaderPeerTest, CompileTimesAsNumbersAndAsText)
{
    struct Case
    {
        const char* form;    // of the library's own time
        const char* depForm; // of the time its user recorded
        const char* value;
        // The first two values lie above 2^63, so they fit neither a signed 64-bit integer nor,
        // being odd, a double without rounding. 4503599627370496 is 2^52, which a double holds
        // exactly.
        quint64 expected;
    } cases[] = {
        {"text", "text", "13391234567890123457", Q_UINT64_C(13391234567890123457)},
        {"text", "text", "18446744073709551615", Q_UINT64_C(18446744073709551615)},
        {"D", "text", "4503599627370496", Q_UINT64_C(4503599627370496)},
        {"text", "D", "4503599627370496", Q_UINT64_C(4503599627370496)},
        {"I", "D", "2147483647", 2147483647u},
        {"I", "text", "0", 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.value);
        // The value goes in without quotes, as a JSON number. For the third case this gives Lib
        // the time 4503599627370496 in form D, while User records the same time as text.
        const QByteArray json = QByteArray("[{\"name\": \"Lib\", \"compileTime\": ") + c.value +
                                ", \"timeForm\": \"" + c.form + "\"},"
                                " {\"name\": \"User\", \"compileTime\": 1, \"deps\": [[\"Lib\", " + c.value +
                                ", \"" + c.depForm + "\"]]}]";
        write(json);
        // Lib and User are written again under the same names for each case, so each case loads
        // into its own table instead of the fixture's.
        SymbolTable t;
        DOFLoaderCompileTime loader(&t);
        QByteArray errors;
        // Only User is named here; Lib comes in through the dependency list, which is why its time
        // can be looked up afterwards.
        EXPECT_TRUE(loader.load(folder(), "User", errors)) << errors.constData();
        EXPECT_EQ(loader.compileTimes.value("DOF_Lib.ubjson"), c.expected);
        ExtQVariant externals;
        // Compares the time recorded in User with Lib's own. Equal times must leave the list of
        // stale modules empty.
        EXPECT_TRUE(loader.checkDependencies(externals, folder(), "User"));
        EXPECT_TRUE(loader.staleIdents.isEmpty());
    }
}

TEST_F(LoaderPeerTest, ClassesFunctionsAndExternals)
{
    // Shapes uses Point from Geo by alias, both directly and as an array element, so Geo has to be
    // loaded first. The tag T1 appears in both modules with different types on purpose.
    write(R"([
      {"name": "Geo", "compileTime": 13391234567890123457,
       "classes": [{"ident": "Point",
                    "vars": [{"ident": "X", "type": {"type": 7, "category": 0}, "attribute": 1,
                              "init": {"value": "3"}},
                             {"ident": "y", "type": {"type": 2, "category": 0}}],
                    "functions": [{"ident": "Norm", "ret_type": {"type": 2, "category": 0},
                                   "arg": [{"ident": "p", "is_ref": "1", "type": 2, "category": 0}]}]}],
       "functions": [{"ident": "Origin", "ret_type": {"type": 7, "category": 0}, "arg": []}],
       "external": {"tags": {"T1": {"type": "int32"}}, "mess": {}, "pkg": {}}},
      {"name": "Shapes", "compileTime": "42",
       "deps": [["Geo", 13391234567890123457, "text"]],
       "classes": [{"ident": "Poly",
                    "vars": [{"ident": "corners",
                              "type": {"type": 14, "category": 1, "arrayLowBound": 0, "arrayHighBound": 3,
                                       "child": {"type": 16, "category": 3, "userAlias": "Point"}}},
                             {"ident": "centre", "type": {"type": 16, "category": 3, "userAlias": "Point"}}]}],
       "external": {"tags": {"T1": {"type": "int16"}, "T2": {"type": "bool"}}},
       "mainFunc": "Run"}
    ])");
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "Shapes", errors)) << errors.constData();
    TypeDef* point = loader.loadedClasses.value(QStringLiteral("Point"));
    TypeDef* poly = loader.loadedClasses.value(QStringLiteral("Poly"));
    ASSERT_TRUE(point && poly);
    // The loader puts a field "virtual" ahead of the declared ones and lowers the case of names,
    // so X is found as x at index 1.
    EXPECT_EQ(point->fieldNames, (QStringList{"virtual", "x", "y"}));
    EXPECT_EQ(point->attributeOf(QStringLiteral("X")), 1);
    EXPECT_EQ(point->fieldInitDocs.value("X").value(QStringLiteral("value")).scalarText(), QStringLiteral("3"));
    // Index 0 is "virtual", so corners is at 1 and centre at 2. Both aliases must lead to the very
    // object loaded for Point, not to an equal copy, hence the pointer comparison.
    EXPECT_EQ(poly->fieldTypes.at(1)->fieldTypes.first(), point);
    EXPECT_EQ(poly->fieldTypes.at(2), point);

    // Methods live in the scope of their class symbol, not in the outer table, while the free
    // function Origin is found in the table directly.
    auto* norm = dynamic_cast<LLVMSymFunc*>(table.findSymbol(QStringLiteral("point"))->scope()->findSymbol("norm"));
    ASSERT_NE(norm, nullptr);
    EXPECT_EQ(norm->owner, QByteArray("Point"));
    ASSERT_EQ(norm->args.size(), 1u);
    EXPECT_TRUE(norm->args.front().isRef);
    EXPECT_NE(dynamic_cast<LLVMSymFunc*>(table.findSymbol(QStringLiteral("origin"))), nullptr);

    // A fresh loader that has loaded nothing shows that the dependency check reads the times, the
    // main function mark and the externals by itself.
    SymbolTable other;
    DOFLoaderCompileTime checker(&other);
    ExtQVariant externals;
    ASSERT_TRUE(checker.checkDependencies(externals, folder(), "Shapes"));
    EXPECT_TRUE(checker.hasMainFunction);
    EXPECT_EQ(checker.compileTimes.value("DOF_Shapes.ubjson"), 42u);
    // Tags of the same name are not merged: T1 from Geo and T1 from Shapes are both kept under one
    // key.
    EXPECT_EQ(externals.value(QStringLiteral("tags")).memberMap.count(QStringLiteral("T1")), 2);
    EXPECT_TRUE(externals.value(QStringLiteral("tags")).contains(QStringLiteral("T2")));
}

TEST_F(LoaderPeerTest, LongFormsOfStringsListsAndMaps)
{
    // 300 fields ('A' list), a 300-byte name ('S' text), 300 tags ('O' map).
    QByteArray vars;
    QByteArray tags;
    // 300 is more than one byte can count, so the lengths and counts need a wider number than in
    // the small modules above.
    for (int i = 0; i < 300; ++i) {
        vars += (i ? "," : "") + QByteArray("{\"ident\": \"f") + QByteArray::number(i) +
                "\", \"type\": {\"type\": 7, \"category\": 0}}";
        tags += (i ? "," : "") + QByteArray("\"t") + QByteArray::number(i) + "\": {}";
    }
    const QByteArray longName(300, 'n');
    write("[{\"name\": \"Big\", \"compileTime\": 7, \"classes\": [{\"ident\": \"" + longName +
          "\", \"vars\": [" + vars + "]}], \"external\": {\"tags\": {" + tags + "}}, \"mainFunc\": \"\"}]");
    DOFLoaderCompileTime loader(&table);
    QByteArray errors;
    ASSERT_TRUE(loader.load(folder(), "Big", errors)) << errors.constData();
    TypeDef* big = loader.loadedClasses.value(QString::fromLatin1(longName));
    ASSERT_NE(big, nullptr);
    // The 300 declared fields and the added "virtual".
    EXPECT_EQ(big->fieldNames.size(), 301);
    ExtQVariant externals;
    ASSERT_TRUE(loader.checkDependencies(externals, folder(), "Big"));
    EXPECT_EQ(externals.value(QStringLiteral("tags")).memberMap.size(), 300);
    // An empty name in mainFunc counts as having no main function.
    EXPECT_FALSE(loader.hasMainFunction);
}

} // namespace
