#include "VmEditorResources.h"

void registerVmEditorResources()
{
}
