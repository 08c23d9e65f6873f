#pragma once

#include <ExtQVariant.h>

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayList>
#include <QDataStream>
#include <QHash>
#include <QString>

#include <vector>

class ByteCursor;

// Both written forms of scalars and keys, remembered by what decides them
// (hint, type and text): table cells repeat their values from row to row.
class ScalarForms
{
public:
    struct Forms
    {
        QByteArray yaml;
        QByteArray ubjson;
    };
    // Appends the scalar's forms; a null text has those of null, as the
    // whole document writes it.
    void appendScalar(const ExtQVariant& node, QByteArray& yaml, QByteArray& ubjson);
    // yaml is the key as a member line starts with, ": " included. position
    // is the member's place in its map: rows repeat their keys place by place.
    const Forms& key(const QString& key, int position);
    // As key(), with the yaml of a member line at indent: the indent's
    // blanks first.
    const Forms& indentedKey(const QString& key, int position, int indent);

private:
    friend class FlatMap;
    void writeScalar(const ExtQVariant& node, ByteCursor& yaml, ByteCursor& ubjson);

    struct ScalarKey
    {
        int hint;
        int type;
        QString text;
        bool operator==(const ScalarKey& other) const
        {
            return hint == other.hint && type == other.type && text == other.text;
        }
    };
    friend uint qHash(const ScalarKey& key, uint seed)
    {
        return qHash(key.text, seed) ^ uint(key.type * 31 + key.hint);
    }

    struct NumberKey
    {
        int hint;
        int type;
        quint64 bits;
        bool operator==(const NumberKey& other) const
        {
            return hint == other.hint && type == other.type && bits == other.bits;
        }
    };
    friend uint qHash(const NumberKey& key, uint seed)
    {
        return qHash(key.bits, seed) ^ uint(key.type * 31 + key.hint);
    }
    struct PlacedKey
    {
        QString key;
        const Forms* forms;
        // The forms with the blanks of indent before the yaml; indent -1 until made.
        int indent;
        Forms indented;
    };

    QHash<ScalarKey, Forms> m_scalars;
    QHash<NumberKey, Forms> m_numbers;
    QHash<QString, Forms> m_keys;
    std::vector<PlacedKey> m_placedKeys;
};

// A map given member by member, written straight to both forms when every
// member is a scalar or a list of scalars, else through its tree. Members
// keep their first place; a key given again replaces the value.
class FlatMap
{
public:
    void clear() { m_members.clear(); }
    // For keys known to be new.
    void add(const QString& key, ExtQVariant value) { m_members.push_back({key, std::move(value)}); }
    void set(const QString& key, ExtQVariant value);
    // The value of the member at position (< size()): items of the same keys reuse one map.
    void setAt(int position, ExtQVariant value) { m_members[size_t(position)].value = std::move(value); }
    int size() const { return int(m_members.size()); }

    ExtQVariant toTree() const;
    // The map as an item of a block list at indent, appended to both forms.
    void writeItem(QByteArray& yaml, QByteArray& ubjson, int indent, ScalarForms& forms) const;

private:
    struct Member
    {
        QString key;
        ExtQVariant value;
    };
    std::vector<Member> m_members;
};

// Both forms of one map written member by member (members at indent), or of
// a list item by item, kept to be placed in the node that holds it.
struct NodeBytes
{
    QByteArray yaml;
    QByteArray ubjson;
    int count = 0;

    // A member given whole.
    void addMember(const QString& key, const ExtQVariant& value, int indent);
    // A member whose value is the list (items at indent + 1) already written in items.
    void addListMember(const QString& key, const NodeBytes& items, int indent);
    // A member whose value is the list in items, or null when it has none.
    void addListOrNullMember(const QString& key, const NodeBytes& items, int indent);
    // An item given whole.
    void addItem(const ExtQVariant& item, int indent);
    // A map item (not written inline) whose members are in members.
    void addMapItem(const NodeBytes& members, int indent);
    // A map item whose members are those of first (a map), then key with
    // the list in items, null when it has none or else []: the items are
    // copied once, into this node.
    void addMapItem(const ExtQVariant& first, const QString& key, const NodeBytes& items, bool emptyIsNull,
                    int indent);
};

// Where a document goes piece by piece: a map of members given whole, or
// of a list member given item by item.
class DocumentPieces
{
public:
    virtual ~DocumentPieces() = default;
    virtual void addMember(const QString& key, const ExtQVariant& value) = 0;
    virtual void beginList(const QString& key) = 0;
    // The open list will have about so many items: room may be made for them.
    virtual void expectItems(int count) { Q_UNUSED(count) }
    virtual void addItem(const ExtQVariant& item) = 0;
    // An item of the open list given member by member.
    virtual void addItem(const FlatMap& item) { addItem(item.toTree()); }
};

// The pieces put together as one tree.
class TreeDocument : public DocumentPieces
{
public:
    explicit TreeDocument(ExtQVariant& document) : m_document(document) {}
    void addMember(const QString& key, const ExtQVariant& value) override { m_document[key] = value; }
    void beginList(const QString& key) override
    {
        m_list = &m_document[key];
        m_list->setKind(ExtQVariant::List);
    }
    void addItem(const ExtQVariant& item) override { m_list->append(item); }
    using DocumentPieces::addItem;

private:
    ExtQVariant& m_document;
    ExtQVariant* m_list = nullptr;
};

// A runtime document, a map, in both written forms (YAML and big-endian
// UBJSON) made piece by piece: members given whole, or a list member given
// item by item. The bytes are those of the whole tree written at once, but
// only one piece is ever a tree in memory.
class StreamedDocument : public DocumentPieces
{
public:
    StreamedDocument();
    StreamedDocument(const StreamedDocument&) = delete;
    StreamedDocument& operator=(const StreamedDocument&) = delete;

    // A member given whole; at least one member of the document is a map or a list.
    void addMember(const QString& key, const ExtQVariant& value) override;
    // Opens a list member; its items follow up to the next member or finish().
    void beginList(const QString& key) override;
    void expectItems(int count) override { m_expectedItems = count; }
    // An item of the open list: a map or a list.
    void addItem(const ExtQVariant& item) override;
    void addItem(const FlatMap& item) override;
    // An item (a map of lines of its own at indent 2) already in both forms.
    void addMapItem(const NodeBytes& members);
    // NodeBytes::addMapItem(first, key, items, false, 1) for an item of the open list.
    void addMapItem(const ExtQVariant& first, const QString& key, const NodeBytes& items);
    int itemCount() const { return m_itemCount; }

    // The two forms of the document; the writer is empty afterwards.
    void finish(QByteArray& yaml, QByteArray& ubjson);
    // The same with the binary form in pieces, to be written one after the
    // other: the long lists are not copied once more.
    void finish(QByteArray& yaml, QByteArrayList& ubjson);

private:
    void closeList();
    void openListLine();
    void makeRoomForExpectedItems();

    QByteArray m_yaml;
    QBuffer m_yamlDevice;
    // The binary form of the members so far: the pieces, then m_ubjson.
    QByteArrayList m_ubjsonPieces;
    QByteArray m_ubjson;
    int m_members = 0;
    bool m_listOpen = false;
    QString m_listKey;
    int m_itemCount = 0;
    QByteArray m_items;
    QBuffer m_itemDevice;
    QDataStream m_itemStream;
    ScalarForms m_forms;
    int m_expectedItems = 0;
    int m_listYamlStart = 0;
};

// The binary form writes a null text as null: the YAML twin says the same.
// Both forms are written from the node with its null texts made null.
bool hasNullText(const ExtQVariant& node);
void nullTextsToNull(ExtQVariant& node);
