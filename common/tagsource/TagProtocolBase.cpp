/*
 * Turns a typed-in text into a variant whose kind follows the row's type name. The name picks one
 * parser, which fills a local variant, and the caller's variant is assigned only after the parser
 * has succeeded. The constructor and destructor of the tag source base are defined here too.
 */
#include "TagProtocolBase.h"

#include "ScriptVariant.h"

#include <limits>

TagProtocolBase::TagProtocolBase(QObject* parent) : QObject(parent) {}

TagProtocolBase::~TagProtocolBase() = default;

namespace {

// Both limits are widened to qlonglong, so T must be a type whose limits fit there; quint64 would
// not.
template <typename T>
bool inRange(qlonglong v)
{
    return v >= qlonglong(std::numeric_limits<T>::min()) && v <= qlonglong(std::numeric_limits<T>::max());
}

} // namespace

TypedText convertTypedText(const QString& type, const QString& rawText, ScriptVariant& out)
{
    if (type.isEmpty())
        return TypedText::Refused;
    const QString text = rawText.trimmed();
    bool ok = false;
    ScriptVariant v;
    if (type == QLatin1String("int64")) {
        const qlonglong n = text.toLongLong(&ok, 10);
        if (ok)
            v.setInt64(n, KindKeep);
    } else if (type == QLatin1String("uint64")) {
        // toULongLong takes "-1" as a huge number; a sign is never a uint64.
        const qulonglong n = text.startsWith(QLatin1Char('-')) ? 0 : text.toULongLong(&ok, 10);
        if (ok)
            v.setUInt64(n, KindKeep);
    } else if (type == QLatin1String("int") || type == QLatin1String("int16") || type == QLatin1String("int32")
               || type == QLatin1String("byte")) {
        // These names share the 32-bit kind and its range, so "byte" takes 300, while "int32"
        // refuses 2147483648.
        const int n = text.toInt(&ok, 10);
        if (ok)
            v.setInt32(n, KindKeep);
    } else if (type == QLatin1String("uint") || type == QLatin1String("uint16") || type == QLatin1String("uint32")) {
        // With a leading minus the parser is skipped and ok stays false, so the 0 is never stored.
        const uint n = text.startsWith(QLatin1Char('-')) ? 0 : text.toUInt(&ok, 10);
        if (ok)
            v.setUInt32(n, KindKeep);
    } else if (type == QLatin1String("uint8")) {
        const qlonglong n = text.toLongLong(&ok, 10);
        // The check comes before the narrowing cast: 300 is refused here instead of becoming 44.
        ok = ok && inRange<quint8>(n);
        if (ok)
            v.setUInt8(static_cast<unsigned char>(n), KindKeep);
    } else if (type == QLatin1String("int8")) {
        const qlonglong n = text.toLongLong(&ok, 10);
        ok = ok && inRange<qint8>(n);
        if (ok)
            v.setInt8(static_cast<signed char>(n), KindKeep);
    } else if (type == QLatin1String("double") || type == QLatin1String("float64")) {
        const double d = text.toDouble(&ok);
        if (ok)
            v.setDouble(d, KindKeep);
    } else if (type == QLatin1String("float32")) {
        const float f = text.toFloat(&ok);
        if (ok)
            v.setFloat(f, KindKeep);
    } else if (type == QLatin1String("bool")) {
        const QString lower = text.toLower();
        ok = lower == QLatin1String("true") || lower == QLatin1String("false") || lower == QLatin1String("1")
            || lower == QLatin1String("0");
        if (ok)
            v.setBool(lower == QLatin1String("true") || lower == QLatin1String("1"), KindKeep);
    } else {
        // Returns ahead of the ok test, because an unlisted type is not a refusal.
        return TypedText::OtherType;
    }
    if (!ok)
        return TypedText::Refused;
    out = v;
    return TypedText::Converted;
}
