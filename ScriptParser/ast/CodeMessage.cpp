/*
 * Formats compile findings for display and registers their types with Qt's meta-type system.
 */
#include "ast/CodeMessage.h"

namespace AST {

QString CodeMessage::positionText() const
{
    return QStringLiteral("%1:%2").arg(position.line).arg(position.column);
}

QString CodeMessage::toString(bool withSeverity) const
{
    QString prefix;
    if (withSeverity) {
        switch (severity) {
        case Error: prefix = QStringLiteral("Error: "); break;
        case Warning: prefix = QStringLiteral("Warning: "); break;
        case Info: prefix = QStringLiteral("Info: "); break;
        }
    }
    return prefix + positionText() + QStringLiteral(": ") + text;
}

void CodeMessage::registerMetaTypes()
{
    // The static initialiser runs once, so repeated calls cost nothing more.
    static const bool registered = [] {
        qRegisterMetaType<CodeMessage>("AST::CodeMessage");
        qRegisterMetaType<CodeMessage::Type>("AST::CodeMessage::Type");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace AST
