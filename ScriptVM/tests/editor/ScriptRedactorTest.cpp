// The plain-text script editor and its gutter, offscreen, with the real
// script object.

#include "EditorTestSupport.h"

#include "CodeBlockAutocompleter.h"
#include "LineNumberArea.h"
#include "ScriptAlign.h"
#include "ScriptHighlight.h"
#include "ScriptRedactor.h"
#include "SearchWidgetPascal.h"

#include "script/PascalWrapper.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <tuple>

using namespace VmEditor;

namespace {

// Marks in test texts: "|" the cursor, "«" the other end of a selection.
const QChar CursorMark = QLatin1Char('|');
const QChar AnchorMark = QChar(0x00AB);

// Script object and script stand before the editor because the editor is built with their
// addresses; members are destroyed in reverse order, so both outlive it.
struct RedactorFixture
{
    PascalWrapper object;
    EditorTest::TextScript script;
    ScriptRedactor editor{&object, &script};

    RedactorFixture() { editor.resize(500, 300); }

    // A failing ASSERT returns only from this helper. The calling test runs on, with the failure
    // already recorded.
    void show()
    {
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    // Sets text, cursor and selection from one marked string. Without an anchor mark there is no
    // selection, and without a cursor mark the cursor goes to the end of the text.
    void setMarked(const QString &marked)
    {
        int anchorAt = marked.indexOf(AnchorMark);
        int cursorAt = marked.indexOf(CursorMark);
        // Both positions are measured with the marks still in the text, so the later one is one
        // too high once the earlier mark is gone. In "one\n«two|\nthree" the anchor is found at 4
        // and the cursor at 8, which becomes 7, the end of "two" in the bare text.
        if (anchorAt >= 0 && cursorAt > anchorAt)
            --cursorAt;
        if (cursorAt >= 0 && anchorAt > cursorAt)
            --anchorAt;
        QString text = marked;
        text.remove(AnchorMark).remove(CursorMark);
        // Replacing the whole text also resets the undo history, so a test that counts undo steps
        // starts from none.
        editor.setPlainText(text);
        QTextCursor cursor = editor.textCursor();
        const int position = cursorAt >= 0 ? cursorAt : text.size();
        // The anchor is set first; KeepAnchor then moves only the cursor end, so a cursor mark
        // before the anchor mark gives a backward selection.
        cursor.setPosition(anchorAt >= 0 ? anchorAt : position);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }

    // Writes only the cursor back, not the anchor, so expected texts never show whether a
    // selection is left.
    QString marked() const
    {
        QString text = editor.toPlainText();
        return text.insert(editor.textCursor().position(), CursorMark);
    }

    // The real width of the gutter widget. The editor's lineNumberAreaWidth() is the calculated
    // width, and tests compare the two to see that the layout followed.
    int gutterWidth() const { return editor.lineNumberArea()->width(); }
    int viewportLeft() const { return editor.viewport()->geometry().left(); }
};

// Measured with the editor's present font, so the result stays right after a zoom or a font
// change.
int digitWidth(const ScriptRedactor &editor)
{
    return editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

// Builds "x0", "x1" and so on without a final line break, so the text has exactly count lines.
// With a break at the end the editor would show one more, and the digit counts would shift.
QString lines(int count)
{
    QStringList text;
    for (int i = 0; i < count; ++i)
        text << QStringLiteral("x%1").arg(i);
    return text.join(QLatin1Char('\n'));
}

} // namespace

// ---- keys ----

struct KeyCase
{
    // Text before the key, with marks. It must be read as UTF-8, because the anchor mark is not an
    // ASCII character.
    const char *before;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Expected text with the cursor mark only, in the form marked() returns.
    const char *after;
};

TEST(ScriptRedactorKeys, EditingKeysTable)
{
    // In "abcdef|" the cursor is at column 6, so Tab adds two spaces to reach 8; at column 8 it
    // adds four. Key_Tab with Shift still indents, and only Key_Backtab removes. A tab character
    // counts differently by key: indenting a selection takes it as one character (1 + 4 = 5 spaces
    // before "b"), while Return takes it as four columns (4 + 2 = 6 spaces).
    const KeyCase cases[] = {
        // Tab: to the next multiple of 4, a whole step at a multiple.
        {"abcdef|", Qt::Key_Tab, Qt::NoModifier, "abcdef  |"},
        {"abcdefgh|", Qt::Key_Tab, Qt::NoModifier, "abcdefgh    |"},
        {"|x", Qt::Key_Tab, Qt::NoModifier, "    |x"},
        {"a|b", Qt::Key_Tab, Qt::ShiftModifier, "a   |b"},
        // Tab on a selection: +4 on each line with a selected character.
        {"«a\n  b\n\nc|", Qt::Key_Tab, Qt::NoModifier, "    a\n      b\n\n    c|"},
        {"«a\n\tb\n|c", Qt::Key_Tab, Qt::NoModifier, "    a\n     b\n|c"},
        // Backtab: at most 4 white-space characters right before the cursor.
        {"a      |", Qt::Key_Backtab, Qt::ShiftModifier, "a  |"},
        {"a|", Qt::Key_Backtab, Qt::ShiftModifier, "a|"},
        {"ab  |cd", Qt::Key_Backtab, Qt::ShiftModifier, "ab|cd"},
        {"\t|x", Qt::Key_Backtab, Qt::ShiftModifier, "|x"},
        {"a  b|", Qt::Key_Backtab, Qt::ShiftModifier, "a  b|"},
        // Backtab on a selection: 4 fewer, never below 0.
        {"«      a\n  b\n\tc\nd|", Qt::Key_Backtab, Qt::ShiftModifier, "  a\nb\nc\nd|"},
        // Return keeps the indentation, a tab counting 4 columns.
        {"\t  x|", Qt::Key_Return, Qt::NoModifier, "\t  x\n      |"},
        {"  ab|cd", Qt::Key_Return, Qt::NoModifier, "  ab\n  |cd"},
        {"|", Qt::Key_Return, Qt::NoModifier, "\n|"},
        {"\t  x|", Qt::Key_Enter, Qt::KeypadModifier, "\t  x\n      |"},
        // Line moves: the cursor at the end of the moved line.
        {"a\nb|c\nd", Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "bc|\na\nd"},
        {"a\nb|c\nd", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "a\nd\nbc|"},
        {"a|\nb", Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "a|\nb"},
        {"a\nb|", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "a\nb|"},
    };
    for (const KeyCase &c : cases) {
        // A new editor for each row keeps text, selection and undo history of one case out of the
        // next.
        RedactorFixture f;
        f.setMarked(QString::fromUtf8(c.before));
        QTest::keyClick(&f.editor, c.key, c.modifiers);
        // EXPECT instead of ASSERT lets the remaining rows run after a failure; the starting text
        // in the message tells which row it was.
        EXPECT_EQ(f.marked(), QString::fromUtf8(c.after)) << c.before;
    }
}

// Three selected lines make three undo steps. The first undo takes back the indentation of the
// last line only, so the lines are changed from top to bottom.
TEST(ScriptRedactorKeys, SelectionIndentIsOneUndoStepPerLine)
{
    RedactorFixture f;
    f.setMarked(QString::fromUtf8("«a\nb\nc|"));
    QTest::keyClick(&f.editor, Qt::Key_Tab);
    ASSERT_EQ(f.editor.toPlainText(), QStringLiteral("    a\n    b\n    c"));
    f.editor.undo();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("    a\n    b\nc"));
    f.editor.undo();
    f.editor.undo();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("a\nb\nc"));
}

TEST(ScriptRedactorKeys, ReturnAndLineMoveAreOneUndoStep)
{
    // The cast gives both pairs the same type, since Qt::NoModifier alone is a plain enum value
    // while the combined modifiers are already a flags object. A braced list of two different pair
    // types would not compile.
    for (const auto &key : {std::make_pair(Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)),
                            std::make_pair(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier)}) {
        RedactorFixture f;
        f.setMarked(QStringLiteral("  a|\nb"));
        QTest::keyClick(&f.editor, key.first, key.second);
        // Makes sure the key changed the text. Otherwise the comparison after the undo would also
        // hold for a key that did nothing.
        ASSERT_NE(f.editor.toPlainText(), QStringLiteral("  a\nb"));
        f.editor.undo();
        // Return adds a line break and two spaces, and the line move takes a line out and puts it
        // back elsewhere. One undo must revert the whole edit, not just its last part.
        EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("  a\nb")) << key.first;
    }
}

TEST(ScriptRedactorKeys, SaveSearchAndBreakpointSignals)
{
    RedactorFixture f;
    // The selection serves the search signal, which carries the selected text. The cursor's line,
    // number 1 counted from 0, is what the breakpoint signal reports further down.
    f.setMarked(QString::fromUtf8("one\n«two|\nthree"));
    QSignalSpy save(&f.editor, &ScriptRedactor::save);
    QSignalSpy search(&f.editor, &ScriptRedactor::search);
    QSignalSpy toggle(&f.editor, &ScriptRedactor::breakToggle);
    QSignalSpy clear(&f.editor, &ScriptRedactor::breakClear);

    QTest::keyClick(&f.editor, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&f.editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(save.count(), 1);
    // ASSERT, because the next line reads the first recorded signal and there must be one.
    ASSERT_EQ(search.count(), 1);
    EXPECT_EQ(search.at(0).at(0).toString(), QStringLiteral("two"));
    // Neither key typed anything.
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("one\ntwo\nthree"));

    // The context menu's actions, in order, with their keys.
    const QList<QAction *> actions = f.editor.actions();
    // The checks below index the list, so a wrong count has to stop the test here.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Toggle breakpoint"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Clear all breakpoints"));
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Auto indent"));
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_EQ(f.editor.contextMenuPolicy(), Qt::ActionsContextMenu);

    f.show();
    // F8 belongs to an action, and Qt delivers shortcuts only in the active window. Without
    // activation the toggle count would stay at 0.
    f.editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.editor));
    QTest::keyClick(&f.editor, Qt::Key_F8);
    // This action has no shortcut, so it is triggered directly.
    actions[1]->trigger();
    ASSERT_EQ(toggle.count(), 1);
    // The line number in the signal counts from 0: the cursor is behind "two", on the second line.
    EXPECT_EQ(toggle.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clear.count(), 1);
    // The editor keeps no breakpoints of its own.
    EXPECT_TRUE(f.editor.breakpoints().isEmpty());
}

TEST(ScriptRedactorKeys, CtrlWheelZoomsDownToSixPoints)
{
    // A wheel delta of 120 is one step and one point. From 14, a delta of 240 gives 16; from 7, a
    // delta of -360 would give 4 and stops at 6. Half a step, 60, changes nothing, and neither
    // does Ctrl together with Shift.
    struct Case
    {
        int startSize;
        int delta;
        Qt::KeyboardModifiers modifiers;
        int size;
    } const cases[] = {
        {14, -120, Qt::ControlModifier, 13},
        {14, 240, Qt::ControlModifier, 16},
        {7, -360, Qt::ControlModifier, 6},
        {6, -120, Qt::ControlModifier, 6},
        {14, -1200, Qt::ControlModifier, 6},
        {14, 60, Qt::ControlModifier, 14},
        {14, -120, Qt::NoModifier, 14},
        {14, -120, Qt::ControlModifier | Qt::ShiftModifier, 14},
    };
    for (const Case &c : cases) {
        RedactorFixture f;
        f.show();
        QFont font = f.editor.font();
        font.setPointSize(c.startSize);
        f.editor.setFont(font);
        const QPointF at(20, 20);
        // Only the angle delta is filled in and the pixel delta stays empty, as with an ordinary
        // mouse wheel.
        QWheelEvent wheel(at, f.editor.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, c.delta),
                          Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
        // Sent to the viewport, because a scroll area receives its wheel events through that child
        // widget.
        QApplication::sendEvent(f.editor.viewport(), &wheel);
        EXPECT_EQ(f.editor.font().pointSize(), c.size) << c.startSize << " " << c.delta;
        // The gutter follows the zoomed digits.
        EXPECT_EQ(f.gutterWidth(), f.editor.lineNumberAreaWidth());
    }
}

TEST(ScriptRedactorKeys, DoubleClickEmitsAfterSelectingTheWord)
{
    RedactorFixture f;
    f.show();
    f.setMarked(QStringLiteral("alpha beta|"));
    QSignalSpy spy(&f.editor, &ScriptRedactor::dblClick);
    const QRect at = f.editor.cursorRect(f.editor.textCursor());
    // The cursor rectangle is in viewport coordinates and stands behind the last letter. Eight
    // pixels to its left is inside "beta", so the double click selects that word and not "alpha".
    QTest::mouseDClick(f.editor.viewport(), Qt::LeftButton, {}, QPoint(at.left() - 8, at.center().y()));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.editor.textCursor().selectedText(), QStringLiteral("beta"));
}

// ---- gutter ----

TEST(ScriptRedactorGutter, WidthGainsADigitAtTheTenthLine)
{
    // Line counts on both sides of each change in digits. The expected width is 4 pixels, the
    // digits, and 4 pixels more, so 100 lines need 8 pixels plus three digit widths.
    struct Case
    {
        int lines;
        int digits;
    } const cases[] = {{1, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {1000, 4}};
    for (const Case &c : cases) {
        RedactorFixture f;
        f.editor.setPlainText(lines(c.lines));
        EXPECT_EQ(f.editor.lineNumberAreaWidth(), 4 + digitWidth(f.editor) * c.digits + 4) << c.lines;
        EXPECT_EQ(f.editor.lineNumberArea()->sizeHint(), QSize(f.editor.lineNumberAreaWidth(), 0));
    }

    // Typed: the tenth line moves the text right by one digit, gutter included.
    RedactorFixture f;
    f.show();
    // The cursor has to be at the end of the ninth line, so that Return appends a tenth.
    f.setMarked(lines(9) + CursorMark);
    // Widths and left edge with nine lines are the base. Later checks look only at the difference,
    // which must be one digit for the calculated width, the gutter and the text alike.
    const int nineLines = f.editor.lineNumberAreaWidth();
    EXPECT_EQ(f.gutterWidth(), nineLines);
    const int left = f.viewportLeft();
    QTest::keyClick(&f.editor, Qt::Key_Return);
    EXPECT_EQ(f.editor.lineNumberAreaWidth(), nineLines + digitWidth(f.editor));
    EXPECT_EQ(f.gutterWidth(), nineLines + digitWidth(f.editor));
    // The viewport must move by the same amount as the gutter grows, or the numbers would cover
    // the text.
    EXPECT_EQ(f.viewportLeft(), left + digitWidth(f.editor));
}

// Hiding sets the gutter's width to 0 but leaves the margin beside the text in place, so the text
// does not jump to the left.
TEST(ScriptRedactorGutter, HiddenNumbersStayHiddenThroughNewLinesAndResizes)
{
    RedactorFixture f;
    f.show();
    f.editor.setPlainText(lines(3));
    const int left = f.viewportLeft();
    f.editor.hideLineNumbers();
    EXPECT_EQ(f.gutterWidth(), 0);
    EXPECT_EQ(f.viewportLeft(), left);

    // Thirty lines and one Return make 31, a two-digit count after the one-digit count of three
    // lines. The margin must therefore grow by one digit while the gutter stays at width 0.
    f.setMarked(lines(30) + CursorMark);
    QTest::keyClick(&f.editor, Qt::Key_Return);
    f.editor.resize(700, 500);
    // Lets pending layout and resize events run first, since a resize could be what gives the
    // gutter its width back.
    QApplication::processEvents();
    EXPECT_EQ(f.gutterWidth(), 0);
    // The gutter is out of sight only through its zero width; the widget itself is not hidden.
    EXPECT_FALSE(f.editor.lineNumberArea()->isHidden());
    // The text starts right of the empty margin, which kept growing.
    EXPECT_EQ(f.viewportLeft(), left + digitWidth(f.editor));
}

namespace {

// Vertical range of one painted line in gutter pixels. The top belongs to the range and the bottom
// does not, so neighbouring bands can share a value without sharing a row.
struct Band
{
    int top = 0;
    int bottom = 0;
};

// Where the last paint put each line's number.
QMap<int, Band> paintedBands(const LineNumberArea &gutter)
{
    QMap<int, Band> bands;
    // Reading moves the record's position forward, so the walk uses a local object. A record
    // without an end throws instead of returning false, so the gutter must have been painted
    // before this is called.
    LinesInfo info = gutter.linesInfo();
    Band band;
    int line = 0;
    while (info.getNextLineInfo(band.top, band.bottom, line))
        bands.insert(line, band);
    return bands;
}

struct Ink
{
    int marked = 0; // pixels in the mark's colour
    int any = 0;    // pixels other than the background
};

// Counts pixels by exact colour. Blended edge pixels of a marked number count in any but not in
// marked, so marked holds only the fully coloured ones.
Ink inkIn(const QImage &image, const Band &band)
{
    Ink ink;
    // The band is cut to the image, because a line at the edge may be painted only in part and
    // pixelColor() needs valid coordinates.
    for (int y = qMax(band.top, 0); y < qMin(band.bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == QColor(180, 50, 50))
                ++ink.marked;
            if (pixel != QColor(235, 235, 235))
                ++ink.any;
        }
    }
    return ink;
}

} // namespace

TEST(ScriptRedactorGutter, ClickMarksTogglesAndMovesTheNumber)
{
    RedactorFixture f;
    f.editor.setPlainText(QStringLiteral("a\nb\nc\nd"));
    LineNumberArea *gutter = f.editor.lineNumberArea();
    // Before any paint there is nothing to hit, and nothing to throw.
    QTest::mouseClick(gutter, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(gutter->markedLine(), -1);
    f.show();
    // Grabbing renders the gutter, which runs its paint code. That yields the picture without a
    // mark and also the line positions read next.
    const QImage unmarked = gutter->grab().toImage();
    const QMap<int, Band> bands = paintedBands(*gutter);
    // The bands are looked up by line number from here on, and a missing key would silently give
    // an empty band at 0.
    ASSERT_EQ(bands.keys(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(bands[1].top, bands[0].bottom);

    struct Click
    {
        int line; // -1: below the painted lines
        int marked;
    } const clicks[] = {{1, 1}, {1, -1}, {0, 0}, {2, 2}, {-1, 2}};
    for (const Click &click : clicks) {
        // The middle of a band keeps clear of its borders. For -1 the point is 20 pixels below the
        // last of the four lines.
        const int y = click.line >= 0 ? (bands[click.line].top + bands[click.line].bottom) / 2
                                      : bands[3].bottom + 20;
        QTest::mouseClick(gutter, click.line == 0 ? Qt::RightButton : Qt::LeftButton, {}, QPoint(3, y));
        EXPECT_EQ(gutter->markedLine(), click.marked) << click.line;
    }

    // The marked number is bold in its colour; the others keep theirs.
    const QImage marked = gutter->grab().toImage();
    for (int line : bands.keys()) {
        const Ink before = inkIn(unmarked, bands[line]);
        const Ink after = inkIn(marked, bands[line]);
        EXPECT_EQ(before.marked, 0);
        if (line == 2) {
            EXPECT_GT(after.marked, 0);
            EXPECT_GT(after.any, before.any);
        } else {
            EXPECT_EQ(after.marked, 0) << line;
            EXPECT_EQ(after.any, before.any) << line;
        }
    }
    // The mark survives edits.
    f.editor.appendPlainText(QStringLiteral("e"));
    EXPECT_EQ(gutter->markedLine(), 2);
}

TEST(ScriptRedactorGutter, LinesInfoReadsPairsThenReportsTheEnd)
{
    LinesInfo info;
    // A try block instead of EXPECT_THROW, because the message is checked along with the type.
    try {
        int top, bottom, line;
        info.getNextLineInfo(top, bottom, line);
        ADD_FAILURE() << "a fresh record has no end to report";
    } catch (const std::out_of_range &error) {
        EXPECT_STREQ(error.what(), "LinesInfo::getNextLineInfo: out of range.");
    }

    info.addLine(0, 4);
    info.addLine(17, 5);
    info.finish(34);
    int top = -1, bottom = -1, line = -1;
    ASSERT_TRUE(info.getNextLineInfo(top, bottom, line));
    EXPECT_EQ(std::make_tuple(top, bottom, line), std::make_tuple(0, 17, 4));
    ASSERT_TRUE(info.getNextLineInfo(top, bottom, line));
    EXPECT_EQ(std::make_tuple(top, bottom, line), std::make_tuple(17, 34, 5));
    EXPECT_FALSE(info.getNextLineInfo(top, bottom, line));
    // Asking again at the end still gives false and does not move the position past 2.
    EXPECT_FALSE(info.getNextLineInfo(top, bottom, line));
    EXPECT_EQ(info.position(), 2);

    // A complete record has one more top than it has lines. Without the closing top the end can no
    // longer be recognised, and the call throws as it does for a fresh record.
    info.tops.removeLast();
    EXPECT_THROW(info.getNextLineInfo(top, bottom, line), std::out_of_range);
}

// ---- line backgrounds ----

namespace {

// Turns the editor's extra selections into sorted "line:colour" texts. Sorting leaves the order of
// the selections out of the comparison. Each selection must also be empty, start its line and fill
// the full width, or the colour would not cover the whole line.
QStringList backgrounds(const ScriptRedactor &editor)
{
    QStringList shown;
    for (const QTextEdit::ExtraSelection &selection : editor.extraSelections()) {
        EXPECT_TRUE(selection.format.boolProperty(QTextFormat::FullWidthSelection));
        EXPECT_FALSE(selection.cursor.hasSelection());
        EXPECT_EQ(selection.cursor.positionInBlock(), 0);
        shown << QStringLiteral("%1:%2").arg(selection.cursor.blockNumber()).arg(selection.format.background().color().name());
    }
    shown.sort();
    return shown;
}

// Uses the same text form as backgrounds(). The factor 160 has to agree with the shade the editor
// paints.
QString colourAt(int line, Qt::GlobalColor colour)
{
    return QStringLiteral("%1:%2").arg(line).arg(QColor(colour).lighter(160).name());
}

} // namespace

TEST(ScriptRedactorBackgrounds, DebugLineAndBreakpointColours)
{
    struct Case
    {
        // Counted from 0; -1 means that no line is being debugged.
        int debugLine;
        QSet<int> breakpoints;
        QStringList shown;
    } const cases[] = {
        {-1, {}, {}},
        {1, {}, {colourAt(1, Qt::blue)}},
        {-1, {0, 2}, {colourAt(0, Qt::red), colourAt(2, Qt::red)}},
        {2, {0, 2}, {colourAt(0, Qt::red), colourAt(2, Qt::blue), colourAt(2, Qt::magenta)}},
        // Lines the text does not have get no background.
        {7, {3, 9}, {colourAt(3, Qt::red)}},
    };
    for (const Case &c : cases) {
        RedactorFixture f;
        f.editor.setPlainText(QStringLiteral("a\nbb\nccc\ndddd"));
        f.editor.setDebugState(c.debugLine, c.breakpoints);
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(backgrounds(f.editor), expected) << c.debugLine;
        EXPECT_EQ(f.editor.debugLine(), c.debugLine);
        EXPECT_EQ(f.editor.breakpoints(), c.breakpoints);
    }
}

TEST(ScriptRedactorBackgrounds, DebugLineTakesTheCursorOnlyOnAChange)
{
    RedactorFixture f;
    f.editor.setPlainText(QStringLiteral("a\nbb\nccc"));
    f.editor.setDebugState(2, {1});
    EXPECT_EQ(f.editor.textCursor().position(), 5);

    f.setMarked(QStringLiteral("a|\nbb\nccc"));
    // The same debug line again, with the cursor moved meanwhile: it must stay at 1, so that
    // repeated updates do not pull the user back.
    f.editor.setDebugState(2, {1});
    EXPECT_EQ(f.editor.textCursor().position(), 1);
    // Leaving the debug line removes its background but does not move the cursor.
    f.editor.setDebugState(-1, {1});
    EXPECT_EQ(f.editor.textCursor().position(), 1);
    EXPECT_EQ(backgrounds(f.editor), QStringList{colourAt(1, Qt::red)});
    // Cursor moves keep the backgrounds.
    f.setMarked(QStringLiteral("a\nbb|\nccc"));
    EXPECT_EQ(backgrounds(f.editor), QStringList{colourAt(1, Qt::red)});
}

TEST(ScriptRedactorBackgrounds, ReadOnlyEditorKeepsItsBackgrounds)
{
    RedactorFixture f;
    f.editor.setPlainText(QStringLiteral("a\nbb\nccc"));
    f.editor.setDebugState(1, {});
    f.editor.setReadOnly(true);
    f.editor.setDebugState(2, {0});
    EXPECT_EQ(f.editor.debugLine(), 2);
    EXPECT_EQ(backgrounds(f.editor), QStringList{colourAt(1, Qt::blue)});
    f.editor.setReadOnly(false);
    // Once the editor is writable again, this draws the state stored in the meantime, breakpoint
    // included.
    f.editor.highlightLines();
    EXPECT_EQ(backgrounds(f.editor), (QStringList{colourAt(0, Qt::red), colourAt(2, Qt::blue)}));
}

// ---- measures and texts ----

TEST(ScriptRedactorTexts, TextBeforeCursorAndLineSpans)
{
    RedactorFixture f;
    f.editor.setPlainText(QStringLiteral("ab\ncd"));
    const struct
    {
        int position;
        const char *text;
    } before[] = {{4, "ab\nc"}, {1, "a"}, {0, ""}, {5, "ab\ncd"}};
    for (const auto &c : before) {
        QTextCursor cursor(f.editor.document());
        // A separate cursor on the same document, so the method has to use its argument and not
        // the editor's own cursor.
        cursor.setPosition(c.position);
        // The editor's own cursor stays at the start.
        EXPECT_EQ(f.editor.textBeforeCursor(cursor), QString::fromUtf8(c.text)) << c.position;
        EXPECT_EQ(f.editor.textCursor().position(), 0);
    }

    const QStringList span{QStringLiteral("ab"), QString(), QStringLiteral("c")};
    const struct
    {
        int first;
        int last;
        // Every line counts its characters plus one for the line break: "ab", "" and "c" give 3 +
        // 1 + 2 = 6. A last line before the first gives 0 even if the first does not exist,
        // because no line is read.
        int length;
    } spans[] = {{0, 2, 6}, {1, 1, 1}, {2, 1, 0}, {0, 0, 3}, {5, 1, 0}};
    for (const auto &c : spans)
        EXPECT_EQ(ScriptRedactor::lineSpanLength(span, c.first, c.last), c.length) << c.first << ".." << c.last;
    // The list ends at index 2, so a span that reaches 3 throws instead of being shortened.
    EXPECT_THROW(ScriptRedactor::lineSpanLength(span, 1, 3), std::out_of_range);
    EXPECT_THROW(ScriptRedactor::lineSpanLength(span, -1, 0), std::out_of_range);

    // No line height nor margins set on the first block.
    EXPECT_EQ(f.editor.lineHeight(), 0);
    QTextBlockFormat format;
    format.setLineHeight(3.5, QTextBlockFormat::FixedHeight);
    format.setTopMargin(2.4);
    format.setBottomMargin(1.3);
    // A new cursor on a document stands at its start, so the format goes to the first block, the
    // one lineHeight() reads.
    QTextCursor(f.editor.document()).setBlockFormat(format);
    // 3.5 + 2.4 + 1.3 = 7.2, returned as 7. The parts are added before the fraction goes; cutting
    // each one first would give 6.
    EXPECT_EQ(f.editor.lineHeight(), 7);
}

TEST(ScriptRedactorTexts, WordAndTextRectangles)
{
    RedactorFixture f;
    f.show();
    f.setMarked(QStringLiteral("x := alpha|beta;"));
    const QFontMetrics metrics(f.editor.font());
    QTextCursor start = f.editor.textCursor();
    // Position 5 is the "a" of "alpha". The cursor is a copy, so moving it leaves the editor's own
    // at 10, in the middle of the word.
    start.setPosition(5);
    const QRect wordStart = f.editor.cursorRect(start);
    // The rectangle starts at the beginning of the word and spans all of it, including the part
    // after the cursor.
    EXPECT_EQ(f.editor.wordRect(),
              QRect(wordStart.left(), wordStart.top(), metrics.horizontalAdvance(QStringLiteral("alphabeta")),
                    metrics.ascent() + metrics.descent()));
    // The measured text need not be in the document; only the position is taken from there.
    EXPECT_EQ(f.editor.textRect(5, QStringLiteral("zz")),
              QRect(wordStart.left(), wordStart.top(), metrics.horizontalAdvance(QStringLiteral("zz")),
                    metrics.ascent() + metrics.descent()));
    // The cursor itself does not move.
    EXPECT_EQ(f.editor.textCursor().position(), 10);
}

// ---- construction, script and script object ----

TEST(ScriptRedactorSetup, PartsAndScriptText)
{
    RedactorFixture f;
    EXPECT_EQ(f.editor.font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(f.editor.font().pointSize(), 14);
    EXPECT_TRUE(f.editor.isUndoRedoEnabled());
    ASSERT_NE(f.editor.searchWidget(), nullptr);
    EXPECT_TRUE(f.editor.searchWidget()->isHidden());
    EXPECT_EQ(f.editor.searchWidget()->parent(), &f.editor);
    ASSERT_NE(f.editor.codeBlockAutocompleter(), nullptr);
    EXPECT_EQ(f.editor.codeBlockAutocompleter()->redactor(), &f.editor);
    EXPECT_EQ(f.editor.highlighter()->document(), f.editor.document());
    EXPECT_EQ(f.editor.highlighter()->scriptObject(), &f.object);
    EXPECT_EQ(f.editor.completer()->completionMode(), QCompleter::PopupCompletion);
    EXPECT_EQ(f.editor.completer()->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(f.editor.completer()->model(), f.editor.completionModel());
    EXPECT_EQ(f.editor.debugLine(), -1);
    EXPECT_FALSE(f.editor.isUncompiled());

    // The two texts differ so that the test can tell which one loading reads. Saving must then
    // replace the stored one.
    f.script.opened = QStringLiteral("shown text");
    f.script.stored = QStringLiteral("stored text");
    f.editor.loadFromScript();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("shown text"));
    // Loaded text counts as modified until it is saved.
    EXPECT_TRUE(f.editor.isModified());
    f.editor.saveToScript();
    EXPECT_EQ(f.script.stored, QStringLiteral("shown text"));
    EXPECT_FALSE(f.editor.isModified());

    EditorTest::TextScript other(QStringLiteral("other"));
    f.editor.setScript(&other);
    EXPECT_EQ(f.editor.script(), &other);
    // Changing the script does not load its text. What is shown stays and counts as modified,
    // because it has not been saved to the new script.
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("shown text"));
    EXPECT_TRUE(f.editor.isModified());

    EXPECT_TRUE(f.editor.variableIcon().isNull());
    f.editor.loadIcons();
    for (const QIcon &icon : {f.editor.variableIcon(), f.editor.functionIcon(), f.editor.operatorIcon()}) {
        const QPixmap pixmap = icon.pixmap(16, 16);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(16, 16));
    }
}

// After the change the highlighter and the block completer still use the first object. Only the
// first knows Scale, so the colour of that name shows which object the highlighter asks.
TEST(ScriptRedactorSetup, NewScriptObjectAlignsWhileColoursKeepTheFirst)
{
    PascalWrapper first;
    first.setCodeTarget(PascalWrapper::VmCode);
    first.addFunctionSignatures({QStringLiteral("Scale(x:real):real")}, QString());
    PascalWrapper second;
    second.setCodeTarget(PascalWrapper::VmCode);
    ScriptRedactor editor(&first, nullptr);
    editor.setScriptObject(&second);
    EXPECT_EQ(editor.scriptObject(), &second);
    EXPECT_EQ(editor.highlighter()->scriptObject(), &first);
    EXPECT_EQ(editor.codeBlockAutocompleter()->wrapper(), &first);

    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.setPlainText(QStringLiteral("if a then\nb := Scale(c);\nend_if;"));
    QTest::keyClick(&editor, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("if a then\n    b := Scale(c);\nend_if;"));

    // Scale is a known name of the first object only.
    const QTextBlock call = editor.document()->findBlockByNumber(1);
    const int at = call.text().indexOf(QLatin1String("Scale"));
    QColor colour;
    for (const QTextLayout::FormatRange &range : call.layout()->formats()) {
        // A format range covers the characters from start up to, but not including, start +
        // length. If no range holds the name, the colour stays invalid and the comparison fails.
        if (range.start <= at && at < range.start + range.length)
            colour = range.format.foreground().color();
    }
    EXPECT_EQ(colour, QColor(QStringLiteral("#ab30ab")));
}

// ---- completion ----

TEST(ScriptRedactorCompletion, ExpressionBeforeTheCursor)
{
    // A closed bracket pair at the end is skipped back to the name before it, so "foo(a, b)" gives
    // "foo", while an open bracket ends the search and "foo(a, b" gives "b". A number alone gives
    // nothing, but "a1" is a name. White space at the end is passed over, line breaks included.
    const struct
    {
        const char *text;
        const char *expression;
    } cases[] = {
        {"x := speed", "speed"},
        {"x := 1 + limit", "limit"},
        {"foo(a, b", "b"},
        {"y := foo(a, b)", "foo"},
        {"y := arr[i + 1]", "arr"},
        {"rec.", "rec"},
        {"x := rec.fie", "rec.fie"},
        {"a.b.c", "a.b.c"},
        {"f(x).y", "y"},
        {"x := 1.5", ""},
        {"x := 12", ""},
        {"x := a1", "a1"},
        {"first\n  second", "second"},
        {"a\r\n", "a"},
        {"   ", ""},
        {"x := ", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptRedactor::extractExpression(QString::fromUtf8(c.text)), QString::fromUtf8(c.expression))
            << c.text;
}

namespace {

struct CompletionFixture
{
    PascalWrapper object;
    // Held by pointer so that it can be built after the functions are registered. Declared after
    // the object, it is also destroyed before it.
    std::unique_ptr<ScriptRedactor> editor;

    CompletionFixture()
    {
        object.setCodeTarget(PascalWrapper::VmCode);
        object.addFunctionSignatures({QStringLiteral("CounterUp(x:real):real"),
                                      QStringLiteral("CountDown(x:real):real"), QStringLiteral("Other(x:real):real")},
                                     QString());
        editor = std::make_unique<ScriptRedactor>(&object, nullptr);
        editor->resize(500, 300);
        editor->show();
        editor->activateWindow();
    }

    QAbstractItemView *popup() const { return editor->completer()->popup(); }
    bool popupShown() const { return popup()->isVisible(); }
    // Reads the completer's filtered model, so it returns the words that match the current prefix
    // and not the whole list.
    QStringList shownWords() const
    {
        QStringList words;
        QAbstractItemModel *model = editor->completer()->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            words << model->index(row, 0).data().toString();
        return words;
    }
};

} // namespace

TEST(ScriptRedactorCompletion, ThirdWordCharacterOpensThePopup)
{
    CompletionFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.editor.get()));
    // Two characters of the word are not enough. The count starts at "co", not at the beginning of
    // the line.
    QTest::keyClicks(f.editor.get(), QStringLiteral("x := co"));
    EXPECT_FALSE(f.popupShown());
    QTest::keyClick(f.editor.get(), Qt::Key_U);
    ASSERT_TRUE(f.popupShown());
    // Both words match "cou" regardless of case, and they come sorted although CounterUp was
    // registered first.
    EXPECT_EQ(f.shownWords(), (QStringList{QStringLiteral("CountDown"), QStringLiteral("CounterUp")}));
    EXPECT_EQ(f.popup()->currentIndex().row(), 0);

    // Backspace still edits; the list follows the shorter prefix.
    QTest::keyClick(f.popup(), Qt::Key_N);
    QTest::keyClick(f.popup(), Qt::Key_T);
    QTest::keyClick(f.popup(), Qt::Key_E);
    EXPECT_EQ(f.shownWords(), QStringList{QStringLiteral("CounterUp")});
    QTest::keyClick(f.popup(), Qt::Key_Backspace);
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("x := count"));
    ASSERT_TRUE(f.popupShown());
    EXPECT_EQ(f.shownWords().size(), 2);

    // Return takes the current entry instead of a new line.
    QTest::keyClick(f.popup(), Qt::Key_Return);
    EXPECT_FALSE(f.popupShown());
    // Only the missing end, "Down", is inserted. The typed "count" keeps its small letter.
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("x := countDown"));
    EXPECT_EQ(f.editor->textCursor().position(), f.editor->toPlainText().size());
}

TEST(ScriptRedactorCompletion, WordEndCharactersHideThePopup)
{
    const QString ends = QStringLiteral("~!@#$%^&*() _+{}|:\"<>?,./;'[]\\-=");
    // Guards the escapes in the literal above, where a lost character would quietly drop a case.
    ASSERT_EQ(ends.size(), 32);
    for (const QChar end : ends) {
        // Typing one of these characters closes the popup and alters the text, so each needs a new
        // editor.
        CompletionFixture f;
        QTest::keyClicks(f.editor.get(), QStringLiteral("x := cou"));
        ASSERT_TRUE(f.popupShown());
        QTest::keyClicks(f.popup(), QString(end));
        EXPECT_FALSE(f.popupShown()) << QString(end).toStdString();
        // The character must close the list and still be typed.
        EXPECT_TRUE(f.editor->toPlainText().endsWith(end)) << QString(end).toStdString();
    }
    // A word character keeps it open.
    CompletionFixture f;
    QTest::keyClicks(f.editor.get(), QStringLiteral("x := cou"));
    QTest::keyClicks(f.popup(), QStringLiteral("n"));
    EXPECT_TRUE(f.popupShown());
}

TEST(ScriptRedactorCompletion, CtrlSpaceOpensWithAnyPrefix)
{
    CompletionFixture f;
    // An empty expression keeps the list the editor has.
    f.editor->completionModel()->setStringList({QStringLiteral("alpha"), QStringLiteral("beta")});
    QTest::keyClicks(f.editor.get(), QStringLiteral("x := "));
    EXPECT_FALSE(f.popupShown());
    // Ctrl+Space that types no text, as some platforms deliver it.
    QKeyEvent ctrlSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, QString());
    QApplication::sendEvent(f.editor.get(), &ctrlSpace);
    ASSERT_TRUE(f.popupShown());
    EXPECT_EQ(f.shownWords(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("x := "));
    QTest::keyClick(f.popup(), Qt::Key_Escape);
    EXPECT_FALSE(f.popupShown());

    // One character of a name is enough with Ctrl+Space.
    QTest::keyClick(f.editor.get(), Qt::Key_O);
    EXPECT_FALSE(f.popupShown());
    // The text now ends in "o", so the list is built anew from the script object and replaces the
    // two words set by hand.
    QTest::keyClick(f.editor.get(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(f.popupShown());
    EXPECT_EQ(f.shownWords(), QStringList{QStringLiteral("Other")});
}

TEST(ScriptRedactorCompletion, InsertCompletionCompletesTheWordAtTheCursor)
{
    CompletionFixture f;
    f.editor->setPlainText(QStringLiteral("x := cou + 1"));
    QTextCursor cursor = f.editor->textCursor();
    cursor.setPosition(8);
    f.editor->setTextCursor(cursor);
    // Nothing was typed here, so the prefix is set by hand. Its length decides how much of the
    // completion is already in the text.
    f.editor->completer()->setCompletionPrefix(QStringLiteral("cou"));
    f.editor->insertCompletion(QStringLiteral("CounterUp"));
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("x := counterUp + 1"));
    // The word starts at 5 and has 9 characters, so the cursor ends at 14, before " + 1".
    EXPECT_EQ(f.editor->textCursor().position(), 14);

    // Another editor's completion is not ours to insert.
    QPlainTextEdit other;
    f.editor->completer()->setWidget(&other);
    f.editor->insertCompletion(QStringLiteral("CounterUp"));
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("x := counterUp + 1"));
}

TEST(ScriptRedactorCompletion, NewScriptObjectFeedsTheWordList)
{
    CompletionFixture f;
    PascalWrapper second;
    second.setCodeTarget(PascalWrapper::VmCode);
    second.addFunctionSignatures({QStringLiteral("Countless(x:real):real")}, QString());
    f.editor->setScriptObject(&second);
    QTest::keyClicks(f.editor.get(), QStringLiteral("x := cou"));
    ASSERT_TRUE(f.popupShown());
    // CounterUp and CountDown also begin with "cou", so their absence shows that the list comes
    // from the new object alone.
    EXPECT_EQ(f.shownWords(), QStringList{QStringLiteral("Countless")});
}

// ---- picture ----

// The editor with a call hint over the line and the completion list below
// it, written as a PNG beside the test program.
TEST(ScriptRedactorPicture, HintAndCompletionPopup)
{
    PascalWrapper object;
    object.setCodeTarget(PascalWrapper::VmCode);
    object.setCompileMode(2);
    object.addFunctionSignatures(
        {QStringLiteral("Sin(a:float64):float64"), QStringLiteral("CounterUp(x:real):real"),
         QStringLiteral("CountDown(x:real):real"), QStringLiteral("Counted(x:real):real")},
        QString());
    ScriptRedactor editor(&object, nullptr);
    editor.resize(640, 300);
    editor.setPlainText(QStringLiteral("// Sine of the scaled counter\n_Result := 0.5;\n_Result := "));
    // Typing continues the last line, so the cursor must leave the start, where setPlainText() put
    // it.
    editor.moveCursor(QTextCursor::End);
    editor.setDebugState(-1, {1});
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // The open bracket after Sin brings up the call hint, and the three letters of the argument
    // open the completion list, so both are on screen together.
    QTest::keyClicks(&editor, QStringLiteral("Sin(cou"));
    ASSERT_TRUE(editor.codeBlockAutocompleter()->isHintVisible());
    QAbstractItemView *popup = editor.completer()->popup();
    ASSERT_TRUE(popup->isVisible());

    const QPixmap shot = editor.grab();
    // The popup is a window of its own and is not part of the editor's picture, so it is grabbed
    // separately.
    const QPixmap list = popup->grab();
    // Converts the popup's corner from screen to editor coordinates, to draw the list where it
    // really stands.
    const QPoint at = editor.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    // The list may reach beyond the editor, so the picture covers both. Its top left corner can be
    // negative, which is why both drawings are shifted by it.
    const QRect bounds = shot.rect().united(QRect(at, list.size()));
    QImage picture(bounds.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and parts that neither drawing covers would show them.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(-bounds.topLeft(), shot);
    painter.drawPixmap(at - bounds.topLeft(), list);
    // Painting has to be finished before the image is saved.
    painter.end();

    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("editor_hint_completion.png"));
    ASSERT_TRUE(picture.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
}
