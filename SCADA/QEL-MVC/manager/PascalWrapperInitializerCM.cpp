/*
 * Supplies a script object with the types of a configuration item and answers its queries about
 * scripts. Initialising an item builds a declaration map and hands it to the declare callback,
 * while the script queries are passed on to the manager's script library. That library is asked
 * for on each call, and an empty result is returned when the manager has none.
 */
#include "manager/PascalWrapperInitializerCM.h"

#include "manager/ConfigurationManager.h"
#include "manager/ScriptLibraryInterface.h"

#include <items/ConfigurationItem.h>

PascalWrapper* PascalWrapperInitializerCM::scriptObject()
{
    return m_manager->scriptObject();
}

void PascalWrapperInitializerCM::initTypes(PascalWrapper* script, ConfigurationItem* item, const QStringList&)
{
    // With no declare callback set, nothing could take the map, so the item's tables are not
    // gathered.
    if (!script || !item || !declare)
        return;
    declare(script, typeDeclarations(item));
}

ExtQVariant PascalWrapperInitializerCM::typeDeclarations(const ConfigurationItem* item)
{
    ExtQVariant declarations;
    declarations.setKind(ExtQVariant::Map);
    if (!item)
        return declarations;
    declarations[QStringLiteral("types")] = item->getTableClasses(true, false);
    declarations[QStringLiteral("__typeTags")] = item->tagClasses(true);
    // Maps names to type names, so "tags" refers to the "__typeTags" entry filled just above. No
    // key is added to the outer map while this reference is held.
    ExtQVariant& tags = declarations[QStringLiteral("tags")];
    tags[QStringLiteral("tags")] = ExtQVariant(QStringLiteral("__typeTags"));
    tags[QStringLiteral("channels")] = ExtQVariant(QStringLiteral("__typeChannels"));
    return declarations;
}

ExtQVariant PascalWrapperInitializerCM::scriptTrees()
{
    ScriptLibraryInterface* library = m_manager->scriptLibrary();
    return library ? library->mergedScriptTrees() : ExtQVariant();
}

ExtQVariant PascalWrapperInitializerCM::libraryTitles(ConfigurationItem* item)
{
    ScriptLibraryInterface* library = m_manager->scriptLibrary();
    return library ? library->libraryTitles(item) : ExtQVariant();
}

QString PascalWrapperInitializerCM::scriptText(const QString& name)
{
    ScriptLibraryInterface* library = m_manager->scriptLibrary();
    return library ? library->scriptTextByName(name) : QString();
}

QList<ScriptTextInterface*> PascalWrapperInitializerCM::scriptsByIds(const QStringList& ids)
{
    ScriptLibraryInterface* library = m_manager->scriptLibrary();
    return library ? library->scriptsByIds(ids) : QList<ScriptTextInterface*>();
}
