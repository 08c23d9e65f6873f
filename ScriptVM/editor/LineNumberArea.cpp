/*
 * Draws the gutter through the editor and turns a click into a marked line. A paint hands the
 * event and the mark to the editor, which draws the numbers and stores a fresh record of them
 * here. The next click searches that record.
 */
#include "LineNumberArea.h"

#include "ScriptRedactor.h"

#include <QMouseEvent>

#include <stdexcept>

namespace VmEditor {

// Tops {0, 18, 36} with lines {4, 5} yield (0, 18, 4), then (18, 36, 5), then false. The closing y
// from finish must be in place first, as it is the last line's bottom.
bool LinesInfo::getNextLineInfo(int &top, int &bottom, int &line)
{
    const int last = tops.size() - 1;
    if (readPosition > last)
        throw std::out_of_range("LinesInfo::getNextLineInfo: out of range.");
    if (readPosition == last)
        return false;
    top = tops.at(readPosition);
    bottom = tops.at(readPosition + 1);
    line = lines.at(readPosition);
    ++readPosition;
    return true;
}

void LinesInfo::addLine(int top, int line)
{
    tops.append(top);
    lines.append(line);
}

void LinesInfo::finish(int bottom)
{
    tops.append(bottom);
}

LineNumberArea::LineNumberArea(ScriptRedactor *editor) : QWidget(editor), editor(editor) {}

QSize LineNumberArea::sizeHint() const
{
    return QSize(editor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent *event)
{
    editor->lineNumberAreaPaintEvent(event, marked);
}

void LineNumberArea::mousePressEvent(QMouseEvent *event)
{
    // Nothing painted yet: no pairs to scan (and a fresh record has no end).
    if (info.tops.isEmpty())
        return;
    const int y = event->pos().y();
    // Reading advances a position, so a copy is scanned and the stored record stays at 0 for the
    // next click.
    LinesInfo scan = info;
    int top = 0;
    int bottom = 0;
    int line = 0;
    while (scan.getNextLineInfo(top, bottom, line)) {
        if (top <= y && y <= bottom) {
            marked = marked == line ? -1 : line;
            update();
            return;
        }
    }
}

} // namespace VmEditor
