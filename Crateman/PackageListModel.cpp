#include "PackageListModel.h"

#include "PackageListFilter.h"
#include "PackagePaths.h"

#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimerEvent>

#include <vector>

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

// An empty text is stored as no value, so the list file's column choice
// sees the cell as empty.
ExtQVariant textNode(const QString& text)
{
    return text.isEmpty() ? ExtQVariant() : ExtQVariant(text);
}

// Stamp forms: "9" stands for a digit, anything else for itself. The fields
// are year, month, day, hour, minute and second at these offsets.
const char LogStampForm[] = "9999-99-99 99:99:99";
const char InstallStampForm[] = "99999999_999999";
const int LogStampFields[] = {0, 5, 8, 11, 14, 17};
const int InstallStampFields[] = {0, 4, 6, 9, 11, 13};

// Reads a stamp field by field. Dates go through no time zone: version
// texts are compared as written, and a time zone look-up per comparison
// would make the rebuild of a large list slow.
bool readStamp(const QString& text, const char* form, QDate& date, QTime& time)
{
    const int length = int(qstrlen(form));
    if (text.size() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (form[i] == '9' ? (c < QLatin1Char('0') || c > QLatin1Char('9')) : c != QLatin1Char(form[i]))
            return false;
    }
    const int* fields = form == LogStampForm ? LogStampFields : InstallStampFields;
    int values[6];
    for (int f = 0; f < 6; ++f)
        values[f] = text.midRef(fields[f], f == 0 ? 4 : 2).toInt();
    date = QDate(values[0], values[1], values[2]);
    time = QTime(values[3], values[4], values[5]);
    return date.isValid() && time.isValid();
}

bool isLogStamp(const QString& text)
{
    QDate date;
    QTime time;
    return readStamp(text, LogStampForm, date, time);
}

// isNewerVersion with the texts' stamp check done.
bool versionIsNewer(const QString& older, bool olderStamp, const QString& newer, bool newerStamp)
{
    if (newer.isEmpty())
        return false;
    if (older.isEmpty())
        return true;
    // Order: no version, then texts that are no date (all equal), then dates.
    // Stamps have fixed-width fields, so text order is date order.
    if (!newerStamp)
        return false;
    return !olderStamp || newer > older;
}

// The version text of a cached archive's base name; empty when it is no stamp.
QString versionOfArchive(const QString& baseName)
{
    QDate date;
    QTime time;
    if (!readStamp(baseName, InstallStampForm, date, time))
        return QString();
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}

// Writes the cell unless it already holds the value; whether it changed.
bool storeCell(DeviceTableRow& row, int column, const ExtQVariant& value)
{
    if (column < 0 || row.value(column, true) == value)
        return false;
    return row.setValue(column, value);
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
    const int rows = table.rowCount();
    const int nameColumn = table.columnIndex(QStringLiteral("name"));
    const int idColumn = table.columnIndex(QStringLiteral("id"));
    const int typeColumnIndex = table.columnIndex(ColumnType);
    const int useColumn = table.columnIndex(ColumnUse);
    const int dependenciesColumn = table.columnIndex(QStringLiteral("dependencies"));
    const int cacheVersionColumn = table.columnIndex(QStringLiteral("cache_version"));
    const int localPathColumn = table.columnIndex(QStringLiteral("local_path"));
    const int localVersionColumn = table.columnIndex(ColumnLocalVersion);
    const int remoteVersionColumn = table.columnIndex(ColumnRemoteVersion);
    const int needUpdateColumn = table.columnIndex(QStringLiteral("need_update"));

    // The propagation runs on copies of the cells it reads and writes; a
    // copy is written at once, so later rows of a pass see it as they
    // would the cell, and only cells whose value changed are written back.
    struct Version
    {
        QString text;
        bool stamp = false;

        void assign(const QString& newText)
        {
            text = newText;
            stamp = isLogStamp(text);
        }
        bool isNewerThan(const Version& older) const
        {
            return versionIsNewer(older.text, older.stamp, text, stamp);
        }
    };
    struct Package
    {
        Version local;
        Version remote;
        bool use = false;
        QVector<int> dependencies; // row indexes
    };
    std::vector<Package> packages(static_cast<size_t>(rows));

    // Stage 1: the newest cached archive of each package and its version.
    QHash<int, int> rowById;
    // One listing of the cache instead of a look-up per package.
    const QString cache = applicationFolder + QStringLiteral("packages/");
    const QStringList cachedNames = QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    const QSet<QString> cached(cachedNames.begin(), cachedNames.end());
    for (int i = 0; i < rows; ++i) {
        DeviceTableRow& row = *table.row(i);
        const QString name = row.valueText(nameColumn);
        QString path;
        QString version;
        // A name that is no single path element never leads out of the cache.
        if (cached.contains(name) && isSafePackageName(name)) {
            const QDir folder(cache + name);
            // Archive names are version stamps: name order is version order.
            // Names alone: the listing gives each entry's type, where file
            // information would cost a stat call per archive.
            const QStringList files = folder.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
            if (!files.isEmpty()) {
                const QString& newest = files.last();
                path = folder.absoluteFilePath(newest);
                version = versionOfArchive(newest.section(QLatin1Char('.'), 0, 0));
            }
        }
        storeCell(row, cacheVersionColumn, textNode(version));
        storeCell(row, localPathColumn, textNode(path));
        if (!isPackageVisible(row))
            storeCell(row, useColumn, ExtQVariant(false));
        if (row.valueText(typeColumnIndex).toInt() == 0)
            rowById.insert(row.valueText(idColumn).toInt(), i);

        Package& package = packages[size_t(i)];
        package.local.assign(version);
        package.remote.assign(row.valueText(remoteVersionColumn));
        package.use = row.value(useColumn).scalar.toBool();
    }
    for (int i = 0; i < rows; ++i) {
        const ExtQVariant dependencies = table.row(i)->value(dependenciesColumn);
        if (dependencies.kind != ExtQVariant::List)
            continue;
        for (const ExtQVariant& dependency : dependencies.itemList) {
            bool valid = false;
            const int id = dependency.value(QStringLiteral("dependent_id")).scalar.toInt(&valid);
            const auto found = rowById.constFind(id);
            if (valid && found != rowById.constEnd())
                packages[size_t(i)].dependencies.append(found.value());
        }
    }

    // Stage 2: usage and versions flow from the dependencies to their users.
    std::vector<char> useChanged(static_cast<size_t>(rows), 0);
    std::vector<char> remoteChanged(static_cast<size_t>(rows), 0);
    for (int pass = 0; pass < MaxDependencyPasses; ++pass) {
        bool changed = false;
        for (int i = 0; i < rows; ++i) {
            Package& package = packages[size_t(i)];
            for (int used : qAsConst(package.dependencies)) {
                Package& dependency = packages[size_t(used)];
                if (package.use && !dependency.use) {
                    dependency.use = true;
                    useChanged[size_t(used)] = 1;
                    changed = true;
                }
                if (dependency.local.isNewerThan(package.local)) {
                    package.local = dependency.local;
                    changed = true;
                }
                if (dependency.remote.isNewerThan(package.remote)) {
                    package.remote = dependency.remote;
                    remoteChanged[size_t(i)] = 1;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
    }

    // Stage 3: the propagated cells and the update marks.
    for (int i = 0; i < rows; ++i) {
        DeviceTableRow& row = *table.row(i);
        const Package& package = packages[size_t(i)];
        if (useChanged[size_t(i)])
            storeCell(row, useColumn, ExtQVariant(true));
        // The working version starts as the cached one, raised by the dependencies.
        storeCell(row, localVersionColumn, textNode(package.local.text));
        if (remoteChanged[size_t(i)])
            storeCell(row, remoteVersionColumn, ExtQVariant(package.remote.text));
        const bool needed = package.use && package.remote.isNewerThan(package.local);
        storeCell(row, needUpdateColumn, ExtQVariant(needed));
    }

    const int lastRow = rowCount() - 1;
    const int lastColumn = columnCount() - 1;
    if (lastRow >= 0 && lastColumn >= 0)
        emit dataChanged(index(0, 0), index(lastRow, lastColumn));
}

void PackageListModel::scheduleRebuild(int delayMs)
{
    if (rebuildTimerId != -1) {
        if (delayMs >= rebuildDelayMs)
            return;
        killTimer(rebuildTimerId);
    }
    rebuildDelayMs = delayMs;
    rebuildTimerId = startTimer(delayMs, Qt::CoarseTimer);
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
    if (columns.isEmpty()) {
        // No definition: an empty table rather than the export of every column.
        tableNode = ExtQVariant();
        tableNode.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
        return;
    }
    tableNode = table.exportToVariant(columns, hints);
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
    return versionIsNewer(older, isLogStamp(older), newer, isLogStamp(newer));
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
    QDate date;
    QTime time;
    return readStamp(text, InstallStampForm, date, time) ? QDateTime(date, time) : QDateTime();
}

QDateTime parseLogStamp(const QString& text)
{
    QDate date;
    QTime time;
    return readStamp(text, LogStampForm, date, time) ? QDateTime(date, time) : QDateTime();
}
