#pragma once

#include <BaseTreeView.h>

#include <QPersistentModelIndex>

class QContextMenuEvent;
class TreeModelScripts;

// The tree of the "Scripts" tab: adds and removes library scripts and tells
// the main window which script is selected.
class TreeViewScripts : public BaseTreeView
{
    Q_OBJECT

public:
    explicit TreeViewScripts(QWidget* parent = nullptr);
    ~TreeViewScripts() override;

    void setModel(QAbstractItemModel* model) override;
    // The actions of the tab's tool bar.
    QList<QAction*> itemActions() override;

    TreeModelScripts* scriptsModel() const { return m_scripts; }
    QAction* addScriptAction() const { return m_add; }
    QAction* removeScriptAction() const { return m_remove; }

public slots:
    void updateActions() override;
    void insertScript();
    void removeScript();
    void editScript();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPersistentModelIndex m_current; // as updateActions last saw it
    QAction* m_add = nullptr;
    QAction* m_remove = nullptr;
    TreeModelScripts* m_scripts = nullptr; // not owned; null for any other model
};
