#pragma once

// Shared by the buffer's tests and the IEC 104 bench: a tag list with rows,
// and the test master's settings for the C controlled station.

#include <models/TagListModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QMap>
#include <QString>
#include <QVariant>

// Appends `count` tags "dev#s<i>"; their unique numbers come from the list's pool.
inline void addTagRows(TagListModel& tags, int count)
{
    for (int i = 0; i < count; ++i) {
        DeviceTableRowPtr row = tags.deviceTable()->insertRow(-1);
        row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev")));
        row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("s%1").arg(i)));
    }
}

// The meta-definition's defaults, on 127.0.0.1 at `port`, without clock synchronisation.
inline QMap<QString, QVariant> iec104MasterSettings(int port, double loopTimeout = 0.001)
{
    return {{QStringLiteral("device"), QStringLiteral("station")},
            {QStringLiteral("ip"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("port"), port},
            {QStringLiteral("originator"), true},
            {QStringLiteral("station_address_size"), 2},
            {QStringLiteral("object_address_size"), 3},
            {QStringLiteral("station_address"), 1},
            {QStringLiteral("connection_timeout"), 5.0},
            {QStringLiteral("acknowledgement_fail_timeout"), 15.0},
            {QStringLiteral("acknowledgement_timeout"), 10.0},
            {QStringLiteral("test_timeout"), 20.0},
            {QStringLiteral("max_id"), 32767},
            {QStringLiteral("acknowledgement_fail_id"), 12},
            {QStringLiteral("acknowledgement_id"), 8},
            {QStringLiteral("loop_timeout"), loopTimeout},
            {QStringLiteral("synctime103"), false}};
}
