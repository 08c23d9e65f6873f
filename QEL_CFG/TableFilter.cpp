#include "TableFilter.h"

#include <CustomEventsLineEdit.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>

#include <QHBoxLayout>
#include <QLabel>

namespace {

// The proxy looks for a match anywhere in a cell, so asterisks at either end
// of a wildcard pattern change nothing but the speed: QRegExp finds a plain
// word by a fast scan, and ".*word.*" by trying every position. No bracket
// set can hold them there, as a set starts with "[" and ends with "]".
QString searchPattern(const QString& pattern)
{
    int start = 0;
    while (start < pattern.size() && pattern.at(start) == QLatin1Char('*'))
        ++start;
    int end = pattern.size();
    while (end > start && pattern.at(end - 1) == QLatin1Char('*'))
        --end;
    return pattern.mid(start, end - start);
}

} // namespace

TableFilter::TableFilter(bool addStretch, CustomSortFilterProxyModel* proxy, QWidget* parent)
    : QWidget(parent), m_proxy(proxy)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_label = new QLabel(tr("Search:"), this);
    m_edit = new CustomEventsLineEdit(this);
    m_edit->clearOnEscape = true;
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    if (addStretch)
        layout->addStretch();
    connect(m_edit, &QLineEdit::textChanged, this, &TableFilter::textChanged);
}

TableFilter::~TableFilter() = default;

void TableFilter::textChanged(QString text)
{
    if (!m_proxy)
        return;
    if (text.trimmed().isEmpty()) {
        m_proxy->filterColumns.clear();
        m_proxy->filterExpression = QRegExp();
        m_proxy->invalidate();
        return;
    }
    if (auto* model = qobject_cast<DeviceTableModel*>(m_proxy->sourceModel())) {
        // Table column ids become model columns; the model may hide some.
        QSet<int> columns;
        for (const char* id : {"name", "comment", "_conf", "device_id"}) {
            const int tableColumn = model->table.columnIndex(QLatin1String(id));
            const int modelColumn = tableColumn < 0 ? -1 : model->visibleColumn(tableColumn);
            if (modelColumn >= 0)
                columns.insert(modelColumn);
        }
        m_proxy->filterColumns = columns;
    }
    const QString pattern = text.contains(QLatin1Char('*')) ? text : QLatin1Char('*') + text + QLatin1Char('*');
    m_proxy->filterExpression = QRegExp(searchPattern(pattern), Qt::CaseInsensitive, QRegExp::Wildcard);
    m_proxy->invalidate();
}
