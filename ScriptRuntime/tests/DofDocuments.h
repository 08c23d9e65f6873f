#pragma once

// Hand-written DOF documents for the loader tests: YAML text saved as the
// UBJSON copy the loader reads, the way the module builder saves it.

#include "ExtQVariant.h"
#include "JsonTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace DofDocuments {

// Writes folder/fileName (a ".ubjson" name) from YAML text; false when the
// text does not read.
inline bool write(const QString& folder, const QString& fileName, const QByteArray& yaml)
{
    const QString yamlPath = folder + "/" + fileName + ".src.yaml";
    QFile file(yamlPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size())
        return false;
    file.close();
    ExtQVariant doc;
    if (!doc.load(yamlPath))
        return false;
    QFile::remove(yamlPath);
    return doc.save(folder + "/" + fileName);
}

// A document read back as the loader reads it.
struct Read
{
    std::vector<char> buffer;
    JsonTree tree;
};

inline bool read(const QString& path, Read& out)
{
    return out.tree.loadFileUbjson(QFile::encodeName(path).constData(), out.buffer);
}

} // namespace DofDocuments
