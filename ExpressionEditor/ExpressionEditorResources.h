#pragma once

// Registers the resource tree "/ExpressionEditor" (the translation module
// ExpressionEditor/ExpressionEditorDialog.qm). Safe to call again.
void registerExpressionEditorResources();
