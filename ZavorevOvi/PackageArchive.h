#pragma once

#include <archive/ArchiveExtract.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The archive kinds createArchive writes.
enum class ArchiveKind
{
    Zip = 0,
    // tar compressed with xz
    TarXz = 1,
    SevenZip = 2
};

// Caps of unpacking a package: 100,000 entries, 8 GiB written, no ratio
// cap; a deployment raises them with ArchiveLimits::withSettings.
ArchiveLimits packageUnpackLimits();
// Caps of readArchive: 512 MiB read, 100,000 entries.
ArchiveLimits packageReadLimits();

// Unpacks a package file below the destination folder by the end of its
// name (exact case): ".tar.xz", ".zip" and ".7z" are unpacked, any other file
// is copied in under its own name, replacing a file of that name. The
// relative path of every file written is appended to list (when given)
// before it is written. False on any failure, with a debug line; what was
// written before it stays.
bool unpackArchive(const QString& packagePath, const QString& destination, QStringList* list = nullptr,
                   const ArchiveLimits& limits = packageUnpackLimits());

// Reads every file of a .tar.xz, .zip or .7z archive into files by relative
// path; false for any other name or a failure.
bool readArchive(const QString& archivePath, QMap<QString, QByteArray>& files,
                 const ArchiveLimits& limits = packageReadLimits());

// Writes a new archive of the kind holding the files named relative to the
// source folder, under those names. False when it cannot be written, when a
// name is absolute or holds "..", or when a file is missing.
bool createArchive(const QString& archivePath, const QString& sourceFolder, const QStringList& names,
                   ArchiveKind kind);
