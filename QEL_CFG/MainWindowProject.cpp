/*
 * Runs the project commands against the configuration manager: new, open, save, save a copy and
 * edit the description. Commands that replace the tree call askToSave() first and stop when it
 * returns false, while the saving commands pass through saveOfInvalidConfirmed(). The commands end
 * by refreshing the title, and a successful save or reopening also updates the list of last
 * projects.
 */
#include "MainWindowQEL.h"
#include "ProjectCreateWidget.h"
#include "ProjectPropertyDialog.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>
#include <views/UserPrompts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

// Project commands.

bool MainWindowQEL::saveOfInvalidConfirmed()
{
    // A valid configuration is saved without a question. For an invalid one only Ok counts as
    // consent, and Cancel is the default button, so pressing Enter does not save.
    if (m_manager->validateModels(false, false))
        return true;
    UserPrompts::Box box;
    box.icon = QMessageBox::Question;
    box.title = tr("Vozov odevizadezez");
    box.text = tr("Configuration is not valid, save anyway?");
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Cancel;
    return UserPrompts::show(box) == QMessageBox::Ok;
}

bool MainWindowQEL::projectSave()
{
    return saveProjectFiles(false);
}

void MainWindowQEL::projectSaveAll()
{
    saveProjectFiles(true);
}

// Returns true only when the save went through; refusing to save an invalid configuration counts
// as a failure as well. askToSave() relies on this to keep the window open. The title and the
// project list are updated only after success.
bool MainWindowQEL::saveProjectFiles(bool withTemplates)
{
    if (!saveOfInvalidConfirmed())
        return false;
    if (!m_manager->saveConfig(withTemplates))
        return false;
    UpdateTitle();
    addToLastProjects();
    rebuildLastProjectsMenu();
    return true;
}

QString MainWindowQEL::currentIdPath() const
{
    if (!m_configView)
        return QString();
    ConfigurationItem* item = m_configView->currentItem();
    return item ? item->idPath() : QString();
}

void MainWindowQEL::projectNew()
{
    // The new project replaces the tree: unsaved changes are offered first.
    if (!askToSave())
        return;
    ProjectCreateWidget dialog(this);
    if (UserPrompts::exec(dialog) != QDialog::Accepted)
        return;
    const QString description = dialog.projectDescription();
    const QString folder = dialog.projectPath();

    // Cancelling the dialog returned above, so the old project is dropped only once the new one
    // has a description and a folder.
    m_manager->clearConfig();
    m_manager->setProject(description, folder, true);
    UpdateTitle();
    modeChange(0);
}

void MainWindowQEL::projectOpen()
{
    if (!askToSave())
        return;

    // The dialog starts one level above the last listed project, so that its neighbours can be
    // seen: for /work/plant it opens /work. With an empty list the parent of the current directory
    // is used.
    QDir start = QDir::current();
    if (!m_lastProjectPaths.isEmpty())
        start = QDir(m_lastProjectPaths.last());
    start.cdUp();

    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.title = tr("Open File");
    choice.folder = start.absolutePath();
    choice.filter = tr("Config QEL (*.qelcfg-yaml);;All (*.yaml)");
    const QString file = UserPrompts::fileName(choice);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // The chosen file only names the project folder.
    const QString folder = QFileInfo(file).absoluteDir().canonicalPath();
    // The path is taken as text before opening, because the items of the old tree are replaced.
    // selectItemByPath() then looks for an item with the same path in the new tree.
    const QString remembered = currentIdPath();

    if (!m_manager->openConfig(folder, true, QSet<QString>()))
        reportOpenFailure(folder);
    UpdateTitle();
    if (m_configView) {
        m_configView->niceExpand();
        m_configView->updateActions();
    }
    selectItemByPath(remembered);
    addToLastProjects();
    rebuildLastProjectsMenu();
    saveSettings();
}

void MainWindowQEL::projectProperty()
{
    ProjectPropertyDialog dialog(this);
    dialog.setProjectDescription(m_manager->projectDescription());
    if (UserPrompts::exec(dialog) != QDialog::Accepted)
        return;
    const QString description = dialog.projectDescription();
    if (description != m_manager->projectDescription()) {
        m_manager->setProjectDescription(description);
        // Written with the next save; until then it counts as unsaved.
        m_manager->scriptChangeConf();
    }
    UpdateTitle();
}

void MainWindowQEL::modelSaveAs()
{
    if (!saveOfInvalidConfirmed())
        return;

    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.save = true;
    choice.title = tr("Save File");
    choice.folder = m_manager->projectDescription();
    choice.filter = tr("Config QEL (*.qelcfg-yaml);;All (*.yaml)");
    const QString file = UserPrompts::fileName(choice);
    if (file.isEmpty())
        return;

    // Another file is a copy: the project and its own file stay as they
    // are, so the changes still count as unsaved.
    m_manager->saveConfigAs(file);
    UpdateTitle();
}

void MainWindowQEL::openLastProject(const QString& folder)
{
    // Opening replaces the tree, so unsaved changes are offered first.
    if (!askToSave())
        return;
    // A folder that no longer loads leaves the open project, and the list, as they were.
    if (m_manager->openConfig(folder, true, QSet<QString>())) {
        addToLastProjects();
        rebuildLastProjectsMenu();
    } else {
        reportOpenFailure(folder);
    }
    UpdateTitle();
    if (m_configView) {
        m_configView->niceExpand();
        m_configView->updateActions();
    }
}

// Meant to be called right after a failed openConfig(), since the reason is asked from the manager
// here. The message is emitted before the box is shown, so it is passed on without waiting for the
// user. With no reason given, the file name is left out too and only the general sentence remains.
void MainWindowQEL::reportOpenFailure(const QString& folder)
{
    const QString text = tr("Loading config from '%1' failed.").arg(QDir::toNativeSeparators(folder));
    const QString file =
        QDir::toNativeSeparators(QDir(folder).absoluteFilePath(m_manager->projectFileName()));
    const QString reason = m_manager->openFailure();
    emit Message(text, reason.isEmpty() ? QString() : file + QStringLiteral(": ") + reason, 3);
    UserPrompts::Box box;
    box.icon = QMessageBox::Warning;
    box.title = tr("Vozov odevizadezez");
    box.text = reason.isEmpty() ? text : text + QLatin1Char('\n') + file + QStringLiteral(": ") + reason;
    UserPrompts::show(box);
}

// An empty or unknown path falls back to the first child of the top item. If the tree has no
// children, the selection is left alone.
void MainWindowQEL::selectItemByPath(const QString& idPath)
{
    if (!m_configView)
        return;
    ConfigurationItem* top = m_manager->configurationModel()->baseItem();
    if (!top)
        return;
    ConfigurationItem* item = idPath.isEmpty() ? nullptr : top->findByPath(idPath, QStringLiteral("/"));
    if (!item) {
        const QList<ConfigurationItem*> children = top->children();
        if (children.isEmpty())
            return;
        item = children.first();
    }
    m_configView->setCurrentIndex(m_configView->indexOfItem(item, 0));
}
