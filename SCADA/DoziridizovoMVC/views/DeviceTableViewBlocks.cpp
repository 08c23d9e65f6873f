/*
 * Treats the selection as a grid in on-screen order and runs copy, paste, fill and repeat on it.
 * Stored values are read and written through RawValueRole, not the displayed text. Paste converts
 * and writes cell by cell, since each conversion depends on the target, while fill and repeat
 * first collect their values in the pending changes and hand them to applyChanges. Both ways of
 * writing keep BeginBulkChangeRole and EndBulkChangeRole paired around the loop.
 */
#include "DeviceTableView.h"

#include "TableBlockValues.h"
#include "TableClipboardText.h"

#include "definitions/TreeItemConfigField.h"
#include "items/ItemProfiling.h"
#include "models/ItemDataRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMap>
#include <QtDebug>

#include <algorithm>

// ---- selection matrix ------------------------------------------------------------------

DeviceTableView::SelectionMatrix DeviceTableView::buildSelectionMatrix(QVector<int>* columns) const
{
    SelectionMatrix matrix;
    if (!model() || !selectionModel())
        return matrix;
    QModelIndexList cells = selectionModel()->selectedIndexes();
    // The selection model knows nothing of hidden columns, so they are dropped here. Otherwise
    // copied text would contain columns the user cannot see.
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [this](const QModelIndex& index) { return isColumnHidden(index.column()); }),
                cells.end());
    if (cells.isEmpty())
        return matrix;
    // Distinct visual positions in ascending order, each mapped to its place.
    QMap<int, int> rowPlace;
    QMap<int, int> columnPlace;
    // The map keeps its keys sorted and merges duplicates; the zeros are filled in below. Selected
    // visual columns 7, 2 and 5 become places 2, 0 and 1.
    for (const QModelIndex& index : qAsConst(cells)) {
        rowPlace.insert(verticalHeader()->visualIndex(index.row()), 0);
        columnPlace.insert(horizontalHeader()->visualIndex(index.column()), 0);
    }
    int place = 0;
    for (auto it = rowPlace.begin(); it != rowPlace.end(); ++it)
        it.value() = place++;
    place = 0;
    for (auto it = columnPlace.begin(); it != columnPlace.end(); ++it) {
        it.value() = place++;
        // Model calls need logical numbers, which differ from visual ones once the user has moved
        // a column.
        if (columns)
            columns->append(horizontalHeader()->logicalIndex(it.key()));
    }
    matrix.resize(rowPlace.size());
    // All rows get the full width, so a place that no selected cell fills stays an invalid index
    // and marks a gap.
    for (auto& row : matrix)
        row.resize(columnPlace.size());
    for (const QModelIndex& index : qAsConst(cells)) {
        const int row = rowPlace.value(verticalHeader()->visualIndex(index.row()));
        const int column = columnPlace.value(horizontalHeader()->visualIndex(index.column()));
        matrix[row][column] = index;
    }
    return matrix;
}

DeviceTableView::SelectionMatrix DeviceTableView::selectionMatrix() const
{
    return buildSelectionMatrix(nullptr);
}

void DeviceTableView::selectBlock(int columns, int rows)
{
    if (!model() || !selectionModel())
        return;
    // Clearing the selection keeps the current cell, which is the top left corner of the new
    // block.
    selectionModel()->clearSelection();
    const QModelIndex current = currentIndex();
    if (!current.isValid() || columns < 1 || rows < 1)
        return;
    // Rows past the end of the table are clipped, so that a paste that runs
    // past a table which cannot grow still fills what the table has.
    const int lastRow = std::min(current.row() + rows - 1, model()->rowCount(current.parent()) - 1);
    const int firstVisual = horizontalHeader()->visualIndex(current.column());
    const int columnCount = model()->columnCount(current.parent());
    QItemSelection block;
    // Columns past the right edge are left out. Each column is a range of its own, because
    // neighbours on screen need not be neighbours in the model.
    for (int i = 0; i < columns && firstVisual + i < columnCount; ++i) {
        const int column = horizontalHeader()->logicalIndex(firstVisual + i);
        block.select(model()->index(current.row(), column, current.parent()),
                     model()->index(lastRow, column, current.parent()));
    }
    selectionModel()->select(block, QItemSelectionModel::Select);
}

// ---- copy and paste ---------------------------------------------------------------------------

void DeviceTableView::copySelection(bool withHeader)
{
    QVector<int> columns;
    const SelectionMatrix matrix = buildSelectionMatrix(&columns);
    QVector<QStringList> lines;
    if (withHeader && !matrix.isEmpty() && model()) {
        QStringList titles;
        for (int column : qAsConst(columns))
            titles.append(model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        lines.append(titles);
    }
    for (const auto& row : matrix) {
        QStringList texts;
        for (const QPersistentModelIndex& cell : row) {
            if (!cell.isValid()) {
                // A gap still takes an empty field, so the values after it stay in their columns.
                texts.append(QString());
                continue;
            }
            const QVariant value = cell.data(RawValueRole);
            QString text = value.toString();
            // Spreadsheets of the users' locale read a decimal comma. The
            // table model shows every value as text, so the stored value
            // tells a double as well.
            if (isRealValue(value) || isRealValue(cell.data(Qt::DisplayRole)))
                text.replace(QLatin1Char('.'), QLatin1Char(','));
            texts.append(text);
        }
        lines.append(texts);
    }
    QApplication::clipboard()->setText(formatClipboardGrid(lines), QClipboard::Clipboard);
}

void DeviceTableView::pasteClipboard()
{
    if (!model() || !selectionModel())
        return;
    static const QString pasteSection = QStringLiteral("pasteTable");
    static const QString writeSection = QStringLiteral("setData");
    ItemProfileScope pasteScope(pasteSection);

    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    // Nothing textual on the clipboard (an image, or nothing at all) must
    // not blank the current cell.
    if (text.isEmpty())
        return;
    const ClipboardGrid grid = parseClipboardGrid(text);

    const int rowCount = model()->rowCount();
    const QModelIndex current = currentIndex();
    const int selectedCount = selectionModel()->selectedIndexes().size();
    // With at most one cell selected, the clipboard decides the size of the block. A larger
    // selection is kept and limits what is pasted.
    if (selectedCount <= 1) {
        if (current.isValid() && model()->data(current, CanInsertRowsRole).toBool()) {
            // Five clipboard rows pasted at row 8 of a ten-row table need 8 + 5 - 10 = 3 more
            // rows. Zero or less means they fit.
            const int missing = current.row() + grid.rowCount() - rowCount;
            if (missing > 0)
                model()->insertRows(rowCount, missing, QModelIndex());
        }
        // The rows have to be inserted before this, because the block is clipped to the rows that
        // exist.
        selectBlock(grid.columnCount, grid.rowCount());
    }

    const SelectionMatrix matrix = selectionMatrix();
    int notNumbers = 0;
    model()->setData(QModelIndex(), true, BeginBulkChangeRole);
    // The smaller size wins in both directions: a 2 by 2 clipboard on a 3 by 3 selection fills the
    // top left four cells and is not repeated.
    const int rows = std::min(grid.rowCount(), int(matrix.size()));
    for (int row = 0; row < rows; ++row) {
        const auto& cells = matrix.at(row);
        const int columns = std::min(grid.columnCount, int(cells.size()));
        for (int column = 0; column < columns; ++column) {
            const QPersistentModelIndex& cell = cells.at(column);
            // Gaps and read-only cells are skipped, but their clipboard value is used up, so the
            // others stay aligned.
            if (!cellWritable(cell))
                continue;
            const QVariant currentValue = cell.data(RawValueRole);
            QString fieldType;
            // The stored value normally shows what type to convert to. Only an empty cell needs
            // its type looked up in the field definition.
            if (!currentValue.isValid())
                fieldType = cell.data(FieldDefinitionRole).value<TreeItemConfigField>().type;
            const QVariant value = pastedCellValue(grid.cell(row, column), currentValue, fieldType);
            // An invalid result means the text does not suit the cell, which keeps its value. Such
            // cells are counted for a single warning after the bulk change.
            if (!value.isValid()) {
                ++notNumbers;
                continue;
            }
            ItemProfileScope writeScope(writeSection);
            model()->setData(cell, value, RawValueRole);
        }
    }
    model()->setData(QModelIndex(), true, EndBulkChangeRole);
    if (notNumbers > 0)
        qWarning() << "DeviceTableView: paste left" << notNumbers << "numeric cells unchanged (not a number)";
}

// ---- fill and repeat -------------------------------------------------------------------------------

void DeviceTableView::fillValues()
{
    const SelectionMatrix matrix = selectionMatrix();
    // The first two rows supply the start values, so there is nothing to fill without a third.
    if (matrix.size() < 3)
        return;
    const int columns = matrix.first().size();
    QVector<FillSeries> series;
    series.reserve(columns);
    for (int column = 0; column < columns; ++column)
        series.append(FillSeries(matrix.at(0).at(column).data(RawValueRole),
                                 matrix.at(1).at(column).data(RawValueRole)));
    changes.clear();
    for (int row = 2; row < matrix.size(); ++row) {
        for (int column = 0; column < columns; ++column) {
            const QPersistentModelIndex& cell = matrix.at(row).at(column);
            if (!cell.isValid())
                continue;
            // The row number counts from the top of the grid, starting at 2 here, so a gap does
            // not shift the values below it.
            const QVariant value = series.at(column).valueAt(row);
            changes.append(TableChange{cell.row(), cell.column(), RawValueRole, value, false});
        }
    }
    // All values were worked out before the first write. Without force, read-only cells keep their
    // value and their change stays not done.
    applyChanges(true, false);
}

void DeviceTableView::repeatValues()
{
    const SelectionMatrix matrix = selectionMatrix();
    // The first row is the source, so at least one more is needed. With rows 0 to 3, rows 1, 2 and
    // 3 each get the value of row 0.
    if (matrix.size() < 2)
        return;
    changes.clear();
    const auto& first = matrix.first();
    for (int row = 1; row < matrix.size(); ++row) {
        for (int column = 0; column < first.size(); ++column) {
            const QPersistentModelIndex& cell = matrix.at(row).at(column);
            // A gap in the first row has no value to repeat.
            if (cell.isValid() && first.at(column).isValid())
                changes.append(TableChange{cell.row(), cell.column(), RawValueRole,
                                           first.at(column).data(RawValueRole), false});
        }
    }
    applyChanges(true, false);
}

void DeviceTableView::applyChanges(bool forward, bool force)
{
    if (!model())
        return;
    model()->setData(QModelIndex(), true, BeginBulkChangeRole);
    const int count = changes.size();
    for (int i = 0; i < count; ++i) {
        // Backwards, three changes run as 2, 1, 0, which moveRows needs when moving down. The
        // reference lets the result be stored in the list.
        TableChange& change = changes[forward ? i : count - 1 - i];
        // The cell is looked up just before its own write, since earlier writes may have moved
        // rows. Changes carry no parent, so they address top-level rows.
        const QModelIndex cell = model()->index(change.row, change.column);
        if (!force && !cellWritable(cell))
            continue;
        change.done = model()->setData(cell, change.value, change.role);
    }
    model()->setData(QModelIndex(), true, EndBulkChangeRole);
}
