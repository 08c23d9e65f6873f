#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// The export is written into a fresh folder beside the target and replaces
// the target's export files only when it is complete, so a failed export
// leaves the previous one as it was. Files are readable by the owner only.
class RuntimeExportFolder
{
public:
    // target: the export folder, with or without a trailing separator.
    explicit RuntimeExportFolder(const QString& target);
    ~RuntimeExportFolder();

    // Creates the target (with missing parents) and the staging folder.
    // why receives the reason of a failure.
    bool prepare(QString* why = nullptr);

    // The target without a trailing separator.
    QString target() const { return m_target; }
    // The staging folder followed by "/": every file goes below it.
    QString prefix() const;

    // Moves the target's files of an earlier export (documents, archive,
    // state file, update marker) aside, then the staged files in, and drops
    // the old ones. Restores the old files when any move fails. failedOld
    // receives the path of an old file that could not be moved, why the
    // file and the system's reason of the failed move.
    bool commit(QString* failedOld = nullptr, QString* why = nullptr);

    // The names an export owns in its folder.
    static bool isExportFile(const QString& name);

private:
    QString m_target;
    std::unique_ptr<QTemporaryDir> m_staging;
};
