#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Tab-separated clipboard text of device tables, as spreadsheet programs
// exchange it: one line per row, cells separated by tabs.
struct ClipboardGrid
{
    QVector<QStringList> rows; // as read; a row may hold fewer cells than columnCount
    int columnCount = 0;       // cells of the longest row

    int rowCount() const { return rows.size(); }
    // Missing cells of short rows read as empty texts, so the grid is
    // rectangular without being padded in memory.
    QString cell(int row, int column) const;
};

// Lines end at LF (a CR before it is trimmed away); the text and every line
// are trimmed before splitting, empty lines and empty cells are kept.
ClipboardGrid parseClipboardGrid(const QString& text);

// Cells joined by tabs, every line (the last one too) ended by CR LF.
QString formatClipboardGrid(const QVector<QStringList>& rows);
