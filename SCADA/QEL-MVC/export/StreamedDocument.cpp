#include "export/StreamedDocument.h"

#include <YamlMemberWriter.h>

namespace {

bool isNullText(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar && node.scalar.userType() == QMetaType::QString
           && node.scalar.toString().isNull();
}

// 'x' and a byte below 254, 'X' and four bytes from there on.
void appendCount(QByteArray& out, char shortMarker, char longMarker, int count)
{
    if (count < 254) {
        out.append(shortMarker);
        out.append(char(static_cast<unsigned char>(count)));
        return;
    }
    out.append(longMarker);
    const quint32 value = quint32(count);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(static_cast<unsigned char>((value >> shift) & 0xFF)));
}

QByteArray ubjsonOf(const ExtQVariant& node)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QDataStream stream(&device);
    stream.setByteOrder(QDataStream::BigEndian);
    node.writeUbjson(stream);
    return bytes;
}

// The key as a map writes it: a map of this one key with a null value, less
// its two-byte count and the value's marker.
QByteArray ubjsonKey(const QString& key)
{
    ExtQVariant map;
    map[key] = ExtQVariant();
    const QByteArray bytes = ubjsonOf(map);
    return bytes.mid(2, bytes.size() - 3);
}

// A piece as the whole document writes it: with its null texts made null.
template <typename Write>
void withNullsMade(const ExtQVariant& node, Write write)
{
    if (!hasNullText(node)) {
        write(node);
        return;
    }
    ExtQVariant converted = node;
    nullTextsToNull(converted);
    write(converted);
}

} // namespace

bool hasNullText(const ExtQVariant& node)
{
    if (isNullText(node))
        return true;
    for (const ExtQVariant& item : node.itemList) {
        if (hasNullText(item))
            return true;
    }
    for (const ExtQVariant& member : node.memberMap) {
        if (hasNullText(member))
            return true;
    }
    return false;
}

void nullTextsToNull(ExtQVariant& node)
{
    if (isNullText(node))
        node.scalar = QVariant();
    for (ExtQVariant& item : node.itemList)
        nullTextsToNull(item);
    for (ExtQVariant& member : node.memberMap)
        nullTextsToNull(member);
}

StreamedDocument::StreamedDocument()
    : m_yamlDevice(&m_yaml)
    , m_itemDevice(&m_items)
{
    m_yamlDevice.open(QIODevice::WriteOnly);
    m_itemDevice.open(QIODevice::WriteOnly);
    m_itemStream.setDevice(&m_itemDevice);
    m_itemStream.setByteOrder(QDataStream::BigEndian);
}

// The top map is never written inline (a member is a map or a list): its
// members have lines of their own.
void StreamedDocument::addMember(const QString& key, const ExtQVariant& value)
{
    closeList();
    withNullsMade(value, [&](const ExtQVariant& node) {
        writeYamlMember(&m_yamlDevice, key, node, 0);
        m_ubjson += ubjsonKey(key);
        m_ubjson += ubjsonOf(node);
    });
    ++m_members;
}

void StreamedDocument::beginList(const QString& key)
{
    closeList();
    m_listOpen = true;
    m_listKey = key;
    m_itemCount = 0;
}

// A list of maps is never written inline: its items have lines of their own.
void StreamedDocument::addItem(const ExtQVariant& item)
{
    if (m_itemCount == 0)
        writeYamlMemberKey(&m_yamlDevice, m_listKey, 0);
    withNullsMade(item, [&](const ExtQVariant& node) {
        writeYamlItem(&m_yamlDevice, node, 1);
        node.writeUbjson(m_itemStream);
    });
    ++m_itemCount;
}

void StreamedDocument::closeList()
{
    if (!m_listOpen)
        return;
    m_listOpen = false;
    if (m_itemCount == 0) {
        ExtQVariant empty;
        empty.setKind(ExtQVariant::List);
        writeYamlMember(&m_yamlDevice, m_listKey, empty, 0);
    }
    m_ubjson += ubjsonKey(m_listKey);
    appendCount(m_ubjson, 'a', 'A', m_itemCount);
    m_ubjson += m_items;
    m_items.clear();
    m_itemDevice.seek(0);
    ++m_members;
}

void StreamedDocument::finish(QByteArray& yaml, QByteArray& ubjson)
{
    closeList();
    yaml = m_yaml;
    ubjson.clear();
    appendCount(ubjson, 'o', 'O', m_members);
    ubjson += m_ubjson;
    m_yaml.clear();
    m_yamlDevice.seek(0);
    m_ubjson.clear();
    m_members = 0;
}
