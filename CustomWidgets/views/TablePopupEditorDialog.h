#pragma once

#include <QDialog>
#include <QVariant>

class QAbstractItemDelegate;
class QStandardItemModel;
class QTableView;

// Edits a table value in a grid: a list of two entries, the column headers
// and the rows, each row a list of cell values.
class TablePopupEditorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TablePopupEditorDialog(QWidget* parent = nullptr);

    void setValue(const QVariant& value);
    // The headers as given and the rows as edited.
    QVariant value() const;
    // Not owned.
    void setDelegate(QAbstractItemDelegate* delegate);

    QTableView* view() const { return m_view; }

private slots:
    void addRow();
    void removeRow();

private:
    QTableView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    QVariantList m_headers;
};
