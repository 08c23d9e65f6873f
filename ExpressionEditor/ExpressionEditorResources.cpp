#include "ExpressionEditorResources.h"

#include <QtGlobal>

void registerExpressionEditorResources()
{
    // Registering the same bundle again keeps one copy.
    Q_INIT_RESOURCE(ExpressionEditor);
    Q_INIT_RESOURCE(ExpressionEditorContent);
}
