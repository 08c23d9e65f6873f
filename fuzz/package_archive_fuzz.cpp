// Unpacks arbitrary bytes as a package file named .zip, .tar.xz or .7z (chosen
// by the first byte) into a sub-folder of a per-run folder, and reads them
// into memory. Whatever the bytes, nothing may appear outside the sub-folder
// except the package file itself, no symbolic link may be created, and every
// listed path must be relative and inside.
#include <PackageArchive.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what, const QString& path = QString())
{
    if (!condition) {
        std::fprintf(stderr, "package_archive_fuzz: %s %s\n", what, path.toLocal8Bit().constData());
        std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    static const char* const suffixes[] = {".zip", ".tar.xz", ".7z"};
    const QString suffix = QString::fromLatin1(suffixes[data[0] % 3]);

    QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QString package = root.filePath(QStringLiteral("package") + suffix);
    {
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
            return 0;
    }
    // Small caps keep a run short; the caps themselves are what is tested.
    ArchiveLimits limits = packageUnpackLimits();
    limits.maxUnpackedBytes = qint64(16) << 20;
    limits.maxEntries = 2000;
    const QString target = root.filePath(QStringLiteral("out"));
    QStringList listed;
    unpackArchive(package, target, &listed, limits);
    QMap<QString, QByteArray> files;
    readArchive(package, files, limits);

    const QString inside = target + QLatin1Char('/');
    for (const QString& name : listed) {
        check(!name.isEmpty() && !QDir::isAbsolutePath(name), "listed path not relative:", name);
        check(QDir::cleanPath(inside + name).startsWith(inside), "listed path outside:", name);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        check(!QDir::isAbsolutePath(it.key()) && !it.key().split(QLatin1Char('/')).contains(QStringLiteral("..")),
              "read path leaves the archive:", it.key());
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check(!it.fileInfo().isSymLink(), "symbolic link created:", path);
        check(path == package || path == target || path.startsWith(inside), "written outside the folder:", path);
    }
    check(root.remove(), "cannot clean up", root.path());
    return 0;
}
