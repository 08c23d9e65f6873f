#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One row of the live tag list's preset table: a device pattern and a tag
// pattern, both wildcard texts.
struct TagFilterPreset
{
    QString device;
    QString tag;

    bool operator==(const TagFilterPreset& other) const { return device == other.device && tag == other.tag; }
};
using TagFilterPresets = QList<TagFilterPreset>;

// A preset file is a YAML list with one entry per row, each a list of the
// device pattern and the tag pattern. An entry of another shape reads as two
// empty texts, so one bad entry costs its row only. ok (when given) is false,
// with no rows, when the bytes are not a YAML list: the caller then keeps
// what it had.
TagFilterPresets readTagFilterPresets(const QByteArray& bytes, bool* ok = nullptr);
// The file's bytes for the rows, in order; readTagFilterPresets gives them back.
QByteArray writeTagFilterPresets(const TagFilterPresets& presets);
