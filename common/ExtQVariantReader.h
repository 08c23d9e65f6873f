#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string_view>
#include <vector>

class ExtQVariant;
struct JsonTreeDiagnostic;

// While one is alive, the nodes this thread makes may come from blocks with
// 2 MB pages: a large load fills them.
struct ExtQVariantBulkNodes {
    explicit ExtQVariantBulkNodes(bool on);
    ~ExtQVariantBulkNodes();
    ExtQVariantBulkNodes(const ExtQVariantBulkNodes&) = delete;
    ExtQVariantBulkNodes& operator=(const ExtQVariantBulkNodes&) = delete;

private:
    bool on;
};

// Readers that build a document straight from the bytes, with no parse tree
// in between, and the text helpers they share with the tree conversion.
namespace ExtQVariantReader {

enum Result {
    Done,
    TooDeep,
    // The input holds a construct the direct readers leave to the parse tree
    // (a repeated key, a node that changes kind with content): read it again
    // through JsonTree.
    NeedsTree,
};

// A YAML-subset text followed by two zero bytes, read as JsonTree::parseText
// and ExtQVariant::assignFromJsonTree would read it. out starts empty; after
// anything but Done it holds a partial document.
// consumed, when given, is called now and then with a place in the text that
// the rest of the read never looks before (see JsonTreeParse::TextParser).
Result readYaml(const char* text, ExtQVariant& out, std::vector<JsonTreeDiagnostic>* notes = nullptr,
                void (*consumed)(void*, const char*) = nullptr, void* context = nullptr);
// One binary value from [begin, end), read as JsonTree::parseUbjson and
// ExtQVariant::assignFromJsonTree would read it.
// cut, when given, is set when the data ended inside a value (the tree then
// lacks the rest).
Result readUbjson(const char* begin, const char* end, ExtQVariant& out, bool* cut = nullptr);

// Documents repeat texts (types, codes, flags, the path of a table each
// binding names) over and over: equal ASCII texts met close together share
// one implicitly shared QString instead of each holding a copy.
class TextCache
{
public:
    QString get(const char* data, int size)
    {
        if (size == 0)
            return QString(QLatin1String(""));
        if (size > LongMaxLength)
            return QString::fromLatin1(data, size);
        QString fresh;
        const QString& text = shared(data, size, fresh);
        return &text == &fresh ? std::move(fresh) : text;
    }

    // As get, straight into a value: a kept text is referenced once, with
    // no temporary copy in between.
    QVariant variant(const char* data, int size)
    {
        if (size == 0 || size > LongMaxLength)
            return QVariant(get(data, size));
        QString fresh;
        return QVariant(shared(data, size, fresh));
    }

private:
    static constexpr int MaxLength = 24;
    // Longer texts (paths, table ids) are kept from their first sighting and
    // compared whole.
    static constexpr int LongMaxLength = 128;
    static constexpr uint32_t Slots = 1024;

    // A slot keeps the bytes of its text beside it (first, middle and last
    // eight, overlapping for short texts: together the whole text), so a
    // look-up never reads the string data of a text met long ago. A text is
    // kept from its second sighting on: one met once (a name, an address)
    // neither takes a slot's reference nor drops the one before it.
    struct Entry {
        uint64_t first = 0;
        uint64_t middle = 0;
        uint64_t last = 0;
        int size = -1;
        QString text;
    };

    // The kept copy of the text, or fresh filled with a new one.
    const QString& shared(const char* data, int size, QString& fresh)
    {
        uint64_t a = 0;
        uint64_t m = 0;
        uint64_t b = 0;
        if (size >= 8) {
            __builtin_memcpy(&a, data, 8);
            __builtin_memcpy(&b, data + size - 8, 8);
            if (size > 16)
                __builtin_memcpy(&m, data + 8, 8);
        } else if (size >= 4) {
            uint32_t x;
            uint32_t y;
            __builtin_memcpy(&x, data, 4);
            __builtin_memcpy(&y, data + size - 4, 4);
            a = (uint64_t(x) << 32) | y;
        } else {
            const auto* u = reinterpret_cast<const unsigned char*>(data);
            a = uint64_t(u[0]) | uint64_t(u[size / 2]) << 8 | uint64_t(u[size - 1]) << 16;
        }
        uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (m * 0x165667B19E3779F9ull)
                     ^ uint64_t(size);
        if (size > MaxLength) {
            for (int at = 16; at + 8 <= size; at += 8) {
                uint64_t w;
                __builtin_memcpy(&w, data + at, 8);
                h = (h ^ w) * 0x100000001B3ull;
            }
            h ^= h >> 29;
        }
        Entry& e = entries[(uint32_t(h >> 32) ^ uint32_t(h)) & (Slots - 1)];
        if (size > MaxLength) {
            if (e.size == size && e.first == a && e.last == b && e.middle == m && e.text == QLatin1String(data, size))
                return e.text;
            e.first = a;
            e.middle = m;
            e.last = b;
            e.size = size;
            e.text = QString::fromLatin1(data, size);
            return e.text;
        }
        if (e.size == size && e.first == a && e.last == b && e.middle == m) {
            if (e.text.isNull())
                e.text = QString::fromLatin1(data, size);
            return e.text;
        }
        e.first = a;
        e.middle = m;
        e.last = b;
        e.size = size;
        if (!e.text.isNull())
            e.text = QString();
        fresh = QString::fromLatin1(data, size);
        return fresh;
    }

    std::vector<Entry> entries = std::vector<Entry>(Slots);
};

// Text of a binary string: UTF-8 as it is. Empty texts stay non-null strings:
// a null string means no value to the writers.
QString rawText(std::string_view v, TextCache& cache);
// A member key of either form; quote says how a text key was written (0
// plain, '"' or '\'').
QString keyText(std::string_view v, bool binary, char quote, TextCache& cache);
// The value of a text scalar that is not "~", "true" or "false" as read.
QVariant textScalar(std::string_view v, char quote, TextCache& cache);
// The text of a quoted scalar as YAML reads it: in double quotes YAML's
// escapes decoded (an unknown one stays as it is), in single quotes a doubled
// quote read as one. Blanks at the ends are kept.
QString quotedText(std::string_view v, char quote);
// YAML's escapes of a double-quoted text decoded; an unknown or malformed
// one stays as it is.
QString decodeEscapes(const QString& t);

} // namespace ExtQVariantReader
