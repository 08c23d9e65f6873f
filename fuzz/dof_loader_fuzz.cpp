// Reads arbitrary bytes as a compiled module and as the library it depends
// on, through the compile-time loader: load, loadDeclarations and the
// dependency check. The input is the module's bytes, then "|DEP|", then the
// library's bytes (written as DOF_M.ubjson and DOF_D.ubjson). No input may
// crash, hang or leave a scope open.
#include "FuzzModuleFiles.h"
#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"

#include "ExtQVariant.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QByteArray& folder()
{
    static const QByteArray path = makeFuzzFolder("/tmp/dof_loader_fuzz.XXXXXX");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeModuleAndLibrary(folder(), data, size);

    SymbolTable table;
    {
        DOFLoaderCompileTime loader(&table);
        QByteArray errors;
        (void)loader.load(folder(), "M", errors, false);
        if (table.currentScope())
            __builtin_trap();
    }
    {
        DOFLoaderCompileTime loader(&table);
        ExtQVariant externals;
        (void)loader.checkDependencies(externals, folder(), "M");
        ExtQVariant tree;
        QByteArray errors;
        (void)loader.loadDeclarations(tree, folder(), "M", errors);
        if (table.currentScope())
            __builtin_trap();
    }
    return 0;
}
