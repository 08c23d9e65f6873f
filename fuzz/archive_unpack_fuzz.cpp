// Unpacks arbitrary bytes as a zip, tar.xz or 7z archive (chosen by the first
// byte) into a sub-folder of a per-run folder. Whatever the bytes, nothing
// may appear outside the sub-folder except the archive file itself, and no
// symbolic link may be created.
#include <archive/ArchiveUnpack.h>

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
        std::fprintf(stderr, "archive_unpack_fuzz: %s %s\n", what, path.toLocal8Bit().constData());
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
    const QString archive = root.filePath(QStringLiteral("input") + suffix);
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
            return 0;
    }
    const QString target = root.filePath(QStringLiteral("out"));
    unpackToFolder(archive, target);

    const QString inside = target + QLatin1Char('/');
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check(!it.fileInfo().isSymLink(), "symbolic link created:", path);
        check(path == archive || path == target || path.startsWith(inside), "written outside the folder:", path);
    }
    check(root.remove(), "cannot clean up", root.path());
    return 0;
}
