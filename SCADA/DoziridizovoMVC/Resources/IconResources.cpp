#include "Resources/IconResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void registerTreeIcons()
{
    Q_INIT_RESOURCE(treeicons);
}

void initIconResources()
{
    static std::once_flag once;
    std::call_once(once, registerTreeIcons);
}
