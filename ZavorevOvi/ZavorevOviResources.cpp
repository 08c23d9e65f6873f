#include "ZavorevOviResources.h"

#include <QtGlobal>

void registerZavorevOviResources()
{
    // Registering the same tree again keeps one copy.
    Q_INIT_RESOURCE(ZavorevOvi);
}
