// YAML and JSON text forms of a document.
#include "ExtQVariant.h"
#include "ExtQVariantMembers.h"
#include "YamlMemberWriter.h"

#include <QIODevice>
#include <QSet>
#include <QStringView>

#include <charconv>
#include <cmath>

namespace {

const QLatin1String lineEnd("\r\n");

// Unknown kinds are written as null, so every walked member has a value.
int writtenKind(const ExtQVariant& node)
{
    return (node.kind == ExtQVariant::List || node.kind == ExtQVariant::Map) ? node.kind : ExtQVariant::Scalar;
}

bool writtenSimple(const ExtQVariant& node)
{
    switch (writtenKind(node)) {
    case ExtQVariant::List:
        for (const ExtQVariant& item : node.itemList) {
            if (writtenKind(item) != ExtQVariant::Scalar)
                return false;
        }
        return true;
    case ExtQVariant::Map:
        if (node.memberMap.size() > 5)
            return false;
        for (const ExtQVariant& member : node.memberMap) {
            if (writtenKind(member) != ExtQVariant::Scalar)
                return false;
        }
        return true;
    default:
        return true;
    }
}

bool isWordChar(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// "true" or "false": the sizes first, texts of other sizes are never compared.
bool isBoolWord(const QString& s)
{
    const int n = s.size();
    return (n == 4 && s == QLatin1String("true")) || (n == 5 && s == QLatin1String("false"));
}

bool isDigitChar(ushort c)
{
    return c >= '0' && c <= '9';
}

// A number text that both this reader and other YAML readers take back as
// the same plain scalar.
bool isPlainNumberText(const QString& s)
{
    const int n = s.size();
    if (n == 0)
        return false;
    const ushort first = s.at(0).unicode();
    if (!isWordChar(first) && first != '-')
        return false;
    if (first == '-' && (n == 1 || s.at(1).unicode() == '-'))
        return false;
    for (int i = 0; i < n; ++i) {
        const ushort c = s.at(i).unicode();
        if (isWordChar(c) || c == '-' || c == '+')
            continue;
        if (c == '.' && i + 1 < n && isDigitChar(s.at(i + 1).unicode()))
            continue;
        return false;
    }
    return !isBoolWord(s);
}

// Where the text goes: a QString the caller keeps, or a device that receives
// it as UTF-8 in pieces, so that a long text is never held twice in memory.
class TextSink
{
public:
    explicit TextSink(QString& target)
        : text(&target)
    {
    }
    explicit TextSink(QIODevice* target)
        : text(&pending)
        , device(target)
    {
        // A document goes out in many small pieces: each takes over the
        // room the one before gave back instead of growing its own.
        pending.swap(spareText());
    }
    ~TextSink()
    {
        if (!device)
            return;
        pending.resize(0);
        if (pending.capacity() <= 2 * Chunk)
            pending.swap(spareText());
    }
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    void append(QLatin1String s)
    {
        text->append(s);
        spill();
    }
    void append(QChar c)
    {
        text->append(c);
        spill();
    }
    void append(const QString& s) { append(s.constData(), s.size()); }
    void append(const QChar* s, int n)
    {
        if (!device) {
            text->append(s, n);
            return;
        }
        while (n > 0) {
            const int part = qMin(n, qMax(1, Chunk - pending.size()));
            pending.append(s, part);
            s += part;
            n -= part;
            spill();
        }
    }

    // Hands the rest to the device; false when any write failed.
    bool finish()
    {
        if (device)
            flush(pending.size());
        return !failed;
    }

private:
    static constexpr int Chunk = 1 << 16;

    void spill()
    {
        if (!device || pending.size() < Chunk)
            return;
        // A surrogate pair converts to UTF-8 only as a whole: a high half at
        // the end waits for its low half.
        int n = pending.size();
        if (pending.at(n - 1).isHighSurrogate())
            --n;
        flush(n);
    }

    static QString& spareText()
    {
        static thread_local QString spare;
        return spare;
    }

    void flush(int n)
    {
        if (n <= 0)
            return;
        // ASCII is its own UTF-8: copied into a kept buffer, not converted.
        const QChar* chars = pending.constData();
        int ascii = 0;
        while (ascii < n && chars[ascii].unicode() < 0x80)
            ++ascii;
        if (ascii == n) {
            static thread_local QByteArray spareBytes;
            spareBytes.resize(n);
            char* out = spareBytes.data();
            for (int i = 0; i < n; ++i)
                out[i] = char(chars[i].unicode());
            if (!failed && device->write(out, n) != n)
                failed = true;
        } else {
            const QByteArray bytes = QStringView(pending).left(n).toUtf8();
            if (!failed && device->write(bytes) != bytes.size())
                failed = true;
        }
        pending.remove(0, n);
    }

    QString* text;
    QString pending;
    QIODevice* device = nullptr;
    bool failed = false;
};

template <typename Sink>
void appendUnicodeEscape(Sink& out, ushort c)
{
    static const char hex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
    out.append(QLatin1String(escape, 6));
}

// Characters that must not appear raw in a quoted YAML scalar: controls,
// line separators that YAML folds, non-characters, unpaired surrogates.
bool needsYamlEscape(const QString& s, int i)
{
    const ushort c = s.at(i).unicode();
    if (c < 0x20)
        return c != '\t';
    if ((c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF)
        return true;
    if (QChar::isHighSurrogate(c))
        return !(i + 1 < s.size() && s.at(i + 1).isLowSurrogate());
    if (QChar::isLowSurrogate(c))
        return !(i > 0 && s.at(i - 1).isHighSurrogate());
    return false;
}

// Writes s quoted; escapeAt(i, escape, unicode) says whether character i is
// escaped, by the text in escape or, with unicode set, as \uXXXX. The
// characters between escapes go out as whole runs, not one by one.
template <typename Sink, typename EscapeAt>
void writeEscaped(Sink& out, const QString& s, EscapeAt escapeAt)
{
    const int n = s.size();
    const QChar* data = s.constData();
    out.append(QLatin1Char('"'));
    int run = 0;
    for (int i = 0; i < n; ++i) {
        QLatin1String escape;
        bool unicode = false;
        if (!escapeAt(i, escape, unicode))
            continue;
        out.append(data + run, i - run);
        if (unicode)
            appendUnicodeEscape(out, data[i].unicode());
        else
            out.append(escape);
        run = i + 1;
    }
    out.append(data + run, n - run);
    out.append(QLatin1Char('"'));
}

template <typename Sink>
void writeQuoted(Sink& out, const QString& s)
{
    const int n = s.size();
    // The reader trims white space at both ends and takes "~", "true" and
    // "false" for null and bools even when quoted: escape the characters
    // that would be lost that way.
    const bool keyword = s == QLatin1String("~") || s == QLatin1String("true") || s == QLatin1String("false");
    const QChar* data = s.constData();
    writeEscaped(out, s, [&](int i, QLatin1String& escape, bool& unicode) {
        const QChar ch = data[i];
        const ushort c = ch.unicode();
        const bool atEnd = i == 0 || i == n - 1;
        if (c > 0x20 && c < 0x7F && c != '\\' && c != '"' && !(keyword && i == 0))
            return false; // printable ASCII: the common case, never escaped
        if (c == '\\')
            escape = QLatin1String("\\\\");
        else if (c == '"')
            escape = QLatin1String("\\\"");
        else if (c == '\r')
            escape = QLatin1String("\\r");
        else if (c == '\n')
            escape = QLatin1String("\\n");
        else if ((keyword && i == 0) || (atEnd && ch.isSpace()) || (i == 0 && c == 0xFEFF) || needsYamlEscape(s, i))
            unicode = true;
        else
            return false;
        return true;
    });
}

void writeJsonString(TextSink& out, const QString& s)
{
    const QChar* data = s.constData();
    writeEscaped(out, s, [&](int i, QLatin1String& escape, bool& unicode) {
        const ushort c = data[i].unicode();
        switch (c) {
        case '"':
            escape = QLatin1String("\\\"");
            return true;
        case '\\':
            escape = QLatin1String("\\\\");
            return true;
        case '\n':
            escape = QLatin1String("\\n");
            return true;
        case '\r':
            escape = QLatin1String("\\r");
            return true;
        case '\t':
            escape = QLatin1String("\\t");
            return true;
        default:
            unicode = c < 0x20 || ((QChar::isHighSurrogate(c) || QChar::isLowSurrogate(c)) && needsYamlEscape(s, i));
            return unicode;
        }
    });
}

bool isPlainWord(const QString& s)
{
    if (s.size() > 24 || s.isEmpty())
        return false;
    for (const QChar ch : s) {
        if (!isWordChar(ch.unicode()))
            return false;
    }
    return !isBoolWord(s);
}

template <typename Sink>
void writeKeyText(Sink& out, const QString& s)
{
    if (isPlainWord(s))
        out.append(s);
    else
        writeQuoted(out, s);
}

bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

template <typename Sink, typename Number>
void appendNumber(Sink& out, Number value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(QLatin1String(digits, int(end.ptr - digits)));
}

// False for a text no number reading takes: one that starts with a letter
// other than those of "inf" and "nan", or with an underscore.
bool mayReadAsNumber(const QString& s)
{
    const ushort first = s.at(0).unicode();
    if (first == '_')
        return false;
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))
        return first == 'i' || first == 'I' || first == 'n' || first == 'N';
    return true;
}

template <typename Sink>
void writeYamlScalar(const QVariant& v, Sink& out);

void writeScalar(const ExtQVariant& node, TextSink& out, bool json)
{
    const QVariant& v = node.scalar;
    if (node.kind != ExtQVariant::Scalar || !v.isValid()) {
        out.append(json ? QLatin1String("null") : QLatin1String("~"));
        return;
    }
    if (!json) {
        writeYamlScalar(v, out);
        return;
    }
    const int type = v.userType();
    if (type == QMetaType::Bool) {
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    }
    if (isNumberType(type)) {
        const double d = v.toDouble();
        if (std::isfinite(d)) {
            out.append(v.toString());
            return;
        }
    }
    writeJsonString(out, v.toString());
}

// A valid scalar in YAML.
template <typename Sink>
void writeYamlScalar(const QVariant& v, Sink& out)
{
    const int type = v.userType();
    if (type == QMetaType::Bool) {
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    }
    // Whole numbers are written as their digits, as toString gives them.
    if (type == QMetaType::Int || type == QMetaType::LongLong) {
        appendNumber(out, v.toLongLong());
        return;
    }
    if (type == QMetaType::UInt || type == QMetaType::ULongLong) {
        appendNumber(out, v.toULongLong());
        return;
    }
    const QString text = v.toString();
    // The cheap text test first: a long text is not converted to a number.
    if (isPlainNumberText(text) && mayReadAsNumber(text)) {
        bool number = false;
        v.toDouble(&number);
        if (number) {
            out.append(text);
            return;
        }
    }
    writeKeyText(out, text);
}

// UTF-8 bytes made in place, for writers that put out many small pieces.
class ByteSink
{
public:
    explicit ByteSink(QByteArray& target)
        : bytes(target)
    {
    }
    void append(QLatin1String s) { bytes.append(s.data(), s.size()); }
    void append(QChar c) { append(&c, 1); }
    void append(const QString& s) { append(s.constData(), s.size()); }
    // Quoted texts go out in runs that never part a surrogate pair.
    void append(const QChar* s, int n)
    {
        int ascii = 0;
        while (ascii < n && s[ascii].unicode() < 0x80)
            ++ascii;
        const int start = bytes.size();
        bytes.resize(start + ascii);
        char* out = bytes.data() + start;
        for (int i = 0; i < ascii; ++i)
            out[i] = char(s[i].unicode());
        if (ascii < n)
            bytes.append(QStringView(s + ascii, n - ascii).toUtf8());
    }

private:
    QByteArray& bytes;
};

void appendIndent(TextSink& out, int indent)
{
    // Two spaces a level, put in as one run rather than a level at a time.
    static const char spaces[] = "                                                                ";
    constexpr int levels = int(sizeof spaces - 1) / 2;
    while (indent > 0) {
        const int step = indent < levels ? indent : levels;
        out.append(QLatin1String(spaces, 2 * step));
        indent -= step;
    }
}

void appendKey(TextSink& out, const QString& key, bool json)
{
    if (json)
        writeJsonString(out, key);
    else
        writeKeyText(out, key);
    out.append(QLatin1String(": "));
}

void writeNode(const ExtQVariant& node, TextSink& out, bool json, int indent)
{
    const int k = writtenKind(node);
    if (k == ExtQVariant::Scalar) {
        writeScalar(node, out, json);
        return;
    }

    if (k == ExtQVariant::List) {
        const QList<ExtQVariant>& items = node.itemList;
        if (writtenSimple(node)) {
            out.append(QLatin1Char('['));
            for (int i = 0; i < items.size(); ++i) {
                if (i > 0)
                    out.append(QLatin1String(", "));
                writeNode(items.at(i), out, json, indent + 1);
            }
            out.append(QLatin1Char(']'));
            return;
        }
        if (json) {
            out.append(QLatin1Char('['));
            out.append(lineEnd);
        }
        const int n = items.size();
        for (int i = 0; i < n; ++i) {
            const ExtQVariant& item = items.at(i);
            appendIndent(out, indent);
            bool ownLine = false;
            if (!json) {
                out.append(QLatin1String("- "));
                if (!writtenSimple(item)) {
                    out.append(lineEnd);
                    ownLine = true;
                }
            }
            writeNode(item, out, json, indent + 1);
            if (!ownLine) {
                if (json && i < n - 1)
                    out.append(QLatin1Char(','));
                out.append(lineEnd);
            }
        }
        if (json) {
            appendIndent(out, indent);
            out.append(QLatin1Char(']'));
            out.append(lineEnd);
        }
        return;
    }

    WrittenMembers members;
    writtenMembers(node, members);
    if (!json && writtenSimple(node)) {
        out.append(QLatin1Char('{'));
        for (int i = 0; i < members.size(); ++i) {
            if (i > 0)
                out.append(QLatin1String(", "));
            appendKey(out, *members.at(i).key, false);
            writeNode(*members.at(i).value, out, false, indent + 1);
        }
        out.append(QLatin1Char('}'));
        return;
    }
    if (json) {
        out.append(QLatin1Char('{'));
        out.append(lineEnd);
    }
    const int m = members.size();
    for (int i = 0; i < m; ++i) {
        const ExtQVariant& member = *members.at(i).value;
        appendIndent(out, indent);
        appendKey(out, *members.at(i).key, json);
        bool ownLine = false;
        if (!json && !writtenSimple(member)) {
            out.append(lineEnd);
            ownLine = true;
        }
        writeNode(member, out, json, indent + 1);
        if (!ownLine) {
            if (json && i < m - 1)
                out.append(QLatin1Char(','));
            out.append(lineEnd);
        }
    }
    if (json) {
        appendIndent(out, indent);
        out.append(QLatin1Char('}'));
        out.append(lineEnd);
    }
}

} // namespace

bool yamlWritesInline(const ExtQVariant& node)
{
    return writtenSimple(node);
}

namespace {

// One member or item: its head at indent, then the value inline or on lines
// of its own below it.
template <typename Head>
bool writeYamlPiece(QIODevice* device, const ExtQVariant& value, int indent, Head head)
{
    TextSink sink(device);
    appendIndent(sink, indent);
    head(sink);
    const bool ownLines = !writtenSimple(value);
    if (ownLines)
        sink.append(lineEnd);
    writeNode(value, sink, false, indent + 1);
    if (!ownLines)
        sink.append(lineEnd);
    return sink.finish();
}

} // namespace

bool writeYamlMember(QIODevice* device, const QString& key, const ExtQVariant& value, int indent)
{
    return writeYamlPiece(device, value, indent, [&key](TextSink& sink) { appendKey(sink, key, false); });
}

bool writeYamlItem(QIODevice* device, const ExtQVariant& item, int indent)
{
    return writeYamlPiece(device, item, indent, [](TextSink& sink) { sink.append(QLatin1String("- ")); });
}

bool writeYamlMemberKey(QIODevice* device, const QString& key, int indent)
{
    TextSink sink(device);
    appendIndent(sink, indent);
    appendKey(sink, key, false);
    sink.append(lineEnd);
    return sink.finish();
}

bool writeYamlItemDash(QIODevice* device, int indent)
{
    TextSink sink(device);
    appendIndent(sink, indent);
    sink.append(QLatin1String("- "));
    sink.append(lineEnd);
    return sink.finish();
}

void appendYamlScalar(QByteArray& out, const QVariant& value)
{
    if (!value.isValid()) {
        out.append('~');
        return;
    }
    ByteSink sink(out);
    writeYamlScalar(value, sink);
}

QString quoteIfNeeded(const QString& s)
{
    if (isPlainWord(s))
        return s;
    QString out;
    out.reserve(s.size() + 8);
    TextSink sink(out);
    writeQuoted(sink, s);
    return out;
}

bool ExtQVariant::writeText(QString& out, bool json, int indent) const
{
    TextSink sink(out);
    writeNode(*this, sink, json, indent);
    return true;
}

bool ExtQVariant::writeToDevice(QIODevice* device, int format, QDataStream::ByteOrder order) const
{
    if (format == Yaml || format == Json) {
        // Streamed: the text goes out in pieces as it is made.
        TextSink sink(device);
        writeNode(*this, sink, format == Json, 0);
        return sink.finish();
    }
    if (format == Ubjson) {
        QDataStream stream(device);
        stream.setByteOrder(order);
        writeUbjson(stream);
        return stream.status() == QDataStream::Ok;
    }
    return false;
}

QStringList ExtQVariant::writtenKeys() const
{
    bool clean = keyOrder.size() == memberMap.size();
    if (clean) {
        for (const QString& key : keyOrder) {
            if (!memberMap.contains(key)) {
                clean = false;
                break;
            }
        }
    }
    // Equal sizes and every key present means no key is repeated.
    if (clean)
        return keyOrder;
    QStringList keys;
    QSet<QString> seen;
    for (const QString& key : keyOrder) {
        if (memberMap.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}
