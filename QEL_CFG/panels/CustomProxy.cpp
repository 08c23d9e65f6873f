#include "CustomProxy.h"

CustomProxy::CustomProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

void CustomProxy::addFilter(const QString& devicePattern, const QString& tagPattern)
{
    Q_UNUSED(devicePattern)
    Q_UNUSED(tagPattern)
}

void CustomProxy::clearFilters() {}

bool CustomProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
