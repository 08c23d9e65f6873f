/*
 * Hooks the configurator's declarations into the manager's script object initialiser. install()
 * stores two callbacks there: declare(), which refills a script object, and one that sets the
 * compile options.
 */
#include "ScriptObjectDeclarations.h"

#include <manager/ConfigurationManager.h>
#include <manager/PascalWrapperInitializerCM.h>
#include <runtime/FunctionSignatureCatalog.h>
#include <script/PascalWrapper.h>

#include <ExtQVariant.h>

void ScriptObjectDeclarations::declare(PascalWrapper* script, const ExtQVariant& declarations)
{
    if (!script)
        return;
    // Clearing comes first, as the script object is reused and would otherwise keep the
    // declarations of the previous item.
    script->clearDeclarations();
    script->addFunctionSignatures(functionSignatureCatalog(), QString());
    script->addTypes(declarations.value(QStringLiteral("types")));
    script->addType(QStringLiteral("__typeTags"), declarations.value(QStringLiteral("__typeTags")), QStringList());
    script->addTags(declarations.value(QStringLiteral("tags")));
}

void ScriptObjectDeclarations::install(ConfigurationManager* manager)
{
    // A missing manager or an initialiser of another type leaves everything as it was, without a
    // message.
    auto* initializer = manager ? dynamic_cast<PascalWrapperInitializerCM*>(manager->initializer()) : nullptr;
    if (!initializer)
        return;
    initializer->declare = &ScriptObjectDeclarations::declare;
    // Item scripts are programs whatever their language; an expression cell
    // may have left the shared script object in expression mode.
    initializer->compileOptions = [](PascalWrapper* script, bool, bool forbidExternal) {
        script->setCompileMode(1);
        script->setGeneratorFlag(1, forbidExternal);
    };
}
