// The window's compile: the GUI-thread slot and the job on the worker thread.

#include "ExpressionDialog.h"

#include "CompileDebugTables.h"
#include "CompileProgress.h"
#include "CompileThreads.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"
#include "script/ScriptPaths.h"
#include "semantics/DOFLoaderCompileTime.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"

#include <ExtQVariant.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QTextStream>

#include <cstdio>
#include <exception>

bool ExpressionDialog::compileScripts()
{
    if (scriptTabs)
        scriptTabs->saveAll();
    if (pascalWrapper) {
        pascalWrapper->generateAsm = buildAsmCheck && buildAsmCheck->isChecked();
        pascalWrapper->setProgressCallback(compileProgress->progressCallback());
    }
    compileProgress->clearLog();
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
    ~CompletionGuard()
    {
        if (progress)
            progress->reportState(2, QCoreApplication::translate("ExpressionDialog", "Complete compile"));
    }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

private:
    CompileProgress* progress;
};

struct EditorSnapshot
{
    QString text;
    ScriptTextInterface* script = nullptr;
};

} // namespace

bool ExpressionDialog::compileInThread()
{
    if (compileProgress)
        compileProgress->reportState(0, tr("Start compile"));
    CompletionGuard guard(compileProgress);

    // Runs a step on the GUI thread and waits for it; false once the window
    // is being destroyed.
    auto onGui = [this](const std::function<void()>& fn) {
        return CompileThreads::runOnGuiThread(this, &shuttingDown, fn);
    };

    bool result = false;
    try {
        ExtQVariant records;
        records.makeList();
        QList<ScriptTextInterface*> scripts;

        QList<EditorSnapshot> editors;
        if (!onGui([&] {
                compileTexts.clear();
                if (!scriptTabs)
                    return;
                for (ScriptRedactorSci* editor : qAsConst(scriptTabs->editors)) {
                    editors.append({editor->text(), editor->script});
                    compileTexts.append(editors.last().text);
                }
            }))
            return false;
        if (editors.isEmpty() || !pascalWrapper)
            return false;

        pascalWrapper->clearLibraries();
        pascalWrapper->resetSymbols();
        const QByteArray folder = ScriptPaths::dofFolder(pascalWrapper->projectDirectory().toUtf8());

        for (int i = editors.size() - 1; i >= 0; --i) {
            const EditorSnapshot& editor = editors.at(i);
            // An editor whose script is gone has nothing to compile.
            if (!editor.script)
                continue;
            for (ScriptTextInterface* library : editor.script->usedLibraries()) {
                if (!library)
                    continue;
                QByteArray errors;
                DOFLoaderCompileTime loader(pascalWrapper->symbolTable());
                if (!loader.load(folder, library->libraryId.toUtf8(), errors)) {
                    emit printBuildMessageTextSig(true, AST::CodeMessage::Error,
                                                  QString::fromUtf8(errors));
                    emit dock_errosWidgetRaiseSig();
                    return false;
                }
                pascalWrapper->addLibrary(library->libraryId);
            }
            QString text = editor.text;
            if (modal)
                text.prepend(QStringLiteral("_Result:="));
            ExtQVariant record;
            record["text"] = lowerOutsideQuotes(text);
            record["textSRC"] = text;
            record["scriptId"] = scriptId;
            record["uncompiledChanges"] = QStringLiteral("1");
            records.append(record);
            scripts.append(editor.script);
        }
        if (scripts.isEmpty())
            return false;

        ScriptTextInterface* mainScript = scripts.last();
        mainScript->prepareCompile();
        pascalWrapper->compile(records);
        mainScript->afterCompile();

        *externalRegistry = *pascalWrapper->externalRegistry();
        qDebug() << "vm size:" << externalRegistry->instructions.size();

        emit ClearIRErrorListSig();
        if (!onGui([&] {
                currentInstruction = -1;
                if (scriptTabs)
                    scriptTabs->clearDebugInfo();
                if (stackModel)
                    stackModel->resetFrom(RuntimeNode());
            }))
            return false;

        const QString buildError = pascalWrapper->buildError();
        if (!buildError.isEmpty()) {
            emit printBuildMessageTextSig(true, AST::CodeMessage::Error, buildError);
            emit dock_errosWidgetRaiseSig();
            return false;
        }

        const bool messagesClean = checkErrorList(CheckCompile);
        if (messagesClean) {
            registerStandardFunctions(externalRegistry.get());
            registerMessageFunctions(externalRegistry.get());

            RuntimeNode tree;
            pascalWrapper->fillRuntimeModel(tree);
            if (!onGui([&] {
                    if (variablesModel)
                        variablesModel->resetFrom(tree);
                    if (registryModel) {
                        registryModel->resetFrom(tree);
                        registryModel->applyToRegistry(*externalRegistry);
                    }
                }))
                return false;

            QString report;
            {
                QTextStream stream(&report);
                externalRegistry->errorStream = &stream;
                externalRegistry->checkExternals();
                externalRegistry->errorStream = nullptr;
            }
            externalRegistry->allocateStatics();
            externalRegistry->runLimit = 1000000;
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
                if (messagesClean)
                    scriptTabs->resetUncompiled();
                scriptTabs->showPosition(currentInstruction);
                scriptTabs->prepareDebugRecords();
            }))
            return false;
        return result;
    } catch (std::exception* e) {
        std::fputs("catch(std::exception* e)\n ", stdout);
        std::fflush(stdout);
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
        emit printBuildMessageTextSig(true, AST::CodeMessage::Error,
                                      QStringLiteral("Unk error in compile: unknown exception"));
        return false;
    }
}
