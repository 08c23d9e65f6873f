#pragma once

#include <scripts/ScriptModuleReader.h>

#include <functional>

// Reads a script's compiled module from <project>/scripts/DOF with the
// compile-time loader: dependency check into the externals, then the
// declarations, on a fresh symbol table.
class ModuleReader : public ScriptModuleReader
{
public:
    using ProjectDirectory = std::function<QString()>;

    explicit ModuleReader(ProjectDirectory projectDirectory);

    Module readModule(const QString& scriptId) override;

    // Makes ScriptHolder::updateDof read through a reader of that project
    // directory (kept for the whole process; a later call replaces it).
    static void install(ProjectDirectory projectDirectory);

private:
    ProjectDirectory m_projectDirectory;
};
