/*
 * Forwards both static calls to the VmTestRun slot, moving the caller's pointer in.
 */
#include "script/VmTestRun.h"

#include "script/InstalledSlot.h"

void VmTestRun::install(std::shared_ptr<VmTestRun> next)
{
    InstalledSlot<VmTestRun>::set(std::move(next));
}

std::shared_ptr<VmTestRun> VmTestRun::installed()
{
    return InstalledSlot<VmTestRun>::get();
}
