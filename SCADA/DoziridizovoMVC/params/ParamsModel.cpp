/*
 * Presents the parameters of one configuration item as a two-level tree: groups at the top, their
 * parameters below, with the title in column 0 and the value in column 1. importFromVariant
 * rebuilds the groups from the definition and a document, and exportToVariant turns the current
 * values back into a document. Model indexes, the look-up by id and the list of important
 * parameters all hold pointers into the group vectors, so these must not grow or be reordered
 * between imports. Whether a parameter is used and which options it offers are worked out on each
 * request, from other values of this model, from an ancestor's model or from the project's
 * controllers.
 */
#include "params/ParamsModel.h"

#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/ItemDataRoles.h"

#include <ExtQVariant.h>

#include <QBrush>
#include <QColor>
#include <QMetaMethod>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Each leading occurrence in a number source moves the look-up one item up; see fieldOptions.
const QString kParentPrefix = QStringLiteral("parent.");

} // namespace

ParamsModel::ParamsModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Registered once: each registration by name normalises the name again,
    // and a load makes a model per item.
    static const bool registered = [] {
        qRegisterMetaType<ConfigurationItem*>("ConfigurationItem*");
        registerFieldMetaTypes();
        return true;
    }();
    // The variable exists only for the run-once effect of its initialiser.
    Q_UNUSED(registered);
}

ParamsModel::~ParamsModel() = default;

// ---- indexes -----------------------------------------------------------

const ParamGroup* ParamsModel::groupOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // An index carries either a group's or a parameter's address, with no mark of which. The
    // pointer is therefore only compared with the known groups and not dereferenced until its type
    // is settled.
    const void* pointer = index.internalPointer();
    for (const ParamGroup& group : m_groups) {
        if (&group == pointer)
            return &group;
    }
    return nullptr;
}

ParamEntry* ParamsModel::entryOf(const QModelIndex& index) const
{
    if (!index.isValid() || groupOf(index))
        return nullptr;
    // Whatever is not a group is taken to be a parameter, without a check. The index must come
    // from this model and from the current import, since an import frees the entries older indexes
    // point to.
    return static_cast<ParamEntry*>(index.internalPointer());
}

QModelIndex ParamsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(m_groups.size()))
            return QModelIndex();
        // Both columns of a row carry the same pointer. The const is cast away because setData
        // later changes the entry through it.
        return createIndex(row, column, const_cast<ParamGroup*>(&m_groups[size_t(row)]));
    }
    const ParamGroup* group = groupOf(parent);
    // Children hang under column 0 only, in step with rowCount.
    if (!group || parent.column() != 0 || row >= int(group->params.size()))
        return QModelIndex();
    return createIndex(row, column, const_cast<ParamEntry*>(&group->params[size_t(row)]));
}

QModelIndex ParamsModel::parent(const QModelIndex& index) const
{
    // A group has no entry here and so gets the invalid index, which places it at the top level.
    const ParamEntry* entry = entryOf(index);
    if (!entry)
        return QModelIndex();
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const std::vector<ParamEntry>& params = m_groups[g].params;
        // A group's parameters lie in one contiguous vector, so an address between its first and
        // last entry identifies the group. The empty check comes first because front() and back()
        // are undefined on an empty vector.
        if (!params.empty() && entry >= &params.front() && entry <= &params.back())
            return createIndex(int(g), 0, const_cast<ParamGroup*>(&m_groups[g]));
    }
    return QModelIndex();
}

int ParamsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    const ParamGroup* group = groupOf(parent);
    // Only the title column of a group has children.
    return group && parent.column() == 0 ? int(group->params.size()) : 0;
}

int ParamsModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant ParamsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers.at(section);
}

Qt::ItemFlags ParamsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const ParamEntry* entry = entryOf(index);
    // Group rows can be selected but not edited.
    if (!entry)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    Qt::ItemFlags result = Qt::ItemIsSelectable;
    if (index.column() == 1)
        result |= Qt::ItemIsEditable;
    // A parameter whose use condition fails stays editable by flag but is not enabled, and views
    // open an editor only when both flags are set. The result follows the referenced parameter's
    // current value.
    if (isParamUsed(*entry))
        result |= Qt::ItemIsEnabled;
    return result;
}

// ---- data --------------------------------------------------------------

const TreeItemConfigField* ParamsModel::fieldFor(const ParamEntry& entry) const
{
    // The definition is asked by id first; the pointer stored at import serves only when the
    // definition is missing or does not know the id.
    if (m_definition) {
        const int position = m_definition->fieldIndex(entry.id);
        if (position >= 0 && position < m_definition->fields.size())
            return &m_definition->fields.at(position);
    }
    return entry.field;
}

QVariant ParamsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (const ParamGroup* group = groupOf(index)) {
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return group->title;
        return QVariant();
    }
    const ParamEntry* entry = entryOf(index);
    return entry ? paramData(*entry, index.column(), role) : QVariant();
}

QVariant ParamsModel::paramData(const ParamEntry& entry, int column, int role) const
{
    const TreeItemConfigField* field = fieldFor(entry);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (column == 0)
            return entry.title;
        if (column != 1 || !field)
            return QVariant();
        // Scripts show only their first line in a cell: "a := 1;" followed by further lines
        // appears as "a := 1; ...". The dots are added to a one-line script too, while a blank
        // first line shows nothing. The edit role skips this shortening.
        if (role == Qt::DisplayRole && field->format == QLatin1String("st_script")) {
            const QString firstLine = entry.value.toString().split(QLatin1Char('\n')).first().trimmed();
            return firstLine.isEmpty() ? firstLine : firstLine + QStringLiteral(" ...");
        }
        // The stored value is turned into its option title first, and only the display role then
        // formats that text by the field's type.
        const QString text = fieldOptions(*field).titleOf(entry.value);
        if (role == Qt::DisplayRole)
            return fieldDisplayValue(field->type, text);
        return text;
    }
    switch (role) {
    case RawValueRole:
        // The edit role shows option titles; a choice editor matches by the
        // stored value, which a title may look like.
        return column == 1 && field ? entry.value : QVariant();
    case Qt::ToolTipRole:
        // When both flags are set, the tool tip reports the duplicate and not the format.
        if (entry.alreadyUsed)
            return tr("Value already used.");
        if (entry.invalidFormat)
            return tr("Value has invalid format.");
        return QVariant();
    case Qt::BackgroundRole:
        if (entry.alreadyUsed || entry.invalidFormat)
            return QBrush(QColor(255, 220, 220, 255));
        return QVariant();
    case FieldDefinitionRole:
        return field ? QVariant::fromValue(*field) : QVariant();
    case FieldOptionsRole:
        return field ? QVariant::fromValue(fieldOptions(*field)) : QVariant();
    case ParamDescriptionRole: {
        if (!field)
            return QVariant();
        // The description falls back to the field's title, and the tip of the chosen option
        // follows on a new line: "Mode" with the tip "Runs once" gives the two lines "Mode" and
        // "Runs once". The tip comes from the field's own options, not from a list computed by
        // fieldOptions.
        QString text = field->desc.isEmpty() ? field->title : field->desc;
        const QString tip = field->options.optionToolTip(entry.value);
        if (!tip.isEmpty()) {
            if (!text.isEmpty())
                text += QStringLiteral("\r\n");
            text += tip;
        }
        return text;
    }
    case OwnerItemRole:
        return QVariant::fromValue(m_owner);
    case HiddenRole:
        return field ? QVariant(field->isHidden) : QVariant();
    default:
        return QVariant();
    }
}

bool ParamsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Resetting everything ignores both the index and the value passed in. A single signal
    // spanning the group rows is sent instead of one per parameter.
    if (role == ResetAllRole) {
        for (ParamGroup& group : m_groups) {
            for (ParamEntry& entry : group.params) {
                if (!entry.id.isEmpty())
                    entry.value = entry.defaultValue;
            }
        }
        if (!m_groups.empty())
            emit dataChanged(this->index(0, 0), this->index(int(m_groups.size()) - 1, 1));
        return true;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != ResetValueRole)
        return false;
    ParamEntry* entry = entryOf(index);
    // Groups and the title column refuse writes.
    if (!entry || index.column() != 1)
        return false;
    const QVariant newValue = role == ResetValueRole ? entry->defaultValue : value;
    // Compared before the write, so that storing an equal value succeeds without a signal.
    const bool changed = newValue != entry->value;
    entry->value = newValue;
    if (changed)
        emit dataChanged(index, index);
    return true;
}

// ---- document form -------------------------------------------------------

QString ParamsModel::groupTitle(const QString& name) const
{
    // Needs a definition: the import calls this only after checking that there is one.
    const QString title = m_definition->names.value(name);
    return title.isEmpty() ? name : title;
}

// Rebuilds all entries from the definition. A value comes from the document if it has the id, else
// from the previous value when keepPrevious is set, else from the field's default. Document ids
// the definition lacks are dropped, and without a definition the model ends up empty.
void ParamsModel::importFromVariant(const ExtQVariant& document, bool keepPrevious, bool grouped)
{
    // A model nobody hears yet (one an item just made) skips the reset
    // signals: each reset calls a slot by its name.
    static const QMetaMethod aboutToReset = QMetaMethod::fromSignal(&QAbstractItemModel::modelAboutToBeReset);
    static const QMetaMethod reset = QMetaMethod::fromSignal(&QAbstractItemModel::modelReset);
    // Persistent indexes count as a listener because only the reset invalidates them; otherwise
    // they would keep pointers to freed entries. The answer is kept so that begin and end stay
    // paired.
    const bool heard = isSignalConnected(aboutToReset) || isSignalConnected(reset) || !persistentIndexList().isEmpty();
    if (heard)
        beginResetModel();
    // Collected before the groups are cleared. For an id that occurs twice the first value is
    // kept.
    QMap<QString, QVariant> previous;
    if (keepPrevious) {
        for (const ParamGroup& group : m_groups) {
            for (const ParamEntry& entry : group.params) {
                if (!previous.contains(entry.id))
                    previous.insert(entry.id, entry.value);
            }
        }
    }
    // All three are cleared together, as the other two point into the groups.
    m_groups.clear();
    m_importantParams.clear();
    m_paramsById.clear();

    ExtQVariant flat;
    if (grouped) {
        if (document.kind == ExtQVariant::Map) {
            // The groups are folded into one map, so a parameter is found by its id even if the
            // document stores it under another group than the definition does.
            for (auto it = document.memberMap.cbegin(); it != document.memberMap.cend(); ++it)
                flat.merge(it.value(), QStringList(), true);
        }
    } else {
        flat = document;
    }
    const bool flatIsMap = flat.kind == ExtQVariant::Map;

    if (m_definition) {
        // The groups in the order of their first fields, each with its
        // fields in field order, gathered in one pass: every item made
        // fills its parameters.
        const TreeItemConfig& definition = *m_definition;
        // Holds pointers into the definition instead of copies. Fields a, b, c with the groups G1,
        // G2, G1 give G1 with a and c, then G2 with b.
        std::vector<std::pair<const QString*, std::vector<const TreeItemConfigField*>>> byGroup;
        for (const TreeItemConfigField& field : definition.fields) {
            auto at = std::find_if(byGroup.begin(), byGroup.end(),
                                   [&field](const auto& known) { return *known.first == field.group; });
            if (at == byGroup.end())
                at = byGroup.emplace(byGroup.end(), &field.group, std::vector<const TreeItemConfigField*>());
            at->second.push_back(&field);
        }
        m_groups.reserve(byGroup.size());
        for (int g = 0; g < int(byGroup.size()); ++g) {
            ParamGroup group;
            group.name = *byGroup[size_t(g)].first;
            group.title = groupTitle(group.name);
            const std::vector<const TreeItemConfigField*>& fields = byGroup[size_t(g)].second;
            group.params.reserve(fields.size());
            for (int i = 0; i < int(fields.size()); ++i) {
                const TreeItemConfigField* field = fields[size_t(i)];
                ParamEntry entry;
                const auto given = flatIsMap ? flat.memberMap.constFind(field->id) : flat.memberMap.constEnd();
                if (flatIsMap && given != flat.memberMap.constEnd())
                    entry.value = given->scalar;
                else if (keepPrevious && previous.contains(field->id))
                    entry.value = previous.value(field->id);
                else
                    entry.value = field->defaultValue;
                // A field that must hold one of its options does not stay empty while there is one
                // to take: with the options "1" and "2", an empty value becomes "1".
                if (field->options.selectValue && entry.value.toString().isEmpty()) {
                    const FieldOptions options = fieldOptions(*field);
                    if (!options.options.isEmpty())
                        entry.value = options.options.first().value;
                }
                const QString title = m_definition->names.value(field->id);
                entry.title = title.isEmpty() ? field->id : title;
                entry.defaultValue = field->defaultValue;
                entry.typeHint = field->typeHint;
                entry.id = field->id;
                // Points into the definition's field list, which must stay in place as long as the
                // entries do.
                entry.field = field;
                // The two positions let setValue and paramIndex build an index without searching.
                entry.groupIndex = g;
                entry.indexInGroup = i;
                group.params.push_back(std::move(entry));
            }
            m_groups.push_back(std::move(group));
        }
    }
    // Pointers into the groups only once they no longer move.
    for (ParamGroup& group : m_groups) {
        for (ParamEntry& entry : group.params) {
            if (entry.field->important)
                m_importantParams.push_back(&entry);
            m_paramsById.insert(entry.id, &entry);
        }
    }
    if (heard)
        endResetModel();
}

// Writes every parameter that has an id, including unused ones and those at their default. Grouped
// output nests them under the group names and leaves out empty groups; otherwise all go into one
// map. The same grouped setting must be given to importFromVariant to read the result back.
ExtQVariant ParamsModel::exportToVariant(bool grouped) const
{
    ExtQVariant result;
    result.setKind(ExtQVariant::Map);
    for (const ParamGroup& group : m_groups) {
        ExtQVariant node;
        node.setKind(ExtQVariant::Map);
        for (const ParamEntry& entry : group.params) {
            if (entry.id.isEmpty())
                continue;
            ExtQVariant value(entry.value);
            // Carries the field's type along with the value, for the binary form.
            value.valueHint = ubjsonHintForType(entry.typeHint);
            node[entry.id] = value;
        }
        if (grouped) {
            if (!node.memberMap.isEmpty())
                result[group.name] = node;
        } else {
            result.merge(node, QStringList(), true);
        }
    }
    return result;
}

// ---- look-ups ------------------------------------------------------------

QVariant ParamsModel::value(const QString& id, bool* used) const
{
    const ParamEntry* entry = m_paramsById.value(id, nullptr);
    // An unknown id reports unused and returns an invalid value.
    if (used)
        *used = entry && isParamUsed(*entry);
    return entry ? entry->value : QVariant();
}

void ParamsModel::setValue(const QString& id, const QVariant& value)
{
    ParamEntry* entry = m_paramsById.value(id, nullptr);
    if (!entry)
        return;
    // Unlike setData, this signals even when the value is unchanged. An unknown id is ignored.
    entry->value = value;
    const QModelIndex cell = index(entry->indexInGroup, 1, index(entry->groupIndex, 0));
    emit dataChanged(cell, cell);
}

bool ParamsModel::isParamUsed(const ParamEntry& param) const
{
    // No condition means the parameter is used.
    if (!param.field || param.field->useCondition.field.isEmpty())
        return true;
    const ParamEntry* reference = m_paramsById.value(param.field->useCondition.field, nullptr);
    // A condition naming an unknown parameter is tested against empty text. Whether the referenced
    // parameter is itself used plays no part.
    const QString text = reference ? reference->value.toString() : QString();
    return param.field->useCondition.matches(text);
}

QPersistentModelIndex ParamsModel::paramIndex(const QString& id) const
{
    const ParamEntry* entry = m_paramsById.value(id, nullptr);
    if (!entry)
        return QPersistentModelIndex();
    // Refers to the value cell. While the caller holds it, an import sends its reset signals even
    // if nobody is connected.
    return QPersistentModelIndex(index(entry->indexInGroup, 1, index(entry->groupIndex, 0)));
}

const TreeItemConfigField* ParamsModel::fieldAt(int i) const
{
    // Positions here and in the next two methods count the important parameters only, in group
    // order.
    return i >= 0 && i < importantCount() ? m_importantParams[size_t(i)]->field : nullptr;
}

QVariant* ParamsModel::valueAt(int i) const
{
    // Gives direct access to the stored value: a write through it sends no signal, and the pointer
    // dies with the next import.
    return i >= 0 && i < importantCount() ? &m_importantParams[size_t(i)]->value : nullptr;
}

bool ParamsModel::isUsedAt(int i) const
{
    return i >= 0 && i < importantCount() && isParamUsed(*m_importantParams[size_t(i)]);
}

void ParamsModel::setParamFlags(const QString& id, bool alreadyUsed, bool invalidFormat)
{
    ParamEntry* entry = m_paramsById.value(id, nullptr);
    if (!entry)
        return;
    // No signal is sent; the tool tip and the background show the flags when they are next asked
    // for.
    entry->alreadyUsed = alreadyUsed;
    entry->invalidFormat = invalidFormat;
}

// ---- options ---------------------------------------------------------------

FieldOptions ParamsModel::fieldOptions(const TreeItemConfigField& field) const
{
    // Offers the ids of the other controllers directly under the top item, after an empty entry
    // for no choice. For an item inside B in a project with A, B and C, the texts are "", "A" and
    // "C". Without an owner only the empty entry remains.
    if (field.options.autocomplete == QLatin1String("plcs")) {
        FieldOptions result;
        result.selectValue = field.options.selectValue;
        QStringList texts{QString()};
        ConfigurationItem* own = nullptr;
        if (m_owner) {
            own = m_owner->findParent(ConfigurationItem::Controller, true);
            for (ConfigurationItem* top : m_owner->topItem()->children()) {
                if (top->kind() == ConfigurationItem::Controller && top != own)
                    texts.append(top->id());
            }
        }
        result.makeOptions(texts, false);
        return result;
    }
    if (field.numberSource.isEmpty())
        return field.options;

    QString source = field.numberSource;
    const ParamsModel* model = this;
    // Climbs one item for each prefix: "parent.parent.count" reads "count" from the grandparent's
    // model. At an item without a parent the model stays where it is, but the prefix is still
    // removed, so the loop ends. An ancestor without a model yields no options.
    while (source.startsWith(kParentPrefix)) {
        source.remove(0, kParentPrefix.size());
        ConfigurationItem* owner = model->m_owner;
        if (owner && owner->parent()) {
            model = owner->parent()->paramsModel();
            if (!model)
                return FieldOptions();
        }
    }
    QStringList texts;
    if (field.numberSourceEmpty)
        texts.append(QString());
    // The source value is a comma-separated list: "1, 2,,3" gives "1", "2" and "3", preceded by an
    // empty entry when the field allows one. An unknown source reads as empty text and adds
    // nothing.
    const QStringList parts = model->value(source).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        // A part of blanks only is as empty as a dropped one.
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    FieldOptions result;
    // Computed lists always demand a choice, whatever the field's own options say.
    result.selectValue = true;
    result.makeOptions(texts, false);
    return result;
}

void ParamsModel::someDataChanged()
{
    // Passes the owner along, so a receiver serving several models knows which item changed.
    emit dependentDataChanged(m_owner);
}
