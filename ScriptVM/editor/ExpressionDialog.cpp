/*
 * Runs the editor window for scripts and expressions, with a VM and debuggers of its own. Results
 * arrive on a worker thread, cross to the window's thread through the queued updateOutputsSig and
 * are shown by updateOutputs, which also ends the outstanding request. While a request is out, the
 * run controls are disabled. In expression mode showEditor blocks in a nested event loop, which
 * closing, the script's destruction and releaseWhenShown all end. Teardown order matters: debugger
 * threads end before the VM, and editors and models go before the script object.
 */
#include "ExpressionDialog.h"

#include "ScriptDebugger.h"
#include "ScriptRedactor.h"
#include "ScriptTabs.h"
#include "ScriptVm.h"

#include <scripts/ScriptTextInterface.h>
#include <script/PascalWrapper.h>
#include <vm/RuntimeNode.h>
#include <vm/RuntimeNodeModel.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <atomic>

namespace VmEditor {

namespace {

// Each dialog's local debugger listens on a name of its own.
std::atomic<int> channelNumber{0};
// Names taken by something else in the process are skipped, a few times.
constexpr int ChannelNameAttempts = 64;

// The object name is what QMainWindow's saveState and restoreState know a dock by, so a layout
// saved under another name would not apply to it. The dock takes ownership of content.
QDockWidget* makeDock(QMainWindow* window, const QString& title, const char* objectName, QWidget* content)
{
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(QLatin1String(objectName));
    dock->setWidget(content);
    return dock;
}

} // namespace

const char* const ExpressionDialog::LocalContext = "local";

ExpressionDialog::ExpressionDialog(bool expressionMode, QWidget* parent)
    : QMainWindow(parent), expressionMode(expressionMode)
{
    // The queued updateOutputsSig carries ScriptVariant arguments, and Qt can only queue types
    // registered with it.
    qRegisterMetaType<ScriptVariant>();
    setWindowTitle(expressionMode ? tr("Expression editor") : tr("Script editor"));
    setObjectName(QStringLiteral("ExpressionDialog"));

    errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    infoIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* toolRow = new QWidget(central);
    setupButtons(toolRow);
    scriptTabs = new ScriptTabs(central);
    layout->addWidget(toolRow);
    layout->addWidget(scriptTabs, 1);
    setCentralWidget(central);
    connect(scriptTabs, &ScriptTabs::savedSig, this, [this] { m_saved = true; });

    // Docks before debuggers: updateOutputs writes into the views and models made here.
    setupDocks();
    setupDebuggers();
}

ExpressionDialog::~ExpressionDialog()
{
    // Going already: the close wait below must not ask for it again.
    m_deleteWhenShown = false;
    // Must run while the VM and the debuggers still exist, as it asks the VM to stop and waits for
    // the answer.
    finishOutstandingRequest();
    shutDownDebuggers();
    // The models may hold bindings into the VM's registry.
    variablesModel->detachRegistry();
    stackModel->detachRegistry();
    // Only after shutDownDebuggers, because the local debugger was given a bare pointer to this
    // VM.
    vm.reset();
    if (m_editedScript)
        m_editedScript->removeListener(this);
    // Editors and variable trees refer to the script object: they go first.
    scriptTabs->removeAllScripts();
    delete variablesModel;
    variablesModel = nullptr;
    delete stackModel;
    stackModel = nullptr;
    if (ownsScriptObject)
        delete scriptObject;
    scriptObject = nullptr;
}

void ExpressionDialog::setupButtons(QWidget* toolRow)
{
    auto* row = new QHBoxLayout(toolRow);
    row->setContentsMargins(0, 0, 0, 0);

    runButton = new QPushButton(tr("Run"), toolRow);
    runButton->setToolTip(tr("Run (F9)"));
    connect(runButton, &QPushButton::clicked, this, [this] { doRun(); });

    stepButton = new QPushButton(tr("Do step"), toolRow);
    stepButton->setToolTip(tr("Do step (F5)"));
    connect(stepButton, &QPushButton::clicked, this, [this] { doDebugStep(); });

    runShortcut = new QShortcut(QKeySequence(Qt::Key_F9), this);
    // The key clicks the button and does not call doRun itself: click() does nothing on a disabled
    // button, so F9 is blocked during an outstanding request just like the mouse. F5 works the
    // same way.
    connect(runShortcut, &QShortcut::activated, runButton, &QPushButton::click);
    stepShortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(stepShortcut, &QShortcut::activated, stepButton, &QPushButton::click);

    skipCallsButton = new QPushButton(tr("Skip over calls"), toolRow);
    skipCallsButton->setCheckable(true);

    remoteDebugButton = new QPushButton(tr("Remote debug"), toolRow);
    remoteDebugButton->setCheckable(true);
    remoteDebugButton->hide();
    connect(remoteDebugButton, &QPushButton::toggled, this, &ExpressionDialog::connectRemote);

    remoteTargetCombo = new QComboBox(toolRow);
    remoteTargetCombo->hide();

    saveButton = new QPushButton(tr("Save"), toolRow);
    connect(saveButton, &QPushButton::clicked, this, &ExpressionDialog::save);
    closeButton = new QPushButton(tr("Close"), toolRow);
    connect(closeButton, &QPushButton::clicked, this, &ExpressionDialog::reject);

    row->addWidget(runButton);
    row->addWidget(stepButton);
    row->addWidget(skipCallsButton);
    row->addWidget(remoteDebugButton);
    row->addWidget(remoteTargetCombo);
    row->addStretch(1);
    row->addWidget(saveButton);
    row->addWidget(closeButton);
}

void ExpressionDialog::setupDocks()
{
    messagesList = new QListWidget(this);
    connect(messagesList, &QListWidget::itemActivated, this, &ExpressionDialog::goToMessage);
    connect(messagesList, &QListWidget::itemClicked, this, &ExpressionDialog::goToMessage);
    messagesDock = makeDock(this, tr("Messages"), "_errosWidget", messagesList);

    outputEdit = new QTextEdit(this);
    outputEdit->setReadOnly(true);
    outputDock = makeDock(this, tr("Program output"), "_standardOutput", outputEdit);

    variableView = new QTreeView(this);
    variablesModel = new RuntimeNodeModel(variableView);
    variableView->setModel(variablesModel);
    variablesDock = makeDock(this, tr("Variables"), "_variableView", variableView);

    stackView = new QTreeView(this);
    stackModel = new RuntimeNodeModel(stackView);
    stackView->setModel(stackModel);
    stackDock = makeDock(this, tr("Stack"), "_stackView", stackView);

    addDockWidget(Qt::BottomDockWidgetArea, messagesDock);
    addDockWidget(Qt::BottomDockWidgetArea, outputDock);
    tabifyDockWidget(messagesDock, outputDock);
    addDockWidget(Qt::RightDockWidgetArea, variablesDock);
    addDockWidget(Qt::RightDockWidgetArea, stackDock);
    tabifyDockWidget(variablesDock, stackDock);
    messagesDock->raise();
    variablesDock->raise();
}

void ExpressionDialog::setupDebuggers()
{
    vm = std::make_unique<ScriptVm>();
    localDebugger = std::make_unique<ScriptDebugger>();
    remoteDebugger = std::make_unique<ScriptDebugger>();

    // The callback runs on a connection's worker thread: it only forwards.
    const ScriptDebugger::ResultCallback callback =
        [this](const std::string& output, const std::string& diagnostics, const ScriptVariant& context,
               const ScriptVariant& internals, const ScriptVariant& stack, int stop) {
            onDebuggerResult(output, diagnostics, context, internals, stack, stop);
        };
    // Set before any connection exists, so that no result arrives without a receiver.
    localDebugger->setResultCallback(callback);
    remoteDebugger->setResultCallback(callback);
    connect(this, &ExpressionDialog::updateOutputsSig, this, &ExpressionDialog::updateOutputs,
            Qt::QueuedConnection);

    for (int attempt = 0; attempt < ChannelNameAttempts && !m_localReady; ++attempt) {
        // fetch_add returns the old number, so the first dialog in the process tries "local1" and
        // the next one a higher number. A name that cannot be listened on just costs one attempt.
        m_channelName = QStringLiteral("local") + QString::number(channelNumber.fetch_add(1) + 1);
        m_localReady = localDebugger->listenMemory(m_channelName.toStdString());
    }
    if (!m_localReady) {
        // An empty name together with m_localReady false marks a dialog whose local debugger has
        // neither target nor connection.
        m_channelName.clear();
        return;
    }
    localDebugger->addTarget(vm.get(), LocalContext);
    localDebugger->connectMemory(LocalContext, m_channelName.toStdString());
    // A run starts from the values the Variables view gives.
    localDebugger->setApplyValues(true);
}

// Runs on a worker thread, so it touches no widget or field. Qt copies the arguments into the
// queued event, which therefore does not depend on the references passed in. The explicit sizes
// keep text with embedded zero characters whole.
void ExpressionDialog::onDebuggerResult(const std::string& output, const std::string& diagnostics,
                                        const ScriptVariant& context, const ScriptVariant& internals,
                                        const ScriptVariant& stack, int stop)
{
    emit updateOutputsSig(QString::fromUtf8(output.data(), int(output.size())),
                          QString::fromUtf8(diagnostics.data(), int(diagnostics.size())), context, internals, stack,
                          stop);
}

void ExpressionDialog::updateOutputs(QString output, QString diagnostics, ScriptVariant context,
                                     ScriptVariant internals, ScriptVariant stack, int stop)
{
    // The texts accumulate over several results, whereas the values below replace the previous
    // ones.
    outputText += output;
    errorText += diagnostics;
    debugContext = context;
    internalValues = internals;
    stackValues = stack;
    pc = stop;
    // Cleared before outputsUpdated is emitted: finishOutstandingRequest wakes on that signal and
    // then reads the flag to tell an answer from a timeout.
    setRequestOutstanding(false);

    outputEdit->setPlainText(outputText);
    checkErrorList(CheckRun);
    if (!outputText.isEmpty())
        outputDock->raise();
    variablesModel->updateValuesByName(debugContext);
    scriptTabs->setCurrentPc(pc);

    // A negative pc, one beyond the table or one without a tree gives an empty stack view.
    const RuntimeNode* tree = pc >= 0 && size_t(pc) < pcToStackTree.size() ? pcToStackTree[size_t(pc)].get() : nullptr;
    if (tree)
        stackModel->resetFrom(*tree);
    else
        stackModel->resetFrom(RuntimeNode());
    // Values are matched by position, so the tree for this pc must be in place first.
    stackModel->updateValuesInOrder(stackValues);
    emit outputsUpdated();
}

void ExpressionDialog::setRequestOutstanding(bool outstanding)
{
    m_requestOutstanding = outstanding;
    runButton->setEnabled(!outstanding);
    stepButton->setEnabled(!outstanding);
    remoteDebugButton->setEnabled(!outstanding);
    remoteTargetCombo->setEnabled(!outstanding);
}

void ExpressionDialog::setRemoteTargets(const QString& context, const QStringList& targets)
{
    m_remoteContext = context;
    remoteTargetCombo->clear();
    remoteTargetCombo->addItems(targets);
    // Unchecking a checked button emits toggled, so connectRemote(false) drops the connection when
    // no target is left.
    if (targets.isEmpty())
        remoteDebugButton->setChecked(false);
    remoteDebugButton->setVisible(!targets.isEmpty());
    // A single target needs no choice; connectRemote reads it from the hidden combo box all the
    // same.
    remoteTargetCombo->setVisible(targets.size() > 1);
}

void ExpressionDialog::connectRemote(bool state)
{
    if (!state) {
        remoteDebugger->disconnect();
        return;
    }
    // "host:port"; the host may be a bracketed IPv6 address.
    const QString target = remoteTargetCombo->currentText();
    // The last colon separates the port, because an IPv6 host has colons of its own. In "[h]:70"
    // it is at 3, giving port 70 and host "[h]", which then loses its brackets. With no colon, or
    // one at 0, host stays empty and the target is rejected.
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? target.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // The upper limit keeps the cast to 16 bits below exact; 65536 would become 0.
    if (host.isEmpty() || !portOk || port == 0 || port > 65535) {
        errorText = tr("Invalid debugger address: %1").arg(target);
        checkErrorList(CheckRun);
        // This emits toggled(false), so the method runs again and disconnects.
        remoteDebugButton->setChecked(false);
        return;
    }
    remoteDebugger->connectTcp(m_remoteContext.toStdString(), host.toStdString(), std::uint16_t(port));
}

ScriptRedactor* ExpressionDialog::currentEditor() const
{
    return scriptTabs ? scriptTabs->currentEditor() : nullptr;
}

void ExpressionDialog::setScriptObject(PascalWrapper* object, bool takeOwnership)
{
    if (ownsScriptObject && scriptObject != object)
        delete scriptObject;
    scriptObject = object;
    // Ownership follows the latest call: passing the same object again keeps it alive and only
    // changes who deletes it, and null is never owned.
    ownsScriptObject = takeOwnership && object;
    // This dialog runs VM code only.
    if (object)
        object->setCodeTarget(PascalWrapper::VmCode);
    scriptTabs->setScriptObject(object);
}

void ExpressionDialog::setEditedScript(ScriptTextInterface* script)
{
    if (m_editedScript == script)
        return;
    if (m_editedScript)
        m_editedScript->removeListener(this);
    m_editedScript = script;
    if (script)
        script->addListener(this);
}

void ExpressionDialog::scriptDestroyed(ScriptTextInterface* script)
{
    if (script != m_editedScript)
        return;
    // Cleared without removeListener, because the script is already going away; neither the
    // destructor nor setEditedScript will then call into it.
    m_editedScript = nullptr;
    // The editors must not reach the script again.
    scriptTabs->removeAllScripts();
    m_modalLoop.exit(0);
    hide();
}

void ExpressionDialog::refreshWordLists()
{
    scriptTabs->setScriptObject(scriptObject);
    for (ScriptRedactor* editor : qAsConst(scriptTabs->editors))
        editor->setScriptObject(scriptObject);
}

// Expression mode blocks here until the window is closed, and the result tells whether a save
// happened. Script mode returns with the window still open, so a later save is not in the result.
bool ExpressionDialog::showEditor()
{
    m_saved = false;
    if (m_editedScript)
        scriptTabs->setScript(m_editedScript);
    // Texts changed elsewhere since they were loaded show; edits made here
    // and not saved stay.
    scriptTabs->reloadUnedited();
    for (QDockWidget* dock : {messagesDock, outputDock, variablesDock, stackDock})
        dock->show();
    refreshWordLists();
    if (expressionMode)
        setWindowModality(Qt::ApplicationModal);
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (expressionMode) {
        m_inModalLoop = true;
        runNestedLoop(m_modalLoop, QEventLoop::DialogExec);
        m_inModalLoop = false;
    }
    // The dialog is marked for deletion, so nothing more is compiled. Members can still be read,
    // since deleteLater acts only once control is back in an event loop.
    if (m_deleteWhenShown)
        return false;
    if (!scriptTabs->editors.isEmpty())
        compile();
    return m_saved;
}

// Deletes nothing itself: runNestedLoop schedules that when the outermost loop ends, so this is
// for use while such a loop runs.
void ExpressionDialog::releaseWhenShown()
{
    m_deleteWhenShown = true;
    m_modalLoop.exit(0);
    hide();
}

void ExpressionDialog::runNestedLoop(QEventLoop& loop, QEventLoop::ProcessEventsFlags flags)
{
    // Closing during showEditor can stack a second loop: the count goes 1, 2, back to 1 after the
    // wait and 0 after the modal loop. Only at 0 is the deletion scheduled.
    ++m_nestedLoops;
    loop.exec(flags);
    --m_nestedLoops;
    // The callers up the stack still use the dialog: it goes from the loop
    // below them.
    if (m_nestedLoops == 0 && m_deleteWhenShown)
        deleteLater();
}

void ExpressionDialog::save()
{
    scriptTabs->saveAll();
}

void ExpressionDialog::reject()
{
    close();
}

void ExpressionDialog::closeEvent(QCloseEvent* event)
{
    // The wait comes first, so that the modal loop ends and windowClosed goes out with no run
    // pending, unless the wait timed out.
    finishOutstandingRequest();
    m_modalLoop.exit(0);
    event->accept();
    QMainWindow::closeEvent(event);
    emit windowClosed();
}

// Asks the running VM to stop and waits for its result. An answer takes the stop request back;
// after a timeout the request stays set and the request still counts as outstanding.
void ExpressionDialog::finishOutstandingRequest()
{
    if (!m_requestOutstanding || !vm)
        return;
    // The stop request is the one thing that may touch a VM in a run.
    vm->stopped = true;
    QEventLoop loop;
    connect(this, &ExpressionDialog::outputsUpdated, &loop, &QEventLoop::quit);
    // Bounds the wait, so a run that does not answer cannot keep the window from closing.
    QTimer::singleShot(closeWaitMs, &loop, &QEventLoop::quit);
    // User input is held back, so no button works during the wait, while the queued result still
    // comes through and clears the flag.
    if (m_requestOutstanding)
        runNestedLoop(loop, QEventLoop::ExcludeUserInputEvents);
    // A run that ended before the request arrived must not stop the next one.
    if (!m_requestOutstanding)
        vm->stopped = false;
    else
        emit outputsUpdated(); // whoever waits for the answer waits no longer
}

// A result already queued through updateOutputsSig is not withdrawn here; Qt drops it when the
// dialog itself is destroyed.
void ExpressionDialog::shutDownDebuggers()
{
    // Their threads end here, so no callback reaches this dialog afterwards;
    // the VM they serve goes only after them.
    if (localDebugger)
        localDebugger->setResultCallback({});
    if (remoteDebugger)
        remoteDebugger->setResultCallback({});
    remoteDebugger.reset();
    localDebugger.reset();
}

} // namespace VmEditor
