/*
 * Makes the compiled-in resource tree reachable even from a static library.
 */
#include "DragTabWidgetResources.h"

#include <QtGlobal>

void registerDragTabWidgetResources()
{
    Q_INIT_RESOURCE(DragTabWidget);
}
