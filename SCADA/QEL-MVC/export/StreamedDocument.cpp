#include "export/StreamedDocument.h"

#include <YamlMemberWriter.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

bool isNullText(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar && node.scalar.userType() == QMetaType::QString
           && node.scalar.toString().isNull();
}

} // namespace

// Appends to a byte array through a raw pointer: the room is checked per
// piece, the array's size set once at the end (items are many small pieces).
class ByteCursor
{
public:
    explicit ByteCursor(QByteArray& out) : m_out(out), m_at(out.size()) {}
    ~ByteCursor() { m_out.resize(m_at); }
    ByteCursor(const ByteCursor&) = delete;
    ByteCursor& operator=(const ByteCursor&) = delete;

    // Room for size more bytes, to be written at the pointer given.
    char* grab(int size)
    {
        if (m_capacity - m_at < size)
            grow(size);
        char* at = m_data + m_at;
        m_at += size;
        return at;
    }
    void append(const char* bytes, int size) { std::memcpy(grab(size), bytes, size_t(size)); }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    void append(char c) { *grab(1) = c; }

private:
    // Nothing else writes the array while the cursor lives: its data and
    // room are taken once, and again only after it grew. Kept out of line,
    // so that grab() stays small enough to be made part of its callers.
    Q_NEVER_INLINE void grow(int size)
    {
        // What is written beyond the array's size survives a reallocation
        // only once it is inside the size.
        m_out.resize(m_at);
        // A shared array would be copied by data() to its size alone.
        if (m_out.capacity() - m_at < size || !m_out.isDetached())
            m_out.reserve(std::max(m_at + size, 2 * m_at + 256));
        m_data = m_out.data();
        m_capacity = m_out.capacity();
    }

    QByteArray& m_out;
    int m_at;
    char* m_data = nullptr;
    int m_capacity = 0;
};

namespace {

// 'x' and a byte below 254, 'X' and four bytes from there on.
template <typename Out>
void appendCount(Out& out, char shortMarker, char longMarker, int count)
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

// Appends what a writer for devices gives to bytes.
template <typename Write>
void appendWritten(QByteArray& bytes, Write write)
{
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly | QIODevice::Append);
    write(&device);
}

const QByteArray lineEnd = QByteArrayLiteral("\r\n");

// So many remembered values at most: texts that never repeat do not pile up.
constexpr int maxRememberedScalars = 1 << 16;

} // namespace

namespace {

void appendBigEndian(ByteCursor& out, quint64 bits, int size)
{
    char* at = out.grab(size);
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        *at++ = char(static_cast<unsigned char>((bits >> shift) & 0xFF));
}

void appendUbjsonDouble(ByteCursor& out, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.append('D');
    appendBigEndian(out, bits, 8);
}

// Hints of the binary form by their index in ubjsonTypeNames().
enum { NoHint = 0, BoolHint = 1, ByteHint = 2, Int16Hint = 3, IntHint = 4, Int64Hint = 5, StringHint = 6, FloatHint = 7,
       DoubleHint = 8 };

// A text the YAML writer gives back as it is: word characters, not too
// long, not true or false (one that reads as a number goes out as it is too).
bool isPlainWord(const QString& text)
{
    const int n = text.size();
    if (n == 0 || n > 24)
        return false;
    const QChar* units = text.constData();
    for (int i = 0; i < n; ++i) {
        const ushort c = units[i].unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    }
    return text != QLatin1String("true") && text != QLatin1String("false");
}

// A plain word no number reading takes: starting with a letter other than
// those of "inf" and "nan", or with an underscore.
bool isPlainName(const QString& text)
{
    if (text.isEmpty())
        return false;
    const ushort first = text.at(0).unicode();
    if (first == 'i' || first == 'I' || first == 'n' || first == 'N' || (first >= '0' && first <= '9'))
        return false;
    return isPlainWord(text);
}

void appendLatin1(ByteCursor& out, const QString& text)
{
    char* bytes = out.grab(text.size());
    const QChar* units = text.constData();
    for (int i = 0; i < text.size(); ++i)
        bytes[i] = char(units[i].unicode());
}

template <typename Number>
void appendDigits(ByteCursor& out, Number value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, int(end.ptr - digits));
}

// The forms of the commonest cells, written as the document writers write
// them; false for any other value.
bool appendCommonScalar(const QVariant& v, int type, int hint, ByteCursor& yaml, ByteCursor& ubjson)
{
    switch (type) {
    case QMetaType::UnknownType:
        yaml.append('~');
        ubjson.append(hint == BoolHint ? 'F' : 'Z');
        return true;
    case QMetaType::Bool: {
        const bool value = v.toBool();
        if (value)
            yaml.append("true", 4);
        else
            yaml.append("false", 5);
        ubjson.append(value ? 'T' : 'F');
        return true;
    }
    case QMetaType::Int: {
        const int value = v.toInt();
        switch (hint) {
        case NoHint:
        case DoubleHint:
            appendUbjsonDouble(ubjson, double(value));
            break;
        case BoolHint:
            ubjson.append(value != 0 ? 'T' : 'F');
            break;
        case IntHint:
        case Int64Hint:
            ubjson.append('I');
            appendBigEndian(ubjson, quint32(value), 4);
            break;
        case Int16Hint:
            ubjson.append('i');
            appendBigEndian(ubjson, quint32(value) & 0xFFFF, 2);
            break;
        case ByteHint:
            ubjson.append('B');
            ubjson.append(char(static_cast<unsigned char>(quint32(value) & 0xFF)));
            break;
        case FloatHint: {
            const float single = float(value);
            quint32 bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            ubjson.append('d');
            appendBigEndian(ubjson, bits, 4);
            break;
        }
        default:
            return false;
        }
        appendDigits(yaml, value);
        return true;
    }
    case QMetaType::QString: {
        const QString* text = static_cast<const QString*>(v.constData());
        // Without a hint the binary form takes a text that reads as a
        // number for the number; a string hint keeps every text a string.
        const bool plain = hint == StringHint ? isPlainWord(*text) : hint == NoHint && isPlainName(*text);
        if (!plain)
            return false;
        appendLatin1(yaml, *text);
        ubjson.append('s');
        ubjson.append(char(text->size() + 1));
        appendLatin1(ubjson, *text);
        ubjson.append('\0');
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void ScalarForms::appendScalar(const ExtQVariant& node, QByteArray& yaml, QByteArray& ubjson)
{
    ByteCursor yamlOut(yaml);
    ByteCursor ubjsonOut(ubjson);
    writeScalar(node, yamlOut, ubjsonOut);
}

void ScalarForms::writeScalar(const ExtQVariant& node, ByteCursor& yaml, ByteCursor& ubjson)
{
    const QVariant& v = node.scalar;
    int type = v.userType();
    const bool nullText = type == QMetaType::QString && static_cast<const QString*>(v.constData())->isNull();
    if (nullText)
        type = QMetaType::UnknownType;
    if (appendCommonScalar(v, type, node.valueHint, yaml, ubjson))
        return;
    const bool number = type == QMetaType::Double || type == QMetaType::Float;
    NumberKey numberKey{node.valueHint, type, 0};
    if (number) {
        const double value = v.toDouble();
        std::memcpy(&numberKey.bits, &value, sizeof value);
        const auto found = m_numbers.constFind(numberKey);
        if (found != m_numbers.constEnd()) {
            yaml.append(found->yaml);
            ubjson.append(found->ubjson);
            return;
        }
    }
    bool cached = !number;
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        break;
    default:
        cached = false;
    }
    // Numbers go by their bits: the text of -0 is that of 0.
    ScalarKey key{node.valueHint, type, QString()};
    if (cached && type != QMetaType::UnknownType)
        key.text = v.toString();
    if (cached) {
        const auto found = m_scalars.constFind(key);
        if (found != m_scalars.constEnd()) {
            yaml.append(found->yaml);
            ubjson.append(found->ubjson);
            return;
        }
    }
    ExtQVariant plain;
    if (!nullText)
        plain.scalar = v;
    plain.valueHint = node.valueHint;
    Forms forms;
    // "- " and the line end around the item's text.
    appendWritten(forms.yaml, [&](QIODevice* device) { writeYamlItem(device, plain, 0); });
    forms.yaml = forms.yaml.mid(2, forms.yaml.size() - 4);
    forms.ubjson = ubjsonOf(plain);
    yaml.append(forms.yaml);
    ubjson.append(forms.ubjson);
    if (number && m_numbers.size() < maxRememberedScalars)
        m_numbers.insert(numberKey, forms);
    else if (cached && m_scalars.size() < maxRememberedScalars)
        m_scalars.insert(key, forms);
}

const ScalarForms::Forms& ScalarForms::key(const QString& key, int position)
{
    if (position < int(m_placedKeys.size()) && m_placedKeys[size_t(position)].forms) {
        // Rows give the same key texts, mostly the very same strings.
        const QString& placed = m_placedKeys[size_t(position)].key;
        if ((placed.constData() == key.constData() && placed.size() == key.size()) || placed == key)
            return *m_placedKeys[size_t(position)].forms;
    }
    auto found = m_keys.find(key);
    if (found == m_keys.end()) {
        Forms forms;
        appendWritten(forms.yaml, [&](QIODevice* device) { writeYamlMemberKey(device, key, 0); });
        forms.yaml.chop(lineEnd.size());
        forms.ubjson = ubjsonKey(key);
        found = m_keys.insert(key, forms);
        // A new node may move the others: the places are looked up again.
        m_placedKeys.clear();
    }
    if (position >= int(m_placedKeys.size()))
        m_placedKeys.resize(size_t(position) + 1, PlacedKey{QString(), nullptr, -1, Forms()});
    m_placedKeys[size_t(position)] = PlacedKey{key, &*found, -1, Forms()};
    return *found;
}

const ScalarForms::Forms& ScalarForms::indentedKey(const QString& key, int position, int indent)
{
    const Forms& plain = this->key(key, position);
    PlacedKey& placed = m_placedKeys[size_t(position)];
    if (placed.indent != indent) {
        placed.indented.yaml = QByteArray(2 * indent, ' ') + plain.yaml;
        placed.indented.ubjson = plain.ubjson;
        placed.indent = indent;
    }
    return placed.indented;
}

void FlatMap::set(const QString& key, ExtQVariant value)
{
    for (Member& member : m_members) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    add(key, std::move(value));
}

ExtQVariant FlatMap::toTree() const
{
    ExtQVariant map;
    map.setKind(ExtQVariant::Map);
    for (const Member& member : m_members)
        map[member.key] = member.value;
    return map;
}

void FlatMap::writeItem(QByteArray& yaml, QByteArray& ubjson, int indent, ScalarForms& forms) const
{
    // Flat: scalars and lists of scalars only; a list gives the map lines of its own.
    bool flat = true;
    bool allScalars = true;
    for (const Member& member : m_members) {
        if (member.value.kind == ExtQVariant::Scalar)
            continue;
        allScalars = false;
        flat = member.value.kind == ExtQVariant::List;
        for (const ExtQVariant& item : member.value.itemList)
            flat = flat && item.kind == ExtQVariant::Scalar;
        if (!flat)
            break;
    }
    if (!flat) {
        ExtQVariant tree = toTree();
        nullTextsToNull(tree);
        appendWritten(yaml, [&](QIODevice* device) { writeYamlItem(device, tree, indent); });
        ubjson += ubjsonOf(tree);
        return;
    }

    // Written inline as the whole tree would be: a few scalars only.
    const bool inlineMap = allScalars && m_members.size() <= 5;
    ByteCursor yamlOut(yaml);
    ByteCursor ubjsonOut(ubjson);
    appendCount(ubjsonOut, 'o', 'O', int(m_members.size()));
    std::memset(yamlOut.grab(2 * indent), ' ', size_t(2 * indent));
    if (inlineMap)
        yamlOut.append("- {", 3);
    else
        yamlOut.append("- \r\n", 4);
    int position = 0;
    for (const Member& member : m_members) {
        const bool first = position == 0;
        const ScalarForms::Forms& key = inlineMap ? forms.key(member.key, position)
                                                  : forms.indentedKey(member.key, position, indent + 1);
        ++position;
        if (inlineMap && !first)
            yamlOut.append(", ", 2);
        yamlOut.append(key.yaml);
        ubjsonOut.append(key.ubjson);
        if (member.value.kind == ExtQVariant::Scalar) {
            forms.writeScalar(member.value, yamlOut, ubjsonOut);
        } else {
            const QList<ExtQVariant>& items = member.value.itemList;
            appendCount(ubjsonOut, 'a', 'A', items.size());
            yamlOut.append('[');
            for (int i = 0; i < items.size(); ++i) {
                if (i > 0)
                    yamlOut.append(", ", 2);
                forms.writeScalar(items.at(i), yamlOut, ubjsonOut);
            }
            yamlOut.append(']');
        }
        if (!inlineMap)
            yamlOut.append("\r\n", 2);
    }
    if (inlineMap)
        yamlOut.append("}\r\n", 3);
}

void NodeBytes::addMember(const QString& key, const ExtQVariant& value, int indent)
{
    withNullsMade(value, [&](const ExtQVariant& node) {
        appendWritten(yaml, [&](QIODevice* device) { writeYamlMember(device, key, node, indent); });
        ubjson += ubjsonKey(key);
        ubjson += ubjsonOf(node);
    });
    ++count;
}

void NodeBytes::addListMember(const QString& key, const NodeBytes& items, int indent)
{
    if (items.count == 0) {
        ExtQVariant empty;
        empty.setKind(ExtQVariant::List);
        addMember(key, empty, indent);
        return;
    }
    appendWritten(yaml, [&](QIODevice* device) { writeYamlMemberKey(device, key, indent); });
    yaml += items.yaml;
    ubjson += ubjsonKey(key);
    appendCount(ubjson, 'a', 'A', items.count);
    ubjson += items.ubjson;
    ++count;
}

void NodeBytes::addListOrNullMember(const QString& key, const NodeBytes& items, int indent)
{
    if (items.count == 0)
        addMember(key, ExtQVariant(), indent);
    else
        addListMember(key, items, indent);
}

void NodeBytes::addItem(const ExtQVariant& item, int indent)
{
    withNullsMade(item, [&](const ExtQVariant& node) {
        appendWritten(yaml, [&](QIODevice* device) { writeYamlItem(device, node, indent); });
        ubjson += ubjsonOf(node);
    });
    ++count;
}

void NodeBytes::addMapItem(const NodeBytes& members, int indent)
{
    appendWritten(yaml, [&](QIODevice* device) { writeYamlItemDash(device, indent); });
    yaml += members.yaml;
    appendCount(ubjson, 'o', 'O', members.count);
    ubjson += members.ubjson;
    ++count;
}

namespace {

void writeMapItemEndingInList(QByteArray& yaml, QByteArray& ubjson, const ExtQVariant& first, const QString& key,
                              const NodeBytes& items, bool emptyIsNull, int indent)
{
    NodeBytes head;
    for (const QString& member : first.writtenKeys())
        head.addMember(member, first.value(member), indent + 1);
    if (items.count == 0) {
        if (emptyIsNull)
            head.addListOrNullMember(key, items, indent + 1);
        else
            head.addListMember(key, items, indent + 1);
    }
    appendWritten(yaml, [&](QIODevice* device) { writeYamlItemDash(device, indent); });
    yaml += head.yaml;
    appendCount(ubjson, 'o', 'O', items.count == 0 ? head.count : head.count + 1);
    ubjson += head.ubjson;
    if (items.count == 0)
        return;
    appendWritten(yaml, [&](QIODevice* device) { writeYamlMemberKey(device, key, indent + 1); });
    yaml += items.yaml;
    ubjson += ubjsonKey(key);
    appendCount(ubjson, 'a', 'A', items.count);
    ubjson += items.ubjson;
}

} // namespace

void NodeBytes::addMapItem(const ExtQVariant& first, const QString& key, const NodeBytes& items, bool emptyIsNull,
                           int indent)
{
    writeMapItemEndingInList(yaml, ubjson, first, key, items, emptyIsNull, indent);
    ++count;
}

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
    m_expectedItems = 0;
    m_listYamlStart = m_yaml.size();
}

// A list of maps is never written inline: its items have lines of their own.
void StreamedDocument::openListLine()
{
    if (m_itemCount == 0)
        writeYamlMemberKey(&m_yamlDevice, m_listKey, 0);
}

void StreamedDocument::addItem(const ExtQVariant& item)
{
    openListLine();
    withNullsMade(item, [&](const ExtQVariant& node) {
        writeYamlItem(&m_yamlDevice, node, 1);
        node.writeUbjson(m_itemStream);
    });
    ++m_itemCount;
}

void StreamedDocument::addItem(const FlatMap& item)
{
    openListLine();
    // Straight into both buffers; their devices write on from the new ends.
    item.writeItem(m_yaml, m_items, 1, m_forms);
    m_yamlDevice.seek(m_yaml.size());
    m_itemDevice.seek(m_items.size());
    ++m_itemCount;
    makeRoomForExpectedItems();
}

void StreamedDocument::addMapItem(const NodeBytes& members)
{
    openListLine();
    writeYamlItemDash(&m_yamlDevice, 1);
    m_yamlDevice.write(members.yaml);
    appendCount(m_items, 'o', 'O', members.count);
    m_items += members.ubjson;
    m_itemDevice.seek(m_items.size());
    ++m_itemCount;
}

void StreamedDocument::addMapItem(const ExtQVariant& first, const QString& key, const NodeBytes& items)
{
    openListLine();
    writeMapItemEndingInList(m_yaml, m_items, first, key, items, false, 1);
    m_yamlDevice.seek(m_yaml.size());
    m_itemDevice.seek(m_items.size());
    ++m_itemCount;
}

// Long lists grow the buffers by so much that every growth copies them:
// once the first items show their size, room is made for all.
void StreamedDocument::makeRoomForExpectedItems()
{
    constexpr int sampleItems = 64;
    if (m_itemCount != sampleItems || m_expectedItems <= 2 * sampleItems)
        return;
    const double share = 1.1 * double(m_expectedItems - sampleItems) / sampleItems;
    const double yaml = m_yaml.size() + share * (m_yaml.size() - m_listYamlStart);
    const double items = m_items.size() + share * m_items.size();
    // Beyond what a byte array holds the buffers grow as they would have.
    constexpr double most = double(std::numeric_limits<int>::max() / 2);
    if (yaml < most && items < most) {
        m_yaml.reserve(int(yaml));
        m_items.reserve(int(items));
    }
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
    // The items stay where they are: a piece of their own.
    m_ubjsonPieces << m_ubjson << m_items;
    m_ubjson = QByteArray();
    m_items = QByteArray();
    m_itemDevice.seek(0);
    ++m_members;
}

void StreamedDocument::finish(QByteArray& yaml, QByteArrayList& ubjson)
{
    closeList();
    yaml = m_yaml;
    QByteArray count;
    appendCount(count, 'o', 'O', m_members);
    ubjson.clear();
    ubjson.reserve(m_ubjsonPieces.size() + 2);
    ubjson << count;
    for (const QByteArray& piece : qAsConst(m_ubjsonPieces)) {
        if (!piece.isEmpty())
            ubjson << piece;
    }
    if (!m_ubjson.isEmpty())
        ubjson << m_ubjson;
    m_yaml.clear();
    m_yamlDevice.seek(0);
    m_ubjsonPieces.clear();
    m_ubjson.clear();
    m_members = 0;
}

void StreamedDocument::finish(QByteArray& yaml, QByteArray& ubjson)
{
    QByteArrayList pieces;
    finish(yaml, pieces);
    ubjson = pieces.join();
}
