#include "CustomWidgetsResources.h"

#include <QtGlobal>

void registerCustomWidgetsResources()
{
    // Registering the same bundle again keeps one copy.
    Q_INIT_RESOURCE(CustomWidgets);
}
