/*
 * Turns the body of a repository reply into a NetworkResult, taking success, error text and
 * payload from the members of one JSON object. A body that does not parse gives a failed result
 * with the parser's message, while valid JSON of another shape fails without any text.
 */
#include "NetworkClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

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
    // Null, arrays, objects and an absent member, which reads as Undefined, all count as failure.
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
        // Through the variant, 404 becomes "404" and true becomes "true".
        return text.toVariant().toString();
    default:
        return QString();
    }
}

} // namespace

NetworkResult readReplyEnvelope(const QByteArray& body)
{
    NetworkResult result;
    // Only a log line; the parser decides. A body with a leading newline is logged here and can
    // still parse.
    if (!body.startsWith('{'))
        qDebug() << "invalid body:" << body;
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
