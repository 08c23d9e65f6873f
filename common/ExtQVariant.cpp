#include "ExtQVariant.h"

#include "BinaryStream.h"
#include "ExtQVariantReader.h"
#include "JsonTree.h"
#include "MemoryStream.h"
#include "platform/LargePages.h"
#include "DocumentSave.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

using ExtQVariantReader::TextCache;
using ExtQVariantReader::keyText;
using ExtQVariantReader::rawText;
using ExtQVariantReader::textScalar;

namespace {

// Built before main so that read-only lookups never race on its creation.
const ExtQVariant& startupEmpty = ExtQVariant::sharedEmpty();

int formatBySuffix(const QString& path, int format)
{
    if (format != ExtQVariant::BySuffix)
        return format;
    if (path.endsWith(QLatin1String(".ubjson")))
        return ExtQVariant::Ubjson;
    if (path.endsWith(QLatin1String(".json")))
        return ExtQVariant::Json;
    if (path.endsWith(QLatin1String(".yaml")) || path.endsWith(QLatin1String("-yaml")))
        return ExtQVariant::Yaml;
    return ExtQVariant::BySuffix;
}

// Moves the content of the parse tree into the document. With consume the
// converted parts of the tree are freed on the way, so the tree and the
// document are not both whole in memory at once.
void convert(const JsonTree& t, ExtQVariant& out, bool consume, TextCache& cache)
{
    switch (t.kind) {
    case 0:
        switch (t.marker) {
        case 'T':
            out.scalar = QVariant(true);
            break;
        case 'F':
            out.scalar = QVariant(false);
            break;
        case 'D':
            out.scalar = QVariant(t.number);
            break;
        case 'I':
            if (t.integer >= INT32_MIN && t.integer <= INT32_MAX)
                out.scalar = QVariant(int(t.integer));
            else
                out.scalar = QVariant(qlonglong(t.integer));
            break;
        case 'S':
            // Binary strings are stored as they are: no escapes, no blanks
            // to trim, and the words true and false are texts there.
            out.scalar = t.binary ? QVariant(rawText(t.text, cache)) : textScalar(t.text, t.quote, cache);
            break;
        default:
            out.scalar = QVariant();
            break;
        }
        break;
    case 1: {
        out.kind = ExtQVariant::List;
        JsonTree& mt = const_cast<JsonTree&>(t);
        out.itemList.reserve(int(t.items.size()));
        for (const JsonTree& item : t.items) {
            out.itemList.append(ExtQVariant());
            convert(item, out.itemList.last(), consume, cache);
            if (consume)
                const_cast<JsonTree&>(item) = JsonTree();
        }
        if (consume)
            std::vector<JsonTree>().swap(mt.items);
        break;
    }
    case 2: {
        out.kind = ExtQVariant::Map;
        // A key that occurs twice is converted once, at its first place, with
        // the value read last (the tree holds one member per key).
        const bool repeated = t.keyOrder.size() != t.members.size();
        std::unordered_set<JsonTree::View> seen;
        for (const JsonTree::View& view : t.keyOrder) {
            if (repeated && !seen.insert(view).second)
                continue;
            auto member = t.members.find(view);
            if (member == t.members.end())
                continue;
            const QString key = keyText(view, t.binary, member->second.keyQuote, cache);
            auto it = out.memberMap.find(key);
            if (it == out.memberMap.end()) {
                it = out.memberMap.insert(key, ExtQVariant());
                out.keyOrder.append(key);
            } else {
                *it = ExtQVariant();
            }
            convert(member->second, *it, consume, cache);
            if (consume)
                const_cast<JsonTree&>(member->second) = JsonTree();
        }
        break;
    }
    default:
        break;
    }
}

// The whole file in one block, with room for the two zero bytes the readers
// need after it.
QByteArray readWhole(QFile& file)
{
    const qint64 size = file.isSequential() ? 0 : file.size();
    if (size <= 0 || size > qint64(INT_MAX) - 64)
        return file.readAll();
    QByteArray bytes;
    bytes.reserve(int(size) + 2);
    bytes.resize(int(size));
    const qint64 got = file.read(bytes.data(), size);
    bytes.resize(got < 0 ? 0 : int(got));
    if (got == size && !file.atEnd())
        bytes.append(file.readAll()); // grew since it was opened
    return bytes;
}

// The bytes of a file followed by two zero bytes. A large file is read into
// a block made resident before the read (read into fresh pages, it would cost
// a page fault every 4 KB).
class FileBytes
{
public:
    explicit FileBytes(QFile& file)
    {
        const qint64 size = file.isSequential() ? 0 : file.size();
        if (size >= qint64(LargeFile) && size <= qint64(INT_MAX) - 64) {
            block = static_cast<char*>(mapLargePages(size_t(size) + 2, false));
            if (block) {
                commitLargePages(block, size_t(size) + 2);
                const qint64 got = file.read(block, size);
                if (got == size && file.atEnd()) {
                    length = size_t(size) + 2; // the mapping is zeroed
                    releasedTo = block;
                    return;
                }
                // Shorter or longer than it said: read it the plain way.
                unmapLargePages(block, size_t(size) + 2);
                block = nullptr;
                file.seek(0);
            }
        }
        bytes = readWhole(file);
        bytes.append('\0');
        bytes.append('\0');
    }

    ~FileBytes()
    {
        if (block)
            unmapLargePages(block, length);
    }

    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    char* data() { return block ? block : bytes.data(); }
    bool isLarge() const { return size() >= LargeFile; }
    // With the two zero bytes.
    size_t size() const { return block ? length : size_t(bytes.size()); }

    // The text before at is read: its pages go back to the system but for
    // one, kept for the reader's look back to the start of a line.
    static void consumed(void* self, const char* at)
    {
        auto* f = static_cast<FileBytes*>(self);
        if (!f->block || at - f->block <= ptrdiff_t(LargePageSize))
            return;
        char* end = f->block + (at - f->block) - LargePageSize;
        if (end <= f->releasedTo)
            return;
        releaseLargePages(f->releasedTo, end);
        f->releasedTo = end;
    }
    // Whether part of the text is gone (a second read needs the file again).
    bool released() const { return block && releasedTo != block; }

private:
    static constexpr size_t LargeFile = size_t(1) << 20;

    QByteArray bytes;
    char* block = nullptr;
    size_t length = 0;
    char* releasedTo = nullptr;
};

} // namespace

ExtQVariant::ExtQVariant() = default;

ExtQVariant::ExtQVariant(const QVariant& value)
    : scalar(value)
{
}

ExtQVariant::ExtQVariant(const QString& value)
    : scalar(value)
{
}

ExtQVariant::ExtQVariant(const char* utf8)
    : scalar(QString::fromUtf8(utf8))
{
}

ExtQVariant::ExtQVariant(bool value)
    : scalar(value)
{
}

ExtQVariant::ExtQVariant(int value)
    : scalar(value)
{
}

ExtQVariant::ExtQVariant(double value)
    : scalar(value)
{
}

const ExtQVariant& ExtQVariant::sharedEmpty()
{
    static const ExtQVariant empty;
    return empty;
}

ExtQVariant& ExtQVariant::operator[](const QString& key)
{
    kind = Map;
    auto it = memberMap.find(key);
    if (it == memberMap.end()) {
        keyOrder.append(key);
        it = memberMap.insert(key, ExtQVariant());
    }
    return *it;
}

ExtQVariant& ExtQVariant::operator[](int index)
{
    Q_ASSERT(index >= 0);
    if (index < 0)
        index = 0;
    while (itemList.size() <= index)
        itemList.append(ExtQVariant());
    kind = List;
    return itemList[index];
}

const ExtQVariant& ExtQVariant::value(const QString& key) const
{
    if (kind != Map)
        return sharedEmpty();
    auto it = memberMap.constFind(key);
    return it == memberMap.constEnd() ? sharedEmpty() : *it;
}

bool ExtQVariant::contains(const QString& key) const
{
    return kind == Map && memberMap.contains(key);
}

int ExtQVariant::size() const
{
    return itemList.size();
}

QStringList ExtQVariant::keys() const
{
    return keyOrder;
}

QList<ExtQVariant>& ExtQVariant::items()
{
    return itemList;
}

QList<ExtQVariant>& ExtQVariant::makeList()
{
    kind = List;
    return itemList;
}

QMap<QString, ExtQVariant>& ExtQVariant::makeMap()
{
    kind = Map;
    return memberMap;
}

void ExtQVariant::setKind(int k)
{
    kind = k;
}

void ExtQVariant::append(const ExtQVariant& node)
{
    itemList.append(node);
    kind = List;
}

void ExtQVariant::clear()
{
    scalar = QVariant();
    itemList.clear();
    memberMap.clear();
    keyOrder.clear();
}

bool ExtQVariant::isEmpty() const
{
    switch (kind) {
    case Scalar:
        return !scalar.isValid();
    case List:
        return itemList.isEmpty();
    case Map:
        return memberMap.isEmpty();
    default:
        return true;
    }
}

bool ExtQVariant::isSimple() const
{
    switch (kind) {
    case Scalar:
        return true;
    case List:
        for (const ExtQVariant& item : itemList) {
            if (item.kind != Scalar)
                return false;
        }
        return true;
    case Map:
        if (memberMap.size() > 5)
            return false;
        for (const ExtQVariant& member : memberMap) {
            if (member.kind != Scalar)
                return false;
        }
        return true;
    default:
        return false;
    }
}

bool ExtQVariant::operator==(const ExtQVariant& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case List:
        return itemList == other.itemList;
    case Map:
        return memberMap == other.memberMap;
    default:
        return scalar == other.scalar;
    }
}

ExtQVariant ExtQVariant::fromVariant(const QVariant& value)
{
    ExtQVariant out(value);
    const int type = value.userType();
    if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            out.memberMap.insert(it.key(), fromVariant(it.value()));
            out.keyOrder.append(it.key());
        }
        out.kind = Map;
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        out.itemList.reserve(list.size());
        for (const QVariant& element : list)
            out.itemList.append(fromVariant(element));
        out.kind = List;
    }
    return out;
}

QVariant ExtQVariant::toVariant() const
{
    if (kind == List) {
        QVariantList list;
        list.reserve(itemList.size());
        for (const ExtQVariant& item : itemList)
            list.append(item.toVariant());
        return list;
    }
    if (kind == Map)
        return toVariantMap();
    return scalar;
}

QVariantMap ExtQVariant::toVariantMap() const
{
    QVariantMap map;
    if (kind != Map)
        return map;
    for (auto it = memberMap.constBegin(); it != memberMap.constEnd(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return map;
}

QMap<QString, QString> ExtQVariant::toStringMap() const
{
    QMap<QString, QString> map;
    if (kind != Map)
        return map;
    for (auto it = memberMap.constBegin(); it != memberMap.constEnd(); ++it)
        map.insert(it.key(), it.value().scalar.toString());
    return map;
}

QStringList ExtQVariant::toStringList() const
{
    QStringList list;
    if (kind != List)
        return list;
    list.reserve(itemList.size());
    for (const ExtQVariant& item : itemList)
        list.append(item.scalar.toString());
    return list;
}

ExtQVariant ExtQVariant::fromStringList(const QStringList& texts)
{
    ExtQVariant list;
    list.setKind(List);
    for (const QString& text : texts)
        list.append(ExtQVariant(text));
    return list;
}

QString ExtQVariant::joinValues(const QStringList& keys, const QString& separator) const
{
    QStringList parts;
    parts.reserve(keys.size());
    for (const QString& key : keys)
        parts.append(value(key).scalar.toString());
    return parts.join(separator);
}

QString ExtQVariant::joinItems(const QList<int>& indexes, const QString& separator) const
{
    QStringList parts;
    parts.reserve(indexes.size());
    for (int index : indexes)
        parts.append(index >= 0 && index < itemList.size() ? itemList.at(index).scalar.toString() : QString());
    return parts.join(separator);
}

void ExtQVariant::setListMembers(const QString& k1, const QString& k2, const QString& k3, const QString& k4,
                                 const QString& k5)
{
    kind = Map;
    for (const QString* key : {&k1, &k2, &k3, &k4, &k5}) {
        if (!key->isEmpty())
            (*this)[*key].kind = List;
    }
}

void ExtQVariant::merge(const ExtQVariant& other, const QStringList& replaceKeys, bool listsByIndex)
{
    if (kind == Map) {
        for (const QString& key : other.keyOrder) {
            const ExtQVariant& child = other.value(key);
            ExtQVariant& mine = (*this)[key];
            if (replaceKeys.contains(key) || (child.kind != List && child.kind != Map))
                mine = child;
            else
                mine.merge(child, replaceKeys, listsByIndex);
        }
        return;
    }
    if (kind == List) {
        for (int i = 0; i < other.itemList.size(); ++i) {
            if (listsByIndex && i < itemList.size())
                itemList[i].merge(other.itemList.at(i), replaceKeys, listsByIndex);
            else
                itemList.append(other.itemList.at(i));
        }
        return;
    }
    *this = other;
}

void ExtQVariant::assignFromJsonTree(const JsonTree& tree)
{
    *this = ExtQVariant();
    TextCache cache;
    convert(tree, *this, false, cache);
}

QString DocumentDiagnostic::toString() const
{
    if (line <= 0)
        return QStringLiteral("%1: %2").arg(file, text);
    return QStringLiteral("%1:%2:%3: %4").arg(file).arg(line).arg(column).arg(text);
}

QString DocumentDiagnostic::reason() const
{
    if (line <= 0)
        return text;
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(text);
}

const DocumentDiagnostic* firstDocumentError(const DocumentDiagnostics& diagnostics)
{
    for (const DocumentDiagnostic& d : diagnostics) {
        if (d.severity == DocumentDiagnostic::Error)
            return &d;
    }
    return nullptr;
}

namespace {

// A failure's reason, to the caller's error text and its diagnostics (whose
// finding names the file and the line apart).
bool loadFailed(const QString& path, QString* error, DocumentDiagnostics* diagnostics, const QString& reason,
                const QString& finding, int line = 0)
{
    if (error)
        *error = reason;
    if (diagnostics) {
        DocumentDiagnostic d;
        d.severity = DocumentDiagnostic::Error;
        d.file = path;
        d.line = line;
        d.column = line > 0 ? 1 : 0;
        d.text = finding;
        diagnostics->append(d);
    }
    return false;
}

void appendNotes(const QString& path, const std::vector<JsonTreeDiagnostic>& notes, DocumentDiagnostics* diagnostics)
{
    for (const JsonTreeDiagnostic& note : notes) {
        DocumentDiagnostic d;
        d.file = path;
        d.line = note.line;
        d.column = note.column;
        d.text = QString::fromUtf8(note.text.data(), int(note.text.size()));
        if (note.lost)
            d.severity = DocumentDiagnostic::Error;
        diagnostics->append(d);
    }
}

} // namespace

bool ExtQVariant::load(const QString& path, int format, QString* error, DocumentDiagnostics* diagnostics)
{
    format = formatBySuffix(path, format);
    std::unique_ptr<FileBytes> bytes;
    // The file read whole, a text checked for zero bytes; false when it
    // cannot be (the reason is then given).
    const auto readFile = [&]() {
        bytes.reset();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return loadFailed(path, error, diagnostics,
                              QStringLiteral("cannot open %1: %2").arg(path, file.errorString()),
                              QStringLiteral("cannot open: %1").arg(file.errorString()));
        *this = ExtQVariant();
        if (format != Yaml && format != Ubjson)
            return loadFailed(path, error, diagnostics, QStringLiteral("no reader for the format of %1").arg(path),
                              QStringLiteral("no reader for the format"));
        bytes = std::make_unique<FileBytes>(file);
        file.close();
        if (format == Yaml) {
            const int zeroLine = JsonTree::zeroByteLine(bytes->data(), bytes->size() - 2);
            if (zeroLine > 0)
                return loadFailed(path, error, diagnostics,
                                  QStringLiteral("%1: line %2: NUL byte in a text document").arg(path).arg(zeroLine),
                                  QStringLiteral("NUL byte in a text document"), zeroLine);
        }
        return true;
    };
    if (!readFile())
        return false;

    const ExtQVariantBulkNodes bulk(bytes->isLarge());
    // Straight into the document; what the direct readers leave to the
    // parse tree goes the long way. The text reader lets the text it has
    // passed go: the parse tree, rarely needed, reads the file again.
    std::vector<JsonTreeDiagnostic> notes;
    std::vector<JsonTreeDiagnostic>* const noting = diagnostics ? &notes : nullptr;
    bool cut = false;
    // The binary form ends before the two zero bytes: a value cut short
    // must not read them as its rest.
    const ExtQVariantReader::Result direct = format == Yaml
        ? ExtQVariantReader::readYaml(bytes->data(), *this, noting, &FileBytes::consumed, bytes.get())
        : ExtQVariantReader::readUbjson(bytes->data(), bytes->data() + bytes->size() - 2, *this, &cut);
    bool ok = direct == ExtQVariantReader::Done;
    if (direct == ExtQVariantReader::NeedsTree) {
        *this = ExtQVariant();
        notes.clear();
        if (bytes->released() && !readFile())
            return false;
        char* const data = bytes->data();
        JsonTree tree;
        if (format == Yaml) {
            ok = tree.parseText(data, noting);
        } else {
            MemoryStream memory(data, data + bytes->size() - 2);
            BinaryStream in(&memory, 7);
            ok = tree.parseUbjson(in);
            cut = memory.readOverflow;
        }
        if (ok) {
            TextCache cache;
            convert(tree, *this, true, cache);
        }
    }
    const size_t size = bytes->size();
    bytes.reset();
    if (!ok) {
        *this = ExtQVariant();
        return loadFailed(path, error, diagnostics,
                          QStringLiteral("%1: nesting deeper than %2 levels").arg(path).arg(JsonTree::MaxDepth),
                          QStringLiteral("nesting deeper than %1 levels").arg(JsonTree::MaxDepth));
    }
    if (diagnostics)
        appendNotes(path, notes, diagnostics);
    // The binary form has no places to name: the read is whole or not.
    if (cut && size > 2 && diagnostics) {
        DocumentDiagnostic d;
        d.severity = DocumentDiagnostic::Error;
        d.file = path;
        d.text = QStringLiteral("the data ends inside a value: the rest of the document is missing");
        diagnostics->append(d);
    }
    return true;
}

bool ExtQVariant::save(const QString& path, int format, QDataStream::ByteOrder order) const
{
    format = formatBySuffix(path, format);
    if (format == BySuffix)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return writeToDevice(&file, format, order) && file.flush();
}

namespace {

// The reason of a failed file operation: Qt's text, or the system's where Qt
// has none (a write that fails inside Qt's buffer).
QString systemReason(const QFileDevice& file)
{
    const int code = errno;
    const QString text = file.errorString();
    if (!text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    return code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("unknown error");
}

// What goes to a staged file, handed on in whole pieces of a fixed size at
// file places that are multiples of it. Small pieces would make the kernel
// fill and account its page cache a few pages at a time, one long write
// would make it fill large fresh folios, which are slow to first touch:
// either costs more than these. A failed write of the file fails the write
// that handed it on, and every write after it.
class PieceWriter : public QIODevice
{
public:
    static constexpr qint64 Piece = 1 << 16;

    explicit PieceWriter(QIODevice* file)
        : m_file(file)
        , m_bytes(int(Piece), Qt::Uninitialized)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Hands the rest on; false when any write failed.
    bool finish()
    {
        if (!m_failed && m_used > 0 && m_file->write(m_bytes.constData(), m_used) != m_used)
            m_failed = true;
        m_used = 0;
        return !m_failed;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 asked = size;
        while (size > 0 && !m_failed) {
            if (m_used == 0 && size >= Piece) {
                // Whole pieces go on from where they are.
                if (m_file->write(data, Piece) != Piece)
                    m_failed = true;
                data += Piece;
                size -= Piece;
                continue;
            }
            const qint64 n = std::min(size, Piece - m_used);
            std::memcpy(m_bytes.data() + m_used, data, size_t(n));
            m_used += n;
            data += n;
            size -= n;
            if (m_used == Piece) {
                m_used = 0;
                if (m_file->write(m_bytes.constData(), Piece) != Piece)
                    m_failed = true;
            }
        }
        return m_failed ? -1 : asked;
    }

private:
    QIODevice* m_file;
    QByteArray m_bytes;
    qint64 m_used = 0;
    bool m_failed = false;
};

// Opens file (a QSaveFile on path) and writes the document into it whole.
// QSaveFile::commit does not see a write that fails while its buffer is
// flushed (a full disk): it would rename a cut or empty file over the
// original. Flushing here makes every write checked. False with the reason;
// the file is then cancelled.
bool writeStaged(QSaveFile& file, const ExtQVariant& document, int format, QDataStream::ByteOrder order,
                 QString* error)
{
    auto fail = [&file, error](const QString& why) {
        if (error)
            *error = why;
        file.cancelWriting();
        return false;
    };
    format = formatBySuffix(file.fileName(), format);
    if (format == ExtQVariant::BySuffix)
        return fail(QStringLiteral("no document format for the file name"));
    if (!file.open(QIODevice::WriteOnly))
        return fail(systemReason(file));
    PieceWriter pieces(&file);
    if (!document.writeToDevice(&pieces, format, order) || !pieces.finish() || !file.flush()
        || file.error() != QFileDevice::NoError)
        return fail(systemReason(file));
    return true;
}

bool commitStaged(QSaveFile& file, QString* error)
{
    if (file.commit())
        return true;
    if (error)
        *error = systemReason(file);
    return false;
}

} // namespace

bool ExtQVariant::saveReplacing(const QString& path, int format, QDataStream::ByteOrder order) const
{
    QSaveFile file(path);
    return writeStaged(file, *this, format, order, nullptr) && commitStaged(file, nullptr);
}

bool saveDocumentReplacing(const ExtQVariant& document, const QString& path, int format, QString* error)
{
    QSaveFile file(path);
    return writeStaged(file, document, format, QDataStream::BigEndian, error) && commitStaged(file, error);
}

bool saveBytesReplacing(const QByteArray& bytes, const QString& path, QString* error)
{
    QSaveFile file(path);
    PieceWriter pieces(&file);
    if (!file.open(QIODevice::WriteOnly) || pieces.write(bytes) != bytes.size() || !pieces.finish() || !file.flush()
        || file.error() != QFileDevice::NoError) {
        if (error)
            *error = systemReason(file);
        file.cancelWriting();
        return false;
    }
    return commitStaged(file, error);
}

int documentFormatFor(const QString& path)
{
    return formatBySuffix(path, ExtQVariant::BySuffix);
}

DocumentSaveSet::DocumentSaveSet() = default;

// Uncommitted files cancel themselves: their temporary files go.
DocumentSaveSet::~DocumentSaveSet() = default;

bool DocumentSaveSet::add(const ExtQVariant& document, const QString& path, int format, QString* error)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!writeStaged(*file, document, format, QDataStream::BigEndian, error))
        return false;
    m_files.push_back(std::move(file));
    return true;
}

bool DocumentSaveSet::add(const std::function<bool(QIODevice*)>& write, const QString& path, QString* error)
{
    auto file = std::make_unique<QSaveFile>(path);
    PieceWriter pieces(file.get());
    if (!file->open(QIODevice::WriteOnly) || !write(&pieces) || !pieces.finish() || !file->flush()
        || file->error() != QFileDevice::NoError) {
        if (error)
            *error = systemReason(*file);
        file->cancelWriting();
        return false;
    }
    m_files.push_back(std::move(file));
    return true;
}

bool DocumentSaveSet::commit(QString* error)
{
    bool ok = true;
    for (const auto& file : m_files) {
        if (ok)
            ok = commitStaged(*file, error);
        else
            file->cancelWriting();
    }
    m_files.clear();
    return ok;
}

QDebug operator<<(QDebug debug, const ExtQVariant& node)
{
    QString text;
    node.writeText(text, false, 0);
    QDebugStateSaver saver(debug);
    debug.noquote() << text.toUtf8().constData();
    return debug;
}

QString unescapeString(const QString& s)
{
    const QString t = s.trimmed();
    return t.contains(QLatin1Char('\\')) ? ExtQVariantReader::decodeEscapes(t) : t;
}

const QStringList& ubjsonTypeNames()
{
    static const QStringList names = {QString(), QStringLiteral("bool"), QStringLiteral("byte"),
                                      QStringLiteral("int16"), QStringLiteral("int"), QStringLiteral("int64"),
                                      QStringLiteral("string"), QStringLiteral("float"), QStringLiteral("double")};
    return names;
}

int ubjsonHintForType(const QString& typeName)
{
    const int index = ubjsonTypeNames().indexOf(typeName);
    return index < 0 ? 0 : index;
}
