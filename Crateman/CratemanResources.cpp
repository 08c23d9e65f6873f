#include "CratemanResources.h"

#include <QtGlobal>

void registerCratemanResources()
{
    // Registering the same tree again keeps one copy.
    Q_INIT_RESOURCE(Crateman);
}
