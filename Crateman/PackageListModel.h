#pragma once

#include <models/DeviceTableModel.h>

#include <QDateTime>
#include <QString>

class ExtQVariant;
class TreeItemConfig;

// The package table behind Crateman's package view: one row per package of
// the repository, keyed "<id>#<type>", with the cached archive, working and
// repository versions worked out from the package cache and propagated along
// the packages' dependencies.
class PackageListModel : public DeviceTableModel
{
public:
    PackageListModel(TreeItemConfig* definition, QObject* parent = nullptr);
    ~PackageListModel() override;

    // Merges the result of the repository's package list request: rows are
    // found or made by key, rows the list no longer names are removed.
    void mergePackageList(const ExtQVariant& result);
    // Cache data, usage, versions and update marks of every row.
    void buildRows();
    // One rebuild from the event loop, however often it is asked for, at most
    // delayMs from now; an earlier one already pending stays.
    void scheduleRebuild(int delayMs = 1);

    // The rows of the local list file's "table" member.
    void loadTable(const ExtQVariant& tableNode);
    // The table form written to the local list file: key columns and "_use"
    // always, other columns not starting with "_" when a row fills them.
    void saveTable(ExtQVariant& tableNode) const;

    // The program's data folder with a trailing "/"; the cache lies below it.
    QString applicationFolder;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int rebuildTimerId = -1;
    int rebuildDelayMs = 0;
};

// The local package list "Crateman-list.yaml": a document whose member
// "table" holds the package table. Saved through a new file renamed over the
// old one, so a failed save keeps the old list; false with the reason then.
QString packageListFileName();
bool savePackageListFile(const ExtQVariant& document, const QString& path, QString* error = nullptr);

// Version texts are local dates "yyyy-MM-dd hh:mm:ss", empty for none.
// Whether newer names a later version than older. An empty newer is never
// newer; an empty older is older than any other; a text that is no date is
// older than every date, and two such texts are equal.
bool isNewerVersion(const QString& older, const QString& newer);
// Raises the row's cell to the dependency's when that is newer; whether the
// cell changed.
bool propagateNewerVersion(DeviceTableRow& row, const DeviceTableRow& dependency, const QString& columnId);

// "yyyyMMdd_hhmmss", the cache's archive names; "_" for an invalid date.
QString formatInstallStamp(const QDateTime& stamp);
// "yyyy-MM-dd hh:mm:ss"; empty for an invalid date.
QString formatLogStamp(const QDateTime& stamp);
QDateTime parseInstallStamp(const QString& text);
QDateTime parseLogStamp(const QString& text);
