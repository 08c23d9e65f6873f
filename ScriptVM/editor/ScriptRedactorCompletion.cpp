/*
 * Offers and inserts word completions while the user types. A key press first decides whether the
 * list is wanted; if it is not yet open, the expression before the cursor is cut out and compiled
 * by the script object in completion mode to get the words. Further letters then only narrow that
 * list by the prefix, and a chosen entry adds the part of the word still missing.
 */
#include "ScriptRedactor.h"

#include <script/PascalWrapper.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>

namespace VmEditor {

namespace {

// Typing one of these ends a word and closes the list.
const QString WordEndCharacters = QStringLiteral("~!@#$%^&*() _+{}|:\"<>?,./;'[]\\-=");

bool isOpening(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char('[');
}

bool isClosing(QChar c)
{
    return c == QLatin1Char(')') || c == QLatin1Char(']');
}

// The script object's ready name list for the expression, else the member
// names of its result type's chain and its first contained type's chain.
QStringList completionWords(PascalWrapper &scriptObject, const QString &expression)
{
    // Completion mode is switched on for this one compile and off again before the results are
    // read.
    scriptObject.setCompletion(true);
    scriptObject.compileSource(expression, false);
    scriptObject.setCompletion(false);
    if (scriptObject.hasNameList())
        return scriptObject.nameList();
    if (const TypeDef *type = scriptObject.completionType())
        return scriptObject.completionWords(type);
    return {};
}

} // namespace

void ScriptRedactor::updateCompletionPopup(QKeyEvent *event)
{
    // Digits from the numeric keypad carry a modifier of their own, which must not count as a held
    // key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shortcut = event->key() == Qt::Key_Space && modifiers == Qt::ControlModifier;
    const bool ctrlOrShift = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    const QString typed = event->text();
    // A lone Ctrl or Shift press types nothing. Ctrl+Space types nothing on
    // some platforms either, yet it asks for the list.
    if (!wordCompleter || (ctrlOrShift && typed.isEmpty() && !shortcut))
        return;

    QTextCursor word = textCursor();
    word.select(QTextCursor::WordUnderCursor);
    const QString prefix = word.selectedText();
    // Shift is let through because capitals need it; Alt alone counts as a modifier and closes the
    // list.
    const bool hasModifier = modifiers != Qt::NoModifier && !ctrlOrShift;
    QAbstractItemView *popup = wordCompleter->popup();

    // The list needs a word of three characters, so "wr" hides it and "wri" shows it. Ctrl+Space
    // skips these conditions and works with a shorter or empty word.
    if (!shortcut
        && (hasModifier || typed.isEmpty() || prefix.length() < 3 || WordEndCharacters.contains(typed.right(1)))) {
        popup->hide();
        return;
    }

    // Filling compiles the expression, so it is done when the list opens and not for each further
    // letter.
    if (!popup->isVisible())
        fillCompletionModel(textBeforeCursor(textCursor()));

    // An unchanged prefix keeps the row the user has selected; a new one goes back to the first
    // match.
    if (prefix != wordCompleter->completionPrefix()) {
        wordCompleter->setCompletionPrefix(prefix);
        popup->setCurrentIndex(wordCompleter->completionModel()->index(0, 0));
    }
    QRect at = cursorRect();
    // The cursor's rectangle is very narrow, so the width comes from the widest entry plus the
    // scroll bar.
    at.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    wordCompleter->complete(at);
}

// Reads backwards from the end, so "x := rec.fi" gives "rec.fi" and stops at the space. For
// "foo(a, b)" the closing bracket takes depth to -1, the arguments are skipped until the opening
// one brings it back to 0, and "foo" is left.
QString ScriptRedactor::extractExpression(const QString &text)
{
    QString word;
    int depth = 0;
    for (int i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (depth != 0) {
            if (isOpening(c))
                ++depth;
            else if (isClosing(c))
                --depth;
            continue;
        }
        if (c.isLetterOrNumber()) {
            word.prepend(c);
        } else if (isOpening(c) || isClosing(c)) {
            if (!word.isEmpty())
                break;
            depth += isOpening(c) ? 1 : -1;
        } else if (c.isSpace()) {
            if (!word.isEmpty())
                break;
        } else if (c == QLatin1Char('.')) {
            // Kept between names, so a member access stays one expression
            // ("rec.fi", not "recfi"); a trailing one is passed over.
            if (!word.isEmpty())
                word.prepend(c);
        } else {
            break;
        }
    }
    // A dot with no name directly before it is left at the front: "x .ba" stops at the space with
    // ".ba" and becomes "ba".
    while (word.startsWith(QLatin1Char('.')))
        word.remove(0, 1);
    // Digits and dots alone, as in "3.14", are a number and give an empty result, as does an empty
    // word.
    for (const QChar c : qAsConst(word)) {
        if (!c.isDigit() && c != QLatin1Char('.'))
            return word;
    }
    return QString();
}

void ScriptRedactor::fillCompletionModel(const QString &textBefore)
{
    const QString expression = extractExpression(textBefore);
    // The model keeps its earlier words in this case.
    if (expression.isEmpty() || !wrapper)
        return;
    wordModel->setStringList(completionWords(*wrapper, expression));
}

void ScriptRedactor::insertCompletion(const QString &completion)
{
    if (wordCompleter->widget() != this)
        return;
    // Only the missing tail is inserted: prefix "wri" and completion "WriteLn" give 7 - 3 = 4, so
    // "teLn" is added and the typed letters keep their case.
    const int extra = completion.length() - wordCompleter->completionPrefix().length();
    QTextCursor cursor = textCursor();
    // One step left puts the cursor inside the typed word, so the next move ends at that word and
    // not at a following one.
    cursor.movePosition(QTextCursor::Left);
    cursor.movePosition(QTextCursor::EndOfWord);
    if (extra > 0)
        cursor.insertText(completion.right(extra));
    setTextCursor(cursor);
}

} // namespace VmEditor
