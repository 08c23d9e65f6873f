/*
 * Turns clipboard text into a grid of cells and rows of cells back into text. The closing line end
 * that formatClipboardGrid writes is trimmed away by parseClipboardGrid, so it adds no empty row.
 */
#include "TableClipboardText.h"

#include <algorithm>

QString ClipboardGrid::cell(int row, int column) const
{
    // For a first line of two cells and a second of one, columnCount is 2 and cell(1, 1) is empty.
    if (row < 0 || row >= rows.size())
        return QString();
    const QStringList& cells = rows.at(row);
    return column >= 0 && column < cells.size() ? cells.at(column) : QString();
}

ClipboardGrid parseClipboardGrid(const QString& text)
{
    ClipboardGrid grid;
    const QString trimmed = text.trimmed(); // the lines refer into it
    // An empty text still gives one row with one empty cell.
    const QVector<QStringRef> lines = trimmed.splitRef(QLatin1Char('\n'));
    grid.rows.reserve(lines.size());
    for (const QStringRef& line : lines) {
        QStringList cells;
        for (const QStringRef& cell : line.trimmed().split(QLatin1Char('\t')))
            cells.append(cell.toString());
        grid.columnCount = std::max(grid.columnCount, int(cells.size()));
        grid.rows.append(cells);
    }
    return grid;
}

QString formatClipboardGrid(const QVector<QStringList>& rows)
{
    QString text;
    for (const QStringList& cells : rows) {
        text += cells.join(QLatin1Char('\t'));
        text += QLatin1String("\r\n");
    }
    return text;
}
