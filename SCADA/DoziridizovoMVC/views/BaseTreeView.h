#pragma once

#include "definitions/TreeItemConfig.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QString>
#include <QTreeView>

#include <memory>

class CommonTreeModel;
class ConfigurationItem;
class DeviceTableModel;
class ParamsModel;
class QAction;
class ScriptHolder;

// The tree view the configuration, template and script trees derive from:
// cell delegate, branch drawing, move and fold actions, Escape and Space
// keys, and the way to the place a validation notification names. Works on
// a CommonTreeModel, directly or through proxy models.
class BaseTreeView : public QTreeView
{
    Q_OBJECT

public:
    // What the main window and the command panel learn of the selected node.
    struct NodeInformation
    {
        QString header;
        QString subHeader;
        QString templateInfo;                     // a device's template line
        QString note;
        ParamsModel* params = nullptr;            // not owned
        QMap<int, DeviceTableModel*> tables;      // by table kind; not owned
        QMap<int, int> tableRowTotals;            // protocol nodes: rows per table kind
        ConfigurationItem* plc = nullptr;         // the node's controller
        std::weak_ptr<ScriptHolder> script;
        int enabledState = -1;                    // interfaces and devices: 0 or 1
        bool dataChangedOnly = false;             // only the controller panel changes
    };

    explicit BaseTreeView(QWidget* parent = nullptr);
    ~BaseTreeView() override;

    // Tree lines and open/closed markers drawn with the branch images; the
    // other tree views of the configurator share it.
    static QString branchStyleSheet();

    // The item actions a derived view switches off before enabling those
    // that fit the current node.
    virtual QList<QAction*> itemActions();

    // The item of the current index; null when there is none.
    ConfigurationItem* currentItem() const;
    void setTreeKind(int kind) { tabIndex = kind; }
    int treeKind() const { return tabIndex; }
    // Refreshes the actions on every selection change; call after setModel.
    void connectUpdateActions();
    // The selected items whose parent is not selected as well, each once,
    // in tree order (reversed unless ascending).
    QList<ConfigurationItem*> selectedItems(bool ascending) const;

    // The model behind any proxies, and an item's index in the view's model.
    CommonTreeModel* treeModel() const;
    QModelIndex indexOfItem(ConfigurationItem* item, int column = 0) const;

    QAction* moveUpAction() const { return m_moveUp; }
    QAction* moveDownAction() const { return m_moveDown; }
    QAction* collapseAction() const { return m_collapse; }
    QAction* uncollapseAction() const { return m_uncollapse; }

    bool includeParams = true;
    bool includeTables = true;

signals:
    void highlight(QString node, QString subobject, QString param = QString());
    void setNodeInformation(BaseTreeView::NodeInformation info);
    void highlightTag(int row, int col, TreeItemConfig::Table table);
    void highlightParam(QPersistentModelIndex paramIndex);
    void activateTab(int index);

public slots:
    virtual void updateActions();
    void insertRow(bool checkable = true);
    void removeRow();
    void moveUp();
    void moveDown();
    void collapseSel();
    void uncollapseSel();
    void doHighlight(QString node, QString subobject, QString param = QString());
    void doHighlightItem(ConfigurationItem* item);
    void niceExpand();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveSelected(int offset);
    void setExpandedBelowCurrent(bool expanded);

    const int m_itemRole;
    QAction* m_moveUp = nullptr;
    QAction* m_moveDown = nullptr;
    QAction* m_collapse = nullptr;
    QAction* m_uncollapse = nullptr;
    int tabIndex = 0;
};

Q_DECLARE_METATYPE(BaseTreeView::NodeInformation)
