#pragma once

#include <QList>
#include <QString>

namespace PascalLike {

// One row of the editor's block and bracket completion: which opening text
// starts a block, what closing text to insert, and which syntax error shows
// the block is still open.
struct BlockCompletion
{
    QString pattern;       // regular-expression fragment for the opening text
    QString completion;    // closing text; null when nothing is inserted
    bool insertEnd;        // whether completion is inserted at all
    QString expectedError; // syntax-error text required for the insertion; empty: none
    bool indent;           // the opened line gets one more indent step
};

// Block-opening keywords, in the order they are tried.
const QList<BlockCompletion> &blockCompletions();
// Brackets, in the order they are tried.
const QList<BlockCompletion> &bracketCompletions();

// The editor's use of the tables.
namespace BlockCompletionUse {

// Index of the first block entry whose keyword opens the line (followed by a
// space or the line end), or -1.
int matchBlock(const QString &line);
// Index of the first bracket entry the line ends with, or -1.
int matchBracket(const QString &line);
// The closing text in the letter case of the opening line.
QString closingText(const QString &line, const QString &completion);
// Indentation of the line opened after `line`.
QString openedIndent(const QString &line, bool indent);
// Whether a compile message text proves the block is still open.
bool conditionHolds(const BlockCompletion &entry, const QList<QString> &messageTexts);

} // namespace BlockCompletionUse

} // namespace PascalLike
