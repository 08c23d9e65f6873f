#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QString>
#include <QStringList>

class ConfigurationItem;
class PascalWrapper;
class ScriptTextInterface;

// How the script object and the item scripts reach the open project: the
// script object itself, the types an item's script sees, and the project's
// script library.
class PascalWrapperInitializer
{
public:
    virtual ~PascalWrapperInitializer() = default;

    virtual PascalWrapper* scriptObject() = 0;
    // Declares the built-in functions, the table types and the tag trees of
    // the item to the script object.
    virtual void initTypes(PascalWrapper* script, ConfigurationItem* item, const QStringList& libraries) = 0;
    // Compile mode 1 (program) when program is set, and generator flag 1
    // (no external calls) to forbidExternal.
    virtual void setCompileOptions(PascalWrapper* script, bool program, bool forbidExternal)
    {
        (void)script;
        (void)program;
        (void)forbidExternal;
    }
    // Declaration trees of all project scripts merged into one.
    virtual ExtQVariant scriptTrees() = 0;
    // Script id to title of the library scripts other than the item's own.
    virtual ExtQVariant libraryTitles(ConfigurationItem* item) = 0;
    // Text of the project script of that name (any letter case); empty when none.
    virtual QString scriptText(const QString& name) = 0;
    // The library scripts of the project whose item id is in the list.
    virtual QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) = 0;
};
