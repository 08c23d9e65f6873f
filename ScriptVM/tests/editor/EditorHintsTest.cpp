// Call hints, block-end and bracket completion, colouring and re-indentation
// of the script editor, against the real script object compiling to VM code.

#include "CodeBlockAutocompleter.h"
#include "HintWidget.h"
#include "ScriptAlign.h"
#include "ScriptHighlight.h"
#include "ScriptRedactor.h"

#include "ScriptLibrarySignatures.h"
#include "script/PascalWrapper.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VmEditor;

namespace {

// The script object as the expression cells set it up: VM code in
// expression mode with the VM library's declarations, plus two functions
// for nested calls.
std::unique_ptr<PascalWrapper> makeScriptObject()
{
    // The caller owns the object; the editor, the highlighter and classifyLine below take it as a
    // raw pointer, so it has to outlive them.
    auto object = std::make_unique<PascalWrapper>();
    prepareVmExpressionObject(*object);
    object->setCompileMode(2);
    // The declarations say real, while the hints expected below say float64: a hint shows the
    // front end's own type name, not the spelling of the declaration.
    object->addFunctionSignatures({QStringLiteral("Outer(a:real;b:real):real"),
                                   QStringLiteral("Inner(x:real):real")},
                                  QString());
    return object;
}

// The member order matters: object is built first and destroyed last, because editor is
// constructed from its raw pointer. Swapping the two members would hand the editor an
// uninitialised pointer.
struct EditorFixture
{
    std::unique_ptr<PascalWrapper> object = makeScriptObject();
    ScriptRedactor editor{object.get(), nullptr};

    EditorFixture()
    {
        // The hint position test works with cursorRect and pixel offsets, so the editor gets a
        // fixed size and is shown before any test uses it.
        editor.resize(600, 400);
        editor.show();
    }

    CodeBlockAutocompleter *completer() { return editor.codeBlockAutocompleter(); }

    // The cursor at `position` (-1: the end).
    void setText(const QString &text, int position = -1)
    {
        // setPlainText also clears the undo history. A later undo() in a test can therefore take
        // back just the edit under test, and not the loading of the text.
        editor.setPlainText(text);
        QTextCursor cursor = editor.textCursor();
        // An explicit position counts characters from the start of the whole text, line breaks
        // included, not from the start of a line.
        cursor.setPosition(position < 0 ? text.size() : position);
        editor.setTextCursor(cursor);
    }

    int line() const { return editor.textCursor().blockNumber(); }
    int column() const { return editor.textCursor().positionInBlock(); }
};

QString spaces(int n)
{
    return QString(n, QLatin1Char(' '));
}

} // namespace

// ---- HintWidget and CustomLabel ----

TEST(EditorHints, CustomLabelIsAsWideAsItsTextInAverageCharacters)
{
    CustomLabel label;
    label.setFont(QFont(QStringLiteral("Courier"), 12));
    label.setMargin(2);
    label.setText(QStringLiteral("Sin(a: float64):float64"));
    // The text has 23 characters. The extra 2 pixels stand inside the parentheses and so count
    // once per character: the width is 23 average widths plus 46 pixels, not plus 2.
    const int expected = 23 * (QFontMetrics(label.font()).averageCharWidth() + 2);
    EXPECT_EQ(label.sizeHint().width(), expected);
    EXPECT_EQ(label.minimumSizeHint().width(), expected);
    // The qualified call goes round the override in CustomLabel, so this compares with what a
    // plain QLabel gives: the height is left to the base class.
    EXPECT_EQ(label.sizeHint().height(), label.QLabel::sizeHint().height());

    // An empty text still gets the application's strut.
    const QSize strut = QApplication::globalStrut();
    // The strut is a setting of the whole application, so the old value is put back below;
    // otherwise later tests would measure with it. Without text the width formula gives 0, which
    // leaves the strut's 40 as the result.
    QApplication::setGlobalStrut(QSize(40, 0));
    label.setText(QString());
    EXPECT_EQ(label.sizeHint().width(), 40);
    QApplication::setGlobalStrut(strut);
}

TEST(EditorHints, HintWidgetLooksLikeATooltipFrame)
{
    // The parent is declared before its child. The hint is then destroyed first and takes itself
    // off the parent's child list; in the other order the parent would delete a stack object.
    QWidget parent;
    HintWidget hint(&parent);
    // QFont::family() gives the requested family, not the one the system matched, so this holds on
    // a machine without Courier too.
    EXPECT_EQ(hint.font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(hint.font().pointSize(), 12);
    EXPECT_EQ(hint.backgroundRole(), QPalette::ToolTipBase);
    EXPECT_TRUE(hint.autoFillBackground());
    EXPECT_EQ(hint.frameShape(), QFrame::Box);
    EXPECT_EQ(hint.frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(hint.prevButton()->isFlat());
    EXPECT_TRUE(hint.nextButton()->isFlat());
    EXPECT_EQ(hint.prevButton()->text(), QStringLiteral("Prev"));
    EXPECT_EQ(hint.nextButton()->text(), QStringLiteral("Next"));

    hint.setHint(QStringLiteral("Sin(a: float64):float64"));
    // The size is read after setHint, once the text has had its effect, so the comparison below
    // shows whether moveTo changes anything besides the position.
    const QSize size = hint.size();
    hint.moveTo(17, 23);
    EXPECT_EQ(hint.pos(), QPoint(17, 23));
    EXPECT_EQ(hint.size(), size);
}

TEST(EditorHints, HintListNavigationWrapsAround)
{
    QWidget parent;
    HintWidget hint(&parent);
    hint.setHints({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The index counts from 0 and the counter label from 1: index 0 of three texts reads "1 / 3".
    EXPECT_EQ(hint.currentIndex(), 0);
    EXPECT_EQ(hint.text(), QStringLiteral("a"));
    EXPECT_EQ(hint.counterLabel()->text(), QStringLiteral("1 / 3"));
    // The parent is never shown, so isVisible() would be false for every child here. isHidden()
    // still tells whether the button itself is hidden.
    EXPECT_FALSE(hint.nextButton()->isHidden());

    struct Step
    {
        bool next;
        int index;
        const char *text;
        const char *counter;
    };
    // The steps build on each other, starting at index 0. Prev goes from 0 round to 2, Next from 2
    // round to 0, then on through 1 and 2 and round once more.
    const Step steps[] = {{false, 2, "c", "3 / 3"}, {true, 0, "a", "1 / 3"}, {true, 1, "b", "2 / 3"},
                          {true, 2, "c", "3 / 3"}, {true, 0, "a", "1 / 3"}};
    for (const Step &step : steps) {
        // Going through the buttons checks their connections as well; nextHint() and prevHint()
        // are called directly further down.
        QTest::mouseClick(step.next ? hint.nextButton() : hint.prevButton(), Qt::LeftButton);
        EXPECT_EQ(hint.currentIndex(), step.index);
        EXPECT_EQ(hint.text(), QLatin1String(step.text));
        EXPECT_EQ(hint.counterLabel()->text(), QLatin1String(step.counter));
    }

    // One text: no navigation, and the index is left as it was.
    hint.setHint(QStringLiteral("only"));
    EXPECT_EQ(hint.hints(), QStringList{QStringLiteral("only")});
    EXPECT_EQ(hint.currentIndex(), 0);
    EXPECT_TRUE(hint.prevButton()->isHidden());
    EXPECT_TRUE(hint.counterLabel()->isHidden());
    EXPECT_TRUE(hint.nextButton()->isHidden());
    // With a single text, stepping on has nowhere to go and must leave the text in place.
    hint.nextHint();
    EXPECT_EQ(hint.text(), QStringLiteral("only"));

    // An empty list is the one case with index -1. Stepping back from there must leave -1 alone
    // and not wrap to some last entry.
    hint.setHints({});
    EXPECT_EQ(hint.currentIndex(), -1);
    EXPECT_TRUE(hint.hints().isEmpty());
    EXPECT_TRUE(hint.text().isEmpty());
    hint.prevHint();
    EXPECT_EQ(hint.currentIndex(), -1);
}

// ---- call hints ----

TEST(EditorHints, CallHintOfTheInnermostOpenCall)
{
    EditorFixture f;
    ASSERT_NE(f.completer(), nullptr);
    struct Case
    {
        const char *text;
        const char *hint; // empty: none shown
    };
    // What counts is the innermost parenthesis still open at the cursor. In "Outer(1, Inner(" that
    // is Inner's, while in "Outer(Inner(2), " Inner is closed again and Outer's is left. A pair
    // used for grouping, as in "(1 + 2) * 3", does not hide the call around it. An open
    // parenthesis with no name before it, or with an unknown one, gives no hint.
    const Case cases[] = {
        {"Sin(", "Sin(a: float64):float64"},
        {"sin  (", "Sin(a: float64):float64"},
        {"2 * Sin(", "Sin(a: float64):float64"},
        {"_Result := 0.5;\n_Result := Sin(", "Sin(a: float64):float64"},
        {"Outer(1, Inner(", "Inner(x: float64):float64"},
        {"Outer(Inner(2), ", "Outer(a: float64, b: float64):float64"},
        {"Outer(1,\n    Inner(2),\n    ", "Outer(a: float64, b: float64):float64"},
        {"Outer((1 + 2) * 3, ", "Outer(a: float64, b: float64):float64"},
        {"1 + 2", ""},
        {"Sin(1)", ""},
        {"(1 + ", ""},
        {"Missing(", ""},
    };
    for (const Case &c : cases) {
        f.setText(QString::fromUtf8(c.text));
        // An empty expected text stands for no hint, and then both the return value and the
        // visibility have to be false.
        const bool expected = *c.hint != 0;
        EXPECT_EQ(f.completer()->showHint(), expected) << c.text;
        EXPECT_EQ(f.completer()->isHintVisible(), expected) << c.text;
        if (expected) {
            EXPECT_EQ(f.completer()->hintWidget()->text(), QString::fromUtf8(c.hint)) << c.text;
        }
        // Hidden after every case, so that a hint left over from one case cannot be taken for the
        // result of the next.
        f.completer()->hideHint();
        EXPECT_FALSE(f.completer()->isHintVisible());
    }
}

TEST(EditorHints, CallHintNeverShowsSelf)
{
    EditorFixture f;
    ASSERT_NE(f.completer(), nullptr);
    // A method takes its object as the parameter "self".
    f.object->setCompileMode(0);
    // The text breaks off right after "c.Step(", so the method call is the open one at the cursor.
    // It is a whole program with a class, which is why the object is switched from expression mode
    // to mode 0 above.
    f.setText(QStringLiteral("TYPE Counter : CLASS\n"
                             "  n : INT;\n"
                             "  FUNCTION Step : INT\n"
                             "  VAR_INPUT d : INT; END_VAR\n"
                             "    Step := n + d;\n"
                             "  END_FUNCTION\n"
                             "END_CLASS END_TYPE\n"
                             "PROGRAM Main\n"
                             "VAR c : Counter; i : INT; END_VAR\n"
                             "i := c.Step("));
    PascalWrapper::Callable callable;
    ASSERT_TRUE(f.completer()->showHint());
    ASSERT_TRUE(f.object->lastCallable(callable));
    // The callable has two parameters, self and d, although the source declares one. The check on
    // params[0] makes sure that self is really there to be left out; without it the hint could
    // pass for the wrong reason.
    ASSERT_EQ(callable.params.size(), 2);
    EXPECT_EQ(callable.params[0].name, QStringLiteral("self"));
    // The type names come from the callable itself, so the test fixes the form of the hint, not
    // how INT is spelled in it.
    EXPECT_EQ(f.completer()->hintWidget()->text(),
              QStringLiteral("Step(d: ") + callable.params[1].typeName + QStringLiteral("):")
                  + callable.returnTypeName);
}

TEST(EditorHints, CallNameMustEndTheTextBeforeTheParenthesis)
{
    struct Case
    {
        const char *before;
        const char *name;
        bool matches;
    };
    // Blanks, line breaks and tabs between the name and the parenthesis are skipped and case is
    // ignored, so "x := SIN \n\t" ends with "sin". An empty name matches any text, and a name
    // longer than the text, such as "Asin" against "Sin", cannot match.
    const Case cases[] = {{"x := Sin", "Sin", true},   {"x := SIN \n\t", "sin", true},
                          {"x := Cos", "Sin", false},  {"x := ", "", true},
                          {"Sin", "Asin", false},      {"", "Sin", false}};
    for (const Case &c : cases)
        EXPECT_EQ(CodeBlockAutocompleter::callNameMatches(QString::fromUtf8(c.before),
                                                          QString::fromUtf8(c.name)),
                  c.matches)
            << c.before << " / " << c.name;
}

TEST(EditorHints, CallHintStandsAboveTheLineWhenThereIsRoomElseBelow)
{
    EditorFixture f;
    ASSERT_NE(f.completer(), nullptr);
    f.setText(QStringLiteral("Sin("));
    ASSERT_TRUE(f.completer()->showHint());
    // The pointer is fetched once and used again after the second text, so the test also relies on
    // the completer keeping one hint widget.
    HintWidget *hint = f.completer()->hintWidget();
    QTextCursor open = f.editor.textCursor();
    QRect r = f.editor.cursorRect(open);
    const QMargins margins = f.editor.contentsMargins();
    // The call is on the first line, where there is no room above. The hint goes below: down by
    // the bottom margin, one font height and 9 pixels from the top of the cursor rectangle.
    EXPECT_EQ(hint->pos(), QPoint(r.x(), r.y() + margins.bottom()
                                             + QFontMetrics(f.editor.font()).height() + 9));

    // Six line breaks put the call on the seventh line, which leaves room above. The hint's own
    // height is then subtracted, so its lower edge ends near the top of the line.
    f.setText(QStringLiteral("\n\n\n\n\n\n1 + Sin("));
    ASSERT_TRUE(f.completer()->showHint());
    r = f.editor.cursorRect(f.editor.textCursor());
    EXPECT_EQ(hint->pos(), QPoint(r.x(), r.y() + 3 - margins.top() - hint->height()));
    // The hint is a child of the editor, so pos() is in the editor's coordinates and can be
    // compared with cursorRect and the margins.
    EXPECT_EQ(hint->parentWidget(), &f.editor);
}

// ---- block-end completion ----

TEST(EditorHints, ReturnCompletesTheBlockEnd)
{
    EditorFixture f;
    ASSERT_NE(f.completer(), nullptr);
    struct Case
    {
        QString text;
        int position; // -1: end
        QString after;
        int line;
        int column;
    };
    // A new block line is indented 4 deeper than the opening line, and the end text stands level
    // with that line: from column 2 the cursor lands in column 6. Position 11 is the end of "  IF
    // x THEN" and position 24 the end of "else". "IFFY" shows that the word at the line start has
    // to match as a whole.
    const Case cases[] = {
        // Unclosed: the indented line and the end in the typed word's case.
        {"  IF x THEN", -1, "  IF x THEN\n" + spaces(6) + "\n  END_IF;", 1, 6},
        {"if x then", -1, "if x then\n" + spaces(4) + "\nend_if;", 1, 4},
        {"While x Do", -1, "While x Do\n" + spaces(4) + "\nEnd_While;", 1, 4},
        // Already closed: only the indented line.
        {"  IF x THEN\n  END_IF;", 11, "  IF x THEN\n" + spaces(6) + "\n  END_IF;", 1, 6},
        // else has no end of its own.
        {"IF a THEN\n  x := 1;\nelse\nEND_IF;", 24, "IF a THEN\n  x := 1;\nelse\n" + spaces(4) + "\nEND_IF;", 3, 4},
        // A tab counts 7 here.
        {"\tIF x THEN", -1, "\tIF x THEN\n" + spaces(11) + "\n" + spaces(7) + "END_IF;", 1, 11},
        // No rule: the editor's own Return keeps the indentation.
        {"  var_input", -1, "  var_input\n  ", 1, 2},
        {"  IFFY := 1;", -1, "  IFFY := 1;\n  ", 1, 2},
    };
    for (const Case &c : cases) {
        f.setText(c.text, c.position);
        // The key goes to the editor, so the test covers the way from the key press to the
        // completer, and the editor's own Return where no rule applies.
        QTest::keyClick(&f.editor, Qt::Key_Return);
        EXPECT_EQ(f.editor.toPlainText(), c.after) << qPrintable(c.text);
        EXPECT_EQ(f.line(), c.line) << qPrintable(c.text);
        EXPECT_EQ(f.column(), c.column) << qPrintable(c.text);
        // One edit step.
        f.editor.undo();
        EXPECT_EQ(f.editor.toPlainText(), c.text) << qPrintable(c.text);
    }

    f.setText(QStringLiteral("  var_input"));
    // A false result must leave the text untouched, because the editor's own Return then still has
    // its work to do on it.
    EXPECT_FALSE(f.completer()->matchBlockEnd());
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("  var_input"));
}

TEST(EditorHints, EndTextTakesTheCaseOfTheTypedWord)
{
    struct Case
    {
        const char *typed;
        const char *adapted;
    };
    // "If" keeps the mixed case of the template, "IF" and a lone "I" make it upper case, and a
    // small first letter makes it lower case, even in "iF". With nothing typed the result is
    // empty, not the template.
    const Case cases[] = {{"IF x THEN", "END_IF;"}, {"if x then", "end_if;"}, {"If x", "End_If;"},
                          {"iF x", "end_if;"},      {"I", "END_IF;"},         {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(CodeBlockAutocompleter::adaptCase(QStringLiteral("End_If;"), QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.adapted))
            << c.typed;
}

TEST(EditorHints, BlockAndBracketTablesAreTheFrontEndsOwn)
{
    const QList<BlockRule> &blocks = CodeBlockAutocompleter::blockRules();
    // The rules are checked by position, so adding or moving one shifts the indexes 5 and 8 below.
    ASSERT_EQ(blocks.size(), 9);
    EXPECT_EQ(blocks.at(5).pattern, QStringLiteral("if"));
    EXPECT_EQ(blocks.at(5).completion, QStringLiteral("End_If;"));
    // The expected error is pinned letter for letter, as are the bracket texts below with their
    // quotes. A different wording there has to fail this test.
    EXPECT_EQ(blocks.at(5).expectedError, QStringLiteral("END_IF expected"));
    EXPECT_FALSE(blocks.at(8).insertEnd);
    const QList<BlockRule> &brackets = CodeBlockAutocompleter::bracketRules();
    ASSERT_EQ(brackets.size(), 2);
    EXPECT_EQ(brackets.at(0).expectedError, QStringLiteral("CLOSEPAR expected"));
    EXPECT_EQ(brackets.at(1).expectedError, QStringLiteral("\"]\" expected"));
    for (const BlockRule &rule : brackets)
        EXPECT_FALSE(rule.indent);
}

// ---- bracket completion ----

TEST(EditorHints, AutoCloseBracket)
{
    EditorFixture f;
    ASSERT_NE(f.completer(), nullptr);
    struct Case
    {
        QString text;
        int position; // -1: end
        bool handled;
        QString after;
        int cursor;
    };
    // The line must end in the opening bracket itself; one space after it, as in "x := Sin( ", and
    // the call is not handled. The cursor stays in front of the inserted bracket: "x := Sin(" has
    // 9 characters, and the cursor is still at 9 afterwards.
    const Case cases[] = {
        {"x := Sin(", -1, true, "x := Sin()", 9},
        // The closing bracket goes to the cursor, not to the line end.
        {"x := Sin(", 4, true, "x :=) Sin(", 4},
        // Closed further down: nothing inserted, still handled.
        {"x := a[\n1];", 7, true, "x := a[\n1];", 7},
        {"x := Sin( ", -1, false, "x := Sin( ", 10},
        {"x := a", -1, false, "x := a", 6},
    };
    for (const Case &c : cases) {
        f.setText(c.text, c.position);
        EXPECT_EQ(f.completer()->autoCloseBracket(), c.handled) << qPrintable(c.text);
        EXPECT_EQ(f.editor.toPlainText(), c.after) << qPrintable(c.text);
        EXPECT_EQ(f.editor.textCursor().position(), c.cursor) << qPrintable(c.text);
        // A handled case may leave the text as it was. Then there is no edit to take back, so undo
        // is tried just where something was inserted.
        if (c.after != c.text) {
            f.editor.undo();
            EXPECT_EQ(f.editor.toPlainText(), c.text) << qPrintable(c.text);
        }
    }
}

// ---- colouring ----

namespace {

// The format the highlighter gave the character at pos of the first line.
QTextCharFormat formatAt(QTextDocument &document, int pos)
{
    // QSyntaxHighlighter keeps its formats in the layout of each text block, not in the document's
    // own character formats, so they are read from there.
    const QTextBlock block = document.firstBlock();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        // The end of a range is exclusive: a range with start 0 and length 2 covers positions 0
        // and 1.
        if (pos >= range.start && pos < range.start + range.length)
            return range.format;
    }
    // A character outside every range gets a default format, which then differs from the expected
    // colour in the caller.
    return QTextCharFormat();
}

} // namespace

TEST(EditorHints, ColouringFromTokensThenComments)
{
    auto object = makeScriptObject();
    QTextDocument document;
    ScriptHighlight highlight(&document);
    // The line holds a literal with a doubled quote and a comment with reserved words in it. These
    // are the places where colouring by token or by word alone could go wrong.
    const QString line = QStringLiteral("IF Sin(x) >= 1.5 THEN s := 'it''s'; // if then x");
    document.setPlainText(line);
    // Nothing is coloured before the script object is set.
    EXPECT_TRUE(document.firstBlock().layout()->formats().isEmpty());

    highlight.setScriptObject(object.get());
    // The known names are kept in lower case, while the text to be coloured writes "Sin".
    EXPECT_TRUE(highlight.knownNames().contains(QStringLiteral("sin")));
    // The text has not changed since it was loaded, so the line has to be coloured again by hand.
    highlight.rehighlight();

    struct Case
    {
        const char *word;
        int occurrence;
        ScriptHighlight::Format format;
    };
    // The search for a word is case sensitive, so "if" and "then" skip the reserved words in
    // capitals and are found in the comment. Occurrence 1 of "x" is the one at the end of the
    // comment.
    const Case cases[] = {
        {"IF", 0, ScriptHighlight::ReservedWord},  {"Sin", 0, ScriptHighlight::KnownName},
        {"x", 0, ScriptHighlight::Identifier},     {">=", 0, ScriptHighlight::Operator},
        {"1.5", 0, ScriptHighlight::Number},       {":=", 0, ScriptHighlight::Operator},
        {"'it''s'", 0, ScriptHighlight::Literal},  {"// if", 0, ScriptHighlight::Comment},
        {"if", 0, ScriptHighlight::Comment},       {"then", 0, ScriptHighlight::Comment},
        {"x", 1, ScriptHighlight::Comment},
    };
    for (const Case &c : cases) {
        // Starting at -1 makes the first search begin at 0; every further one begins one past the
        // last hit. For "x" with occurrence 1 that is position 7 first, then a search from 8.
        int pos = -1;
        for (int i = 0; i <= c.occurrence; ++i)
            pos = line.indexOf(QString::fromUtf8(c.word), pos + 1);
        ASSERT_GE(pos, 0) << c.word;
        const QTextCharFormat expected = highlight.format(c.format);
        // Every character of the word, so a literal split in two shows.
        for (int i = 0; i < int(qstrlen(c.word)); ++i) {
            const QTextCharFormat got = formatAt(document, pos + i);
            EXPECT_EQ(got.foreground().color().name(), expected.foreground().color().name())
                << c.word << " at " << i;
            EXPECT_EQ(got.fontWeight(), expected.fontWeight()) << c.word << " at " << i;
        }
    }
    // 75 is the value of QFont::Bold on the weight scale from 0 to 99.
    EXPECT_EQ(highlight.format(ScriptHighlight::ReservedWord).fontWeight(), 75);
    EXPECT_EQ(highlight.format(ScriptHighlight::KnownName).foreground().color(), QColor(QStringLiteral("#ab30ab")));
    EXPECT_EQ(highlight.format(ScriptHighlight::Operator).foreground().color(), QColor(100, 0, 0));
}

// ---- re-indentation ----

TEST(EditorHints, LineClassesFromBlockTokens)
{
    auto object = makeScriptObject();
    struct Case
    {
        const char *line;
        int kind;
    };
    // A line gets its class from the balance of its tokens: VAR and END_VAR on one line cancel out
    // and leave it plain. Two closing words still give the single class Closes, and words inside a
    // comment do not count.
    const Case cases[] = {{"IF a THEN", ScriptAlign::Opens},       {"END_IF;", ScriptAlign::Closes},
                          {"else", ScriptAlign::ClosesAndOpens},   {"x := 1;", ScriptAlign::Plain},
                          {"VAR x: INT; END_VAR", ScriptAlign::Plain},
                          {"END_IF; END_FOR;", ScriptAlign::Closes},
                          {"// if a then", ScriptAlign::Plain},    {"FUNCTION f", ScriptAlign::Opens}};
    for (const Case &c : cases)
        EXPECT_EQ(ScriptAlign::classifyLine(object.get(), QString::fromUtf8(c.line)), c.kind) << c.line;
}

TEST(EditorHints, AlignReindentsFromTheBlockStructure)
{
    EditorFixture f;
    ScriptAlign aligner(&f.editor);
    struct Case
    {
        QString text;
        int selectFrom; // line; -1: no selection
        int selectTo;
        QString after;
    };
    // One level is 4 spaces on top of the base. With the opening line at 2 the selected lines go
    // to 6, with it at 3 they go to 7. An empty line inside the range is filled up to its level
    // too, as the 8 spaces in the nested case show.
    const Case cases[] = {
        // else one level out, the lines after it one in.
        {"IF a THEN\nx := 1;\n  ELSE\ny := 2;\n      END_IF;", -1, -1,
         "IF a THEN\n    x := 1;\nELSE\n    y := 2;\nEND_IF;"},
        {"WHILE a DO\nIF b THEN\nx := 1;\n\nEND_IF;\nEND_WHILE;", -1, -1,
         "WHILE a DO\n    IF b THEN\n        x := 1;\n        \n    END_IF;\nEND_WHILE;"},
        // A selection inside a block keeps the block's own indentation as the base.
        {"  IF a THEN\nx := 1;\n\n        y := 2;\n  END_IF;", 1, 3,
         "  IF a THEN\n      x := 1;\n      \n      y := 2;\n  END_IF;"},
        // The nearest non-empty line above gives the base, level and indentation.
        {"   IF a THEN\n\nx := 1;\n   END_IF;", 2, 2, "   IF a THEN\n\n       x := 1;\n   END_IF;"},
        // Only the selected lines change, relative to the line above.
        {"IF a THEN\n  x := 1;\ny := 2;\nEND_IF;", 2, 2, "IF a THEN\n  x := 1;\n  y := 2;\nEND_IF;"},
    };
    for (const Case &c : cases) {
        // With the cursor at 0 and nothing selected, align() works on the whole text.
        f.setText(c.text, 0);
        if (c.selectFrom >= 0) {
            QTextCursor cursor = f.editor.textCursor();
            cursor.setPosition(f.editor.document()->findBlockByNumber(c.selectFrom).position());
            const QTextBlock last = f.editor.document()->findBlockByNumber(c.selectTo);
            // The selection ends at most two characters into the last line, so a partly selected
            // line has to be aligned as well. The block length includes its line break; minus 1
            // keeps the end inside the line, and an empty line gives 0.
            cursor.setPosition(last.position() + qMin(2, last.length() - 1), QTextCursor::KeepAnchor);
            f.editor.setTextCursor(cursor);
        }
        aligner.align();
        EXPECT_EQ(f.editor.toPlainText(), c.after) << qPrintable(c.text);
        // A single undo must bring back the whole text, however many lines were moved.
        f.editor.undo();
        EXPECT_EQ(f.editor.toPlainText(), c.text) << qPrintable(c.text);
    }
}
