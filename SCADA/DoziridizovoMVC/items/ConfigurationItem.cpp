/*
 * Keeps a tree of configuration nodes, each with positional field values, tables, a parameter
 * model and an optional script and template. The definition comes first: it maps field ids to
 * value positions and decides which tables and parameters initTables and initParams create. Ids
 * chained from parent to child form the paths that tables carry and lookups follow, so an id or
 * title change is passed on to the node's tables. Refreshes go through the shared tree model,
 * which has to be set before table and parameter models are created. Nodes own their children;
 * template links run both ways without ownership.
 */
#include "items/ConfigurationItem.h"

#include "definitions/TableKinds.h"
#include "definitions/TreeItemConfig.h"
#include "items/ItemProfiling.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "models/ParamsTableModel.h"
#include "params/ParamsModel.h"
#include "scripts/ScriptHolder.h"

#include <ExtQVariant.h>

#include <QCoreApplication>
#include <QObject>

namespace {

// Loops bounded by this leave higher kinds alone; initTables still creates models for those, but
// reads no rows into them.
const int kLastOwnTable = TreeItemConfig::Dictionary; // 0..10 are the item's own tables

} // namespace

ConfigurationItem::ConfigurationItem(ConfigurationItem* parent) : m_parent(parent)
{
    if (parent) {
        // Both pointers are copied once, so the parent should already have its top item and tree
        // model when children are constructed.
        m_topItem = parent->m_topItem;
        m_treeModel = parent->m_treeModel;
    } else {
        m_topItem = this;
    }
}

// Does not take the item out of its parent's list; whoever deletes it does that first, as
// removeChildren and deleteChildren do. Children go first, while this item's own links are still
// intact.
ConfigurationItem::~ConfigurationItem()
{
    deleteChildren();
    delete m_paramsModel;
    m_paramsModel = nullptr;
    for (QObject* object : qAsConst(m_attachedObjects))
        delete object;
    m_attachedObjects.clear();
    for (DeviceTableModel* model : qAsConst(m_tableModels))
        delete model;
    m_tableModels.clear();
    // Iterates over a copy, because setTemplateItem(nullptr) makes each dependant remove itself
    // from m_dependants during the loop.
    const QSet<ConfigurationItem*> dependants = m_dependants;
    for (ConfigurationItem* dependant : dependants)
        dependant->setTemplateItem(nullptr);
    if (m_templateItem)
        m_templateItem->m_dependants.remove(this);
    m_templateItem = nullptr;
    // An editor may keep the script open; it must not reach back into this item.
    if (m_script && m_script->ownerItem() == this)
        m_script->setOwner(nullptr);
    m_script.reset();
}

// ---- tree -------------------------------------------------------------

ConfigurationItem* ConfigurationItem::childAt(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

// Linear search. Also -1 when the parent is set but the item was not inserted, as right after
// construction.
int ConfigurationItem::row() const
{
    return m_parent ? int(m_parent->m_children.indexOf(const_cast<ConfigurationItem*>(this))) : -1;
}

void ConfigurationItem::appendChild(ConfigurationItem* child)
{
    insertChild(m_children.size(), child);
}

// Takes over ownership, since the destructor deletes what is in the list. A child that sits in
// another item's list must be taken out there first; this only rewrites its parent link.
void ConfigurationItem::insertChild(int row, ConfigurationItem* child)
{
    if (!child)
        return;
    child->setParent(this);
    // An out-of-range row is clamped: with 3 children, row 7 appends at 3 and row -1 inserts at 0.
    m_children.insert(qBound(0, row, int(m_children.size())), child);
}

// The target is the index the child has afterwards: moving 0 to 2 in A, B, C gives B, C, A. An
// index equal to the child count is refused, unlike in insertChild.
bool ConfigurationItem::moveChild(int from, int to)
{
    if (from < 0 || from >= m_children.size() || to < 0 || to >= m_children.size())
        return false;
    m_children.move(from, to);
    return true;
}

// Updates this item only; its descendants keep the top item and tree model they have. A null
// parent makes the item its own top but leaves its tree model in place.
void ConfigurationItem::setParent(ConfigurationItem* parent)
{
    m_parent = parent;
    m_topItem = parent ? parent->m_topItem : this;
    if (parent)
        m_treeModel = parent->m_treeModel;
}

// Level 0 is the item itself, 1 its parent; climbing past the root gives null.
ConfigurationItem* ConfigurationItem::parentAt(int levels)
{
    ConfigurationItem* item = this;
    for (int i = 0; i < levels && item; ++i)
        item = item->m_parent;
    return item;
}

ConfigurationItem* ConfigurationItem::findParent(int kind, bool includeSelf)
{
    ConfigurationItem* item = includeSelf ? this : m_parent;
    for (; item; item = item->m_parent) {
        if (item->kind() == kind)
            return item;
    }
    return nullptr;
}

// Looks at direct children only; with duplicate ids the first in row order wins.
ConfigurationItem* ConfigurationItem::findChild(const QString& id) const
{
    for (ConfigurationItem* child : m_children) {
        if (child->id() == id)
            return child;
    }
    return nullptr;
}

// Resolves paths as idPath(0) writes them when called on the top item. The first step stands for
// this item and is not compared: "top/c1/d1%x" is cut to "top/c1/d1", then c1 is sought here and
// d1 below it. An empty path gives this item, as split still returns one empty step.
ConfigurationItem* ConfigurationItem::findByPath(const QString& path, const QString& separator)
{
    const int percent = path.indexOf(QLatin1Char('%'));
    const QString itemPart = percent < 0 ? path : path.left(percent);
    const QStringList steps = itemPart.split(separator, Qt::KeepEmptyParts);
    ConfigurationItem* item = this;
    for (int i = 1; i < steps.size(); ++i) {
        item = item->findChild(steps.at(i));
        if (!item)
            return nullptr;
    }
    return item;
}

// Kind 0 climbs to the root and includes its id. Otherwise the path starts below the nearest
// ancestor of that kind: for d1 in top/c1/p1/d1, with c1 a controller, idPath(Controller) gives
// "p1/d1". Without such an ancestor the full path results.
QString ConfigurationItem::idPath(int kind) const
{
    QString path = id();
    for (const ConfigurationItem* item = this; item->m_parent; item = item->m_parent) {
        if (kind != 0 && item->m_parent->kind() == kind)
            break;
        path.prepend(item->m_parent->id() + QLatin1Char('/'));
    }
    return path;
}

// Pre-order walk of the descendants, without the item itself; kind 0 takes them all. Matching
// items are searched further too.
void ConfigurationItem::collectItems(QList<ConfigurationItem*>& out, int kind) const
{
    for (ConfigurationItem* child : m_children) {
        if (kind == 0 || child->kind() == kind)
            out.append(child);
        child->collectItems(out, kind);
    }
}

// Depth 1 means the direct children, 2 the grandchildren; anything below 1 adds nothing.
void ConfigurationItem::itemsAtDepth(QList<ConfigurationItem*>& out, int depth) const
{
    if (depth < 1)
        return;
    for (ConfigurationItem* child : m_children) {
        if (depth == 1)
            out.append(child);
        else
            child->itemsAtDepth(out, depth - 1);
    }
}

// Unlike collectItems this starts with the item itself. A protocol that lacks the field or has no
// value stored at its position adds no entry, so the results cannot be matched to protocols by
// index.
void ConfigurationItem::collectProtocolFieldValues(QStringList& out, const QString& fieldId) const
{
    if (kind() == Protocol && m_definition) {
        const int index = m_definition->fieldIndex(fieldId);
        if (index >= 0 && index < m_values.size())
            out.append(m_values.at(index).toString());
    }
    for (const ConfigurationItem* child : m_children)
        child->collectProtocolFieldValues(out, fieldId);
}

// All or nothing: a range reaching outside the list removes no child. Without destroy the caller
// takes over the children, which still point to this item as their parent.
bool ConfigurationItem::removeChildren(int index, int count, bool destroy)
{
    ItemProfileScope profile(QStringLiteral("ConfigurationItem::removeChildren"));
    if (index < 0 || count < 0 || index + count > m_children.size())
        return false;
    for (int i = 0; i < count; ++i) {
        // The same index each time, because the list closes up after every take. The child is out
        // of the list before its destructor runs.
        ConfigurationItem* child = m_children.takeAt(index);
        if (destroy)
            delete child;
    }
    return true;
}

void ConfigurationItem::deleteChildren()
{
    // Take the list first: a child's destructor may look at its siblings
    // (template links inside one tree).
    const QList<ConfigurationItem*> children = m_children;
    m_children.clear();
    qDeleteAll(children);
}

// ---- field values ------------------------------------------------------

void ConfigurationItem::setDefinition(TreeItemConfig* definition)
{
    m_definition = definition;
    // Cached so that id() and title() need no search by name. The stored values are not
    // rearranged, so they must fit the new definition's field order or be set again.
    m_idIndex = definition ? definition->fieldIndex(QStringLiteral("id")) : -1;
    m_titleIndex = definition ? definition->fieldIndex(QStringLiteral("title")) : -1;
}

int ConfigurationItem::kind() const
{
    return m_definition ? m_definition->kind : None;
}

// A missing definition, an unknown field and a position without a stored value all give an invalid
// QVariant.
QVariant ConfigurationItem::value(const QString& fieldId) const
{
    if (!m_definition)
        return QVariant();
    return valueAt(m_definition->fieldIndex(fieldId));
}

QVariant ConfigurationItem::valueAt(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index) : QVariant();
}

void ConfigurationItem::setValue(const QString& fieldId, const QVariant& value)
{
    if (!m_definition)
        return;
    const int index = m_definition->fieldIndex(fieldId);
    if (index < 0)
        return;
    // setValueAt refuses positions beyond the end, so the list grows first: with 2 values and
    // index 4 it becomes 5 long, and 2 and 3 hold invalid QVariants.
    if (index >= m_values.size())
        m_values.resize(index + 1);
    setValueAt(index, value);
}

bool ConfigurationItem::setValueAt(int index, const QVariant& value)
{
    if (index < 0 || index >= m_values.size())
        return false;
    m_values[index] = value;
    if (m_definition && index < m_definition->fields.size()) {
        const QString& fieldId = m_definition->fields.at(index).id;
        // Tables carry a path built from the ids and the item's title, so both have to be renewed
        // with these fields.
        if (fieldId == QLatin1String("id") || fieldId == QLatin1String("title"))
            updateTableNames();
    }
    return true;
}

QString ConfigurationItem::id() const
{
    return valueAt(m_idIndex).toString();
}

QString ConfigurationItem::title() const
{
    return valueAt(m_titleIndex).toString();
}

bool ConfigurationItem::isColumnEditable(int column) const
{
    return m_definition && m_definition->isColumnEditable(column);
}

void ConfigurationItem::setIssues(const QStringList& issues)
{
    // An unchanged list causes no refresh, so repeated checks with the same result stay quiet.
    if (issues == m_issues)
        return;
    m_issues = issues;
    scheduleRefresh();
}

QString ConfigurationItem::issuesText() const
{
    return m_issues.join(QStringLiteral("\r\n"));
}

// ---- enabled state -----------------------------------------------------

bool ConfigurationItem::isEnabled(bool controllersEnabled) const
{
    if (controllersEnabled && kind() == Controller)
        return true;
    // Ancestors are asked with the flag set, so a switched-off controller does not disable what
    // lies below it: its device with m_enabled true still counts as enabled, while the controller
    // itself, asked without the flag, does not. The climb ends at the controller.
    return m_enabled && (!m_parent || m_parent->isEnabled(true));
}

void ConfigurationItem::setEnabled(bool enabled)
{
    // Has to be stored before propagateEnabled, since the descendants work out their state by
    // reading this flag through isEnabled.
    m_enabled = enabled;
    // A controller's own flag does not count for its descendants, so there is nothing to pass
    // down.
    if (kind() != Controller)
        propagateEnabled();
    if (enabled)
        scheduleRefresh();
}

// Each item works out its state from the m_enabled flags up its parent chain, not from its
// parent's tables, so the children may come first. No m_enabled flag is changed.
void ConfigurationItem::propagateEnabled()
{
    for (ConfigurationItem* child : qAsConst(m_children))
        child->propagateEnabled();
    applyEnabledToTables(m_enabled && (!m_parent || m_parent->isEnabled(true)));
}

void ConfigurationItem::applyEnabledToTables(bool enabled)
{
    for (int type = 0; type <= kLastOwnTable; ++type) {
        DeviceTableModel* model = m_tableModels.value(type, nullptr);
        if (!model)
            continue;
        model->table.setEnabled(enabled);
        // Path and title are renewed along with the state.
        model->table.setPathAndTitle(tablePath(type), value(QStringLiteral("title")).toString());
    }
}

// ---- template and script -----------------------------------------------

void ConfigurationItem::setTemplateItem(ConfigurationItem* item)
{
    // Linking the same template again keeps the flag; any other, null included, marks the types as
    // out of date.
    if (m_typesCurrent && item != m_templateItem)
        m_typesCurrent = false;
    // Keeps both directions in step: an item is in the dependants of exactly the template it
    // points to. The destructor relies on this to clear links. Removing before inserting also
    // works when the template stays the same.
    if (m_templateItem)
        m_templateItem->m_dependants.remove(this);
    if (item)
        item->m_dependants.insert(this);
    m_templateItem = item;

    if (!m_script || !item || !item->m_script)
        return;
    // The template's text is copied only into a blank script, and only when it has text itself;
    // whitespace counts as blank. An own script is not overwritten.
    if (!m_script->text().trimmed().isEmpty() || item->m_script->text().trimmed().isEmpty())
        return;
    // Inherited text is not an edit: write it past setText.
    m_script->storeText(item->m_script->text());
}

void ConfigurationItem::setScript(std::shared_ptr<ScriptHolder> script)
{
    m_script = std::move(script);
}

// The template's script wins over the item's own, even if its text is empty. Only one level is
// followed, not the template's own template.
std::shared_ptr<ScriptHolder> ConfigurationItem::effectiveScript() const
{
    if (m_templateItem && m_templateItem->m_script)
        return m_templateItem->m_script;
    return m_script;
}

void ConfigurationItem::scriptChanged(bool changed, bool notify)
{
    // The two flags act independently, and the table updates below run whatever their values.
    if (changed)
        markChanged();
    if (notify && m_treeModel)
        m_treeModel->notifyScriptChanged(id());
    // Without a compiled module nothing is known of the declarations; an
    // empty answer must not empty the binding and generated rows.
    if (!m_script || !m_script->moduleLoaded)
        return;
    // Only tables of the item itself are brought up to date; those inherited from the template are
    // not touched.
    if (DeviceTableModel* bindings = m_tableModels.value(TreeItemConfig::ScriptBinding, nullptr))
        bindings->syncScriptBindings(m_script->declarations, QStringLiteral("name"));
    if (DeviceTableModel* soft = m_tableModels.value(TreeItemConfig::Soft, nullptr))
        soft->table.importGeneratedTags(m_script->moduleInfo.value(QStringLiteral("tags")));
    if (DeviceTableModel* messages = m_tableModels.value(TreeItemConfig::Messages, nullptr))
        messages->table.importGeneratedMessages(m_script->moduleInfo.value(QStringLiteral("mess")));
}

// ---- tables ------------------------------------------------------------

DeviceTableModel* ConfigurationItem::tableModel(int type, bool inherit) const
{
    // An own table wins over the template's, and the search stops after one template.
    DeviceTableModel* model = m_tableModels.value(type, nullptr);
    if (!model && inherit && m_templateItem)
        model = m_templateItem->m_tableModels.value(type, nullptr);
    return model;
}

QMap<int, DeviceTableModel*> ConfigurationItem::tableModels() const
{
    QMap<int, DeviceTableModel*> result;
    for (auto it = m_tableModels.cbegin(); it != m_tableModels.cend(); ++it) {
        if (it.value())
            result.insert(it.key(), it.value());
    }
    return result;
}

// Kinds sharing a section key also share a path, so the path alone does not tell them apart;
// declaredTableKind settles that on the way back.
QString ConfigurationItem::tablePath(int type) const
{
    return idPath(0) + QLatin1Char('%') + sectionKey(type);
}

// Looks up what tablePath writes, with the path read by findByPath from this item. Templates are
// not consulted.
DeviceTableModel* ConfigurationItem::tableModelByPath(const QString& reference, int* type)
{
    const QStringList parts = reference.split(QLatin1Char('%'), Qt::KeepEmptyParts);
    ConfigurationItem* item = findByPath(parts.at(0), QStringLiteral("/"));
    // Set ahead of the lookups, so that every failure leaves -1; the kind is written only together
    // with a model.
    if (type)
        *type = -1;
    if (!item)
        return nullptr;
    // A reference without '%' means the master table.
    const QString key = parts.size() > 1 ? parts.at(1) : sectionKey(TreeItemConfig::Master);
    const int found = item->declaredTableKind(key);
    DeviceTableModel* model = found < 0 ? nullptr : item->m_tableModels.value(found, nullptr);
    if (model && type)
        *type = found;
    return model;
}

int ConfigurationItem::declaredTableKind(const QString& key) const
{
    // Kinds that share a section key ("table-slave" 1 and 2, "table-messages"
    // 5 and 6): the one the item's definition declares wins.
    if (m_definition) {
        // Ascending order: if the definition declares both kinds of a shared key, the lower one is
        // returned.
        for (int kind = 0; kind < tableKindCount(); ++kind) {
            if (sectionKey(kind) == key
                && (m_definition->tables.contains(kind) || m_definition->tableTypes.contains(kind)))
                return kind;
        }
    }
    return sectionKind(key, -1);
}

DeviceTable* ConfigurationItem::tableByPath(const QString& reference)
{
    DeviceTableModel* model = tableModelByPath(reference);
    return model ? &model->table : nullptr;
}

// A configuration template takes the answer of what it hangs under, through any nesting of
// templates. Logic nodes say yes outright; a device does when its definition has a master or soft
// table type.
bool ConfigurationItem::providesTags()
{
    ConfigurationItem* item = this;
    while (item && item->kind() == DeviceConfTemplate) {
        item = item->m_parent;
        if (item && item->kind() == LogicNode)
            return true;
    }
    if (!item)
        return false;
    if (item->kind() == LogicNode)
        return true;
    if (item->kind() != Device || !item->m_definition)
        return false;
    return item->m_definition->tableTypes.contains(TreeItemConfig::Master)
        || item->m_definition->tableTypes.contains(TreeItemConfig::Soft);
}

// Climbs out of nested templates as providesTags does, but only a device can say yes.
bool ConfigurationItem::hasSlaveTable()
{
    ConfigurationItem* item = this;
    while (item && item->kind() == DeviceConfTemplate)
        item = item->m_parent;
    return item && item->kind() == Device && item->m_definition
        && item->m_definition->tableTypes.contains(TreeItemConfig::Slave);
}

void ConfigurationItem::updateTableNames()
{
    // The item's path and title once for all its tables.
    QString path;
    QString title;
    for (int type = 0; type <= kLastOwnTable; ++type) {
        DeviceTableModel* model = m_tableModels.value(type, nullptr);
        if (!model)
            continue;
        // A null path means not yet worked out; the appended '%' keeps it from being null
        // afterwards. An item without tables skips the climb to the root.
        if (path.isNull()) {
            path = idPath(0) + QLatin1Char('%');
            title = value(QStringLiteral("title")).toString();
        }
        model->table.setPathAndTitle(path + sectionKey(type), title);
    }
}

// Expects setDefinition to have run with the new definition already.
void ConfigurationItem::retargetTableModels()
{
    for (int type = 0; type <= kLastOwnTable; ++type) {
        DeviceTableModel* model = m_tableModels.value(type, nullptr);
        if (!model)
            continue;
        // Rows go first, while the model still has the columns they were made for. This happens
        // even if the table's definition stays the same.
        if (model->rowCount() > 0)
            model->removeRows(0, model->rowCount());
        TreeItemConfig* tableDefinition = m_definition ? m_definition->tables.value(type, nullptr) : nullptr;
        if (!tableDefinition) {
            // Out of the map before the delete, so that no lookup can return the dying model.
            m_tableModels.remove(type);
            delete model;
            continue;
        }
        if (model->definition == tableDefinition)
            continue;
        // What the set-up derived from the old columns goes with them.
        model->table.clearComputedColumns();
        model->table.prefixRules.clear();
        model->setTableDefinition(tableDefinition);
        if (m_treeModel)
            m_treeModel->setupTableModel(this, model);
        model->templateMode = m_definition->viewMode == 1;
    }
}

// The tree model has to be set before the first call: the link to it is made only on creation.
// Later calls just import again, so no connection is doubled.
void ConfigurationItem::initParams(const ExtQVariant& document)
{
    if (!m_definition || !m_definition->paramsDefinition)
        return;
    if (!m_paramsModel) {
        m_paramsModel = new ParamsModel();
        m_paramsModel->setHeaders({QCoreApplication::translate("ConfigurationItem", "parameter"),
                                   QCoreApplication::translate("ConfigurationItem", "value")});
        QObject::connect(m_paramsModel, &QAbstractItemModel::dataChanged, m_paramsModel,
                         &ParamsModel::someDataChanged);
        m_paramsModel->setOwner(this);
        m_paramsModel->setDefinition(m_definition->paramsDefinition);
        if (m_treeModel)
            QObject::connect(m_paramsModel, &ParamsModel::dependentDataChanged, m_treeModel,
                             &CommonTreeModel::dependentDataChanged);
    }
    // The import runs even without a "params" member, then with a default ExtQVariant.
    const bool hasParams = document.kind == ExtQVariant::Map && document.contains(QStringLiteral("params"));
    m_paramsModel->importFromVariant(hasParams ? document.value(QStringLiteral("params")) : ExtQVariant(), false,
                                     true);
}

// Can be called again: existing models are kept, and only sections present in the document are
// read. As with initParams, the tree model is needed by the time a table is created.
void ConfigurationItem::initTables(const ExtQVariant& document)
{
    if (!m_definition)
        return;
    // The item's path and title, made when a first table is made.
    QString path;
    QString title;
    for (int type = 0; type < tableKindCount(); ++type) {
        TreeItemConfig* tableDefinition = m_definition->tables.value(type, nullptr);
        // Interface and device parameter tables are models of their own kind.
        if (!m_tableModels.value(type, nullptr) && tableDefinition) {
            const bool paramsTable = type == TreeItemConfig::Interfaces || type == TreeItemConfig::Devices;
            // The second argument is true only for the devices table of a protocol.
            DeviceTableModel* model = paramsTable
                ? new ParamsTableModel(this, type == TreeItemConfig::Devices && kind() == Protocol)
                : new DeviceTableModel(this);
            m_tableModels.insert(type, model);
            model->setTableDefinition(tableDefinition);
            if (!paramsTable) {
                if (m_treeModel)
                    m_treeModel->setupTableModel(this, model);
                model->templateMode = m_definition->viewMode == 1;
            }
            if (path.isNull()) {
                path = idPath(0) + QLatin1Char('%');
                title = value(QStringLiteral("title")).toString();
            }
            model->table.setPathAndTitle(path + sectionKey(type), title);
        }
        // A document that is not a map still gets the tables created, just without reading rows.
        if (type > kLastOwnTable || document.kind != ExtQVariant::Map)
            continue;
        DeviceTableModel* model = m_tableModels.value(type, nullptr);
        const QString key = sectionKey(type);
        if (!model || !document.contains(key))
            continue;
        // While its table is read the model ignores row changes
        // (refreshingTypes): it is unhooked meanwhile, so that the rows of a
        // table nobody else hears are read without a signal each.
        model->refreshingTypes = true;
        // disconnect reports whether the link existed; only then is it made again below, so a
        // model that was not listening does not start to.
        const bool heard = QObject::disconnect(&model->table, &DeviceTable::rowChanged, model,
                                               &DeviceTableModel::tableRowChanged);
        model->table.importFromVariant(document.value(key), model->definition);
        if (heard)
            QObject::connect(&model->table, &DeviceTable::rowChanged, model, &DeviceTableModel::tableRowChanged,
                             Qt::DirectConnection);
        // Cleared only after the import and the reconnection, so the flag covers the whole
        // reading.
        model->refreshingTypes = false;
    }
}

// ---- other -------------------------------------------------------------

QObject* ConfigurationItem::attachedObject(const QString& className)
{
    // Created on first request and deleted by the destructor. A null result is stored too, so a
    // request made before the tree model is set keeps answering null later.
    auto it = m_attachedObjects.find(className);
    if (it == m_attachedObjects.end()) {
        QObject* created = m_treeModel ? m_treeModel->createAttached(className, this) : nullptr;
        it = m_attachedObjects.insert(className, created);
    }
    return it.value();
}

void ConfigurationItem::requestUpdate()
{
    const bool pending = m_pendingChange;
    // Cleared before the refresh is scheduled, so that the next markChanged counts as a first mark
    // again. The whole subtree is reset this way.
    m_pendingChange = false;
    if (pending)
        scheduleRefresh();
    for (ConfigurationItem* child : qAsConst(m_children))
        child->requestUpdate();
}

// Three marks in a row schedule one refresh; the next is possible after requestUpdate has cleared
// the flag.
void ConfigurationItem::markChanged()
{
    if (m_pendingChange)
        return;
    m_pendingChange = true;
    scheduleRefresh();
}

void ConfigurationItem::scheduleRefresh()
{
    // Items outside a tree model skip this silently, so they can be filled without a view.
    if (m_treeModel)
        m_treeModel->scheduleRefresh();
}
