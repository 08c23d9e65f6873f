#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

class ConfigurationManager;
class CustomLogWidget;
class ExtQVariant;
class FileInput;
class FolderInput;
class GlimraConfig;
class MainTab;
class QAction;
class QComboBox;
class QDockWidget;
class QSettings;
class QSpinBox;
class QTabWidget;
class SchemeListTab;
class TableTab;
class UsersTab;

// The main window of WKS-ZOD, the configurator of one operator workstation:
// the page "Main" with the folders, the client list and the viewer limits,
// one tab per workstation table, the Glimra, users and scheme pages.
//
// Split by concern: MainWindowARM.cpp (construction, actions, menu,
// settings, title, close), MainWindowARMProject.cpp (the project document:
// build, apply, save, open, new), MainWindowARMAssociation.cpp (the file
// association), MainWindowARMImport.cpp (the import and export slots).
class MainWindowARM : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindowARM(QWidget* parent = nullptr);
    ~MainWindowARM() override;

    // Restores geometry and dock state from DoziridizovoARM.ini, opens the
    // last project (or the "-open" argument) and from then on follows the
    // main configuration input.
    void readSettings();

    void setConfigPath(const QString& path);
    QString configPath() const;
    // Reads the project at configPath and applies it; a file that cannot
    // be read changes nothing.
    void loadCfg();
    // Fills an empty document from the window and clears the modified flag.
    void configToTree(ExtQVariant& document);
    // Applies a document; every part the document lacks gets its default.
    void configFromTree(const ExtQVariant& document);
    // The table tabs by table key.
    QMap<QString, TableTab*> tables() const;
    bool isModified() const;
    // The additional configuration inputs' texts, blank ones left out.
    QStringList extraConfigurations() const;
    // "Scada ARM configurator", with " - <file name>" for a saved project.
    void updateTitle();

    // The widgets the import, update and export code works on.
    FolderInput* scadaFolderInput = nullptr;
    FileInput* mainConfigInput = nullptr;
    QList<FileInput*> extraConfigInputs;
    CustomLogWidget* logWidget = nullptr;
    QDockWidget* logDock = nullptr;
    QComboBox* hmiDeviceCombo = nullptr;
    ConfigurationManager* configurationManager = nullptr;
    QSettings* settings = nullptr;
    // Signal key to IEC 104 address, from the scheme remapping.
    QHash<QString, qint32> addressByKey;
    // IEC 104 address to binding id.
    QHash<qint32, QString> bindingIdByAddress;
    QTabWidget* centralTabs = nullptr;
    TableTab* tiTab = nullptr;
    TableTab* tsTab = nullptr;
    TableTab* messagesTab = nullptr;
    TableTab* mesDictTab = nullptr;
    TableTab* mesTypeTab = nullptr;
    TableTab* plcsTab = nullptr;
    TableTab* sectionsTab = nullptr;
    TableTab* devicesTab = nullptr;
    TableTab* asueTab = nullptr;
    TableTab* journalCtrlTab = nullptr;
    TableTab* opcTsTab = nullptr;
    MainTab* mainTab = nullptr;
    GlimraConfig* glimraConfig = nullptr;
    UsersTab* usersTab = nullptr;
    SchemeListTab* schemeListTab = nullptr;
    QSpinBox* maxMessagesGlimra = nullptr;
    QSpinBox* maxMessagesPanvis = nullptr;

protected slots:
    // Import and export (MainWindowARMImport.cpp).
    void importScheme();
    void createMigrateBin();
    void importExisting();
    void updateFromPLCConfig(QString filename);
    void updateFromPLCConfig();
    bool checkClientExists(QString clientName);
    void exportCfg();
    void exportGlimra();
    // The project (MainWindowARMProject.cpp).
    void createCfg();
    void saveCfg(bool force);
    void saveCfg();
    void saveCfgAs();
    void openCfg();
    void someDataChanged();
    void registerAssoc();
    void folderChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgets();
    QWidget* buildMainPage();
    void placeTables();
    void createActions();
    // True when target may be written: it is the name the user gave, it does
    // not exist, or the user said Yes to overwriting it.
    bool confirmOverwrite(const QString& named, const QString& target);
    // The arguments of the program, without its path.
    static QStringList programArguments();
    // The update from the main configuration (MainWindowARMUpdate.cpp).
    // Refills hmiDeviceCombo with the IEC 104 server devices of the tree;
    // the entry selected before stays selected while it is still listed.
    void refreshHmiDevices();
    // The id path of the device the combo names: its item data, else the
    // text between the first "(" and the first ")".
    QString hmiDevicePath() const;

    // Path of the open project; empty for a new, unsaved one.
    QString projectPath;
    QMap<QString, TableTab*> tableTabs;
    bool modified = false;
};
