/*
 * Shows a tree of RuntimeNode objects as a three-column Qt item model and lets an ExternalRegistry
 * reach the same values. The hidden anchor node owns the tree, and its children are the top-level
 * variables. Each model index carries a node pointer, and each registry binding points at the
 * valueRefs list of a top-level node, so both depend on the nodes staying alive. Replacing the
 * tree therefore happens inside a model reset that also renews the bindings. The update methods
 * write into the existing values in place, which keeps indexes and bindings valid.
 */
#include "RuntimeNodeModel.h"

#include "ExternalRegistry.h"
#include "RuntimeNode.h"

RuntimeNodeModel::RuntimeNodeModel(QObject* parent)
    : QAbstractItemModel(parent), m_headers{tr("Id"), tr("Type"), tr("Value")}, m_anchor(new RuntimeNode)
{
}

RuntimeNodeModel::~RuntimeNodeModel()
{
    // Leave no binding pointing into the nodes about to be freed.
    unbindAll();
}

// Gives every remembered name an empty binding. The name list is left as it is, so a caller that
// moves to another registry has to clear it.
void RuntimeNodeModel::unbindAll()
{
    if (!m_registry)
        return;
    for (const QByteArray& name : qAsConst(m_boundNames))
        m_registry->bindStatic(name, StaticBinding(), true);
}

// An invalid index stands for the anchor, which lets rowCount and index treat the top level like
// any other.
RuntimeNode* RuntimeNodeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<RuntimeNode*>(index.internalPointer()) : m_anchor.get();
}

int RuntimeNodeModel::columnCount(const QModelIndex&) const
{
    return 3;
}

int RuntimeNodeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as index() says; views rely on both agreeing.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return nodeOf(parent)->children.size();
}

QModelIndex RuntimeNodeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    if (column < 0 || column >= 3)
        return QModelIndex();
    const RuntimeNode* node = nodeOf(parent);
    if (row < 0 || row >= node->children.size())
        return QModelIndex();
    // The node pointer stored here is what nodeOf reads back; it is good until the next reset
    // deletes the node.
    return createIndex(row, column, node->children.at(row));
}

QModelIndex RuntimeNodeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    RuntimeNode* above = nodeOf(index)->parent;
    // Top-level nodes have the anchor as parent, but the view must see them as having none.
    if (!above || above == m_anchor.get())
        return QModelIndex();
    return createIndex(above->row(), 0, above);
}

QVariant RuntimeNodeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    RuntimeNode* node = nodeOf(index);
    // The access path is available from every column under this role.
    if (role == Qt::UserRole)
        return node->path();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return node->name;
    case 1:
        return node->typeName;
    case 2:
        return node->hasValue ? QString::fromStdString(node->value.toDisplayString(false, false)) : QString();
    default:
        return QVariant();
    }
}

bool RuntimeNodeModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    if (index.column() != 2)
        return true;
    RuntimeNode* node = nodeOf(index);
    node->value.setText(value.toString().toUtf8().toStdString(), KindKeep);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags RuntimeNodeModel::flags(const QModelIndex& index) const
{
    // Qt's item-model contract: the root is neither selectable nor enabled.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 2 && nodeOf(index)->hasValue)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant RuntimeNodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return m_headers.value(section);
}

void RuntimeNodeModel::resetFrom(const RuntimeNode& tree)
{
    // Values take no part in this comparison. A tree of the same shape leaves the present nodes,
    // values and bindings untouched, so new values have to come through the update methods.
    if (m_anchor->equals(tree))
        return;
    beginResetModel();
    // This deletes the nodes the registry may still point into, so rebindAfterReset has to run
    // before a bound name is used again.
    m_anchor->copyFrom(tree);
    // The anchor itself is never shown and has no parent.
    m_anchor->parent = nullptr;
    rebindAfterReset();
    endResetModel();
}

void RuntimeNodeModel::rebindAfterReset()
{
    if (!m_registry)
        return;
    // The old nodes are gone: every name bound before points at the new
    // variable of that name or at an empty list, never at freed values.
    for (const QByteArray& name : qAsConst(m_boundNames)) {
        RuntimeNode* match = nullptr;
        for (RuntimeNode* node : qAsConst(m_anchor->children)) {
            if (node->name.toUtf8() == name) {
                // With repeated names the first variable wins.
                match = node;
                break;
            }
        }
        if (match) {
            match->valueRefs.clear();
            match->collectValues(match->valueRefs);
            // The registry receives the address of the node's own list, not of a local one, so the
            // list lives as long as the node.
            m_registry->bindValuePointers(name, &match->valueRefs, 0, -1, true);
        } else {
            // The name stays in m_boundNames, so a later tree that has the variable again gets it
            // bound again.
            m_registry->bindValuePointers(name, &m_emptyRefs, 0, -1, true);
        }
    }
}

void RuntimeNodeModel::emitAllValuesChanged()
{
    const int rows = m_anchor->children.size();
    // Without rows, the last row would be -1 and its index invalid.
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0), index(rows - 1, 2));
}

void RuntimeNodeModel::updateValuesByName(const ScriptVariant& values)
{
    for (RuntimeNode* node : qAsConst(m_anchor->children)) {
        node->valueRefs.clear();
        node->collectValues(node->valueRefs);
        const ScriptVariant& found = values.member(node->name.toUtf8().toStdString());
        // Anything but an array counts as having no items, so the variable's values are all reset.
        // An array of 2 for a variable with 3 leaves fills two and resets the third.
        const unsigned count = found.kind == KindArray ? found.size() : 0;
        for (size_t j = 0; j < node->valueRefs.size(); ++j)
            *node->valueRefs[j] = j < count ? found.at(unsigned(j)) : ScriptVariant();
    }
    emitAllValuesChanged();
}

void RuntimeNodeModel::updateValuesInOrder(const ScriptVariant& values)
{
    const unsigned count = values.kind == KindArray ? values.size() : 0;
    // Runs on across variables: with leaf counts of 3 and 2, the first variable takes items 0 to 2
    // and the second items 3 and 4. Leaves beyond the array are reset.
    unsigned k = 0;
    for (RuntimeNode* node : qAsConst(m_anchor->children)) {
        node->valueRefs.clear();
        node->collectValues(node->valueRefs);
        for (ScriptVariant* value : node->valueRefs) {
            if (k < count)
                *value = values.at(k++);
            else
                *value = ScriptVariant();
        }
    }
    emitAllValuesChanged();
}

void RuntimeNodeModel::writeValuesByName(ScriptVariant& values) const
{
    // An existing map is kept, and members that match no variable here stay in it.
    if (values.kind != KindMap) {
        values = ScriptVariant();
        values.kind = KindMap;
    }
    for (RuntimeNode* node : qAsConst(m_anchor->children)) {
        std::vector<ScriptVariant*> leaves;
        node->collectValues(leaves);
        const std::string name = node->name.toUtf8().toStdString();
        // This has to be tested before the operator[] below, which would insert the name; a known
        // name must not enter keyOrder twice.
        if (!values.members.count(name))
            values.keyOrder.push_back(name);
        ScriptVariant& member = values.members[name];
        // Drops the member's earlier content before it becomes an array with one item per leaf, in
        // the order updateValuesByName reads them.
        member = ScriptVariant();
        member.kind = KindArray;
        member.items.resize(leaves.size());
        for (size_t j = 0; j < leaves.size(); ++j)
            member.items[j] = *leaves[j];
    }
}

void RuntimeNodeModel::applyToRegistry(ExternalRegistry& registry)
{
    if (m_registry && m_registry != &registry) {
        // The earlier registry is no longer followed: leave it nothing to dereference.
        unbindAll();
        m_boundNames.clear();
    }
    // The registry is kept by address and not owned. It must outlive the model or be dropped
    // through detachRegistry first, since the destructor calls into it.
    m_registry = &registry;
    for (RuntimeNode* node : qAsConst(m_anchor->children)) {
        node->valueRefs.clear();
        node->collectValues(node->valueRefs);
        const QByteArray name = node->name.toUtf8();
        // Only names the registry accepted are remembered, once each, because resets and unbindAll
        // work from this list.
        if (registry.bindValuePointers(name, &node->valueRefs, 0, -1, true) && !m_boundNames.contains(name))
            m_boundNames.append(name);
    }
}

// Forgets the registry without calling it, so bindings already made are not cleared, and later
// resets or the destructor no longer touch it.
void RuntimeNodeModel::detachRegistry()
{
    m_registry = nullptr;
    m_boundNames.clear();
}
