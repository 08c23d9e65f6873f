#pragma once

// Registers the resource tree "/ExpressionEditor": the translation module
// ExpressionEditor/ExpressionEditorDialog.qm, the function help
// help/functions_ru.txt and the code samples samples/*.pas. Safe to call
// again.
void registerExpressionEditorResources();
