#include "ModuleReader.h"

#include <script/ScriptPaths.h>
#include <semantics/DOFLoaderCompileTime.h>
#include <semantics/SymbolTable.h>

#include <QFile>

#include <memory>

ModuleReader::ModuleReader(ProjectDirectory projectDirectory) : m_projectDirectory(std::move(projectDirectory))
{
}

ScriptModuleReader::Module ModuleReader::readModule(const QString& scriptId)
{
    Module module;
    const QString project = m_projectDirectory ? m_projectDirectory() : QString();
    const QByteArray folder = ScriptPaths::dofFolder(QFile::encodeName(project));
    const QByteArray name = scriptId.toUtf8();
    module.moduleFile = ScriptPaths::fileName(DOFLoaderCompileTime::modulePath(folder, name));

    SymbolTable table;
    DOFLoaderCompileTime loader(&table);
    const bool checked = loader.checkDependencies(module.externals, folder, name);
    QByteArray errors;
    const bool declared = loader.loadDeclarations(module.declarations, folder, name, errors);
    module.loaded = checked && declared;
    module.hasMainFunction = loader.hasMainFunction;
    for (const QByteArray& ident : loader.staleIdents)
        module.staleLibraries.append(QString::fromUtf8(ident));
    return module;
}

void ModuleReader::install(ProjectDirectory projectDirectory)
{
    static std::unique_ptr<ModuleReader> reader;
    auto next = std::make_unique<ModuleReader>(std::move(projectDirectory));
    ScriptModuleReader::setInstance(next.get());
    reader = std::move(next);
}
