/*
 * Re-indents lines by block depth, found by the script object's token scan of each line. The slot
 * splits the whole text, gets one level per line, and rewrites the lines of the chosen range with
 * one cursor. Levels are counted from the first line even for a selection, because a line's depth
 * depends on what stands above it.
 */
#include "ScriptAlign.h"

#include "ScriptRedactor.h"

#include "parser/BlockToken.h"
#include "script/PascalWrapper.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace VmEditor {

namespace {

int leadingWhiteSpace(const QString &line)
{
    int i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return i;
}

} // namespace

ScriptAlign::ScriptAlign(ScriptRedactor *editor, QObject *parent) : QObject(parent), editor(editor) {}

// Only the net effect counts: one opening and one closing token cancel to Plain, while two
// openings and one closing give Opens. Without a script object the answer is Plain, so levels stay
// 0.
int ScriptAlign::classifyLine(PascalWrapper *object, const QString &line)
{
    if (!object)
        return Plain;
    QList<BlockToken> tokens;
    object->scanBlockTokens(line, tokens);
    int opens = 0;
    int closes = 0;
    int both = 0;
    for (const BlockToken &token : tokens) {
        switch (token.blockFlags & (BlockToken::Opens | BlockToken::Closes)) {
        case BlockToken::Opens: ++opens; break;
        case BlockToken::Closes: ++closes; break;
        case BlockToken::Opens | BlockToken::Closes: ++both; break;
        default: break;
        }
    }
    if (opens == closes)
        return both >= 1 ? ClosesAndOpens : Plain;
    return opens < closes ? Closes : Opens;
}

// Classes Opens, Plain, ClosesAndOpens, Plain, Closes give levels 0, 1, 0, 1, 0. A line shifts the
// level by one step however many tokens it holds, and a surplus closing line stays at 0.
QVector<int> ScriptAlign::computeLevels(PascalWrapper *object, const QStringList &lines)
{
    QVector<int> levels;
    levels.reserve(lines.size());
    int level = 0;
    for (const QString &line : lines) {
        const int kind = classifyLine(object, line);
        if (kind & Closes)
            level = std::max(level - 1, 0);
        levels.append(level);
        if (kind & Opens)
            ++level;
    }
    return levels;
}

void ScriptAlign::align()
{
    const QStringList lines = editor->toPlainText().split(QLatin1Char('\n'));
    const QVector<int> levels = computeLevels(editor->scriptObject(), lines);

    QTextCursor cursor = editor->textCursor();
    int first = 0;
    int last = lines.size() - 1;
    if (cursor.hasSelection()) {
        const QTextDocument *document = editor->document();
        first = document->findBlock(cursor.selectionStart()).blockNumber();
        // A selection that ends at the very start of a line includes that line.
        last = document->findBlock(cursor.selectionEnd()).blockNumber();
    }

    int base = 0;
    int baseIndent = 0;
    if (first > 0) {
        // Level and indentation both come from the nearest line above that
        // holds text: an empty line between sits at the inner level but has
        // no indentation to go by.
        int above = first - 1;
        while (above > 0 && lines[above].trimmed().isEmpty())
            --above;
        base = std::min(levels[above], levels[first]);
        if (!lines[above].trimmed().isEmpty())
            baseIndent = leadingWhiteSpace(lines[above]);
    }

    // One edit block makes the whole run a single undo step.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    // The cursor walks through lines outside the range too, so that it stands in block i whenever
    // line i is replaced.
    for (int i = 0; i < lines.size(); ++i) {
        if (i >= first && i <= last) {
            // When the range starts at the first line, level 2 gives 0 + (2 - 0) * 4 = 8 spaces.
            const int width = baseIndent + (levels[i] - base) * ScriptRedactor::IndentWidth;
            const QString text = QString(std::max(width, 0), QLatin1Char(' ')) + lines[i].trimmed();
            // Unchanged lines are left alone: the same text, a smaller undo step.
            if (text != lines[i]) {
                cursor.movePosition(QTextCursor::StartOfBlock);
                cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                cursor.insertText(text);
            }
        }
        if (!cursor.movePosition(QTextCursor::NextBlock))
            cursor.movePosition(QTextCursor::EndOfBlock);
    }
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
}

} // namespace VmEditor
