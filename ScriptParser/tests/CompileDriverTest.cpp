// Library chains built through the compile driver and loaded back.

#include "DriverFixture.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"

using namespace DriverTest;

namespace {

// A project in which modules are built one on another. build() writes a module against already
// built libraries, and loadUnchanged() then loads it back from the files, so the order of build()
// calls decides which stored versions are stale.
class Chain : public Project
{
public:
    QByteArray folder() const { return ScriptPaths::dofFolder(dir.path().toUtf8()); }

    // Builds name from text against the given libraries, as the editors' compile worker does.
    void build(const QString &name, const QStringList &libraries)
    {
        // Each build starts with no libraries and an empty symbol table, so it sees just the
        // libraries named in this call and not those of the build before.
        wrapper->clearLibraries();
        wrapper->resetSymbols();
        for (const QString &library : libraries) {
            DOFLoaderCompileTime loader(wrapper->symbolTable());
            QByteArray errors;
            // A failed assertion leaves build() alone; the calling test carries on with its next
            // line.
            ASSERT_TRUE(loader.load(folder(), library.toUtf8(), errors)) << errors.constData();
            wrapper->addLibrary(library);
        }
        // The routine is named after its module: module A holds FA, module B holds FB.
        const QString text = QStringLiteral("FUNCTION F%1 : INT END_FUNCTION").arg(name);
        ASSERT_TRUE(wrapper->compile(records({record(name, text)}))) << messageTexts().join('\n').toStdString();
        ASSERT_TRUE(wrapper->buildError().isEmpty());
    }

    bool loadUnchanged(const QString &name)
    {
        // With the symbols reset and no text in the record, the routines must come from the stored
        // modules. The result therefore tells whether the whole chain can be loaded.
        wrapper->resetSymbols();
        return wrapper->compile(records({record(name, QString(), 0)}));
    }
};

TEST(CompileDriverTest, RebuiltBaseMakesChainStale)
{
    Chain c;
    c.build(QStringLiteral("A"), {});
    c.build(QStringLiteral("B"), {QStringLiteral("A")});
    c.build(QStringLiteral("C"), {QStringLiteral("B")});
    ASSERT_TRUE(c.loadUnchanged(QStringLiteral("C"))) << c.messageTexts().join('\n').toStdString();

    // Loading C's declarations brings B's and A's routines with it.
    {
        c.wrapper->resetSymbols();
        DOFLoaderCompileTime loader(c.wrapper->symbolTable());
        QByteArray errors;
        ASSERT_TRUE(loader.load(c.folder(), "C", errors)) << errors.constData();
        // One entry for each module loaded: C itself, B and A.
        EXPECT_EQ(loader.compileTimes.size(), 3);
    }

    // B still records the compile time of the first A. Loading C therefore fails one level down,
    // while B is being loaded, which is why the message gives B's path and names A as the library.
    c.build(QStringLiteral("A"), {});
    EXPECT_FALSE(c.loadUnchanged(QStringLiteral("C")));
    const QString bPath = c.dir.path() + QStringLiteral("/scripts/DOF/DOF_B.ubjson");
    ASSERT_EQ(c.wrapper->messages().messages().size(), 1);
    EXPECT_EQ(c.wrapper->messages().messages().first().text,
              QStringLiteral("Unresolved function:library current version not equal to compiled. Include in ") + bPath
                  + QStringLiteral(" Library AError library load B"));

    // The dependency check still succeeds and names the stale library.
    DOFLoaderCompileTime checker(c.wrapper->symbolTable());
    ExtQVariant externals;
    EXPECT_TRUE(checker.checkDependencies(externals, c.folder(), "C"));
    EXPECT_EQ(checker.staleIdents, QList<QByteArray>{QByteArray("A")});
}

TEST(CompileDriverTest, CycleEndsWithError)
{
    Chain c;
    // X is first built alone so that Y has something to build on. Building X again on top of Y
    // then closes the loop, and loading must stop with one message instead of following it
    // forever.
    c.build(QStringLiteral("X"), {});
    c.build(QStringLiteral("Y"), {QStringLiteral("X")});
    c.build(QStringLiteral("X"), {QStringLiteral("Y")});
    EXPECT_FALSE(c.loadUnchanged(QStringLiteral("X")));
    ASSERT_EQ(c.wrapper->messages().messages().size(), 1);
    const QString text = c.wrapper->messages().messages().first().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unresolved function:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Error library load "))) << text.toStdString();

    DOFLoaderCompileTime checker(c.wrapper->symbolTable());
    ExtQVariant externals;
    // A cycle makes the dependency check itself fail, unlike a stale library, where it succeeds
    // and lists the name.
    EXPECT_FALSE(checker.checkDependencies(externals, c.folder(), "X"));
}

TEST(CompileDriverTest, ModuleDocumentCarriesDependenciesAndRoutines)
{
    Chain c;
    c.build(QStringLiteral("A"), {});
    c.build(QStringLiteral("B"), {QStringLiteral("A")});
    ExtQVariant a, b;
    // One module is read from its UBJSON file and the other from its YAML file, so both written
    // forms are covered.
    ASSERT_TRUE(a.load(c.dof() + QStringLiteral("DOF_A.ubjson")));
    ASSERT_TRUE(b.load(c.dof() + QStringLiteral("DOF_B.yaml")));
    const ExtQVariant &deps = b.value(QStringLiteral("LibDependense"));
    ASSERT_EQ(deps.itemList.size(), 1);
    EXPECT_EQ(deps.itemList[0].value(QStringLiteral("ident")).scalarText(), QStringLiteral("A"));
    // The time stored for a dependency is the library's own CompileTime. A rebuilt library is
    // recognised by a difference between the two.
    EXPECT_EQ(deps.itemList[0].value(QStringLiteral("compileTime")).scalarText(),
              a.value(QStringLiteral("CompileTime")).scalarText());
    // 2026-01-01 in microseconds since 1601.
    EXPECT_EQ(a.value(QStringLiteral("CompileTime")).scalarText(), QStringLiteral("13411699200000000"));
    const ExtQVariant &functions = b.value(QStringLiteral("symbols")).value(QStringLiteral("function"));
    // B's document lists its own routine and not A's, which stays reachable through the
    // dependency. The name FB is stored in lower case.
    ASSERT_EQ(functions.itemList.size(), 1);
    EXPECT_EQ(functions.itemList[0].value(QStringLiteral("ident")).scalarText(), QStringLiteral("fb"));
}

} // namespace
