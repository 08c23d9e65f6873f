/*
 * Sets up the script editor and handles its gutter, its debug backgrounds and its exchange with
 * the stored script. The constructor builds the helpers and connects Qt's block count, update and
 * cursor signals to the slots that keep gutter and backgrounds current. Breakpoints travel in a
 * circle: the actions here only emit signals, and the shown set changes when setDebugState is
 * called.
 */
#include "ScriptRedactor.h"

#include "CodeBlockAutocompleter.h"
#include "LineNumberArea.h"
#include "ScriptAlign.h"
#include "ScriptHighlight.h"
#include "SearchWidgetPascal.h"
#include "VmEditorResources.h"

#include <scripts/ScriptTextInterface.h>

#include <QAction>
#include <QCompleter>
#include <QPainter>
#include <QStringListModel>
#include <QTextBlock>

#include <stdexcept>

namespace VmEditor {

namespace {

const QColor GutterBackground(235, 235, 235);
const QColor GutterNumber(153, 153, 153);
const QColor GutterMarkedNumber(180, 50, 50);
constexpr int LighterFactor = 160;

// A cursor without a selection plus FullWidthSelection colours the line across the whole view,
// also where the line is short or empty.
QTextEdit::ExtraSelection lineBackground(const QTextBlock &block, const QColor &colour)
{
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(colour);
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    selection.cursor.clearSelection();
    return selection;
}

} // namespace

ScriptRedactor::ScriptRedactor(PascalWrapper *scriptObject, ScriptTextInterface *script, QWidget *parent)
    : QPlainTextEdit(parent), wrapper(scriptObject), scriptText(script)
{
    wordModel = new QStringListModel(this);
    wordCompleter = new QCompleter(this);
    wordCompleter->setModel(wordModel);
    wordCompleter->setCompletionMode(QCompleter::PopupCompletion);
    wordCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    // The completer serves a text edit, not a line edit, so its popup is driven by hand;
    // insertCompletion checks this widget before it acts.
    wordCompleter->setWidget(this);
    connect(wordCompleter, qOverload<const QString &>(&QCompleter::activated), this,
            &ScriptRedactor::insertCompletion);

    // The gutter must exist before the signals are connected and the width is set, because the
    // slots use it without a null check.
    gutter = new LineNumberArea(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &ScriptRedactor::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &ScriptRedactor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ScriptRedactor::highlightLines);

    // The context menu is built from the widget's own actions, the ones createActions adds, in
    // place of the standard edit menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    updateLineNumberAreaWidth(0);
    createActions();

    scriptHighlighter = new ScriptHighlight(document());
    scriptHighlighter->setScriptObject(wrapper);

    searchBar = new SearchWidgetPascal(this, this);
    searchBar->hide();

    scriptAligner = new ScriptAlign(this, this);
    setFont(QFont(QStringLiteral("Courier"), 14));
    // Registers itself through setCodeBlockAutocompleter.
    new CodeBlockAutocompleter(this, wrapper, this);
    setUndoRedoEnabled(true);
}

ScriptRedactor::~ScriptRedactor() = default;

void ScriptRedactor::createActions()
{
    auto *toggle = new QAction(tr("Toggle breakpoint"), this);
    toggle->setShortcut(QKeySequence(Qt::Key_F8));
    connect(toggle, &QAction::triggered, this, &ScriptRedactor::toggleBreakpoint);

    auto *clear = new QAction(tr("Clear all breakpoints"), this);
    // Signal to signal: the editor keeps its own breakpoint set until the owner pushes a new one.
    connect(clear, &QAction::triggered, this, &ScriptRedactor::breakClear);

    auto *indent = new QAction(tr("Auto indent"), this);
    indent->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // The aligner is looked up when the action fires. It does not exist yet at this point, since
    // the constructor creates it after this call.
    connect(indent, &QAction::triggered, this, [this] { scriptAligner->align(); });

    // Several editors live in one dialog: each one's keys act on itself.
    for (QAction *action : {toggle, clear, indent}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
}

void ScriptRedactor::setDebugState(int line, const QSet<int> &breakpoints)
{
    // Without this check, pushing an unchanged state again would pull the cursor back to the debug
    // line while the user is working elsewhere.
    if (line == currentDebugLine && breakpoints == breakpointLines)
        return;
    // Both fields are stored before the redraw, which reads them.
    currentDebugLine = line;
    breakpointLines = breakpoints;
    highlightLines();
    if (line < 0)
        return;
    // The line may lie past the end of the text; the state is kept then, but the cursor stays
    // where it is.
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    setTextCursor(cursor);
}

// Setting the plain text also resets the undo history, so undo cannot bring back what was shown
// before.
void ScriptRedactor::loadFromScript()
{
    if (scriptText)
        setPlainText(scriptText->editorText());
}

void ScriptRedactor::saveToScript()
{
    if (scriptText)
        scriptText->setText(toPlainText());
}

// Compares the full texts on each call and does not use the document's own modified flag, so
// typing something and deleting it again counts as unmodified. Without a script the answer is
// false.
bool ScriptRedactor::isModified() const
{
    return scriptText && toPlainText() != scriptText->text();
}

void ScriptRedactor::setScript(ScriptTextInterface *script)
{
    scriptText = script;
}

void ScriptRedactor::setScriptObject(PascalWrapper *scriptObject)
{
    wrapper = scriptObject;
}

void ScriptRedactor::setCodeBlockAutocompleter(CodeBlockAutocompleter *autocompleter)
{
    blockCompleter = autocompleter;
}

// A cursor position counts one character per line break, just as the plain text does, so it can
// serve as a length. In "ab\ncd" with the cursor after "c" the position is 4 and the result
// "ab\nc".
QString ScriptRedactor::textBeforeCursor(const QTextCursor &cursor) const
{
    return document()->toPlainText().left(cursor.position());
}

int ScriptRedactor::lineHeight() const
{
    const QTextBlockFormat format = document()->firstBlock().blockFormat();
    return int(format.lineHeight() + format.topMargin() + format.bottomMargin());
}

void ScriptRedactor::hideLineNumbers()
{
    // A fixed width also holds against resizeEvent, whose setGeometry call Qt limits to the
    // widget's minimum and maximum size.
    gutter->setFixedWidth(0);
}

// The icons are null until this runs. The resources are registered first because the ":/" paths
// are looked up among them.
void ScriptRedactor::loadIcons()
{
    registerVmEditorResources();
    varIcon = QIcon(QStringLiteral(":/ExpressionEditor/icons/var.png"));
    funcIcon = QIcon(QStringLiteral(":/ExpressionEditor/icons/func.png"));
    operIcon = QIcon(QStringLiteral(":/ExpressionEditor/icons/oper.png"));
}

QRect ScriptRedactor::wordRect() const
{
    // This is a copy, so moving it and selecting with it leaves the user's cursor alone.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::StartOfWord);
    const QRect at = cursorRect(cursor);
    cursor.select(QTextCursor::WordUnderCursor);
    const QFontMetrics metrics(font());
    return QRect(at.left(), at.top(), metrics.horizontalAdvance(cursor.selectedText()),
                 metrics.ascent() + metrics.descent());
}

QRect ScriptRedactor::textRect(int position, const QString &text) const
{
    QTextCursor cursor = textCursor();
    // The character count includes the closing paragraph mark: "abc" counts 4, so the last valid
    // position is 3, and an empty document allows only 0.
    cursor.setPosition(qBound(0, position, document()->characterCount() - 1));
    const QRect at = cursorRect(cursor);
    const QFontMetrics metrics(font());
    return QRect(at.left(), at.top(), metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
}

int ScriptRedactor::lineSpanLength(const QStringList &lines, int first, int last)
{
    // Tested before the bounds, so an empty span gives 0 even when its indices lie outside the
    // list.
    if (first > last)
        return 0;
    if (first < 0 || last >= lines.size())
        throw std::out_of_range("ScriptRedactor::lineSpanLength: out of range.");
    int length = 0;
    // The last line's separator counts too: "ab" and "c" take 3 + 2 = 5.
    for (int i = first; i <= last; ++i)
        length += lines.at(i).length() + 1;
    return length;
}

// For 250 lines the loop sees 250, 25 and 2 and ends with 3 digits. The result is three digit
// widths plus a margin of 4 on either side.
int ScriptRedactor::lineNumberAreaWidth() const
{
    int digits = 1;
    for (int n = qMax(1, document()->lineCount()); n > 9; n /= 10)
        ++digits;
    return GutterMargin + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + GutterMargin;
}

// The count sent by the signal is ignored, as the width is worked out from the document. The left
// viewport margin keeps the text clear of the gutter.
void ScriptRedactor::updateLineNumberAreaWidth(int)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void ScriptRedactor::updateLineNumberArea(const QRect &, int dy)
{
    if (dy != 0)
        gutter->scroll(0, dy);
    else
        gutter->update(0, rect().y(), gutter->width(), height());
    if (rect().contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void ScriptRedactor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    // No layout manages the gutter, so it is placed by hand over the left margin, inside the
    // frame.
    gutter->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

// Must run inside the gutter's own paint event, since it opens a painter on that widget. It walks
// down from the first visible block and stops below the area to repaint.
void ScriptRedactor::lineNumberAreaPaintEvent(QPaintEvent *event, int markedLine)
{
    LinesInfo painted;
    QPainter painter(gutter);
    painter.fillRect(event->rect(), GutterBackground);
    painter.setPen(GutterNumber);

    // Leaves the right margin free; the numbers are aligned to this edge.
    const int width = lineNumberAreaWidth() - GutterMargin;
    const int numberHeight = fontMetrics().height();
    QTextBlock block = firstVisibleBlock();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const int number = block.blockNumber();
            painted.addLine(top, number);
            if (markedLine >= 0) {
                // The font and pen are set for each number, so the marked line's bold red does not
                // carry over to the next one.
                QFont numberFont = font();
                numberFont.setBold(number == markedLine);
                painter.setFont(numberFont);
                painter.setPen(number == markedLine ? GutterMarkedNumber : GutterNumber);
            }
            painter.drawText(0, top, width, numberHeight, Qt::AlignRight, QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
    }
    painted.finish(bottom);
    gutter->setLinesInfo(painted);
}

// Builds the full list each time, because setExtraSelections replaces the former one. A breakpoint
// on the debug line is appended after the blue entry and uses magenta; breakpoints beyond the last
// line are skipped. A read-only editor keeps the backgrounds it has.
void ScriptRedactor::highlightLines()
{
    if (isReadOnly())
        return;
    QList<QTextEdit::ExtraSelection> selections;
    if (currentDebugLine >= 0) {
        const QTextBlock block = document()->findBlockByNumber(currentDebugLine);
        if (block.isValid())
            selections.append(lineBackground(block, QColor(Qt::blue).lighter(LighterFactor)));
    }
    for (int line : qAsConst(breakpointLines)) {
        const QTextBlock block = document()->findBlockByNumber(line);
        if (!block.isValid())
            continue;
        const QColor colour = line == currentDebugLine ? QColor(Qt::magenta) : QColor(Qt::red);
        selections.append(lineBackground(block, colour.lighter(LighterFactor)));
    }
    setExtraSelections(selections);
}

void ScriptRedactor::toggleBreakpoint()
{
    // The number is 0-based, like the lines given to setDebugState.
    emit breakToggle(textCursor().blockNumber());
}

} // namespace VmEditor
