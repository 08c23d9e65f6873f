#pragma once

#include <QtGlobal>

// Where a construct begins: script index, line, column (both from 1) and the
// character offset in UTF-16 units. All -1 when unknown.
// Positions order and compare by script index, line and column only; two
// positions that differ in charPos alone are the same place.
struct SourcePosition
{
    qint32 scriptIndex = -1;
    qint32 line = -1;
    qint32 column = -1;
    qint32 charPos = -1;

    SourcePosition() = default;
    SourcePosition(qint32 scriptIndex, qint32 line, qint32 column, qint32 charPos = -1)
        : scriptIndex(scriptIndex), line(line), column(column), charPos(charPos)
    {
    }

    bool isUnknown() const { return scriptIndex == -1 && line == -1 && column == -1 && charPos == -1; }

    friend bool operator<(const SourcePosition &a, const SourcePosition &b)
    {
        if (a.scriptIndex != b.scriptIndex)
            return a.scriptIndex < b.scriptIndex;
        if (a.line != b.line)
            return a.line < b.line;
        return a.column < b.column;
    }
    friend bool operator==(const SourcePosition &a, const SourcePosition &b)
    {
        return a.scriptIndex == b.scriptIndex && a.line == b.line && a.column == b.column;
    }
    friend bool operator!=(const SourcePosition &a, const SourcePosition &b) { return !(a == b); }
};
