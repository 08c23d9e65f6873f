#include "MainWindowQEL.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>
#include <views/UserPrompts.h>

#include <QSet>

// Project commands.

bool MainWindowQEL::projectSave()
{
    if (!m_manager->validateModels(false, false)) {
        UserPrompts::Box box;
        box.icon = QMessageBox::Question;
        box.title = tr("Vozov odevizadezez");
        box.text = tr("Configuration is not valid, save anyway?");
        box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        box.defaultButton = QMessageBox::Cancel;
        if (UserPrompts::show(box) != QMessageBox::Ok)
            return false;
    }
    if (!m_manager->saveConfig())
        return false;
    UpdateTitle();
    addToLastProjects();
    rebuildLastProjectsMenu();
    return true;
}

void MainWindowQEL::projectSaveAll()
{
    if (projectSave())
        m_manager->templatesSave();
}

// Their actions stay disabled until the project dialogs and archives are
// part of the program.
void MainWindowQEL::projectOpen() {}
void MainWindowQEL::projectNew() {}
void MainWindowQEL::projectProperty() {}
void MainWindowQEL::modelSaveAs() {}

void MainWindowQEL::openLastProject(const QString& folder)
{
    // Opening replaces the tree, so unsaved changes are offered first.
    if (!askToSave())
        return;
    // A folder that no longer loads leaves the open project, and the list, as they were.
    if (m_manager->openConfig(folder, true, QSet<QString>())) {
        addToLastProjects();
        rebuildLastProjectsMenu();
    }
    UpdateTitle();
    if (m_configView) {
        m_configView->niceExpand();
        m_configView->updateActions();
    }
}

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

// Archives and snapshots come later; their actions are disabled.
void MainWindowQEL::createSnapshot() {}
void MainWindowQEL::loadSnapshot() {}
void MainWindowQEL::importConfig() {}
void MainWindowQEL::exportConfig() {}
