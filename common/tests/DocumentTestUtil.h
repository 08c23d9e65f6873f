#pragma once

#include "ExtQVariant.h"
#include "JsonTree.h"

#include <QByteArray>
#include <QString>

// Reads a YAML-subset text the way ExtQVariant::load does (two zero bytes
// after the text).
inline ExtQVariant readYaml(const QByteArray& text, bool* ok = nullptr)
{
    QByteArray buffer = text;
    buffer.append('\0');
    buffer.append('\0');
    JsonTree tree;
    const bool parsed = tree.parseText(buffer.constData());
    if (ok)
        *ok = parsed;
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    return doc;
}

inline QString yamlText(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, false, 0);
    return text;
}

inline QString jsonText(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, true, 0);
    return text;
}
