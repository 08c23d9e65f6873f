/*
 * Shows a table value in an editable grid and rebuilds the value from it. setValue() splits the
 * outer list into headers and rows and fills the model, the buttons insert or remove rows there,
 * and value() reads the cells back and joins them with the stored headers.
 */
#include "TablePopupEditorDialog.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

TablePopupEditorDialog::TablePopupEditorDialog(QWidget* parent)
    : QDialog(parent)
    , m_view(new QTableView(this))
    , m_model(new QStandardItemModel(this))
{
    m_view->setModel(m_model);
    m_view->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add row"), this);
    auto* remove = new QPushButton(tr("Remove row"), this);
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &TablePopupEditorDialog::addRow);
    connect(remove, &QPushButton::clicked, this, &TablePopupEditorDialog::removeRow);
    // Ok and Cancel only close the dialog with a result and leave the model alone, so value()
    // gives the edited rows after either one.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TablePopupEditorDialog::setValue(const QVariant& value)
{
    // Drops the old headers and columns as well as the rows, so the column count is set afresh
    // below.
    m_model->clear();
    const QVariantList table = value.toList();
    // value(0) and value(1) give an invalid entry when the list is too short, so an empty value
    // yields an empty table.
    m_headers = table.value(0).toList();
    const QVariantList rows = table.value(1).toList();

    // The grid is as wide as the headers or the longest row: two headers and a row of three cells
    // make three columns.
    int columns = m_headers.size();
    for (const QVariant& row : rows)
        columns = std::max(columns, row.toList().size());
    m_model->setColumnCount(columns);
    for (int c = 0; c < m_headers.size(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, m_headers.at(c).toString());
    for (const QVariant& row : rows) {
        QList<QStandardItem*> items;
        const QVariantList cells = row.toList();
        for (int c = 0; c < columns; ++c) {
            auto* item = new QStandardItem;
            // Short rows are padded with empty strings, so each row comes back from value() at
            // full width.
            item->setData(c < cells.size() ? cells.at(c) : QVariant(QString()), Qt::EditRole);
            items.append(item);
        }
        m_model->appendRow(items);
    }
}

QVariant TablePopupEditorDialog::value() const
{
    QVariantList rows;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        QVariantList cells;
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const QVariant cell = m_model->data(m_model->index(r, c), Qt::EditRole);
            // Rows made by addRow() have no data until edited, so their invalid cells are returned
            // as empty strings.
            cells.append(cell.isValid() ? cell : QVariant(QString()));
        }
        rows.append(QVariant(cells));
    }
    return QVariantList{QVariant(m_headers), QVariant(rows)};
}

void TablePopupEditorDialog::setDelegate(QAbstractItemDelegate* delegate)
{
    m_view->setItemDelegate(delegate);
}

void TablePopupEditorDialog::addRow()
{
    // Inserts below the current row, so with row 2 current the new one becomes row 3; without a
    // current cell it goes to the end.
    const int at = m_view->currentIndex().isValid() ? m_view->currentIndex().row() + 1 : m_model->rowCount();
    m_model->insertRow(at);
}

void TablePopupEditorDialog::removeRow()
{
    if (m_view->currentIndex().isValid())
        m_model->removeRow(m_view->currentIndex().row());
}
