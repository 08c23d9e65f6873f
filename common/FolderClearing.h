#pragma once

#include <QString>

// Deletes the files below the folder but `keep`; the folders themselves,
// hidden entries and whatever links lead to stay (a link itself is
// removed). False, with nothing deleted, for the file system root, the
// home folder, the working folder and the program's data folder.
bool clearDirectory(const QString& folder, const QString& keep = QString());
// True for what clearDirectory refuses, and for what is no folder.
bool clearingRefused(const QString& folder);
// The folder holds an entry of any kind, hidden ones included.
bool folderHasEntries(const QString& folder);
