// dofrun FOLDER FILE: the configurator's test run of a compiled module,
// without the configurator. Loads FOLDER/FILE and its libraries, links,
// prepares memory and runs main.
// Exit status: 0 linked (and run), 1 not loaded or not linked, 2 the run
// ended with a runtime error or a fault, 3 a wrong command line.

#include "DOFLoader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dofrun FOLDER FILE\n", stderr);
        return 3;
    }
    DOFLoader loader(0, nullptr);
    if (!loader.Load(argv[1], argv[2]) || !loader.Link())
        return 1;
    if (loader.PrepareMemory())
        loader.RunMain();
    const bool failed = loader.lastRunEnd == DOFLoader::RunEnd::Fault
        || loader.lastRunEnd == DOFLoader::RunEnd::RuntimeError;
    return failed ? 2 : 0;
}
