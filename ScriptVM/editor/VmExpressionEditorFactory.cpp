#include "VmExpressionEditorFactory.h"

namespace VmEditor {

void VmExpressionEditorFactory::install()
{
    setExpressionEditorFactory(std::make_unique<VmExpressionEditorFactory>());
}
CustomEventsLineEdit* VmExpressionEditorFactory::createEditor(QWidget*, const ExpressionCell&, TableDelegate*)
{
    return nullptr;
}
QPersistentModelIndex VmExpressionEditorFactory::editedIndex(const QObject*) const { return {}; }

} // namespace VmEditor
