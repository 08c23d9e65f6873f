#include "CaseInsensitiveFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString findFileIgnoringCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (dir.exists(name) && QFileInfo(dir.filePath(name)).isFile())
        return QFileInfo(dir.filePath(name)).absoluteFilePath();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QFileInfo(dir.filePath(entry)).absoluteFilePath();
    }
    return QString();
}
