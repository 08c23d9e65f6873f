#include "DataFolder.h"

#include "platform/ModulePath.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

QString programDataFolder()
{
    const QString home = qEnvironmentVariable("QEL_ZOD_HOME");
    if (!home.isEmpty())
        return QFileInfo(home).absoluteFilePath();
    const QString program = QFile::decodeName(QByteArray::fromStdString(currentProgramPath()));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

QString programDataPath(const QString& relative)
{
    const QString folder = programDataFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + relative;
}
