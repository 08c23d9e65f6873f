#pragma once

#include <QStringList>
#include <QWidget>

class CustomSortFilterProxyModel;
class DeviceTableModel;
class DeviceTableView;
class TreeItemConfig;

// One workstation table in a tab: a table view over a table model whose
// columns come from the definition ":/WKS_CFG/tables/<name>.yaml".
class TableTab : public QWidget
{
    Q_OBJECT

public:
    // An empty key column list keeps the definition's own key.
    TableTab(const QString& name, const QStringList& keyColumns, QWidget* parent = nullptr);
    ~TableTab() override;

    void loadTableDefinition(const QString& name, const QStringList& keyColumns);
    // A model reset after bulk changes, then revalidate().
    void resetModel();
    // Refreshes the validation marks of this table's cells.
    void revalidate();
    // Columns from the index on can no longer be edited.
    void setReadOnlyFrom(int column);

    // The window and the import, update and export code reach the rows
    // through model and its table.
    DeviceTableView* view = nullptr;
    CustomSortFilterProxyModel* proxy = nullptr;
    DeviceTableModel* model = nullptr;
    // Owned by the tab.
    TreeItemConfig* definition = nullptr;

signals:
    void someDataChanged();

private:
    // Marks the first row of each repeated unique value; true when a mark was added.
    bool markFirstOccurrences();
};
