#pragma once

#include "ExtQVariant.h"
#include "JsonTree.h"

// Whether back is what a reader of the given form must make of written: the
// same shape and keys in order; in the text form every scalar as its text
// (null and bools kept); in the binary form each scalar as its width hint or,
// without one, its value makes it (numbers and numeric texts as numbers).
inline bool readsBackAs(const ExtQVariant& written, const ExtQVariant& back, bool binary)
{
    const int kind = written.kind == ExtQVariant::List || written.kind == ExtQVariant::Map ? written.kind
                                                                                           : ExtQVariant::Scalar;
    if (back.kind != kind)
        return false;
    if (kind == ExtQVariant::List) {
        if (back.itemList.size() != written.itemList.size())
            return false;
        for (int i = 0; i < written.itemList.size(); ++i) {
            if (!readsBackAs(written.itemList.at(i), back.itemList.at(i), binary))
                return false;
        }
        return true;
    }
    if (kind == ExtQVariant::Map) {
        const QStringList keys = written.writtenKeys();
        if (back.keyOrder != keys)
            return false;
        for (const QString& key : keys) {
            if (!readsBackAs(*written.memberMap.constFind(key), *back.memberMap.constFind(key), binary))
                return false;
        }
        return true;
    }
    const QVariant& v = written.scalar;
    const QVariant& r = back.scalar;
    const int hint = binary ? written.valueHint : 0;
    if (v.userType() == QMetaType::Bool || hint == 1)
        return r.userType() == QMetaType::Bool && r.toBool() == v.toBool();
    // A null text is no value in the binary form, an empty text in the text form.
    if (!v.isValid() || (binary && v.isNull()))
        return !r.isValid();
    if (!binary)
        return r.userType() == QMetaType::QString && r.toString() == v.toString();
    bool number = false;
    const double d = v.toDouble(&number);
    bool readNumber = false;
    const double rd = r.toDouble(&readNumber);
    switch (hint) {
    case 0:
        if (!number)
            break;
        return r.userType() != QMetaType::QString && readNumber && (rd == d || (rd != rd && d != d));
    case 2:
        return r.userType() == QMetaType::Int && r.toInt() == int(static_cast<signed char>(v.toInt() & 0xFF));
    case 3:
        return r.userType() == QMetaType::Int && r.toInt() == int(static_cast<short>(v.toInt() & 0xFFFF));
    case 4:
        return r.userType() == QMetaType::Int && r.toInt() == v.toInt();
    case 5:
        return readNumber && r.toLongLong() == v.toLongLong();
    case 7:
        return readNumber && float(rd) == float(v.toDouble());
    case 8:
        return readNumber && rd == v.toDouble();
    default:
        break;
    }
    return r.userType() == QMetaType::QString && r.toString() == v.toString();
}

// The writer's YAML text read back through the text parser into back; false
// when the parser refuses it.
inline bool readTextBack(const QString& yaml, ExtQVariant& back, std::vector<JsonTreeDiagnostic>* notes = nullptr)
{
    QByteArray bytes = yaml.toUtf8();
    bytes.append('\0');
    bytes.append('\0');
    JsonTree tree;
    if (!tree.parseText(bytes.constData(), notes))
        return false;
    back.assignFromJsonTree(tree);
    return true;
}
