// Reads arbitrary bytes as a compiled module and as the library it depends
// on, through the run-time loader: Load (with the type load), Link and
// PrepareMemory; main is never called. The input is the module's bytes,
// then "|DEP|", then the library's bytes (written as DOF_M.ubjson and
// DOF_D.ubjson). No input may crash or hang.
#include "FuzzModuleFiles.h"
#include "DOFLoader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QByteArray& folder()
{
    static const QByteArray path = makeFuzzFolder("/tmp/dof_runtime_loader_fuzz.XXXXXX");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeModuleAndLibrary(folder(), data, size);

    DOFLoader loader(0, nullptr);
    if (loader.Load(folder(), "DOF_M.ubjson") && loader.Link())
        (void)loader.PrepareMemory();
    return 0;
}
