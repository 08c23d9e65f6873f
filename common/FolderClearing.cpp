/*
 * Empties a folder tree of its files while the directories stay. Paths are compared in canonical
 * form, with links and ".." resolved, so another spelling of a protected folder is refused as
 * well. The refusal check runs before the recursive walk starts, and the walk then carries the one
 * file to spare down through each level.
 */
#include "FolderClearing.h"

#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString canonicalFolder(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// `keep`: a canonical file path that stays.
void clearBelow(const QString& folder, const QString& keep)
{
    // Hidden entries are not listed and so stay; links are removed, never
    // followed.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        // Tested before isDir and isFile, since both of those follow a link to its target.
        if (entry.isSymLink()) {
            QFile::remove(path);
        } else if (entry.isDir()) {
            clearBelow(path, keep);
        } else if (entry.isFile()) {
            if (!keep.isEmpty() && entry.canonicalFilePath() == keep)
                continue;
            // Some platforms will not delete a read-only file.
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(path);
        }
    }
}

} // namespace

bool clearingRefused(const QString& folder)
{
    const QString target = canonicalFolder(folder);
    // A path that does not exist has an empty canonical form, so it is refused here.
    if (target.isEmpty() || !QFileInfo(target).isDir())
        return true;
    const QStringList refused{QStringLiteral("/"), canonicalFolder(QDir::rootPath()), canonicalFolder(QDir::homePath()),
                              canonicalFolder(QDir::currentPath()), canonicalFolder(programDataFolder())};
    return refused.contains(target);
}

bool clearDirectory(const QString& folder, const QString& keep)
{
    if (clearingRefused(folder))
        return false;
    clearBelow(folder, keep.isEmpty() ? QString() : canonicalFolder(keep));
    return true;
}

bool folderHasEntries(const QString& folder)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}
