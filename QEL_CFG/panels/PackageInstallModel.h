#pragma once

#include "models/DeviceTableModel.h"

// The controllers of the package dialog; an installed version that differs
// from the local one shows on red.
class PackageInstallModel : public DeviceTableModel
{
    Q_OBJECT
public:
    explicit PackageInstallModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The rows document into the table, in one model reset.
    void loadRows(const ExtQVariant &document);
    // A cell written by the dialog, shown at once.
    void setRowValue(const DeviceTableRowPtr &row, const QString &column, const ExtQVariant &value);

    // Table columns of the two versions, looked up once the definition is set.
    void findVersionColumns();
    int localVersionColumn = -1;
    int installedVersionColumn = -1;
};
