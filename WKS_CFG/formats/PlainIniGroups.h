#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QByteArray;
class QSettings;

// One key of an ini group with its value as one text.
struct IniEntry
{
    QString key;
    QString value;

    bool operator==(const IniEntry& o) const { return key == o.key && value == o.value; }
};

// The keys of a top-level group as QSettings lists them (childKeys()
// order), each with iniValueText(value(key)).
QVector<IniEntry> settingsGroupEntries(QSettings& settings, const QString& group);

// The same as settingsGroupEntries gives for each of the groups through a
// QSettings (IniFormat, Windows-1251 codec) on the file, read straight from
// its bytes: a client's ini can hold 100k signal keys, which QSettings
// parses into a map of variants and looks up one by one. Only files of
// plain lines are read: empty lines, "[name]" and "key=value" lines of
// letters, digits, "_", "." and "-" (keys and values may hold bytes above
// 0x7F, values any printable ASCII but quotes, escapes, commas, comment,
// "%", "@", "=" and bracket signs), each ended by LF or CR LF. Any other
// line, a "General" group among them, or a group asked for by a name that
// is not plain, gives false: QSettings knows the rest.
bool readPlainIniGroups(const QByteArray& bytes, const QStringList& groups, QVector<QVector<IniEntry>>* out);
