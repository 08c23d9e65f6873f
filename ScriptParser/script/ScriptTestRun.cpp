#include "script/ScriptTestRun.h"

#include <mutex>

namespace {

std::mutex& runnerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ScriptTestRun>& runner()
{
    static std::shared_ptr<ScriptTestRun> current;
    return current;
}

} // namespace

void ScriptTestRun::install(std::shared_ptr<ScriptTestRun> next)
{
    std::lock_guard<std::mutex> lock(runnerMutex());
    runner() = std::move(next);
}

std::shared_ptr<ScriptTestRun> ScriptTestRun::installed()
{
    std::lock_guard<std::mutex> lock(runnerMutex());
    return runner();
}
