// The window's compile job on its worker thread, with the real compiler, and
// the hand-off the job uses to run its steps on the GUI thread.

#include "NativeScriptObject.h"
#include "CompileProgress.h"
#include "CompileThreads.h"
#include "ExpressionDialog.h"
#include "ScriptCompileJob.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"
#include "scripts/ScriptTextInterface.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>

namespace {

// Runs the editor window's compile job with a real compiler in a temporary project folder, then
// checks the message list, progress log, output files and tab state. JobScript plays the script
// being edited and records the calls made on it. The fixture creates the compiler wrapper before
// each test; openWindow puts a window over it, and checkSyntax starts a compile and handles events
// until the worker's finish signal arrives. The library loop test runs ScriptCompileJob directly
// without a window, and the hand-off test uses a bare QObject to stand for the GUI side.
class JobScript : public QObject, public ScriptTextInterface
{
public:
    explicit JobScript(QString body, QString id = QString()) : body(std::move(body))
    {
        // libraryId is inherited, and a constructor's initializer list cannot name a base class's
        // member, so it is set in the body. It stays empty for the scripts that are not libraries.
        libraryId = std::move(id);
    }
    // Most scripts here are locals of a test body and die before the fixture's window does.
    // Telling the listeners gives them the chance to drop their pointer in time.
    ~JobScript() override
    {
        // The loop walks a copy, because a listener may answer scriptDestroyed with
        // removeListener, which would change the list under the iteration.
        const auto current = listeners;
        for (ScriptTextListener* listener : current)
            listener->scriptDestroyed(this);
    }
    QString text() const override { return body; }
    QString editorText() const override { return body; }
    QString displayName() const override { return QStringLiteral("job"); }
    void setText(const QString& text) override { body = text; }
    // Both hooks append to the same list, so a test can check their order and that neither ran
    // twice.
    void prepareCompile() override { calls << QStringLiteral("prepareCompile"); }
    void afterCompile() override { calls << QStringLiteral("afterCompile"); }
    QList<ScriptTextInterface*> usedLibraries() override { return libraries; }
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener* editor) override { listeners.append(editor); }
    void removeListener(ScriptTextListener* editor) override { listeners.removeAll(editor); }
    // Calls are appended, not overwritten, so the size of the list tells how often this script was
    // marked as compiled.
    void setCompiledText(const QString& text) override { compiled << text; }

    QString body;
    QStringList calls;
    QStringList compiled;
    // Plain pointers that are not owned: the test must keep the libraries alive for as long as a
    // job may ask for them.
    QList<ScriptTextInterface*> libraries;
    QList<ScriptTextListener*> listeners;
};

// A project folder for arch "x86_64" and a window over it.
class CompileJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(project.isValid());
        wrapper = nativeScriptObject(project);
    }

    // The wrapper and the script are passed as raw pointers, and the window is given the wrapper
    // before the script. A null script leaves the tabs without one.
    void openWindow(bool modal, JobScript* script, const QString& id = QStringLiteral("job1"))
    {
        dialog = std::make_unique<ExpressionDialog>(modal);
        dialog->setPascalWrapper(wrapper.get());
        dialog->setRemoteTargets(id, {}, 0);
        dialog->setEditedScript(script);
        if (script)
            dialog->scriptTabs->setScript(script);
    }

    QStringList messages() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->messagesList->count(); ++i)
            texts << dialog->messagesList->item(i)->text();
        return texts;
    }
    QStringList progressLines() const
    {
        // Empty parts are skipped so that a trailing line break does not become the last entry;
        // the tests rely on last() being a real line.
        return dialog->compileProgress->logView()->toPlainText().split(QLatin1Char('\n'),
                                                                        Qt::SkipEmptyParts);
    }
    // An empty name gives the path of the folder itself, which the library loop test uses to clear
    // and list it.
    QString dof(const QString& name) const
    {
        return project.filePath(QStringLiteral("scripts/DOF/") + name);
    }

    // Check syntax; returns the job's result.
    int checkSyntax()
    {
        // The spy must exist before the compile starts, or a signal sent during compileScripts
        // would be missed.
        QSignalSpy finished(dialog->compileWorker, &CompileThreads::onFinishCompile);
        EXPECT_TRUE(dialog->compileScripts());
        // The progress dialog has to be hidden again when compileScripts returns, though the
        // finish signal may still be on its way.
        EXPECT_FALSE(dialog->compileProgress->isVisible());
        // QSignalSpy::wait waits for a further signal, so calling it after the finish has already
        // been recorded would use up the whole 20 seconds and fail.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(20000));
        }
        // -1 means that no finish signal came, which keeps a timeout apart from the job's own
        // results 0 and 1.
        return finished.isEmpty() ? -1 : finished.first().first().toInt();
    }

    // Members are destroyed in reverse order: first the window, then the wrapper it points to,
    // then the folder both work in. Keep this order of declaration.
    QTemporaryDir project;
    std::unique_ptr<PascalWrapper> wrapper;
    std::unique_ptr<ExpressionDialog> dialog;
};

const char kHello[] = "PROGRAM hello\nwriteln('Hello, World!');\nEND_PROGRAM\n";

TEST_F(CompileJob, CleanScriptWritesModuleAndMarksCompiled)
{
    JobScript script(QString::fromLatin1(kHello));
    openWindow(false, &script);
    // The tab gets one line break more than the script, so finding the longer text in script.body
    // afterwards proves that the tab was stored.
    dialog->scriptTabs->editors.first()->setText(QString::fromLatin1(kHello) + QStringLiteral("\n"));

    EXPECT_EQ(checkSyntax(), 1);
    EXPECT_EQ(script.body, QString::fromLatin1(kHello) + QStringLiteral("\n")) << "tabs saved first";
    EXPECT_TRUE(wrapper->isBuilt());
    EXPECT_TRUE(QFile::exists(dof("DOF_job1.ubjson")));
    EXPECT_TRUE(QFile::exists(dof("DOF_job1.yaml")));
    // The list may be filled from the event loop after the finish signal, so the check is repeated
    // while events are handled.
    QTRY_VERIFY(messages().contains(QStringLiteral("All correct. Count Warnings: 0")));
    const QStringList lines = progressLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Start compile"));
    EXPECT_EQ(lines.last(), QStringLiteral("Complete compile"));
    EXPECT_TRUE(lines.contains(QStringLiteral("job1 Generate mashine code.")));
    EXPECT_EQ(script.calls, (QStringList{"prepareCompile", "afterCompile"}));
    EXPECT_EQ(script.compiled, QStringList{script.body});
    EXPECT_FALSE(dialog->scriptTabs->isModified());
    EXPECT_EQ(dialog->currentInstruction, -1);
    EXPECT_TRUE(dialog->scriptTabs->debugInfo.contains(&script));
    // The listing must be absent here, or its presence after the second compile would not prove
    // that the tick box caused it.
    EXPECT_FALSE(QFile::exists(dof("job1.asm")));

    // Same again with the listing box ticked.
    dialog->buildAsmCheck->setChecked(true);
    EXPECT_EQ(checkSyntax(), 1);
    EXPECT_TRUE(QFile::exists(dof("job1.asm")));
}

TEST_F(CompileJob, ErrorsAreListedAndLeaveTheTabUncompiled)
{
    JobScript script(QStringLiteral("PROGRAM bad\nx := ;\nEND_PROGRAM\n"));
    openWindow(false, &script);
    // The extra space makes the tab differ from the script. A successful compile would clear the
    // modified state, so it must still be set after the failed one.
    dialog->scriptTabs->editors.first()->setText(script.body + QStringLiteral(" "));
    QSignalSpy raised(dialog.get(), &ExpressionDialog::dock_errosWidgetRaiseSig);

    EXPECT_EQ(checkSyntax(), 0);
    // Waits for a first entry before the next line calls last(), which must not be used on an
    // empty list.
    QTRY_VERIFY(!messages().isEmpty());
    QTRY_VERIFY(messages().last().startsWith(QStringLiteral("Errors!!! Count Errors: ")));
    EXPECT_GE(messages().size(), 2) << "each message, then the summary";
    EXPECT_GE(raised.count(), 1);
    EXPECT_TRUE(script.compiled.isEmpty());
    EXPECT_TRUE(dialog->scriptTabs->isModified());
    EXPECT_EQ(progressLines().last(), QStringLiteral("Complete compile"));
}

// A library without a module is compiled first, from its own text; one that
// does not compile stops the job before the script is compiled.
TEST_F(CompileJob, LibraryWithoutModuleIsCompiledFirst)
{
    const struct
    {
        const char* library;
        int result;
        const char* firstMessage;
    } cases[] = {
        {"FUNCTION f : int32\nResult := 1;\nEND_FUNCTION\n", 1, "All correct."},
        {"FUNCTION f : int32\nResult := ;\nEND_FUNCTION\n", 0, "Library Gone does not compile: 2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        // Both rounds share one project folder. A module left by the first round would keep the
        // second from having to compile the library, so its error would not show.
        QFile::remove(dof("DOF_Gone.ubjson"));
        QFile::remove(dof("DOF_job1.ubjson"));
        JobScript library(QString::fromLatin1(c.library), QStringLiteral("Gone"));
        JobScript script(QString::fromLatin1(kHello));
        script.libraries << &library;
        openWindow(false, &script);
        QSignalSpy raised(dialog.get(), &ExpressionDialog::dock_errosWidgetRaiseSig);

        EXPECT_EQ(checkSyntax(), c.result);
        QTRY_VERIFY(!messages().isEmpty());
        EXPECT_FALSE(messages().filter(QLatin1String(c.firstMessage)).isEmpty()) << messages().join('\n').toStdString();
        EXPECT_EQ(QFile::exists(dof("DOF_Gone.ubjson")), c.result == 1);
        EXPECT_EQ(QFile::exists(dof("DOF_job1.ubjson")), c.result == 1);
        if (c.result == 0) {
            EXPECT_EQ(raised.count(), 1);
            EXPECT_TRUE(script.calls.isEmpty()) << "nothing compiled";
        } else {
            EXPECT_EQ(library.compiled, QStringList{library.body});
        }
        // Closes the window while this round's script and library still exist; both are destroyed
        // at the end of the loop body.
        dialog.reset();
    }
}

// Libraries that reach themselves through their own libraries cannot all be
// built: the job names the loop, compiles nothing and writes no module.
// Libraries shared without a loop are each built once.
TEST_F(CompileJob, LibrariesThatUseEachOtherAreRefused)
{
    const char kLibrary[] = "FUNCTION f%1 : int32\nResult := 1;\nEND_FUNCTION\n";
    // In "below the first" the path is A, B, C, B. The loop starts at B, so the message must leave
    // out A although the search came through it.
    const struct
    {
        const char* name;
        // Uses of each library, "A>B" for A using B.
        QStringList uses;
        const char* loop; // empty: the job compiles
    } cases[] = {
        {"two", {"A>B", "B>A"}, "A -> B -> A"},
        {"self", {"A>A"}, "A -> A"},
        {"three", {"A>B", "B>C", "C>A"}, "A -> B -> C -> A"},
        {"below the first", {"A>B", "B>C", "C>B"}, "B -> C -> B"},
        {"shared", {"A>B", "A>C", "B>C"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Modules left by the previous case would count as already built and spoil both the
        // empty-folder check and the built-once check.
        QDir(dof(QString())).removeRecursively();
        std::map<QString, std::unique_ptr<JobScript>> libraries;
        for (const char* id : {"A", "B", "C"}) {
            const QString name = QLatin1String(id);
            libraries[name] = std::make_unique<JobScript>(QString::fromLatin1(kLibrary).arg(name), name);
        }
        // "A>B" is cut at the sign: part 0 is the user A, part 1 the used library B.
        for (const QString& use : c.uses)
            libraries[use.section('>', 0, 0)]->libraries << libraries[use.section('>', 1, 1)].get();
        JobScript script(QString::fromLatin1(kHello));
        // The script names A alone; B and C can be reached only through the uses of the case.
        script.libraries << libraries[QStringLiteral("A")].get();

        ScriptCompileJob job(wrapper.get(), QStringLiteral("job1"));
        const bool ran = job.run({{script.body, &script}});
        if (*c.loop) {
            EXPECT_FALSE(ran);
            EXPECT_EQ(job.libraryError, QStringLiteral("Libraries use each other: ") + QLatin1String(c.loop));
            EXPECT_TRUE(script.calls.isEmpty()) << "nothing compiled";
            EXPECT_TRUE(QDir(dof(QString())).entryList(QDir::Files).isEmpty());
            for (const auto& library : libraries)
                EXPECT_TRUE(library.second->compiled.isEmpty()) << library.first.toStdString();
        } else {
            EXPECT_TRUE(ran) << job.libraryError.toStdString();
            EXPECT_TRUE(job.compileResult) << ScriptCompileJob::errorText(*wrapper).toStdString();
            for (const auto& library : libraries) {
                EXPECT_TRUE(QFile::exists(dof("DOF_" + library.first + ".ubjson"))) << library.first.toStdString();
                // In "shared" C is used by both A and B, so a size of 1 shows that the second path
                // to it did not build it again.
                EXPECT_EQ(library.second->compiled.size(), 1) << library.first.toStdString();
            }
        }
    }
}

TEST_F(CompileJob, WindowWithoutEditorsOnlyOpensAndClosesTheDialog)
{
    openWindow(false, nullptr);
    // Without editors there is no text to compile, yet the job still has to open and close the
    // progress log and finish with 0.
    dialog->scriptTabs->editors.clear();
    EXPECT_EQ(checkSyntax(), 0);
    EXPECT_EQ(progressLines(), (QStringList{"Start compile", "Complete compile"}));
    EXPECT_FALSE(QDir(project.filePath(QStringLiteral("scripts"))).exists());
}

// The expression window compiles "_Result:=" + the text; the source copy
// keeps it as typed, the compiled text lowers it outside quotes.
TEST_F(CompileJob, ModalWindowPrefixesTheExpression)
{
    JobScript script(QStringLiteral("A+B+LEN('MiX')"));
    openWindow(true, &script, QStringLiteral("expr7"));
    // The result is not checked: A and B are declared nowhere here, and the test needs just the
    // saved source.
    checkSyntax();
    QFile source(project.filePath(QStringLiteral("scripts/DOF/SRC/expr7.scl")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(source.readAll()), QStringLiteral("_Result:=A+B+LEN('MiX')"));
    EXPECT_EQ(lowerOutsideQuotes(QStringLiteral("_Result:=A+B+LEN('MiX')")),
              QStringLiteral("_result:=a+b+len('MiX')"));
}

// Escape in the progress dialog cancels a long compile: the job reports the
// generator's cancel text and the dialog closes.
TEST_F(CompileJob, EscapeCancelsTheCompile)
{
    // The 20000 assignments keep the compiler busy long enough for the timer below to catch it at
    // work.
    QString body = QStringLiteral("PROGRAM big\nVAR x : INT; END_VAR\n");
    for (int i = 0; i < 20000; ++i)
        body += QStringLiteral("x := x + %1;\n").arg(i);
    body += QStringLiteral("END_PROGRAM\n");
    JobScript script(body);
    openWindow(false, &script);

    bool shot = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        CompileProgress* progress = dialog->compileProgress;
        // The second progress line shows that the job has got beyond its start; until then each
        // tick returns and the next one looks again.
        if (!progress->isVisible() || progressLines().size() < 2)
            return;
        // Stopped before the key press so that a later tick cannot send a second Escape.
        press.stop();
        const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        shot = progress->grab().save(folder + QStringLiteral("/compile_progress_mid_compile.png"));
        QTest::keyClick(progress, Qt::Key_Escape);
        // Escape just asks for the cancel. The dialog stays up until the job has ended, and
        // checkSyntax confirms that it is hidden then.
        EXPECT_TRUE(progress->isVisible()) << "Escape does not close the dialog";
    });
    press.start(1);

    EXPECT_EQ(checkSyntax(), 0);
    EXPECT_TRUE(shot);
    QTRY_VERIFY(!messages().isEmpty());
    const QString all = messages().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Code generation user abort"))
                || all.contains(QStringLiteral("user break")))
        << all.toStdString();
    EXPECT_FALSE(QFile::exists(dof("DOF_job1.ubjson")));

    // The next compile is not cancelled by the old request.
    script.body = QString::fromLatin1(kHello);
    dialog->scriptTabs->editors.first()->setText(script.body);
    EXPECT_EQ(checkSyntax(), 1);
}

// Two editors: the second one's record is compiled first, the first editor's
// script is the main one and its module is what remains.
TEST_F(CompileJob, FirstEditorIsTheMainScriptCompiledLast)
{
    JobScript main(QStringLiteral("PROGRAM first\nwriteln('first');\nEND_PROGRAM\n"));
    JobScript second(QStringLiteral("PROGRAM second\nwriteln('second');\nEND_PROGRAM\n"));
    openWindow(false, &main);
    dialog->scriptTabs->addScript(&second);
    ASSERT_EQ(dialog->scriptTabs->editors.size(), 2);

    EXPECT_EQ(checkSyntax(), 1);
    EXPECT_EQ(main.calls, (QStringList{"prepareCompile", "afterCompile"}));
    EXPECT_TRUE(second.calls.isEmpty());
    // The source copy is named after the job's id, so a later compile replaces an earlier one.
    // Finding the main text here shows that it was compiled last.
    QFile source(project.filePath(QStringLiteral("scripts/DOF/SRC/job1.scl")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(source.readAll()), main.body);
    // The texts are kept in the order of the editors, which is the reverse of the order of
    // compiling.
    EXPECT_EQ(dialog->compileTexts, (QStringList{main.body, second.body}));
}

// An exception out of the compile is reported and still closes the dialog.
TEST_F(CompileJob, ExceptionIsReportedAndClosesTheDialog)
{
    // The empty directory provider is what makes the compile throw. The wrapper has to be replaced
    // before openWindow, which hands its raw pointer to the window.
    wrapper = std::make_unique<PascalWrapper>(PascalWrapper::ProjectDirectoryProvider(), &llvmBackEnd);
    JobScript script(QString::fromLatin1(kHello));
    openWindow(false, &script);
    EXPECT_EQ(checkSyntax(), 0);
    QTRY_COMPARE(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Unk error in compile: ")));
    EXPECT_EQ(progressLines().last(), QStringLiteral("Complete compile"));
}

// Destroying the window while a job waits for a GUI step never deadlocks.
TEST(CompileThreadsTest, HandOffRunsOnGuiThreadOrGivesUp)
{
    QObject context;
    std::atomic<bool> giveUp{false};
    // A plain bool is enough, since the step that writes it runs on the thread that reads it.
    bool ranOnGui = false;
    // Written by the worker, read here after it ended: Qt's wait on a thread
    // is not seen by ThreadSanitizer, the atomic is.
    std::atomic<bool> handedOff{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        handedOff = CompileThreads::runOnGuiThread(&context, &giveUp, [&] {
            ranOnGui = QThread::currentThread() == context.thread();
        });
    }));
    worker->start();
    // Waits by handling events, because the step can run only from this thread's event loop; a
    // blocking wait() would hold it up.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    EXPECT_TRUE(handedOff);
    EXPECT_TRUE(ranOnGui);

    // The GUI thread blocks in wait() as the window's destructor does.
    bool ran = false;
    std::atomic<bool> posted{false};
    worker.reset(QThread::create([&] {
        // Set before the call, so the give-up may come before or after the step is queued. The
        // result must be false in both cases.
        posted = true;
        handedOff = CompileThreads::runOnGuiThread(&context, &giveUp, [&] { ran = true; });
    }));
    worker->start();
    // Yields without handling events; otherwise the step could run here before giveUp is set.
    while (!posted)
        QThread::yieldCurrentThread();
    giveUp = true;
    // No events are handled during this wait, so the worker has to notice giveUp by itself. The
    // test stops on failure, since checking further while the thread runs makes no sense.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_FALSE(handedOff);
    // Gives a step that is still queued its chance to run, so that the check below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran) << "a step given up on never runs later";

    // Already on the context's thread: runs at once.
    ran = false;
    // giveUp is still true from above, and the step runs all the same: on the context's own thread
    // there is nothing to wait for.
    EXPECT_TRUE(CompileThreads::runOnGuiThread(&context, &giveUp, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(CompileJob, DestroyingTheWindowMidCompileReturns)
{
    QString body = QStringLiteral("PROGRAM big\nVAR x : INT; END_VAR\n");
    for (int i = 0; i < 2000; ++i)
        body += QStringLiteral("x := x + %1;\n").arg(i);
    body += QStringLiteral("END_PROGRAM\n");
    JobScript script(body);
    openWindow(false, &script);
    dialog->scriptTabs->saveAll();
    wrapper->setProgressCallback(dialog->compileProgress->progressCallback());
    // Started directly, because compileScripts returns with the progress dialog already hidden,
    // when there would be no running compile to interrupt. The two lines above do the preparation
    // by hand.
    dialog->doCompile();
    // Waits until progress is pending, so that the window is destroyed in the middle of the
    // compile and not before it begins.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->compileProgress->pendingCount() > 0, 10000);
    dialog.reset(); // cancels, then joins the worker
    // The script object keeps the callback of the gone dialog: harmless.
    EXPECT_TRUE(wrapper->compileSource(QString::fromLatin1(kHello), QStringLiteral("after")));
}

} // namespace
