// Run and Do step: compile when an editor changed, then the script object's
// test run of the compiled module. The real compiler builds into a scratch
// project; a recording test run stands in for the loader.

#include "NativeScriptObject.h"
#include "EditorTestSupport.h"
#include "ExpressionDialog.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"
#include "script/ScriptTestRun.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include "FdCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <iostream>

#include <memory>

namespace {

class RecordingRun : public ScriptTestRun
{
public:
    // Records the module path and prints a numbered line, so the output tells the runs apart. The
    // entry is added first, so numbering starts at 1. Always reports success.
    bool run(const QByteArray& folder, const QByteArray& fileName) override
    {
        runs << folder + '/' + fileName;
        // As the loader and the runtime write: C stdio and iostreams.
        std::printf("run %d\n", int(runs.size()));
        // Standard streams are synchronized with stdio by default, so this line follows the printf
        // text. The non-ASCII word shows whether UTF-8 survives the way to the panel.
        std::cout << "Привет" << std::endl;
        return true;
    }
    QList<QByteArray> runs;
};

class TestRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        // Installed before any run, so the compiled module is only recorded and never executed.
        ScriptTestRun::install(recorder);
        wrapper = nativeScriptObject(project);
        dialog = std::make_unique<ExpressionDialog>(false);
        dialog->setPascalWrapper(wrapper.get());
        dialog->setRemoteTargets(QStringLiteral("run1"), {}, 0);
        dialog->setEditedScript(&script);
        dialog->refreshFromWrapper();
    }
    void TearDown() override { ScriptTestRun::install(nullptr); }

    QTemporaryDir project;
    // Shared with the installed test run, so the fixture can still read the records after handing
    // it over.
    std::shared_ptr<RecordingRun> recorder = std::make_shared<RecordingRun>();
    std::unique_ptr<PascalWrapper> wrapper;
    FakeScript script{QStringLiteral("PROGRAM run1\r\nwriteln('Hello, world!');\r\nEND_PROGRAM\r\n")};
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(TestRun, RunCompilesOnlyAfterAnEditAndRunsEachTime)
{
    QSignalSpy compiles(dialog.get(), &ExpressionDialog::doCompile);
    const QString module = project.filePath(QStringLiteral("scripts/DOF/DOF_run1.ubjson"));
    // A non-zero start value, so the zero checked after the run proves that doRun resets the
    // flags.
    dialog->externalRegistry->runFlags = 7;

    // Loading the tabs counts as a change.
    dialog->doRun();
    EXPECT_EQ(compiles.count(), 1);
    EXPECT_TRUE(QFile::exists(module));
    ASSERT_EQ(recorder->runs.size(), 1);
    EXPECT_TRUE(recorder->runs.first().endsWith("DOF_run1.ubjson")) << recorder->runs.first().constData();
    EXPECT_EQ(dialog->externalRegistry->runFlags, 0u);

    // Stepping takes the same path as a plain run: with no edit in between, both calls start the
    // module built earlier, giving 3 runs from 1 compile.
    dialog->doRun(ExpressionDialog::RunStep);
    dialog->doDebugStep();
    EXPECT_EQ(compiles.count(), 1);
    EXPECT_EQ(recorder->runs.size(), 3);

    dialog->scriptTabs->currentEditor()->setText(
        QStringLiteral("PROGRAM run1\r\nwriteln('again');\r\nEND_PROGRAM\r\n"));
    dialog->doRun();
    EXPECT_EQ(compiles.count(), 2);
    EXPECT_EQ(recorder->runs.size(), 4);
    // The compile also wrote the editor's text back to the script.
    EXPECT_TRUE(script.body.contains(QStringLiteral("again")));
}

TEST_F(TestRun, WhatTheRunPrintsReachesStandardOutputAndTheOutputPanel)
{
    dialog->show();
    FdCapture out(stdout);
    dialog->doRun();
    dialog->doRun();
    const QByteArray printed = out.finish();
    // Only the end is compared, because the compile in the first doRun may print something ahead
    // of it. Both runs must appear, in order.
    EXPECT_TRUE(printed.endsWith("run 1\nПривет\nrun 2\nПривет\n")) << printed.constData();
    // The panel shows the last run.
    EXPECT_EQ(dialog->programOutput, QStringLiteral("run 2\nПривет\n"));
    // Standard output collects both runs, while the panel starts afresh with each one.
    EXPECT_EQ(dialog->outputEdit->toPlainText(), QStringLiteral("run 2\nПривет\n"));
}

TEST_F(TestRun, ACompileWithErrorsRunsNothing)
{
    dialog->scriptTabs->currentEditor()->setText(QStringLiteral("PROGRAM run1\r\nx := ;\r\nEND_PROGRAM\r\n"));
    // The syntax error must stop doRun before the test run. Loading had marked the tab changed, so
    // this call does try to compile.
    dialog->doRun();
    EXPECT_TRUE(recorder->runs.isEmpty());
    EXPECT_FALSE(wrapper->isBuilt());
    // Still marked changed: the next run compiles again, and runs once fixed.
    QSignalSpy compiles(dialog.get(), &ExpressionDialog::doCompile);
    dialog->scriptTabs->currentEditor()->setText(
        QStringLiteral("PROGRAM run1\r\nwriteln('fixed');\r\nEND_PROGRAM\r\n"));
    dialog->doRun();
    // The spy was created after the failed attempt, so this counts the successful compile alone.
    EXPECT_EQ(compiles.count(), 1);
    EXPECT_EQ(recorder->runs.size(), 1);
}

} // namespace
