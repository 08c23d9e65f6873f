#pragma once

#include "ast/CodeMessage.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

// The compile messages of one script object. Every stage of a compile reports
// here; a message equal to one already listed (same severity, position and
// text) is dropped, so a finding reported twice shows once.
class CodeMessageList
{
public:
    CodeMessageList();

    void add(const AST::CodeMessage &message);
    void addError(const SourcePosition &position, const QString &text);
    void addWarning(const SourcePosition &position, const QString &text);
    void addInfo(const SourcePosition &position, const QString &text);
    // An error without script index: position {-1, line, column, -1}.
    void addErrorAt(int line, int column, const QString &text);
    // The parser's syntax errors: zero-terminated UTF-16 text, no script index.
    void addParserError(int line, int column, const char16_t *text);

    void clear();

    const QList<AST::CodeMessage> &messages() const { return m_messages; }
    int errorCount() const { return m_errorCount; }
    int warningCount() const { return m_warningCount; }

private:
    using SeverityText = QPair<int, QString>;

    QList<AST::CodeMessage> m_messages;
    // Per position (script index, line, column) the findings already listed there.
    QMap<SourcePosition, QSet<SeverityText>> m_seen;
    int m_errorCount = 0;
    int m_warningCount = 0;
};
