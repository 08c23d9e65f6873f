/*
 * Gives a test an empty "scripts/" folder and a TreeModelScripts set up from the shared manager.
 * Tests put files into the folder with writeFile() and then drive the model. A tester watches the
 * model from the end of SetUp() on, so an inconsistent model signal aborts the run at once.
 */
#pragma once

// A scripts model on the "scripts/" folder of a temporary project, under a
// fatal model tester.

#include "ItemTreeTestSupport.h"
#include "ShippedManager.h"

#include <manager/ConfigurationManager.h>
#include <registry/TreeItemConfigManager.h>
#include <scripts/TreeModelScripts.h>

#include <QAbstractItemModelTester>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class ScriptsModelFixture : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        // The trailing slash is needed because writeFile() appends the bare file name to this
        // string.
        folder = project.filePath(QStringLiteral("scripts")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        model = std::make_unique<TreeModelScripts>(manager->initializer());
        manager->initModel(model.get());
        model->definitions = manager->itemConfigManager();
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // The tester goes first, as it refers to the model.
        tester.reset();
        model.reset();
    }

    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
        file.write(content);
    }

    QTemporaryDir project;
    QString folder;
    std::unique_ptr<TreeModelScripts> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};
