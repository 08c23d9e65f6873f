#pragma once

#include "ScriptVariant.h"
#include "ast/CodeMessage.h"

#include <QEventLoop>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

class CompileProgress;
class CompileThreads;
class CustomSplitter;
class ExternalRegistry;
class PascalWrapper;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class RuntimeNodeModel;
class ScriptRedactorSci;
class ScriptTabs;
class ScriptTextInterface;
class VariableView;

// Free function: lower-cases a script text outside its single-quoted literals.
QString lowerOutsideQuotes(const QString& text);

// The script editor window: editor tabs, word lists, tool buttons, the
// message/output/variable/stack/help docks, and the worker thread every
// compile of its scripts runs on.
class ExpressionDialog : public QMainWindow
{
    Q_OBJECT

public:
    // Unused by the run itself; kept for the slot signature.
    enum TRunMode { RunNormal = 0, RunStep = 1 };
    // Argument of checkErrorList.
    enum TCheck { CheckCompile = 0, CheckRun = 1 };

    ExpressionDialog(bool modal, QWidget* parent = nullptr);
    ~ExpressionDialog() override;

    void setTitle(const QString& title);
    int showEditor();

    // Set by the configurator's main window.
    void setPascalWrapper(PascalWrapper* wrapper);
    void setEditedScript(ScriptTextInterface* script);
    void setRemoteTargets(const QString& id, const QStringList& targets, int enabled);

    // Word lists and script tabs from the script object.
    void refreshFromWrapper();

    // Message lines (GUI thread).
    QListWidgetItem* addMessageItem(bool append, int type, const QString& text);

    // Function help and word insertion.
    void loadFunctionHelp();
    void insertTextAtCursor(const QString& text);
    void addListItem(QListWidget* list, const QString& word, const QString& description,
                     bool descriptionOnly);
    void readSamples();

    // Runs on the worker thread; called by CompileThreads.
    bool compileInThread();

    CompileProgress* compileProgress = nullptr;
    QThread compileThread;
    CompileThreads* compileWorker = nullptr;
    QString programOutput;
    QString runDiagnostics;
    ScriptVariant variablesValue;
    ScriptVariant stackValue;
    CustomSplitter* splitter = nullptr;
    ScriptTextInterface* editedScript = nullptr;
    PascalWrapper* pascalWrapper = nullptr;
    ScriptTabs* scriptTabs = nullptr;
    QTabWidget* listTabs = nullptr;
    QListWidget* operatorsList = nullptr;
    QTreeWidget* functionsTree = nullptr;
    QListWidget* classesList = nullptr;
    QListWidget* variablesList = nullptr;
    QListWidget* samplesList = nullptr;
    QListWidget* messagesList = nullptr;
    QTextEdit* outputEdit = nullptr;
    VariableView* variableView = nullptr;
    VariableView* stackView = nullptr;
    QList<QDockWidget*> docks;
    QDockWidget* messagesDock = nullptr;
    QDockWidget* outputDock = nullptr;
    QDockWidget* variablesDock = nullptr;
    QDockWidget* stackDock = nullptr;
    QDockWidget* functionHelpDock = nullptr;
    QTextBrowser* functionHelpBrowser = nullptr;
    QHash<QString, QString> helpTexts;      // lower-case name -> help text
    QStringList helpCategories;             // in file order
    QHash<QString, QString> helpCategoryOf; // lower-case name -> category
    RuntimeNodeModel* variablesModel = nullptr;
    RuntimeNodeModel* stackModel = nullptr;
    RuntimeNodeModel* registryModel = nullptr;
    QPushButton* undoButton = nullptr;
    QPushButton* redoButton = nullptr;
    QPushButton* checkSyntaxButton = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* stepButton = nullptr;
    QPushButton* stepOverButton = nullptr;
    QPushButton* remoteDebugButton = nullptr;
    QPushButton* wordListButton = nullptr;
    QComboBox* remoteTargetCombo = nullptr;
    QCheckBox* buildAsmCheck = nullptr;
    QString baseTitle;
    QIcon errorIcon;
    QIcon warningIcon;
    QIcon goodIcon;
    QEventLoop modalLoop;
    int result = 0;
    bool modal = false;
    QString scriptId;
    int remoteEnabled = 0;
    bool scriptDeletedFlag = false;
    QList<QPair<QString, QString>> samples; // (title, text)
    QVector<int> instructionScopes;
    std::unique_ptr<ExternalRegistry> externalRegistry;
    int currentInstruction = -1;
    // Set first thing in the destructor: worker hand-offs to the GUI
    // thread must give up once it is true.
    std::atomic<bool> shuttingDown{false};
    // Tab texts in tab order, taken on the GUI thread before a compile;
    // checkErrorList reads these, never the editors, off the GUI thread.
    QStringList compileTexts;

signals:
    void windowClosed();
    void updateOutputsSig();
    void doCompile();
    void ClearIRErrorListSig();
    void printBuildMessageTextSig(bool AddFlag, AST::CodeMessage::Type MessageType,
                                  QString BuildMessage);
    void printBuildMessageSig(bool AddFlag, QMap<int, QList<int>> lineOffsets,
                              AST::CodeMessage message);
    void dock_errosWidgetRaiseSig();

public slots:
    void printBuildMessageText(bool AddFlag, AST::CodeMessage::Type MessageType,
                               QString BuildMessage);
    void printBuildMessage(bool AddFlag, QMap<int, QList<int>> lineOffsets,
                           AST::CodeMessage message);
    void ClearIRErrorList();
    void undo();
    void redo();
    bool compileScripts();
    void doRun(ExpressionDialog::TRunMode mode);
    void doRun();
    void doDebugStep();
    void showLog();
    void errorClear();
    void goToError(QListWidgetItem* item);
    void insertText(QListWidgetItem* item);
    void insertFunctionText(QTreeWidgetItem* item, int column);
    void functionsContextMenu(QPoint pos);
    void showFunctionHelp(QTreeWidgetItem* item, bool raiseDock);
    void showFunctionHelp(QTreeWidgetItem* item);
    void savebtnClicked();
    void okClicked();
    void cancelClicked();
    void reject();
    void tableViewClick(QModelIndex index);
    void updateOutputs();
    void connectRemote(bool state);
    void scriptDeleted();
    // True when no error was counted. Any thread (see the compile job).
    bool checkErrorList(ExpressionDialog::TCheck type);

private slots:
    void updateModifiedIndicator();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupWindow();
    void setupButtons();
    void setupDocks();
    void setupWordLists();
    void setupLayout(QWidget* toolRow);
    void setupConnections();
    QWidget* buildToolRow();
    ScriptRedactorSci* currentEditor() const;
    // Start offsets of every line of every script tab, by tab index.
    QMap<int, QList<int>> tabLineOffsets() const;
};
