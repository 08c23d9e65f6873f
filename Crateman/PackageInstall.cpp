// The install of cached packages and the look-up of their dependencies.

#include "PackageListWidget.h"

#include "PackageListModel.h"
#include "PackagePaths.h"

#include <PackageArchive.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString cellText(const DeviceTableRowPtr& row, const char* column)
{
    return row->valueByName(QString::fromLatin1(column)).toVariant().toString();
}

// A path the unpacking reported: relative and inside its folder.
bool isContainedEntry(const QString& entry)
{
    // Splitting at "/" makes empty parts visible: "bin/tool" passes, while "bin//tool", "bin/" and
    // "bin/../tool" are refused.
    if (entry.isEmpty() || entry.startsWith(QLatin1Char('/')) || entry.contains(QLatin1Char('\\')))
        return false;
    for (const QString& part : entry.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Replaces destination by a copy of source, creating its folder.
bool copyReplacing(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        return false;
    // QFile::copy does not overwrite, so an old file has to go first. exists() is false for a link
    // whose target is missing, hence the isSymLink test; remove deletes the link and not its
    // target. A folder at this path can't be removed this way and ends in false.
    const QFileInfo existing(destination);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(destination))
        return false;
    return QFile::copy(source, destination);
}

// The private root of every staging folder: ours alone, never a link.
QString stagingRoot()
{
    const QByteArray root =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/Crateman-") + QString::number(::getuid()));
    // An existing entry is accepted here only because the checks below decide whether it is
    // usable.
    if (::mkdir(root.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info = {};
    // lstat does not follow links, so a link fails the folder test even when it points to a folder
    // of this user.
    if (::lstat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        qDebug() << "staging folder refused:" << root;
        return QString();
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(root.constData(), 0700) != 0)
        return QString();
    return QFile::decodeName(root) + QLatin1Char('/');
}

} // namespace

QString installStagingFolder(const QString& name)
{
    const QString root = stagingRoot();
    // isContainedEntry lets "a/b" through, so the slash is tested as well: the name must be one
    // path element.
    if (root.isEmpty() || !isContainedEntry(name) || name.contains(QLatin1Char('/')))
        return QString();
    const QString folder = root + name + QLatin1Char('/');
    const QFileInfo info(root + name);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QString();
    if (!QDir().mkpath(folder))
        return QString();
    const QDir dir(folder);
    // Clears files listed directly in the folder from an earlier use of the same name. Subfolders
    // stay; installRow copies only the entries that unpacking reported.
    for (const QString& file : dir.entryList(QDir::Files | QDir::NoDotAndDotDot))
        QFile::remove(folder + file);
    return folder;
}

// Walks the dependencies level by level. The result starts with the row itself, followed by each
// table row reached, once, in the order found. A null row yields a list holding just that null, so
// callers must pass a real row.
QList<DeviceTableRowPtr> PackageListWidget::collectDependencies(const DeviceTableRowPtr& row)
{
    QList<DeviceTableRowPtr> result{row};
    if (!row)
        return result;
    const DeviceTable& table = packageModel->table;
    // Only rows of type 0 can be dependencies. When two share an id, the later one replaces the
    // earlier.
    QHash<int, int> rowById;
    for (int i = 0; i < table.rowCount(); ++i) {
        const DeviceTableRowPtr candidate = table.row(i);
        if (candidate->valueByName(QStringLiteral("type")).toVariant().toInt() == 0)
            rowById.insert(candidate->valueByName(QStringLiteral("id")).toVariant().toInt(), i);
    }
    // Marking the starting row as taken keeps a cycle such as A to B to A from listing A twice.
    QSet<int> taken;
    for (int i = 0; i < table.rowCount(); ++i) {
        if (table.row(i) == row)
            taken.insert(i);
    }
    bool appended = true;
    // For a chain A to B to C, pass one adds B, pass two adds C, and pass three adds nothing and
    // ends the loop. The limit of 10 equals the one buildRows uses, so both follow chains equally
    // deep.
    for (int pass = 0; pass < 10 && appended; ++pass) {
        appended = false;
        // The loop walks a copy because result grows inside it; new rows are walked in the next
        // pass.
        const QList<DeviceTableRowPtr> walked = result;
        for (const DeviceTableRowPtr& current : walked) {
            ExtQVariant dependencies = current->valueByName(QStringLiteral("dependencies"));
            for (const ExtQVariant& dependency : dependencies.items()) {
                const auto found =
                    rowById.constFind(dependency.value(QStringLiteral("dependent_id")).toVariant().toInt());
                if (found == rowById.constEnd() || taken.contains(found.value()))
                    continue;
                taken.insert(found.value());
                result.append(table.row(found.value()));
                appended = true;
            }
        }
    }
    return result;
}

// Installs in table order. A false from installRow, given when staging or unpacking fails, ends
// the run; a failure while recording or copying is shown and the next row follows.
void PackageListWidget::makeInstall()
{
    const DeviceTable& table = packageModel->table;
    for (int i = 0; i < table.rowCount(); ++i) {
        if (!installRow(i))
            return;
    }
}

bool PackageListWidget::installRow(int index)
{
    const DeviceTableRowPtr row = packageModel->table.row(index);
    if (!row->valueByName(QStringLiteral("_use")).toVariant().toBool())
        return true;
    const QString name = packageNameOf(*row);
    const QString version = cellText(row, "local_version");
    const QString installed = cellText(row, "installed_version");
    // buildRows raises local_version to the newest version among the dependencies, so a package is
    // also installed again when only a dependency has changed.
    if (version == installed)
        return true;
    // The names become the staging folder, the destination and the record.
    if (!packageRowNamesSafe(*row))
        return true;

    QStringList archives;
    for (const DeviceTableRowPtr& part : collectDependencies(row)) {
        // A cache path is only trusted from a row whose name is a safe folder name.
        if (!isSafePackageName(cellText(part, "name")))
            continue;
        const QString cached = cellText(part, "cache_version");
        const QString path = cellText(part, "local_path");
        // Each part is compared with the version installed for this package, not with the part's
        // own. An empty installed version lets every part with a cached version and path through.
        if (!cached.isEmpty() && !path.isEmpty() && isNewerVersion(installed, cached))
            archives.append(path);
    }
    qDebug() << "installing " << archives;

    // The row index keeps rows of equal name apart: "tool" in row 3 uses "tool__3".
    const QString staging = installStagingFolder(name + QStringLiteral("__") + QString::number(index));
    if (staging.isEmpty()) {
        showProcessError(tr("Failed to install %1.").arg(name));
        return false;
    }
    QStringList files;
    for (const QString& archive : archives) {
        if (!unpackArchive(archive, staging, &files)) {
            qDebug() << "ERROR unpack!" << name;
            showProcessError(tr("Failed to unpack archive:") + archive);
            return false;
        }
    }

    const QString recordName = name + QStringLiteral("-install.txt");
    // QSaveFile puts the record in place only on commit, so a short write leaves no half-written
    // one.
    QSaveFile record(staging + recordName);
    if (!record.open(QIODevice::WriteOnly) || record.write(version.toUtf8()) != version.toUtf8().size()
        || !record.commit()) {
        showProcessError(tr("Failed to install %1.").arg(name));
        return true;
    }

    // The record goes last, so that it never names a partial install.
    const QString destination = installFolder + name + QLatin1Char('/');
    // Archives may share entries; each is copied once. An entry named like the record is dropped,
    // since the staged record has taken its place.
    files.removeDuplicates();
    files.removeAll(recordName);
    for (const QString& entry : qAsConst(files)) {
        if (!isContainedEntry(entry) || !copyReplacing(staging + entry, destination + entry)) {
            showProcessError(tr("Failed to install %1.").arg(name));
            return true;
        }
    }
    if (!copyReplacing(staging + recordName, destination + recordName)) {
        showProcessError(tr("Failed to install %1.").arg(name));
        return true;
    }
    // Set only after the record is in place. After a failure the old value stays, so the next run
    // tries the row again.
    row->setValueByName(QStringLiteral("installed_version"), ExtQVariant(version));
    return true;
}
