#include "RemoteControlResources.h"

#include <QtGlobal>

void registerRemoteControlResources()
{
    // Registering the same bundle again keeps one copy.
    Q_INIT_RESOURCE(RemoteControl);
}
