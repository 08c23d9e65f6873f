#include "ExpressionEditorWidget.h"

namespace VmEditor {

ExpressionEditorWidget::ExpressionEditorWidget(PascalWrapper* object, ExpressionDialog* owner, QWidget* parent)
    : CustomEventsLineEdit(parent), scriptObject(object), dialog(owner)
{
}
ExpressionEditorWidget::~ExpressionEditorWidget() = default;
QString ExpressionEditorWidget::text() const { return QLineEdit::text(); }
QString ExpressionEditorWidget::editorText() const { return QLineEdit::text(); }
QString ExpressionEditorWidget::displayName() const { return QString(); }
void ExpressionEditorWidget::setText(const QString& text) { QLineEdit::setText(text); }
void ExpressionEditorWidget::prepareCompile() {}
QObject* ExpressionEditorWidget::owner() { return this; }
void ExpressionEditorWidget::addListener(ScriptTextListener*) {}
void ExpressionEditorWidget::removeListener(ScriptTextListener*) {}
bool ExpressionEditorWidget::openEditor() { return false; }
PascalWrapper* createVmExpressionScriptObject() { return nullptr; }

} // namespace VmEditor
