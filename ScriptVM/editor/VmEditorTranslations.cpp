#include "VmEditorTranslations.h"

#include <QtGlobal>

void registerVmEditorTranslations()
{
    // Registering the same tree again keeps one copy.
    Q_INIT_RESOURCE(ScriptVMEditorTranslations);
}
