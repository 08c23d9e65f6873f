#include "DataFolder.h"
#include "ScopedDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test may change QEL_ZOD_HOME and the current folder; both come back.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { m_cwd = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(m_cwd); }

private:
    ScopedDataFolder m_data{qgetenv("QEL_ZOD_HOME")};
    QString m_cwd;
};

TEST_F(DataFolderTest, EnvironmentWinsAndTheCurrentFolderNeverCounts)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    qputenv("QEL_ZOD_HOME", QFile::encodeName(home.path()));
    EXPECT_EQ(programDataFolder(), QFileInfo(home.path()).absoluteFilePath());
    EXPECT_EQ(programDataPath("protocols/"), QFileInfo(home.path()).absoluteFilePath() + "/protocols/");

    // A relative value is taken against the folder current at the call.
    qputenv("QEL_ZOD_HOME", "sub");
    EXPECT_EQ(programDataFolder(), QDir(elsewhere.path()).absoluteFilePath("sub"));

    // Unset or empty: the folder of the running program.
    const QString programFolder = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    for (bool empty : {false, true}) {
        if (empty)
            qputenv("QEL_ZOD_HOME", "");
        else
            qunsetenv("QEL_ZOD_HOME");
        EXPECT_EQ(programDataFolder(), programFolder);
        EXPECT_EQ(programDataPath("miblist.txt"), programFolder + "/miblist.txt");
    }
}

} // namespace

namespace {

// Another program of the tool set: its own variable and user folder name,
// untouched by QEL-ZOD's.
TEST_F(DataFolderTest, AnotherProgramHasItsOwnVariable)
{
    QTemporaryDir home;
    const bool wasSet = qEnvironmentVariableIsSet("WKS_ZOD_HOME");
    const QByteArray previous = qgetenv("WKS_ZOD_HOME");
    qputenv("QEL_ZOD_HOME", "/nonexistent/qel");

    qputenv("WKS_ZOD_HOME", QFile::encodeName(home.path()));
    EXPECT_EQ(programDataFolder("WKS_ZOD_HOME", "WKS-ZOD"), QFileInfo(home.path()).absoluteFilePath());

    qunsetenv("WKS_ZOD_HOME");
    const QString programFolder = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    EXPECT_EQ(programDataFolder("WKS_ZOD_HOME", "WKS-ZOD"), programFolder);

    if (wasSet)
        qputenv("WKS_ZOD_HOME", previous);
}

} // namespace
