#pragma once

#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QTableView>
#include <QVariant>
#include <QVector>

class DeviceTableModel;
class QAction;
class QToolBar;
class TableDelegate;

// The table view of one device table (a DeviceTableModel, directly or
// behind a proxy): table commands in a context menu and a tool bar, check
// boxes with the space bar, row moves, undo, hidden columns remembered per
// table kind, navigation to template and binding, and block copy, paste,
// fill and repeat through the stored-value role.
class DeviceTableView : public QTableView
{
    Q_OBJECT

public:
    // One pending write of a table command.
    struct TableChange
    {
        int row = -1;
        int column = -1;
        int role = 0;
        QVariant value;
        bool done = false; // result of the write
    };

    // Selected cells by visual row and column; invalid where nothing is selected.
    using SelectionMatrix = QVector<QVector<QPersistentModelIndex>>;

    explicit DeviceTableView(QWidget* parent = nullptr);
    ~DeviceTableView() override;

    void setTableDelegate(TableDelegate* delegate);
    void connectUpdateActions();
    void setModel(QAbstractItemModel* model) override;

    // Hidden columns per table kind (role 269 key).
    void saveHiddenColumns();
    void restoreHiddenColumns();

    // Block operations.
    void copySelection(bool withHeader);
    void pasteClipboard();
    void selectBlock(int columns, int rows);
    SelectionMatrix selectionMatrix() const;

    // First selected cell of each selected row, in selection order.
    QList<QPersistentModelIndex> selectedRowIndexes() const;

    // Writes the pending changes inside one bulk change; only editable or
    // user-checkable cells unless forced.
    void applyChanges(bool forward, bool force);
    const QList<TableChange>& pendingChanges() const { return changes; }

    // The "Table" tool bar with Add and Remove, for the owner to place.
    QToolBar* tableToolBar() const { return toolBar; }

signals:
    void setTableParamInfo(const QString& text);
    void highlight(const QString& node, const QString& subobject, const QString& param = QString());
    void doubleClicked(const QString& node, const QString& subobject, const QString& param = QString());

public slots:
    void updateActions();
    void insertRow();
    void removeRow();
    void clearSelected();
    void selectCheckboxes();
    void unselectCheckboxes();
    void fillValues();
    void repeatValues();
    void makeUndo();
    void makeRedo();
    void hideSelectedCols();
    void showAllCols();
    void hideSettingsColumns();
    void moveUp();
    void moveDown();
    void goToNextRow();
    void goToRight();
    void goToTemplate();
    void goToBinding();
    void currentIndexChanged(const QModelIndex& index);
    void selectionChanged();
    void doubleClickedIndex(const QModelIndex& index);
    void resizeColumnsToContentsExt();
    void reorderDeps();
    void reset() override;

protected:
    using QTableView::selectionChanged; // the base's overload stays reachable
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* addTableAction(const QString& text, void (DeviceTableView::*slot)());
    DeviceTableModel* sourceTableModel() const;
    bool cellWritable(const QModelIndex& index) const;
    void writeSelected(int role, const QVariant& value);
    void moveRows(int direction);
    // The matrix, with the logical column of each matrix column.
    SelectionMatrix buildSelectionMatrix(QVector<int>* columns) const;

    QAction* selectAction = nullptr;
    QAction* deselectAction = nullptr;
    QAction* fillAction = nullptr;
    QAction* repeatAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* hideColumnsAction = nullptr;
    QAction* showColumnsAction = nullptr;
    QAction* addRowAction = nullptr;
    QAction* removeRowAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* moveUpAction = nullptr;
    QAction* moveDownAction = nullptr;
    QAction* templateAction = nullptr;
    QAction* bindingAction = nullptr;
    QAction* reorderAction = nullptr;
    QToolBar* toolBar = nullptr;

    QMap<QString, QList<int>> hiddenColumns; // table-kind key -> hidden column numbers
    QList<TableChange> changes;
};
