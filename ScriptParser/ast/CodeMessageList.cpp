/*
 * Collects compile findings in the order they are reported and counts errors and warnings. The
 * helper methods all end in add(), which alone filters duplicates and keeps the counts in step
 * with the list.
 */
#include "ast/CodeMessageList.h"

CodeMessageList::CodeMessageList()
{
    AST::CodeMessage::registerMetaTypes();
}

void CodeMessageList::add(const AST::CodeMessage &message)
{
    // Positions compare without charPos, so findings that differ only there share one set.
    QSet<SeverityText> &seen = m_seen[message.position];
    const SeverityText key(message.severity, message.text);
    if (seen.contains(key))
        return;
    // Counted only after the duplicate check; infos are listed but not counted.
    if (message.severity == AST::CodeMessage::Warning)
        ++m_warningCount;
    else if (message.severity == AST::CodeMessage::Error)
        ++m_errorCount;
    seen.insert(key);
    m_messages.append(message);
}

void CodeMessageList::addError(const SourcePosition &position, const QString &text)
{
    add(AST::CodeMessage(position, AST::CodeMessage::Error, text));
}

void CodeMessageList::addWarning(const SourcePosition &position, const QString &text)
{
    add(AST::CodeMessage(position, AST::CodeMessage::Warning, text));
}

void CodeMessageList::addInfo(const SourcePosition &position, const QString &text)
{
    add(AST::CodeMessage(position, AST::CodeMessage::Info, text));
}

void CodeMessageList::addErrorAt(int line, int column, const QString &text)
{
    addError(SourcePosition(-1, line, column, -1), text);
}

void CodeMessageList::addParserError(int line, int column, const char16_t *text)
{
    addErrorAt(line, column, text ? QString::fromUtf16(text) : QString());
}

void CodeMessageList::clear()
{
    m_messages.clear();
    // Must go with the list, or the next compile's repeated findings would be dropped as
    // duplicates.
    m_seen.clear();
    m_errorCount = 0;
    m_warningCount = 0;
}
