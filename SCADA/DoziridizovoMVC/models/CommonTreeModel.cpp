/*
 * Presents the tree of configuration items to Qt views. Each valid index carries its item pointer,
 * and the invisible base item stands for the invalid index, so top-level rows are the base item's
 * children. Views read through index, parent and data, which work out what a cell shows from the
 * item's state at each call. Changes are announced in two ways: scheduleRefresh folds many
 * requests into one timer tick that covers the top-level rows, while dependentDataChanged marks
 * derived types stale and names the controller. The loading flag holds both announcements back.
 */
#include "models/CommonTreeModel.h"

#include "Resources/IconResources.h"
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "models/UniqueIdPool.h"
#include "scripts/PascalWrapperInitializer.h"
#include "scripts/ScriptHolder.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QTimerEvent>

namespace {

QString iconPath(int kind)
{
    switch (kind) {
    case ConfigurationItem::Controller:
        return QStringLiteral(":/SCADA/Resources/device-icon.png");
    case ConfigurationItem::Protocol:
    case ConfigurationItem::Channel:
        return QStringLiteral(":/SCADA/Resources/protocol-icon.png");
    case ConfigurationItem::Interface:
        return QStringLiteral(":/SCADA/Resources/interface-icon.png");
    case ConfigurationItem::Device:
        return QStringLiteral(":/SCADA/Resources/relay-icon.png");
    case ConfigurationItem::DeviceConfTemplate:
        return QStringLiteral(":/SCADA/Resources/softPLC.png");
    case ConfigurationItem::LogicNode:
        return QStringLiteral(":/SCADA/Resources/RedScript.png");
    case ConfigurationItem::GlobalDeclarations:
        return QStringLiteral(":/SCADA/Resources/global.png");
    default:
        return QString();
    }
}

// A script with text whose compiled module is stale or missing.
bool scriptNeedsCompile(const ConfigurationItem* item)
{
    const std::shared_ptr<ScriptHolder> script = item->script();
    // Blank text counts as no script, so an item with an empty holder is not flagged.
    if (!script || script->text().trimmed().isEmpty())
        return false;
    return script->uncompiledChanges || !script->moduleLoaded;
}

} // namespace

CommonTreeModel::CommonTreeModel(PascalWrapperInitializer* initializer, QObject* parent)
    : QAbstractItemModel(parent), m_initializer(initializer), m_baseItem(new ConfigurationItem())
{
    // Registered under its name so that signals carrying the pointer can also pass through queued
    // connections.
    qRegisterMetaType<ConfigurationItem*>("ConfigurationItem*");
    initIconResources();
    m_baseItem->setTreeModel(this);
}

CommonTreeModel::~CommonTreeModel()
{
    delete m_baseItem;
    delete uniqueIdPool;
}

QModelIndex CommonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Children hang below column 0 only, the usual rule for Qt tree models; rowCount follows the
    // same rule.
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    if (column < 0 || column >= columnCount(parent))
        return QModelIndex();
    ConfigurationItem* item = itemFromIndex(parent)->childAt(row);
    return item ? createIndex(row, column, item) : QModelIndex();
}

QModelIndex CommonTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    ConfigurationItem* parentItem = itemFromIndex(index)->parent();
    // Children of the base item sit at the top level, so their parent is the invalid index. An
    // index for the base item would make views expect a row that does not exist.
    if (!parentItem || parentItem == m_baseItem || !parentItem->parent())
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int CommonTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemFromIndex(parent)->childCount();
}

int CommonTreeModel::columnCount(const QModelIndex&) const
{
    // The titles decide the width of the tree: while columnTitles is empty, index() gives no valid
    // index for any cell.
    return columnTitles.size();
}

QVariant CommonTreeModel::data(const QModelIndex& index, int role) const
{
    // The two pointer roles come before the validity check, so the invalid index yields the base
    // item instead of nothing.
    if (role == ItemPointerRole)
        return QVariant::fromValue(itemFromIndex(index));
    if (role == TopItemRole)
        return QVariant::fromValue(m_baseItem);
    if (!index.isValid())
        return QVariant();
    ConfigurationItem* item = itemFromIndex(index);
    const int column = index.column();
    const TreeItemConfig* definition = item->definition();
    switch (role) {
    case Qt::DisplayRole:
        return displayValue(item, column);
    case Qt::EditRole:
        return item->isColumnEditable(column) ? displayValue(item, column) : QVariant();
    case Qt::DecorationRole: {
        const QString path = column == 0 ? iconPath(item->kind()) : QString();
        return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
    }
    // One tip at a time, in order of precedence: issues, then a stale script, then unsaved
    // changes.
    case Qt::ToolTipRole:
        if (!item->issues().isEmpty())
            return item->issuesText();
        if (scriptNeedsCompile(item)) {
            return item->script()->moduleLoaded
                ? tr("Script modified since last compile \u2014 recompile needed")
                : tr("Script needs recompile: DOF file missing or failed to load");
        }
        return item->pendingChange() ? QVariant(tr("Item is modified and need save.")) : QVariant();
    case Qt::FontRole: {
        QFont font;
        font.setBold(item->pendingChange());
        font.setItalic(scriptNeedsCompile(item));
        return font;
    }
    case Qt::BackgroundRole:
        return item->issues().isEmpty() ? QVariant() : QVariant(QBrush(QColor(255, 108, 112)));
    case Qt::ForegroundRole:
        // Grey for a disabled item wins over the recompile colour.
        if (!item->isEnabled(false))
            return QBrush(Qt::gray);
        return scriptNeedsCompile(item) ? QVariant(QBrush(QColor(230, 126, 34))) : QVariant();
    case Qt::CheckStateRole:
        if (column != 0 || !definition || !definition->checkable)
            return QVariant();
        return int(item->ownEnabled() ? Qt::Checked : Qt::Unchecked);
    case FieldDefinitionRole:
    case FieldOptionsRole: {
        // Only the column matters here: the fields come from the base item's definition, whichever
        // row is asked.
        const TreeItemConfig* baseDefinition = m_baseItem->definition();
        if (!baseDefinition || column >= baseDefinition->fields.size())
            return QVariant();
        const TreeItemConfigField& field = baseDefinition->fields.at(column);
        return role == FieldDefinitionRole ? QVariant::fromValue(field) : QVariant::fromValue(field.options);
    }
    default:
        return QVariant();
    }
}

QVariant CommonTreeModel::displayValue(const ConfigurationItem* item, int column) const
{
    const TreeItemConfig* definition = item->definition();
    if (definition && definition->showDefinitionTitle) {
        if (column == 0)
            return definition->titleTemplate;
        if (column == 1)
            return QVariant();
    }
    return item->valueAt(column);
}

QVariant CommonTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // columnTitles comes first; a section beyond it falls back to the field title of the base
    // definition, if there is one.
    if (section >= 0 && section < columnTitles.size())
        return columnTitles.at(section);
    return m_baseItem->definition() ? m_baseItem->definition()->fieldTitle(section) : QVariant();
}

Qt::ItemFlags CommonTreeModel::flags(const QModelIndex& index) const
{
    // The root carries no flags: item views and model checks expect that.
    if (!index.isValid())
        return Qt::NoItemFlags;
    const ConfigurationItem* item = itemFromIndex(index);
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (item->isColumnEditable(index.column()))
        result |= Qt::ItemIsEditable;
    if (index.column() == 0 && item->definition() && item->definition()->checkable)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

ConfigurationItem* CommonTreeModel::itemFromIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_baseItem;
    // Holds only for indexes this model made, since index and parent store the item in them. A
    // proxy's index must be mapped to the source first.
    return static_cast<ConfigurationItem*>(index.internalPointer());
}

QModelIndex CommonTreeModel::indexFromItem(ConfigurationItem* item, int column) const
{
    if (!item || !item->parent())
        return QModelIndex();
    // Climbs to the base item, which has no parent and ends the recursion with the invalid index.
    // An item at row 2 below top-level row 0 becomes index(2, column, index(0, 0)).
    return index(item->row(), column, indexFromItem(item->parent(), 0));
}

void CommonTreeModel::registerAttachedFactory(const QString& className, const AttachedFactory& factory)
{
    m_attachedFactories.insert(className, factory);
}

QObject* CommonTreeModel::createAttached(const QString& className, ConfigurationItem* item)
{
    const auto it = m_attachedFactories.constFind(className);
    // An unknown name and an empty function registered under a known name both give null.
    if (it == m_attachedFactories.constEnd() || !it.value())
        return nullptr;
    return it.value()(item);
}

QStringList CommonTreeModel::itemIdPaths(ConfigurationItem* item) const
{
    if (!item)
        item = m_baseItem;
    QList<ConfigurationItem*> candidates;
    QList<ConfigurationItem*> devices;
    item->collectItems(devices, ConfigurationItem::Device);
    // A device's children are candidates too, one level deep; the table test below then picks
    // those that own a master or soft table.
    for (ConfigurationItem* device : qAsConst(devices)) {
        candidates.append(device);
        candidates.append(device->children());
    }
    item->collectItems(candidates, ConfigurationItem::LogicNode);

    QStringList paths;
    for (ConfigurationItem* candidate : qAsConst(candidates)) {
        if (candidate->tableModel(TreeItemConfig::Master) || candidate->tableModel(TreeItemConfig::Soft))
            paths.append(candidate->idPath(0));
    }
    return paths;
}

void CommonTreeModel::scheduleRefresh()
{
    // A running timer already covers new requests. Those made during loading are dropped, not kept
    // for later.
    if (m_updateTimerId != -1 || m_loading)
        return;
    m_updateTimerId = startTimer(1, Qt::CoarseTimer);
}

void CommonTreeModel::setupTableModel(ConfigurationItem*, DeviceTableModel*)
{
}

void CommonTreeModel::notifyScriptChanged(const QString&)
{
}

bool CommonTreeModel::canInsertChild(ConfigurationItem*, int, bool)
{
    return false;
}

QString CommonTreeModel::projectScriptText(const QString& name) const
{
    return m_initializer ? m_initializer->scriptText(name) : QString();
}

void CommonTreeModel::dependentDataChanged(ConfigurationItem* item)
{
    ConfigurationItem* controller = nullptr;
    if (item) {
        item->markChanged();
        controller = item->findParent(ConfigurationItem::Controller, true);
    }
    // With a controller only its types go stale; without one the change may touch any of them, so
    // every top-level item is marked. This happens during loading as well; only the signal is held
    // back.
    if (controller) {
        controller->setTypesCurrent(false);
    } else {
        for (ConfigurationItem* top : m_baseItem->children())
            top->setTypesCurrent(false);
    }
    if (!m_loading)
        emit dependentDataChange(controller);
}

void CommonTreeModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_updateTimerId) {
        QAbstractItemModel::timerEvent(event);
        return;
    }
    // Qt timers repeat until killed. The id is reset before the signal so that a slot reacting to
    // it can schedule the next refresh.
    killTimer(m_updateTimerId);
    m_updateTimerId = -1;
    const int rows = rowCount();
    const int columns = columnCount();
    // Both counts must be above zero for the corners to be valid. With 3 rows and 2 columns the
    // range runs from (0, 0) to (2, 1).
    if (rows > 0 && columns > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
}
