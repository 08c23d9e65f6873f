#pragma once

#include <DataObject.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <boost/shared_ptr.hpp>

#include <mutex>

class DeviceTable;
class DeviceTableRow;
class TagsListOwner;

// Stands between one live data source and the device table the live tag
// list shows: keeps the latest row of each tag until the next flush, flushes
// on a timer whose interval grows with the load, and writes the flushed rows
// into the cells of its kind's columns. Lives on the GUI thread; rows come
// from any thread.
class DataProtocolWrap : public QObject, public DataInterface
{
    Q_OBJECT

public:
    // Kind 0: IEC 104 test master; 1: CORBA or gRPC tag client; 2: gRPC message client.
    DataProtocolWrap(TagsListOwner* owner, int kind);
    ~DataProtocolWrap() override;

    // Producers' entry point, on any thread, with the interface lock held.
    void dataChanged(const DataObject& row) override;

    // Rebuilds the row list and the unique-to-row map from the device table
    // of this kind.
    void tableChanged();
    // Drops everything buffered and not yet written; back to interval 50.
    void resetBuffer();

    int kind() const { return m_kind; }
    int flushInterval() const;
    DeviceTable* deviceTable() const;
    // Rows taken by a flush and not written yet.
    int pendingWrites() const { return m_writes.size() - m_writeAt; }

public slots:
    // Writes one row into the device table.
    void dataChangedSlot(DataObject row);

protected:
    // The table row at a position, null when there is none.
    virtual boost::shared_ptr<DeviceTableRow> tableRow(int position) const;

private slots:
    void flushBuffer();
    void startFlushTimer();
    void writeSlice();

private:
    void enqueueData(const DataObject& row, bool onOwnThread);
    void reportLoad(int rows, qint64 ms);

    // The positions of this kind's columns in a table; -1 where it has none.
    struct Columns
    {
        const DeviceTable* table = nullptr;
        int type = -1;
        int quality = -1;
        int time = -1;
        int value = -1;
        int manual = -1;
    };
    Columns columnsOf(const DeviceTable* table) const;
    static int nextInterval(int interval, int rows);

    TagsListOwner* m_owner;
    const int m_kind;
    QString m_typeColumn;
    QString m_qualityColumn;
    QString m_valueColumn;
    QString m_timeColumn;
    QString m_manualColumn;
    QString m_keyColumn;
    // The device table, null once it is destroyed.
    QPointer<QObject> m_table;

    // Guards the buffer, the interval and whether a flush is due. Taken
    // after the interface lock, never before it. A std::mutex: the thread
    // sanitizer sees its hand-over, not that of a contended QMutex.
    mutable std::mutex m_bufferLock;
    QHash<int, DataObject> m_buffer;
    int m_interval = 50;
    // The timer runs, or a start of it is posted: rows need no new start.
    bool m_flushArmed = false;

    QTimer m_timer;
    QElapsedTimer m_flushClock;

    // Rows of the flushes, written a slice per event-loop turn (GUI thread only).
    QVector<DataObject> m_writes;
    int m_writeAt = 0;
    bool m_slicePosted = false;
    // The written table's column positions (GUI thread only).
    Columns m_columns;
    // The flush timer fired while rows were still being written.
    bool m_flushDue = false;
};
