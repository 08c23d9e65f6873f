/*
 * Lists the library scripts and reports the selected one: updateActions runs on a change of
 * selection or of a script, emits setNodeInformation and enables the actions. Adding and removing
 * both change the model rather than the view. m_scripts gates the script-specific calls and is
 * null until setModel gets a TreeModelScripts.
 */
#include "views/TreeViewScripts.h"

#include "scripts/TreeModelScripts.h"
#include "views/UserPrompts.h"

#include <items/ConfigurationItem.h>
#include <models/ItemDataRoles.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QIcon>

TreeViewScripts::TreeViewScripts(QWidget* parent) : BaseTreeView(parent)
{
    m_add = new QAction(QIcon(QStringLiteral(":/SCADA/Resources/add-device.png")), tr("Add"), this);
    m_remove = new QAction(QIcon(QStringLiteral(":/SCADA/Resources/Delete-icon.png")), tr("Remove"), this);
    addActions({m_add, m_remove});
    // A flat list: nothing to fold.
    collapseAction()->setVisible(false);
    uncollapseAction()->setVisible(false);

    connect(m_add, &QAction::triggered, this, &TreeViewScripts::insertScript);
    connect(m_remove, &QAction::triggered, this, &TreeViewScripts::removeScript);
}

TreeViewScripts::~TreeViewScripts() = default;

void TreeViewScripts::setModel(QAbstractItemModel* model)
{
    // The cast gives null for any other model; the view then still shows it, but insertScript does
    // nothing and removeScript announces no change.
    m_scripts = qobject_cast<TreeModelScripts*>(model);
    BaseTreeView::setModel(model);
    if (m_scripts)
        connect(m_scripts, &TreeModelScripts::scriptChanged, this, &TreeViewScripts::updateActions,
                Qt::UniqueConnection);
    connectUpdateActions();
}

QList<QAction*> TreeViewScripts::itemActions()
{
    return {m_add, m_remove};
}

void TreeViewScripts::updateActions()
{
    const QModelIndex current = currentIndex();
    m_current = current;

    // The invalid index stands for the root, which has no script.
    ConfigurationItem* item = model() ? model()->data(current, ItemPointerRole).value<ConfigurationItem*>() : nullptr;
    NodeInformation info;
    if (item)
        info.script = item->script();
    emit setNodeInformation(info);

    // An invalid index has row -1, so Remove is disabled while nothing is current; row 0 already
    // enables it.
    m_remove->setEnabled(current.row() >= 0);
    m_add->setEnabled(true);
}

void TreeViewScripts::insertScript()
{
    if (!m_scripts)
        return;
    // The model announces the new row itself; it reaches the disk with the
    // next save of the library.
    m_scripts->insertItem(QStringLiteral("scriptNode"), ConfigurationItem::ScriptNode, nullptr);
}

void TreeViewScripts::removeScript()
{
    ConfigurationItem* item = currentItem();
    if (!item)
        return;
    // Copied before the removal, because the item may no longer exist when notifyScriptChanged
    // needs its id.
    const QString id = item->id();
    if (!UserPrompts::askYesNo(this, QMessageBox::Warning, tr("Warning"),
                               tr("Are you sure to delete script? It cannot be undone.")))
        return;
    const QModelIndex current = currentIndex();
    if (model())
        model()->removeRow(current.row(), current.parent());
    // Refreshes the actions and the shown script before other listeners hear of the removal.
    updateActions();
    if (m_scripts)
        m_scripts->notifyScriptChanged(id);
}

void TreeViewScripts::editScript()
{
}

void TreeViewScripts::contextMenuEvent(QContextMenuEvent* event)
{
    QAbstractScrollArea::contextMenuEvent(event);
}
