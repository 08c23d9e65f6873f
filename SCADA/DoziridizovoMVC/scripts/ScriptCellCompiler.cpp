/*
 * Keeps one process-wide compiler pointer in an atomic, so threads may install and fetch it
 * concurrently.
 */
#include "scripts/ScriptCellCompiler.h"

#include <atomic>

namespace {
std::atomic<ScriptCellCompiler*> g_cellCompiler{nullptr};
}

void ScriptCellCompiler::setInstance(ScriptCellCompiler* compiler)
{
    g_cellCompiler.store(compiler);
}

ScriptCellCompiler* ScriptCellCompiler::instance()
{
    return g_cellCompiler.load();
}
