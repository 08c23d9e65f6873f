#include "NetworkClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <vector>

namespace {

// true, a non-zero number, or a text other than empty, "0" or "false".
bool envelopeCode(const QJsonValue& code)
{
    switch (code.type()) {
    case QJsonValue::Bool:
        return code.toBool();
    case QJsonValue::Double:
        return code.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = code.toString();
        return !text.isEmpty() && text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        return false;
    }
}

QString envelopeText(const QJsonValue& text)
{
    switch (text.type()) {
    case QJsonValue::String:
        return text.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return text.toVariant().toString();
    default:
        return QString();
    }
}

// Reads the string that starts at text[at] (the opening quote) into *out with
// its escapes decoded; the index after the closing quote, or -1 when the
// string is not well-formed (the JSON reader then reports it).
int scanString(const QByteArray& text, int at, QString* out)
{
    int run = ++at;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            if (out)
                out->append(QString::fromUtf8(text.constData() + run, at - run));
            return at + 1;
        }
        if (c != '\\') {
            ++at;
            continue;
        }
        if (out)
            out->append(QString::fromUtf8(text.constData() + run, at - run));
        if (at + 1 >= text.size())
            return -1;
        const char e = text[at + 1];
        int next = at + 2;
        QChar decoded;
        switch (e) {
        case '"': decoded = QLatin1Char('"'); break;
        case '\\': decoded = QLatin1Char('\\'); break;
        case '/': decoded = QLatin1Char('/'); break;
        case 'b': decoded = QLatin1Char('\b'); break;
        case 'f': decoded = QLatin1Char('\f'); break;
        case 'n': decoded = QLatin1Char('\n'); break;
        case 'r': decoded = QLatin1Char('\r'); break;
        case 't': decoded = QLatin1Char('\t'); break;
        case 'u': {
            bool ok = false;
            const ushort unit = text.mid(at + 2, 4).toUShort(&ok, 16);
            if (!ok || at + 6 > text.size())
                return -1;
            decoded = QChar(unit);
            next = at + 6;
            break;
        }
        default:
            return -1;
        }
        if (out)
            out->append(decoded);
        at = run = next;
    }
    return -1;
}

// Whether some object of the text names a member twice. Qt's JSON reader
// loses (never frees) an object or array that a later duplicate replaces, so
// such a body is refused before it reaches the reader.
bool hasDuplicateKey(const QByteArray& text)
{
    struct Frame
    {
        bool isObject;
        bool expectingKey;
        QSet<QString> keys;
    };
    std::vector<Frame> frames;
    int at = 0;
    while (at < text.size()) {
        const char c = text[at];
        switch (c) {
        case '{':
            frames.push_back({true, true, {}});
            ++at;
            break;
        case '[':
            frames.push_back({false, false, {}});
            ++at;
            break;
        case '}':
        case ']':
            if (frames.empty())
                return false;
            frames.pop_back();
            ++at;
            break;
        case ',':
            if (!frames.empty() && frames.back().isObject)
                frames.back().expectingKey = true;
            ++at;
            break;
        case '"': {
            const bool isKey = !frames.empty() && frames.back().isObject && frames.back().expectingKey;
            QString key;
            at = scanString(text, at, isKey ? &key : nullptr);
            if (at < 0)
                return false;
            if (isKey) {
                Frame& frame = frames.back();
                frame.expectingKey = false;
                if (frame.keys.contains(key))
                    return true;
                frame.keys.insert(key);
            }
            break;
        }
        default:
            ++at;
            break;
        }
    }
    return false;
}

} // namespace

NetworkResult readReplyEnvelope(const QByteArray& body)
{
    NetworkResult result;
    if (!body.startsWith('{'))
        qDebug() << "invalid body:" << body;
    if (hasDuplicateKey(body)) {
        result.ok = false;
        result.errorText = QCoreApplication::translate("NetworkClient", "Duplicate key in reply.");
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.ok = false;
        result.errorText = parseError.errorString();
        return result;
    }
    // An array (or anything but an object) reads as an envelope without members.
    const QJsonObject envelope = document.isObject() ? document.object() : QJsonObject();
    result.ok = envelopeCode(envelope.value(QLatin1String("code")));
    result.errorText = envelopeText(envelope.value(QLatin1String("errorText")));
    if (envelope.contains(QLatin1String("result")))
        result.result = envelope.value(QLatin1String("result")).toVariant();
    return result;
}
