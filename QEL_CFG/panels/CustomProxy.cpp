/*
 * Filters rows by pattern pairs: a row passes when both patterns of at least one pair match its
 * device and signal names.
 */
#include "CustomProxy.h"

namespace {

QSharedPointer<QRegExp> wildcardPattern(const QString& text)
{
    return QSharedPointer<QRegExp>::create(text, Qt::CaseInsensitive, QRegExp::Wildcard);
}

// An empty pattern matches anything.
bool matchesWhole(const QRegExp& pattern, const QString& text)
{
    // An empty QRegExp would match only empty text, hence the separate test.
    return pattern.isEmpty() || pattern.exactMatch(text);
}

} // namespace

CustomProxy::CustomProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

void CustomProxy::addFilter(const QString& devicePattern, const QString& tagPattern)
{
    // Both lists grow together, since the row test indexes them with the same i.
    m_devicePatterns.append(wildcardPattern(devicePattern));
    m_tagPatterns.append(wildcardPattern(tagPattern));
}

void CustomProxy::clearFilters()
{
    m_devicePatterns.clear();
    m_tagPatterns.clear();
}

bool CustomProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Without this exit an empty list would reject every row at the end.
    if (m_devicePatterns.isEmpty())
        return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return true;
    const QString device = source->index(sourceRow, DeviceColumn, sourceParent).data().toString();
    const QString tag = source->index(sourceRow, SignalColumn, sourceParent).data().toString();
    for (int i = 0; i < m_devicePatterns.size(); ++i) {
        // With the pairs (A*, T1) and (B*, empty), the row B7/T9 fails the first and passes by the
        // second.
        if (matchesWhole(*m_devicePatterns.at(i), device) && matchesWhole(*m_tagPatterns.at(i), tag))
            return true;
    }
    return false;
}
