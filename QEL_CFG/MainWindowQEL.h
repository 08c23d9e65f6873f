#pragma once

#include <BaseTreeView.h>
#include <definitions/TreeItemConfig.h>

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QMultiMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

class CIDDataDlg;
class CommandWidget;
class ConfigurationDebugWidget;
class ConfigurationItem;
class ConfigurationManager;
class CustomLogWidget;
class CustomSortFilterProxyModel;
class CustomSplitter;
class DeviceTableView;
class ExpressionDialog;
class ExtendedExpressionDialog;
class NotificationsListView;
class OstrelLogger;
class PackageInstallWidget;
class ParamsModelFilter;
class ParamsView;
class QAction;
class QDockWidget;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSettings;
class QTabWidget;
class ScriptEditor;
class ScriptHolder;
class TableDelegate;
class TableFilter;
class TreeViewConfiguration;
class TreeViewScripts;
class TreeViewTemplates;

namespace PLCGraphical {
class PLCGraphicalEditor;
}

// The main window of the configurator. It owns the configuration manager,
// through which every project is opened, validated and saved, and the views,
// docks and dialogs around it; its slots are the menu commands.
//
// The class is split by concern: MainWindowQEL.cpp (construction, actions,
// menus, title, save prompt, close), MainWindowLayout.cpp (widget tree, tab
// and action refresh, timer), MainWindowSettings.cpp (settings file, last
// projects, theme), MainWindowMessages.cpp (Qt message handlers, run log),
// MainWindowAssociation.cpp (file association), MainWindowNodeInfo.cpp (parameter, table and panel
// area of the selected node), MainWindowProject.cpp (project commands),
// MainWindowArchives.cpp (configuration archives and snapshots),
// MainWindowPreferences.cpp and MainWindowAbout.cpp (the two dialogs),
// MainWindowCid.cpp (CID import and export), MainWindowLegacyImport.cpp
// (imports from older installations), MainWindowTools.cpp (controller
// panels, uploads, the debug window, installation), MainWindowScripts.cpp (script
// language, tag maps, editor theme, the script tab) and
// MainWindowScriptsEditor.cpp (the script editor windows).
class MainWindowQEL : public QMainWindow
{
    Q_OBJECT

public:
    // Device table kinds shown in the item tabs: 0 .. TableKinds-1.
    static constexpr int TableKinds = 14;

    // The arguments are the program's, without the program path.
    explicit MainWindowQEL(QWidget* parent = nullptr,
                           const QStringList& arguments = defaultArguments());
    ~MainWindowQEL() override;

    static QStringList defaultArguments();

    // Settings, last projects and theme (MainWindowSettings.cpp).
    void LoadSettings();
    void saveSettings();
    void addToLastProjects();
    void rebuildLastProjectsMenu();
    void applyTheme(const QString& theme);
    // The dark style sheet, one rule per line.
    static QString darkStyleSheet();

    // Unsaved changes: asks to save them; false when the user cancelled.
    bool askToSave();
    // Makes the item with the id path (or the first controller) current.
    void selectItemByPath(const QString& idPath);

    // Archives and snapshots (MainWindowArchives.cpp).
    // The text with "." and the complete suffix of its last component
    // replaced by ".zip" (each "." by ".zip" when that has no suffix).
    static QString archiveNameSuggestion(const QString& text);
    // The snapshot folder of a project description ("snapshots/<base name>/"
    // of the program folder); empty when the base name is.
    static QString snapshotFolder(const QString& description);

    // Qt message handlers (MainWindowMessages.cpp).
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void debugRedirectHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // The trace lines on standard output only: the handler from the program's
    // start until a window installs its own, and again after the window.
    static void standardOutputHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void installStartupHandler();
    // The process-wide run logger the redirect handler writes into.
    static OstrelLogger* runLogger();

    // For the dialogs, tests and the start-up code.
    ConfigurationManager* configurationManager() const { return m_manager; }
    QSettings* settings() const { return m_settings; }
    QString theme() const { return m_theme; }
    bool deprecatedShown() const { return m_showDeprecated; }
    const QStringList& lastProjectPaths() const { return m_lastProjectPaths; }
    const QStringList& lastProjectDescriptions() const { return m_lastProjectDescs; }
    QMenu* lastProjectsMenu() const { return m_lastProjectsMenu; }
    const TreeItemConfig* installDefinition() const { return m_installDefinition; }
    // The CID import dialog, made on first use and kept (MainWindowCid.cpp).
    CIDDataDlg* cidDialog();

    // Script editing (MainWindowScripts*.cpp).
    // Dark or light scheme for every script text editor of the window.
    void applyEditorTheme(bool dark);
    // Parameter ids that may name a script's language, in the order read.
    static const QStringList& scriptLanguageKeys();
    // From an external-tags table (name, device id, tag id in columns 0, 4
    // and 5, lower-cased): device -> tag id -> name, and tag id -> name.
    static void buildTagMaps(const DeviceTableModel* externalTags,
                             QMap<QString, QMap<QString, QString>>& nested,
                             QMultiMap<QString, QString>& flat);
    // The non-modal script editor, the modal expression editor and the
    // script panel of the item tabs.
    ExpressionDialog* scriptDialog() const { return m_scriptDialog; }
    ExpressionDialog* expressionDialog() const { return m_expressionDialog; }
    ScriptEditor* scriptEditor() const { return m_scriptEditor; }
    // The window for scripts in the graphical languages (made with the
    // window), and the diagram editor of the script tab (made on first use,
    // null until then).
    ExtendedExpressionDialog* graphicalDialog() const { return m_graphicalDialog; }
    PLCGraphical::PLCGraphicalEditor* graphicalEditor() const { return m_graphicalEditor; }

    QTabWidget* mainTabs() const { return m_mainTabs; }
    QTabWidget* itemTabs() const { return m_itemTabs; }
    TreeViewConfiguration* configurationView() const { return m_configView; }
    TreeViewTemplates* templatesView() const { return m_templatesView; }
    TreeViewScripts* scriptsView() const { return m_scriptsView; }
    ParamsView* parametersView() const { return m_paramsView; }
    DeviceTableView* tableView(int kind) const { return m_tableViews.value(kind); }
    TableFilter* tableFilter(int kind) const { return m_tableFilters.value(kind); }
    CustomSortFilterProxyModel* tableProxy(int kind) const { return m_tableProxies.value(kind); }
    QWidget* tablePage(int kind) const { return m_tablePages.value(kind); }
    CustomLogWidget* logWidget() const { return m_logWidget; }
    QDockWidget* logDock() const { return m_logDock; }
    QDockWidget* reportDock() const { return m_reportDock; }
    CustomSplitter* splitter1() const { return m_splitter1; }
    CustomSplitter* splitter2() const { return m_splitter2; }
    // Information labels 1 (above the parameters) to 4 (table parameter
    // description); 0 is the tag-count line.
    QLabel* infoLabel(int number) const;
    QHBoxLayout* plcPanelLayout() const { return m_plcPanelLayout; }

    QAction* plcPanelAction() const { return m_plcPanelAction; }
    QAction* showLogAction() const { return m_showLogAction; }
    QAction* showValidationAction() const { return m_showValidationAction; }
    QAction* infoAction() const { return m_infoAction; }
    QAction* projectPropertyAction() const { return m_projectPropertyAction; }

    // Controller panels, uploads, live tags, installation (MainWindowTools.cpp).
    // The attached-object factories of the configuration tree.
    QObject* commandPanelFactory(ConfigurationItem* item);
    QObject* debugPanelFactory(ConfigurationItem* item);
    // A controller's command panel with its upload targets read again; null
    // for anything but a controller.
    CommandWidget* commandWidgetOf(ConfigurationItem* item);
    PackageInstallWidget* installWindow() const { return m_installWindow; }

signals:
    void Message(QString mesage, QString extra = QString(), int severity = 6);

public slots:
    void setNodeInformation(BaseTreeView::NodeInformation info);
    void setParamDesc(QString srt);
    void setTableParamInfo(QString srt);
    void showAbout();
    void setInfoVisible(bool state);
    // False (with a severity-3 message) when the pages could not be written.
    bool GenerateDocs(bool groupDirs = false);
    void showParameters();
    void importCIDFile();
    void exportCIDFile();
    void uploadAll();
    void show();
    void showTagsWindow(ConfigurationItem* PLC);
    void showTagsWindow();
    // False when a file of the association could not be written.
    bool registerAssoc();
    void editScript(ScriptHolder* holder);
    QString getScriptLanguage(ScriptHolder* holder);
    void createSnapshot();
    void loadSnapshot();
    void ShowHidePLC();
    void updateActionsCurrent();

protected slots:
    void projectProperty();
    void modelSaveAs();
    bool projectSave();
    void projectSaveAll();
    void projectOpen();
    void projectNew();
    void modeChange(int section);
    void itemEnabled(bool enabled);
    void raiseMain();
    void gotoTab(int tab);
    void highlightTag(int row, int col, TreeItemConfig::Table table);
    void highlightParam(QPersistentModelIndex paramIndex);
    void updateFTP();
    void importConfig();
    void exportConfig();
    void ImportOldTemlateXLS();
    void ImportOldTemlateINI();
    void ImportOldConfXLS();
    void ImportOldConfINI();
    void ImportOldConfMessages();
    void ShowInstallWindow();
    void UpdateTitle();
    void ImportProjectFromPLC(QString NewProjectPath, QString ZipFilePath);
    // Opens a project of the "Last projects" menu.
    void openLastProject(const QString& folder);

private slots:
    void onGraphicalEditorChanged();
    void onScriptsTabsCurrentChanged(int index);

protected:
    // The debug panel the factory hands a controller; tests record with a subclass.
    virtual ConfigurationDebugWidget* createDebugPanel();

    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction (MainWindowQEL.cpp).
    void createActions();
    void connectSignals();
    void loadInstallDefinition();
    // Layout (MainWindowLayout.cpp).
    void buildLayout();
    void buildTabs();
    void addTreeTab(BaseTreeView* view, QAbstractItemModel* model, const QString& title);
    // Message handlers (MainWindowMessages.cpp): the trace handler when the
    // marker file exists, the run-log handler with -debugRedirect or the setting.
    void installTraceHandler();
    void installRedirectHandler();
    // Puts Qt's default handler back if this window installed one.
    void removeMessageHandlers();
    static void setRunLogger(OstrelLogger* logger);
    // Item tabs of the selected node (MainWindowNodeInfo.cpp).
    void setItemTabs(const QMap<int, DeviceTableModel*>& tables, const std::weak_ptr<ScriptHolder>& script);
    // The script tab of a node with a script (MainWindowScripts.cpp).
    void addScriptTab(const std::shared_ptr<ScriptHolder>& holder);
    // Script editor windows (MainWindowScriptsEditor.cpp).
    void createScriptEditors();
    void destroyScriptEditors();
    // Controller parameters, debugger addresses and tag maps for the script;
    // the dialog gets the script's id and debugger targets.
    void prepareScriptTarget(ScriptHolder* holder, ExpressionDialog* dialog);
    // The script tab for a script in a graphical language.
    void addGraphicalScriptTab(const std::shared_ptr<ScriptHolder>& holder, const QString& language);
    // Project commands (MainWindowProject.cpp): the id path of the view's
    // current item, empty without one; the message of a failed open.
    QString currentIdPath() const;
    // True when the configuration is valid or the user agrees to save it anyway.
    bool saveOfInvalidConfirmed();
    // The project file and pool, with the templates when asked, in one save.
    bool saveProjectFiles(bool withTemplates);
    void reportOpenFailure(const QString& folder);

    const QStringList m_arguments;

    ConfigurationManager* m_manager = nullptr;     // Qt child, deleted first by the destructor
    QSettings* m_settings = nullptr;               // Qt child
    OstrelLogger* m_logger = nullptr;              // Qt child
    TableDelegate* m_tableDelegate = nullptr;      // Qt child
    QMap<int, CustomSortFilterProxyModel*> m_tableProxies; // Qt children, by table kind
    TreeItemConfig* m_installDefinition = nullptr; // owned, deleted by the destructor

    // Last projects: folders and descriptions, oldest first.
    QStringList m_lastProjectPaths;
    QStringList m_lastProjectDescs;
    QMenu* m_lastProjectsMenu = nullptr;

    QAction* m_plcPanelAction = nullptr;
    QAction* m_showLogAction = nullptr;
    QAction* m_showValidationAction = nullptr;
    QAction* m_infoAction = nullptr;
    QAction* m_projectPropertyAction = nullptr;

    bool m_showDeprecated = false;
    QString m_theme = QStringLiteral("light");
    int m_timerId = 0;
    int m_scriptPageIndex = -2; // -2 until the first node is shown

    // Widget tree (MainWindowLayout.cpp).
    QTabWidget* m_mainTabs = nullptr;
    QTabWidget* m_itemTabs = nullptr;
    CustomLogWidget* m_logWidget = nullptr;
    NotificationsListView* m_validationView = nullptr;
    QDockWidget* m_logDock = nullptr;
    QDockWidget* m_reportDock = nullptr;
    TreeViewConfiguration* m_configView = nullptr;
    TreeViewTemplates* m_templatesView = nullptr;
    TreeViewScripts* m_scriptsView = nullptr;
    ParamsView* m_paramsView = nullptr;
    ParamsModelFilter* m_paramsFilter = nullptr;
    QMap<int, DeviceTableView*> m_tableViews;
    QMap<int, TableFilter*> m_tableFilters;
    QMap<int, QWidget*> m_tablePages;
    CustomSplitter* m_splitter1 = nullptr;
    CustomSplitter* m_splitter2 = nullptr;
    QLabel* m_infoLabels[5] = {}; // 0 tag counts, 1..4 information labels
    QWidget* m_itemArea = nullptr;
    QHBoxLayout* m_plcPanelLayout = nullptr;

    // Item tabs state (MainWindowNodeInfo.cpp).
    QMap<int, int> m_kindToTab;
    int m_scriptTabIndex = -1;
    QHash<QString, int> m_itemTabMemory; // id path -> item tab index

    CIDDataDlg* m_cidDialog = nullptr; // Qt child

    // Tools (MainWindowTools.cpp).
    PackageInstallWidget* m_installWindow = nullptr; // Qt child, deleted before its definition
    QList<QPointer<ConfigurationDebugWidget>> m_debugPanels; // made by the factory; go with their items

    // Script editing (MainWindowScripts*.cpp).
    ExpressionDialog* m_scriptDialog = nullptr;     // owned, deleted before the manager
    ExpressionDialog* m_expressionDialog = nullptr; // owned, deleted before the manager
    ScriptEditor* m_scriptEditor = nullptr;         // Qt child, moves with the item tabs
    ExtendedExpressionDialog* m_graphicalDialog = nullptr;      // owned, deleted before the manager
    QWidget* m_graphicalPage = nullptr;                         // Qt child, moves with the item tabs
    PLCGraphical::PLCGraphicalEditor* m_graphicalEditor = nullptr; // Qt child of the page
};
