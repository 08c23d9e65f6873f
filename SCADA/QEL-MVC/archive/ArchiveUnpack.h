#pragma once

#include <QString>

// Unpacks a configuration archive into the folder by the archive's suffix
// (case-sensitive): ".tar.xz", ".zip" or ".7z"; any other file is copied into
// the folder under its own name. Entries never land outside the folder and
// are never written through a symbolic link; links and special entries are
// skipped. False when the archive cannot be read or a file cannot be written
// (what was written so far stays).
bool unpackToFolder(const QString& archivePath, const QString& folder);
