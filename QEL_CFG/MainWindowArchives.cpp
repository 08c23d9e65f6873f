/*
 * Packs the open configuration into a zip archive and opens such archives again, either at a place
 * the user picks or in a snapshot store kept per configuration. Snapshot folders are derived from
 * the project description, so createSnapshot() and loadSnapshot() meet only while the
 * description's base name stays the same. The archive work itself is done by m_manager; results
 * are reported through the Message signal or a warning box. Both loading commands offer to save
 * first, then replace the project and refresh the title and the views' actions.
 */
#include "MainWindowQEL.h"

#include <manager/ConfigurationManager.h>
#include <views/TreeViewConfiguration.h>
#include <views/UserPrompts.h>

#include <DataFolder.h>
#include <FolderClearing.h>

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

// Configuration archives and snapshots.

namespace {

// Shared by writing and reading: with another pattern here, snapshotRow() would return empty rows
// for the snapshots already stored. Underscores stand where a time has colons, which Windows does
// not allow in file names.
const char* const SnapshotPattern = "yyyy_MM_dd hh_mm_ss";

// The description's name: after its last "/" or "\", before its first ".".
QString descriptionBaseName(const QString& description)
{
    // Without a separator both searches give -1, so the name starts at index 0 and the whole text
    // is taken.
    const int slash = qMax(description.lastIndexOf(QLatin1Char('/')), description.lastIndexOf(QLatin1Char('\\')));
    const QString name = description.mid(slash + 1);
    // "C:/plc/main.v2.yaml" has its last slash at 6 and the first dot of the name at 4, which
    // gives "main". A name without a dot gives left(-1), which is the whole name.
    return name.left(name.indexOf(QLatin1Char('.')));
}

} // namespace

// Swaps the ending of the last path component for ".zip". The ending starts at the component's
// first dot: for "station.qelcfg-yaml" the dot is at 7, the suffix is "qelcfg-yaml" and the result
// is "station.zip".
QString MainWindowQEL::archiveNameSuggestion(const QString& text)
{
    const int slash = qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    const QString last = text.mid(slash + 1);
    const int dot = last.indexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : last.mid(dot + 1);
    QString result = text;
    result.replace(QLatin1Char('.') + suffix, QStringLiteral(".zip"), Qt::CaseSensitive);
    return result;
}

// An empty result means there is no store, either because the description has no base name or
// because there is no data folder; both callers test for it. "main.yaml" leads to
// "snapshots/main/" in the data folder, and the closing slash lets callers append a file name
// directly. Descriptions with the same base name share one folder.
QString MainWindowQEL::snapshotFolder(const QString& description)
{
    const QString base = descriptionBaseName(description);
    if (base.isEmpty())
        return QString();
    const QString store = programDataPath(QStringLiteral("snapshots/"));
    if (store.isEmpty())
        return QString();
    return store + base + QLatin1Char('/');
}

void MainWindowQEL::exportConfig()
{
    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.save = true;
    choice.title = tr("Export File");
    choice.folder = archiveNameSuggestion(m_manager->projectPath());
    choice.filter = tr("Config archive (*.zip)");
    const QString file = UserPrompts::fileName(choice);
    if (file.isEmpty())
        return;
    // Passed empty to satisfy the call and not read afterwards.
    QList<quint32> checksums;
    if (!m_manager->exportToArchive(file, checksums, true))
        emit Message(tr("Configuration export to archive '%1' failed.").arg(QDir::toNativeSeparators(file)),
                     QString(), 3);
}

void MainWindowQEL::importConfig()
{
    // The archive replaces the open project: unsaved changes are offered first.
    if (!askToSave())
        return;

    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.title = tr("Import File");
    choice.folder = archiveNameSuggestion(m_manager->projectDescription());
    choice.filter = tr("Config archive (*.zip)");
    const QString archive = UserPrompts::fileName(choice);
    if (archive.isEmpty())
        return;

    const QString folder = UserPrompts::folderName(UserPrompts::FolderChoice{this, QString(), QString()});
    if (folder.isEmpty())
        return;

    // The questions that can still be cancelled end here: up to the clearing below, neither the
    // disk nor the open project has been changed.
    if (folderHasEntries(folder)) {
        if (!UserPrompts::askYesNo(this, QMessageBox::Warning, tr("Warning"), tr("Directory is not empty! Overwrite?"),
                                   QMessageBox::No))
            return;
        // The archive itself may lie in the folder: it is what is imported.
        if (!clearDirectory(folder, archive)) {
            UserPrompts::warning(this, tr("Warning"),
                                 tr("Directory '%1' can not be cleared.").arg(QDir::toNativeSeparators(folder)));
            return;
        }
    }

    // The manager is emptied and pointed at the new folder before the import, and the window is
    // reset to match, so it does not keep showing a node of the former project. Unlike
    // loadSnapshot(), a failed import finds the former project already closed.
    m_manager->clearConfig();
    m_manager->setProject(QString(), folder, true);
    UpdateTitle();
    modeChange(0);
    setNodeInformation(BaseTreeView::NodeInformation());

    const bool imported = m_manager->importArchive(folder, archive);
    if (!imported)
        emit Message(tr("Configuration archive '%1' could not be imported.").arg(QDir::toNativeSeparators(archive)),
                     QString(), 3);

    // The actions were refreshed for the emptied project above; the import may have filled the
    // models since, so they are refreshed again for the tab that is open.
    modeChange(m_mainTabs ? m_mainTabs->currentIndex() : 0);
    UpdateTitle();
    // Only a project that came out of the archive is remembered.
    if (imported) {
        addToLastProjects();
        rebuildLastProjectsMenu();
    }
}

void MainWindowQEL::createSnapshot()
{
    const QString store = snapshotFolder(m_manager->projectDescription());
    if (store.isEmpty()) {
        // In these commands level 4 goes with notices and level 3 with failures.
        emit Message(tr("The configuration has no description: no snapshot is created."), QString(), 4);
        return;
    }
    // mkpath() also succeeds when the folder already exists, so later snapshots pass here as well.
    if (!QDir().mkpath(store)) {
        emit Message(tr("Snapshot folder '%1' can not be created.").arg(QDir::toNativeSeparators(store)), QString(), 3);
        return;
    }
    // A snapshot of the same second takes the next free counter; the name is
    // claimed before the archive is written, so none is ever overwritten.
    const QString base = store + QDateTime::currentDateTime().toString(QLatin1String(SnapshotPattern));
    QString file = base + QStringLiteral(".zip");
    // The counter is the number the next name would get: the first pass tries the plain name, the
    // second "_2", the third "_3". The last name tried is "_999".
    for (int counter = 2;; ++counter) {
        QFile claim(file);
        // NewOnly makes creation fail if the file exists, so test and claim are one step. The
        // claim is closed when it leaves the scope, before the archive is written to the same
        // path.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // If opening failed and the file does not exist, the name was not the obstacle, and other
        // counters would fail the same way.
        if (!claim.exists() || counter > 999) {
            emit Message(tr("Configuration export to archive '%1' failed.").arg(QDir::toNativeSeparators(file)),
                         claim.errorString(), 3);
            return;
        }
        file = base + QStringLiteral("_%1.zip").arg(counter);
    }
    QList<quint32> checksums;
    if (!m_manager->exportToArchive(file, checksums, true)) {
        // The claimed file exists even if nothing was written to it; left behind, it would be
        // listed as a snapshot.
        QFile::remove(file);
        emit Message(tr("Configuration export to archive '%1' failed.").arg(QDir::toNativeSeparators(file)),
                     QString(), 3);
    }
}

namespace {

// The list row of a snapshot: its time, and its counter when the second held
// several; empty for a name of another pattern.
QString snapshotRow(const QString& baseName)
{
    QDateTime time = QDateTime::fromString(baseName, QLatin1String(SnapshotPattern));
    if (time.isValid())
        return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // "2024_03_05 10_20_30_2" fails the plain pattern, is cut at its last underscore and yields
    // counter 2 and a valid time, shown as "05.03.2024 10:20:30 (2)". Counters below 2 are refused
    // because createSnapshot() never writes them.
    const int cut = baseName.lastIndexOf(QLatin1Char('_'));
    bool numbered = false;
    const int counter = cut > 0 ? baseName.mid(cut + 1).toInt(&numbered) : 0;
    time = QDateTime::fromString(baseName.left(cut), QLatin1String(SnapshotPattern));
    if (!numbered || counter < 2 || !time.isValid())
        return QString();
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(" (%1)").arg(counter);
}

} // namespace

void MainWindowQEL::loadSnapshot()
{
    // The snapshot replaces the open project: unsaved changes are offered first.
    if (!askToSave())
        return;
    // Taken while the old tree is still in place; the path is text, so it can be looked up in the
    // loaded tree at the end.
    const QString remembered = currentIdPath();

    const QString description = m_manager->projectDescription();
    const QString store = snapshotFolder(description);
    QFileInfoList snapshots;
    if (!store.isEmpty())
        snapshots = QDir(store).entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    if (snapshots.isEmpty()) {
        UserPrompts::warning(this, tr("Warning"), tr("No snapshots found for this configuration."));
        return;
    }

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("SnapshotsList"));
    dialog.setWindowTitle(tr("Snapshots list"));
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Stored snapshots for configuration:") + QStringLiteral("\r\n")
                                     + descriptionBaseName(description),
                                 &dialog));
    auto* list = new QListWidget(&dialog);
    for (const QFileInfo& snapshot : qAsConst(snapshots)) {
        // A file with a foreign name still gets a row, though an empty one. Skipping it would
        // shift the rows against snapshots, and the row index below would pick the wrong archive.
        list->addItem(snapshotRow(snapshot.completeBaseName()));
    }
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("Ok"), &dialog);
    auto* cancel = new QPushButton(tr("Cancel"), &dialog);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    if (UserPrompts::exec(dialog) != QDialog::Accepted)
        return;
    const int row = list->currentRow();
    // Ok can be pressed with no row selected; currentRow() is then -1 and nothing is loaded.
    if (row < 0 || row >= snapshots.size())
        return;
    const QString archive = snapshots.at(row).absoluteFilePath();

    // Every load gets a folder of its own, private to the user; it stays
    // after the program ends, as the project now lives there.
    QTemporaryDir fresh(QDir::tempPath() + QStringLiteral("/QEL-ZOD-snapshot-XXXXXX"));
    if (!fresh.isValid()) {
        emit Message(tr("Configuration archive '%1' could not be imported.").arg(QDir::toNativeSeparators(archive)),
                     fresh.errorString(), 3);
        return;
    }
    fresh.setAutoRemove(false);
    const QString folder = fresh.path();

    setNodeInformation(BaseTreeView::NodeInformation());
    // An archive whose project does not open leaves the old project open.
    if (!m_manager->importArchive(folder, archive)
        || m_manager->projectPath() != QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {
        emit Message(tr("Configuration archive '%1' could not be imported.").arg(QDir::toNativeSeparators(archive)),
                     QString(), 3);
        // Automatic removal was switched off above, so a folder that did not become the project
        // has to be removed by hand.
        QDir(folder).removeRecursively();
        return;
    }
    emit Message(tr("Snapshot '%1' is loaded into '%2'; saving writes there.")
                     .arg(QDir::toNativeSeparators(archive), QDir::toNativeSeparators(folder)),
                 QString(), 4);

    modeChange(m_mainTabs ? m_mainTabs->currentIndex() : 0);
    UpdateTitle();
    if (m_configView) {
        m_configView->niceExpand();
        m_configView->updateActions();
    }
    // Comes last, after the import has replaced the tree and niceExpand() has set its expansion.
    selectItemByPath(remembered);
}
