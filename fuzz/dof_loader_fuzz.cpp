// Reads arbitrary bytes as a compiled module and as the library it depends
// on, through the compile-time loader: load, loadDeclarations and the
// dependency check. The input is the module's bytes, then "|DEP|", then the
// library's bytes (written as DOF_M.ubjson and DOF_D.ubjson). No input may
// crash, hang or leave a scope open.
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
    static const QByteArray path = [] {
        char pattern[] = "/tmp/dof_loader_fuzz.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        return QByteArray(made);
    }();
    return path;
}

void writeFile(const QByteArray& name, const char* data, size_t size)
{
    const QByteArray path = folder() + "/" + name;
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("|DEP|");
    const size_t moduleSize = cut == std::string::npos ? size : cut;
    writeFile("DOF_M.ubjson", input.data(), moduleSize);
    if (cut == std::string::npos)
        writeFile("DOF_D.ubjson", nullptr, 0);
    else
        writeFile("DOF_D.ubjson", input.data() + cut + 5, size - cut - 5);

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
