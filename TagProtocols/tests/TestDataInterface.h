#pragma once

// A receiver of live rows for the tests of the tag sources and the benches:
// one row per unique identifier, every announcement counted.

#include "DataObject.h"
#include "RowsLock.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <functional>
#include <vector>

class TestDataInterface : public DataInterface
{
public:
    explicit TestDataInterface(const QList<int>& uniques = {}) { setUniques(uniques); }

    void setUniques(const QList<int>& uniques)
    {
        RowsLock lock(mutex);
        rows.clear();
        rowByUnique.clear();
        for (int unique : uniques) {
            DataObject row;
            row.row = rows.size();
            row.unique = unique;
            row.owner = this;
            rowByUnique.insert(unique, rows.size());
            rows.append(row);
        }
    }

    // Sets the row type as an earlier update would have.
    void setType(int unique, const QString& type)
    {
        RowsLock lock(mutex);
        const int position = positionOf(unique);
        if (position >= 0)
            rows[position].type = type;
    }

    DataObject rowOf(int unique)
    {
        RowsLock lock(mutex);
        const int position = positionOf(unique);
        return position >= 0 ? rows.at(position) : DataObject();
    }

    // Rows that have had at least one update (a type).
    int filledRows()
    {
        RowsLock lock(mutex);
        int filled = 0;
        for (const DataObject& row : qAsConst(rows))
            filled += row.type.isEmpty() ? 0 : 1;
        return filled;
    }

    void dataChanged(const DataObject& row) override
    {
        ++changes;
        if (row.owner != this)
            ++foreignRows;
        lastChanged = row.unique;
        if (onChange)
            onChange(changes);
    }

    // Called on every announcement with the count so far.
    std::function<void(long long)> onChange;
    std::vector<int> marks;

    std::atomic<long long> changes{0};
    std::atomic<int> foreignRows{0};
    std::atomic<int> lastChanged{0};
};
