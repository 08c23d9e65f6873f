/*
 * Builds the nested documents that PackageListModel merges and reads table cells back as text or
 * flags. A test loads the definition, hands the model its raw pointer while keeping the
 * unique_ptr, merges a list result and then looks rows up by id. A missing row comes back as a
 * null pointer, a marker text or false, depending on the helper.
 */
#pragma once

// Package table set-up shared by the Crateman tests: the definition from the
// compiled-in tables.yaml, repository items and list results as the
// repository sends them, and row look-ups.

#include <CratemanResources.h>
#include <PackageListModel.h>

#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTable.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

inline std::unique_ptr<TreeItemConfig> loadPackageDefinition()
{
    // Must come before the load, since a ":/" path resolves only to registered resources.
    registerCratemanResources();
    ExtQVariant document;
    document.load(QStringLiteral(":/Crateman/tables.yaml"));
    auto definition = std::make_unique<TreeItemConfig>();
    definition->loadDefinition(document, QStringLiteral("package"), {}, {}, 0, QString());
    return definition;
}

// One package item of a "packageListUser" result.
inline ExtQVariant packageItem(int id, const QString& name, const QString& version, const QList<int>& dependencies = {},
                               bool visible = true, const QString& extension = QStringLiteral("zip"))
{
    ExtQVariant item;
    item[QStringLiteral("id")] = ExtQVariant(id);
    item[QStringLiteral("name")] = ExtQVariant(name);
    item[QStringLiteral("title")] = ExtQVariant(QStringLiteral("Title of ") + name);
    item[QStringLiteral("is_visible")] = ExtQVariant(visible);
    // The reference points into item, so the keys set through it land in the item itself.
    ExtQVariant& file = item[QStringLiteral("file")];
    // Item 3 gets file id 300, so a mix-up of the two ids shows in a test.
    file[QStringLiteral("id")] = ExtQVariant(id * 100);
    file[QStringLiteral("version")] = ExtQVariant(version);
    file[QStringLiteral("ext")] = ExtQVariant(extension);
    ExtQVariant& list = item[QStringLiteral("dependencies")];
    // Set even when no dependency follows, so that the item carries an empty list and not an unset
    // value.
    list.setKind(ExtQVariant::List);
    for (int dependency : dependencies) {
        ExtQVariant entry;
        entry[QStringLiteral("dependent_id")] = ExtQVariant(dependency);
        list.append(entry);
    }
    return item;
}

inline ExtQVariant packageListResult(const QList<ExtQVariant>& items)
{
    ExtQVariant result;
    ExtQVariant& packages = result[QStringLiteral("packages")];
    packages.setKind(ExtQVariant::List);
    for (const ExtQVariant& item : items)
        packages.append(item);
    return result;
}

// Compares ids as text and returns the first match. The result is null when no row matches, so a
// caller that dereferences it directly must know that the row exists.
inline DeviceTableRowPtr packageRowById(const PackageListModel& model, int id)
{
    for (const DeviceTableRowPtr& row : model.table.rows()) {
        if (row->valueByName(QStringLiteral("id")).scalarText() == QString::number(id))
            return row;
    }
    return DeviceTableRowPtr();
}

// The marker keeps a missing row apart from an empty cell.
inline QString packageCell(const PackageListModel& model, int id, const QString& column)
{
    const DeviceTableRowPtr row = packageRowById(model, id);
    return row ? row->valueByName(column).scalarText() : QStringLiteral("<no row>");
}

// False can mean a missing row as well as a false cell; packageCell tells the two apart.
inline bool packageFlag(const PackageListModel& model, int id, const QString& column)
{
    const DeviceTableRowPtr row = packageRowById(model, id);
    return row && row->valueByName(column).scalar.toBool();
}
