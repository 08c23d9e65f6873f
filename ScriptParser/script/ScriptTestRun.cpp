/*
 * Passes the module runner to and from its InstalledSlot; install gives up its own reference.
 */
#include "script/ScriptTestRun.h"

#include "script/InstalledSlot.h"

void ScriptTestRun::install(std::shared_ptr<ScriptTestRun> next)
{
    InstalledSlot<ScriptTestRun>::set(std::move(next));
}

std::shared_ptr<ScriptTestRun> ScriptTestRun::installed()
{
    return InstalledSlot<ScriptTestRun>::get();
}
