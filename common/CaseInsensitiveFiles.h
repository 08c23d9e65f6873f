#pragma once

#include <QString>

// Installations copied from Windows name their files in any letter case.
// The path of the file `name` in the folder (or of the file or sub-folder,
// with alsoFolders): an exact match first, else an entry that differs only
// in case; empty when there is none.
QString findFileIgnoringCase(const QString& folder, const QString& name, bool alsoFolders = false);
