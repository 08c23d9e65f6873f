#pragma once

#include <ExtQVariant.h>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QString>

// Where a document goes piece by piece: a map of members given whole, or
// of a list member given item by item.
class DocumentPieces
{
public:
    virtual ~DocumentPieces() = default;
    virtual void addMember(const QString& key, const ExtQVariant& value) = 0;
    virtual void beginList(const QString& key) = 0;
    virtual void addItem(const ExtQVariant& item) = 0;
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
    // An item of the open list: a map or a list.
    void addItem(const ExtQVariant& item) override;
    int itemCount() const { return m_itemCount; }

    // The two forms of the document; the writer is empty afterwards.
    void finish(QByteArray& yaml, QByteArray& ubjson);

private:
    void closeList();

    QByteArray m_yaml;
    QBuffer m_yamlDevice;
    QByteArray m_ubjson;
    int m_members = 0;
    bool m_listOpen = false;
    QString m_listKey;
    int m_itemCount = 0;
    QByteArray m_items;
    QBuffer m_itemDevice;
    QDataStream m_itemStream;
};

// The binary form writes a null text as null: the YAML twin says the same.
// Both forms are written from the node with its null texts made null.
bool hasNullText(const ExtQVariant& node);
void nullTextsToNull(ExtQVariant& node);
