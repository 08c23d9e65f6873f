#pragma once

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>

class JsonTree;
class QDebug;
class QIODevice;

// A finding of a document load: where it was made and what it says. A
// warning names a place where the text reads to another tree than YAML
// would read; an error says why a load failed.
struct DocumentDiagnostic {
    enum Severity { Warning, Error };
    Severity severity = Warning;
    QString file;
    int line = 0;   // from 1; 0 when the finding has no place
    int column = 0; // from 1, in characters
    QString text;

    // "file:line:column: text", or "file: text" without a place.
    QString toString() const;
    // "line L, column C: text", or the text alone without a place.
    QString reason() const;
};
using DocumentDiagnostics = QList<DocumentDiagnostic>;

// The first finding of the error kind, or null. An error says that the load
// failed, or that the tree lacks content of the file (the read went on
// without it): such a tree is never to be written back over the file.
const DocumentDiagnostic* firstDocumentError(const DocumentDiagnostics& diagnostics);

// The in-memory form of every document: a scalar, an ordered list of nodes,
// or a map of named nodes whose keys keep their first-insertion order. Every
// writer follows keyOrder, so a document read and written keeps its order.
class ExtQVariant
{
public:
    enum Kind { Scalar = 0, List = 1, Map = 2 };
    enum Format { Yaml = 0, Json = 1, Ubjson = 2, BySuffix = 3 };

    ExtQVariant();
    ExtQVariant(const QVariant& value);
    ExtQVariant(const QString& value);
    ExtQVariant(const char* utf8);
    ExtQVariant(bool value);
    ExtQVariant(int value);
    ExtQVariant(double value);

    ExtQVariant(const ExtQVariant&) = default;
    ExtQVariant(ExtQVariant&&) noexcept = default;
    ExtQVariant& operator=(const ExtQVariant&) = default;
    ExtQVariant& operator=(ExtQVariant&&) noexcept = default;

    // Lists hold every item as a heap node: nodes come from a pool of their own.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    ExtQVariant& operator[](const QString& key);
    ExtQVariant& operator[](int index);
    const ExtQVariant& value(const QString& key) const;
    bool contains(const QString& key) const;
    int size() const;
    QStringList keys() const;
    QList<ExtQVariant>& items();
    QList<ExtQVariant>& makeList();
    QMap<QString, ExtQVariant>& makeMap();
    void setKind(int kind);
    void append(const ExtQVariant& node);
    void clear();
    bool isEmpty() const;
    bool isSimple() const;
    // The scalar as text; empty for a list or a map.
    QString scalarText() const { return kind == Scalar ? scalar.toString() : QString(); }
    bool operator==(const ExtQVariant& other) const;
    bool operator!=(const ExtQVariant& other) const { return !(*this == other); }

    static ExtQVariant fromVariant(const QVariant& value);
    QVariant toVariant() const;
    QVariantMap toVariantMap() const;
    QMap<QString, QString> toStringMap() const;
    QStringList toStringList() const;
    // A list of text scalars; the inverse of toStringList.
    static ExtQVariant fromStringList(const QStringList& texts);
    QString joinValues(const QStringList& keys, const QString& separator) const;
    QString joinItems(const QList<int>& indexes, const QString& separator) const;
    void setListMembers(const QString& k1, const QString& k2 = QString(), const QString& k3 = QString(),
                        const QString& k4 = QString(), const QString& k5 = QString());

    void merge(const ExtQVariant& other, const QStringList& replaceKeys = QStringList(),
               bool listsByIndex = false);

    // format: 0 YAML, 1 JSON, 2 UBJSON, 3 by suffix. error, when given,
    // receives the reason of a false result; diagnostics, when given, gets
    // every finding of the read appended: the reason of a failure as an
    // error, and as errors too every place where the read left content of
    // the text out of the tree (the result is then still true).
    bool load(const QString& path, int format = BySuffix, QString* error = nullptr,
              DocumentDiagnostics* diagnostics = nullptr);
    bool save(const QString& path, int format = BySuffix,
              QDataStream::ByteOrder order = QDataStream::BigEndian) const;
    // As save, through a temporary file renamed over the target: a failed
    // write leaves the old file as it was.
    bool saveReplacing(const QString& path, int format = BySuffix,
                       QDataStream::ByteOrder order = QDataStream::BigEndian) const;
    bool writeToDevice(QIODevice* device, int format,
                       QDataStream::ByteOrder order = QDataStream::BigEndian) const;
    void assignFromJsonTree(const JsonTree& tree);

    bool writeText(QString& out, bool json, int indent) const;
    // The member keys every writer walks and counts: keyOrder without
    // repeats, only keys that are in memberMap.
    QStringList writtenKeys() const;
    QDataStream& writeUbjson(QDataStream& stream) const;

    // The node shared by all read-only lookups that find nothing.
    static const ExtQVariant& sharedEmpty();

    QVariant scalar;
    QList<ExtQVariant> itemList;
    QMap<QString, ExtQVariant> memberMap;
    QStringList keyOrder;
    int kind = Scalar;
    int valueHint = 0;
    int keyHint = 0;
};

QDebug operator<<(QDebug debug, const ExtQVariant& node);

// The text of a string scalar or member key in the YAML form: plain when the
// reader gives it back unchanged, otherwise quoted and escaped.
QString quoteIfNeeded(const QString& s);
// Trims and decodes the escapes of a quoted text (the inverse of quoteIfNeeded).
QString unescapeString(const QString& s);

// Width hints of the binary form, by index: "", "bool", "byte", "int16",
// "int", "int64", "string", "float", "double".
const QStringList& ubjsonTypeNames();
int ubjsonHintForType(const QString& typeName);
