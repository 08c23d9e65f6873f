#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class PascalWrapper;
class ScriptTextInterface;

// One compile of script texts, as the script editor window runs it for its
// tabs and the project harness for each script of a project: the libraries
// the scripts use are loaded (one whose module is missing is compiled first,
// from its own text), one record per text in reverse tab order, the main
// script (the first tab) prepares the script object, then the compile.
// Runs on any one thread; the texts are taken by the caller.
class ScriptCompileJob
{
public:
    struct Source
    {
        QString text;
        ScriptTextInterface* script = nullptr; // may be null: the text is skipped
    };

    ScriptCompileJob(PascalWrapper* wrapper, const QString& scriptId) : m_wrapper(wrapper), m_scriptId(scriptId) {}

    // Every text gets "_Result:=" in front (the expression window).
    bool expression = false;

    // False when nothing was compiled: no script object, no script, libraries
    // that reach themselves through their own libraries, or a library that did
    // not load or compile (libraryError says which and why).
    // Otherwise PascalWrapper::compile ran; its result is compileResult.
    bool run(const QList<Source>& sources);

    // The compile's errors, "line:column: text" each, else its build error.
    static QString errorText(const PascalWrapper& wrapper);

    QString libraryError;
    bool compileResult = false;
    // The scripts of the records, in record order: the main script is last.
    QList<ScriptTextInterface*> scripts;

private:
    bool ensureLibrary(ScriptTextInterface* library);
    QStringList libraryLoop(const QList<Source>& sources) const;
    bool moduleLoads(const QString& name) const;

    PascalWrapper* m_wrapper = nullptr; // not owned
    QString m_scriptId;
};
