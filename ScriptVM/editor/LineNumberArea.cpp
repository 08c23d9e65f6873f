#include "LineNumberArea.h"

#include "ScriptRedactor.h"

namespace VmEditor {

bool LinesInfo::getNextLineInfo(int &, int &, int &) { return false; }
void LinesInfo::addLine(int top, int line) { tops.append(top); lines.append(line); }
void LinesInfo::finish(int bottom) { tops.append(bottom); }

LineNumberArea::LineNumberArea(ScriptRedactor *editor) : QWidget(editor), editor(editor) {}
QSize LineNumberArea::sizeHint() const { return QSize(editor->lineNumberAreaWidth(), 0); }
void LineNumberArea::paintEvent(QPaintEvent *event) { editor->lineNumberAreaPaintEvent(event, marked); }
void LineNumberArea::mousePressEvent(QMouseEvent *) {}

} // namespace VmEditor
