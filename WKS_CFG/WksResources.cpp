#include "WksResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void registerWksBundle()
{
    Q_INIT_RESOURCE(WKS_CFG);
}

void initWksResources()
{
    static std::once_flag once;
    std::call_once(once, registerWksBundle);
}
