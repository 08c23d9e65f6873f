#pragma once

#include "scripts/ScriptTextInterface.h"

#include <ExtQVariant.h>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class ConfigurationItem;

// The script of a configuration item: language, text, libraries and
// interrogation period, and what is known of its compiled module. Shared
// by pointer between the item and the editors that open it.
class ScriptHolder : public QObject, public ScriptTextInterface
{
public:
    // A holder of type "st" owned by the item, with the definition's script
    // settings copied in.
    explicit ScriptHolder(ConfigurationItem* owner = nullptr, const ExtQVariant& options = ExtQVariant());
    ~ScriptHolder() override;

    QString text() const override { return m_text; }
    QString sourceText() const override { return m_text; }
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
    QString scriptName() const override;

    // Re-reads what is known of the compiled module and tells the owner.
    void updateDof(bool notify);

    void setCompiledText(const QString& text);
    void clearUncompiledChanges() { uncompiledChanges = false; }
    void setMode(int value) { m_mode = value; }
    int mode() const { return m_mode; }

    ConfigurationItem* owner() const { return m_owner; }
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
    int interrogationMS = 0;
    QStringList libraries;
    // Libraries changed since the module was built (the module is stale).
    QStringList staleLibraries;

private:
    QString m_text;
    ConfigurationItem* m_owner = nullptr;
    int m_mode = 0;
    QString m_compiledText; // null until setCompiledText
};
