/*
 * Brings a configuration archive into a project folder and opens the result as the project. The
 * steps run in a fixed order: unpack, find the configuration file, rename one that has the older
 * name, then open the folder. Each of these that fails with a report emits Message with the reason
 * and returns false, so the open project is replaced only at the last step.
 */
#include "manager/ConfigurationManager.h"

#include "archive/ArchiveUnpack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

bool ConfigurationManager::importArchive(const QString& projectFolder, const QString& archivePath)
{
    QString why;
    if (!unpackToFolder(archivePath, projectFolder, ArchiveLimits::fromSettings(QString::fromLatin1(SettingsFile)),
                        &why)) {
        emit Message(QStringLiteral("Configuration archive '%1' not imported: %2").arg(archivePath, why), archivePath,
                     3);
        return false;
    }
    const QString current = projectFolder + QStringLiteral("/configuration.qelcfg-yaml");
    if (!QFileInfo::exists(current)) {
        // The older name is looked for only when the newer one is absent, so a folder holding both
        // uses the newer.
        const QString legacy = projectFolder + QStringLiteral("/configuration.yaml");
        if (!QFileInfo::exists(legacy)) {
            // Opening would only fail; the open project stays as it is.
            emit Message(QStringLiteral("Configuration archive '%1' invalid, configuration.qelcfg-yaml or "
                                        "configuration.yaml not find.")
                             .arg(archivePath),
                         archivePath, 6);
            return false;
        }
        emit Message(QStringLiteral("Detected previous version Configuration archive '%1', importing...").arg(archivePath),
                     archivePath, 6);
        // QFile::rename does not overwrite an existing file; the check above found the target name
        // free.
        QFile::rename(legacy, current);
    }
    // The unpacked files stay; the open project stays as it is.
    if (!openConfig(projectFolder, true, QSet<QString>())) {
        emit Message(QStringLiteral("Configuration archive '%1' not imported: %2: %3")
                         .arg(archivePath, QDir::toNativeSeparators(current), openFailure()),
                     archivePath, 3);
        return false;
    }
    return true;
}
