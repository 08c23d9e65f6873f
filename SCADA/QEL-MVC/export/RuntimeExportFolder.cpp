/*
 * Swaps a finished set of export files into a folder in two steps. prepare() creates the target
 * and a temporary folder next to it, and the caller then writes its files below prefix(). commit()
 * moves the old export files to a second temporary folder, then renames the staged ones into
 * place. It needs a successful prepare() first, since both work through m_staging. Both temporary
 * folders delete themselves with their contents, so an export that is never committed goes away
 * with the object.
 */
#include "export/RuntimeExportFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Turns "/data/out//" into "/data/out"; a lone "/" stays, and an empty path stays empty for
// prepare() to reject.
QString withoutTrailingSeparators(QString path)
{
    path = QDir::fromNativeSeparators(path);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QStringList exportFilesIn(const QString& folder)
{
    QStringList names;
    // Without the Hidden flag a name such as ".yaml" would be left out, though isExportFile
    // accepts it.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : entries) {
        if (RuntimeExportFolder::isExportFile(name))
            names << name;
    }
    return names;
}

// Renames from to to; false with the paths and the system's reason.
bool moveFile(const QString& from, const QString& to, QString* why)
{
    QFile file(from);
    if (file.rename(to))
        return true;
    if (why)
        *why = QStringLiteral("Cannot move '%1' to '%2': %3.").arg(from, to, file.errorString());
    return false;
}

} // namespace

RuntimeExportFolder::RuntimeExportFolder(const QString& target) : m_target(withoutTrailingSeparators(target)) {}

// Defined here because unique_ptr needs the complete QTemporaryDir, which the header only
// declares.
RuntimeExportFolder::~RuntimeExportFolder() = default;

// Case-sensitive, and decided by name alone: any file ending in ".yaml" is moved out by commit(),
// whoever wrote it.
bool RuntimeExportFolder::isExportFile(const QString& name)
{
    return name.endsWith(QLatin1String(".ubjson")) || name.endsWith(QLatin1String(".yaml"))
        || name == QLatin1String("configuration.zip") || name == QLatin1String("need_update");
}

bool RuntimeExportFolder::prepare(QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (m_target.isEmpty())
        return fail(QStringLiteral("No export folder given."));
    if (!QDir().mkpath(m_target)) {
        const QFileInfo existing(m_target);
        return fail(QStringLiteral("Cannot create the export folder '%1': %2.")
                        .arg(m_target, existing.exists() && !existing.isDir()
                                           ? QStringLiteral("a file of that name is in the way")
                                           : QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Applies to a folder that already existed as well, since mkpath() succeeds for one.
    QFile::setPermissions(m_target, ownerOnlyFolder);
    const QFileInfo info(m_target);
    // Beside the target, so that the files move in by renaming.
    m_staging = std::make_unique<QTemporaryDir>(info.absolutePath() + QLatin1String("/.") + info.fileName()
                                                + QLatin1String(".export-XXXXXX"));
    if (!m_staging->isValid()) {
        // Copied before the reset destroys the object holding it; the reset also keeps prefix()
        // empty and makes commit() refuse.
        const QString reason = m_staging->errorString();
        m_staging.reset();
        return fail(QStringLiteral("Cannot create a folder beside '%1': %2.").arg(m_target, reason));
    }
    QFile::setPermissions(m_staging->path(), ownerOnlyFolder);
    return true;
}

QString RuntimeExportFolder::prefix() const
{
    return m_staging ? m_staging->path() + QLatin1Char('/') : QString();
}

bool RuntimeExportFolder::commit(QString* failedOld, QString* why)
{
    if (!m_staging) {
        if (why)
            *why = QStringLiteral("The export folder was not prepared.");
        return false;
    }
    const QString staging = m_staging->path();
    // Lives until commit() returns and then deletes what it still holds, which is how the old
    // files are dropped after a success.
    QTemporaryDir aside(staging + QLatin1String("-old"));
    if (!aside.isValid()) {
        if (why)
            *why = QStringLiteral("Cannot create a folder beside '%1': %2.").arg(m_target, aside.errorString());
        return false;
    }

    QList<std::pair<QString, QString>> moved; // target path, aside path
    // Captures the list by reference, so it undoes whatever has been moved by the time it is
    // called, latest first.
    const auto restore = [&moved]() {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            QFile::rename(it->second, it->first);
    };
    for (const QString& name : exportFilesIn(m_target)) {
        const QString from = m_target + QLatin1Char('/') + name;
        const QString to = aside.path() + QLatin1Char('/') + name;
        if (!moveFile(from, to, why)) {
            // Set only in this loop, so a caller can tell a stuck old file from a staged one that
            // failed to move in.
            if (failedOld)
                *failedOld = from;
            restore();
            return false;
        }
        moved.append({from, to});
    }

    // Takes files directly in the staging folder, whatever their names; subfolders are not moved.
    const QStringList staged = QDir(staging).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList placed;
    for (const QString& name : staged) {
        const QString from = staging + QLatin1Char('/') + name;
        const QString to = m_target + QLatin1Char('/') + name;
        // Set before the move, so the file already has its narrow rights when it appears in the
        // target.
        QFile::setPermissions(from, ownerOnlyFile);
        if (!moveFile(from, to, why)) {
            // New files go first: QFile::rename() does not overwrite, so an old file could not
            // return to a name still taken.
            for (const QString& path : qAsConst(placed))
                QFile::remove(path);
            restore();
            return false;
        }
        placed << to;
    }
    return true;
}
