#include "ScriptHighlight.h"

namespace VmEditor {

ScriptHighlight::ScriptHighlight(QTextDocument *document) : QSyntaxHighlighter(document) {}

void ScriptHighlight::setScriptObject(PascalWrapper *object)
{
    wrapper = object;
}

void ScriptHighlight::highlightBlock(const QString &) {}

} // namespace VmEditor
