#pragma once

#include <QString>
#include <QtGlobal>

// How much an archive may unpack to: outside input must not fill the disk.
// Either cap is off at 0.
struct ArchiveLimits
{
    static constexpr qint64 DefaultMaxUnpackedMB = 1024;
    static constexpr qint64 DefaultMaxRatio = 200;
    // Archives below this never meet the ratio cap.
    static constexpr qint64 RatioFloorBytes = qint64(16) << 20;

    qint64 maxUnpackedBytes = DefaultMaxUnpackedMB << 20;
    qint64 maxRatio = DefaultMaxRatio;

    // The caps of the settings file (group "Archive", keys "maxUnpackedMB"
    // and "maxRatio"), the defaults where a key is absent or not a number.
    static ArchiveLimits fromSettings(const QString& settingsFile);
};

// Unpacks a configuration archive into the folder by the archive's suffix
// (case-sensitive): ".tar.xz", ".zip" or ".7z"; any other file is copied into
// the folder under its own name. Entries never land outside the folder and
// are never written through a symbolic link; links and special entries are
// skipped. Everything is unpacked beside the folder's files first and moved in
// only when the whole archive was read, its checksums matched and it stayed
// within the limits: a refused archive leaves the folder as it was. False
// with the reason in error (when given) otherwise.
bool unpackToFolder(const QString& archivePath, const QString& folder, const ArchiveLimits& limits = ArchiveLimits(),
                    QString* error = nullptr);
