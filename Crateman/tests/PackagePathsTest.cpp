/*
 * Checks which texts may become part of a path and which folder is chosen as the home folder. The
 * name tests go from plain strings to table rows built with the fixture, and then to a real
 * temporary directory tree. The message test gathers log text in a file-wide list through a Qt
 * handler that is installed only around the calls under test. The home test first passes its
 * folders as arguments and then goes through the CRATEMAN_HOME environment variable.
 */
#include "PackageTableFixture.h"

#include <PackagePaths.h>

#include <ScopedEnvironment.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

// A Qt message handler is a plain function pointer and cannot carry state, so the collected texts
// live at file scope.
QStringList pathsCaptured;

void pathsCaptureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    pathsCaptured << text;
}

} // namespace

TEST(PackageNameTest, NamesThatMayBecomePaths)
{
    struct Case
    {
        const char* text;
        bool package;
        bool extension;
    };
    // Every row accepted as an extension is accepted as a name too, but not the reverse:
    // "Core-lib_2.1", ".hidden", "x." and "tar..xz" pass only as names.
    const Case cases[] = {
        {"core", true, true},
        {"Core-lib_2.1", true, false},
        {"zip", true, true},
        {"tar.xz", true, true},
        {".hidden", true, false},
        {"..x", true, false},
        {"x.", true, false},
        {".", false, false},
        {"..", false, false},
        {"", false, false},
        {"../../x", false, false},
        {"a/b", false, false},
        {"a\\b", false, false},
        {"zip/../../y", false, false},
        {"/abs", false, false},
        {"sp ace", false, false},
        {"new\nline", false, false},
        {"tar..xz", true, false},
        {"пакет", false, false},
    };
    for (const Case& c : cases) {
        // The last row holds Cyrillic letters, which a Latin-1 conversion would turn into
        // different characters.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isSafePackageName(text), c.package) << c.text;
        EXPECT_EQ(isSafeFileExtension(text), c.extension) << c.text;
    }
}

TEST(PackageNameTest, UnsafeRowIsNamedOnTheDebugStream)
{
    const auto definition = loadPackageDefinition();
    PackageListModel model(definition.get());
    // packageItem writes no package_name, so it is added by hand. The name "d" is harmless, which
    // leaves "a/b" as the one reason for this row to fail.
    ExtQVariant ownName = packageItem(4, "d", QString());
    ownName[QStringLiteral("package_name")] = ExtQVariant(QStringLiteral("a/b"));
    model.mergePackageList(packageListResult({packageItem(1, "ok", QString()), packageItem(2, "../../x", QString()),
                                              packageItem(3, "c", QString(), {}, true, "zip/../../y"), ownName}));

    // The list outlives a single test run, so it must be emptied before the handler starts adding
    // to it.
    pathsCaptured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(pathsCaptureMessage);
    // Results are stored and judged only after the old handler is back. The order of these calls
    // is also the order of the messages expected below.
    const bool ok = packageRowNamesSafe(*packageRowById(model, 1));
    const bool badName = packageRowNamesSafe(*packageRowById(model, 2));
    const bool badExtension = packageRowNamesSafe(*packageRowById(model, 3));
    const bool badPackageName = packageRowNamesSafe(*packageRowById(model, 4));
    qInstallMessageHandler(previous);

    EXPECT_TRUE(ok);
    EXPECT_FALSE(badName);
    EXPECT_FALSE(badExtension);
    EXPECT_FALSE(badPackageName);
    EXPECT_EQ(pathsCaptured, (QStringList{"Unsafe package name: ../../x", "Unsafe package name: zip/../../y",
                                          "Unsafe package name: a/b"}));
    // Row 4 is named "d" but yields its package_name, unsafe as it is; row 1 has no package_name
    // and yields its name.
    EXPECT_EQ(packageNameOf(*packageRowById(model, 4)), QStringLiteral("a/b"));
    EXPECT_EQ(packageNameOf(*packageRowById(model, 1)), QStringLiteral("ok"));
}

TEST(PackageNameTest, UnsafeNameNeverReadsOutsideTheCache)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("outside")));
    // Counted from home/packages, "../../outside" leads to the folder with the stray zip;
    // "../outside" leads there when counted from home.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home/packages")));
    QFile stray(root.filePath(QStringLiteral("outside/20990101_000000.zip")));
    // The file must really exist, or an empty local_path would prove nothing.
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const auto definition = loadPackageDefinition();
    PackageListModel model(definition.get());
    // Set before the rows are merged and built, with the trailing slash that chooseCratemanHome
    // also puts on its results.
    model.applicationFolder = root.filePath(QStringLiteral("home/"));
    model.mergePackageList(packageListResult({packageItem(1, "../../outside", QString()),
                                              packageItem(2, "../outside", QString())}));
    model.buildRows();
    // packageCell returns "<no row>" for a missing row, so an empty text shows that the row is
    // there and its cell is blank.
    EXPECT_EQ(packageCell(model, 1, "local_path"), QString());
    EXPECT_EQ(packageCell(model, 2, "local_path"), QString());
    EXPECT_EQ(packageCell(model, 2, "cache_version"), QString());
}

TEST(PackageHomeTest, FolderRule)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath(QStringLiteral("bin"));
    // Of the folders under root, this is the only one created. The expected results for "home" and
    // "share" therefore do not depend on those folders existing.
    ASSERT_TRUE(QDir().mkpath(program));
    const QString user = root.filePath(QStringLiteral("share"));

    EXPECT_EQ(chooseCratemanHome(root.filePath(QStringLiteral("home")), program, user),
              root.filePath(QStringLiteral("home/")));
    EXPECT_EQ(chooseCratemanHome(QString(), program, user), program + QLatin1Char('/'));
    // A folder that cannot be written, and system program folders, are never used.
    EXPECT_EQ(chooseCratemanHome(QString(), root.filePath(QStringLiteral("missing")), user),
              user + QStringLiteral("/Crateman/"));
    // "/usr/bin/" is listed beside "/usr/bin" because a trailing slash must not hide a system
    // folder.
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/bin/", "/sbin"})
        EXPECT_EQ(chooseCratemanHome(QString(), QString::fromLatin1(system), user), user + QStringLiteral("/Crateman/"))
            << system;
    // Without a user folder the test fixes only the ending of the result, not its base.
    EXPECT_TRUE(chooseCratemanHome(QString(), QStringLiteral("/usr/bin"), QString()).endsWith(QStringLiteral("/Crateman/")));

    {
        // The block destroys this object before the second ScopedEnvironment for the same variable
        // is created.
        ScopedEnvironment environment("CRATEMAN_HOME", QFile::encodeName(root.filePath(QStringLiteral("env"))));
        EXPECT_EQ(cratemanHomeFolder(), root.filePath(QStringLiteral("env/")));
        const auto definition = loadPackageDefinition();
        EXPECT_EQ(PackageListModel(definition.get()).applicationFolder, root.filePath(QStringLiteral("env/")));
    }
    // An empty value must count as no home at all. The expected folder is then that of the test
    // program, so the tests have to run from a writable folder that is not a system one.
    ScopedEnvironment unset("CRATEMAN_HOME", QByteArray());
    EXPECT_EQ(cratemanHomeFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}
