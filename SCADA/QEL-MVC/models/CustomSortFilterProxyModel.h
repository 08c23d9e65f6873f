#pragma once

#include <QRegExp>
#include <QSet>
#include <QSortFilterProxyModel>

#include <memory>

// Sort and filter proxy of the device tables. Texts compare run by run:
// digit runs by their value (dev2 before dev10), other runs in the base
// class's text order, numbers before other text. Rows are filtered by an
// expression over a chosen set of source columns.
class CustomSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CustomSortFilterProxyModel(QObject* parent = nullptr);
    ~CustomSortFilterProxyModel() override;

    // Parses every row's key once for the whole sort instead of once per
    // comparison.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Written by the owner, who then calls invalidate(). A row passes when
    // the display text of one of these source columns contains a match.
    QSet<int> filterColumns;
    QRegExp filterExpression;

public slots:
    // Back to the source model's order.
    void resetSorting();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct KeyCache;
    std::unique_ptr<KeyCache> keyCache;
};
