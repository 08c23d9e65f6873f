/*
 * Colours a script line by line as Qt asks for it. The script object splits the line into tokens,
 * each token kind picks one of the formats set up in the constructor, and identifiers are also
 * looked up among the object's function names. No state passes from one line to the next, so a
 * line's colours depend on its own text alone.
 */
#include "ScriptHighlight.h"

#include "parser/BlockToken.h"
#include "script/PascalWrapper.h"

#include <QList>
#include <QRegularExpression>

namespace VmEditor {

ScriptHighlight::ScriptHighlight(QTextDocument *document) : QSyntaxHighlighter(document)
{
    formats[ReservedWord].setForeground(Qt::black);
    formats[ReservedWord].setFontWeight(QFont::Bold);
    formats[Operator].setForeground(QColor(100, 0, 0));
    formats[Literal].setForeground(Qt::blue);
    formats[Number].setForeground(Qt::darkYellow);
    formats[Comment].setForeground(Qt::gray);
    formats[Identifier].setForeground(Qt::darkBlue);
    formats[KnownName].setForeground(QColor(QStringLiteral("#ab30ab")));
}

void ScriptHighlight::setScriptObject(PascalWrapper *object)
{
    wrapper = object;
    // Cleared before the null check, so that removing the object also drops its names. Existing
    // text is not recoloured from here.
    names.clear();
    if (!wrapper)
        return;
    for (const QString &name : wrapper->functionNames())
        names.insert(name.toLower());
}

void ScriptHighlight::highlightBlock(const QString &text)
{
    if (!wrapper)
        return;
    QList<BlockToken> tokens;
    wrapper->scanBlockTokens(text, tokens);
    for (const BlockToken &token : tokens) {
        switch (token.kind) {
        case BlockToken::Keyword: setFormat(token.charPos, token.length, formats[ReservedWord]); break;
        case BlockToken::Operator: setFormat(token.charPos, token.length, formats[Operator]); break;
        case BlockToken::Literal: setFormat(token.charPos, token.length, formats[Literal]); break;
        case BlockToken::Number: setFormat(token.charPos, token.length, formats[Number]); break;
        case BlockToken::Identifier: {
            // Both sides are lower case, so "WRITELN" finds a function named "WriteLn".
            const bool known = names.contains(text.mid(token.charPos, token.length).toLower());
            setFormat(token.charPos, token.length, formats[known ? KnownName : Identifier]);
            break;
        }
        default: break;
        }
    }

    // Comments last, over whatever the scan coloured.
    static const QRegularExpression comment(QStringLiteral("//.*$"));
    // For "x := 1 // two" the match covers 7 to 13, the text's end, and the next search finds
    // nothing. The extra step for an empty match keeps the loop moving.
    for (int from = 0; from <= text.size();) {
        const QRegularExpressionMatch match = comment.match(text, from);
        if (!match.hasMatch())
            break;
        setFormat(match.capturedStart(), match.capturedLength(), formats[Comment]);
        from = match.capturedEnd() + (match.capturedLength() == 0 ? 1 : 0);
    }
}

} // namespace VmEditor
