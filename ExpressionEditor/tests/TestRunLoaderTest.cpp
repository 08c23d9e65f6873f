// Run through the real loader: the hello-world sample prints on standard
// output and in the output panel, a fault ends one run but not the next, and
// a module built for another architecture runs nothing.

#include "NativeScriptObject.h"
#include "EditorTestSupport.h"
#include "ExpressionDialog.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "LoaderTestRun.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"
#include "script/ScriptTestRun.h"

#include <ExtQVariant.h>

#include "FdCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

namespace {

// Gives the sample without its first line, which has to end in CR LF for the cut to work. An
// unreadable resource gives an empty string; the first test checks for the greeting before it uses
// the text.
QString helloSample()
{
    QFile file(QStringLiteral(":/ExpressionEditor/samples/30_hello_world.pas"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    return text.mid(text.indexOf(QStringLiteral("\r\n")) + 2);
}

class LoaderRun : public ::testing::Test
{
protected:
    // Builds the module for the given architecture, with the real loader installed as the test
    // run. The body is filled in before setEditedScript, so the dialog gets the wanted text.
    // Returns void because ASSERT_TRUE needs that; a failure there leaves only this function.
    void open(const char* arch, const QString& text)
    {
        ASSERT_TRUE(project.isValid());
        LoaderTestRun::install();
        wrapper = nativeScriptObject(project, arch);
        script.body = text;
        dialog = std::make_unique<ExpressionDialog>(false);
        dialog->setPascalWrapper(wrapper.get());
        dialog->setRemoteTargets(QStringLiteral("hello"), {}, 0);
        dialog->setEditedScript(&script);
        dialog->refreshFromWrapper();
        dialog->show();
    }
    // The installed test run is shared by the whole process, so it is removed before another test
    // starts.
    void TearDown() override { ScriptTestRun::install(nullptr); }

    // Clicks the button as a user would and returns what reached standard output meanwhile. The
    // click runs its handlers before it returns, so the capture may end right after it.
    QByteArray run()
    {
        FdCapture out(stdout);
        dialog->runButton->click();
        return out.finish();
    }

    QTemporaryDir project;
    std::unique_ptr<PascalWrapper> wrapper;
    FakeScript script;
    // Declared last and so destroyed first, while the wrapper and the script it was given still
    // exist.
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(LoaderRun, HelloWorldSamplePrintsOnStdoutAndInTheOutputPanel)
{
    const QString sample = helloSample();
    ASSERT_TRUE(sample.contains(QStringLiteral("Hello, world!")));
    open("x86_64", sample);
    QSignalSpy compiles(dialog.get(), &ExpressionDialog::doCompile);

    const QByteArray first = run();
    EXPECT_EQ(compiles.count(), 1);
    EXPECT_TRUE(first.contains("\nHello, world!\n")) << first.constData();
    EXPECT_TRUE(first.contains("DOFLoader::Load ")) << first.constData();
    EXPECT_TRUE(dialog->outputEdit->toPlainText().contains(QStringLiteral("Hello, world!")));

    const QByteArray second = run();
    // Still 1: the first run compiled because loading counts as a change, and nothing was edited
    // since.
    EXPECT_EQ(compiles.count(), 1);
    EXPECT_TRUE(second.contains("\nHello, world!\n")) << second.constData();
}

TEST_F(LoaderRun, AFaultEndsOneRunAndTheNextRunWorks)
{
    // A write through a null pointer faults (a zero divisor is a runtime error).
    open("x86_64", QStringLiteral("PROGRAM hello\r\nVAR p : ^int32; END_VAR\r\n"
                                  "writeln('before');\r\np^ := 1;\r\nwriteln('not reached');\r\n"
                                  "END_PROGRAM\r\n"));
    const QByteArray faulted = run();
    // Checks the order too: text printed before the fault must come out ahead of the report. The
    // match stops at "0x" because the offset depends on the generated code.
    EXPECT_TRUE(faulted.contains("before\nScript fault SIGSEGV at DOF_hello.ubjson+0x")) << faulted.constData();
    EXPECT_TRUE(dialog->outputEdit->toPlainText().contains(QStringLiteral("Script fault SIGSEGV")));

    // Replacing the text marks the editor changed, so the next run builds and loads a new module.
    dialog->scriptTabs->currentEditor()->setText(helloSample());
    const QByteArray next = run();
    EXPECT_TRUE(next.contains("\nHello, world!\n")) << next.constData();
}

TEST_F(LoaderRun, AnotherArchitectureRunsNothingAndLeavesTheWindowUsable)
{
    // Expects a host that isn't arm64, just as the other tests need an x86_64 one. The refusal
    // comes from the loader, when the module is loaded.
    open("arm64", helloSample());
    const QByteArray out = run();
    EXPECT_FALSE(out.contains("Hello, world!")) << out.constData();
    EXPECT_TRUE(out.contains("DOFLoader::Load module not built for this host ")) << out.constData();
    EXPECT_TRUE(dialog->outputEdit->toPlainText().contains(QStringLiteral("not built for this host")));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->runButton->isEnabled());
    // Still editable and insertable.
    dialog->insertTextAtCursor(QStringLiteral("// x\r\n"));
    EXPECT_TRUE(dialog->scriptTabs->currentEditor()->text().contains(QStringLiteral("// x")));
}

} // namespace
