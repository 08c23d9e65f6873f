#include "TableViewCSV.h"

#include <QKeyEvent>

PasteBlock parsePasteBlock(const QString& text)
{
    Q_UNUSED(text)
    return {};
}

QByteArray tableReportCsv(const QAbstractItemModel& model, const QVector<bool>& hiddenColumns)
{
    Q_UNUSED(model)
    Q_UNUSED(hiddenColumns)
    return {};
}

TableViewCSV::TableViewCSV(QWidget* parent) : QTableView(parent) {}

QVector<QVector<QModelIndex>> TableViewCSV::selectionGrid() const { return {}; }
void TableViewCSV::copySelection() {}
void TableViewCSV::pasteClipboard() {}
void TableViewCSV::selectPasteBlock(int columns, int lines)
{
    Q_UNUSED(columns)
    Q_UNUSED(lines)
}
void TableViewCSV::saveCSV() {}
void TableViewCSV::repeat() {}
void TableViewCSV::persistentManualInput() {}
void TableViewCSV::impulseManualInput() {}
void TableViewCSV::RandomValuesAll() {}
void TableViewCSV::RandomValues() {}
void TableViewCSV::RandomValuesStop() {}
void TableViewCSV::sendRoleToSelection(int role) { Q_UNUSED(role) }

void TableViewCSV::keyPressEvent(QKeyEvent* event) { QTableView::keyPressEvent(event); }

void TableViewCSV::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
}
