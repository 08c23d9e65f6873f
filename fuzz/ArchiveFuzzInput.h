#pragma once

// What the archive fuzz targets share: the input written as an archive file
// whose suffix the first byte chooses (.zip, .tar.xz or .7z), and the check
// that nothing but the input and the unpack folder appeared, and no link.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void archiveFuzzCheck(bool condition, const char* target, const char* what, const QString& path = QString())
{
    if (!condition) {
        std::fprintf(stderr, "%s: %s %s\n", target, what, path.toLocal8Bit().constData());
        std::abort();
    }
}

// Mutes the unpackers' debug lines for the whole run.
inline void archiveFuzzQuiet()
{
    static const bool installed =
        (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)installed;
}

// Writes the bytes after the first as stem + suffix into the folder; empty
// when there are none or the file cannot be written.
inline QString archiveFuzzInput(const QTemporaryDir& root, const QString& stem, const uint8_t* data, size_t size)
{
    if (size < 1)
        return QString();
    static const char* const suffixes[] = {".zip", ".tar.xz", ".7z"};
    const QString path = root.filePath(stem + QLatin1String(suffixes[data[0] % 3]));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
        return QString();
    return path;
}

// Aborts when anything below the root is a link, or is neither the input,
// the target folder nor inside it; then removes the root.
inline void archiveFuzzContained(const char* target, QTemporaryDir& root, const QString& input, const QString& folder)
{
    const QString inside = folder + QLatin1Char('/');
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        archiveFuzzCheck(!it.fileInfo().isSymLink(), target, "symbolic link created:", path);
        archiveFuzzCheck(path == input || path == folder || path.startsWith(inside), target,
                         "written outside the folder:", path);
    }
    archiveFuzzCheck(root.remove(), target, "cannot clean up", root.path());
}
