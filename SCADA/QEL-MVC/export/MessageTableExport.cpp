/*
 * Turns the rows of a message device's table into a list of maps. exportMessageTable indexes the
 * master and soft tables of the whole tree by id path, takes each row's path from its "_conf" cell
 * and resolves the row's tag names under that path. What a tag resolves to is then cut down to one
 * identifier or spread into context entries. Message numbers take another route: they are matched
 * by name in the tables linked to the row's owner row. The index only borrows its table pointers,
 * so it must not outlive the tree it was built from.
 */
#include "export/MessageTableExport.h"

#include "manager/ConfigurationManager.h"
#include "models/TreeModelConfiguration.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

// Runtime form of a message device's table: tag names become the tags'
// identifiers, the context tag a list of named identifiers, and the message
// gets its number and unique number from the controller's message list.

namespace {

using T = TreeItemConfig;

// Table variant of the controller's message list.
constexpr int messageListVariant = 2;

const QStringList& copiedColumns()
{
    // The order matters: exportMessageTable pairs position i here with position i of the column
    // indexes looked up from this list.
    static const QStringList ids{
        QStringLiteral("group_act"),      QStringLiteral("group_deact"),    QStringLiteral("condition_type"),
        QStringLiteral("value1"),         QStringLiteral("value2"),         QStringLiteral("db_save_archive"),
        QStringLiteral("db_save_state"),  QStringLiteral("activate_ack"),   QStringLiteral("deactivate_ack"),
        QStringLiteral("activate_log"),   QStringLiteral("deactivate_log"), QStringLiteral("auto_ack"),
        QStringLiteral("can_deactivated"),
    };
    return ids;
}

DeviceTable* tableOf(const ConfigurationItem* item, int tableKind)
{
    // The table is a member of the model, so the returned pointer is valid only as long as the
    // model is.
    DeviceTableModel* model = item->tableModel(tableKind);
    return model ? &model->table : nullptr;
}

// The first identifier of the member with the smallest key; -1 when none.
ExtQVariant firstIdentifier(const ExtQVariant& resolved)
{
    // A tag that was not found arrives here as an empty variant and leaves as -1, so the tag
    // columns are always present in the output. For {"a/x": [17, 18], "b/x": [5]} the result is
    // 17.
    if (resolved.kind != ExtQVariant::Map || resolved.memberMap.isEmpty())
        return ExtQVariant(-1);
    // QMap keeps its keys in ascending order.
    const ExtQVariant& member = resolved.memberMap.constBegin().value();
    if (member.kind != ExtQVariant::List)
        return member;
    return member.itemList.isEmpty() ? ExtQVariant(-1) : member.itemList.first();
}

QString cellText(const DeviceTableRow& row, int column)
{
    // A column the table lacks has a negative index and reads like an empty cell, so callers need
    // no check of their own.
    return column < 0 ? QString() : row.value(column).scalarText();
}

// A null text would be written as null; names are always strings.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

TagIndex buildTagIndex(ConfigurationItem* top)
{
    TagIndex index;
    if (!top)
        return index;
    // An item can enter both hashes, one or neither. insert() replaces an existing entry, so if
    // two items had the same id path, the one visited later would win.
    for (int kind : {int(ConfigurationItem::Device), int(ConfigurationItem::DeviceConfTemplate),
                     int(ConfigurationItem::LogicNode)}) {
        QList<ConfigurationItem*> items;
        top->collectItems(items, kind);
        for (ConfigurationItem* item : qAsConst(items)) {
            const QString path = item->idPath();
            if (DeviceTable* master = tableOf(item, T::Master))
                index.master.insert(path, master);
            if (DeviceTable* soft = tableOf(item, T::Soft))
                index.soft.insert(path, soft);
        }
    }
    return index;
}

ExtQVariant resolveTagIds(const TagIndex& index, const QString& idPath, const QString& tagName)
{
    if (tagName.isEmpty())
        return ExtQVariant();
    const DeviceTableRow* row = nullptr;
    if (const DeviceTable* master = index.master.value(idPath, nullptr))
        row = master->findRow(tagName, true);
    // The soft table is consulted only when the master table is absent or has no such row; a
    // master row hides a soft row of the same name.
    if (!row) {
        if (const DeviceTable* soft = index.soft.value(idPath, nullptr))
            row = soft->findRow(tagName, true);
    }
    return row ? row->resolve(QString()) : ExtQVariant();
}

ExtQVariant contextEntries(const ExtQVariant& resolved)
{
    ExtQVariant entries;
    if (resolved.kind != ExtQVariant::Map)
        return entries;
    for (const QString& key : resolved.writtenKeys()) {
        const ExtQVariant& member = resolved.memberMap.value(key);
        // split() returns at least one part, so removeFirst() always has something to remove.
        // "a/b/c" becomes "b.c", and a key without "/" becomes an empty name.
        QStringList parts = key.split(QLatin1Char('/'));
        parts.removeFirst();
        ExtQVariant entry;
        entry[QStringLiteral("name")] = ExtQVariant(textOrEmpty(parts.join(QLatin1Char('.'))));
        // Only a scalar holding a list gives an identifier of its own.
        const QVariantList values = member.scalar.toList();
        // A scalar that is not a list gives an empty list here, and the member is then written
        // unchanged, as it is when the list starts with -1. A scalar list of 21 and 22 gives the
        // id 21.
        if (values.isEmpty() || values.first() == QVariant(-1))
            entry[QStringLiteral("id")] = member;
        else
            entry[QStringLiteral("id")] = ExtQVariant(values.first());
        entries.append(entry);
    }
    return entries;
}

ExtQVariant ConfigurationManager::exportMessageTable(ConfigurationItem* item)
{
    ExtQVariant output;
    const DeviceTable* table = item ? tableOf(item, T::MessageProtocol) : nullptr;
    // A missing item or table gives the same empty result as a table without rows; exportDevice
    // treats both as having no table.
    if (!table)
        return output;

    // One index for the whole call: the tree does not change while it runs.
    const TagIndex index = buildTagIndex(m_configurationModel ? m_configurationModel->baseItem() : nullptr);
    // Column positions are looked up once, before the loop. A negative one means that this table
    // has no such column.
    const int confColumn = table->columnIndex(QStringLiteral("_conf"));
    const int nameColumn = table->columnIndex(QStringLiteral("name"));
    const QList<int> copied = table->columnIndexes(copiedColumns());
    const QList<QPair<QString, int>> tagColumns{
        {QStringLiteral("tag_id"), table->columnIndex(QStringLiteral("tag_id"))},
        {QStringLiteral("status_id"), table->columnIndex(QStringLiteral("status_id"))},
        {QStringLiteral("ack_id"), table->columnIndex(QStringLiteral("ack_id"))},
    };
    const int contextColumn = table->columnIndex(QStringLiteral("context"));

    for (int position = 0; position < table->rowCount(); ++position) {
        const DeviceTableRowPtr row = table->row(position);
        if (!row)
            continue;
        ExtQVariant rowMap;
        rowMap.setKind(ExtQVariant::Map);
        const QString conf = cellText(*row, confColumn);
        // "A/B%x" gives the path "A/B". Without a "%", indexOf() returns -1 and left(-1) keeps the
        // whole text, so a bare path works too.
        const QString idPath = conf.left(conf.indexOf(QLatin1Char('%')));
        const QString name = cellText(*row, nameColumn);

        for (const auto& tagColumn : tagColumns) {
            // The three tag columns and the context are looked up under the same id path; a row
            // cannot mix tags of several items.
            const ExtQVariant resolved = resolveTagIds(index, idPath, cellText(*row, tagColumn.second));
            rowMap[tagColumn.first] = firstIdentifier(resolved);
        }
        rowMap[QStringLiteral("context")] = contextEntries(resolveTagIds(index, idPath, cellText(*row, contextColumn)));

        // Both stay -1 when the row has no owner or no linked row carries its name.
        ExtQVariant messageId(-1);
        ExtQVariant unique(-1);
        if (const DeviceTableRowPtr owner = row->ownerRow()) {
            DependantGrouping linked;
            DeviceTable::collectLinkedTables(owner.get(), linked, messageListVariant);
            for (const auto& entry : linked) {
                const DeviceTable* list = entry.first;
                const int idColumn = list->columnIndex(QStringLiteral("id_message"));
                const int numberColumn = list->columnIndex(QStringLiteral("n"));
                const int uniqueColumn = list->columnIndex(QStringLiteral("unique"));
                // Linked rows are held weakly, so each must be locked before use, and one that no
                // longer exists is passed over.
                for (const DeviceTableRowWeak& weak : entry.second) {
                    const DeviceTableRowPtr linkedRow = weak.lock();
                    if (!linkedRow || cellText(*linkedRow, idColumn) != name)
                        continue;
                    // The search does not stop at a match: if several linked rows carry the name,
                    // the last one visited supplies both numbers.
                    messageId = linkedRow->value(numberColumn);
                    unique = linkedRow->value(uniqueColumn);
                }
            }
        }
        rowMap[QStringLiteral("message_id")] = messageId;
        rowMap[QStringLiteral("unique")] = unique;
        rowMap[QStringLiteral("name")] = ExtQVariant(textOrEmpty(name));

        for (int i = 0; i < copied.size(); ++i) {
            // A column missing from the table is left out of the map, unlike the tag columns,
            // which are written as -1.
            if (copied.at(i) >= 0)
                rowMap[copiedColumns().at(i)] = row->value(copied.at(i));
        }
        output.append(rowMap);
    }
    return output;
}
