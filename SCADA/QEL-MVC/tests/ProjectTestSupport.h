/*
 * Test fixture code that loads YAML projects into a configuration tree and lets a test look up
 * items and collected messages. Setup feeds the templates model from the manager, hands it to the
 * tree model, then attaches a model tester that aborts on a broken model signal or index. Tests
 * call load() after that, so messages sent during loading reach the shared list.
 */
#pragma once

#include "ShippedManager.h"
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>


#include <QAbstractItemModelTester>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct ReportedMessage
{
    QString text;
    QString extra;
    // A lower number is more urgent, as reported() compares with "at most".
    int severity = 6;
};

// A configuration tree model over the shipped definitions, with its
// templates model and a project folder of its own.
class ProjectModelTest : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        templates = std::make_unique<TreeModelTemplates>(nullptr);
        templates->definitions = manager->itemConfigManager();
        templates->addProtocols(manager->protocolDefinitions());
        model = std::make_unique<TreeModelConfiguration>(nullptr, templates.get());
        model->definitions = manager->itemConfigManager();
        model->setProjectFolder(project.path());
        // The model is also the context object, so the connection and its captured this end when
        // TearDown resets the model.
        QObject::connect(model.get(), &TreeModelConfiguration::Message, model.get(),
                         [this](const QString& text, const QString& extra, int severity) {
                             messages.append({text, extra, severity});
                         });
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // Reverse of the build order: the tester watches the model, and the model was given a bare
        // pointer to the templates.
        tester.reset();
        model.reset();
        templates.reset();
    }

    bool load(const QByteArray& text, const QSet<QString>& skip = {}, bool clearData = true)
    {
        // Only the description is cleared; messages from earlier loads in the same test stay in
        // the list.
        description.clear();
        return model->load(yamlDocument(text), description, clearData, skip);
    }

    ConfigurationItem* item(const QString& path) const { return model->baseItem()->findByPath(path); }

    // Messages at the severity or more urgent.
    QStringList reported(int severity) const
    {
        QStringList out;
        for (const ReportedMessage& m : messages) {
            // reported(3) gives severities up to and including 3 and leaves out 4 and above.
            if (m.severity <= severity)
                out << m.text;
        }
        return out;
    }

    QString projectFile() const
    {
        return project.path() + QLatin1Char('/') + QLatin1String(TreeModelConfiguration::ProjectFileName);
    }

    QTemporaryDir project;
    std::unique_ptr<TreeModelTemplates> templates;
    std::unique_ptr<TreeModelConfiguration> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<ReportedMessage> messages;
    QString description;
};
