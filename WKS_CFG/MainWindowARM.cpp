/*
 * Assembles the tab pages, the log dock and the File menu, then keeps the window's stored state,
 * the path of the open project and the unsaved-changes flag. The constructor only prepares the
 * window; readSettings must be called afterwards to open a project, from the stored path or the
 * command line. Edits in the tables, the client list and the Glimra page reach the modified flag
 * through signals, and closeEvent reads it to decide whether to ask about saving. The destructor
 * writes back the geometry, dock layout and path that readSettings restores at the next start.
 */
#include "MainWindowARM.h"

#include "GlimraConfig.h"
#include "MainTab.h"
#include "SchemeListTab.h"
#include "TableTab.h"
#include "UsersTab.h"
#include "WorkstationTables.h"

#include <CustomLogWidget.h>
#include <FileInput.h>
#include <FolderInput.h>
#include <manager/ConfigurationManager.h>
#include <views/UserPrompts.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

MainWindowARM::MainWindowARM(QWidget* parent)
    : QMainWindow(parent)
{
    // Created without a parent, so the destructor has to delete it by hand.
    configurationManager = new ConfigurationManager();
    // Must exist before buildWidgets, which hands this pointer to the client list as its template
    // settings. The relative file name is resolved against the working directory, so a start from
    // another folder uses another ini file.
    settings = new QSettings(QStringLiteral("DoziridizovoARM.ini"), QSettings::IniFormat, this);

    buildWidgets();
    createActions();

    // Connected before loadProjectLibraries, so that messages emitted while the libraries load
    // reach the log.
    connect(configurationManager, &ConfigurationManager::Message, logWidget,
            qOverload<const QString&, const QString&, int>(&CustomLogWidget::logMessage));
    // An error brings the log back into view when the user has closed the dock.
    connect(logWidget, &CustomLogWidget::errorOccured, logDock, &QWidget::show);

    configurationManager->loadProjectLibraries();
}

MainWindowARM::~MainWindowARM()
{
    // This body runs before Qt deletes the child objects, so settings, the dock and logWidget
    // still exist here. The keys and the state version 0 must match those in readSettings, because
    // restoreState rejects a state saved under another version.
    settings->setValue(QStringLiteral("windowGeometry"), saveGeometry());
    settings->setValue(QStringLiteral("windowState"), saveState(0));
    // An empty path, from a project not yet saved, is stored as well and replaces the path of an
    // earlier session.
    settings->setValue(QStringLiteral("config"), projectPath);
    settings->sync();
    logWidget->clear();
    delete configurationManager;
    configurationManager = nullptr;
}

void MainWindowARM::buildWidgets()
{
    centralTabs = new QTabWidget(this);
    centralTabs->setObjectName(QStringLiteral("centralTabs"));
    setCentralWidget(centralTabs);

    // Created before the pages because placeTables connects their messages to it.
    logWidget = new CustomLogWidget(this);
    logWidget->setObjectName(QStringLiteral("logWidget"));
    logDock = new QDockWidget(tr("Message log"), this);
    // saveState and restoreState identify a dock by its object name, so renaming it would lose the
    // position users have stored.
    logDock->setObjectName(QStringLiteral("dockLogs"));
    logDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    logDock->setWidget(logWidget);
    addDockWidget(Qt::BottomDockWidgetArea, logDock);

    // Main is added first and becomes tab 0; placeTables appends the other pages after it.
    centralTabs->addTab(buildMainPage(), tr("Main"));
    placeTables();
}

QWidget* MainWindowARM::buildMainPage()
{
    auto* page = new QWidget(centralTabs);
    page->setObjectName(QStringLiteral("mainPage"));
    auto* layout = new QVBoxLayout(page);
    const QString filter = tr("Config QEL (*.qelcfg-yaml);;All (*.yaml)");

    // Puts a label and a field side by side as the next row of the page. addLayout hands the row
    // to the page's layout, which then owns it.
    auto addRow = [layout, page](const QString& label, QWidget* field) {
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(label, page));
        row->addWidget(field);
        layout->addLayout(row);
    };

    scadaFolderInput = new FolderInput(page);
    scadaFolderInput->setObjectName(QStringLiteral("scadaFolderInput"));
    // The installation may live on another machine: take the folder as typed.
    scadaFolderInput->acceptMissingPath = true;
    addRow(tr("Scada folder:"), scadaFolderInput);

    mainConfigInput = new FileInput(page);
    mainConfigInput->setObjectName(QStringLiteral("mainConfigInput"));
    mainConfigInput->fileFilter = filter;
    addRow(tr("Main configuration:"), mainConfigInput);

    auto* extraRow = new QHBoxLayout();
    extraRow->addWidget(new QLabel(tr("Additional configurations:"), page));
    auto* extraColumn = new QVBoxLayout();
    // The list index equals the number in the object name: extraConfigInput0 to extraConfigInput2
    // are appended in that order.
    for (int i = 0; i < 3; ++i) {
        auto* input = new FileInput(page);
        input->setObjectName(QStringLiteral("extraConfigInput%1").arg(i));
        input->fileFilter = filter;
        extraColumn->addWidget(input);
        extraConfigInputs.append(input);
    }
    extraRow->addLayout(extraColumn);
    layout->addLayout(extraRow);

    auto* limitsRow = new QHBoxLayout();
    maxMessagesGlimra = new QSpinBox(page);
    maxMessagesGlimra->setObjectName(QStringLiteral("maxMessagesGlimra"));
    // The range comes before the value because QSpinBox clamps a value to its current range: with
    // the default of 0 to 99, setValue(1000) would leave 99. The second box needs the same order,
    // since its 100 would also become 99.
    maxMessagesGlimra->setRange(0, 100000);
    maxMessagesGlimra->setValue(1000);
    maxMessagesPanvis = new QSpinBox(page);
    maxMessagesPanvis->setObjectName(QStringLiteral("maxMessagesPanvis"));
    maxMessagesPanvis->setRange(0, 100000);
    maxMessagesPanvis->setValue(100);
    limitsRow->addWidget(new QLabel(tr("Maximum messages Glimra:"), page));
    limitsRow->addWidget(maxMessagesGlimra);
    limitsRow->addWidget(new QLabel(tr("Maximum messages Panvis:"), page));
    limitsRow->addWidget(maxMessagesPanvis);
    limitsRow->addStretch();
    layout->addLayout(limitsRow);

    auto* deviceRow = new QHBoxLayout();
    hmiDeviceCombo = new QComboBox(page);
    hmiDeviceCombo->setObjectName(QStringLiteral("hmiDeviceCombo"));
    deviceRow->addWidget(new QLabel(tr("IEC104_s device for HMI:"), page));
    deviceRow->addWidget(hmiDeviceCombo);
    deviceRow->addStretch();
    layout->addLayout(deviceRow);

    mainTab = new MainTab(page);
    mainTab->setObjectName(QStringLiteral("mainTab"));
    mainTab->setTemplateSettings(settings);
    // The stretch factor of 1 sends the spare height of the page to the client list.
    layout->addWidget(mainTab, 1);
    // Clients are saved with the project: their edits are unsaved changes.
    connect(mainTab, &MainTab::edited, this, [this] { modified = true; });

    // The slot uses usersTab and schemeListTab, which placeTables creates only after this page is
    // built, so the folder must not be changed before buildWidgets has finished.
    connect(scadaFolderInput, &FolderInput::folderChanged, this, &MainWindowARM::folderChanged);
    return page;
}

void MainWindowARM::placeTables()
{
    // The members below are shortcuts into this map. value() returns null for an absent key and
    // the pointers are used unchecked, so createWorkstationTables has to supply exactly these
    // keys; the lookup is case-sensitive, as in JournalCtrl.
    tableTabs = createWorkstationTables(this);
    tiTab = tableTabs.value(QStringLiteral("ti"));
    tsTab = tableTabs.value(QStringLiteral("ts"));
    messagesTab = tableTabs.value(QStringLiteral("messages"));
    mesDictTab = tableTabs.value(QStringLiteral("mess_dict"));
    mesTypeTab = tableTabs.value(QStringLiteral("messtype"));
    plcsTab = tableTabs.value(QStringLiteral("plcs"));
    sectionsTab = tableTabs.value(QStringLiteral("sections"));
    devicesTab = tableTabs.value(QStringLiteral("devices"));
    asueTab = tableTabs.value(QStringLiteral("asue"));
    journalCtrlTab = tableTabs.value(QStringLiteral("JournalCtrl"));
    opcTsTab = tableTabs.value(QStringLiteral("opc_ts"));
    // The queued connection runs the slot from the event loop, after the code that emitted the
    // signal has returned, so tables are not revalidated in the middle of an edit. The modified
    // flag is therefore set slightly later than the edit itself.
    for (TableTab* tab : qAsConst(tableTabs))
        connect(tab, &TableTab::someDataChanged, this, &MainWindowARM::someDataChanged, Qt::QueuedConnection);

    glimraConfig = new GlimraConfig(centralTabs);
    glimraConfig->setObjectName(QStringLiteral("glimraConfig"));
    connect(glimraConfig, &GlimraConfig::edited, this, [this] { modified = true; });
    // These two tables sit inside the Glimra page, not on the outer tab bar. They stay in
    // tableTabs, so their edits still arrive at someDataChanged.
    glimraConfig->tabs->addTab(asueTab, tr("ASUE setting"));
    glimraConfig->tabs->addTab(journalCtrlTab, tr("Journal Configuration"));
    // Loaded and saved with the project, never shown.
    mesTypeTab->hide();

    usersTab = new UsersTab(centralTabs);
    usersTab->setObjectName(QStringLiteral("usersTab"));
    schemeListTab = new SchemeListTab(centralTabs);
    schemeListTab->setObjectName(QStringLiteral("schemeListTab"));

    // The order of these calls is the order of the tabs on screen.
    centralTabs->addTab(tiTab, tr("TI"));
    centralTabs->addTab(tsTab, tr("TS"));
    centralTabs->addTab(messagesTab, tr("Messages"));
    centralTabs->addTab(mesDictTab, tr("Messages dictionary"));
    centralTabs->addTab(devicesTab, tr("Devices"));
    centralTabs->addTab(plcsTab, tr("PLCs"));
    centralTabs->addTab(sectionsTab, tr("Sections"));
    centralTabs->addTab(glimraConfig, tr("Glimra"));
    centralTabs->addTab(usersTab, tr("User list"));
    centralTabs->addTab(schemeListTab, tr("Schemes list"));
    centralTabs->addTab(opcTsTab, tr("OPC client"));

    // logMessage is overloaded, so its address can be taken only with the signature spelled out.
    const auto log = qOverload<const QString&, const QString&, int>(&CustomLogWidget::logMessage);
    connect(usersTab, &UsersTab::Message, logWidget, log);
    connect(schemeListTab, &SchemeListTab::Message, logWidget, log);
}

void MainWindowARM::createActions()
{
    // Creates an action owned by the window. An empty icon path or key sequence leaves that
    // property unset.
    auto add = [this](const QString& text, const QString& icon, const QKeySequence& shortcut, const char* name) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        return action;
    };
    // New, Open, Save and SaveAs are standard keys that Qt maps to the shortcuts of the platform.
    // Where a platform defines none, the sequence is empty and the action gets no shortcut.
    QAction* newConfig = add(tr("New config"), QStringLiteral(":/SCADA/Resources/new.png"),
                             QKeySequence::New, "newConfigAction");
    QAction* openConfig = add(tr("Open config..."), QStringLiteral(":/SCADA/Resources/folder_open.png"),
                              QKeySequence::Open, "openConfigAction");
    QAction* saveConfig = add(tr("Save config"), QString(), QKeySequence::Save, "saveConfigAction");
    QAction* saveConfigAs = add(tr("Save config as..."), QString(), QKeySequence::SaveAs, "saveConfigAsAction");
    QAction* importConfig = add(tr("Import existing config"), QString(), QKeySequence(Qt::CTRL | Qt::Key_I),
                                "importExistingAction");
    QAction* updateConfig = add(tr("Update PLC config"), QString(), QKeySequence(Qt::CTRL | Qt::Key_U),
                                "updatePlcConfigAction");
    QAction* saveGlimra = add(tr("Save Glimra"), QString(), QKeySequence(Qt::CTRL | Qt::Key_E), "saveGlimraAction");
    QAction* exportChannelServer = add(tr("Export ChannelServer config"), QString(),
                                       QKeySequence(Qt::CTRL | Qt::Key_H), "exportChannelServerAction");
    QAction* registerFiles = add(tr("Register file assoc"), QString(), QKeySequence(), "registerAssocAction");
    QAction* exitAction = add(tr("Exit"), QString(), QKeySequence(), "exitAction");

    connect(newConfig, &QAction::triggered, this, &MainWindowARM::createCfg);
    connect(openConfig, &QAction::triggered, this, &MainWindowARM::openCfg);
    // qOverload<>() picks the version without parameters. The checked flag carried by triggered
    // must not end up as the force argument of the other overload.
    connect(saveConfig, &QAction::triggered, this, qOverload<>(&MainWindowARM::saveCfg));
    connect(saveConfigAs, &QAction::triggered, this, &MainWindowARM::saveCfgAs);
    connect(importConfig, &QAction::triggered, this, &MainWindowARM::importExisting);
    connect(updateConfig, &QAction::triggered, this, qOverload<>(&MainWindowARM::updateFromPLCConfig));
    connect(saveGlimra, &QAction::triggered, this, &MainWindowARM::exportGlimra);
    connect(exportChannelServer, &QAction::triggered, this, &MainWindowARM::exportCfg);
    connect(registerFiles, &QAction::triggered, this, &MainWindowARM::registerAssoc);
    // Exit goes through close(), so closeEvent can still ask about unsaved changes.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* file = menuBar()->addMenu(tr("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(newConfig);
    file->addAction(openConfig);
    file->addAction(saveConfig);
    file->addAction(saveConfigAs);
    file->addSeparator();
    file->addAction(updateConfig);
    file->addAction(importConfig);
    file->addAction(saveGlimra);
    file->addAction(exportChannelServer);
    file->addSeparator();
    file->addAction(registerFiles);
    file->addSeparator();
    file->addAction(exitAction);
}

QStringList MainWindowARM::programArguments()
{
    return QCoreApplication::arguments().mid(1);
}

void MainWindowARM::readSettings()
{
    // On a first start the keys are missing and the byte arrays empty; both restore calls then
    // fail and leave the default layout.
    restoreGeometry(settings->value(QStringLiteral("windowGeometry")).toByteArray());
    restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    projectPath = settings->value(QStringLiteral("config")).toString();
    const QStringList arguments = programArguments();
    // The command line wins over the stored path. With the arguments "-open" and "a.wkscfg-yaml"
    // the last one, the file, becomes the project.
    if (arguments.contains(QStringLiteral("-open")))
        projectPath = arguments.last();
    loadCfg();
    // Connected after loadCfg, so that filling the input during that load does not start an update
    // from the PLC configuration. The unique connection keeps a repeated call of readSettings from
    // doubling the updates.
    connect(mainConfigInput, &QLineEdit::textChanged, this, qOverload<QString>(&MainWindowARM::updateFromPLCConfig),
            Qt::UniqueConnection);
}

// Changes the path alone: nothing is loaded, and the title stays as it is until updateTitle runs.
void MainWindowARM::setConfigPath(const QString& path)
{
    projectPath = path;
}

QString MainWindowARM::configPath() const
{
    return projectPath;
}

// The map is returned by value, but its pointers are the live tabs of this window.
QMap<QString, TableTab*> MainWindowARM::tables() const
{
    return tableTabs;
}

bool MainWindowARM::isModified() const
{
    return modified;
}

void MainWindowARM::updateTitle()
{
    QString title = tr("Scada ARM configurator");
    if (!projectPath.isEmpty())
        title += QStringLiteral(" - ") + QFileInfo(projectPath).fileName();
    setWindowTitle(title);
}

void MainWindowARM::someDataChanged()
{
    modified = true;
    // These three tabs are checked again whichever table changed. revalidate must not emit
    // someDataChanged in turn, or the queued calls would keep triggering one another.
    for (TableTab* tab : {tiTab, tsTab, messagesTab})
        tab->revalidate();
}

void MainWindowARM::folderChanged()
{
    const QString folder = scadaFolderInput->path();
    usersTab->setFileName(folder + QStringLiteral("users.ini"));
    schemeListTab->setFileName(folder + QStringLiteral("/Objects/Graphics/SxemMenu.txt"));
}

// Without unsaved changes the window closes at once. Otherwise the answer decides: an accepted
// event closes the window, an ignored one keeps it open.
void MainWindowARM::closeEvent(QCloseEvent* event)
{
    if (!modified) {
        event->accept();
        return;
    }
    UserPrompts::Box box;
    box.parent = this;
    box.icon = QMessageBox::Question;
    box.title = windowTitle();
    box.text = tr("Save changes to configuration?");
    box.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    // As the default button, Cancel makes a hasty Enter keep the window and its edits.
    box.defaultButton = QMessageBox::Cancel;
    switch (UserPrompts::show(box)) {
    case QMessageBox::Save:
        // The window closes whatever the save did.
        saveCfg(false);
        event->accept();
        return;
    case QMessageBox::Discard:
        event->accept();
        return;
    // Covers Cancel and whatever else the prompt may return, so an unexpected answer does not
    // discard edits.
    default:
        event->ignore();
        return;
    }
}
