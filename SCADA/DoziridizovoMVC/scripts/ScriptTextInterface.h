#pragma once

#include <QString>

// How the script editors and the compiler reach the text of a script,
// whoever keeps it.
class ScriptTextInterface
{
public:
    virtual ~ScriptTextInterface() = default;

    virtual QString text() const = 0;
    virtual QString sourceText() const = 0;
    virtual QString scriptName() const = 0;
    virtual void setText(const QString& text) = 0;

    // The library id under which the script was last handed out to the compiler.
    QString libraryId;
};
