#pragma once

class DeviceTable;

// The link from an owner table to a table that mirrors it. The owner keeps
// the record; the dependant refers to it.
struct TableLink
{
    DeviceTable* dependant = nullptr;
    // Check of the owner that decides whether a row is mirrored; -1 all rows with a key.
    int checkKey = -1;
    // Check of the owner that decides whether a row is mirrored once per expansion key.
    int expandKey = -1;
    int reserved = 0;
    // Key column of the dependant matching the owner's "#ID" key part; -1 none.
    int idColumn = -1;
};
