#pragma once

#include <QAbstractItemModel>
#include <QMap>
#include <QStringList>

#include <functional>

class ConfigurationItem;
class DeviceTableModel;
class ExtQVariant;
class PascalWrapperInitializer;
class TreeItemConfigManagerInterface;
class UniqueIdPool;

// The item model over a tree of configuration items and the base of the
// configuration, template and script tree models. Owns the invisible base
// item and coalesces change notifications into one refresh per event-loop
// turn.
class CommonTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using AttachedFactory = std::function<QObject*(ConfigurationItem*)>;

    explicit CommonTreeModel(PascalWrapperInitializer* initializer, QObject* parent = nullptr);
    ~CommonTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    ConfigurationItem* baseItem() const { return m_baseItem; }
    ConfigurationItem* itemFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromItem(ConfigurationItem* item, int column = 0) const;
    PascalWrapperInitializer* initializer() const { return m_initializer; }

    // Appends a new item of the definition registered under kind and name
    // (none for an empty name) to the parent (the base item when null),
    // with its values, tables, parameters and script set up.
    ConfigurationItem* insertItem(const QString& definitionName, int kind, ConfigurationItem* parent);
    // Moves the item among its siblings; nothing when the target row lies outside them.
    void moveItem(ConfigurationItem* item, int offset);
    // Re-types the item: values, parameters, script and table rows come back
    // from the item's own document under the new definition; children stay.
    void changeItemDefinition(ConfigurationItem* item, const QString& definitionName, int kind);

    // Inserts the item document (with its subtree) below the target, or
    // below the target's parent when the target takes no such item. A
    // numbered id is renumbered past the siblings' numbers. The controller
    // above the new item goes to controllerOut.
    bool pasteDocument(ConfigurationItem*& controllerOut, ConfigurationItem* target, const ExtQVariant& document);
    // Creates the document's item and, recursively, its children; null
    // (nothing made) when the document names no definition.
    ConfigurationItem* pasteItem(ConfigurationItem* parent, const ExtQVariant& document);
    // The id an item with the id takes below the parent: a numbered id
    // ("dev3") goes past the highest number of its prefix among the
    // children; any other id must be free. Empty when the id cannot be used.
    static QString pastedId(const ConfigurationItem* parent, const QString& id);
    // Takes the item (with its subtree) from its parent and appends it to
    // the new parent, announcing both steps; nothing for the root, a
    // missing parent or a parent inside the item's own subtree.
    bool reparentItem(ConfigurationItem* item, ConfigurationItem* newParent);

    void registerAttachedFactory(const QString& className, const AttachedFactory& factory);
    // The object the factory under the name makes for the item; null without factory.
    QObject* createAttached(const QString& className, ConfigurationItem* item);

    // Id paths of the devices (each followed by its children) and then the
    // logic nodes below the item (the base item when null) that own a
    // master or soft table.
    QStringList itemIdPaths(ConfigurationItem* item = nullptr) const;

    // Validates every item of the tree: ids, tables, parameters. Findings
    // go to the items' issue texts and are appended to the list.
    // Refreshes the derived types of the controllers whose types are not
    // current, before the checks start; the checks themselves change no rows.
    bool validate(QList<class ValidationNotice>& notices);
    void refreshStaleTypes();

    // Starts the 1 ms refresh timer unless one runs or the model is loading.
    void scheduleRefresh();
    bool refreshPending() const { return m_updateTimerId != -1; }

    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }

    // Called by an item for every device table model it creates.
    virtual void setupTableModel(ConfigurationItem* item, DeviceTableModel* model);
    // Called when an item's script text changed.
    virtual void notifyScriptChanged(const QString& itemId);
    // Whether an item of the kind may go below the parent; the base takes none.
    virtual bool canInsertChild(ConfigurationItem* parent, int kind, bool isTemplate);
    // Text of the project script of that name (case-insensitive); empty
    // when the tree has no script library or no such script.
    virtual QString projectScriptText(const QString& name) const;

    QStringList columnTitles;
    TreeItemConfigManagerInterface* definitions = nullptr; // not owned
    int modelType = 0; // 1 configuration, 2 templates, 3 scripts
    // Unique tag and message numbers; created by the configuration model,
    // owned and deleted by this model.
    UniqueIdPool* uniqueIdPool = nullptr;

signals:
    // The controller whose dependent data changed, or null for all.
    void dependentDataChange(ConfigurationItem* controller = nullptr);
    void idChanged(int modelType, QString oldId, QString newId);
    void idPathChanged(int modelType, QString oldId, QString newId);

public slots:
    void dependentDataChanged(ConfigurationItem* item = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;
    // insertItem; without setUp the item's parameters and script are left
    // to the import of its record that follows.
    ConfigurationItem* insertItem(const QString& definitionName, int kind, ConfigurationItem* parent, bool setUp);

private:
    // Display text of a cell; a definition that shows its own title gives
    // that title in column 0 and nothing in column 1.
    QVariant displayValue(const ConfigurationItem* item, int column) const;

    PascalWrapperInitializer* m_initializer = nullptr;
    QMap<QString, AttachedFactory> m_attachedFactories;
    int m_updateTimerId = -1;
    ConfigurationItem* m_baseItem = nullptr;
    bool m_loading = false;
};
