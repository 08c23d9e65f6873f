/*
 * Holds the editor's completion tables and the helpers that apply them to a line of text.
 * matchBlock and matchBracket yield an index into their table, or -1; the row found there supplies
 * the closing text for closingText, the indent flag for openedIndent and the error text for
 * conditionHolds. The helpers keep no state of their own, and the tables are constant once built.
 */
#include "parser/BlockCompletion.h"

#include "parser/TokenKinds.h"

#include <QRegularExpression>

namespace PascalLike {

const QList<BlockCompletion> &blockCompletions()
{
    static const QList<BlockCompletion> table = {
        {QStringLiteral("program"), QStringLiteral("End_Program"), true, QStringLiteral("END_PROGRAM expected"), true},
        {QStringLiteral("function"), QStringLiteral("End_Function"), true, QStringLiteral("END_FUNCTION expected"), true},
        {QStringLiteral("var"), QStringLiteral("End_Var"), true, QStringLiteral("END_VAR expected"), true},
        {QStringLiteral("var_const"), QStringLiteral("End_Var"), true, QStringLiteral("END_VAR expected"), true},
        {QStringLiteral("var_external"), QStringLiteral("End_Var"), true, QStringLiteral("END_VAR expected"), true},
        {QStringLiteral("if"), QStringLiteral("End_If;"), true, QStringLiteral("END_IF expected"), true},
        {QStringLiteral("for"), QStringLiteral("End_For;"), true, QStringLiteral("END_FOR expected"), true},
        {QStringLiteral("while"), QStringLiteral("End_While;"), true, QStringLiteral("END_WHILE expected"), true},
        {QStringLiteral("else"), QString(), false, QString(), true},
    };
    return table;
}

const QList<BlockCompletion> &bracketCompletions()
{
    // The patterns are escaped because both brackets are special characters in a regular
    // expression.
    static const QList<BlockCompletion> table = {
        {QStringLiteral("\\("), QStringLiteral(")"), true, expectedText(TokClosePar), false},
        {QStringLiteral("\\["), QStringLiteral("]"), true, expectedText(TokCloseBracket), false},
    };
    return table;
}

// Built with the program, before any application object exists.
[[maybe_unused]] static const bool tablesBuilt = (blockCompletions(), bracketCompletions(), true);

namespace BlockCompletionUse {

namespace {

int leadingBlanks(const QString &line)
{
    int i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return i;
}

} // namespace

int matchBlock(const QString &line)
{
    const QString folded = line.mid(leadingBlanks(line)).toLower();
    const QList<BlockCompletion> &table = blockCompletions();
    for (int i = 0; i < table.size(); ++i) {
        // The keyword must be followed by a space or the line end, so "var_const" does not match
        // the "var" row although that row is tried first. The line is already lower case, as the
        // patterns are: "  If x" is tested as "if x" and gives index 5.
        const QRegularExpression re(QLatin1Char('^') + table[i].pattern + QStringLiteral("( |$)"));
        if (re.match(folded).hasMatch())
            return i;
    }
    return -1;
}

int matchBracket(const QString &line)
{
    const QString folded = line.toLower();
    const QList<BlockCompletion> &table = bracketCompletions();
    for (int i = 0; i < table.size(); ++i) {
        const QRegularExpression re(table[i].pattern + QLatin1Char('$'));
        if (re.match(folded).hasMatch())
            return i;
    }
    return -1;
}

QString closingText(const QString &line, const QString &completion)
{
    // The first two characters after the blanks decide the case: "if" gives "end_if;", "IF" gives
    // "END_IF;" and "If" keeps "End_If;".
    const QString opening = line.mid(leadingBlanks(line));
    if (opening.isEmpty())
        return completion;
    if (opening[0].isLower())
        return completion.toLower();
    // The size test comes first so that opening[1] is not read on a line with a single character.
    if (opening.size() == 1 || (opening[0].isUpper() && opening[1].isUpper()))
        return completion.toUpper();
    return completion;
}

QString openedIndent(const QString &line, bool indent)
{
    int width = 0;
    // A tab counts as seven columns and the result is all spaces: a tab, two spaces and an indent
    // step give 7 + 2 + 4 = 13.
    for (int i = 0, n = leadingBlanks(line); i < n; ++i)
        width += line[i] == QLatin1Char('\t') ? 7 : 1;
    if (indent)
        width += 4;
    return QString(width, QLatin1Char(' '));
}

bool conditionHolds(const BlockCompletion &entry, const QList<QString> &messageTexts)
{
    // A row without an error text, such as "else", needs no proof from the messages.
    if (entry.expectedError.isEmpty())
        return true;
    // One message containing the text is enough; with no messages, a row that names an error does
    // not hold.
    for (const QString &text : messageTexts) {
        if (text.contains(entry.expectedError, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace BlockCompletionUse

} // namespace PascalLike
