#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// How much an archive may unpack to: outside input must not fill the disk.
// Every cap is off at 0.
struct ArchiveLimits
{
    static constexpr qint64 DefaultMaxUnpackedMB = 1024;
    static constexpr qint64 DefaultMaxRatio = 200;
    // Archives below this never meet the ratio cap.
    static constexpr qint64 RatioFloorBytes = qint64(16) << 20;

    qint64 maxUnpackedBytes = DefaultMaxUnpackedMB << 20;
    qint64 maxRatio = DefaultMaxRatio;
    // Entries of any kind, also skipped ones.
    qint64 maxEntries = 0;

    // The caps of the settings file (group "Archive", keys "maxUnpackedMB",
    // "maxRatio" and "maxEntries"), these values where a key is absent or not
    // a number.
    ArchiveLimits withSettings(const QString& settingsFile) const;
    // The same over the defaults.
    static ArchiveLimits fromSettings(const QString& settingsFile) { return ArchiveLimits().withSettings(settingsFile); }
};

// Why an extraction stopped.
struct ExtractError
{
    enum Kind
    {
        None,
        // The archive (or an entry's data) could not be read.
        ReadFailed,
        // A file or folder below the destination could not be written: path.
        WriteFailed,
        // A cap or an entry that would leave the folder.
        Refused
    };
    Kind kind = None;
    QString path;
    QString text;
};

// The archive formats, chosen by the end of the file name with exact letter
// case: ".tar.xz", ".zip", ".7z"; anything else is a plain file.
enum class ArchiveFormat
{
    Plain,
    TarXz,
    Zip,
    SevenZip
};
ArchiveFormat archiveFormatOf(const QString& path);

// Writes the archive's files below the folder (made where missing), or copies
// a plain file into it under its own name. Entries with empty, absolute or
// ".." names are refused, links and special entries skipped, nothing is
// written through a symbolic link, and an existing file of an entry's name
// is replaced. Each file's relative path ("lib/x.so") is appended to written
// just before the file is written, in the archive's order (tar and zip as
// stored, 7z by name). Stops at the first failure, leaving what was written.
bool extractToFolder(const QString& archivePath, const QString& folder, const ArchiveLimits& limits,
                     QStringList* written, ExtractError* error);

// Reads every file of a .tar.xz, .zip or .7z archive into files by relative
// path (a later entry of the same name replaces an earlier one), with the
// same names refused and skipped as extractToFolder.
bool readArchiveFiles(const QString& archivePath, QMap<QString, QByteArray>& files, const ArchiveLimits& limits,
                      ExtractError* error);
