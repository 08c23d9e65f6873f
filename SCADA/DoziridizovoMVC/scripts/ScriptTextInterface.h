#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QString>

class QObject;
class ScriptTextInterface;

// An editor that shows a script. The script keeps its listeners and, when it
// is destroyed first, tells each one to drop its pointer to it.
class ScriptTextListener
{
public:
    virtual ~ScriptTextListener() = default;

    // The script is going away: forget the bound pointer (without calling
    // back into the script).
    virtual void scriptDestroyed(ScriptTextInterface* script) = 0;
};

// How the script editors, the compile job and the debugger reach the text of
// a script, whoever keeps it. Not a QObject: implementations derive from a
// QObject class first and reach it through owner(). Callers never own the
// object through this pointer.
class ScriptTextInterface
{
public:
    virtual ~ScriptTextInterface() = default;

    // The stored text; compared with an editor's text to find unsaved edits.
    virtual QString text() const = 0;
    // The text an editor shows when the script is opened.
    virtual QString editorText() const = 0;
    // Caption of the script's editor tab; empty lets the tab widget choose.
    virtual QString displayName() const = 0;
    virtual void setText(const QString& text) = 0;
    // Configures the shared script object for compiling this script.
    virtual void prepareCompile() = 0;
    // Once after a compile whose main script is this one.
    virtual void afterCompile() {}
    // The library scripts this script uses, each with its libraryId set.
    virtual QList<ScriptTextInterface*> usedLibraries() { return {}; }
    virtual QObject* owner() = 0;
    // Library id to title of the library scripts this script may use.
    virtual ExtQVariant libraryTitles() { return ExtQVariant(); }
    // An integer word the editors store and read back.
    virtual void setUserValue(int) {}
    virtual int userValue() const { return 0; }
    // Editors showing this script; an implementation that keeps them resets
    // each one (scriptDestroyed) from its destructor.
    virtual void addListener(ScriptTextListener* editor) = 0;
    virtual void removeListener(ScriptTextListener*) {}
    // The text that has just compiled without error.
    virtual void setCompiledText(const QString&) { clearUncompiled(); }
    virtual void clearUncompiled() {}

    // The id under which the script is loaded as a library; set by the
    // scripts model each time it hands the script out.
    QString libraryId;
};
