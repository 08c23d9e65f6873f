#pragma once

// The package manager's script dialog: editor tabs, the message, output,
// variable and stack docks, and the buttons that compile, run and step the
// scripts on the dialog's own VM through a local or a remote debugger.
// Compile and run live in ExpressionDialogRun.cpp.

#include "ScriptVariant.h"

#include <scripts/ScriptTextInterface.h>

#include <QEventLoop>
#include <QIcon>
#include <QMainWindow>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class ObjScope;
class PascalWrapper;
class QComboBox;
class QDockWidget;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShortcut;
class QTextEdit;
class QTreeView;
class RuntimeNode;
class RuntimeNodeModel;
class ScriptDebugger;
class ScriptVm;

Q_DECLARE_METATYPE(ScriptVariant)

namespace VmEditor {

class ScriptRedactor;
class ScriptTabs;

class ExpressionDialog : public QMainWindow, public ScriptTextListener
{
    Q_OBJECT

public:
    enum TRunMode { RunNormal = 0, RunStep = 1 };
    // Argument of checkErrorList.
    enum TCheck { CheckCompile = 0, CheckRun = 1 };

    // The context the local debugger serves and its client calls.
    static const char* const LocalContext;
    // Longest wait for an outstanding answer when the dialog goes away.
    static constexpr int CloseWaitMs = 2000;
    // The wait a dialog uses; CloseWaitMs unless set otherwise.
    int closeWaitMs = CloseWaitMs;

    // In expression mode the dialog edits one expression: the text is
    // compiled as "_Result:=" followed by it, and showEditor is modal.
    explicit ExpressionDialog(bool expressionMode = false, QWidget* parent = nullptr);
    ~ExpressionDialog() override;

    // Shows the dialog on the edited script (modal, with its own loop, in
    // expression mode), compiles it, and tells whether the user saved.
    bool showEditor();
    // showEditor's own loop is running.
    bool isInModalLoop() const { return m_inModalLoop; }
    // One of the dialog's own loops is running (showEditor's, a wait for an
    // answer, the close wait): the dialog is on the stack and must not be
    // deleted.
    bool isInNestedLoop() const { return m_nestedLoops > 0; }
    // The owner is going away while a loop of the dialog runs: showEditor's
    // loop ends and the dialog deletes itself (later) once it has left the
    // outermost of its loops.
    void releaseWhenShown();
    // Runs loop as one of the dialog's own loops.
    void runNestedLoop(QEventLoop& loop, QEventLoop::ProcessEventsFlags flags);

    // Neither is owned unless the dialog was told so.
    void setScriptObject(PascalWrapper* object, bool takeOwnership = false);
    void setEditedScript(ScriptTextInterface* script);
    ScriptTextInterface* editedScript() const { return m_editedScript; }
    // The edited script is going away: its tabs close with it.
    void scriptDestroyed(ScriptTextInterface* script) override;

    // Targets "host:port" of the remote debugger for context; an empty list
    // hides the "Remote debug" button (and releases it when pressed).
    void setRemoteTargets(const QString& context, const QStringList& targets);

    // The memory-channel name the local debugger listens on; distinct for
    // each dialog of the process.
    QString channelName() const { return m_channelName; }
    // True when the local debugger's server and client came up.
    bool localDebuggerReady() const { return m_localReady; }

    // A request has been sent and its answer has not arrived: the dialog
    // leaves vm alone and its run, step and compile wait.
    bool isRequestOutstanding() const { return m_requestOutstanding; }
    // Called by the run code right after a request was sent (true) and by
    // the answer's slot (false); enables or disables the buttons.
    void setRequestOutstanding(bool outstanding);

    // The editor of the current tab, or null.
    ScriptRedactor* currentEditor() const;

    // Data model; all owned by the dialog unless stated.
    ScriptTabs* scriptTabs = nullptr;        // child widget
    PascalWrapper* scriptObject = nullptr;   // owned only when ownsScriptObject
    bool ownsScriptObject = false;
    // Host storage of vm's external variables (vm binds into it); touched
    // only while no request is outstanding.
    std::vector<ScriptVariant> externalStorage;
    std::unique_ptr<ScriptVm> vm;
    // Declared after vm: they go first.
    std::unique_ptr<ScriptDebugger> localDebugger;
    std::unique_ptr<ScriptDebugger> remoteDebugger;
    qint32 pc = -1;
    QString outputText;
    QString errorText;
    ScriptVariant debugContext;
    ScriptVariant internalValues;
    ScriptVariant stackValues;
    std::vector<ObjScope*> pcToScope; // scopes not owned
    // The Stack view's variable tree for each instruction, built at compile
    // from pcToScope (one tree per scope, shared): a later compile on the
    // script object, say for completion or a hint, empties those scopes.
    std::vector<std::shared_ptr<const RuntimeNode>> pcToStackTree;
    bool expressionMode = false;

    QPushButton* runButton = nullptr;         // "Run", F9
    QPushButton* stepButton = nullptr;        // "Do step", F5
    QPushButton* skipCallsButton = nullptr;   // "Skip over calls", toggle
    QPushButton* remoteDebugButton = nullptr; // "Remote debug", toggle
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;
    QComboBox* remoteTargetCombo = nullptr;
    // F9 and F5 click their buttons at once (a button's own shortcut
    // animates the click first) and do nothing while they are disabled.
    QShortcut* runShortcut = nullptr;
    QShortcut* stepShortcut = nullptr;

    QListWidget* messagesList = nullptr;
    QTextEdit* outputEdit = nullptr;
    QTreeView* variableView = nullptr;
    QTreeView* stackView = nullptr;
    RuntimeNodeModel* variablesModel = nullptr;
    RuntimeNodeModel* stackModel = nullptr;
    QDockWidget* messagesDock = nullptr;  // "Messages", _errosWidget
    QDockWidget* outputDock = nullptr;    // "Program output", _standardOutput
    QDockWidget* variablesDock = nullptr; // "Variables", _variableView
    QDockWidget* stackDock = nullptr;     // "Stack", _stackView

    QIcon errorIcon;
    QIcon warningIcon;
    QIcon infoIcon;

signals:
    // The debugger's answer, handed to the GUI thread by a queued connection.
    void updateOutputsSig(QString output, QString diagnostics, ScriptVariant context, ScriptVariant internals,
                          ScriptVariant stack, int pc);
    // The answer has been shown; also after the dialog stopped waiting for it.
    void outputsUpdated();
    void windowClosed();

public slots:
    // Implemented in ExpressionDialogRun.cpp.
    bool compile();
    void doRun(int mode);
    void doRun();
    void doDebugStep();

    // Fills the message list from the compile messages (mode 0) or from
    // errorText (mode 1); true when there is no error.
    bool checkErrorList(int mode);
    // Stores an answer and shows it; GUI thread only.
    void updateOutputs(QString output, QString diagnostics, ScriptVariant context, ScriptVariant internals,
                       ScriptVariant stack, int pc);
    void connectRemote(bool state);
    void save();
    void reject();
    void goToMessage(QListWidgetItem* item);

public:
    // The result callback of both debuggers; may run on any thread, writes
    // no member and touches no widget.
    void onDebuggerResult(const std::string& output, const std::string& diagnostics, const ScriptVariant& context,
                          const ScriptVariant& internals, const ScriptVariant& stack, int pc);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupButtons(QWidget* toolRow);
    void setupDocks();
    void setupDebuggers();
    void refreshWordLists();
    QListWidgetItem* addMessage(int severity, const QString& text);
    // Stops a run in progress and waits (at most closeWaitMs) for its answer.
    void finishOutstandingRequest();
    void shutDownDebuggers();

    ScriptTextInterface* m_editedScript = nullptr; // not owned
    QString m_channelName;
    QString m_remoteContext;
    bool m_localReady = false;
    bool m_requestOutstanding = false;
    bool m_saved = false;
    bool m_deleteWhenShown = false;
    int m_nestedLoops = 0;
    // Set from entering the loop until exec returns, also after its exit was asked.
    bool m_inModalLoop = false;
    QEventLoop m_modalLoop;
};

} // namespace VmEditor
