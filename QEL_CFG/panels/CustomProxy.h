#pragma once

#include <QList>
#include <QRegExp>
#include <QSharedPointer>
#include <QSortFilterProxyModel>

// Keeps the rows whose device and signal names match one of a list of
// wildcard pattern pairs (case-insensitive, whole text; an empty pattern
// matches anything). Without pairs every row passes.
//
// Changing the pairs does not filter again by itself: the rows are tested
// anew when the source reports changed data, so that applying many pairs to
// a large table costs one pass.
class CustomProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // Columns of the source holding the device and the signal name.
    static constexpr int DeviceColumn = 2;
    static constexpr int SignalColumn = 3;

    explicit CustomProxy(QObject* parent = nullptr);

    void addFilter(const QString& devicePattern, const QString& tagPattern);
    // Empties both pattern lists.
    void clearFilters();
    int filterCount() const { return m_devicePatterns.size(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Entry i of both lists forms pair i.
    QList<QSharedPointer<QRegExp>> m_devicePatterns;
    QList<QSharedPointer<QRegExp>> m_tagPatterns;
};
