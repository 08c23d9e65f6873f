/*
 * Registers the linked-in CIDParser resources; the macro must be expanded outside any namespace.
 */
#include "CIDParserResources.h"

#include <QtGlobal>

void registerCIDParserResources()
{
    Q_INIT_RESOURCE(CIDParser);
}
