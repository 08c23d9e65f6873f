/*
 * Keeps the process-wide compiler in a function-local static, which is null until install sets it;
 * installed hands out a shared copy.
 */
#include "export/GeneratedScriptsCompiler.h"

namespace {

std::shared_ptr<GeneratedScriptsCompiler>& current()
{
    static std::shared_ptr<GeneratedScriptsCompiler> compiler;
    return compiler;
}

} // namespace

void GeneratedScriptsCompiler::install(std::shared_ptr<GeneratedScriptsCompiler> compiler)
{
    current() = std::move(compiler);
}

std::shared_ptr<GeneratedScriptsCompiler> GeneratedScriptsCompiler::installed()
{
    return current();
}
