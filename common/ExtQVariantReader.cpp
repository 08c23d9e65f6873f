// Direct readers: the text and binary forms read into a document in one pass,
// by the same parsers that build JsonTree, so that a document reads to the
// same tree either way; what a document tree cannot mirror is refused and left
// to the parse tree (see Result::NeedsTree).
#include "ExtQVariantReader.h"

#include "ExtQVariant.h"
#include "JsonTreeParsers.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>

namespace ExtQVariantReader {

namespace {

constexpr uint64_t Ones = 0x0101010101010101ull;
constexpr uint64_t HighBits = 0x8080808080808080ull;

// Whether a byte of x is beyond ASCII or, with backslash, a backslash. The
// zero-byte test of x ^ '\\'... is exact when every byte is ASCII; the high
// bits catch the rest.
template <typename Word>
bool badBytes(Word x, bool backslash)
{
    constexpr Word ones = Word(Ones);
    constexpr Word high = Word(HighBits);
    if (!backslash)
        return x & high;
    const Word slash = x ^ Word(ones * '\\');
    return (x | ((slash - ones) & ~slash)) & high;
}

// Scans eight bytes at a time, a short tail as two overlapping halves.
bool anyBadByte(const char* p, size_t n, bool backslash)
{
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (badBytes(x, backslash))
            return true;
    }
    if (n >= 4) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        return backslash ? badBytes(x, true) || badBytes(y, true) : badBytes(x | y, false);
    }
    for (; n; ++p, --n) {
        if (static_cast<unsigned char>(*p) >= 0x80 || (backslash && *p == '\\'))
            return true;
    }
    return false;
}

bool isAscii(const char* data, size_t size)
{
    return !anyBadByte(data, size, false);
}

// UTF-8 of the Basic Multilingual Plane, well formed, into UTF-16 in one pass.
// Anything else (a bad or overlong sequence, a surrogate, U+FDD0 upward with
// the byte-order mark, a character beyond the plane) is left to
// QString::fromUtf8, whose replacements and rules this decoder never repeats.
bool decodeUtf8(const char* data, int size, QString& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    const auto* end = s + size;
    out = QString(size, Qt::Uninitialized);
    ushort* d = reinterpret_cast<ushort*>(out.data());
    ushort* const first = d;
    while (s < end) {
        const unsigned c = *s;
        if (c < 0x80) {
            *d++ = ushort(c);
            ++s;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - s < 2 || (s[1] & 0xC0) != 0x80)
                return false;
            *d++ = ushort(((c & 0x1F) << 6) | (s[1] & 0x3F));
            s += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - s < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80)
                return false;
            const unsigned u = ((c & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFDD0)
                return false;
            *d++ = ushort(u);
            s += 3;
        } else {
            return false;
        }
    }
    out.resize(int(d - first));
    return true;
}

QString fromUtf8(const char* data, int size)
{
    QString text;
    if (decodeUtf8(data, size, text))
        return text;
    // QString::fromUtf8 drops a byte-order mark at the start: one that
    // starts a text is part of it.
    int marks = 0;
    while (size - 3 * marks >= 3 && std::memcmp(data + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
        ++marks;
    text = QString::fromUtf8(data + 3 * marks, size - 3 * marks);
    if (marks > 0)
        text.prepend(QString(marks, QChar(0xFEFF)));
    return text;
}

bool startsWithByteOrderMark(std::string_view v)
{
    return v.size() >= 3 && static_cast<unsigned char>(v[0]) == 0xEF && static_cast<unsigned char>(v[1]) == 0xBB
           && static_cast<unsigned char>(v[2]) == 0xBF;
}

// Text of a view: UTF-8, a leading byte-order mark dropped.
QString decodeView(std::string_view v)
{
    const char* data = v.data();
    int size = int(v.size());
    if (startsWithByteOrderMark(v)) {
        data += 3;
        size -= 3;
    }
    if (size == 0)
        return QString(QLatin1String(""));
    if (isAscii(data, size_t(size)))
        return QString::fromLatin1(data, size);
    return fromUtf8(data, size);
}

// A view of plain ASCII that needs neither trimming nor escape decoding.
bool isCleanAscii(std::string_view v)
{
    if (v.empty())
        return true;
    if (static_cast<unsigned char>(v.front()) <= ' ' || static_cast<unsigned char>(v.back()) <= ' ')
        return false;
    return !anyBadByte(v.data(), v.size(), true);
}

} // namespace

QString rawText(std::string_view v, TextCache& cache)
{
    if (isAscii(v.data(), v.size()))
        return cache.get(v.data(), int(v.size()));
    return fromUtf8(v.data(), int(v.size()));
}

namespace {

int hexValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code of the digits hex digits at t[i], or -1.
long hexCode(const QString& t, int i, int digits)
{
    if (i + digits > t.size())
        return -1;
    long code = 0;
    for (int k = 0; k < digits; ++k) {
        const int h = hexValue(t.at(i + k).unicode());
        if (h < 0)
            return -1;
        code = code * 16 + h;
    }
    return code;
}

} // namespace

QString decodeEscapes(const QString& t)
{
    QString out;
    out.reserve(t.size());
    const int n = t.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = t.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const ushort next = t.at(i + 1).unicode();
        char16_t single = 0;
        switch (next) {
        case '0': single = 0; break;
        case 'a': single = 7; break;
        case 'b': single = 8; break;
        case 't': case '\t': single = 9; break;
        case 'n': single = 10; break;
        case 'v': single = 11; break;
        case 'f': single = 12; break;
        case 'r': single = 13; break;
        case 'e': single = 27; break;
        case ' ': single = ' '; break;
        case '"': single = '"'; break;
        case '/': single = '/'; break;
        case '\\': single = '\\'; break;
        case 'N': single = 0x85; break;
        case '_': single = 0xA0; break;
        case 'L': single = 0x2028; break;
        case 'P': single = 0x2029; break;
        case 'x':
        case 'u':
        case 'U': {
            const int digits = next == 'x' ? 2 : next == 'u' ? 4 : 8;
            const long code = hexCode(t, i + 2, digits);
            if (code < 0 || code > 0x10FFFF) {
                out.append(c);
                continue;
            }
            if (code > 0xFFFF) {
                out.append(QChar(QChar::highSurrogate(uint(code))));
                out.append(QChar(QChar::lowSurrogate(uint(code))));
            } else {
                out.append(QChar(ushort(code)));
            }
            i += 1 + digits;
            continue;
        }
        case '\r':
        case '\n': {
            // An escaped line break joins the lines: the break and the
            // blanks that indent the next line are not part of the text.
            int j = i + 1;
            if (next == '\r' && j + 1 < n && t.at(j + 1) == QLatin1Char('\n'))
                ++j;
            ++j;
            while (j < n && (t.at(j) == QLatin1Char(' ') || t.at(j) == QLatin1Char('\t')))
                ++j;
            i = j - 1;
            continue;
        }
        default:
            out.append(c);
            continue;
        }
        out.append(QChar(single));
        ++i;
    }
    return out;
}

namespace {

// A plain ASCII view that needs no decoding as the given quote style reads it.
bool isCleanQuoted(std::string_view v, char quote)
{
    if (quote == '\'')
        return isAscii(v.data(), v.size()) && !std::memchr(v.data(), '\'', v.size());
    return !anyBadByte(v.data(), v.size(), true);
}

} // namespace

QString quotedText(std::string_view v, char quote)
{
    // Most quoted texts hold neither an escape nor a doubled quote.
    const char special = quote == '"' ? '\\' : quote;
    if (!quote || !std::memchr(v.data(), special, v.size()))
        return decodeView(v);
    const QString t = decodeView(v);
    if (quote == '"')
        return decodeEscapes(t);
    return QString(t).replace(QLatin1String("''"), QLatin1String("'"));
}

QString keyText(std::string_view v, bool binary, char quote, TextCache& cache)
{
    if (binary)
        return rawText(v, cache);
    if (quote) {
        if (isCleanQuoted(v, quote))
            return cache.get(v.data(), int(v.size()));
        return quotedText(v, quote);
    }
    if (isCleanAscii(v))
        return cache.get(v.data(), int(v.size()));
    return decodeView(v).trimmed();
}

QVariant textScalar(std::string_view v, char quote, TextCache& cache)
{
    // Quotes do not protect the words true and false; an escaped letter
    // does, as they are tested before escapes are decoded.
    if (v == "true")
        return QVariant(true);
    if (v == "false")
        return QVariant(false);
    if (quote) {
        if (isCleanQuoted(v, quote))
            return cache.variant(v.data(), int(v.size()));
        return QVariant(quotedText(v, quote));
    }
    if (isCleanAscii(v))
        return cache.variant(v.data(), int(v.size()));
    // No byte-order mark and ends that need no trimming (most non-ASCII
    // texts): the text as it is, decoded once.
    if (!startsWithByteOrderMark(v)) {
        const QString text = fromUtf8(v.data(), int(v.size()));
        if (!text.front().isSpace() && !text.back().isSpace())
            return QVariant(text);
    }
    // Unicode spaces at the ends are trimmed; the words true and false are
    // found after that.
    const QString text = decodeView(v).trimmed();
    if (text == QLatin1String("true"))
        return QVariant(true);
    if (text == QLatin1String("false"))
        return QVariant(false);
    return QVariant(text);
}

namespace {

// ---------------------------------------------------------------------------
// Text form

// What the reader knows of a node of the document: where it hangs and the
// column its content sits at. Kept only for nodes the reader may come back to.
struct TextNode {
    ExtQVariant* value;
    TextNode* parent;
    int indent;
    // The newest child; in the free list, the next free node.
    TextNode* lastChild = nullptr;
    // The child before this one, when it could not be let go yet.
    TextNode* before = nullptr;
};

// Builds the document for the text reader. A node that has taken content of
// one kind (list items, map members) cannot take the other kind, nor a
// repeated key: those are refused and left to the parse tree.
class TextBuilder
{
public:
    using Node = TextNode;

    explicit TextBuilder(ExtQVariant* top)
        : topNode(node(top, nullptr, -1))
    {
    }

    Node* top() const { return topNode; }
    // Set by the parser's owner: records are reused only while it is known.
    void watch(const JsonTreeParse::TextParser<TextBuilder>* reader) { parser = reader; }

    static bool isList(Node* n) { return n->value->kind == ExtQVariant::List; }

    static bool makeList(Node* n) { return turnInto(n, ExtQVariant::List); }
    static bool makeMap(Node* n) { return turnInto(n, ExtQVariant::Map); }

    // Items are held apart from their list (QList of a large type), so
    // appending moves no node.
    template <typename Parser>
    Node* newItem(Node* list, int itemIndent, Parser&)
    {
        QList<ExtQVariant>& items = list->value->itemList;
        items.append(empty);
        return node(&items.last(), list, itemIndent);
    }

    template <typename Parser>
    bool flowItem(Node* list, JsonTreeParse::Token token, Parser&)
    {
        ExtQVariant& v = *list->value;
        if (v.kind != ExtQVariant::List)
            return false;
        v.itemList.append(empty);
        v.itemList.last().scalar = tokenValue(token);
        return true;
    }

    Node* member(Node* map, JsonTreeParse::Token key, int indent)
    {
        if (!makeMap(map))
            return nullptr;
        ExtQVariant& v = *map->value;
        const QString name = keyText(key.text, false, key.quote, cache);
        // A repeated key (or two spellings of one key) merges or replaces
        // content in ways only the parse tree keeps apart.
        if (v.memberMap.contains(name))
            return nullptr;
        auto it = v.memberMap.insert(name, ExtQVariant());
        appendKey(v.keyOrder, name);
        return node(&it.value(), map, indent);
    }

    // The maps of a document mostly list the same keys in the same order:
    // while a map's keys agree with the last ones of that length, it shares
    // their list instead of holding a copy.
    void appendKey(QStringList& order, const QString& name)
    {
        const int k = order.size();
        if (k >= KeptOrders) {
            order.append(name);
            return;
        }
        QStringList& kept = keptOrders[k];
        if (kept.size() == k + 1 && kept.at(k) == name && std::equal(order.cbegin(), order.cend(), kept.cbegin())) {
            order = kept;
            return;
        }
        order.append(name);
        kept = order;
    }

    static bool holdsMembers(Node* n) { return n->value->kind == ExtQVariant::Map && !n->value->memberMap.isEmpty(); }
    static bool holdsItems(Node* n) { return n->value->kind == ExtQVariant::List && !n->value->itemList.isEmpty(); }
    static bool holdsContent(Node* n) { return n->value->kind != ExtQVariant::Scalar; }
    // A repeated key is refused (and noted when read again as a tree).
    static bool hasMember(Node*, JsonTreeParse::Token) { return false; }

    void scalar(Node* n, JsonTreeParse::Token token)
    {
        // Text after a node's content has no place in the document.
        if (n->value->kind == ExtQVariant::Scalar)
            n->value->scalar = tokenValue(token);
    }

    // Rows of a table are lists of one length: size a new flow list like the
    // list before it, so that it is allocated once.
    static void sizeLikePrevious(Node* n)
    {
        if (!n->parent)
            return;
        QList<ExtQVariant>& siblings = n->parent->value->itemList;
        const int count = siblings.size();
        if (count < 2 || &siblings.last() != n->value)
            return;
        const ExtQVariant& previous = siblings.at(count - 2);
        if (previous.kind == ExtQVariant::List)
            n->value->itemList.reserve(previous.itemList.size());
    }

private:
    // A node keeps its kind once it holds items or members.
    static bool turnInto(Node* n, int kind)
    {
        ExtQVariant& v = *n->value;
        if (v.kind == kind)
            return true;
        if ((v.kind == ExtQVariant::Map && !v.memberMap.isEmpty())
            || (v.kind == ExtQVariant::List && !v.itemList.isEmpty()))
            return false;
        v.scalar = QVariant();
        v.kind = kind;
        return true;
    }

    Node* node(ExtQVariant* value, Node* parent, int indent)
    {
        Node* previous = parent ? parent->lastChild : nullptr;
        // Outside brackets a new child completes the one before it and all
        // below it: the parser keeps no pointer to those (it keeps the nodes
        // of open brackets), so their records are reused. Inside, they wait.
        if (previous && parser && !parser->insideBrackets()) {
            release(previous);
            previous = nullptr;
        }
        Node* made;
        if (freeNodes) {
            made = freeNodes;
            freeNodes = made->lastChild;
            *made = Node{value, parent, indent};
        } else {
            nodes.push_back(Node{value, parent, indent});
            made = &nodes.back();
        }
        made->before = previous;
        if (parent)
            parent->lastChild = made;
        return made;
    }

    // Puts a node and everything below it in the free list.
    void release(Node* done)
    {
        releasing.push_back(done);
        while (!releasing.empty()) {
            Node* n = releasing.back();
            releasing.pop_back();
            if (n->lastChild)
                releasing.push_back(n->lastChild);
            if (n->before)
                releasing.push_back(n->before);
            n->before = nullptr;
            n->lastChild = freeNodes;
            freeNodes = n;
        }
    }

    QVariant tokenValue(JsonTreeParse::Token token)
    {
        if (token.text.size() == 1 && token.text[0] == '~')
            return QVariant();
        return textScalar(token.text, token.quote, cache);
    }

    std::deque<Node> nodes;
    Node* freeNodes = nullptr;
    std::vector<Node*> releasing;
    const JsonTreeParse::TextParser<TextBuilder>* parser = nullptr;
    TextCache cache;
    static constexpr int KeptOrders = 8;
    // The last key list of each length.
    QStringList keptOrders[KeptOrders];
    // Every new item starts as a copy of it.
    const ExtQVariant& empty = ExtQVariant::sharedEmpty();
    Node* topNode;
};

// ---------------------------------------------------------------------------
// Binary form

// Builds the document for the binary reader. A repeated key is refused: the
// parse tree decides which value stays where.
class BinaryBuilder
{
public:
    using Node = ExtQVariant;

    static void enter(ExtQVariant&) {}
    static void null(ExtQVariant&) {}
    static void boolean(ExtQVariant& n, bool value) { n.scalar = QVariant(value); }

    static void integer(ExtQVariant& n, int64_t v)
    {
        if (v >= INT32_MIN && v <= INT32_MAX)
            n.scalar = QVariant(int(v));
        else
            n.scalar = QVariant(qlonglong(v));
    }

    static void real(ExtQVariant& n, double value) { n.scalar = QVariant(value); }

    // Binary texts are stored as they are.
    void text(ExtQVariant& n, std::string_view v)
    {
        if (isAscii(v.data(), v.size()))
            n.scalar = cache.variant(v.data(), int(v.size()));
        else
            n.scalar = QVariant(fromUtf8(v.data(), int(v.size())));
    }

    static void list(ExtQVariant& n, unsigned count, size_t bytesLeft)
    {
        n.kind = ExtQVariant::List;
        // The count comes from outside: every value takes at least one byte,
        // so the data left bounds what is worth reserving.
        n.itemList.reserve(int(std::min<size_t>(count, std::min<size_t>(bytesLeft, size_t(INT_MAX / 16)))));
    }

    ExtQVariant& item(ExtQVariant& list)
    {
        list.itemList.append(empty);
        return list.itemList.last();
    }

    static void dropItem(ExtQVariant& list) { list.itemList.removeLast(); }
    static void map(ExtQVariant& n) { n.kind = ExtQVariant::Map; }

    ExtQVariant* member(ExtQVariant& map, std::string_view key) { return add(map, rawText(key, cache)); }

    // A key written as a number or a word is named by its text.
    ExtQVariant* member(ExtQVariant& map, const ExtQVariant& key)
    {
        const QVariant& v = key.scalar;
        QString name;
        switch (key.kind == ExtQVariant::Scalar ? v.userType() : QMetaType::UnknownType) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            name = QString::number(v.toLongLong());
            break;
        case QMetaType::Double:
            name = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            break;
        case QMetaType::Bool:
            name = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            break;
        default:
            name = QString(QLatin1String(""));
            break;
        }
        return add(map, name);
    }

private:
    static ExtQVariant* add(ExtQVariant& map, const QString& name)
    {
        if (map.memberMap.contains(name))
            return nullptr;
        auto it = map.memberMap.insert(name, ExtQVariant());
        map.keyOrder.append(name);
        return &it.value();
    }

    TextCache cache;
    const ExtQVariant& empty = ExtQVariant::sharedEmpty();
};

Result fromParse(JsonTreeParse::Result r)
{
    switch (r) {
    case JsonTreeParse::Done:
        return Done;
    case JsonTreeParse::Refused:
        return NeedsTree;
    default:
        return TooDeep;
    }
}

} // namespace

Result readYaml(const char* text, ExtQVariant& out, std::vector<JsonTreeDiagnostic>* notes,
                void (*consumed)(void*, const char*), void* context)
{
    TextBuilder builder(&out);
    JsonTreeParse::TextParser<TextBuilder> parser(builder, builder.top(), notes);
    builder.watch(&parser);
    if (consumed)
        parser.onConsumed(consumed, context);
    return fromParse(parser.read(text));
}

Result readUbjson(const char* begin, const char* end, ExtQVariant& out, bool* cut)
{
    // Big-endian, as the files are written.
    JsonTreeParse::ByteCursor bytes;
    bytes.pos = begin;
    bytes.end = end;
    BinaryBuilder builder;
    const Result result = fromParse(JsonTreeParse::readBinary(builder, bytes, out));
    if (cut)
        *cut = bytes.overflow;
    return result;
}

} // namespace ExtQVariantReader
