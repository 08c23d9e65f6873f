#pragma once

#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QDirIterator>
#include <QStringList>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

// Points the password key's folder (XDG_CONFIG_HOME) somewhere else for the
// guard's lifetime.
class ProtectionTestConfigHome : private ScopedEnvironment
{
public:
    explicit ProtectionTestConfigHome(const QString& folder)
        : ScopedEnvironment("XDG_CONFIG_HOME", QFile::encodeName(folder))
    {
    }
};

// Puts key bytes in place as the user's own private key file.
inline bool protectionTestWriteKey(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

// Every file below folder whose bytes hold needle (their paths).
inline QStringList protectionTestFilesHolding(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}
