#include "PackagePaths.h"

#include <DataFolder.h>
#include <tables/DeviceTable.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Folders of installed programs: a package manager started from one keeps
// its files in the user's data folder, also when run with the rights to
// write there.
bool isSystemProgramFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    for (const char* system : {"/usr", "/bin", "/sbin"}) {
        const QString root = QLatin1String(system);
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString cratemanHomeFolder()
{
    const QString home = qEnvironmentVariable("CRATEMAN_HOME");
    if (!home.isEmpty())
        return withSlash(QFileInfo(home).absoluteFilePath());
    QString folder = programDataFolder("CRATEMAN_HOME", QStringLiteral("Crateman"));
    if (folder.isEmpty() || isSystemProgramFolder(folder)) {
        const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!user.isEmpty())
            folder = user + QStringLiteral("/Crateman");
        else if (folder.isEmpty() || isSystemProgramFolder(folder))
            folder = QDir::homePath() + QStringLiteral("/.Crateman");
    }
    return withSlash(folder);
}

bool isSafePackageName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._-]+\\z"));
    return name != QLatin1String(".") && name != QLatin1String("..") && pattern.match(name).hasMatch();
}

bool isSafeFileExtension(const QString& extension)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9]+(\\.[A-Za-z0-9]+)*\\z"));
    return pattern.match(extension).hasMatch();
}

QString packageNameOf(const DeviceTableRow& row)
{
    const QString own = row.valueByName(QStringLiteral("package_name")).scalarText();
    return own.isEmpty() ? row.valueByName(QStringLiteral("name")).scalarText() : own;
}

bool packageRowNamesSafe(const DeviceTableRow& row)
{
    const QString name = row.valueByName(QStringLiteral("name")).scalarText();
    const QString packageName = packageNameOf(row);
    const QString extension = row.valueByName(QStringLiteral("file_ext")).scalarText();
    const QString* unsafe = nullptr;
    if (!isSafePackageName(name))
        unsafe = &name;
    else if (!isSafePackageName(packageName))
        unsafe = &packageName;
    else if (!isSafeFileExtension(extension))
        unsafe = &extension;
    if (!unsafe)
        return true;
    // A hostile name can be long: the line shows its start.
    qDebug().noquote() << QStringLiteral("Unsafe package name: ") + unsafe->left(200);
    return false;
}
