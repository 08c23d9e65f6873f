// The window's compile: the GUI-thread slot and the job on the worker thread.

#include "ExpressionDialog.h"

#include "CompileDebugTables.h"
#include "CompileProgress.h"
#include "CompileThreads.h"
#include "ScriptCompileJob.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"

#include <ExtQVariant.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QTextStream>

#include <exception>

// Runs one compile of the window's scripts, split between two threads. The GUI slot saves the
// tabs, prepares the wrapper, requests the job with doCompile and then blocks in the progress
// dialog, so its true does not tell whether the build succeeded. The worker job copies the editor
// texts, builds them, works on its own copy of the wrapper's registry and then fills the models
// and debug tables. Editors, tabs and models are touched only inside onGui steps, while panel
// lines travel as signals. CompletionGuard ends the dialog's wait.
bool ExpressionDialog::compileScripts()
{
    if (scriptTabs)
        scriptTabs->saveAll();
    if (pascalWrapper) {
        // Both settings have to be in place before doCompile is emitted, because the worker may
        // start building at once.
        pascalWrapper->generateAsm = buildAsmCheck && buildAsmCheck->isChecked();
        pascalWrapper->setProgressCallback(compileProgress->progressCallback());
    }
    compileProgress->clearLog();
    // The request must precede exec(), which blocks; with the two swapped, the dialog would wait
    // for a job nobody had asked for.
    emit doCompile();
    compileProgress->exec();
    return true;
}

namespace {

// Posts the finished state however the job ends; that closes the dialog.
class CompletionGuard
{
public:
    explicit CompletionGuard(CompileProgress* progress) : progress(progress) {}
    // Runs on early returns as well as on normal ends. Without this report compileScripts() would
    // stay blocked in exec().
    ~CompletionGuard()
    {
        if (progress)
            progress->reportState(2, QCoreApplication::translate("ExpressionDialog", "Complete compile"));
    }
    // A copy would report completion a second time from its own destructor.
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

private:
    CompileProgress* progress;
};

} // namespace

// Returns true only when neither the compile messages nor the externals check counted an error.
// Each stage returns false on failure, so later stages can rely on the earlier ones having
// finished.
bool ExpressionDialog::compileInThread()
{
    if (compileProgress)
        compileProgress->reportState(0, tr("Start compile"));
    // Declared outside the try block, so it is destroyed after the catch handlers have emitted
    // their message and completion is reported last.
    CompletionGuard guard(compileProgress);

    // Runs a step on the GUI thread and waits for it; false once the window
    // is being destroyed.
    auto onGui = [this](const std::function<void()>& fn) {
        // The step may capture locals by reference because the call waits for it. A false result
        // must end the job, since the window's members are about to go away.
        return CompileThreads::runOnGuiThread(this, &shuttingDown, fn);
    };

    bool result = false;
    try {
        QList<ScriptCompileJob::Source> editors;
        if (!onGui([&] {
                compileTexts.clear();
                if (!scriptTabs)
                    return;
                for (ScriptRedactorSci* editor : qAsConst(scriptTabs->editors)) {
                    // The text is stored twice in the same order: for the job, and in
                    // compileTexts, whose index is the tab index that tabLineOffsets() uses on
                    // this thread.
                    editors.append({editor->text(), editor->script});
                    compileTexts.append(editors.last().text);
                }
            }))
            return false;
        if (editors.isEmpty() || !pascalWrapper)
            return false;

        ScriptCompileJob job(pascalWrapper, scriptId);
        job.expression = modal;
        if (!job.run(editors)) {
            // Only a library error brings its own line here; when the text is empty the job ends
            // without adding a message.
            if (!job.libraryError.isEmpty()) {
                emit printBuildMessageTextSig(true, AST::CodeMessage::Error, job.libraryError);
                emit dock_errosWidgetRaiseSig();
            }
            return false;
        }
        const QList<ScriptTextInterface*> scripts = job.scripts;

        *externalRegistry = *pascalWrapper->externalRegistry();

        emit ClearIRErrorListSig();
        if (!onGui([&] {
                // Positions and stack contents of the previous program are dropped before the new
                // one is examined.
                currentInstruction = -1;
                if (scriptTabs)
                    scriptTabs->clearDebugInfo();
                if (stackModel)
                    stackModel->resetFrom(RuntimeNode());
            }))
            return false;

        // A build error ends the job before checkErrorList(), so its single line is shown instead
        // of the message list.
        const QString buildError = pascalWrapper->buildError();
        if (!buildError.isEmpty()) {
            emit printBuildMessageTextSig(true, AST::CodeMessage::Error, buildError);
            emit dock_errosWidgetRaiseSig();
            return false;
        }

        // Warnings do not count: 0 errors and 3 warnings still give true and let the stages below
        // run.
        const bool messagesClean = checkErrorList(CheckCompile);
        if (messagesClean) {
            // These go into the window's own registry copy, and must be there before
            // checkExternals() looks at it.
            registerStandardFunctions(externalRegistry.get());
            registerMessageFunctions(externalRegistry.get());

            RuntimeNode tree;
            pascalWrapper->fillRuntimeModel(tree);
            if (!onGui([&] {
                    if (variablesModel)
                        variablesModel->resetFrom(tree);
                    if (registryModel) {
                        registryModel->resetFrom(tree);
                        // The model has to hold the new tree before it is applied to the registry.
                        registryModel->applyToRegistry(*externalRegistry);
                    }
                }))
                return false;

            QString report;
            {
                QTextStream stream(&report);
                externalRegistry->errorStream = &stream;
                externalRegistry->checkExternals();
                // The registry keeps only a pointer to the local stream, so it is cleared before
                // the stream goes out of scope.
                externalRegistry->errorStream = nullptr;
            }
            externalRegistry->allocateStatics();
            externalRegistry->runLimit = 1000000;
            // Must be set before checkErrorList(CheckRun) below, which takes its lines from this
            // member.
            runDiagnostics = report;

            const std::vector<VmInstruction> program = externalRegistry->instructions;
            if (!onGui([&] {
                    if (scriptTabs)
                        fillDebugTables(*scriptTabs, program, scripts, instructionScopes);
                }))
                return false;

            result = checkErrorList(CheckRun);
        }

        // Errors in the messages leave the tabs marked uncompiled.
        if (!onGui([&] {
                if (!scriptTabs)
                    return;
                // Only the compile messages decide this. With no message errors but 2 lines from
                // checkExternals(), the mark is cleared although the job returns false.
                if (messagesClean)
                    scriptTabs->resetUncompiled();
                scriptTabs->showPosition(currentInstruction);
                scriptTabs->prepareDebugRecords();
            }))
            return false;
        return result;
    } catch (std::exception* e) {
        // This handler takes exceptions thrown as pointers, which the by-reference handler below
        // does not match.
        emit printBuildMessageTextSig(true, AST::CodeMessage::Error,
                                      QStringLiteral("Unk error in compile: ")
                                          + QString::fromUtf8(e ? e->what() : ""));
        return false;
    } catch (const std::exception& e) {
        emit printBuildMessageTextSig(true, AST::CodeMessage::Error,
                                      QStringLiteral("Unk error in compile: ")
                                          + QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        // Catches whatever is not a std::exception, so that nothing propagates out of the job into
        // the worker thread's caller.
        emit printBuildMessageTextSig(true, AST::CodeMessage::Error,
                                      QStringLiteral("Unk error in compile: unknown exception"));
        return false;
    }
}
