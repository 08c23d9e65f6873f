#pragma once

#include <views/ExpressionEditorFactory.h>

namespace VmEditor {

// Gives expression cells a VmEditor::ExpressionEditorWidget. The cell's
// configurator dialog is not used: each editor opens its own dialog.
class VmExpressionEditorFactory : public ExpressionEditorFactory
{
public:
    // Makes this the process-wide factory of expression-cell editors.
    static void install();

    CustomEventsLineEdit* createEditor(QWidget* parent, const ExpressionCell& cell,
                                       TableDelegate* delegate) override;
    QPersistentModelIndex editedIndex(const QObject* editor) const override;
};

} // namespace VmEditor
