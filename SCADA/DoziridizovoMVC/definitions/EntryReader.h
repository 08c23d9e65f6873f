#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class ExtQVariant;

// Reads the keys of one meta-definition entry. A key is present only when
// the entry is a map holding it; a key of the wrong form reads as its empty
// value. The read operations leave the output untouched for an absent key.
class EntryReader
{
public:
    explicit EntryReader(const ExtQVariant& entry) : m_entry(entry) {}

    bool has(const QString& key) const;
    const ExtQVariant& member(const QString& key) const;

    bool readVariant(const QString& key, QVariant& out) const;
    bool readBool(const QString& key, bool& out) const;
    bool readInt(const QString& key, int& out) const;
    // Absent key: out becomes the fallback when that is not empty.
    bool readString(const QString& key, QString& out, const QString& fallback = QString()) const;

    static bool isMap(const ExtQVariant& node);
    static bool isList(const ExtQVariant& node);
    // The scalar of a scalar node as text; empty for lists and maps.
    static QString text(const ExtQVariant& node);
    // The items of a list node; empty for anything else.
    static QList<ExtQVariant> listItems(const ExtQVariant& node);
    // The item texts of a list node.
    static QStringList textList(const ExtQVariant& node);
    // The member texts of a map node.
    static QMap<QString, QString> textMap(const ExtQVariant& node);
    // The member keys of a map node, each once, in document order.
    static QStringList mapKeys(const ExtQVariant& node);

private:
    const ExtQVariant& m_entry;
};
