/*
 * Shows package rows and colours an installed version that differs from the local one. Rows arrive
 * all at once through loadRows or cell by cell through setRowValue. findVersionColumns has to run
 * once the definition is set; until then the column is -1 and nothing is coloured.
 */
#include "PackageInstallModel.h"

#include <QBrush>
#include <QColor>

PackageInstallModel::PackageInstallModel(QObject *parent)
    : DeviceTableModel(nullptr, parent)
{
}

void PackageInstallModel::findVersionColumns()
{
    localVersionColumn = table.columnIndex(QStringLiteral("local_version"));
    installedVersionColumn = table.columnIndex(QStringLiteral("installed_version"));
}

QVariant PackageInstallModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::BackgroundRole && index.isValid() && index.row() < table.rowCount()
        && installedVersionColumn >= 0 && sourceColumn(index.column()) == installedVersionColumn) {
        const DeviceTableRowPtr row = table.row(index.row());
        const QString installed = row->value(installedVersionColumn).scalarText();
        // An empty installed version stays plain. The texts are compared, so "1.0" and "1.00"
        // count as different.
        if (!installed.isEmpty() && installed != row->value(localVersionColumn).scalarText())
            return QBrush(QColor(255, 108, 112, 255));
    }
    return DeviceTableModel::data(index, role);
}

void PackageInstallModel::loadRows(const ExtQVariant &document)
{
    beginResetModel();
    table.clear();
    table.importFromVariant(document, definition);
    endResetModel();
}

void PackageInstallModel::setRowValue(const DeviceTableRowPtr &row, const QString &column, const ExtQVariant &value)
{
    row->setValueByName(column, value);
    const int position = table.rowPosition(row.get());
    const int visible = visibleColumn(table.columnIndex(column));
    // The value is stored in any case; views are told only if the row is in the table and its
    // column is visible.
    if (position >= 0 && visible >= 0)
        emit dataChanged(index(position, visible), index(position, visible));
}
