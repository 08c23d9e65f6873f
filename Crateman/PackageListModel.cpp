#include "PackageListModel.h"

#include "PackageListFilter.h"
#include "PackagePaths.h"

#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimerEvent>

namespace {

const QString ColumnUse = QStringLiteral("_use");
const QString ColumnType = QStringLiteral("type");
const QString ColumnLocalVersion = QStringLiteral("local_version");
const QString ColumnRemoteVersion = QStringLiteral("remote_version");

// Rebuild passes along the dependencies; deeper chains stop here.
constexpr int MaxDependencyPasses = 10;

// Repository item members that name the client's own state: the server
// neither picks where files land nor what the client has cached or installed.
const QStringList& clientOwnedMembers()
{
    static const QStringList members{
        QStringLiteral("local_dir"),      QStringLiteral("local_path"),
        QStringLiteral("cache_version"),  QStringLiteral("local_version"),
        QStringLiteral("installed_version"), QStringLiteral("need_update"),
    };
    return members;
}

QString cellText(const DeviceTableRow& row, const QString& columnId)
{
    return row.valueByName(columnId).scalarText();
}

bool cellFlag(const DeviceTableRow& row, const QString& columnId)
{
    return row.valueByName(columnId).scalar.toBool();
}

// An empty text is stored as no value, so the list file's column choice
// sees the cell as empty.
ExtQVariant textNode(const QString& text)
{
    return text.isEmpty() ? ExtQVariant() : ExtQVariant(text);
}

} // namespace

PackageListModel::PackageListModel(TreeItemConfig* definition, QObject* parent)
    : DeviceTableModel(nullptr, parent), applicationFolder(cratemanHomeFolder())
{
    if (definition)
        definition->keyFields = QStringList{QStringLiteral("id"), ColumnType};
    setTableDefinition(definition);
}

PackageListModel::~PackageListModel()
{
    if (rebuildTimerId != -1)
        killTimer(rebuildTimerId);
}

void PackageListModel::mergePackageList(const ExtQVariant& result)
{
    beginResetModel();
    QStringList keys;
    const ExtQVariant& packages = result.value(QStringLiteral("packages"));
    if (packages.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : packages.itemList) {
            if (item.kind != ExtQVariant::Map)
                continue;
            const int id = item.value(QStringLiteral("id")).scalar.toInt();
            const QString key = QString::number(id) + QStringLiteral("#0");
            keys.append(key);
            const DeviceTableRowPtr row = table.findOrCreateRow(key, true);
            if (!row)
                continue;

            ExtQVariant members = item;
            for (const QString& member : clientOwnedMembers()) {
                members.memberMap.remove(member);
                members.keyOrder.removeAll(member);
            }
            row->importFromVariant(members);

            const ExtQVariant& file = item.value(QStringLiteral("file"));
            row->setValueByName(ColumnType, ExtQVariant(0));
            row->setValueByName(ColumnRemoteVersion, file.value(QStringLiteral("version")));
            row->setValueByName(QStringLiteral("file_id"), file.value(QStringLiteral("id")));
            row->setValueByName(QStringLiteral("file_ext"), file.value(QStringLiteral("ext")));
            row->setValueByName(QStringLiteral("file_sha256"), file.value(QStringLiteral("sha256")));
            if (!item.contains(QStringLiteral("package_name")))
                row->setValueByName(QStringLiteral("package_name"), row->valueByName(QStringLiteral("name")));
        }
    }
    table.retainRowsWithKeys(keys);
    endResetModel();
    scheduleRebuild();
}

void PackageListModel::buildRows()
{
    // Stage 1: the newest cached archive of each package and its version.
    QHash<int, int> rowById;
    const int rows = table.rowCount();
    for (int i = 0; i < rows; ++i) {
        DeviceTableRow& row = *table.row(i);
        const QString name = cellText(row, QStringLiteral("name"));
        QString path;
        QString version;
        // A name that is no single path element never leads out of the cache.
        if (isSafePackageName(name)) {
            const QDir folder(applicationFolder + QStringLiteral("packages/") + name);
            // Archive names are version stamps: name order is version order.
            const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
            if (!files.isEmpty()) {
                const QFileInfo& newest = files.last();
                path = newest.absoluteFilePath();
                version = formatLogStamp(parseInstallStamp(newest.fileName().section(QLatin1Char('.'), 0, 0)));
            }
        }
        row.setValueByName(QStringLiteral("cache_version"), textNode(version));
        row.setValueByName(QStringLiteral("local_path"), textNode(path));
        row.setValueByName(ColumnLocalVersion, textNode(version));
        if (!isPackageVisible(row))
            row.setValueByName(ColumnUse, ExtQVariant(false));
        if (cellText(row, ColumnType).toInt() == 0)
            rowById.insert(cellText(row, QStringLiteral("id")).toInt(), i);
    }

    // Stage 2: usage and versions flow from the dependencies to their users.
    for (int pass = 0; pass < MaxDependencyPasses; ++pass) {
        bool changed = false;
        for (int i = 0; i < rows; ++i) {
            DeviceTableRow& row = *table.row(i);
            const ExtQVariant dependencies = row.valueByName(QStringLiteral("dependencies"));
            if (dependencies.kind != ExtQVariant::List)
                continue;
            for (const ExtQVariant& dependency : dependencies.itemList) {
                bool valid = false;
                const int id = dependency.value(QStringLiteral("dependent_id")).scalar.toInt(&valid);
                const auto found = rowById.constFind(id);
                if (!valid || found == rowById.constEnd())
                    continue;
                DeviceTableRow& used = *table.row(found.value());
                if (cellFlag(row, ColumnUse) && !cellFlag(used, ColumnUse))
                    changed |= used.setValueByName(ColumnUse, ExtQVariant(true));
                changed |= propagateNewerVersion(row, used, ColumnLocalVersion);
                changed |= propagateNewerVersion(row, used, ColumnRemoteVersion);
            }
        }
        if (!changed)
            break;
    }

    // Stage 3: the update marks.
    for (int i = 0; i < rows; ++i) {
        DeviceTableRow& row = *table.row(i);
        const bool needed = cellFlag(row, ColumnUse)
            && isNewerVersion(cellText(row, ColumnLocalVersion), cellText(row, ColumnRemoteVersion));
        row.setValueByName(QStringLiteral("need_update"), ExtQVariant(needed));
    }

    const int lastRow = rowCount() - 1;
    const int lastColumn = columnCount() - 1;
    if (lastRow >= 0 && lastColumn >= 0)
        emit dataChanged(index(0, 0), index(lastRow, lastColumn));
}

void PackageListModel::scheduleRebuild()
{
    if (rebuildTimerId == -1)
        rebuildTimerId = startTimer(1, Qt::CoarseTimer);
}

void PackageListModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != rebuildTimerId) {
        DeviceTableModel::timerEvent(event);
        return;
    }
    killTimer(rebuildTimerId);
    rebuildTimerId = -1;
    buildRows();
}

void PackageListModel::loadTable(const ExtQVariant& tableNode)
{
    beginResetModel();
    table.importFromVariant(tableNode, definition);
    endResetModel();
    scheduleRebuild();
}

void PackageListModel::saveTable(ExtQVariant& tableNode) const
{
    QStringList columns;
    QStringList hints;
    const QStringList ids = table.columnIds();
    for (int column = 0; column < ids.size(); ++column) {
        const QString& id = ids.at(column);
        const bool always = id == ColumnUse || table.keyColumnIds().contains(id);
        if (!always && (id.startsWith(QLatin1Char('_')) || !table.columnHoldsContent(column)))
            continue;
        columns.append(id);
        const bool hasField = definition && column < definition->fields.size();
        hints.append(hasField ? definition->fields.at(column).typeHint : QString());
    }
    // A table without columns still names none rather than all.
    tableNode = table.exportToVariant(columns.isEmpty() ? QStringList{QString()} : columns, hints);
    if (columns.isEmpty())
        tableNode[QStringLiteral("cols")].itemList.clear();
}

QString packageListFileName()
{
    return QStringLiteral("Crateman-list.yaml");
}

bool savePackageListFile(const ExtQVariant& document, const QString& path, QString* error)
{
    return saveDocumentReplacing(document, path, ExtQVariant::BySuffix, error);
}

// ---- versions and stamps ---------------------------------------------------

bool isNewerVersion(const QString& older, const QString& newer)
{
    if (newer.isEmpty())
        return false;
    if (older.isEmpty())
        return true;
    // Order: no version, then texts that are no date (all equal), then dates.
    const QDateTime newerDate = parseLogStamp(newer);
    if (!newerDate.isValid())
        return false;
    const QDateTime olderDate = parseLogStamp(older);
    return !olderDate.isValid() || newerDate > olderDate;
}

bool propagateNewerVersion(DeviceTableRow& row, const DeviceTableRow& dependency, const QString& columnId)
{
    const QString theirs = cellText(dependency, columnId);
    if (!isNewerVersion(cellText(row, columnId), theirs))
        return false;
    return row.setValueByName(columnId, ExtQVariant(theirs));
}

QString formatInstallStamp(const QDateTime& stamp)
{
    return stamp.isValid() ? stamp.toString(QStringLiteral("yyyyMMdd_hhmmss")) : QStringLiteral("_");
}

QString formatLogStamp(const QDateTime& stamp)
{
    return stamp.isValid() ? stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

QDateTime parseInstallStamp(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyyMMdd_hhmmss"));
}

QDateTime parseLogStamp(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
