#include "script/VmTestRun.h"

#include <mutex>

namespace {

std::mutex& vmRunnerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VmTestRun>& vmRunner()
{
    static std::shared_ptr<VmTestRun> current;
    return current;
}

} // namespace

void VmTestRun::install(std::shared_ptr<VmTestRun> next)
{
    std::lock_guard<std::mutex> lock(vmRunnerMutex());
    vmRunner() = std::move(next);
}

std::shared_ptr<VmTestRun> VmTestRun::installed()
{
    std::lock_guard<std::mutex> lock(vmRunnerMutex());
    return vmRunner();
}
