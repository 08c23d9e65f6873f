/*
 * Decides which packages are shown and which count as in use. The proxy filter tests visibility
 * through the source model, while the collecting functions test the table rows directly and build
 * maps from the packages in use. The debug flag widens only the filter, not the collected maps.
 */
#include "PackageListFilter.h"

#include <models/ItemDataRoles.h>
#include <tables/DeviceTable.h>

bool debugMode = false;

PackageListFilter::PackageListFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

bool PackageListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (debugMode)
        return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    // Column 0 is "is_visible".
    const QVariant visible = source->index(sourceRow, 0, sourceParent).data(RawValueRole);
    bool isNumber = false;
    // The conversion runs before isNumber is read, so the order of the operands matters. Text such
    // as "yes" converts to 0 and hides the row.
    return visible.toInt(&isNumber) == 1 && isNumber;
}

bool isPackageVisible(const DeviceTableRow& row)
{
    bool isNumber = false;
    return row.valueByName(QStringLiteral("is_visible")).scalar.toInt(&isNumber) == 1 && isNumber;
}

bool isPackageInUse(const DeviceTableRow& row)
{
    return isPackageVisible(row) && row.valueByName(QStringLiteral("_use")).scalar.toBool()
        && row.valueByName(QStringLiteral("type")).scalarText().toInt() == 0;
}

ExtQVariant collectPackageTitles(const DeviceTable& table)
{
    ExtQVariant titles;
    titles.setKind(ExtQVariant::Map);
    // Setting the kind first makes a table without packages in use give an empty map.
    for (const DeviceTableRowPtr& row : table.rows()) {
        if (isPackageInUse(*row))
            titles[row->valueByName(QStringLiteral("name")).scalarText()] = row->valueByName(QStringLiteral("title"));
    }
    return titles;
}

ExtQVariant collectPackageNames(const DeviceTable& table)
{
    ExtQVariant names;
    names.setKind(ExtQVariant::Map);
    for (const DeviceTableRowPtr& row : table.rows()) {
        if (!isPackageInUse(*row))
            continue;
        // An os of "linux" and an arch of "arm64" give the key "linux-arm64".
        const QString platform = row->valueByName(QStringLiteral("os")).scalarText() + QLatin1Char('-')
            + row->valueByName(QStringLiteral("arch")).scalarText();
        ExtQVariant& list = names[platform];
        list.setKind(ExtQVariant::List);
        list.append(row->valueByName(QStringLiteral("name")));
    }
    return names;
}
