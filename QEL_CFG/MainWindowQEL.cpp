/*
 * Builds the main window, connects its parts and handles the title, the save prompt and closing.
 * The constructor starts with message handling and the logger, goes on to the manager, script
 * hooks and settings, and builds the views only after these. askToSave() decides whether the
 * present project may be left, and closeEvent() proceeds only with its consent. The destructor
 * takes the parts down by hand in an order that keeps the message handlers and the run logger
 * until last.
 */
#include "MainWindowQEL.h"
#include "CommandWidget.h"
#include "ConfigurationDebugWidget.h"
#include "PackageInstallWidget.h"
#include <models/TreeModelConfiguration.h>
#include "ExpressionScannerImpl.h"
#include "GeneratedScriptsCompilerImpl.h"
#include "ScriptObjectDeclarations.h"
#include "ModuleReader.h"

#include <ExpressionEditorWidgetFactory.h>
#include <LoaderTestRun.h>

#include <ParamsView.h>
#include <TableDelegate.h>
#include <UniversalSelectDialog.h>
#include <definitions/TreeItemConfigField.h>
#include <definitions/TreeItemConfigManagerInterface.h>
#include <items/ItemProfiling.h>
#include <log/OstrelLogger.h>
#include <log/Profiler.h>
#include <manager/ConfigurationManager.h>
#include <models/CustomSortFilterProxyModel.h>
#include <script/PascalWrapper.h>
#include <opc/OPCBrowser.h> // completes the dialog type the templates view holds
#include <registry/TreeItemConfigManager.h>
#include <views/TreeViewConfiguration.h>
#include <views/TreeViewScripts.h>
#include <views/TreeViewTemplates.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>

#include <QPointer>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDockWidget>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>

// Construction, actions and menus, title, save prompt, close.

QStringList MainWindowQEL::defaultArguments()
{
    // Qt puts the program itself first in the list; only what follows it is an argument.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

MainWindowQEL::MainWindowQEL(QWidget* parent, const QStringList& arguments)
    : QMainWindow(parent), m_arguments(arguments)
{
    // Comes first so that messages raised during construction are already traced, provided the
    // marker file exists.
    installTraceHandler();

    m_scriptPageIndex = -2;
    // The logger is registered and connected before anything below can emit Message, for instance
    // loadInstallDefinition() when its table cannot be read. debugRedirectHandler() writes to the
    // same logger through setRunLogger().
    m_logger = new OstrelLogger(this);
    setRunLogger(m_logger);
    m_logger->openLog(QStringLiteral("./logs/"), 7);
    connect(this, &MainWindowQEL::Message, m_logger, &OstrelLogger::LogMessage);

    // The item operations time their sections with the script library's profiler.
    setItemProfileHooks(profileBegin, profileEnd);
    setItemProfileReportHooks(profileReset, profileReport);
    // The section opened here is closed under the same name near the end of the constructor, and
    // so covers most of the start-up. The hooks are in place by then, which lets the item
    // operations time themselves within it.
    profileBegin(QStringLiteral("MainWindow"));

    m_manager = new ConfigurationManager(this);
    // The project's script object: the editors, the delegate and the holders compile with it.
    m_manager->setScriptObject(std::make_shared<PascalWrapper>(
        [manager = QPointer<ConfigurationManager>(m_manager)] { return manager ? manager->projectPath() : QString(); }));
    // Script objects of the project see the built-in functions and the item's types.
    ScriptObjectDeclarations::install(m_manager);
    // Each controller gets its command panel and its debug panel on first use.
    m_manager->configurationModel()->registerAttachedFactory(
        QString::fromLatin1(CommandWidget::staticMetaObject.className()),
        [this](ConfigurationItem* item) { return commandPanelFactory(item); });
    m_manager->configurationModel()->registerAttachedFactory(
        QString::fromLatin1(ConfigurationDebugWidget::staticMetaObject.className()),
        [this](ConfigurationItem* item) { return debugPanelFactory(item); });
    // The script editor's Run loads and runs compiled modules in this process.
    LoaderTestRun::install();
    // The device tables find the names their expressions use with the script scanner.
    ExpressionScannerImpl::install();
    // Expression cells are edited in a line edit that opens the modal script editor.
    ExpressionEditorWidgetFactory::install();
    // The runtime export compiles the soft tables' generated programs.
    GeneratedScriptsCompilerImpl::install();
    // Script holders read their compiled modules from this project.
    ModuleReader::install([manager = QPointer<ConfigurationManager>(m_manager)] {
        // The QPointer turns null when the manager is deleted, so a late call gets an empty path
        // instead of reaching a dead object.
        return manager ? manager->projectPath() : QString();
    });

    m_settings = new QSettings(QString::fromLatin1(ConfigurationManager::SettingsFile), QSettings::IniFormat, this);
    // Read before the actions are made: createActions() uses it to decide which menu entries are
    // visible.
    m_showDeprecated = m_settings->value(QStringLiteral("showDeprecated"), false).toBool();
    hexEnabled = m_settings->value(QStringLiteral("hexEnabled"), false).toBool();

    m_tableDelegate = new TableDelegate(this);
    m_tableDelegate->setScriptObject(m_manager->scriptObject());

    // This has to wait for m_settings, as the redirect can be switched on there as well as by
    // argument. It replaces the trace handler if that was installed, while installOwnHandler()
    // still remembers the handler from before both.
    installRedirectHandler();

    // One proxy for each table kind lasts as long as the window. setItemTabs() later changes only
    // their source models.
    for (int kind = 0; kind < TableKinds; ++kind)
        m_tableProxies.insert(kind, new CustomSortFilterProxyModel(this));

    // The tree views ask for protocols, templates and controller types in
    // this dialog.
    installUniversalSelectDialogFactory();

    buildLayout();
    createScriptEditors();

    m_manager->loadProjectLibraries();

    if (m_paramsView) {
        // The view connects the delegate's closeEditor itself.
        m_paramsView->setItemDelegateForColumn(1, m_tableDelegate);
        m_paramsView->setSelectionBehavior(QAbstractItemView::SelectItems);
        m_paramsView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    }

    modeChange(0);

    // The definition must exist before the install window, which receives the pointer. The
    // destructor deletes the two in the reverse order.
    loadInstallDefinition();
    m_installWindow = new PackageInstallWidget(m_installDefinition, this);

    profileEnd(QStringLiteral("MainWindow"));

    // A coarse timer may be off by about 5 percent, here 20 ms either way, so code driven by it
    // should not count on exact steps. The id is 0 if no timer could be started, which the
    // destructor checks for.
    m_timerId = startTimer(400, Qt::CoarseTimer);

    // The theme comes last, when the widgets it is meant for have been built. Without a stored
    // value it is "light".
    applyTheme(m_settings->value(QStringLiteral("theme"), QStringLiteral("light")).toString());
}

MainWindowQEL::~MainWindowQEL()
{
    qDebug() << "MainWindow::~MainWindow()";
    if (m_timerId)
        killTimer(m_timerId);
    // The script editors compile with the manager's script object, so they go before the manager.
    // The manager is a child of the window, but leaving it to Qt would delete it only after this
    // destructor and the window's own members are finished.
    destroyScriptEditors();
    delete m_manager;
    m_manager = nullptr;
    delete m_installWindow;
    m_installWindow = nullptr;
    delete m_installDefinition;
    m_installDefinition = nullptr;
    qDebug() << "/MainWindow::~MainWindow()";
    // The handlers are removed after the last debug line, so that line still reaches them. The run
    // logger is cleared next, because the logger object itself is deleted later with the window's
    // children and must not be written to from then on.
    removeMessageHandlers();
    setRunLogger(nullptr);
}

// Creates the actions, connects them and arranges them in the menus. The manager must exist by
// now, and so must the docks, because the links between a dock and its menu entry are skipped when
// the dock is null.
void MainWindowQEL::createActions()
{
    // The actions belong to the window, but being its child does not make a shortcut work: for
    // that an action must also be added to a widget or menu, as happens further down.
    const auto makeAction = [this](const QString& text, const QString& icon = QString()) {
        QAction* action = new QAction(text, this);
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        return action;
    };

    m_plcPanelAction = makeAction(tr("PLC panel"));
    m_plcPanelAction->setShortcut(QKeySequence(Qt::Key_F2));
    m_plcPanelAction->setCheckable(true);
    m_plcPanelAction->setChecked(true);
    // The triggered signal comes from the user's use of the action, not from setChecked(), so the
    // initial check above does not call the slot.
    connect(m_plcPanelAction, &QAction::triggered, this, &MainWindowQEL::ShowHidePLC);

    QAction* newProject = makeAction(tr("New project"), QStringLiteral(":/SCADA/Resources/new.png"));
    newProject->setShortcut(QKeySequence::New);
    connect(newProject, &QAction::triggered, this, &MainWindowQEL::projectNew);

    QAction* openProject = makeAction(tr("Open project"), QStringLiteral(":/SCADA/Resources/folder_open.png"));
    openProject->setShortcut(QKeySequence::Open);
    connect(openProject, &QAction::triggered, this, &MainWindowQEL::projectOpen);

    QAction* saveProject = makeAction(tr("Save project"), QStringLiteral(":/SCADA/Resources/save.png"));
    saveProject->setShortcut(QKeySequence::Save);
    // The visible save command writes the templates together with the configuration.
    connect(saveProject, &QAction::triggered, this, &MainWindowQEL::projectSaveAll);

    m_projectPropertyAction = makeAction(tr("Project property"));
    connect(m_projectPropertyAction, &QAction::triggered, this, &MainWindowQEL::projectProperty);

    // "Save only config", "Save config as..." and "Save only templates" are
    // in no menu, so their shortcuts never fire.
    QAction* saveConfig = makeAction(tr("Save only config"));
    connect(saveConfig, &QAction::triggered, this, &MainWindowQEL::projectSave);

    QAction* saveConfigAs = makeAction(tr("Save config as..."));
    saveConfigAs->setShortcut(QKeySequence::SaveAs);
    saveConfigAs->setToolTip(tr("Save SCADA configuration with different name."));
    connect(saveConfigAs, &QAction::triggered, this, &MainWindowQEL::modelSaveAs);

    QAction* saveTemplates = makeAction(tr("Save only templates"));
    connect(saveTemplates, &QAction::triggered, m_manager, &ConfigurationManager::templatesSave);

    QAction* exportConfig =
        makeAction(tr("Export config..."), QStringLiteral(":/SCADA/Resources/Mimetypes-zip-icon.png"));
    connect(exportConfig, &QAction::triggered, this, &MainWindowQEL::exportConfig);

    QAction* importConfig =
        makeAction(tr("Import config..."), QStringLiteral(":/SCADA/Resources/Mimetypes-zip-icon.png"));
    connect(importConfig, &QAction::triggered, this, &MainWindowQEL::importConfig);

    QAction* createSnapshot =
        makeAction(tr("Create snapshot"), QStringLiteral(":/SCADA/Resources/snapshot-icon.png"));
    connect(createSnapshot, &QAction::triggered, this, &MainWindowQEL::createSnapshot);

    QAction* loadSnapshot = makeAction(tr("Load snapshot..."));
    connect(loadSnapshot, &QAction::triggered, this, &MainWindowQEL::loadSnapshot);

    QAction* exitAction = makeAction(tr("Exit"));
    // Exit goes through close() and therefore through closeEvent(), so unsaved changes are offered
    // here as well.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QAction* parameters = makeAction(tr("Parameters..."));
    connect(parameters, &QAction::triggered, this, &MainWindowQEL::showParameters);

    QAction* importCid = makeAction(tr("Import CID file (61850)"));
    connect(importCid, &QAction::triggered, this, &MainWindowQEL::importCIDFile);

    QAction* exportCid = makeAction(tr("Export CID file (61850)"));
    connect(exportCid, &QAction::triggered, this, &MainWindowQEL::exportCIDFile);
    // The entry is still created and added to the menu; it is merely invisible unless deprecated
    // features are switched on.
    exportCid->setVisible(m_showDeprecated);

    QAction* uploadAll = makeAction(tr("Upload all configurations"));
    uploadAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(uploadAll, &QAction::triggered, this, &MainWindowQEL::uploadAll);

    QAction* install = makeAction(tr("Install software updates"));
    connect(install, &QAction::triggered, this, &MainWindowQEL::ShowInstallWindow);

    QAction* oldTemplates = makeAction(tr("Templates *.ini"));
    connect(oldTemplates, &QAction::triggered, this, &MainWindowQEL::ImportOldTemlateINI);

    QAction* oldConfiguration = makeAction(tr("Configuration folder (ini)"));
    connect(oldConfiguration, &QAction::triggered, this, &MainWindowQEL::ImportOldConfINI);

    QAction* oldMessages = makeAction(tr("Alarm messages"));
    connect(oldMessages, &QAction::triggered, this, &MainWindowQEL::ImportOldConfMessages);

    m_infoAction = makeAction(tr("Info"));
    m_infoAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_infoAction->setCheckable(true);
    m_infoAction->setChecked(false);
    // Unlike triggered, toggled also follows changes made by code. A new action is unchecked
    // already, so setChecked(false) emits nothing and the labels have to be hidden by the direct
    // call below.
    connect(m_infoAction, &QAction::toggled, this, &MainWindowQEL::setInfoVisible);
    setInfoVisible(false);

    QAction* about = makeAction(tr("About"));
    connect(about, &QAction::triggered, this, &MainWindowQEL::showAbout);

    m_showLogAction = makeAction(tr("Show log"));
    m_showLogAction->setShortcut(QKeySequence(Qt::Key_F3));
    m_showLogAction->setCheckable(true);

    m_showValidationAction = makeAction(tr("Show validation errors"));
    m_showValidationAction->setShortcut(QKeySequence(Qt::Key_F4));
    m_showValidationAction->setCheckable(true);
    connect(m_showValidationAction, &QAction::triggered, m_manager, &ConfigurationManager::refreshValidation);

    if (m_logDock) {
        // The two connections do not chase each other: setChecked() does not emit triggered.
        // Closing the dock by its own button therefore only unticks the entry, while choosing the
        // entry shows or hides the dock.
        connect(m_showLogAction, &QAction::triggered, m_logDock, &QWidget::setVisible);
        connect(m_logDock, &QDockWidget::visibilityChanged, m_showLogAction, &QAction::setChecked);
    }
    if (m_reportDock) {
        connect(m_showValidationAction, &QAction::triggered, m_reportDock, &QWidget::setVisible);
        connect(m_reportDock, &QDockWidget::visibilityChanged, m_showValidationAction, &QAction::setChecked);
    }

    QMenuBar* bar = menuBar();

    QMenu* fileMenu = bar->addMenu(tr("File"));
    fileMenu->addAction(newProject);
    fileMenu->addAction(openProject);
    fileMenu->addAction(saveProject);
    fileMenu->addSeparator();
    fileMenu->addAction(exportConfig);
    fileMenu->addAction(importConfig);
    fileMenu->addAction(createSnapshot);
    fileMenu->addAction(loadSnapshot);
    fileMenu->addSeparator();
    fileMenu->addAction(m_projectPropertyAction);
    fileMenu->addSeparator();
    m_lastProjectsMenu = fileMenu->addMenu(tr("Last projects"));
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);

    QMenu* preferencesMenu = bar->addMenu(tr("Preferences"));
    preferencesMenu->addAction(m_infoAction);
    preferencesMenu->addAction(m_plcPanelAction);
    preferencesMenu->addAction(m_showLogAction);
    preferencesMenu->addAction(m_showValidationAction);
    preferencesMenu->addAction(parameters);

    QMenu* toolsMenu = bar->addMenu(tr("Tools"));
    toolsMenu->addAction(importCid);
    toolsMenu->addAction(exportCid);
    toolsMenu->addAction(uploadAll);
    toolsMenu->addAction(install);
    QMenu* oldFormatMenu = toolsMenu->addMenu(tr("Import from old format"));
    oldFormatMenu->addAction(oldTemplates);
    oldFormatMenu->addAction(oldConfiguration);
    oldFormatMenu->addAction(oldMessages);
    // A submenu appears in its parent through its menuAction(), so that is what must be hidden.
    // Hiding the QMenu itself would leave the entry in place.
    oldFormatMenu->menuAction()->setVisible(m_showDeprecated);

    QMenu* helpMenu = bar->addMenu(tr("Help"));
    helpMenu->addAction(about);
}

// Needs the views and the manager to exist. A view that is null is passed over, and its signals
// stay unconnected.
void MainWindowQEL::connectSignals()
{
    if (m_mainTabs)
        connect(m_mainTabs, &QTabWidget::currentChanged, this, &MainWindowQEL::modeChange);

    connect(m_manager, &ConfigurationManager::someScriptChanged, this, &MainWindowQEL::updateActionsCurrent);
    connect(m_manager, &ConfigurationManager::UpdateTitle, this, &MainWindowQEL::UpdateTitle);

    // A highlight asked for by any view reaches all three through the manager.
    const QList<BaseTreeView*> views{m_configView, m_templatesView, m_scriptsView};
    for (BaseTreeView* view : views) {
        if (!view)
            continue;
        connect(view, &BaseTreeView::highlightTag, this, &MainWindowQEL::highlightTag);
        connect(view, &BaseTreeView::highlightParam, this, &MainWindowQEL::highlightParam);
        connect(view, &BaseTreeView::activateTab, this, &MainWindowQEL::gotoTab);
        // A signal is connected to a signal here: the manager sends the request on, and each view
        // receives it, the sender included. For that reason doHighlight() must not emit highlight
        // itself, or the call would go round without end.
        connect(view, &BaseTreeView::highlight, m_manager, &ConfigurationManager::highlight);
        connect(m_manager, &ConfigurationManager::highlight, view, &BaseTreeView::doHighlight);
    }
}

void MainWindowQEL::loadInstallDefinition()
{
    ExtQVariant document;
    // A failed load is only reported. The definition is created all the same, so the install
    // window is not handed a null pointer.
    if (!document.load(QStringLiteral(":/QEL_CFG/tables.yaml"), 3))
        emit Message(QStringLiteral("Could not read the installation table definition."), QString(), 3);

    delete m_installDefinition;
    m_installDefinition = new TreeItemConfig();
    m_installDefinition->loadDefinition(document, QStringLiteral("install"), {}, {}, 0, QString());

    // The account password is a setting of the installation, else the
    // controller's own default; it is never shipped in the table file.
    QString password;
    const QString passwordKey = QString::fromLatin1(ConfigurationManager::TransferPasswordKey);
    // The test is for the key and not for a non-empty value, so a password deliberately set to
    // nothing is respected and does not fall back to the default.
    if (m_settings->contains(passwordKey)) {
        password = m_settings->value(passwordKey).toString();
    } else {
        // The default is taken from the first written controller variant. If there are no
        // variants, no configuration for it or no parameter definition, the password stays empty.
        const QStringList variants = m_manager->controllerVariants().writtenKeys();
        const TreeItemConfig* controller = variants.isEmpty()
            ? nullptr
            : m_manager->itemConfigManager()->configFor(TreeItemConfig::KindController, variants.first());
        if (controller && controller->paramsDefinition)
            password = controller->paramsDefinition->defaultValue(QStringLiteral("configFtpPass")).toString();
    }
    // A table without this field gives a negative index and is left as loaded. Otherwise the
    // password becomes the default value offered by the field.
    const int passwordField = m_installDefinition->fieldIndex(QStringLiteral("configFtpPass"));
    if (passwordField >= 0)
        m_installDefinition->fields[passwordField].defaultValue = QVariant(password);
}

// Returns true when the caller may go on and replace or close the project. With nothing modified
// no question is asked. Choosing Discard also returns true, but writes nothing and leaves the
// models as they are.
bool MainWindowQEL::askToSave()
{
    const bool configurationChanged = m_manager->isModified(false);
    const bool templatesChanged = m_manager->isModified(true);

    UserPrompts::Box box;
    box.icon = QMessageBox::Question;
    box.title = tr("Vozov odevizadezez");
    box.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Cancel;

    // Both answers come first: configuration and templates kept are then
    // written as one save, all of its files or none.
    bool saveConfiguration = false;
    if (configurationChanged) {
        box.text = tr("Save changes to configuration?");
        const QMessageBox::StandardButton answer = UserPrompts::show(box);
        // Anything but Save or Discard, such as closing the box, counts as Cancel. At this point
        // nothing has been written, and the question about the templates is not asked.
        if (answer != QMessageBox::Save && answer != QMessageBox::Discard)
            return false;
        saveConfiguration = answer == QMessageBox::Save;
    }
    bool saveTemplates = false;
    bool cancelled = false;
    if (templatesChanged) {
        box.text = tr("Save changes to templates?");
        const QMessageBox::StandardButton answer = UserPrompts::show(box);
        // Cancelling here does not return at once, because the first answer still holds. With Save
        // for the configuration and Cancel for the templates, the configuration is written without
        // them, and the function then returns false so that the caller stops.
        cancelled = answer != QMessageBox::Save && answer != QMessageBox::Discard;
        saveTemplates = answer == QMessageBox::Save;
    }

    // A save that did not happen must not let the window close.
    if (saveConfiguration && !saveProjectFiles(saveTemplates))
        return false;
    // Templates alone are saved through the manager without the check for an invalid
    // configuration. Success is read from the modified flag: if it is still set, the save did not
    // happen.
    if (!saveConfiguration && saveTemplates) {
        m_manager->templatesSave();
        if (m_manager->isModified(true))
            return false;
    }
    return !cancelled;
}

void MainWindowQEL::closeEvent(QCloseEvent* event)
{
    // A cancelled close leaves everything as it was, the settings included.
    // No controller panel is created just to be closed.
    if (!askToSave()) {
        event->ignore();
        return;
    }
    saveSettings();
    // A panel that has been deleted in the meantime shows up as a null QPointer and is skipped.
    for (const QPointer<ConfigurationDebugWidget>& panel : qAsConst(m_debugPanels)) {
        if (panel)
            panel->close();
    }
    event->accept();
}

void MainWindowQEL::UpdateTitle()
{
    QString title = tr("Vozov odevizadezez") + QStringLiteral(" - ") + m_manager->projectPath();
    const QString description = m_manager->projectDescription();
    if (!description.isEmpty()) {
        // Only the part after the last separator is shown, whichever kind it is: for
        // "plants/north" the slash is at 6 and mid(7) gives "north". Without a separator both
        // searches return -1, so mid(0) keeps the whole description.
        const int slash = qMax(description.lastIndexOf(QLatin1Char('/')), description.lastIndexOf(QLatin1Char('\\')));
        title += QStringLiteral(" : ") + description.mid(slash + 1);
    }
    setWindowTitle(title);
}

// The panel itself is not shown or hidden here. setNodeInformation() reads the check state of the
// action when it places the panel; this slot only asks the configuration view to update, and only
// while main tab 0 is in front.
void MainWindowQEL::ShowHidePLC()
{
    if (m_mainTabs && m_configView && m_mainTabs->currentIndex() == 0)
        m_configView->updateActions();
}

void MainWindowQEL::raiseMain()
{
    raise();
}

bool MainWindowQEL::GenerateDocs(bool groupDirs)
{
    return m_manager->generateDocs(groupDirs);
}

void MainWindowQEL::ImportProjectFromPLC(QString NewProjectPath, QString ZipFilePath)
{
    // The project list and the title change only after a successful import. modeChange() is called
    // directly with the tab already in front, since setting the same index again would emit no
    // currentChanged and the slot would not run.
    if (m_manager->importArchive(NewProjectPath, ZipFilePath)) {
        modeChange(m_mainTabs ? m_mainTabs->currentIndex() : 0);
        UpdateTitle();
        addToLastProjects();
        rebuildLastProjectsMenu();
        return;
    }
    UserPrompts::warning(nullptr, tr("Error"), tr("Failed to read configuration.zip file."));
}
