// Unpacks arbitrary bytes as a package file named .zip, .tar.xz or .7z (chosen
// by the first byte) into a sub-folder of a per-run folder, and reads them
// into memory. Whatever the bytes, nothing may appear outside the sub-folder
// except the package file itself, no symbolic link may be created, and every
// listed or read path must be relative and stay inside.
#include "ArchiveFuzzInput.h"

#include <PackageArchive.h>

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    archiveFuzzQuiet();
    QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QString package = archiveFuzzInput(root, QStringLiteral("package"), data, size);
    if (package.isEmpty())
        return 0;
    // Small caps keep a run short; the caps themselves are what is tested.
    ArchiveLimits limits = packageUnpackLimits();
    limits.maxUnpackedBytes = qint64(16) << 20;
    limits.maxEntries = 2000;
    const QString target = root.filePath(QStringLiteral("out"));
    QStringList listed;
    unpackArchive(package, target, &listed, limits);
    QMap<QString, QByteArray> files;
    readArchive(package, files, limits);

    const char* const name = "package_archive_fuzz";
    const QString inside = target + QLatin1Char('/');
    for (const QString& entry : listed) {
        archiveFuzzCheck(!entry.isEmpty() && !QDir::isAbsolutePath(entry), name, "listed path not relative:", entry);
        archiveFuzzCheck(QDir::cleanPath(inside + entry).startsWith(inside), name, "listed path outside:", entry);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        archiveFuzzCheck(!QDir::isAbsolutePath(it.key()) && !it.key().split(QLatin1Char('/')).contains(QStringLiteral("..")),
                         name, "read path leaves the archive:", it.key());
    archiveFuzzContained(name, root, package, target);
    return 0;
}
