#pragma once

#include <models/CommonTreeModel.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DeviceTable;
class DeviceTableRow;
class DocumentSaveSet;
class QByteArray;
class QIODevice;
class TreeModelTemplates;

// One field bus of an older device manager and the devices on it.
struct DeviceManagerDevice
{
    QString name;     // becomes the device id
    QString templ;    // the device template's id
    int address = 0;
};

struct DeviceManagerBus
{
    QString name;     // becomes the interface id
    QList<DeviceManagerDevice> devices;
    int kind = 0;     // Modbus line type
    QString socket;   // network address
    QString port;     // serial port
};

// The configuration tree of an open project: loads and saves the project
// file and its pool of unique numbers, links the device tables of every
// controller into its tag and message lists, and keeps table references
// right when template ids and id paths change.
class TreeModelConfiguration : public CommonTreeModel
{
    Q_OBJECT

public:
    // Project file name inside the project folder.
    static const char* const ProjectFileName;

    TreeModelConfiguration(PascalWrapperInitializer* initializer, TreeModelTemplates* templates,
                           QObject* manager = nullptr);
    ~TreeModelConfiguration() override;

    // Loading (TreeModelConfigurationLoad.cpp).
    // The document's records are released as they are read: a caller that
    // moves its document in never holds the whole document beside the tree.
    bool load(ExtQVariant document, QString& projectDescription, bool clearData,
              QSet<QString> skipList = QSet<QString>());
    // Where a project document does not have the shape the load reads
    // ("where: what"), empty when it has it: a member the load would pass
    // over would be missing from the next save.
    static QString documentShapeProblem(const ExtQVariant& document);
    // The same for the members of one item record (or a template document).
    static QString recordShapeProblem(const ExtQVariant& record, const QString& where);
    void clear();
    // The first non-empty "uniqueIdPoolPath" parameter of the top items, as written.
    QString uniqueIdPoolPath() const;
    // That path resolved against the project folder; empty when none or
    // when it is refused (absolute, or leaving the folder).
    QString resolvedPoolPath() const;
    bool hasControllerItem() const;
    // Folder the pool path resolves against (the project folder).
    void setProjectFolder(const QString& folder) { m_projectFolder = folder; }
    QString projectFolder() const { return m_projectFolder; }
    // The last load stopped early (duplicate controller) or skipped
    // controllers: saving would lose them.
    bool partiallyLoaded() const { return m_partiallyLoaded; }
    // An existing pool file could not be read at load: saving would
    // overwrite it with an empty pool.
    bool poolUnreadable() const { return m_poolUnreadable; }

    // Saving (TreeModelConfigurationSave.cpp).
    void toDocument(ExtQVariant& out);
    // The "configuration" member toDocument makes, written as a top-level
    // YAML member one controller record at a time. False when a write failed.
    bool writeConfigurationYaml(QIODevice* device);
    ExtQVariant itemRecord(const ConfigurationItem* item, bool placeOnly) const;
    bool writeLeafRecord(const ConfigurationItem* item, QIODevice* device, int indent) const;
    bool writeRecordMembers(const ConfigurationItem* item, const ExtQVariant& record, QIODevice* device,
                            int indent) const;
    bool writeChildRecords(const ConfigurationItem* item, QIODevice* device, int indent) const;
    // "configuration" in the project form to full and in the runtime form
    // (no communication settings) to runtime; both takes what they share.
    bool writeConfigurationForms(QIODevice* full, QIODevice* runtime, QIODevice* both) const;
    bool writeTopRecordForms(const ConfigurationItem* item, QIODevice* full, QIODevice* runtime, QIODevice* both,
                             int indent) const;
    // The pool and project files go into with (and with is committed) when
    // given: the files staged there before replace theirs together with them.
    bool saveToFile(const QString& path, const QString& description, DocumentSaveSet* with = nullptr);
    bool save(QIODevice* device, const QString& description);
    // The pool keeps the numbers of the rows that still exist (toDocument does this).
    void retainPoolNumbers();
    bool exportConfigToBuffer(QByteArray* buffer, const QString& description);
    // save() and exportConfigToBuffer() from one tree document (the archive takes both).
    // The runtime form goes to its own device (a checksum needs no copy of it).
    bool saveWithRuntimeForm(QIODevice* device, QIODevice* runtimeForm, const QString& description);
    QMap<QString, ConfigurationItem*> usedTemplateFiles() const;
    QStringList logicNodeScriptIds() const;

    // Device lists (TreeModelConfigurationLists.cpp).
    void refreshDeviceLists(ConfigurationItem* controller);
    DeviceTable* messageTable(ConfigurationItem* controller) const;
    QList<ConfigurationItem*> slaveTableItems(ConfigurationItem* controller) const;

    // Device import (TreeModelConfigurationImport.cpp).
    bool importDeviceManagerDevices(const QString& protocolId, const QList<DeviceManagerBus>& buses,
                                    const QMap<QString, int>& inputTagAddresses);

    // Hooks of the base.
    void setupTableModel(ConfigurationItem* item, DeviceTableModel* model) override; // TreeModelConfigurationTables.cpp
    // The resolver of tag tables whose rows do not expand: the numbers of
    // the tag-list rows that mirror the row, by signal name.
    static ExtQVariant signalAddresses(const DeviceTableRow* row, const QString& key);
    // Its answer as resolveList gives it, made without the map.
    static ExtQVariant signalAddressList(const DeviceTableRow& row);
    void notifyScriptChanged(const QString& id) override;
    bool canInsertChild(ConfigurationItem* parent, int kind, bool isTemplate) override;

    TreeModelTemplates* templatesModel() const { return m_templates; }

signals:
    void scriptChanged(QString id);
    void Message(QString mesage, QString extra, int severity);

public slots:
    void refreshAllDeviceLists(ConfigurationItem* PLChint = nullptr);
    void templateIdChanged(int modelType, QString oldId, QString newId);
    void ConfIdPathChanged(int modelType, QString oldId, QString newId);

private:
    // Load steps.
    void loadController(ConfigurationItem* controller, ExtQVariant& record);
    void loadLogicNode(ConfigurationItem* parent, const ExtQVariant& record);
    void loadPool(const ExtQVariant& document);
    // Save steps.
    bool reloadPoolForSave(const QString& poolPath);

    TreeModelTemplates* m_templates = nullptr; // not owned
    QString m_projectFolder;
    bool m_partiallyLoaded = false;
    bool m_poolUnreadable = false;

    // Load and save: records whose definition the registry lacks keep
    // their members, the item holds them as an attached object.
    void registerRawRecordFactory();
    ConfigurationItem* createRecordItem(const QString& definitionName, int kind, ConfigurationItem* parent,
                                        const ExtQVariant& record, const ExtQVariant& original);
    void restoreRawMembers(ConfigurationItem* item, ExtQVariant& exported) const;
    // Pool file and project file checks before anything is written.
    bool checkWritableTarget(const QString& path);
    // A pool file is read: false, with the reason, when it cannot be read
    // or holds something other than a pool.
    static bool readPoolFile(const QString& path, ExtQVariant& document, QString& error);
    // Reports a uniqueIdPoolPath that resolvedPoolPath refuses; true then.
    bool refusePoolPath();
    // Per controller while loading: the row names of each device's master
    // table by device path, renamed table references.
    struct LoadTables
    {
        QHash<QString, QStringList> masterNames;
        QHash<QString, QString> renames;
        // Whether signal (a device path, "/", a row name) names a row of a
        // master table.
        bool isMasterSignal(const QString& signal);

    private:
        // Made only for the devices that slave rows name.
        QHash<QString, QSet<QString>> nameSets;
    };
    void loadDevice(ConfigurationItem* line, const QString& protocol, const ExtQVariant& record,
                    QHash<QString, ConfigurationItem*>& loadedDevices, LoadTables& tables, bool& reserveMark);
    void repairSlaveTables(ConfigurationItem* controller, LoadTables& tables);
    const ExtQVariant* m_pendingRawRecord = nullptr;

    // Device lists: a mirroring table is reconciled with its owners only
    // when a link to it was added, or when it or one of its owners changed
    // since its last reconciliation.
    bool linkTables(DeviceTable* owner, DeviceTable* dependant, int checkKey, int expandKey, int linkType,
                    bool sync);
    bool listNeedsSync(DeviceTable* table, const QSet<const DeviceTable*>& linkedNow) const;
    void syncList(DeviceTable* table, const QSet<const DeviceTable*>& linkedNow, QStringList* removed = nullptr);
    void watchListTable(DeviceTable* table);
    QSet<const QObject*> m_changedListTables;
    QSet<const QObject*> m_watchedListTables;
    // Context of the table connections; declared last so that it goes, and
    // takes the connections along, before the sets above.
    QObject m_listWatch;
};
