/*
 * Gives typed access to nodes of a parsed definition without failing on a wrong form. The read
 * operations test for the key, fetch the member and reduce it to its scalar, so a list or map ends
 * as false, 0 or empty text. The reader keeps only a reference, so the entry must outlive it.
 */
#include "definitions/EntryReader.h"

#include <ExtQVariant.h>

namespace {
// These must stay equal to the values ExtQVariant uses for its kinds.
constexpr int kListKind = 1;
constexpr int kMapKind = 2;

QVariant scalarOf(const ExtQVariant& node)
{
    return node.kind == 0 ? node.scalar : QVariant();
}
} // namespace

bool EntryReader::isMap(const ExtQVariant& node)
{
    return node.kind == kMapKind;
}

bool EntryReader::isList(const ExtQVariant& node)
{
    return node.kind == kListKind;
}

bool EntryReader::has(const QString& key) const
{
    return m_entry.contains(key);
}

const ExtQVariant& EntryReader::member(const QString& key) const
{
    return m_entry.value(key);
}

bool EntryReader::readVariant(const QString& key, QVariant& out) const
{
    if (!has(key))
        return false;
    out = scalarOf(member(key));
    return true;
}

bool EntryReader::readBool(const QString& key, bool& out) const
{
    if (!has(key))
        return false;
    out = scalarOf(member(key)).toBool();
    return true;
}

bool EntryReader::readInt(const QString& key, int& out) const
{
    if (!has(key))
        return false;
    // Text that is no number overwrites the caller's preset with 0; only an absent key preserves
    // it.
    out = scalarOf(member(key)).toInt();
    return true;
}

bool EntryReader::readString(const QString& key, QString& out, const QString& fallback) const
{
    if (has(key)) {
        out = text(member(key));
        return true;
    }
    // The result is still false here, so a caller can tell the fallback from a value that was
    // present.
    if (!fallback.isEmpty())
        out = fallback;
    return false;
}

QString EntryReader::text(const ExtQVariant& node)
{
    return scalarOf(node).toString();
}

QList<ExtQVariant> EntryReader::listItems(const ExtQVariant& node)
{
    if (!isList(node))
        return {};
    return node.itemList;
}

QStringList EntryReader::textList(const ExtQVariant& node)
{
    // Items that are no scalars become empty texts, which keeps positions aligned with the list.
    QStringList texts;
    for (const ExtQVariant& item : listItems(node))
        texts.append(text(item));
    return texts;
}

QMap<QString, QString> EntryReader::textMap(const ExtQVariant& node)
{
    QMap<QString, QString> texts;
    if (!isMap(node))
        return texts;
    for (const QString& key : node.keys())
        texts.insert(key, text(node.value(key)));
    return texts;
}

QStringList EntryReader::mapKeys(const ExtQVariant& node)
{
    if (!isMap(node))
        return {};
    QStringList keys = node.keys();
    keys.removeDuplicates();
    return keys;
}
