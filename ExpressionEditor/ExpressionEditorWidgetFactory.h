#pragma once

#include <views/ExpressionEditorFactory.h>

// Gives the configuration views' expression cells an ExpressionEditorWidget.
class ExpressionEditorWidgetFactory : public ExpressionEditorFactory
{
public:
    // Makes this the process-wide factory of expression cell editors.
    static void install();

    CustomEventsLineEdit* createEditor(QWidget* parent, const ExpressionCell& cell,
                                       TableDelegate* delegate) override;
    QPersistentModelIndex editedIndex(const QObject* editor) const override;
};
