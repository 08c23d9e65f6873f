#pragma once

#include <scripts/PascalWrapperInitializer.h>

#include <functional>

class ConfigurationManager;

// The configurator's side of the script object: types from the item's
// tables, scripts from the project's script library.
class PascalWrapperInitializerCM : public PascalWrapperInitializer
{
public:
    explicit PascalWrapperInitializerCM(ConfigurationManager* manager) : m_manager(manager) {}

    PascalWrapper* scriptObject() override;
    void initTypes(PascalWrapper* script, ConfigurationItem* item, const QStringList& libraries) override;
    void setCompileOptions(PascalWrapper* script, bool program, bool forbidExternal) override
    {
        if (script && compileOptions)
            compileOptions(script, program, forbidExternal);
    }
    ExtQVariant scriptTrees() override;
    ExtQVariant libraryTitles(ConfigurationItem* item) override;
    QString scriptText(const QString& name) override;
    QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) override;

    // What initTypes declares for the item: "types" (the table classes it
    // sees), "__typeTags" (its tag classes as the fields of that type) and
    // "tags" (the names "tags" and "channels" with their types).
    static ExtQVariant typeDeclarations(const ConfigurationItem* item);

    // Hands the declarations to the script object; set by its owner.
    std::function<void(PascalWrapper*, const ExtQVariant&)> declare;
    // Sets compile mode and generator flag on the script object; set by its owner.
    std::function<void(PascalWrapper*, bool, bool)> compileOptions;

private:
    ConfigurationManager* m_manager = nullptr; // not owned
};
