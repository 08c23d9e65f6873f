#include "VelmarCommunicationResources.h"

#include <QtGlobal>

void registerVelmarCommunicationResources()
{
    // Registering the same bundle again keeps one copy.
    Q_INIT_RESOURCE(VelmarCommunication);
}
