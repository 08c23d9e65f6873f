#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QString>
#include <QStringList>

class ConfigurationItem;
class ScriptTextInterface;

// What the configuration manager asks of the project's script library.
class ScriptLibraryInterface
{
public:
    virtual ~ScriptLibraryInterface() = default;

    // Reads the script documents "*.yaml" of the folder.
    virtual bool loadScripts(const QString& folder) = 0;
    // The declaration trees of all scripts deep-merged into one document.
    virtual ExtQVariant mergedScriptTrees() const = 0;
    // Id to title (the id without one) of the library scripts other than
    // the one of the given item.
    virtual ExtQVariant libraryTitles(ConfigurationItem* except) const = 0;
    // Text of the first script whose id equals the name ignoring case.
    virtual QString scriptTextByName(const QString& name) const = 0;
    // The library scripts (no programs) whose id is in the list.
    virtual QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) = 0;
};
