#pragma once

#include <tables/DeviceTable.h>

#include <QList>
#include <QString>

// Look-ups over the package rows that a package list offers its users.
class RowFindInterface
{
public:
    virtual ~RowFindInterface() = default;

    // The first row whose package name is exactly the text; empty when none.
    virtual DeviceTableRowPtr findRowByName(const QString& name) = 0;
    // The package first, then everything it depends on, each once.
    virtual QList<DeviceTableRowPtr> collectDependencies(const DeviceTableRowPtr& row) = 0;
};
