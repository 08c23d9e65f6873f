#pragma once

#include "ChildProcess.h"

#include <ExtQVariant.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <QTemporaryDir>

// Reads documents back through the independent Python UBJSON reader
// (tests/peers/ubjson_reader.py --typed). Every value comes back as a pair
// [marker, payload]: scalars ["I", 5], arrays ["a", [values]], objects
// ["o", [[key, value], ...]] in stream order. 64-bit values lose precision
// beyond 2^53 in QJsonValue.
namespace UbjsonPeer {

inline QString readerPath()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/ubjson_reader.py");
}

// The typed form of a file; an undefined value and the reason in error when
// the reader fails or prints no JSON.
inline QJsonValue readFile(const QString& path, QString* error = nullptr)
{
    const ProcessOutcome read = runProcess(QStringLiteral(SCADA_PYTHON),
                                           {readerPath(), QStringLiteral("--typed"), path});
    if (read.exitCode != 0) {
        if (error)
            *error = QStringLiteral("reader exit %1: %2").arg(read.exitCode).arg(QString::fromUtf8(read.err));
        return QJsonValue(QJsonValue::Undefined);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(read.out, &parseError);
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("reader output is not a typed value: ") + parseError.errorString();
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.array();
}

// Writes the node with the project's UBJSON writer (big-endian, as the
// runtime export does) and reads it back.
inline QJsonValue roundTrip(const ExtQVariant& node, QString* error = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/document.ubjson");
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return QJsonValue(QJsonValue::Undefined);
    }
    {
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::BigEndian);
        node.writeUbjson(stream);
    }
    file.close();
    return readFile(path, error);
}

// Pieces of a typed value.
inline QString marker(const QJsonValue& typed)
{
    return typed.toArray().at(0).toString();
}

inline QJsonValue payload(const QJsonValue& typed)
{
    return typed.toArray().at(1);
}

inline bool isObject(const QJsonValue& typed)
{
    const QString m = marker(typed);
    return m == QLatin1String("o") || m == QLatin1String("O");
}

inline bool isArray(const QJsonValue& typed)
{
    const QString m = marker(typed);
    return m == QLatin1String("a") || m == QLatin1String("A");
}

// Items of an array; empty for anything else.
inline QJsonArray items(const QJsonValue& typed)
{
    return isArray(typed) ? payload(typed).toArray() : QJsonArray();
}

// Member keys of an object in stream order; empty for anything else.
inline QStringList keys(const QJsonValue& typed)
{
    QStringList out;
    if (!isObject(typed))
        return out;
    for (const QJsonValue& pair : payload(typed).toArray())
        out << pair.toArray().at(0).toString();
    return out;
}

// The member's typed value; undefined when the object lacks it.
inline QJsonValue member(const QJsonValue& typed, const QString& key)
{
    if (!isObject(typed))
        return QJsonValue(QJsonValue::Undefined);
    for (const QJsonValue& pair : payload(typed).toArray()) {
        if (pair.toArray().at(0).toString() == key)
            return pair.toArray().at(1);
    }
    return QJsonValue(QJsonValue::Undefined);
}

// A typed value as compact text, for messages and whole-value comparisons:
// I:5, s:abc, Z, a[I:1,I:2], o{name=s:x,_id=I:3}.
inline QString text(const QJsonValue& typed)
{
    const QString m = marker(typed);
    if (isArray(typed)) {
        QStringList parts;
        for (const QJsonValue& item : items(typed))
            parts << text(item);
        return m + QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (isObject(typed)) {
        QStringList parts;
        for (const QJsonValue& pair : payload(typed).toArray())
            parts << pair.toArray().at(0).toString() + QLatin1Char('=') + text(pair.toArray().at(1));
        return m + QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    const QJsonValue p = payload(typed);
    if (m.isEmpty())
        return QStringLiteral("?");
    if (p.isNull() || p.isUndefined() || p.isBool())
        return m;
    if (p.isDouble())
        return m + QLatin1Char(':') + QString::number(p.toDouble(), 'g', 17);
    return m + QLatin1Char(':') + p.toString();
}

} // namespace UbjsonPeer
