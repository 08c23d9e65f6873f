#pragma once

#include <QString>
#include <QStringList>

class DeviceTable;
class DeviceTableModel;
class ExtQVariant;

// Tag files: YAML lists of tags written from a device's slave table and
// appended to a device's master table. Each entry holds `_use`, `name`,
// `comment`, `address`, `ext_type` and `access_mode`, in this order.
namespace TagFiles {

// The code stored in the master table's `tag_type` column for an external
// type and access mode; -1 when the type has none.
int tagTypeCode(const QString& extType, int accessMode);

// The document of a slave table: one entry per row whose `adress1` is a
// non-zero integer, in row order.
ExtQVariant exportSlaveTable(const DeviceTable& slave);

// Appends the entries of a tag-file document to a master table model, as
// user edits inside one bulk change. Names are made unique against the
// table's names and the names taken by earlier entries; entries without a
// known type or a non-zero integer address are skipped. Existing rows are
// never changed. An entry whose type code the table's `tag_type` column
// cannot hold (a choice list without that code) is refused too, with a
// line in refusals naming the entry and the column. Gives the number of
// rows appended.
int appendToMaster(DeviceTableModel& master, const ExtQVariant& document, QStringList* refusals = nullptr);

// Tag files are YAML whatever their suffix. load gives false (and an empty
// document) when the file cannot be read or does not parse.
bool load(const QString& path, ExtQVariant& document);
// Writes through a temporary file, so a failed save leaves the old file.
bool save(const ExtQVariant& document, const QString& path);

} // namespace TagFiles
