// Derived row types and run-time option lists of a device table model.
#include "classtrees/ClassTrees.h"
#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "tables/RowCellReads.h"
#include "tables/RowPrefetch.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Array elements of a message row: "[0]" ... "[n-1]", each an empty text.
ExtQVariant messageExpansion(int n)
{
    ExtQVariant node;
    // A negative n gives a node without members, since the loop then makes no turn. A large n is
    // cut to maxExpandedElements, so the number in a size cell cannot grow the node without limit.
    n = qMin(n, maxExpandedElements);
    for (int i = 0; i < n; ++i)
        node[QStringLiteral("[%1]").arg(i)] = ExtQVariant(QString());
    return node;
}

// The answers of a look-up for the last few cell values asked (same value,
// same type): a table's rows hold few distinct ones, mostly in turn.
class RecentAnswers
{
public:
    explicit RecentAnswers(std::function<QString(const QVariant&)> lookUp)
        : m_lookUp(std::move(lookUp))
    {
        // Room for every entry the cache can hold is taken here, so push_back never moves the
        // entries, and an answer handed out by reference stays in place until its own slot is
        // overwritten.
        m_entries.reserve(kept);
    }

    // Returns the answer by reference into an entry. A later call with a new value may overwrite
    // that entry, so the caller has to use or copy the text before asking again.
    const QString& operator()(const QVariant& cell)
    {
        const int type = heldType(cell);
        const void* data = heldData(cell);
        const size_t count = m_entries.size();
        // The answer given last first: rows mostly repeat their neighbour's cell.
        for (size_t i = 0; i < count; ++i) {
            // The search starts at m_last and wraps round: with 8 entries and m_last 6 it visits
            // 6, 7, 0, 1 and so on to 5.
            const size_t at = m_last + i < count ? m_last + i : m_last + i - count;
            const Entry& entry = m_entries[at];
            // The type is compared first because QVariant's own comparison may convert: the number
            // 1 and the text "1" need separate entries, as the look-up may answer them
            // differently.
            if (type != entry.type)
                continue;
            // Texts, the common cells, compared as texts: what QVariant's
            // comparison of two texts does, without its dispatch. A text
            // shared with the entry's is the same without reading it.
            if (type == QMetaType::QString) {
                const QString& text = *static_cast<const QString*>(data);
                if (text.size() != entry.text.size()
                    || (text.constData() != entry.text.constData() && text != entry.text))
                    continue;
            } else if (!(cell == entry.cell)) {
                continue;
            }
            m_last = at;
            return entry.answer;
        }
        // The look-up runs before an entry is added or replaced, so the new entry is complete when
        // it goes into the cache.
        Entry made{cell, type, type == QMetaType::QString ? *static_cast<const QString*>(data) : QString(),
                   m_lookUp(cell)};
        if (m_entries.size() < kept) {
            m_entries.push_back(std::move(made));
            m_last = m_entries.size() - 1;
            return m_entries.back().answer;
        }
        // Once the cache is full, slots are reused in the order they were filled, whether or not
        // they were hit since: the ninth distinct value replaces slot 0, the tenth slot 1. The new
        // entry is also the first one the next call tries.
        m_last = m_next;
        Entry& replaced = m_entries[m_next];
        m_next = (m_next + 1) % kept;
        replaced = std::move(made);
        return replaced.answer;
    }

private:
    struct Entry
    {
        QVariant cell;
        int type;
        QString text; // the cell's text when it is one
        QString answer;
    };
    static constexpr size_t kept = 8;
    std::function<QString(const QVariant&)> m_lookUp;
    std::vector<Entry> m_entries;
    size_t m_next = 0;
    size_t m_last = 0;
};

// to = from. A row refreshed again mostly holds that very text already: its
// count is left alone then (a locked operation on a text every row shares).
void assignText(QString& to, const QString& from)
{
    // Compares the shared buffers, not the characters. Equal texts in different buffers are still
    // assigned, after which both strings share one buffer. The const_cast is there only to call
    // data_ptr, which does not detach the string.
    if (to.data_ptr() != const_cast<QString&>(from).data_ptr())
        to = from;
}

// A node sameNodeContent finds equal to any other such node of its kind.
bool bareNode(const ExtQVariant& node)
{
    // The node's kind is not looked at here, so a caller comparing two bare nodes must compare
    // their kinds as well, as refreshTypes does.
    return !node.scalar.isValid() && node.itemList.isEmpty() && node.memberMap.isEmpty();
}

} // namespace

// Walks the access mode columns in field order and returns the first usable mode. The cell holds a
// position in the field's options: 2 picks the rwMode of the third option. An empty or non-numeric
// cell, a position out of range or a negative rwMode passes the question on to the next such
// column, and 0 is the answer when none is left.
int DeviceTableModel::accessModeFromOptions(const DeviceTableRow& row) const
{
    if (!definition)
        return 0;
    for (int column = 0; column < definition->fields.size(); ++column) {
        const TreeItemConfigField& field = definition->fields.at(column);
        if (!field.options.isRwmodeCol)
            continue;
        const QVariant cell = row.scalarValue(table.columnIndex(field.id));
        bool ok = false;
        const int index = cell.toInt(&ok);
        if (!ok || index < 0 || index >= field.options.options.size())
            continue;
        const int mode = field.options.options.at(index).rwMode;
        if (mode >= 0)
            return mode;
    }
    return 0;
}

// Table types 5 and 6 only get their expansions set, and for all rows, even when one row is
// passed. For other tables the option lists are built once, then each chosen row gets its base
// type, access mode, expansion and type name from them.
void DeviceTableModel::refreshTypes(DeviceTableRow* row)
{
    ItemProfileScope profile(QStringLiteral("refreshTypes"));
    std::optional<ItemProfileScope> begin;
    // Held in an optional so that the scope can be ended by reset() in each branch before the
    // branch's real work starts.
    begin.emplace(QStringLiteral("refreshTypes begin"));
    const int tableType = definition ? definition->tableType : -1;
    if (tableType == 5) {
        begin.reset();
        const int size = table.columnIndex(QStringLiteral("size"));
        if (size < 0)
            return;
        // The expansion follows the row's "size" cell: 3 gives "[0]", "[1]" and "[2]", while a
        // cell that is not a number reads as 0 and gives no elements.
        for (const DeviceTableRowPtr& r : table.rows())
            r->setExpansion(messageExpansion(r->value(size).scalar.toInt()));
        return;
    }
    if (tableType == 6) {
        begin.reset();
        for (const DeviceTableRowPtr& r : table.rows())
            r->setExpansion(ExtQVariant());
        return;
    }
    begin.reset();
    const TreeItemConfigField* typeField = nullptr;
    const TreeItemConfigField* forceField = nullptr;
    bool hasModeColumns = false;
    QString modeColumnId;
    if (definition) {
        // The first type column and the first "force_type" column are taken, but modeColumnId ends
        // up as the id of the last access mode column.
        for (const TreeItemConfigField& field : definition->fields) {
            if (!typeField && field.options.isTypeCol)
                typeField = &field;
            if (field.options.isRwmodeCol) {
                hasModeColumns = true;
                modeColumnId = field.id;
            }
            if (!forceField && field.id == QLatin1String("force_type"))
                forceField = &field;
        }
    }
    // Without a type column nothing can be derived, and the rows keep what they hold. The
    // refreshingTypes flag is not yet set here, so there is nothing to restore.
    if (!typeField)
        return;
    // The earlier value is put back at the end instead of false, so a nested call does not clear
    // the flag while the outer one is still at work.
    const bool wasRefreshing = refreshingTypes;
    refreshingTypes = true;
    ExtQVariant typeTree;
    FieldOptions typeOptions;
    {
        ItemProfileScope section(QStringLiteral("refreshTypes::selectParams1"));
        // Asked for without a row, because the one list serves the whole pass. For the "type_list"
        // source it also brings the class tree from which the expansions are read below.
        typeOptions = columnOptions(*typeField, nullptr);
        typeTree = typeOptions.typeTree;
    }
    FieldOptions forceOptions;
    if (forceField) {
        ItemProfileScope section(QStringLiteral("refreshTypes::selectParams2"));
        forceOptions = columnOptions(*forceField, nullptr);
    }
    const bool ownModeForOwned = modeColumnId.toLower() == QLatin1String("directions");
    const int typeColumnIndex = table.columnIndex(typeField->id);
    const int forceColumnIndex = forceField ? table.columnIndex(forceField->id) : -1;
    QList<DeviceTableRowPtr> rows;
    {
        ItemProfileScope section(QStringLiteral("refreshTypes precycle"));
        if (row) {
            // A row that the table does not know gives a null pointer; the list then stays empty
            // and nothing is refreshed.
            if (DeviceTableRowPtr ptr = table.rowPtr(row))
                rows.append(ptr);
        } else {
            rows = table.rows();
        }
    }
    // row->scalarValue(column) for a row of this table; a scalar the cell
    // holds is read in place, without a copy per row.
    auto inPlace = [this](int column) {
        return holdsColumnValues(table, column);
    };
    const bool typeInPlace = inPlace(typeColumnIndex);
    const bool forceInPlace = inPlace(forceColumnIndex);
    // A reference returned by cellOf may point to this one variable, so it has to be used up
    // before cellOf is called again.
    QVariant spare;
    auto cellOf = [&spare](const DeviceTableRow& r, int column, bool readInPlace) -> const QVariant& {
        return scalarValueIn(r, column, readInPlace, spare);
    };
    {
        ItemProfileScope section(QStringLiteral("refreshTypes cycle"));
        // Both caches live for this pass only, so answers from older option lists cannot survive
        // into the next refresh. Their lambdas refer to the local options, which outlive them.
        RecentAnswers baseTypeOf([&typeOptions](const QVariant& cell) { return typeOptions.typeByIndex(cell); });
        RecentAnswers forcedOf([&forceOptions](const QVariant& cell) { return forceOptions.titleByIndex(cell); });
        // A shared list walked as const: no copy of every row pointer.
        for (int at = 0; at < rows.size(); ++at) {
            prefetchRowsAhead(rows, at, 1);
            const DeviceTableRowPtr& r = rows.at(at);
            if (const DeviceTableRowPtr up = r->ownerRow()) {
                // A row with an owner row takes its expansion from there and keeps no base type,
                // so its own type name comes out empty unless "force_type" names one. Its own
                // access mode is -1 unless the mode column is "directions".
                r->baseType.clear();
                r->ownAccessMode = ownModeForOwned ? accessModeFromOptions(*r) : -1;
                r->assignExpansion(up->expansion());
            } else {
                assignText(r->baseType, baseTypeOf(cellOf(*r, typeColumnIndex, typeInPlace)));
                // Has to follow the assignment above, as the new base type is the key into the
                // class tree.
                const ExtQVariant& expansion = typeTree.value(r->baseType);
                // Most types have no members: a row without an expansion
                // would keep none, and setExpansion would compare to learn it.
                if (!(bareNode(expansion) && bareNode(r->expansion()) && expansion.kind == r->expansion().kind))
                    r->setExpansion(expansion);
                r->ownAccessMode = hasModeColumns ? accessModeFromOptions(*r) : 0;
            }
            const QString* typeName = &r->baseType;
            if (forceField) {
                const QString& forced = forcedOf(cellOf(*r, forceColumnIndex, forceInPlace));
                // An empty text or "-" means no forced type: with base type A, a forced "-" leaves
                // A as the type name, while a forced B replaces it. The base type and the
                // expansion stay those of A.
                if (!forced.isEmpty() && forced != QLatin1String("-"))
                    typeName = &forced;
            }
            assignText(r->ownTypeName, *typeName);
        }
    }
    refreshingTypes = wasRefreshing;
}

// Collects tag names from the device that the row's "device_id" cell leads to, filtered by the
// row's "type_selector" and "rw_mode" cells. The list is empty when there is no id, no owner or no
// such device.
QStringList DeviceTableModel::masterTagNames(const DeviceTableRow& row) const
{
    QStringList names;
    const QString deviceId = row.valueByName(QStringLiteral("device_id")).scalarText();
    const QString selector = row.valueByName(QStringLiteral("type_selector")).scalarText();
    const ExtQVariant modeCell = row.valueByName(QStringLiteral("rw_mode"));
    // An empty cell must become -1, which switches the mode filter off; toInt would turn it into 0
    // and let through only tags of mode 0.
    const int mode = modeCell.kind == ExtQVariant::Scalar && modeCell.scalar.isValid()
                             && !modeCell.scalar.toString().isEmpty()
                         ? modeCell.scalar.toInt()
                         : -1;
    if (deviceId.isEmpty() || !owner || !owner->topItem())
        return names;
    ConfigurationItem* device = owner->topItem()->findByPath(deviceId);
    if (!device)
        return names;
    for (int type : {0, 2, 3}) {
        const DeviceTableModel* model = device->tableModel(type);
        if (!model)
            continue;
        const DeviceTable& t = model->table;
        // A negative column switches the "_use" filter off, so rows of table type 3 are taken
        // whether in use or not.
        const int use = type == 3 ? -1 : t.columnIndex(QStringLiteral("_use"));
        const int name = t.columnIndex(QStringLiteral("name"));
        for (const DeviceTableRowPtr& r : t.rows()) {
            if (use >= 0 && !r->value(use).scalar.toBool())
                continue;
            if (mode >= 0 && r->accessMode() != mode)
                continue;
            if (!selector.isEmpty() && r->typeName() != selector)
                continue;
            names.append(r->value(name).scalarText());
        }
    }
    return names;
}

// Works on a copy of the field's options. An unknown source, or "device_master" and "master_ids"
// without an owner, returns that copy as defined; otherwise the options are replaced by the texts
// gathered here.
FieldOptions DeviceTableModel::columnOptions(const TreeItemConfigField& field, const DeviceTableRow* row) const
{
    FieldOptions result = field.options;
    const QString source = result.autocomplete;
    QStringList texts;
    if (source == QLatin1String("device_master")) {
        if (!owner)
            return result;
        ConfigurationItem* controller = owner->findParent(ConfigurationItem::Controller, true);
        if (CommonTreeModel* tree = owner->treeModel())
            texts = tree->itemIdPaths(controller);
        // The owner is taken out of the list so that it is not offered as its own master.
        texts.removeAll(owner->idPath());
    } else if (source == QLatin1String("tags_master")) {
        // These two entries are offered even without a row or when its device is not found.
        texts << QString() << QStringLiteral("_RESERVED");
        if (row)
            texts << masterTagNames(*row);
    } else if (source == QLatin1String("master_ids")) {
        if (!owner)
            return result;
        texts << QString();
        owner->columnTexts(texts, {0, 2, 3}, QStringLiteral("name"), 0);
    } else if (source == QLatin1String("type_list")) {
        texts = basicTypeNames();
        ExtQVariant classes;
        if (owner) {
            ItemProfileScope section(QStringLiteral("_parentItem->getTableClasses"));
            classes = owner->getTableClassesTreeLinear();
        }
        // Matches any key that does not begin with "ttag_type_"; the same text further inside a
        // key does not exclude it.
        static const QRegularExpression notFlags(QStringLiteral("^(?!ttag_type_.*)"));
        // Starts with the basic names, so a class of the same name is not listed twice.
        QSet<QString> seen(texts.begin(), texts.end());
        for (const QString& key : classes.keys()) {
            if (!notFlags.match(key).hasMatch() || seen.contains(key))
                continue;
            seen.insert(key);
            texts.append(key);
        }
        // The tree keeps the classes left out of the texts too, since refreshTypes looks up
        // expansions in it by type name.
        result.typeTree = classes;
    } else {
        return result;
    }
    result.options.clear();
    result.indexByTitle.clear();
    result.makeOptions(texts, source == QLatin1String("type_list"));
    return result;
}
