#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string_view>
#include <vector>

class ExtQVariant;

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
Result readYaml(const char* text, ExtQVariant& out);
// One binary value from [begin, end), read as JsonTree::parseUbjson and
// ExtQVariant::assignFromJsonTree would read it.
Result readUbjson(const char* begin, const char* end, ExtQVariant& out);

// Documents repeat short texts (types, codes, flags) over and over: equal
// short ASCII texts met close together share one implicitly shared QString
// instead of each holding a copy.
class TextCache
{
public:
    QString get(const char* data, int size)
    {
        if (size == 0)
            return QString(QLatin1String(""));
        if (size > MaxLength)
            return QString::fromLatin1(data, size);
        return shared(data, size);
    }

    // As get, straight into a value, without a temporary copy of the text.
    QVariant variant(const char* data, int size)
    {
        if (size == 0 || size > MaxLength)
            return QVariant(get(data, size));
        return QVariant(shared(data, size));
    }

private:
    static constexpr int MaxLength = 24;
    static constexpr uint32_t Slots = 4096;

    // The first and last eight bytes (overlapping for short texts) and the length.
    static uint32_t hash(const char* data, int size)
    {
        uint64_t a = 0;
        uint64_t b = 0;
        if (size >= 8) {
            __builtin_memcpy(&a, data, 8);
            __builtin_memcpy(&b, data + size - 8, 8);
        } else {
            for (int i = 0; i < size; ++i)
                a = (a << 8) | static_cast<unsigned char>(data[i]);
        }
        const uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ uint64_t(size);
        return uint32_t(h >> 32) ^ uint32_t(h);
    }

    const QString& shared(const char* data, int size)
    {
        QString& slot = entries[hash(data, size) & (Slots - 1)];
        if (slot.size() != size || slot != QLatin1String(data, size))
            slot = QString::fromLatin1(data, size);
        return slot;
    }

    std::vector<QString> entries = std::vector<QString>(Slots);
};

// Text of a binary string: UTF-8 as it is. Empty texts stay non-null strings:
// a null string means no value to the writers.
QString rawText(std::string_view v, TextCache& cache);
// A member key of either form.
QString keyText(std::string_view v, bool binary, TextCache& cache);
// The value of a text scalar that is not "~", "true" or "false" as read.
QVariant textScalar(std::string_view v, TextCache& cache);

} // namespace ExtQVariantReader
