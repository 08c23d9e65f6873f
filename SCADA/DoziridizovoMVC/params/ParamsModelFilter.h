#pragma once

#include <QSortFilterProxyModel>

// Hides the parameters whose field is marked hidden; group rows stay.
class ParamsModelFilter : public QSortFilterProxyModel
{
public:
    explicit ParamsModelFilter(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
