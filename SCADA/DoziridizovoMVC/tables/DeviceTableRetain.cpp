#include "tables/DeviceTable.h"

#include <QSet>

bool DeviceTable::retainRowsWithKeys(const QStringList& keys)
{
    const QSet<QString> kept(keys.begin(), keys.end());
    QVector<int> gone;
    for (int position = 0; position < rowCount(); ++position) {
        if (!kept.contains(row(position)->key()))
            gone.append(position);
    }
    // The rows go one stretch at a time, last first, as removeRows would.
    if (!gone.isEmpty())
        removeRowsAt(gone);
    return true;
}
