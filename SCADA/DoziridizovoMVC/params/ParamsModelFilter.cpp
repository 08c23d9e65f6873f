/*
 * Drops a row when its value column's HiddenRole reads as a nonzero integer; missing data reads as
 * 0.
 */
#include "params/ParamsModelFilter.h"

#include "models/ItemDataRoles.h"

ParamsModelFilter::ParamsModelFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
}

bool ParamsModelFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex value = sourceModel()->index(sourceRow, 1, sourceParent);
    return value.data(HiddenRole).toInt() == 0;
}
