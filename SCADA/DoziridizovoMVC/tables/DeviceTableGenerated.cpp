/*
 * Merges generated tags and generated messages, each given as a map from name to attributes, into
 * the rows of a table. Both imports first index the present rows by their "name" cell, then walk
 * the map: a member whose row is found and still listed updates that row, and any other gets a new
 * row at position 0. Neither import removes a row whose name is missing from the map. They differ
 * in which row wins when a name occurs twice, and in how much of an existing row they overwrite.
 */
#include "tables/DeviceTable.h"

#include <QHash>

namespace {

QString nameText(const DeviceTableRow& r)
{
    return r.valueByName(QStringLiteral("name")).scalar.toString();
}

} // namespace

void DeviceTable::importGeneratedTags(const ExtQVariant& tags)
{
    if (tags.kind != ExtQVariant::Map)
        return;
    const QString nameId = QStringLiteral("name");
    // First row from the top for each name; rows added below are new names.
    QHash<QString, DeviceTableRowPtr> byName;
    if (columnIndex(nameId) >= 0) {
        // Walking upwards lets the topmost duplicate overwrite the others: with names A, B, A at
        // positions 0, 1, 2, the entry for A ends at position 0.
        for (int position = m_rows.size() - 1; position >= 0; --position) {
            const DeviceTableRowPtr& r = m_rows.at(position);
            const QVariant name = r->variantByName(nameId);
            // A row with no name value stays out of the index, so no member can match it by an
            // empty name.
            if (name.isValid())
                byName.insert(name.toString(), r);
        }
    }
    for (auto it = tags.memberMap.constBegin(); it != tags.memberMap.constEnd(); ++it) {
        const QString& name = it.key();
        if (name.startsWith(QLatin1String("tags.")))
            continue;
        const ExtQVariant& attributes = it.value();
        const ExtQVariant& type = attributes.value(QStringLiteral("Type"));
        const bool use = attributes.value(QStringLiteral("_use")).scalar.toBool();
        const bool useStruct = attributes.value(QStringLiteral("use_struct")).scalar.toBool();
        const ExtQVariant& comment = attributes.value(QStringLiteral("comment"));
        const ExtQVariant& rwMode = attributes.value(QStringLiteral("rw_mode"));
        // Absent and null both mean "not given", which leaves an existing row's comment alone; an
        // empty but non-null text still replaces it.
        const bool hasComment = attributes.contains(QStringLiteral("comment")) && !comment.scalar.isNull();
        const bool hasRwMode = attributes.contains(QStringLiteral("rw_mode")) && !rwMode.scalar.isNull();

        DeviceTableRowPtr r = byName.value(name);
        // The hash keeps a row alive after it has left the list, so its membership is tested again
        // before it is written to.
        if (r && r->table() == this && rowPosition(r.get()) >= 0) {
            r->setValueByName(nameId, ExtQVariant(name));
            r->setValueByName(QStringLiteral("_use"), ExtQVariant(use));
            if (hasComment) {
                r->setValueByName(QStringLiteral("comment"), ExtQVariant(comment.scalar.toString()));
                emitRowChanged(r.get(), QStringLiteral("comment"));
            }
            if (hasRwMode) {
                r->setValueByName(QStringLiteral("rw_mode"), ExtQVariant(rwMode.scalar.toInt()));
                emitRowChanged(r.get(), QStringLiteral("rw_mode"));
                r->ownAccessMode = rwMode.scalar.toInt();
            }
            r->setValueByName(QStringLiteral("expand_types"), ExtQVariant(true));
            r->setValueByName(QStringLiteral("type_selector"), ExtQVariant(type.scalar));
            r->setValueByName(QStringLiteral("use_struct"), ExtQVariant(useStruct));
            r->setValueByName(QStringLiteral("gen_script"), ExtQVariant(true));
            emitRowChanged(r.get(), QStringLiteral("type_selector"));
        } else {
            // Each new row goes in at position 0, so members added later in the walk stand above
            // those added earlier.
            r = insertRow(0);
            r->setValueByName(nameId, ExtQVariant(name));
            r->setValueByName(QStringLiteral("_use"), ExtQVariant(use));
            r->setValueByName(QStringLiteral("comment"),
                              ExtQVariant(hasComment ? comment.scalar.toString() : QString(QLatin1String(""))));
            // A new row has no earlier mode to keep, so a missing one is written as 0 instead of
            // being skipped.
            r->setValueByName(QStringLiteral("rw_mode"), ExtQVariant(hasRwMode ? rwMode.scalar.toInt() : 0));
            r->setValueByName(QStringLiteral("expand_types"), ExtQVariant(true));
            r->setValueByName(QStringLiteral("type_selector"), ExtQVariant(type.scalar));
            r->setValueByName(QStringLiteral("use_struct"), ExtQVariant(useStruct));
            r->setValueByName(QStringLiteral("gen_script"), ExtQVariant(true));
        }
        r->setValueByName(QStringLiteral("type_selector"), ExtQVariant(type.scalar));
    }
}

void DeviceTable::importGeneratedMessages(const ExtQVariant& mess)
{
    if (mess.kind != ExtQVariant::Map)
        return;
    QHash<QString, DeviceTableRowPtr> nameRows;
    // Walking downwards, a later row replaces an earlier one of the same name, so here the lowest
    // duplicate is updated, unlike in the tag import.
    for (const DeviceTableRowPtr& r : qAsConst(m_rows))
        nameRows.insert(nameText(*r), r);
    const bool hasNameColumn = columnIndex(QStringLiteral("name")) >= 0;
    for (auto it = mess.memberMap.constBegin(); it != mess.memberMap.constEnd(); ++it) {
        const QString& name = it.key();
        const ExtQVariant& content = it.value();
        // Without a name column every row is indexed under the same empty text, so the look-up is
        // bypassed and each member gets a new row.
        DeviceTableRowPtr r = hasNameColumn ? nameRows.value(name) : DeviceTableRowPtr();
        if (r && rowPosition(r.get()) >= 0) {
            r->importFromVariant(content);
        } else {
            r = insertRow(0);
            r->setValueByName(QStringLiteral("name"), ExtQVariant(name));
            r->importFromVariant(content);
            // Only rows created here are marked; a matched row keeps the gen_script it has after
            // its import.
            r->setValueByName(QStringLiteral("gen_script"), ExtQVariant(true));
        }
        // Written after the content import in both branches, so the member's "Type" has the last
        // word on this cell.
        r->setValueByName(QStringLiteral("context_type"), content.value(QStringLiteral("Type")));
    }
}
