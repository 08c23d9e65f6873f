#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class CommonTreeModel;
class ConfigurationItem;
class DeviceTable;
class NotificationsListModel;
class PascalWrapper;
class PascalWrapperInitializer;
class PascalWrapperInitializerCM;
class ScriptLibraryInterface;
class TreeItemConfig;
class TreeItemConfigManager;
class TreeModelConfiguration;
class TreeModelScripts;
class TreeModelTemplates;

// Holds the open project of the configurator: the item-kind registry read
// from the shipped and local meta-definitions, the configuration, template
// and script trees, the validation notifications, the project folder and
// description, and whether the trees changed and passed validation.
class ConfigurationManager : public QObject
{
    Q_OBJECT

public:
    // Reads the common fields, the controller definition and the protocol
    // meta-definitions (compiled in, then "protocols/" of the data folder).
    explicit ConfigurationManager(QObject* parent = nullptr);
    ~ConfigurationManager() override;

    // Meta-definitions (ConfigurationManager.cpp).
    void loadProtocolDefinitions(const QString& resourceFolder, const QString& localFolder);
    void loadPlcDefinition(const QString& path);
    // Translated "Master" and "Slave", each a map from protocol id to title.
    ExtQVariant protocolChoices() const;
    // "_" (no template) followed by the device templates of the protocol.
    ExtQVariant templateChoices(const QString& protocolId) const;
    // Header texts, the top item's definition with the name rule on "id",
    // the registry as definition look-up, change notifications.
    void initModel(CommonTreeModel* model);

    TreeItemConfigManager* itemConfigManager() const { return m_itemConfigManager.get(); }
    TreeModelConfiguration* configurationModel() const { return m_configurationModel; }
    TreeModelTemplates* templatesModel() const { return m_templatesModel; }
    CommonTreeModel* scriptsModel() const;
    TreeModelScripts* scriptsTreeModel() const { return m_scriptsModel; }
    ScriptLibraryInterface* scriptLibrary() const;
    NotificationsListModel* notifications() const { return m_notifications; }
    // Null until the program installs one; the compiler lives above this library.
    PascalWrapper* scriptObject() const { return m_scriptObject; }
    void setScriptObject(std::shared_ptr<PascalWrapper> script)
    {
        m_scriptObjectOwner = std::move(script);
        m_scriptObject = m_scriptObjectOwner.get();
    }
    PascalWrapperInitializer* initializer() const;
    // Protocol id to its meta-definition (with `id` and `title`), in title order.
    const ExtQVariant& protocolDefinitions() const { return m_protocolDefinitions; }
    // Controller variant key to title.
    const ExtQVariant& controllerVariants() const { return m_controllerVariants; }
    QString projectFileName() const { return m_projectFileName; }

    // Project lifecycle (ConfigurationManagerProject.cpp).
    QString projectPath() const { return m_projectFolder; }
    QString projectDescription() const { return m_projectDescription; }
    void setProjectDescription(const QString& description) { m_projectDescription = description; }
    // Templates modified when true, configuration modified otherwise.
    bool isModified(bool templates) const { return templates ? m_templatesModified : m_configurationModified; }
    // Makes the folder a project: its sub-folders, a copy of the shipped
    // device templates unless it has its own.
    void setProject(const QString& description, const QString& folder, bool loadLibraries);
    // Scripts and device templates of the project folder, and the MIB list.
    void loadProjectLibraries();
    // With revalidate both trees are validated (templates first) into the
    // notifications. Returns the stored result of the asked tree.
    bool validateModels(bool templates, bool revalidate);

    // HTML protocol documentation (ConfigurationManagerDocs.cpp).
    // Writes the pages and style files into the folder; false, with a
    // severity-3 message, when the template or a page cannot be written.
    bool writeDocs(const QString& outputFolder, bool groupDirs);
    // The HTML table of the definition's fields; empty without fields.
    static QString parameterTable(const TreeItemConfig* definition);
    // The findings of a document read: warnings as messages of severity 4,
    // errors of severity 3.
    void reportDocumentDiagnostics(const DocumentDiagnostics& diagnostics);

    // Configuration archives (archive/ConfigurationManagerArchive.cpp).
    // Writes the zip (replacing a file of that name) and appends the checksum
    // of each packed piece to checksums. False when the archive cannot be
    // written completely.
    bool exportToArchive(const QString& archivePath, QList<quint32>& checksums, bool reportDone);
    // Unpacks into the folder, renames an older project file and opens the
    // project. False when unpacking failed, no project file came out or the
    // project did not open (the message says why).
    bool importArchive(const QString& projectFolder, const QString& archivePath);

    // Runtime forms of tables (export/).
    // Signal-table rows of moreTables then table, for the controller the
    // options name (value 2: the reserve controller); null when no row is exported.
    ExtQVariant exportDeviceTable(quint32 options, DeviceTable* table, const QList<int>& columnHints,
                                  const QList<DeviceTable*>& moreTables, bool skipRowsWithoutIds,
                                  const TreeItemConfig* definition);
    // Dictionary-table rows.
    ExtQVariant exportTableExtra(quint32 options, DeviceTable* table);
    // Message-table rows of the device with its tag references resolved.
    ExtQVariant exportMessageTable(ConfigurationItem* item);
    // Published signals of an IEC 61850 device; sets "logicNodes" in params.
    ExtQVariant exportLogicNodes(ConfigurationItem* item, ExtQVariant& params);

    // Runtime export for a controller (export/).
    // The controller's data channels (export/ControllerChannels.cpp).
    ExtQVariant exportChannels(ConfigurationItem* controller, int& total, QStringList& errors);
    // Writes everything the controller's runtime server loads into the
    // folder (with or without a trailing separator): built beside it and
    // moved in only when complete, so a failed export leaves the previous
    // one as it was. options: the RuntimeExportOption bits
    // (manager/ConfigurationManagerExport.cpp).
    bool exportConfiguration(const QString& exportFolder, ConfigurationItem* controller, quint32 options);
    // Why the last export failed: its last error message (empty after a
    // successful one).
    QString exportFailure() const { return m_exportFailure; }
    // Why the last openConfig failed ("line L, column C: what" where the
    // file was not read whole); empty after one that succeeded.
    QString openFailure() const { return m_openFailure; }
    // basePath + ".ubjson" and basePath + ".yaml"; a null text is null in both.
    bool saveExportFile(const ExtQVariant& document, const QString& basePath);
    // The same files from both forms already written (export/StreamedDocument.h).
    bool saveExportBytes(const QByteArray& ubjson, const QByteArray& yaml, const QString& basePath);
    // DOF_<scriptId>.ubjson and .yaml of the project's "scripts/DOF/" to the
    // prefix; a missing source or a present target is skipped silently.
    void copyCompiledModule(const QString& destinationPrefix, const QString& scriptId);

    // Settings file and key whose value, when present, replaces the shipped
    // default password of the controller's file-transfer account.
    static const char* const SettingsFile;
    static const char* const TransferPasswordKey;

signals:
    void Message(QString message, QString extra = QString(), int severity = 6);
    void highlight(QString node, QString subobject, QString param);
    void someScriptChanged();
    void UpdateTitle();

public slots:
    // Writes the templates; the flag is cleared only when that succeeded.
    void templatesSave();
    void refreshConfigMain(ConfigurationItem* PLChint = nullptr);
    // Reads "configuration.qelcfg-yaml" of the folder; only when it was read
    // whole, as a project document, does the folder become the project and
    // load. False leaves the open project as it was, without a message: the
    // caller reports openFailure().
    bool openConfig(QString projectPath, bool clearData = true, QSet<QString> skipList = QSet<QString>());
    void clearConfig();
    // With the templates, every file of the project is replaced together
    // or none is.
    bool saveConfig(bool withTemplates = false);
    // The configuration as a copy under another file name, with the checks
    // and the all-or-nothing writing of saveConfig; the project's own file
    // and its modified flag stay. The own file's path saves as saveConfig.
    bool saveConfigAs(const QString& path);
    bool openScripts();
    void modelDataChanged(ConfigurationItem* item = nullptr);
    void scriptChangeConf();
    void scriptChangeTpl();
    // The documentation into "docs/" of the data folder.
    bool generateDocs(bool groupDirs = false);
    void refreshValidation();

private:
    void applyTransferPasswordSetting(ExtQVariant& plcDocument) const;
    QString projectFilePath() const;
    bool writeProjectFiles(const QString& path, bool withTemplates);

    PascalWrapper* m_scriptObject = nullptr;              // owned through m_scriptObjectOwner
    std::shared_ptr<PascalWrapper> m_scriptObjectOwner;   // its deleter comes with it
    TreeModelConfiguration* m_configurationModel = nullptr; // Qt child
    TreeModelTemplates* m_templatesModel = nullptr;         // Qt child
    TreeModelScripts* m_scriptsModel = nullptr;             // Qt child
    NotificationsListModel* m_notifications = nullptr;      // Qt child
    QString m_projectFileName;
    ExtQVariant m_controllerVariants;
    ExtQVariant m_protocolDefinitions;
    std::unique_ptr<TreeItemConfigManager> m_itemConfigManager;
    std::unique_ptr<PascalWrapperInitializerCM> m_initializer;
    QString m_projectFolder;
    QString m_projectDescription;
    QString m_exportFailure;
    QString m_openFailure;
    bool m_configurationModified = false;
    bool m_configurationValid = true;
    bool m_templatesModified = false;
    bool m_templatesValid = true;
};

// Copies a folder with everything in it (hidden entries too) or a file.
// Fails on a target that exists and on entries that are neither folders
// nor regular files.
bool copyRecursively(const QString& source, const QString& target);
// Replaces the process-wide MIB list with the entries of the file (lines of
// five space-separated parts, CR LF or LF); a file that cannot be read
// leaves the list as it is.
void loadMibList(const QString& path);
// Installs the compiled-in translation modules that load (the fixed list,
// then the program's own, each ":/<module>.qm"); unloadTranslations removes
// and deletes them.
void loadTranslations(const QStringList& extraModules = QStringList());
void unloadTranslations();
