#pragma once

#include <QList>
#include <QRegExp>
#include <QSharedPointer>
#include <QSortFilterProxyModel>

// Keeps the rows whose device and signal names match one of a list of
// wildcard pattern pairs (case-insensitive, whole text; an empty pattern
// matches anything). Without pairs every row passes.
class CustomProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CustomProxy(QObject* parent = nullptr);

    void addFilter(const QString& devicePattern, const QString& tagPattern);
    // Empties both pattern lists.
    void clearFilters();
    int filterCount() const { return m_devicePatterns.size(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QList<QSharedPointer<QRegExp>> m_devicePatterns;
    QList<QSharedPointer<QRegExp>> m_tagPatterns;
};
