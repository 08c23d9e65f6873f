#include "DataProtocolWrap.h"

#include "TagsListOwner.h"

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <exception>

namespace {

constexpr int kStartInterval = 50;
constexpr int kLongestInterval = 180;
constexpr int kReservedTags = 1000;
// Writing of one event-loop turn, so the window stays responsive.
constexpr qint64 kSliceNs = 5 * 1000 * 1000;

} // namespace

DataProtocolWrap::DataProtocolWrap(TagsListOwner* owner, int kind)
    : m_owner(owner)
    , m_kind(kind)
{
    qRegisterMetaType<DataObject>("DataObject");
    switch (kind) {
    case 0:
        m_typeColumn = QStringLiteral("protocol_104_type");
        m_qualityColumn = QStringLiteral("protocol_104_quality");
        m_valueColumn = QStringLiteral("protocol_104_value");
        m_timeColumn = QStringLiteral("protocol_104_time");
        m_keyColumn = QStringLiteral("unique");
        break;
    case 1:
        m_typeColumn = QStringLiteral("tagsync_type");
        m_qualityColumn = QStringLiteral("tagsync_status");
        m_valueColumn = QStringLiteral("tagsync_value");
        m_timeColumn = QStringLiteral("tagsync_time");
        m_manualColumn = QStringLiteral("tagsync_manual_value");
        m_keyColumn = QStringLiteral("unique");
        break;
    case 2:
        m_qualityColumn = QStringLiteral("status");
        m_valueColumn = QStringLiteral("values");
        m_timeColumn = QStringLiteral("time");
        m_keyColumn = QStringLiteral("unique");
        break;
    default:
        break;
    }
    m_buffer.reserve(kReservedTags);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DataProtocolWrap::flushBuffer);
}

DataProtocolWrap::~DataProtocolWrap() = default;

DeviceTable* DataProtocolWrap::deviceTable() const
{
    return static_cast<DeviceTable*>(m_table.data());
}

int DataProtocolWrap::flushInterval() const
{
    std::lock_guard<std::mutex> lock(m_bufferLock);
    return m_interval;
}

void DataProtocolWrap::dataChanged(const DataObject& row)
{
    enqueueData(row, QThread::currentThread() == thread());
}

// A row from another thread is stored at once; only the timer's start goes
// through the event queue, and at most one such start is pending. Posting
// every row instead would fill the queue long before any coalescing.
void DataProtocolWrap::enqueueData(const DataObject& row, bool onOwnThread)
{
    bool start = false;
    int interval = kStartInterval;
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        m_buffer.insert(row.unique, row);
        if (!m_flushArmed) {
            m_flushArmed = true;
            start = true;
            interval = m_interval;
        }
    }
    if (!start)
        return;
    if (onOwnThread)
        m_timer.start(interval);
    else
        QMetaObject::invokeMethod(this, &DataProtocolWrap::startFlushTimer, Qt::QueuedConnection);
}

void DataProtocolWrap::startFlushTimer()
{
    int interval;
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        interval = m_interval;
    }
    m_timer.start(interval);
}

int DataProtocolWrap::nextInterval(int interval, int rows)
{
    if (rows <= 300)
        return kStartInterval;
    if (rows <= 1200)
        return qMin(interval + 10, kLongestInterval);
    return qMin(interval + 20, kLongestInterval);
}

void DataProtocolWrap::flushBuffer()
{
    if (!m_flushClock.isValid())
        m_flushClock.start();
    if (m_writeAt < m_writes.size()) {
        // The previous flush is still being written: its rows would pile up
        // behind the new ones, older values of the same tags among them. The
        // rows stay in the buffer, where later ones replace them, until the
        // writing ends.
        m_flushDue = true;
        return;
    }
    QHash<int, DataObject> taken;
    int interval;
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        if (m_buffer.isEmpty()) {
            m_flushArmed = false;
            return;
        }
        taken.swap(m_buffer);
        // Room for as many as came this time: no rehashing while a flood refills it.
        m_buffer.reserve(qMax(kReservedTags, taken.size()));
        interval = m_interval == 0 ? kStartInterval : m_interval;
    }
    const int rows = taken.size();
    const qint64 ms = m_flushClock.restart();

    m_writes.clear();
    m_writeAt = 0;
    m_writes.reserve(rows);
    for (auto it = taken.begin(); it != taken.end(); ++it)
        m_writes.append(std::move(it.value()));
    if (!m_slicePosted) {
        m_slicePosted = true;
        QMetaObject::invokeMethod(this, &DataProtocolWrap::writeSlice, Qt::QueuedConnection);
    }

    if (m_kind == 1 && m_owner)
        reportLoad(rows, ms);

    const int next = nextInterval(interval, rows);
    std::lock_guard<std::mutex> lock(m_bufferLock);
    m_interval = next;
    if (m_buffer.isEmpty())
        m_flushArmed = false;
    else
        m_timer.start(next);
}

void DataProtocolWrap::reportLoad(int rows, qint64 ms)
{
    const bool flood = rows > 500;
    m_owner->setLoadLabel(flood ? QStringLiteral("FLOOD") : QStringLiteral("Normal"),
                          QStringLiteral("QLabel { color: %1; font-weight: bold; }")
                              .arg(flood ? QStringLiteral("red") : QStringLiteral("green")));
    m_owner->setUpdateLabel(QStringLiteral("Update: %1ms (%2 tags)").arg(ms).arg(rows));
    if (rows > 0)
        m_owner->repaintTagView();
}

void DataProtocolWrap::writeSlice()
{
    m_slicePosted = false;
    QElapsedTimer slice;
    slice.start();
    while (m_writeAt < m_writes.size()) {
        // Taken out first: a write may reach back into the buffer (resetBuffer).
        DataObject row = std::move(m_writes[m_writeAt++]);
        dataChangedSlot(std::move(row));
        if (slice.nsecsElapsed() >= kSliceNs)
            break;
    }
    if (m_writeAt < m_writes.size()) {
        m_slicePosted = true;
        QMetaObject::invokeMethod(this, &DataProtocolWrap::writeSlice, Qt::QueuedConnection);
        return;
    }
    m_writes.clear();
    m_writeAt = 0;
    if (m_flushDue) {
        // In a turn of its own: the next flush's rows are many when the writing was long.
        m_flushDue = false;
        QMetaObject::invokeMethod(this, &DataProtocolWrap::flushBuffer, Qt::QueuedConnection);
    }
}

boost::shared_ptr<DeviceTableRow> DataProtocolWrap::tableRow(int position) const
{
    return deviceTable()->row(position);
}

void DataProtocolWrap::dataChangedSlot(DataObject row)
{
    DeviceTable* table = deviceTable();
    const int count = table ? table->rowCount() : 0;
    // A negative index is refused too: the table's row access does not check.
    if (!table || row.row < 0 || row.row >= count) {
        qDebug() << "DataProtocolWrap::dataChangedSlot() - invalid data access, N=" << row.row
                 << "table size=" << count;
        return;
    }
    const DeviceTableRowPtr target = tableRow(row.row);
    if (!target) {
        qDebug() << "DataProtocolWrap::dataChangedSlot() - invalid row pointer at index" << row.row;
        return;
    }
    if (m_columns.table != table)
        m_columns = columnsOf(table);
    try {
        // The four cells in one write: the row's key is composed and its
        // change announced once, not once a cell.
        QMap<int, ExtQVariant> cells;
        if (m_columns.type >= 0)
            cells.insert(m_columns.type, ExtQVariant(row.type));
        if (m_columns.quality >= 0)
            cells.insert(m_columns.quality, ExtQVariant(row.quality));
        if (m_columns.time >= 0)
            cells.insert(m_columns.time, ExtQVariant(row.time));
        if (m_columns.value >= 0)
            cells.insert(m_columns.value, ExtQVariant(row.value));
        const bool changed = target->setValues(cells);
        if (m_columns.manual >= 0) {
            // Mostly unchanged: a write that changes nothing still composes the row's key.
            const ExtQVariant manual(row.manualValue);
            const size_t at = size_t(m_columns.manual);
            const bool same = at < target->cells.size() && !target->cells.appendsScalar(at, manual)
                              && target->cells.holdsSame(at, manual);
            if (!same)
                target->setValue(m_columns.manual, manual);
        }
        if (changed && m_owner)
            m_owner->valueChanged(row.row, m_kind);
    } catch (...) {
        qDebug() << "DataProtocolWrap::dataChangedSlot() - exception occurred during data update for row"
                 << row.row;
    }
}

DataProtocolWrap::Columns DataProtocolWrap::columnsOf(const DeviceTable* table) const
{
    Columns c;
    c.table = table;
    c.type = table->columnIndex(m_typeColumn);
    c.quality = table->columnIndex(m_qualityColumn);
    c.time = table->columnIndex(m_timeColumn);
    c.value = table->columnIndex(m_valueColumn);
    c.manual = table->columnIndex(m_manualColumn);
    return c;
}

void DataProtocolWrap::tableChanged()
{
    QMutexLocker lock(&mutex);
    // Another table may come at a destroyed one's address.
    m_columns = Columns();
    rowByUnique.clear();
    rows.clear();
    TagListModel* tags = m_owner ? m_owner->tagListModel() : nullptr;
    MessageListModel* messages = m_owner ? m_owner->messageListModel() : nullptr;
    if (!tags || !messages) {
        qDebug() << "DataProtocolWrap::tableChanged() - parent models not ready, skipping";
        return;
    }
    DeviceTable* table = m_kind == 2 ? messages->deviceTable() : tags->deviceTable();
    m_table = table;
    if (!table || table->rowCount() == 0) {
        qDebug() << "DataProtocolWrap::tableChanged() - device table is empty or invalid";
        return;
    }
    const int count = table->rowCount();
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        DataObject entry;
        entry.row = i;
        entry.owner = this;
        const DeviceTableRowPtr row = tableRow(i);
        if (!row) {
            // The entry stays as a placeholder: a position in the row list
            // must remain the row's index, or every later row lands on the
            // wrong tag.
            qDebug() << "DataProtocolWrap::tableChanged() - invalid row at index" << i;
            entry.unique = -1;
            rows.append(entry);
            continue;
        }
        entry.unique = row->valueByName(m_keyColumn).toVariant().toInt();
        if (m_kind == 1)
            entry.type = row->typeName();
        rowByUnique.insert(entry.unique, i);
        rows.append(entry);
    }
    qDebug() << "DataProtocolWrap::tableChanged() completed successfully for" << rows.size() << "rows";
}

void DataProtocolWrap::resetBuffer()
{
    m_timer.stop();
    m_writes.clear();
    m_writeAt = 0;
    m_flushDue = false;
    std::lock_guard<std::mutex> lock(m_bufferLock);
    m_buffer.clear();
    m_interval = kStartInterval;
    m_flushClock.invalidate();
    m_flushArmed = false;
}
