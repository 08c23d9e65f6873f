#pragma once

// The workstation window built in a private working folder, as main() builds
// it, with the prompts answered by the test.

#include "MainWindowARM.h"
#include "WksZodStartup.h"

#include <CustomLogWidget.h>
#include <ExtQVariant.h>
#include <manager/ConfigurationManager.h>
#include <views/UserPrompts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

inline QString armTestData(const QString& name)
{
    return QStringLiteral(WKS_CFG_TEST_DATA "/") + name;
}

// The titles of the tabs in order.
inline QStringList tabTitles(const QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A fixture with the window in a temporary working folder (the current
// folder, so DoziridizovoARM.ini lands there) and every prompt answered:
// boxes by boxAnswer (recorded in boxes), file choices by fileAnswer.
class ArmWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerWksModules();
        ASSERT_TRUE(home.isValid());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(home.path());
        UserPrompts::setBoxHandler([this](const UserPrompts::Box& box) {
            boxes.append(box);
            return boxAnswer;
        });
        UserPrompts::setFileHandler([this](const UserPrompts::FileChoice& choice) {
            files.append(choice);
            return fileAnswer;
        });
    }
    void TearDown() override
    {
        window.reset();
        UserPrompts::setBoxHandler({});
        UserPrompts::setFileHandler({});
        QDir::setCurrent(previousFolder);
    }

    MainWindowARM& build()
    {
        window = std::make_unique<MainWindowARM>();
        return *window;
    }

    // A protected slot by its signature, as the menu or a connection runs it.
    bool invoke(const char* slot, QGenericArgument argument = QGenericArgument())
    {
        return QMetaObject::invokeMethod(window.get(), slot, Qt::DirectConnection, argument);
    }

    QString path(const QString& name) const { return home.filePath(name); }

    QString lastLogLine() const
    {
        const auto* log = window->logWidget;
        // Without the "hh:mm:ss " in front.
        return log->count() ? log->item(log->count() - 1)->text().mid(9) : QString();
    }

    QTemporaryDir home;
    QString previousFolder;
    std::unique_ptr<MainWindowARM> window;
    QList<UserPrompts::Box> boxes;
    QList<UserPrompts::FileChoice> files;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Cancel;
    QString fileAnswer;
};
