#include "VmEditorResources.h"

#include <QtGlobal>

void registerVmEditorResources()
{
    // Registering the same bundle again keeps one copy.
    Q_INIT_RESOURCE(VmEditorIcons);
}
