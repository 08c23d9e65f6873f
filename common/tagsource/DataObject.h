#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QVariant>

class DataInterface;

// One live tag row as the views show it.
struct DataObject
{
    int row = 0;
    int unique = 0;
    int address = 0;
    QString type;
    QString time;
    QString manualValue;
    QString quality;
    QVariant value;
    DataInterface* owner = nullptr;
};

Q_DECLARE_METATYPE(DataObject)
Q_DECLARE_METATYPE(QList<DataObject>)

// Receiver of live rows: the rows of one device table, looked up by unique
// identifier (and by object address for the IEC 104 test master). Every
// reader and writer holds `mutex`; `dataChanged` is called with it held, so
// an implementation never locks it again.
class DataInterface
{
public:
    QList<DataObject> rows;
    QHash<int, int> rowByUnique;
    QHash<int, int> rowByAddress;
    QMutex mutex;

    virtual void dataChanged(const DataObject& row) = 0;

    // Drops the values of every row; identifiers and the row count stay.
    void clearValues();
    // Announces every row to its owner, in order.
    void refreshAll();

    // Overwrites type, value, quality and time of the row of `update.unique`
    // and announces it, under the lock. False (and nothing called) when the
    // tag has no row.
    bool applyUpdate(const DataObject& update);
    // Same for a batch, under one lock; returns how many rows changed.
    int applyUpdates(const QList<DataObject>& updates);
    // Same for `count` updates from `updates`, swapping the texts into the
    // rows instead of copying them: each applied update is left holding its
    // row's former texts, so the caller decides where they are freed.
    int swapInUpdates(DataObject* updates, int count);

    // Position of the row of `unique`, or -1; the caller holds the lock.
    int positionOf(int unique) const;

protected:
    DataInterface() = default;
    ~DataInterface() = default;
    DataInterface(const DataInterface&) = delete;
    DataInterface& operator=(const DataInterface&) = delete;

private:
    bool applyLocked(const DataObject& update);
    // The row of the tag of `update`, or null; the lock is held.
    DataObject* rowToUpdate(const DataObject& update);
    void announce(const DataObject& row);
};
