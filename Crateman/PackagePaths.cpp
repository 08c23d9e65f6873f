/*
 * Works out where the program keeps its files and decides which repository texts may become part
 * of a path. cratemanHomeFolder gathers the environment's values and leaves the choice to
 * chooseCratemanHome, which depends on its arguments and the file system. The row check applies
 * the name and extension patterns to the cells that end up in paths.
 */
#include "PackagePaths.h"

#include <platform/ModulePath.h>
#include <tables/DeviceTable.h>

#include <QDebug>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Folders of installed programs: a package manager started from one keeps
// its files in the user's data folder, also when run with the rights to
// write there.
bool isSystemProgramFolder(const QString& folder)
{
    // cleanPath works on the text alone, so "/usr/lib/../bin/" is compared as "/usr/bin" but links
    // are not followed. Matching the root plus a slash keeps "/usrdata" out while "/usr/local"
    // counts.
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
    // An unknown program path is passed on as an empty folder, which rules the program's folder
    // out of the choice.
    const QString program = QFile::decodeName(QByteArray::fromStdString(currentProgramPath()));
    return chooseCratemanHome(qEnvironmentVariable("CRATEMAN_HOME"),
                              program.isEmpty() ? QString() : QFileInfo(program).absolutePath(),
                              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString chooseCratemanHome(const QString& home, const QString& programFolder, const QString& userDataFolder)
{
    // A relative value is fixed against the current folder now, so a later change of folder does
    // not move the home.
    if (!home.isEmpty())
        return withSlash(QFileInfo(home).absoluteFilePath());
    if (!programFolder.isEmpty() && !isSystemProgramFolder(programFolder) && QFileInfo(programFolder).isWritable())
        return withSlash(programFolder);
    const QString user = userDataFolder.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : userDataFolder;
    return withSlash(user + QStringLiteral("/Crateman"));
}

bool isSafePackageName(const QString& name)
{
    // \z matches only at the very end, where "$" would let a trailing newline through. The "+"
    // refuses an empty name.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._-]+\\z"));
    return name != QLatin1String(".") && name != QLatin1String("..") && pattern.match(name).hasMatch();
}

bool isSafeFileExtension(const QString& extension)
{
    // Each dot needs a run on both sides: "tar.xz" passes, while "", ".zip" and "tar..xz" do not.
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
    // Points at one of the local strings above; the first text to fail is the one reported.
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
