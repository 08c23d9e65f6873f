#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

// Every entry below the folder (hidden ones too), relative, sorted; links
// are listed, not followed.
inline QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QDir(folder).relativeFilePath(it.filePath());
    }
    entries.sort();
    return entries;
}

// The whole file; "<missing>" when it cannot be read.
inline QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below the folder with its content.
inline QMap<QString, QByteArray> folderSnapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& relative : filesBelow(folder))
        files.insert(relative, readTestFile(folder + QLatin1Char('/') + relative));
    return files;
}

// Writes the bytes, making the missing folders.
inline bool writeTestFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Copies every file below from into to (made as needed), replacing what is
// there and leaving the copies writable. False at the first failure, with
// the relative path in failed.
inline bool copyTestFolder(const QString& from, const QString& to, QString* failed = nullptr)
{
    for (const QString& relative : filesBelow(from)) {
        const QString target = to + QLatin1Char('/') + relative;
        QFile::remove(target);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())
            || !QFile::copy(from + QLatin1Char('/') + relative, target)) {
            if (failed)
                *failed = relative;
            return false;
        }
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}
