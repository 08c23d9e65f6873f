#pragma once

#include "ast/SourcePosition.h"

#include <QMetaType>
#include <QString>

namespace AST {

// One compile finding: where, how severe, and the display text.
struct CodeMessage
{
    enum Type : qint32 { Error = 0, Warning = 1, Info = 2 };

    CodeMessage() = default;
    CodeMessage(const SourcePosition &position, Type severity, const QString &text)
        : position(position), severity(severity), text(text)
    {
    }

    // "line:column", e.g. "12:5"; the unknown position gives "-1:-1".
    QString positionText() const;
    // Optional "Error: " / "Warning: " / "Info: " prefix, the position, ": " and the text.
    QString toString(bool withSeverity) const;

    // Registers the meta-types "AST::CodeMessage" and "AST::CodeMessage::Type"
    // so messages can travel through queued signals.
    static void registerMetaTypes();

    SourcePosition position;
    Type severity = Error;
    QString text;
};

} // namespace AST

Q_DECLARE_METATYPE(AST::CodeMessage)
Q_DECLARE_METATYPE(AST::CodeMessage::Type)
