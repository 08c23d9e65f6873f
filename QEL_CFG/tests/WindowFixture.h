#pragma once

// The main window built in a private working folder, as main() builds it.

#include "MainWindowQEL.h"
#include "QelZodStartup.h"

#include <ScopedDataFolder.h>
#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A temporary working folder for the life of the object: QEL_ZOD_HOME
// points at it and it is the current folder, so Doziridizovo.ini, logs/ and
// docs/ land there.
class ScopedWorkingFolder
{
public:
    ScopedWorkingFolder() : m_home(m_dir.path()), m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    ~ScopedWorkingFolder() { QDir::setCurrent(m_previous); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // A copy of a project folder below the working folder; its path, or
    // empty when the copy failed.
    QString copyProject(const QString& source, const QString& name = QStringLiteral("project")) const
    {
        const QString target = m_dir.filePath(name);
        return copyRecursively(source, target) ? QFileInfo(target).canonicalFilePath() : QString();
    }

private:
    QTemporaryDir m_dir;
    ScopedDataFolder m_home;
    QString m_previous;
};

// A fixture with a window built in its own working folder. Arguments are
// those of the program without its path.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override { registerModules(); }
    void TearDown() override
    {
        window.reset();
        home.reset();
    }

    MainWindowQEL& build(const QStringList& arguments = QStringList())
    {
        window = std::make_unique<MainWindowQEL>(nullptr, arguments);
        return *window;
    }

    std::unique_ptr<ScopedWorkingFolder> home = std::make_unique<ScopedWorkingFolder>();
    std::unique_ptr<MainWindowQEL> window;
};

// A small project with Modbus master devices on templates.
inline QString testProjectFolder()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/data/project");
}
