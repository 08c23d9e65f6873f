// The dialog's compile, run and step: the editors' texts go through the
// script object to VM code, the program is copied into the dialog's VM,
// linked and mapped back to the editors' lines; runs and steps go through
// the local or the remote debugger, whose answer comes back in
// updateOutputs.

#include "ExpressionDialog.h"

#include "ScriptRedactor.h"
#include "ScriptTabs.h"

#include "ScriptDebugger.h"
#include "ScriptVm.h"
#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"
#include "vm/HostFunctions.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"
#include "vm/VmSourceMaps.h"

#include <ExtQVariant.h>

#include <QDebug>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

namespace VmEditor {

namespace {

// The expression mode's prefix; the editor does not show it.
const char* const ResultPrefix = "_Result:=";
constexpr qint32 DialogStepLimit = 1000000;
// The longest a compile, run or step waits for an outstanding answer. A
// local call ends within its step budget; a remote one ends with its
// connection at the latest.
constexpr int AnswerWaitMs = 60000;

ScriptVariant int32Value(qint32 n)
{
    ScriptVariant v;
    v.kind = KindInt32;
    v.storeInt32(n);
    return v;
}

ScriptVariant emptyArray()
{
    return ScriptVariant(std::uint8_t(KindArray));
}

// Waits until the answer of the outstanding request has been shown. The
// user's input stays queued meanwhile, so nothing else starts; true when
// no request is outstanding any more.
bool waitForAnswer(ExpressionDialog* dialog)
{
    if (!dialog->isRequestOutstanding())
        return true;
    QEventLoop loop;
    QObject::connect(dialog, &ExpressionDialog::outputsUpdated, &loop, &QEventLoop::quit);
    QTimer::singleShot(AnswerWaitMs, &loop, &QEventLoop::quit);
    dialog->runNestedLoop(loop, QEventLoop::ExcludeUserInputEvents);
    if (!dialog->isRequestOutstanding())
        return true;
    // The VM may still be in use.
    qDebug() << "ExpressionDialog: no answer from the debugger yet";
    return false;
}

} // namespace

bool ExpressionDialog::compile()
{
    if (!waitForAnswer(this))
        return false;
    if (!scriptTabs || scriptTabs->editors.isEmpty() || !scriptObject || !vm)
        return false;

    // Reverse tab order: an instruction's script index counts from the last tab.
    ExtQVariant records;
    records.makeList();
    QList<ScriptTextInterface*> scripts;
    for (int i = scriptTabs->editors.size() - 1; i >= 0; --i) {
        ScriptRedactor* editor = scriptTabs->editors[i];
        QString text = editor->toPlainText();
        if (expressionMode)
            text.prepend(QLatin1String(ResultPrefix));
        ExtQVariant record;
        record.makeMap();
        record[QStringLiteral("text")] = text;
        records.append(record);
        scripts.append(editor->script());
    }

    bool result = false;
    do {
        if (ScriptTextInterface* first = scriptTabs->editors.first()->script())
            first->prepareCompile();
        scriptObject->setCodeTarget(PascalWrapper::VmCode);
        // Errors are judged from the messages below.
        scriptObject->compile(records);

        scriptObject->copyProgramTo(*vm);
        qDebug() << "vm size:" << int(vm->instructions.size());

        if (messagesList)
            messagesList->clear();
        pc = -1;
        pcToScope.clear();
        pcToStackTree.clear();
        scriptTabs->clearDebugMaps();
        if (stackModel)
            stackModel->resetFrom(RuntimeNode());

        if (!checkErrorList(CheckCompile))
            break;

        registerStandardFunctions(vm.get());
        registerMessageFunctions(vm.get());

        RuntimeNode tree;
        scriptObject->fillRuntimeModel(tree);
        if (variablesModel)
            variablesModel->resetFrom(tree);

        // The external variables get storage of the dialog's own; the
        // views get their values from the debugger's answers.
        externalStorage.clear();
        vm->packExternals(externalStorage);
        QString linkText;
        {
            QTextStream linkStream(&linkText);
            vm->errorStream = &linkStream;
            vm->linkExternals();
            linkStream.flush();
            vm->errorStream = nullptr;
        }
        vm->allocateStatics();
        vm->runLimit = DialogStepLimit;
        errorText = linkText;

        const VmSourceMaps maps = buildVmSourceMaps(vm->instructions, scripts.size());
        for (auto it = maps.pcMap.cbegin(); it != maps.pcMap.cend(); ++it) {
            ScriptPosition position;
            position.line = it.value().line;
            position.script = scripts.value(it.value().script);
            scriptTabs->pcMap.insert(it.key(), position);
        }
        for (auto it = maps.scripts.cbegin(); it != maps.scripts.cend(); ++it) {
            ScriptTextInterface* script = scripts.value(it.key());
            if (!script)
                continue;
            ScriptDebugRecord& record = scriptTabs->record(script);
            record.linePcs = it.value().linePcs;
            record.lineMap = it.value().lineMap;
        }
        pcToScope = maps.pcToScope;
        // The scopes last only until the script object compiles again.
        std::map<ObjScope*, std::shared_ptr<const RuntimeNode>> scopeTrees;
        pcToStackTree.assign(pcToScope.size(), nullptr);
        for (size_t i = 0; i < pcToScope.size(); ++i) {
            ObjScope* scope = pcToScope[i];
            if (!scope)
                continue;
            std::shared_ptr<const RuntimeNode>& kept = scopeTrees[scope];
            if (!kept) {
                auto scopeTree = std::make_shared<RuntimeNode>();
                scriptObject->fillRuntimeModelScope(*scopeTree, scope);
                kept = std::move(scopeTree);
            }
            pcToStackTree[i] = kept;
        }

        result = checkErrorList(CheckRun);
    } while (false);

    scriptTabs->resetUncompiled();
    scriptTabs->setCurrentPc(pc);
    scriptTabs->refreshEditors(true);
    return result;
}

void ExpressionDialog::doRun(int mode)
{
    if (!waitForAnswer(this))
        return;
    if (!scriptTabs || !vm)
        return;
    if (scriptTabs->anyUncompiled() && !compile())
        return;
    const bool remote = remoteDebugButton && remoteDebugButton->isChecked();
    if (!remote && !vm->ready)
        return;

    if (messagesList)
        messagesList->clear();
    if (pc < 0) {
        outputText.clear();
        errorText.clear();
    }
    const bool skipCalls = skipCallsButton && skipCallsButton->isChecked();

    // The first instruction of each breakpoint's line.
    ScriptVariant breakpoints = emptyArray();
    for (ScriptRedactor* editor : qAsConst(scriptTabs->editors)) {
        ScriptTextInterface* script = editor->script();
        const auto found = scriptTabs->debugRecords.constFind(script);
        if (found == scriptTabs->debugRecords.cend())
            continue;
        for (int line : found.value().breakpoints) {
            QList<int> indexes = found.value().linePcs.values(line + 1);
            if (indexes.isEmpty())
                continue;
            std::sort(indexes.begin(), indexes.end());
            breakpoints.items.push_back(int32Value(indexes.first()));
        }
    }

    ScriptDebugger* debugger = remote ? remoteDebugger.get() : localDebugger.get();
    if (!debugger)
        return;

    bool sent = false;
    if (mode == RunNormal) {
        if (variablesModel)
            variablesModel->writeValuesByName(debugContext);
        sent = debugger->clientRun(debugContext, breakpoints, emptyArray());
    } else if (mode == RunStep) {
        ScriptPosition position;
        position.line = 0;
        const auto at = scriptTabs->pcMap.constFind(pc);
        if (at != scriptTabs->pcMap.cend())
            position = at.value();
        ScriptVariant stepPcs = emptyArray();
        if (position.script) {
            for (int index : scriptTabs->lineValues(position.script, position.line))
                stepPcs.items.push_back(int32Value(index));
        }
        qDebug() << "clientRunStep: _pc=" << pc << "curLine=" << position.line << "breakpoints="
                 << QString::fromStdString(breakpoints.toText(false, false, ScriptVariant::MaxDepth));
        if (variablesModel)
            variablesModel->writeValuesByName(debugContext);
        sent = debugger->clientRunStep(debugContext, breakpoints, stepPcs, skipCalls);
    } else {
        return;
    }

    if (!sent) {
        errorText = QStringLiteral("Could not connect to debugger.");
        checkErrorList(CheckRun);
        return;
    }
    setRequestOutstanding(true);
}

void ExpressionDialog::doRun()
{
    doRun(RunNormal);
}

void ExpressionDialog::doDebugStep()
{
    doRun(RunStep);
}

} // namespace VmEditor
