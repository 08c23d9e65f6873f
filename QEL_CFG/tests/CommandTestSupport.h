#pragma once

// Helpers of the project, archive and snapshot command tests: actions by
// text, controllers of the open project, outside tools and folder listings.

#include "MainWindowQEL.h"

#include <FolderFiles.h>
#include <ViewTestSupport.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// Readable failure output; gtest finds it next to QString.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline QAction* commandNamed(const MainWindowQEL& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Triggers the command; fails the test when it is missing or disabled.
inline void runCommand(MainWindowQEL& window, const QString& text)
{
    QAction* action = commandNamed(window, text);
    ASSERT_NE(action, nullptr) << text.toStdString();
    ASSERT_TRUE(action->isEnabled()) << text.toStdString();
    action->trigger();
}

inline QStringList controllerIds(const MainWindowQEL& window)
{
    QStringList ids;
    ConfigurationItem* top = window.configurationManager()->configurationModel()->baseItem();
    if (top) {
        for (ConfigurationItem* child : top->children())
            ids << child->idPath();
    }
    return ids;
}

// Adds a controller through the tree view's command, as the user would;
// the select dialog picks the first controller type.
inline void addController(MainWindowQEL& window)
{
    ScopedSelectDialogs dialogs;
    TreeViewConfiguration* view = window.configurationView();
    ASSERT_NE(view, nullptr);
    view->updateActions();
    ASSERT_TRUE(view->addPlcAction()->isEnabled());
    const int before = controllerIds(window).size();
    view->addPlcAction()->trigger();
    ASSERT_EQ(controllerIds(window).size(), before + 1);
}

// Fills the new-project dialog and presses Ok; the dialog's own result.
inline std::function<int(QDialog&)> answerNewProject(const QString& description, const QString& folder)
{
    return [description, folder](QDialog& dialog) {
        auto* descriptionEdit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectDesc"));
        auto* folderEdit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectPath"));
        if (!descriptionEdit || !folderEdit)
            return int(QDialog::Rejected);
        descriptionEdit->setText(description);
        folderEdit->setText(folder);
        dialog.accept();
        return dialog.result();
    };
}

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs an outside program to its end (waits on its exit).
inline ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ToolRun run;
    run.finished = process.waitForStarted(30000) && process.waitForFinished(120000);
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Every entry below the folder (hidden ones too), relative, sorted; links
// are listed, not followed.
inline QStringList treeOf(const QString& folder)
{
    return entriesBelow(folder);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A PNG of the widget in the build folder, for a person to look at; a
// widget never sized is fitted to its contents first.
inline void saveScreenshot(QWidget& widget, const QString& name, bool fit = false)
{
    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    if (fit)
        widget.adjustSize();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name, "PNG"));
}
