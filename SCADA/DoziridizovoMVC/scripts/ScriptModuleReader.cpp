/*
 * Holds the one installed reader in an atomic pointer; a later install replaces the earlier.
 */
#include "scripts/ScriptModuleReader.h"

#include <atomic>

namespace {
std::atomic<ScriptModuleReader*> g_reader{nullptr};
}

void ScriptModuleReader::setInstance(ScriptModuleReader* reader)
{
    g_reader.store(reader);
}

ScriptModuleReader* ScriptModuleReader::instance()
{
    return g_reader.load();
}
