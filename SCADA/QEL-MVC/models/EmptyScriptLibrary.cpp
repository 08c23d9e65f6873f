/*
 * Answers every script library request with an empty result, so callers can use the interface
 * without checking whether a library exists.
 */
#include "models/EmptyScriptLibrary.h"

EmptyScriptLibrary::EmptyScriptLibrary(PascalWrapperInitializer* initializer, QObject* parent)
    : CommonTreeModel(initializer, parent)
{
}

bool EmptyScriptLibrary::loadScripts(const QString&)
{
    // Having nothing to load counts as success.
    return true;
}

ExtQVariant EmptyScriptLibrary::mergedScriptTrees() const
{
    return ExtQVariant();
}

ExtQVariant EmptyScriptLibrary::libraryTitles(ConfigurationItem*) const
{
    ExtQVariant titles;
    // Marked as a map so that callers receive an empty map, not a default value.
    titles.setKind(ExtQVariant::Map);
    return titles;
}

QString EmptyScriptLibrary::scriptTextByName(const QString&) const
{
    return QString();
}

QList<ScriptTextInterface*> EmptyScriptLibrary::scriptsByIds(const QStringList&)
{
    return {};
}
