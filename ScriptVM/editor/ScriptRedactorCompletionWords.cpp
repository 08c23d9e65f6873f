/*
 * Compiles the expression with completion mode switched on for that one call, then takes the words
 * from what the compile left in the script object.
 */
#include "ScriptRedactorCompletionWords.h"

#include <script/PascalWrapper.h>

namespace VmEditor {

QStringList completionWords(PascalWrapper &scriptObject, const QString &expression)
{
    scriptObject.setCompletion(true);
    scriptObject.compileSource(expression, false);
    scriptObject.setCompletion(false);
    if (scriptObject.hasNameList())
        return scriptObject.nameList();
    if (const TypeDef *type = scriptObject.completionType())
        return scriptObject.completionWords(type);
    return {};
}

} // namespace VmEditor
