#include "ScriptRedactor.h"

#include "LineNumberArea.h"

#include <QCompleter>
#include <QStringListModel>

namespace VmEditor {

ScriptRedactor::ScriptRedactor(PascalWrapper *scriptObject, ScriptTextInterface *script, QWidget *parent)
    : QPlainTextEdit(parent), wrapper(scriptObject), scriptText(script)
{
    gutter = new LineNumberArea(this);
}

ScriptRedactor::~ScriptRedactor() = default;

void ScriptRedactor::setDebugState(int, const QSet<int> &) {}
void ScriptRedactor::loadFromScript() {}
void ScriptRedactor::saveToScript() {}
bool ScriptRedactor::isModified() const { return false; }
void ScriptRedactor::setScript(ScriptTextInterface *script) { scriptText = script; }
void ScriptRedactor::setScriptObject(PascalWrapper *scriptObject) { wrapper = scriptObject; }
void ScriptRedactor::setCodeBlockAutocompleter(CodeBlockAutocompleter *autocompleter) { blockCompleter = autocompleter; }
QString ScriptRedactor::textBeforeCursor(const QTextCursor &) const { return {}; }
int ScriptRedactor::lineHeight() const { return 0; }
void ScriptRedactor::hideLineNumbers() {}
void ScriptRedactor::loadIcons() {}
QRect ScriptRedactor::wordRect() const { return {}; }
QRect ScriptRedactor::textRect(int, const QString &) const { return {}; }
int ScriptRedactor::lineSpanLength(const QStringList &, int, int) { return 0; }
QString ScriptRedactor::extractExpression(const QString &) { return {}; }
int ScriptRedactor::lineNumberAreaWidth() const { return 0; }
void ScriptRedactor::lineNumberAreaPaintEvent(QPaintEvent *, int) {}
void ScriptRedactor::insertCompletion(const QString &) {}
void ScriptRedactor::updateLineNumberAreaWidth(int) {}
void ScriptRedactor::highlightLines() {}
void ScriptRedactor::updateLineNumberArea(const QRect &, int) {}
void ScriptRedactor::toggleBreakpoint() {}
void ScriptRedactor::keyPressEvent(QKeyEvent *event) { QPlainTextEdit::keyPressEvent(event); }
void ScriptRedactor::wheelEvent(QWheelEvent *event) { QPlainTextEdit::wheelEvent(event); }
void ScriptRedactor::focusInEvent(QFocusEvent *event) { QPlainTextEdit::focusInEvent(event); }
void ScriptRedactor::resizeEvent(QResizeEvent *event) { QPlainTextEdit::resizeEvent(event); }
void ScriptRedactor::mouseDoubleClickEvent(QMouseEvent *event) { QPlainTextEdit::mouseDoubleClickEvent(event); }

} // namespace VmEditor
