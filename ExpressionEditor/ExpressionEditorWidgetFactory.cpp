/*
 * Supplies table cells with ExpressionEditorWidget line edits, wires their closing to the table
 * delegate, and later reads back from such an editor the cell index stored in it.
 */
#include "ExpressionEditorWidgetFactory.h"

#include "ExpressionEditorWidget.h"

#include <TableDelegate.h>

void ExpressionEditorWidgetFactory::install()
{
    setExpressionEditorFactory(std::make_unique<ExpressionEditorWidgetFactory>());
}

CustomEventsLineEdit* ExpressionEditorWidgetFactory::createEditor(QWidget* parent, const ExpressionCell& cell,
                                                                  TableDelegate* delegate)
{
    auto* editor = new ExpressionEditorWidget(cell.scriptObject, cell.dialog, parent);
    editor->editedIndex = cell.index;
    editor->createButton();
    if (delegate)
        QObject::connect(editor, &ExpressionEditorWidget::windowClosed, delegate, &TableDelegate::windowClosed);
    return editor;
}

QPersistentModelIndex ExpressionEditorWidgetFactory::editedIndex(const QObject* editor) const
{
    // The cast gives null for a null pointer or another kind of editor, and the caller then gets
    // an invalid index.
    const auto* widget = qobject_cast<const ExpressionEditorWidget*>(editor);
    return widget ? widget->editedIndex : QPersistentModelIndex();
}
