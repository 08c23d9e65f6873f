#include "internal/MetaDefinitionResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void registerMetaDefinitions()
{
    Q_INIT_RESOURCE(metadefs);
}

void initMetaDefinitionResources()
{
    static std::once_flag once;
    std::call_once(once, registerMetaDefinitions);
}
