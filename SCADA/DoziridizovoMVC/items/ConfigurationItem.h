#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"

class CommonTreeModel;
class DeviceTable;
class DeviceTableModel;
class ExtQVariant;
class ParamsModel;
class ScriptHolder;
class TreeItemConfig;

// A node of a configuration tree: controller, protocol, interface, device,
// template, logic node, script node, global declarations, channel, or the
// invisible top item. Holds its field values in definition order, its
// parameter model, its tables, its script and its children.
class ConfigurationItem
{
public:
    enum Kind : int {
        None = 0,
        Controller = 1,
        Protocol = 2,
        Interface = 3,
        Device = 4,
        DeviceConfTemplate = 5,
        LogicNode = 6,
        ScriptNode = 7,
        GlobalDeclarations = 8,
        Channel = 9,
    };

    // Does not add itself to the parent's children.
    explicit ConfigurationItem(ConfigurationItem* parent = nullptr);
    ~ConfigurationItem();

    ConfigurationItem(const ConfigurationItem&) = delete;
    ConfigurationItem& operator=(const ConfigurationItem&) = delete;

    // Tree.
    QList<ConfigurationItem*> children() const { return m_children; }
    int childCount() const { return m_children.size(); }
    ConfigurationItem* childAt(int row) const;
    int row() const; // position among the parent's children; -1 without parent
    void appendChild(ConfigurationItem* child);
    void insertChild(int row, ConfigurationItem* child);
    bool moveChild(int from, int to);
    ConfigurationItem* parent() const { return m_parent; }
    void setParent(ConfigurationItem* parent);
    ConfigurationItem* topItem() const { return m_topItem; }
    ConfigurationItem* parentAt(int levels);
    ConfigurationItem* findParent(int kind, bool includeSelf);
    ConfigurationItem* findChild(const QString& id) const;
    ConfigurationItem* findByPath(const QString& path, const QString& separator = QStringLiteral("/"));
    QString idPath(int kind = 0) const;
    void collectItems(QList<ConfigurationItem*>& out, int kind) const;
    void itemsAtDepth(QList<ConfigurationItem*>& out, int depth) const;
    void collectProtocolFieldValues(QStringList& out, const QString& fieldId) const;
    bool removeChildren(int index, int count, bool destroy);
    void deleteChildren();
    CommonTreeModel* treeModel() const { return m_treeModel; }
    void setTreeModel(CommonTreeModel* model) { m_treeModel = model; }

    // Field values.
    void setDefinition(TreeItemConfig* definition);
    TreeItemConfig* definition() const { return m_definition; }
    int kind() const; // of the definition; 0 without one
    QVariant value(const QString& fieldId) const;
    QVariant valueAt(int index) const;
    void setValue(const QString& fieldId, const QVariant& value);
    bool setValueAt(int index, const QVariant& value);
    const QVector<QVariant>& values() const { return m_values; }
    int valueCount() const { return m_values.size(); }
    QString id() const;
    QString title() const;
    bool isColumnEditable(int column) const;
    void setIssues(const QStringList& issues);
    QStringList issues() const { return m_issues; }
    QString issuesText() const;

    // Enabled state. With the flag a controller counts as enabled.
    bool isEnabled(bool controllersEnabled = false) const;
    bool ownEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void propagateEnabled();

    // Template and script.
    ConfigurationItem* templateItem() const { return m_templateItem; }
    void setTemplateItem(ConfigurationItem* item);
    QSet<ConfigurationItem*> dependants() const { return m_dependants; }
    std::shared_ptr<ScriptHolder> script() const { return m_script; }
    void setScript(std::shared_ptr<ScriptHolder> script);
    std::shared_ptr<ScriptHolder> effectiveScript() const;
    // Reaction to a reloaded script: mark changed, tell the tree model.
    void scriptChanged(bool markChanged, bool notify);

    // Tables.
    DeviceTableModel* tableModel(int type, bool inherit = false) const;
    QMap<int, DeviceTableModel*> tableModels() const;
    QString tablePath(int type) const;
    DeviceTableModel* tableModelByPath(const QString& reference, int* type = nullptr);
    // Table kind of a section key as the item's definition declares it.
    int declaredTableKind(const QString& key) const;
    DeviceTable* tableByPath(const QString& reference);
    bool providesTags();
    bool hasSlaveTable();
    void updateTableNames();
    // After a change of definition: the own table models (kinds 0 to 10)
    // take the new definition's sections, their rows emptied; models of
    // kinds the new definition lacks go. The next import fills them.
    void retargetTableModels();

    // Parameters and tables from the "params" and table members of an item
    // document; models are created once, then reloaded.
    void initParams(const ExtQVariant& document);
    void initTables(const ExtQVariant& document);
    ParamsModel* paramsModel() const { return m_paramsModel; }

    // Document form: field values in definition order, "children",
    // "params", the tables under their section keys, "_config", "enabled"
    // and "script". With skipChildren and childrenPlace, an item with
    // children keeps an empty "children" list where theirs would go. With
    // tableRowsOut the tables' "rows" are left empty lists.
    ExtQVariant& exportToVariant(ExtQVariant& out, bool allColumns, bool skipChildren, bool withKind,
                                 bool childrenPlace = false, bool tableRowsOut = false) const;
    void importFromVariant(const ExtQVariant& document);
    void importValues(const ExtQVariant& document);
    // A protocol node of the device-template tree.
    void setupNew(const QString& id, const QString& title, const QString& protocol);

    // Default values, an id and title unique among siblings of the kind,
    // empty parameters and tables.
    void initValues();
    void refreshAllTypes();
    void columnTexts(QStringList& out, const QList<int>& types, const QString& columnId, int checkColumn) const;
    void columnValueTypes(QHash<QString, QString>& out, const QList<int>& types, const QString& columnId,
                          int checkColumn) const;

    // Checks the item's tables (and a device's configuration templates)
    // and its template link; findings go to issues and their texts to
    // messages. True when nothing was found. Registries: device tables by
    // device id, handed on to the table validation.
    // checked: the table checks checkTables made ahead, taken over in place
    // of checking the tables again.
    bool validate(ValidationNotices& issues, const DeviceTableRegistry& registryA,
                  const DeviceTableRegistry& registryB, const DeviceTableRegistry& registryC,
                  QStringList& messages, std::vector<TableCheck>* checked = nullptr);
    // The row names the item's script bindings use, as validate checks them.
    QSet<QString> referencedBindings() const;
    // validate's table checks, in its order, one entry per table it checks
    // (an empty one for a table whose validation is off); the tables are
    // left as they are. True when the item validates its tables at all.
    bool checkTables(const QSet<QString>& referenced, const DeviceTableRegistry& registryA,
                     const DeviceTableRegistry& registryB, const DeviceTableRegistry& registryC,
                     std::vector<TableCheck>& out) const;
    // True when every table validate checks may be checked on any thread
    // (DeviceTableModel::checksOnAnyThread).
    bool tablesCheckOnAnyThread() const;

    // Declaration documents of the item's tables (read-only).
    ExtQVariant usedRowNames() const;
    ExtQVariant tagClasses(bool includeMaster) const;
    ExtQVariant messageClasses(ExtQVariant& types) const;
    void getTableClassesList2(ExtQVariant& out, bool applyUseStruct) const;
    ExtQVariant getTableClasses(bool applyUseStruct, bool withScripts) const;
    ExtQVariant getTableClassesTreeLinear() const;
    ExtQVariant tableClassesTree() const;
    static void expandTypeFields(const QString& className, const QString& prefix, ExtQVariant& dest,
                                 ExtQVariant& tree, const ExtQVariant& node);
    ExtQVariant channelPackageClasses(const QString& listTypeName) const;

    // Other.
    QObject* attachedObject(const QString& className);
    // The attached object under T's class name, cast to T (null when of another class).
    template <typename T>
    T* attached()
    {
        return qobject_cast<T*>(attachedObject(QString::fromLatin1(T::staticMetaObject.className())));
    }
    // The item's own device-list links are made; cleared when its definition changes.
    bool linked() const { return m_linked; }
    void setLinked(bool linked) { m_linked = linked; }
    void requestUpdate();
    // Sets pendingChange; the first mark schedules the view refresh.
    void markChanged();
    bool pendingChange() const { return m_pendingChange; }
    bool typesCurrent() const { return m_typesCurrent; }
    void setTypesCurrent(bool current) { m_typesCurrent = current; }

private:
    void scheduleRefresh();
    void applyEnabledToTables(bool enabled);

    QList<ConfigurationItem*> m_children;
    QStringList m_issues;
    QVector<QVariant> m_values;
    ConfigurationItem* m_parent = nullptr;
    ConfigurationItem* m_topItem = nullptr;
    CommonTreeModel* m_treeModel = nullptr;
    TreeItemConfig* m_definition = nullptr;
    int m_idIndex = 0;
    int m_titleIndex = 1;
    bool m_enabled = true;
    bool m_typesCurrent = false;
    bool m_pendingChange = false;
    bool m_linked = false;
    QMap<QString, QObject*> m_attachedObjects;
    std::shared_ptr<ScriptHolder> m_script;
    ParamsModel* m_paramsModel = nullptr;
    QMap<int, DeviceTableModel*> m_tableModels;
    ConfigurationItem* m_templateItem = nullptr;
    QSet<ConfigurationItem*> m_dependants;
};

Q_DECLARE_METATYPE(ConfigurationItem*)
