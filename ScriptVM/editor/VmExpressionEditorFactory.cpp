/*
 * Supplies table cells with an expression editor that remembers its cell: createEditor stores the
 * model index in the widget and links its closing to the delegate, and editedIndex reads that
 * index back.
 */
#include "VmExpressionEditorFactory.h"

#include "ExpressionEditorWidget.h"

#include <TableDelegate.h>

namespace VmEditor {

void VmExpressionEditorFactory::install()
{
    setExpressionEditorFactory(std::make_unique<VmExpressionEditorFactory>());
}

CustomEventsLineEdit* VmExpressionEditorFactory::createEditor(QWidget* parent, const ExpressionCell& cell,
                                                              TableDelegate* delegate)
{
    // The cell's script object and dialog serve the configurator's native
    // compile; the VM editor builds its own.
    auto* editor = new ExpressionEditorWidget(nullptr, nullptr, parent);
    editor->editedIndex = cell.index;
    if (delegate)
        QObject::connect(editor, &ExpressionEditorWidget::windowClosed, delegate, &TableDelegate::windowClosed);
    return editor;
}

QPersistentModelIndex VmExpressionEditorFactory::editedIndex(const QObject* editor) const
{
    // An object of another class, or null, gives an invalid index.
    const auto* widget = qobject_cast<const ExpressionEditorWidget*>(editor);
    return widget ? widget->editedIndex : QPersistentModelIndex();
}

} // namespace VmEditor
