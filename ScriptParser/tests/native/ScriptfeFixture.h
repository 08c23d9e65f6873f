#pragma once

// A test folder for scripts handed to scriptfe.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct ScriptfeFixture : ::testing::Test
{
    QTemporaryDir dir;

    // text written as script.st in the folder; its path.
    QString script(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("script.st"));
        EXPECT_TRUE(writeTestFile(path, text));
        return path;
    }

    // scriptfe run on text, options after the file.
    ProcessOutcome run(const QByteArray& text, const QStringList& options = {})
    {
        return runProcess(QStringLiteral(SCRIPTFE_PATH), QStringList{QStringLiteral("run"), script(text)} + options);
    }
};
