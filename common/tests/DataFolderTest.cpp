#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_wasSet = qEnvironmentVariableIsSet("QEL_ZOD_HOME");
        m_previous = qgetenv("QEL_ZOD_HOME");
        m_cwd = QDir::currentPath();
    }
    void TearDown() override
    {
        if (m_wasSet)
            qputenv("QEL_ZOD_HOME", m_previous);
        else
            qunsetenv("QEL_ZOD_HOME");
        QDir::setCurrent(m_cwd);
    }

private:
    bool m_wasSet = false;
    QByteArray m_previous;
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
