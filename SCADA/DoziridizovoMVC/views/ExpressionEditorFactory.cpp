/*
 * The one process-wide factory lives in a function-local static, built on first use, so even
 * static initialisers can install one.
 */
#include "ExpressionEditorFactory.h"

namespace {

std::unique_ptr<ExpressionEditorFactory>& installedFactory()
{
    static std::unique_ptr<ExpressionEditorFactory> factory;
    return factory;
}

} // namespace

void setExpressionEditorFactory(std::unique_ptr<ExpressionEditorFactory> factory)
{
    installedFactory() = std::move(factory);
}

ExpressionEditorFactory* expressionEditorFactory()
{
    return installedFactory().get();
}
