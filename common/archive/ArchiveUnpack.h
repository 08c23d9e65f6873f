#pragma once

#include "archive/ArchiveExtract.h"

#include <QString>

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
