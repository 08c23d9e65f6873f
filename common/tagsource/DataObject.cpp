/*
 * Applies tag updates to a receiver's rows and tells the owner of each changed row. The update,
 * clear and refresh methods take the mutex once and keep it through the owner calls, while the
 * helpers rely on it being held. A batch is applied in order, so for a tag named twice the later
 * update stays in the row.
 */
#include "DataObject.h"

#include <QMutexLocker>

void DataInterface::clearValues()
{
    QMutexLocker lock(&mutex);
    for (DataObject& row : rows) {
        row.type.clear();
        row.time.clear();
        row.manualValue.clear();
        row.quality.clear();
        row.value = QVariant();
    }
}

void DataInterface::refreshAll()
{
    QMutexLocker lock(&mutex);
    for (const DataObject& row : qAsConst(rows)) {
        if (row.owner)
            row.owner->dataChanged(row);
    }
}

int DataInterface::positionOf(int unique) const
{
    // The map can hold an entry past the rows: position 10 with three rows gives -1, as an unknown
    // tag does.
    const int position = rowByUnique.value(unique, -1);
    return position >= 0 && position < rows.size() ? position : -1;
}

DataObject* DataInterface::rowToUpdate(const DataObject& update)
{
    const int position = positionOf(update.unique);
    return position < 0 ? nullptr : &rows[position];
}

void DataInterface::announce(const DataObject& row)
{
    if (row.owner)
        row.owner->dataChanged(row);
}

bool DataInterface::applyLocked(const DataObject& update)
{
    DataObject* row = rowToUpdate(update);
    if (!row)
        return false;
    row->type = update.type;
    row->value = update.value;
    row->quality = update.quality;
    row->time = update.time;
    announce(*row);
    return true;
}

bool DataInterface::applyUpdate(const DataObject& update)
{
    QMutexLocker lock(&mutex);
    return applyLocked(update);
}

int DataInterface::applyUpdates(const QList<DataObject>& updates)
{
    QMutexLocker lock(&mutex);
    int changed = 0;
    for (const DataObject& update : updates)
        changed += applyLocked(update) ? 1 : 0;
    return changed;
}

int DataInterface::swapInUpdates(DataObject* updates, int count)
{
    QMutexLocker lock(&mutex);
    int changed = 0;
    for (DataObject* update = updates; update != updates + count; ++update) {
        DataObject* row = rowToUpdate(*update);
        if (!row)
            continue;
        // Swaps keep the row's former texts alive in the update, so none of them is freed while
        // the lock is held.
        row->type.swap(update->type);
        row->value.swap(update->value);
        row->quality.swap(update->quality);
        row->time.swap(update->time);
        announce(*row);
        ++changed;
    }
    return changed;
}
