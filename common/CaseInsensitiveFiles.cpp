/*
 * Tries the name as given, then scans the folder for one that matches in any case.
 */
#include "CaseInsensitiveFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString findFileIgnoringCase(const QString& folder, const QString& name, bool alsoFolders)
{
    const QDir dir(folder);
    const QFileInfo exact(dir.filePath(name));
    if (exact.isFile() || (alsoFolders && exact.isDir()))
        return exact.absoluteFilePath();
    const QDir::Filters kinds = alsoFolders ? QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files;
    // Sorted, so that among several case variants the first by name wins. Entries are bare names:
    // a name containing a slash can only match exactly above.
    const QStringList entries = dir.entryList(kinds | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QFileInfo(dir.filePath(entry)).absoluteFilePath();
    }
    return QString();
}
