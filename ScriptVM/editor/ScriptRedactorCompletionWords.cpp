#include "ScriptRedactorCompletionWords.h"

#include <script/PascalWrapper.h>

namespace VmEditor {

QStringList completionWords(PascalWrapper &, const QString &)
{
    return {};
}

} // namespace VmEditor
