/*
 * Loads, links and runs a module in a loader local to the call; a failed PrepareMemory still
 * returns true.
 */
#include "LoaderTestRun.h"

#include "DOFLoader.h"

bool LoaderTestRun::run(const QByteArray& folder, const QByteArray& fileName)
{
    DOFLoader loader(0, nullptr);
    if (!loader.Load(folder, fileName) || !loader.Link())
        return false;
    if (loader.PrepareMemory())
        loader.RunMain();
    return true;
}

void LoaderTestRun::install()
{
    ScriptTestRun::install(std::make_shared<LoaderTestRun>());
}
