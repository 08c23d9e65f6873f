// "Register file assoc": the project file type's association for the current
// user, written under a private XDG_DATA_HOME.

#include "ArmWindowFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Points XDG_DATA_HOME into the temporary folder for each test, so the registration writes there
// and not among the user's own files.
class AssociationTest : public ArmWindowTest
{
protected:
    void SetUp() override
    {
        ArmWindowTest::SetUp();
        // qgetenv gives the same empty bytes for an unset and an empty variable, so this flag
        // tells TearDown whether to restore or remove it.
        wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        previous = qgetenv("XDG_DATA_HOME");
        // Nothing creates this folder here; the files expected below it show that the slot makes
        // it.
        data = path(QStringLiteral("share"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    }
    void TearDown() override
    {
        if (wasSet)
            qputenv("XDG_DATA_HOME", previous);
        else
            qunsetenv("XDG_DATA_HOME");
        ArmWindowTest::TearDown();
    }

    bool wasSet = false;
    QByteArray previous;
    QString data;
};

TEST_F(AssociationTest, DesktopEntryAndMimePackageForTheProjectSuffix)
{
    // Both tools are needed for the checks below, so a missing one stops the test by name at once.
    for (const char* tool : {"desktop-file-validate", "update-mime-database"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
    build();
    // A true result means that the slot was found and run, not that the registration worked.
    ASSERT_TRUE(invoke("registerAssoc"));
    // Nothing logged, nothing shown.
    EXPECT_EQ(window->logWidget->count(), 0);
    EXPECT_TRUE(boxes.isEmpty());

    const QString entry = data + QStringLiteral("/applications/nolvq.wkscfg.v1.desktop");
    const QByteArray text = readBytes(entry);
    const QByteArray program = QCoreApplication::applicationFilePath().toUtf8();
    // The newlines at both ends pin a whole line of the entry, and the quotes keep a program path
    // with spaces one argument.
    EXPECT_TRUE(text.contains("\nExec=\"" + program + "\" -open %f\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nMimeType=application/x-wkscfg-yaml;\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nName=WKS-ZOD\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=" + data.toUtf8() + "/icons/nolvq.wkscfg.v1.png\n")) << text.toStdString();
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/icons/nolvq.wkscfg.v1.png")).size() > 0);

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

    // update-mime-database took the package into its caches.
    EXPECT_TRUE(readBytes(data + QStringLiteral("/mime/packages/nolvq-wkscfg.xml")).contains("*.wkscfg-yaml"));
    // A globs2 line reads weight:type:pattern; matching from the first colon leaves the weight
    // open.
    EXPECT_TRUE(readBytes(data + QStringLiteral("/mime/globs2")).contains(":application/x-wkscfg-yaml:*.wkscfg-yaml"));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/mime/application/x-wkscfg-yaml.xml")));
    // QEL-ZOD's files are not touched.
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/applications/nolvq.qelcfg.v1.desktop")));
}

TEST_F(AssociationTest, UnwritableDataFolderFailsQuietly)
{
    // A plain file stands where a parent folder is needed, so nothing can be created below it,
    // whatever rights the user has.
    ASSERT_TRUE(writeBytes(path(QStringLiteral("blocker")), "x"));
    // Replaces the value from SetUp; TearDown still puts back the one saved before the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("blocker/share"))));
    build();
    ASSERT_TRUE(invoke("registerAssoc"));
    EXPECT_EQ(window->logWidget->count(), 0);
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
