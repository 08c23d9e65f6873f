#pragma once

#include "scripts/ScriptTextInterface.h"

#include <ExtQVariant.h>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class ConfigurationItem;
class PascalWrapper;
class PascalWrapperInitializer;

// The script of a configuration item: language, text, libraries and
// interrogation period, and what is known of its compiled module. Shared
// by pointer between the item and the editors that open it. Editors reach it
// through ScriptTextInterface; the interface's operations forward to the
// holder's own ones below.
class ScriptHolder : public QObject, public ScriptTextInterface
{
public:
    // A holder of type "st" owned by the item, with the definition's script
    // settings copied in.
    explicit ScriptHolder(ConfigurationItem* owner = nullptr, const ExtQVariant& options = ExtQVariant());
    ~ScriptHolder() override;

    QString text() const override { return m_text; }
    QString sourceText() const { return m_text; }
    QString editorText() const override { return sourceText(); }
    // An edit: marks the script uncompiled (unless it returns to the
    // compiled text) and the owner changed, and tells the tree model.
    void setText(const QString& text) override;
    // Writes the text without any of that (text taken over from a template).
    void storeText(const QString& text) { m_text = text; }

    // Members "text", "type", "scriptId", "uncompiledChanges",
    // "interrogationMS", "libraries", in that order.
    ExtQVariant& toVariant(ExtQVariant& out) const;
    ExtQVariant toVariant() const;
    bool fromVariant(const ExtQVariant& document);

    // The owner's id path with every "/" removed.
    QString scriptId() const;
    // The owner's title; its id path when untitled.
    QString scriptName() const;
    QString displayName() const override { return scriptName(); }

    // The owner's tree model's initializer; null without one.
    PascalWrapperInitializer* initializer() const;
    PascalWrapper* scriptObject() const;
    // Compile mode, generator options and the item's declarations on the
    // script object.
    void prepareCompiler();
    void prepareCompile() override { prepareCompiler(); }
    // The project's library scripts listed in libraries.
    QList<ScriptTextInterface*> libraryScripts();
    QList<ScriptTextInterface*> usedLibraries() override { return libraryScripts(); }
    ScriptHolder* holder() { return this; }
    QObject* owner() override { return holder(); }
    // Item id to title of the other items' library scripts.
    ExtQVariant& libraryChoices(ExtQVariant& out);
    ExtQVariant libraryTitles() override;
    void addListener(ScriptTextListener* editor) override;
    void removeListener(ScriptTextListener* editor) override;

    // Re-reads what is known of the compiled module and tells the owner.
    void updateDof(bool notify);

    void setCompiledText(const QString& text) override;
    // Compiles the text for the script VM through the installed cell
    // compiler: on success compiledCode is the program's hex text, on
    // failure the compiler's messages. False on failure or without compiler
    // (compiledCode then says so).
    bool compileToVm();
    void clearUncompiledChanges() { uncompiledChanges = false; }
    void clearUncompiled() override { clearUncompiledChanges(); }
    void setMode(int value) { m_mode = value; }
    int mode() const { return m_mode; }
    void setUserValue(int value) override { setMode(value); }
    int userValue() const override { return mode(); }

    // The configuration item; not owned.
    ConfigurationItem* ownerItem() const { return m_owner; }
    void setOwner(ConfigurationItem* owner) { m_owner = owner; }

    QString type = QStringLiteral("st");
    ExtQVariant options;
    ExtQVariant declarations;
    ExtQVariant moduleInfo;
    ExtQVariant lastExport;
    QByteArray exportData;
    bool hasMainFunction = false;
    bool moduleLoaded = false;
    bool uncompiledChanges = false;
    QDateTime lastTextChange;
    QString compileError;
    // What compileToVm left: program hex text, or the messages of a failure.
    QString compiledCode;
    int interrogationMS = 0;
    QStringList libraries;
    // Libraries changed since the module was built (the module is stale).
    QStringList staleLibraries;

private:
    QString m_text;
    ConfigurationItem* m_owner = nullptr;
    int m_mode = 0;
    QList<ScriptTextListener*> m_listeners; // not owned
    QString m_compiledText; // null until setCompiledText
};
