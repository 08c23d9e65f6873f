#pragma once

#include <QAbstractItemModel>
#include <QMap>
#include <QStringList>

#include <functional>

class ConfigurationItem;
class DeviceTableModel;
class PascalWrapperInitializer;
class TreeItemConfigManagerInterface;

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
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    ConfigurationItem* baseItem() const { return m_baseItem; }
    ConfigurationItem* itemFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromItem(ConfigurationItem* item, int column = 0) const;
    PascalWrapperInitializer* initializer() const { return m_initializer; }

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
    // Text of the project script of that name (case-insensitive); empty
    // when the tree has no script library or no such script.
    virtual QString projectScriptText(const QString& name) const;

    QStringList columnTitles;
    TreeItemConfigManagerInterface* definitions = nullptr; // not owned
    int modelType = 0; // 1 configuration, 2 templates, 3 scripts

signals:
    // The controller whose dependent data changed, or null for all.
    void dependentDataChange(ConfigurationItem* controller = nullptr);

public slots:
    void dependentDataChanged(ConfigurationItem* item = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    PascalWrapperInitializer* m_initializer = nullptr;
    QMap<QString, AttachedFactory> m_attachedFactories;
    int m_updateTimerId = -1;
    ConfigurationItem* m_baseItem = nullptr;
    bool m_loading = false;
};
