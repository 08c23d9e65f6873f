/*
 * Builds the script editor window, connects its controls to their slots and owns the thread that
 * compiles. Widgets are created first, then arranged, then connected, so each step relies on
 * members set by the ones before it. Compile jobs go to a worker object on compileThread through
 * the doCompile signal, and the destructor stops that thread before members are torn down. The
 * modal flag selects a smaller window, with no run or step buttons, fewer docks and a variables
 * list in place of classes and samples.
 */
#include "ExpressionDialog.h"

#include "CompileProgress.h"
#include "ExpressionEditorResources.h"
#include "ScriptTabs.h"
#include "VariableView.h"

#include "CompileThreads.h"

#include <CustomSplitter.h>
#include <vm/ExternalRegistry.h>
#include <vm/RuntimeNodeModel.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

// Outside any namespace, as Q_INIT_RESOURCE needs.
static void registerDialogIcons()
{
    Q_INIT_RESOURCE(ExpressionEditorIcons);
}

namespace {

const QString IconFolder = QStringLiteral(":/ExpressionEditor/icons/");

QPushButton* makeToolButton(QWidget* parent, const QString& iconFile, QSize iconSize,
                            const QString& toolTip)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(40, 40);
    button->setIcon(QIcon(IconFolder + iconFile));
    button->setIconSize(iconSize);
    button->setToolTip(toolTip);
    return button;
}

// The window takes over the dock and the dock takes over content. QMainWindow matches docks by
// object name when it saves and restores its state, so each name must be unique and stay as it is.
QDockWidget* makeDock(QMainWindow* window, const QString& title, const QString& objectName,
                      QWidget* content)
{
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(objectName);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    dock->setWidget(content);
    window->addDockWidget(Qt::BottomDockWidgetArea, dock);
    return dock;
}

} // namespace

ExpressionDialog::ExpressionDialog(bool modal, QWidget* parent)
    : QMainWindow(parent)
    , modal(modal)
{
    // Comes first, because the icons used here and in setupButtons are read from this resource.
    registerDialogIcons();
    // Queued, so updateOutputs runs later from this window's event loop, even when the signal is
    // emitted on another thread.
    connect(this, &ExpressionDialog::updateOutputsSig, this, &ExpressionDialog::updateOutputs,
            Qt::QueuedConnection);
    externalRegistry = std::make_unique<ExternalRegistry>();
    errorIcon = QIcon(IconFolder + QStringLiteral("error.png"));
    warningIcon = QIcon(IconFolder + QStringLiteral("warning-icon.png"));
    goodIcon = QIcon(IconFolder + QStringLiteral("good.png"));

    setupWindow();

    registerExpressionEditorResources();
    readSamples();

    // Hiding the buttons also turns off their F9 and F5 shortcuts, as Qt does not trigger the
    // shortcut of a hidden widget.
    runButton->setVisible(!modal);
    stepButton->setVisible(!modal);
    stepOverButton->setVisible(!modal);
}

ExpressionDialog::~ExpressionDialog()
{
    // A compile still running must not wait on this thread any more.
    shuttingDown = true;
    // Lets a running compile stop at its next poll, which shortens the wait below.
    if (compileProgress)
        compileProgress->requestCancel();
    // quit() takes effect when the worker returns to its event loop, so wait() lasts until a
    // running job has ended. The thread must be finished here: the job uses this window, and
    // destroying a running QThread aborts the program.
    compileThread.quit();
    compileThread.wait();
    // The models are children and outlive the registry they may be bound to.
    for (RuntimeNodeModel* model : {variablesModel, stackModel, registryModel}) {
        if (model)
            model->detachRegistry();
    }
}

void ExpressionDialog::setupWindow()
{
    baseTitle = tr("Expression redactor");
    setWindowTitle(baseTitle);
    resize(800, 500);

    // These three come before buildToolRow and setupLayout, which place the widgets made here. The
    // tool row takes remoteTargetCombo from setupDocks as well as the buttons.
    setupButtons();
    setupDocks();
    setupWordLists();

    QFont font = messagesList->font();
    font.setPointSize(10);
    font.setFamily(QStringLiteral("Courier"));
    messagesList->setFont(font);

    setupLayout(buildToolRow());

    // The window is passed as the dialog to work for, not as QObject parent, since an object with
    // a parent cannot be moved to another thread.
    compileWorker = new CompileThreads(this);
    compileWorker->moveToThread(&compileThread);
    // The worker belongs to compileThread, so a doCompile emitted on the GUI thread is queued to
    // it and the emit returns at once.
    connect(this, &ExpressionDialog::doCompile, compileWorker, &CompileThreads::doCompileSlot);
    // With no parent to delete it, the worker is freed this way; Qt still handles deferred
    // deletions in a thread that has just emitted finished.
    connect(&compileThread, &QThread::finished, compileWorker, &QObject::deleteLater);
    compileThread.start(QThread::InheritPriority);
    compileProgress = new CompileProgress(this);

    setupConnections();
}

void ExpressionDialog::setupButtons()
{
    undoButton = makeToolButton(this, QStringLiteral("Undo.png"), QSize(43, 30), tr("Undo"));
    redoButton = makeToolButton(this, QStringLiteral("Redo.png"), QSize(40, 28), tr("Redo"));
    checkSyntaxButton = makeToolButton(this, QStringLiteral("build-icon.png"), QSize(32, 28),
                                       tr("Check syntax"));
    wordListButton = makeToolButton(this, QStringLiteral("varList.png"), QSize(32, 28),
                                    tr("Show word list"));
    // Starts checked because the word lists start visible. The toggled signal is connected later,
    // in setupConnections, so setting the state here has no side effect.
    wordListButton->setCheckable(true);
    wordListButton->setChecked(true);
    wordListButton->setFlat(true);
    runButton = makeToolButton(this, QStringLiteral("start-icon.png"), QSize(32, 32), tr("Run"));
    runButton->setShortcut(QKeySequence(Qt::Key_F9));
    stepButton = makeToolButton(this, QStringLiteral("rightIcon.png"), QSize(32, 32), tr("Do step"));
    stepButton->setShortcut(QKeySequence(Qt::Key_F5));
    stepOverButton = makeToolButton(this, QStringLiteral("debug-step-over.png"), QSize(32, 32),
                                    tr("Skip over calls"));
    stepOverButton->setCheckable(true);
    remoteDebugButton = makeToolButton(this, QStringLiteral("debug.png"), QSize(32, 32),
                                       tr("Remote debug"));
    remoteDebugButton->setCheckable(true);
    remoteDebugButton->setVisible(false);

    buildAsmCheck = new QCheckBox(tr("Build asm"), this);
    buildAsmCheck->setToolTip(tr("Generate .asm listing alongside DOF (slower compile)"));
    buildAsmCheck->setChecked(false);
}

void ExpressionDialog::setupDocks()
{
    messagesList = new QListWidget(this);
    outputEdit = new QTextEdit(this);
    outputEdit->setReadOnly(true);
    variableView = new VariableView(this);
    stackView = new VariableView(this);
    functionHelpBrowser = new QTextBrowser(this);
    // The browser does not follow links itself; a click is just reported through its anchorClicked
    // signal.
    functionHelpBrowser->setOpenLinks(false);
    functionHelpBrowser->setOpenExternalLinks(false);
    remoteTargetCombo = new QComboBox(this);
    remoteTargetCombo->setVisible(false);

    // Set before the docks are added, because dock options do not rearrange docks that are already
    // in the window.
    setDockOptions(dockOptions() | QMainWindow::ForceTabbedDocks);
    messagesDock = makeDock(this, tr("Messages"), QStringLiteral("_errosWidget"), messagesList);
    outputDock = makeDock(this, tr("Program output"), QStringLiteral("_standardOutput"), outputEdit);
    variablesDock = makeDock(this, tr("Variables"), QStringLiteral("_variableView"), variableView);
    stackDock = makeDock(this, tr("Stack"), QStringLiteral("_stackView"), stackView);
    functionHelpDock = makeDock(this, tr("Function help"), QStringLiteral("_functionHelpView"),
                                functionHelpBrowser);
    docks = {messagesDock, outputDock, variablesDock, stackDock, functionHelpDock};

    // Queued connections store copies of the signal arguments, which Qt can do just for registered
    // types, so the registration precedes the connections.
    AST::CodeMessage::registerMetaTypes();
    qRegisterMetaType<QMap<int, QList<int>>>("QMap<int,QList<int> >");
    connect(this, &ExpressionDialog::dock_errosWidgetRaiseSig, messagesDock, &QDockWidget::raise,
            Qt::QueuedConnection);
    connect(this, &ExpressionDialog::ClearIRErrorListSig, this, &ExpressionDialog::ClearIRErrorList,
            Qt::QueuedConnection);
    connect(this, &ExpressionDialog::printBuildMessageSig, this, &ExpressionDialog::printBuildMessage,
            Qt::QueuedConnection);
    connect(this, &ExpressionDialog::printBuildMessageTextSig, this,
            &ExpressionDialog::printBuildMessageText, Qt::QueuedConnection);

    // The three docks left out still exist with their views and models, so code using those
    // pointers needs no null check. They are hidden and, being absent from docks, are not tabbed
    // below.
    if (modal) {
        docks = {messagesDock, functionHelpDock};
        variablesDock->hide();
        outputDock->hide();
        stackDock->hide();
    }
    // messagesDock is the one the others are stacked onto, so it is skipped itself.
    for (QDockWidget* dock : qAsConst(docks)) {
        if (dock != messagesDock)
            tabifyDockWidget(messagesDock, dock);
    }

    // The models are children of the window because setModel does not take ownership.
    // registryModel is given no view here.
    variablesModel = new RuntimeNodeModel(this);
    variableView->setModel(variablesModel);
    stackModel = new RuntimeNodeModel(this);
    stackView->setModel(stackModel);
    registryModel = new RuntimeNodeModel(this);
}

void ExpressionDialog::setupWordLists()
{
    scriptTabs = new ScriptTabs(this);
    listTabs = new QTabWidget(this);
    operatorsList = new QListWidget(this);
    functionsTree = new QTreeWidget(this);
    functionsTree->setHeaderHidden(true);
    functionsTree->setColumnCount(1);
    // Makes the tree emit customContextMenuRequested, which setupConnections ties to
    // functionsContextMenu.
    functionsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    classesList = new QListWidget(this);
    variablesList = new QListWidget(this);
    samplesList = new QListWidget(this);

    listTabs->addTab(operatorsList, tr("operators"));
    listTabs->addTab(functionsTree, tr("functions"));
    // addTab moves a list into the tab widget. A list without a tab stays a direct child of the
    // window and would be drawn over its corner, so it is hidden.
    if (modal) {
        listTabs->addTab(variablesList, tr("variables"));
        classesList->hide();
        samplesList->hide();
    } else {
        listTabs->addTab(classesList, tr("classes"));
        listTabs->addTab(samplesList, tr("samples"));
        variablesList->hide();
    }
}

QWidget* ExpressionDialog::buildToolRow()
{
    auto* toolRow = new QWidget(this);
    auto* row = new QHBoxLayout(toolRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(25);
    row->addWidget(wordListButton);

    auto* editGroup = new QHBoxLayout;
    editGroup->setSpacing(6);
    editGroup->addWidget(undoButton);
    editGroup->addWidget(redoButton);
    // Attaching the group to the row also moves its buttons from the window to toolRow.
    row->addLayout(editGroup);

    auto* buildGroup = new QHBoxLayout;
    buildGroup->setSpacing(6);
    buildGroup->addWidget(checkSyntaxButton);
    buildGroup->addWidget(runButton);
    buildGroup->addWidget(stepButton);
    buildGroup->addWidget(stepOverButton);
    buildGroup->addSpacing(15);
    buildGroup->addWidget(buildAsmCheck);
    buildGroup->addSpacing(15);
    buildGroup->addWidget(remoteDebugButton);
    buildGroup->addWidget(remoteTargetCombo);
    row->addLayout(buildGroup);
    // Takes the spare width, which keeps the buttons together at the left.
    row->addStretch();
    return toolRow;
}

void ExpressionDialog::setupLayout(QWidget* toolRow)
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    splitter = new CustomSplitter(central);
    splitter->setOrientation(Qt::Horizontal);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter->addWidget(listTabs);
    splitter->addWidget(scriptTabs);
    // Factors 0 and 1 give extra width to the script tabs when the window grows, while the word
    // lists keep theirs.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);

    // Factor 0 holds the tool row at its own height; the splitter gets the rest.
    layout->addWidget(toolRow, 0);
    layout->addWidget(splitter, 1);
    layout->addLayout(new QHBoxLayout, 0);
    setCentralWidget(central);
}

void ExpressionDialog::setupConnections()
{
    connect(scriptTabs, &ScriptTabs::modifiedStateChanged, this,
            &ExpressionDialog::updateModifiedIndicator);
    connect(wordListButton, &QPushButton::toggled, listTabs, &QWidget::setVisible);
    connect(undoButton, &QPushButton::clicked, this, &ExpressionDialog::undo);
    connect(redoButton, &QPushButton::clicked, this, &ExpressionDialog::redo);
    connect(checkSyntaxButton, &QPushButton::clicked, this, &ExpressionDialog::compileScripts);
    connect(messagesList, &QListWidget::itemDoubleClicked, this, &ExpressionDialog::goToError);
    // All four lists exist in both kinds of window, with or without a tab, so they can be
    // connected without checking modal.
    for (QListWidget* list : {operatorsList, classesList, variablesList, samplesList})
        connect(list, &QListWidget::itemDoubleClicked, this, &ExpressionDialog::insertText);
    connect(functionsTree, &QTreeWidget::itemDoubleClicked, this, &ExpressionDialog::insertFunctionText);
    connect(functionsTree, &QTreeWidget::customContextMenuRequested, this,
            &ExpressionDialog::functionsContextMenu);
    // The lambda drops the column that itemClicked also sends and adds the fixed second argument.
    connect(functionsTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { showFunctionHelp(item, false); });
    // doRun is overloaded; QOverload<>::of picks the version without parameters, and the checked
    // flag of clicked is dropped.
    connect(runButton, &QPushButton::clicked, this, QOverload<>::of(&ExpressionDialog::doRun));
    connect(stepButton, &QPushButton::clicked, this, &ExpressionDialog::doDebugStep);
    // toggled also fires when code changes the button's state, so connectRemote follows the state
    // and not just the mouse.
    connect(remoteDebugButton, &QPushButton::toggled, this, &ExpressionDialog::connectRemote);
    connect(variableView, &QAbstractItemView::doubleClicked, this, &ExpressionDialog::tableViewClick);
}
