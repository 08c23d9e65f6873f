/*
 * Picks the data folder from an environment variable, the program's location or the user's data
 * folder, in that order, without creating it.
 */
#include "DataFolder.h"

#include "platform/ModulePath.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString programDataFolder()
{
    return programDataFolder("QEL_ZOD_HOME", QStringLiteral("QEL-ZOD"));
}

QString programDataFolder(const char* homeVariable, const QString& userFolderName)
{
    // An empty variable counts as unset; a relative value is resolved against the current folder.
    const QString home = qEnvironmentVariable(homeVariable);
    if (!home.isEmpty())
        return QFileInfo(home).absoluteFilePath();
    const QString program = QFile::decodeName(QByteArray::fromStdString(currentProgramPath()));
    if (program.isEmpty())
        return QString();
    const QString folder = QFileInfo(program).absolutePath();
    if (QFileInfo(folder).isWritable())
        return folder;
    // An installed program: settings and logs go to the user's data folder.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a user data location the program's folder is returned even though it cannot be
    // written.
    return user.isEmpty() ? folder : user + QLatin1Char('/') + userFolderName;
}

QString programDataPath(const QString& relative)
{
    const QString folder = programDataFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + relative;
}
