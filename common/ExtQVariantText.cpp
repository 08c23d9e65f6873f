// YAML and JSON text forms of a document.
#include "ExtQVariant.h"

#include <QSet>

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
    return s != QLatin1String("true") && s != QLatin1String("false");
}

void appendUnicodeEscape(QString& out, ushort c)
{
    static const char hex[] = "0123456789abcdef";
    out.append(QLatin1String("\\u"));
    out.append(QLatin1Char(hex[(c >> 12) & 15]));
    out.append(QLatin1Char(hex[(c >> 8) & 15]));
    out.append(QLatin1Char(hex[(c >> 4) & 15]));
    out.append(QLatin1Char(hex[c & 15]));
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

QString quoted(const QString& s)
{
    const int n = s.size();
    // The reader trims white space at both ends and takes "~", "true" and
    // "false" for null and bools even when quoted: escape the characters
    // that would be lost that way.
    const bool keyword = s == QLatin1String("~") || s == QLatin1String("true") || s == QLatin1String("false");
    QString out;
    out.reserve(n + 8);
    out.append(QLatin1Char('"'));
    for (int i = 0; i < n; ++i) {
        const QChar ch = s.at(i);
        const ushort c = ch.unicode();
        const bool atEnd = i == 0 || i == n - 1;
        if (c == '\\') {
            out.append(QLatin1String("\\\\"));
        } else if (c == '"') {
            out.append(QLatin1String("\\\""));
        } else if (c == '\r') {
            out.append(QLatin1String("\\r"));
        } else if (c == '\n') {
            out.append(QLatin1String("\\n"));
        } else if ((keyword && i == 0) || (atEnd && ch.isSpace()) || (i == 0 && c == 0xFEFF)
                   || needsYamlEscape(s, i)) {
            appendUnicodeEscape(out, c);
        } else {
            out.append(ch);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

QString jsonString(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out.append(QLatin1Char('"'));
    for (int i = 0; i < s.size(); ++i) {
        const ushort c = s.at(i).unicode();
        switch (c) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (c < 0x20 || ((QChar::isHighSurrogate(c) || QChar::isLowSurrogate(c)) && needsYamlEscape(s, i)))
                appendUnicodeEscape(out, c);
            else
                out.append(s.at(i));
        }
    }
    out.append(QLatin1Char('"'));
    return out;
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

void writeScalar(const ExtQVariant& node, QString& out, bool json)
{
    const QVariant& v = node.scalar;
    if (node.kind != ExtQVariant::Scalar || !v.isValid()) {
        out.append(json ? QLatin1String("null") : QLatin1String("~"));
        return;
    }
    const int type = v.userType();
    if (type == QMetaType::Bool) {
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    }
    if (json) {
        if (isNumberType(type)) {
            const double d = v.toDouble();
            if (std::isfinite(d)) {
                out.append(v.toString());
                return;
            }
        }
        out.append(jsonString(v.toString()));
        return;
    }
    const QString text = v.toString();
    bool number = false;
    v.toDouble(&number);
    if (number && isPlainNumberText(text)) {
        out.append(text);
        return;
    }
    out.append(quoteIfNeeded(text));
}

void appendIndent(QString& out, int indent)
{
    for (int i = 0; i < indent; ++i)
        out.append(QLatin1String("  "));
}

void appendKey(QString& out, const QString& key, bool json)
{
    out.append(json ? jsonString(key) : quoteIfNeeded(key));
    out.append(QLatin1String(": "));
}

} // namespace

QString quoteIfNeeded(const QString& s)
{
    if (s.size() <= 24 && !s.isEmpty()) {
        bool word = true;
        for (const QChar ch : s) {
            if (!isWordChar(ch.unicode())) {
                word = false;
                break;
            }
        }
        if (word && s != QLatin1String("true") && s != QLatin1String("false"))
            return s;
    }
    return quoted(s);
}

bool ExtQVariant::writeText(QString& out, bool json, int indent) const
{
    const int k = writtenKind(*this);
    if (k == Scalar) {
        writeScalar(*this, out, json);
        return true;
    }

    if (k == List) {
        if (writtenSimple(*this)) {
            out.append(QLatin1Char('['));
            for (int i = 0; i < itemList.size(); ++i) {
                if (i > 0)
                    out.append(QLatin1String(", "));
                itemList.at(i).writeText(out, json, indent + 1);
            }
            out.append(QLatin1Char(']'));
            return true;
        }
        if (json) {
            out.append(QLatin1Char('['));
            out.append(lineEnd);
        }
        const int n = itemList.size();
        for (int i = 0; i < n; ++i) {
            const ExtQVariant& item = itemList.at(i);
            appendIndent(out, indent);
            bool ownLine = false;
            if (!json) {
                out.append(QLatin1String("- "));
                if (!writtenSimple(item)) {
                    out.append(lineEnd);
                    ownLine = true;
                }
            }
            item.writeText(out, json, indent + 1);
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
        return true;
    }

    const QStringList keys = writtenKeys();
    if (!json && writtenSimple(*this)) {
        out.append(QLatin1Char('{'));
        for (int i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out.append(QLatin1String(", "));
            appendKey(out, keys.at(i), false);
            value(keys.at(i)).writeText(out, false, indent + 1);
        }
        out.append(QLatin1Char('}'));
        return true;
    }
    if (json) {
        out.append(QLatin1Char('{'));
        out.append(lineEnd);
    }
    const int m = keys.size();
    for (int i = 0; i < m; ++i) {
        const ExtQVariant& member = value(keys.at(i));
        appendIndent(out, indent);
        appendKey(out, keys.at(i), json);
        bool ownLine = false;
        if (!json && !writtenSimple(member)) {
            out.append(lineEnd);
            ownLine = true;
        }
        member.writeText(out, json, indent + 1);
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
    return true;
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
