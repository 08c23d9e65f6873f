/*
 * Handles the keys, wheel, focus and double clicks of the script editor. A key press passes three
 * stages: an open completion popup may claim it, a visible block hint may be closed by it, and
 * then the first matching branch runs a command, emits a signal or types the character. The line
 * commands work on whole text blocks and replace them through a cursor. textCursor() returns a
 * copy, so a moved caret takes effect once setTextCursor gets it.
 */
#include "ScriptRedactor.h"

#include "CodeBlockAutocompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QTextBlock>
#include <QWheelEvent>

namespace VmEditor {

namespace {

constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Modifiers must be equal, not merely included: Ctrl+Shift+S is not Ctrl+S.
bool isKey(const QKeyEvent *event, int key, Qt::KeyboardModifiers modifiers)
{
    return event->key() == key && event->modifiers() == modifiers;
}

// The digit key with Shift: the key code is the shifted character, which
// some layouts type without Shift.
bool isShiftDigit(const QKeyEvent *event, int digitKey, int shiftedKey)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == shiftedKey)
        return modifiers == Qt::ShiftModifier || modifiers == Qt::NoModifier;
    return event->key() == digitKey && modifiers == Qt::ShiftModifier;
}

int leadingWhiteSpace(const QString &text)
{
    int count = 0;
    while (count < text.size() && text.at(count).isSpace())
        ++count;
    return count;
}

// Replaces the whole text of the block in its own edit step.
void replaceBlockText(QTextDocument *document, const QTextBlock &block, const QString &text)
{
    // An unchanged line adds no undo step and does not mark the document as modified.
    if (block.text() == text)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(block.position());
    // length() counts the block separator; one less keeps it out of the selection, so the line is
    // not joined to the next.
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

// Numbers of the blocks that hold at least one selected character.
QList<int> selectedBlocks(const QTextCursor &cursor)
{
    QList<int> blocks;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QTextDocument *document = cursor.document();
    // With "abc" at 0 to 3 and the next line at 4, a selection from 3 to 6 skips the first line,
    // as 3 < 3 fails, and takes the second if it holds text. An empty line has first equal to last
    // and is not taken.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const int first = block.position();
        const int last = first + block.length() - 1; // the separator is not a character
        if (qMax(first, start) < qMin(last, end))
            blocks.append(block.blockNumber());
    }
    return blocks;
}

} // namespace

void ScriptRedactor::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    QAbstractItemView *popup = wordCompleter ? wordCompleter->popup() : nullptr;
    if (popup && popup->isVisible()) {
        switch (key) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The completer takes these.
            event->ignore();
            return;
        default:
            break;
        }
    }

    if (blockCompleter && blockCompleter->isHintVisible()) {
        if (key == Qt::Key_Escape) {
            blockCompleter->hideHint();
            return;
        }
        // These keys close the hint and still go on to the branches below.
        if (isKey(event, Qt::Key_Up, CtrlShift) || isKey(event, Qt::Key_Down, CtrlShift)
            || isKey(event, Qt::Key_F, Qt::ControlModifier) || isKey(event, Qt::Key_Z, Qt::ControlModifier)
            || isShiftDigit(event, Qt::Key_4, Qt::Key_Dollar) || key == Qt::Key_Semicolon)
            blockCompleter->hideHint();
    }

    if (isKey(event, Qt::Key_Space, Qt::ControlModifier)) {
        if (blockCompleter && !blockCompleter->showHint())
            blockCompleter->hideHint();
        updateCompletionPopup(event);
    } else if (isKey(event, Qt::Key_S, Qt::ControlModifier)) {
        emit save();
    } else if (isKey(event, Qt::Key_Up, CtrlShift)) {
        moveLineUp();
    } else if (isKey(event, Qt::Key_Down, CtrlShift)) {
        moveLineDown();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The keypad's Enter is a Return too.
        newLineWithIndent();
    } else if (key == Qt::Key_Tab) {
        indentSelection();
    } else if (key == Qt::Key_Backtab) {
        unindentSelection();
    } else if (isKey(event, Qt::Key_F, Qt::ControlModifier)) {
        emit search(textCursor().selectedText());
    } else if (isShiftDigit(event, Qt::Key_9, Qt::Key_ParenLeft)) {
        QPlainTextEdit::keyPressEvent(event);
        if (blockCompleter)
            blockCompleter->showHint();
        if (popup)
            popup->hide();
    } else {
        QPlainTextEdit::keyPressEvent(event);
        updateCompletionPopup(event);
    }
}

void ScriptRedactor::newLineWithIndent()
{
    if (blockCompleter && blockCompleter->matchBlockEnd())
        return;
    QTextCursor cursor = textCursor();
    // The indent is read before the edit, as removing a selection can join lines. A tab counts
    // IndentWidth columns, so one tab and two spaces become IndentWidth + 2 spaces on the new
    // line.
    int columns = 0;
    for (const QChar c : cursor.block().text()) {
        if (c == QLatin1Char(' '))
            columns += 1;
        else if (c == QLatin1Char('\t'))
            columns += IndentWidth;
        else
            break;
    }
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock();
    cursor.insertText(QString(columns, QLatin1Char(' ')));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void ScriptRedactor::indentSelection()
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const int column = cursor.position() - cursor.block().position();
        // Fills up to the next multiple of IndentWidth: with a width of 4, column 6 would get 2
        // spaces and column 8 a full 4.
        const int count = IndentWidth - column % IndentWidth;
        // The spaces go to the base class as one typed text, past this class's keyPressEvent, so
        // the completion popup is not updated.
        QKeyEvent spaces(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(count, QLatin1Char(' ')));
        QPlainTextEdit::keyPressEvent(&spaces);
        return;
    }
    // The numbers are collected once, before the edits; they stay right because an edit here
    // rewrites a line without adding or removing one.
    for (int number : selectedBlocks(cursor)) {
        const QTextBlock block = document()->findBlockByNumber(number);
        const QString text = block.text();
        const int lead = leadingWhiteSpace(text);
        replaceBlockText(document(), block, QString(lead + IndentWidth, QLatin1Char(' ')) + text.mid(lead));
    }
}

void ScriptRedactor::unindentSelection()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const QTextBlock block = cursor.block();
        const QString text = block.text();
        const int column = cursor.position() - block.position();
        // Walks back over at most IndentWidth white space characters before the caret; other text
        // right before it leaves nothing to remove.
        int start = column;
        while (start > 0 && column - start < IndentWidth && text.at(start - 1).isSpace())
            --start;
        if (start == column)
            return;
        replaceBlockText(document(), block, text.left(start) + text.mid(column));
        // Rewriting the line displaces the caret, so it is put back where the removed white space
        // began.
        cursor.setPosition(block.position() + start);
        setTextCursor(cursor);
        return;
    }
    for (int number : selectedBlocks(cursor)) {
        const QTextBlock block = document()->findBlockByNumber(number);
        const QString text = block.text();
        const int lead = leadingWhiteSpace(text);
        replaceBlockText(document(), block, QString(qMax(lead - IndentWidth, 0), QLatin1Char(' ')) + text.mid(lead));
    }
}

void ScriptRedactor::moveLineUp()
{
    swapWithLine(-1);
}

void ScriptRedactor::moveLineDown()
{
    swapWithLine(1);
}

void ScriptRedactor::swapWithLine(int offset)
{
    const QTextBlock current = textCursor().block();
    const QTextBlock other = offset < 0 ? current.previous() : current.next();
    if (!other.isValid())
        return;
    const QTextBlock upper = offset < 0 ? other : current;
    const QTextBlock lower = offset < 0 ? current : other;
    const QString moved = current.text();
    const int otherLength = other.text().length();
    const int start = upper.position();
    // The final separator stays outside, so the last line of the document can be swapped too.
    // Moving "ab" down past "cde": start is 0, stop is 3 + 4 - 1 = 6, and the caret lands at 0 + 3
    // + 1 + 2 = 6, the end of "ab".
    const int stop = lower.position() + lower.length() - 1;
    const QString swapped = lower.text() + QLatin1Char('\n') + upper.text();

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(stop, QTextCursor::KeepAnchor);
    cursor.insertText(swapped);
    cursor.endEditBlock();
    // The moved line now stands first when it went up, second when down.
    const int end = offset < 0 ? start + moved.length() : start + otherLength + 1 + moved.length();
    cursor.setPosition(end);
    setTextCursor(cursor);
}

void ScriptRedactor::wheelEvent(QWheelEvent *event)
{
    // A common wheel notch is 120 units: 240 gives 2 steps, while 100 gives 0 and is left to the
    // base class, even with Ctrl.
    const int steps = event->angleDelta().y() / 120;
    if (event->modifiers() != Qt::ControlModifier || steps == 0) {
        QPlainTextEdit::wheelEvent(event);
        return;
    }
    QFont zoomed = font();
    const int size = zoomed.pointSize() + steps;
    zoomed.setPointSize(steps > 0 ? size : qMax(size, int(SmallestPointSize)));
    setFont(zoomed);
    event->accept();
}

void ScriptRedactor::focusInEvent(QFocusEvent *event)
{
    if (wordCompleter)
        wordCompleter->setWidget(this);
    QPlainTextEdit::focusInEvent(event);
}

void ScriptRedactor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class selects the word first, so receivers of dblClick find it selected.
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit dblClick();
}

} // namespace VmEditor
