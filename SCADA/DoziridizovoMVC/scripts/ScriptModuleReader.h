#pragma once

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

// Reads what is known of a script's compiled module for ScriptHolder::updateDof.
// The script toolchain lives above this library; it installs the reader.
class ScriptModuleReader
{
public:
    struct Module
    {
        ExtQVariant externals;    // "tags", "mess", "pkg" of the module and its libraries
        ExtQVariant declarations; // declared-variables document
        bool loaded = false;      // both reads succeeded
        bool hasMainFunction = false;
        QStringList staleLibraries; // libraries changed since the module was built
        QString moduleFile;         // path of the compiled module
    };

    virtual ~ScriptModuleReader() = default;
    virtual Module readModule(const QString& scriptId) = 0;

    // Not owned; null until the toolchain installs one (then modules count as
    // not loaded).
    static void setInstance(ScriptModuleReader* reader);
    static ScriptModuleReader* instance();
};
