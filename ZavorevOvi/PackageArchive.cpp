/*
 * Hands packages and archives to the shared extraction code together with a set of limits, and
 * writes new archives through KArchive. On the reading side an ExtractError carries the reason of
 * a failure, which is turned into debug lines here, so a caller sees only false. On the writing
 * side the names are checked one by one as they are added, and the first one that fails ends the
 * run.
 */
#include "PackageArchive.h"

#include <K7Zip>
#include <KArchive>
#include <KTar>
#include <KZip>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// "/tmp/a" becomes "/tmp/a/", and "/tmp/a/" comes back unchanged, so a relative name can be
// appended directly.
QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A failure's debug lines: what failed, then why.
void reportFailure(const QString& archivePath, const ExtractError& error)
{
    switch (error.kind) {
    case ExtractError::WriteFailed:
        qDebug() << "failed to write" << error.path;
        break;
    case ExtractError::ReadFailed:
        qDebug() << "fail to read" << archivePath;
        break;
    // These kinds get no line of their own; the error's text below is all that is printed.
    case ExtractError::Refused:
    case ExtractError::None:
        break;
    }
    qDebug().noquote() << error.text;
}

// An archive entry name that stays below the archive's top.
bool safeEntryName(const QString& name)
{
    QString path = name;
    // Backslashes count as separators, so "a\..\b" splits into "a", ".." and "b" and is refused.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(name))
        return false;
    // Whole parts are compared: "a..b/c" passes, "a/../c" does not.
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

std::unique_ptr<KArchive> archiveOf(const QString& path, ArchiveKind kind)
{
    switch (kind) {
    case ArchiveKind::Zip:
        return std::make_unique<KZip>(path);
    case ArchiveKind::TarXz:
        return std::make_unique<KTar>(path, QStringLiteral("application/x-xz"));
    case ArchiveKind::SevenZip:
        return std::make_unique<K7Zip>(path);
    }
    return nullptr;
}

} // namespace

ArchiveLimits packageUnpackLimits()
{
    ArchiveLimits limits;
    // Widened before the shift, because 8 * 2^30 = 8589934592 does not fit a 32-bit int.
    limits.maxUnpackedBytes = qint64(8) << 30;
    limits.maxRatio = 0;
    limits.maxEntries = 100000;
    return limits;
}

ArchiveLimits packageReadLimits()
{
    // Starting from the unpack limits keeps the entry cap and the ratio setting the same in both;
    // only the byte cap drops, since the contents are gathered in a map in memory.
    ArchiveLimits limits = packageUnpackLimits();
    limits.maxUnpackedBytes = qint64(512) << 20;
    return limits;
}

bool unpackArchive(const QString& packagePath, const QString& destination, QStringList* list,
                   const ArchiveLimits& limits)
{
    ExtractError error;
    if (extractToFolder(packagePath, withSlash(destination), limits, list, &error))
        return true;
    reportFailure(packagePath, error);
    return false;
}

bool readArchive(const QString& archivePath, QMap<QString, QByteArray>& files, const ArchiveLimits& limits)
{
    // A name that is no archive returns quietly, with files untouched and no debug line.
    if (archiveFormatOf(archivePath) == ArchiveFormat::Plain)
        return false;
    ExtractError error;
    if (readArchiveFiles(archivePath, files, limits, &error))
        return true;
    reportFailure(archivePath, error);
    return false;
}

bool createArchive(const QString& archivePath, const QString& sourceFolder, const QStringList& names,
                   ArchiveKind kind)
{
    const QString source = withSlash(sourceFolder);
    std::unique_ptr<KArchive> archive = archiveOf(archivePath, kind);
    // The null test has to come first: archiveOf gives null for a value outside the enumerators.
    if (!archive || !archive->open(QIODevice::WriteOnly)) {
        qDebug() << "fail to write" << archivePath;
        return false;
    }
    for (const QString& name : names) {
        if (!safeEntryName(name)) {
            qDebug() << "refused archive entry" << name;
            return false;
        }
        const QString file = source + name;
        if (!QFileInfo::exists(file))
            return false;
        if (!archive->addLocalFile(file, name)) {
            qDebug() << "fail to write" << archivePath << archive->errorString();
            return false;
        }
    }
    // Closed explicitly because the last parts of the archive are written here, and a failure in
    // the destructor could not be reported.
    if (!archive->close()) {
        qDebug() << "fail to write" << archivePath << archive->errorString();
        return false;
    }
    return true;
}
