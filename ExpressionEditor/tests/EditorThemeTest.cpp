/*
 * Tests the editor's light and dark colours at two levels, as values read back from Scintilla and
 * as pixels of a grabbed window. A hand-written table holds the expected colours, and expectScheme
 * compares an editor with it after different orders of setLexer and setDarkTheme. A separate test
 * settles which palettes count as dark, and grabEditor carries that decision through to the
 * painted result. Every editor here borrows a lexer that is declared before it and is detached
 * again before either goes out of scope.
 */
#include "EditorTheme.h"
#include "ScriptLexer.h"
#include "ScriptRedactorSci.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <string>

namespace {

// Scintilla keeps colours with red in the lowest byte.
QColor fromScintilla(long value)
{
    // For (45,45,48) Scintilla holds 0x302D2D: the low byte 0x2D is red 45, the middle byte 0x2D
    // green 45 and the high byte 0x30 blue 48.
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

QColor styleBack(ScriptRedactorSci& editor, int style)
{
    return fromScintilla(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, (unsigned long)style));
}

QColor styleFore(ScriptRedactorSci& editor, int style)
{
    return fromScintilla(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, (unsigned long)style));
}

std::string name(const QColor& c)
{
    // Colours are compared as text so that a failure prints the components. Alpha is left out, and
    // an invalid colour reads as (0,0,0), so validity has to be tested before calling this.
    return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

struct ExpectedScheme
{
    // unclosedPaper is the background of style 11 alone; the other lexer styles share paper.
    QColor paper, text, marginBack, marginText, caretLine, unclosedPaper;
    // Styles 0..14; invalid: the lexer's own colour stays.
    QColor styles[15];
};

// The scheme tables, written out independently of the code under test.
ExpectedScheme expected(bool dark)
{
    if (!dark) {
        const QColor t(0, 0, 0), c(0, 128, 0), p(128, 128, 0), n(0, 128, 128), s(163, 21, 21);
        // The position in the inner list is the style number: 2 to 4 take c, 5 and 6 take p, 7 and
        // 8 take n, 10 and 12 take s. The two empty colours stand at 11 and 14, so a new entry
        // must not shift the rest.
        return {QColor(255, 255, 255), t, QColor(220, 220, 220), QColor(90, 90, 90), QColor(240, 240, 210),
            QColor(224, 192, 224), {t, t, c, c, c, p, p, n, n, QColor(0, 0, 200), s, QColor(), s, t, QColor()}};
    }
    const QColor t(212, 212, 212), c(106, 153, 85), p(220, 220, 170), n(181, 206, 168), s(206, 145, 120);
    return {QColor(45, 45, 48), t, QColor(45, 45, 48), QColor(160, 160, 160), QColor(62, 62, 66),
        QColor(90, 60, 90), {t, t, c, c, c, p, p, n, n, QColor(197, 134, 192), s, QColor(), s, t, QColor()}};
}

void expectScheme(ScriptRedactorSci& editor, bool dark, const char* where)
{
    SCOPED_TRACE(std::string(where) + (dark ? " dark" : " light"));
    const ExpectedScheme e = expected(dark);
    // This lexer is never attached to an editor, so its colours for styles 11 and 14 are the
    // defaults that theming has to leave in place.
    ScriptLexer pristine;
    for (int style = 0; style < 15; ++style) {
        const QColor paper = style == 11 ? e.unclosedPaper : e.paper;
        EXPECT_EQ(name(styleBack(editor, style)), name(paper)) << "style " << style;
        const QColor fore = e.styles[style].isValid() ? e.styles[style] : pristine.color(style);
        EXPECT_EQ(name(styleFore(editor, style)), name(fore)) << "style " << style;
    }
    // 32 is Scintilla's default style and 33 its line number style. They belong to the editor, not
    // the lexer, so they are checked outside the loop.
    EXPECT_EQ(name(styleBack(editor, 32)), name(e.paper));
    EXPECT_EQ(name(styleFore(editor, 32)), name(e.text));
    EXPECT_EQ(name(styleBack(editor, 33)), name(e.marginBack));
    EXPECT_EQ(name(styleFore(editor, 33)), name(e.marginText));
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETCARETLINEVISIBLE), 1L);
    EXPECT_EQ(name(fromScintilla(editor.SendScintilla(QsciScintillaBase::SCI_GETCARETLINEBACK))), name(e.caretLine));
    EXPECT_EQ(name(fromScintilla(editor.SendScintilla(QsciScintillaBase::SCI_GETCARETFORE))), name(e.text));
    EXPECT_EQ(editor.darkTheme, dark);
}

TEST(EditorThemeTest, StyleColoursFollowTheTablesInBothSchemes)
{
    for (bool dark : {false, true}) {
        ScriptLexer lexer;
        ScriptRedactorSci editor(nullptr, nullptr);
        editor.setLexer(&lexer);
        editor.setDarkTheme(dark);
        expectScheme(editor, dark, "once");
        // Applying the same scheme again must change nothing, and going to the other scheme and
        // back must leave no colour of the other one behind.
        editor.setDarkTheme(dark);
        expectScheme(editor, dark, "twice");
        editor.setDarkTheme(!dark);
        editor.setDarkTheme(dark);
        expectScheme(editor, dark, "after a switch");
        // Locals are destroyed in reverse order, editor first. Detaching beforehand means neither
        // object is torn down while still tied to the other.
        editor.setLexer(nullptr);
    }
}

TEST(EditorThemeTest, NewLexerTakesTheCurrentScheme)
{
    // A fresh editor is light; a lexer installed later gets the light colours.
    {
        ScriptLexer lexer;
        ScriptRedactorSci editor(nullptr, nullptr);
        editor.setLexer(&lexer);
        expectScheme(editor, false, "fresh editor");
        editor.setLexer(nullptr);
    }
    // Dark applied before any lexer: editor-level colours at once, the style
    // colours when the lexer comes.
    ScriptLexer lexer;
    ScriptRedactorSci editor(nullptr, nullptr);
    editor.setDarkTheme(true);
    EXPECT_EQ(name(styleBack(editor, 32)), name(QColor(45, 45, 48)));
    // paper() is the widget's own record of the background, so it is checked beside the value
    // Scintilla holds for style 32.
    EXPECT_EQ(name(editor.paper()), name(QColor(45, 45, 48)));
    editor.setLexer(&lexer);
    expectScheme(editor, true, "lexer after dark");
    editor.setLexer(nullptr);
}

TEST(EditorThemeTest, DarkIsBaseHsvValueBelow128)
{
    struct Case { QColor base; bool dark; };
    // HSV value is the largest component, so (127,127,127) and (0,0,127) both give 127 and are
    // dark, while 128 is the first light value.
    const Case cases[] = {
        {QColor(255, 255, 255), false},
        {QColor(30, 30, 30), true},
        {QColor(127, 127, 127), true},
        {QColor(128, 128, 128), false},
        {QColor(0, 0, 127), true},
        // HSV value 255, HSL lightness 127: light by the HSV rule.
        {QColor(0, 0, 255), false},
        {QColor(200, 10, 10), false},
    };
    for (const Case& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Base, c.base);
        EXPECT_EQ(EditorTheme::isDark(palette), c.dark) << name(c.base);
        // The same colour is now tested through the application palette; the guard lasts for one
        // case only.
        PaletteGuard guard(c.base);
        EXPECT_EQ(EditorTheme::applicationIsDark(), c.dark) << name(c.base);
    }
}

struct Pixels
{
    QColor paper, caretLine, margin;
};

// An editor themed from the application palette, grabbed; samples the paper
// below the text, the caret line right of its text and the number margin
// below the last line.
Pixels grabEditor(const QColor& base)
{
    // The guard has to exist before applicationIsDark() is asked and stay until the grab is done.
    PaletteGuard guard(base);
    ScriptLexer lexer;
    ScriptRedactorSci editor(nullptr, nullptr);
    editor.setLexer(&lexer);
    editor.setDarkTheme(EditorTheme::applicationIsDark());
    editor.setText(QStringLiteral("begin\n  x := 1;\nend"));
    // Lines count from 0, so this puts the caret on the second line, the one sampled for the caret
    // line colour.
    editor.setCursorPosition(1, 0);
    editor.resize(480, 320);
    editor.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));

    const QImage image = editor.grab().toImage();
    const int lineHeight = int(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL, 0L));
    // Margins 0 and 1 lie left of the number margin, so their widths add up to its left edge.
    int numberMarginLeft = 0;
    for (int margin = 0; margin < 2; ++margin)
        numberMarginLeft += int(editor.SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, (unsigned long)margin));
    // The image covers the whole widget, while the sample points are counted from the viewport,
    // hence the offset.
    const QPoint origin = editor.viewport()->mapTo(&editor, QPoint(0, 0));
    const int vw = editor.viewport()->width();
    const int vh = editor.viewport()->height();

    Pixels p;
    p.paper = image.pixelColor(origin + QPoint(vw * 3 / 4, vh * 3 / 4));
    // One and a half line heights is the middle of the second line: with a height of 16 it is y =
    // 24, inside 16 to 31.
    p.caretLine = image.pixelColor(origin + QPoint(vw * 3 / 4, lineHeight + lineHeight / 2));
    p.margin = image.pixelColor(origin + QPoint(numberMarginLeft + 19, vh * 3 / 4));
    editor.setLexer(nullptr);
    return p;
}

TEST(EditorThemeTest, GrabbedEditorShowsTheSchemeOfThePalette)
{
    const Pixels dark = grabEditor(QColor(30, 30, 30));
    EXPECT_EQ(name(dark.paper), name(QColor(45, 45, 48)));
    EXPECT_EQ(name(dark.caretLine), name(QColor(62, 62, 66)));
    // In the dark scheme margin and paper have the same colour, so only the light grab below tells
    // the two apart.
    EXPECT_EQ(name(dark.margin), name(QColor(45, 45, 48)));

    const Pixels light = grabEditor(QColor(255, 255, 255));
    EXPECT_EQ(name(light.paper), name(QColor(255, 255, 255)));
    EXPECT_EQ(name(light.caretLine), name(QColor(240, 240, 210)));
    // Gainsboro is (220,220,220), the light margin background of the table.
    EXPECT_EQ(name(light.margin), name(QColor("gainsboro")));
}

} // namespace
