#pragma once

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

// Files below a folder (hidden ones too), relative to it, sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}
