/*
 * Suite setup copies the program tree into a temporary folder and only then builds the scoped data
 * folder on it; suite teardown undoes this in reverse. In between, each test's setup builds a
 * manager and records its Message signals in order, so a test acts on the manager and then
 * compares the recorded list or the tree text. Since the copy is shared, what one test changes in
 * it is still changed for the next.
 */
#pragma once

// A configuration manager over a copy of the program fixture: the data folder
// (QEL_ZOD_HOME) is shared by the whole suite, every test gets a fresh
// manager, its own work folder and the messages the manager sent.

#include "ChildProcess.h"
#include "FolderFiles.h"
#include "ScopedDataFolder.h"

#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>

#include <ExtQVariant.h>

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

struct Reported
{
    QString text;
    QString extra;
    int severity = 6;
    bool operator==(const Reported& o) const
    {
        return text == o.text && extra == o.extra && severity == o.severity;
    }
};

inline void PrintTo(const Reported& m, std::ostream* os)
{
    *os << "(\"" << m.text.toStdString() << "\", \"" << m.extra.toStdString() << "\", " << m.severity << ")";
}

class ManagerHomeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        // The trailing /. makes cp copy the contents of program, hidden entries included, instead
        // of creating a program folder inside the target.
        const ProcessOutcome copy = runProcess(
            QStringLiteral("/bin/cp"),
            {QStringLiteral("-a"), QStringLiteral(SCADA_TEST_DATA_DIR "/program") + "/.", home->path()});
        // On failure this returns with data still null, which the suite teardown can delete
        // harmlessly.
        ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString();
        data = new ScopedDataFolder(home->path());
    }

    static void TearDownTestSuite()
    {
        delete data;
        data = nullptr;
        delete home;
        home = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        manager = std::make_unique<ConfigurationManager>();
        // Answers no, so a deletion that asks for confirmation is declined without user input.
        manager->templatesModel()->setDeletionConfirmation([](const QString&, const QStringList&) { return false; });
        QObject::connect(manager.get(), &ConfigurationManager::Message, manager.get(),
                         [this](const QString& text, const QString& extra, int severity) {
                             messages.append({text, extra, severity});
                         });
    }

    // Members are destroyed in reverse order, messages before manager. Resetting here keeps the
    // list alive for a message sent while the manager is being destroyed.
    void TearDown() override { manager.reset(); }

    QString path(const QString& relative) const { return work.path() + QLatin1Char('/') + relative; }

    // The open configuration tree as YAML text.
    QString treeText() const
    {
        ExtQVariant document;
        manager->configurationModel()->toDocument(document);
        QString text;
        document.writeText(text, false, 2);
        return text;
    }

    inline static QTemporaryDir* home = nullptr;
    inline static ScopedDataFolder* data = nullptr;

    QTemporaryDir work;
    std::unique_ptr<ConfigurationManager> manager;
    QList<Reported> messages;
};
