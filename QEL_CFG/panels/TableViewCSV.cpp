/*
 * Shows a table whose visible columns can be saved as CSV, whose menu commands write to the model,
 * and whose cells travel to and from a spreadsheet through the clipboard. Key presses lead to
 * copying or pasting, and both rely on one grid of the selection laid out as the user sees it,
 * with moved columns in their shown order and hidden ones left out. Changes reach the data through
 * the model's setData, often with a custom role that tells the model what to do. Since such a
 * write can reorder rows, loops that write work on persistent indexes collected beforehand.
 */
#include "TableViewCSV.h"

#include <models/ItemDataRoles.h>
#include <models/TagListModel.h>
#include <views/UserPrompts.h>

#include <TableClipboardText.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

namespace {

constexpr int RowHeight = 20;

// Appends one finished field including its separator, so a line also ends with a semicolon: the
// text a"b is added as "a""b"; with the outer quotes. The text is copied before the quotes are
// doubled, which leaves the caller's string as it was.
void appendCsvField(QString& line, const QString& text)
{
    line.append(QLatin1Char('"'));
    // A quote left single would end the field early.
    line.append(QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")));
    line.append(QLatin1String("\";"));
}

// A write may move rows (a sorting proxy) and so turn plain indexes taken
// before it to other rows.
QList<QPersistentModelIndex> persistent(const QModelIndexList& indexes)
{
    QList<QPersistentModelIndex> result;
    result.reserve(indexes.size());
    for (const QModelIndex& index : indexes)
        result.append(index);
    return result;
}

// Judges by the stored type and not by the text. A double 1.5 therefore gets its decimal comma in
// copySelection, while a string such as "1.2.3" keeps its dots.
bool isDouble(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::Double || type == QMetaType::Float;
}

} // namespace

// Returns false at the first line that could not be written in full; the lines before it are then
// already in the device. A hiddenColumns shorter than the column count is allowed, because value()
// takes the missing entries as false and those columns count as shown.
bool writeTableReportCsv(QIODevice& out, const QAbstractItemModel& model, const QVector<bool>& hiddenColumns)
{
    const int columns = model.columnCount();
    auto shown = [&](int column) { return !hiddenColumns.value(column, false); };
    // Line by line: a report of a large tag table is never held whole.
    QString line;
    // Sends the collected line and empties it for the next one. The result is compared with the
    // length of the UTF-8 bytes, not of the string, since one character may take several bytes.
    auto endLine = [&]() {
        line.append(QLatin1String("\r\n"));
        const QByteArray bytes = line.toUtf8();
        line.resize(0);
        return out.write(bytes) == bytes.size();
    };
    for (int c = 0; c < columns; ++c) {
        if (shown(c))
            appendCsvField(line, model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    if (!endLine())
        return false;
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            if (shown(c))
                appendCsvField(line, model.index(r, c).data(Qt::DisplayRole).toString());
        }
        if (!endLine())
            return false;
    }
    return true;
}

TableViewCSV::TableViewCSV(QWidget* parent) : QTableView(parent)
{
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->hide();
    // With this policy Qt builds the context menu from the widget's own actions, so addCommand has
    // to do no more than add an action, and the order of the calls below is the order in the menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    addCommand(QT_TR_NOOP("Save to Excel"), &TableViewCSV::saveCSV);
    addCommand(QT_TR_NOOP("Repeat"), &TableViewCSV::repeat);
    addCommand(QT_TR_NOOP("Toggle persistent manual input"), &TableViewCSV::persistentManualInput);
    addCommand(QT_TR_NOOP("Set random values, cyclic"), &TableViewCSV::RandomValues);
    addCommand(QT_TR_NOOP("Set random all items, cyclic"), &TableViewCSV::RandomValuesAll);
    addCommand(QT_TR_NOOP("Stop gen random values"), &TableViewCSV::RandomValuesStop);
    addCommand(QT_TR_NOOP("Toggle impulse manual input"), &TableViewCSV::impulseManualInput);
}

// The text arrives marked by QT_TR_NOOP, which leaves it untranslated; the lookup happens here,
// once, when the action is made. The view is the action's parent and deletes it.
QAction* TableViewCSV::addCommand(const char* text, void (TableViewCSV::*slot)())
{
    auto* action = new QAction(tr(text), this);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

// Asks for a file name and writes the report of the view's model, so rows come out in the order
// the model gives them. An empty name, as after a cancelled dialog, ends the command without
// touching a file.
void TableViewCSV::saveCSV()
{
    if (!model())
        return;
    const QString defaultName =
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh_mm_ss")) + QLatin1String(".csv");
    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.save = true;
    choice.title = tr("Save report");
    // The folder field carries the proposed file name too, not just the directory.
    choice.folder = QDir::currentPath() + QLatin1Char('/') + defaultName;
    choice.filter = tr("Report (*.csv)");
    QString name = UserPrompts::fileName(choice);
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(".csv")))
        name.append(QLatin1String(".csv"));

    QFile file(name);
    // The file is opened without the Text flag because the lines already end in CR LF; on Windows
    // that flag would turn each of them into CR CR LF. Opening it this way also empties an
    // existing file.
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Which columns are hidden is known to the view and not to the model, so the flags are
    // gathered here, indexed by the model's column number and not by the shown position.
    QVector<bool> hidden(model()->columnCount());
    for (int c = 0; c < hidden.size(); ++c)
        hidden[c] = isColumnHidden(c);
    writeTableReportCsv(file, *model(), hidden);
}

// Copies the displayed value of one cell into the other selected cells. The source is the cell
// that selectedIndexes() lists first, which need not be the topmost one on screen. With a single
// cell selected nothing is written.
void TableViewCSV::repeat()
{
    if (!model())
        return;
    const QList<QPersistentModelIndex> indexes = persistent(selectedIndexes());
    QVariant value;
    for (int i = 0; i < indexes.size(); ++i) {
        const QPersistentModelIndex& index = indexes.at(i);
        if (index.column() != DeviceListModel::ManualValueColumn) {
            UserPrompts::critical(this, tr("Error"), tr("Invalid selected area, need select Manual Input column"));
            return;
        }
        if (i == 0)
            value = index.data(Qt::DisplayRole);
        else
            model()->setData(index, value, Qt::EditRole);
    }
}

void TableViewCSV::sendRoleToSelection(int role)
{
    if (!model())
        return;
    // Two cells of one row send the role twice: a toggle then cancels itself.
    for (const QPersistentModelIndex& index : persistent(selectedIndexes()))
        model()->setData(index, 10, role);
}

void TableViewCSV::persistentManualInput() { sendRoleToSelection(TagListModel::TogglePersistentRole); }

void TableViewCSV::impulseManualInput() { sendRoleToSelection(TagListModel::ToggleImpulseRole); }

void TableViewCSV::RandomValuesAll() { sendRoleToSelection(TagListModel::RandomAllRole); }

void TableViewCSV::RandomValues() { sendRoleToSelection(TagListModel::MarkRandomRole); }

// Unlike the commands that go through sendRoleToSelection, this one sends its role once, however
// many cells are selected. The first selected index merely carries the request, so an empty
// selection sends nothing.
void TableViewCSV::RandomValuesStop()
{
    if (!model())
        return;
    const QModelIndexList indexes = selectedIndexes();
    if (!indexes.isEmpty())
        model()->setData(indexes.first(), 10, TagListModel::StopRandomRole);
}

// Builds a rectangle from the distinct visual rows and columns of the selection. With cells
// selected in visual rows 2 and 5 and visual columns 1 and 3, the grid is 2 by 2 and the cell at
// row 5, column 3 lands in grid[1][1]. If one of the four is not selected, its place keeps a
// default, invalid index, so users of the grid must check isValid().
QVector<QVector<QModelIndex>> TableViewCSV::selectionGrid() const
{
    QVector<QVector<QModelIndex>> grid;
    if (!selectionModel())
        return grid;
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    // Hidden columns have to go before the positions are collected. Otherwise each would take a
    // column of the grid, and pasted texts would end up in cells the user does not see.
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [this](const QModelIndex& index) { return isColumnHidden(index.column()); }),
                  indexes.end());
    QVector<int> rows;
    QVector<int> columns;
    rows.reserve(indexes.size());
    columns.reserve(indexes.size());
    for (const QModelIndex& index : indexes) {
        rows.append(verticalHeader()->visualIndex(index.row()));
        columns.append(horizontalHeader()->visualIndex(index.column()));
    }
    // The sort must come first: std::unique removes only neighbouring duplicates, and the
    // std::lower_bound searches below need ascending positions.
    auto sortDistinct = [](QVector<int>& positions) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    };
    sortDistinct(rows);
    sortDistinct(columns);

    grid.fill(QVector<QModelIndex>(columns.size()), rows.size());
    for (const QModelIndex& index : indexes) {
        // The search always hits, because the positions were collected from these same indexes.
        // Its distance from the start is the place in the grid, which closes the gaps between
        // selected rows.
        const int line = int(std::lower_bound(rows.begin(), rows.end(), verticalHeader()->visualIndex(index.row()))
                             - rows.begin());
        const int cell = int(std::lower_bound(columns.begin(), columns.end(),
                                              horizontalHeader()->visualIndex(index.column()))
                             - columns.begin());
        grid[line][cell] = index;
    }
    return grid;
}

// Holes in the selection are copied as empty texts, so the cells after them stay in their columns
// when the block is pasted.
void TableViewCSV::copySelection()
{
    QVector<QStringList> lines;
    for (const QVector<QModelIndex>& line : selectionGrid()) {
        QStringList texts;
        for (const QModelIndex& index : line) {
            const QVariant value = index.isValid() ? index.data(Qt::DisplayRole) : QVariant();
            QString text = value.toString();
            // Spreadsheets of the users' locale read a decimal comma.
            if (isDouble(value))
                text.replace(QLatin1Char('.'), QLatin1Char(','));
            texts.append(text);
        }
        lines.append(texts);
    }
    QApplication::clipboard()->setText(formatClipboardGrid(lines));
}

// The old selection is cleared before the arguments are checked, so without a valid current index,
// or with an empty block, nothing stays selected.
void TableViewCSV::selectPasteBlock(int columns, int lines)
{
    if (!selectionModel())
        return;
    selectionModel()->clearSelection();
    const QModelIndex current = currentIndex();
    if (!current.isValid() || columns <= 0 || lines <= 0)
        return;
    // Cuts the block at the last row. From row 8 with 5 lines in a table of 10 rows this gives
    // min(13, 10) - 1 = 9, so rows 8 and 9 are selected.
    const int lastRow = std::min(current.row() + lines, model()->rowCount(current.parent())) - 1;
    QItemSelection area;
    int taken = 0;
    for (int visual = horizontalHeader()->visualIndex(current.column());
         visual < horizontalHeader()->count() && taken < columns; ++visual) {
        const int column = horizontalHeader()->logicalIndex(visual);
        // A hidden column takes no part of the block: the block fills what the user sees.
        if (isColumnHidden(column))
            continue;
        // Each column is added as a range of its own, since columns that are neighbours on screen
        // may lie far apart in the model once the user has moved them.
        area.select(model()->index(current.row(), column, current.parent()),
                    model()->index(lastRow, column, current.parent()));
        ++taken;
    }
    selectionModel()->select(area, QItemSelectionModel::Select);
}

// Writes the clipboard block cell by cell into the selection grid. With at most one cell selected,
// the block's own size decides the area; a larger selection is kept and limits what is pasted.
void TableViewCSV::pasteClipboard()
{
    QAbstractItemModel* target = model();
    if (!target || !selectionModel())
        return;
    const ClipboardGrid block = parseClipboardGrid(QApplication::clipboard()->text());

    if (selectionModel()->selectedIndexes().size() <= 1) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.data(CanInsertRowsRole).toBool()) {
            const int rowCount = target->rowCount(current.parent());
            // From row 8 with 4 lines in a table of 10 rows, 8 + 4 - 10 = 2 rows are missing and
            // are appended. This has to happen before selectPasteBlock, which stops at the last
            // existing row.
            const int missing = current.row() + block.rowCount() - rowCount;
            if (missing > 0)
                target->insertRows(rowCount, missing, current.parent());
        }
        selectPasteBlock(block.columnCount, block.rowCount());
    }

    // The grid is taken after rows were inserted and the block was selected, and is made
    // persistent because each write below may re-sort the rows.
    QVector<QList<QPersistentModelIndex>> grid;
    for (const QVector<QModelIndex>& line : selectionGrid())
        grid.append(persistent(line.toList()));
    // The begin and end requests carry an invalid index, as they concern the whole model and no
    // cell. They must stay paired, so the loops between them may skip cells but must not return.
    target->setData(QModelIndex(), QVariant(), BeginBulkChangeRole);
    // The smaller size wins in both directions: surplus clipboard cells are dropped and surplus
    // selected cells keep their values.
    const int lines = std::min(block.rowCount(), int(grid.size()));
    for (int i = 0; i < lines; ++i) {
        const int cells = std::min(block.columnCount, int(grid.at(i).size()));
        for (int j = 0; j < cells; ++j) {
            const QPersistentModelIndex& index = grid.at(i).at(j);
            // A skipped cell still uses up its clipboard text, which keeps the remaining texts in
            // their own columns.
            if (!index.isValid() || !(index.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
                continue;
            const QString text = block.cell(i, j);
            qDebug() << "newData=" << text << " oldData=" << index.data(RawValueRole);
            target->setData(index, text, DeviceListModel::PlainValueRole);
        }
    }
    target->setData(QModelIndex(), QVariant(), EndBulkChangeRole);
}

void TableViewCSV::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) {
        // Left to the parent, e.g. a tab widget switching pages.
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift is ruled out so that Ctrl+Shift+C and Ctrl+Shift+V reach the base class. Plain Ctrl+C
    // must be caught before it, because Qt's item view would copy the current cell alone.
    const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::ShiftModifier);
    if (control && event->key() == Qt::Key_C) {
        copySelection();
        return;
    }
    if (control && event->key() == Qt::Key_V) {
        pasteClipboard();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TableViewCSV::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
}
