/*
 * Checks syntax colouring by the style number that Scintilla stores for each byte. A helper joins
 * a ScriptLexer to an editor, forces the loaded text to be coloured and reads styles back by
 * position. The tests go from the keyword list to every reserved word in four spellings, then to
 * short snippets, and last to how much of a long text is coloured before anyone asks.
 */
#include "ScriptLexer.h"
#include "ScriptRedactorSci.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>

namespace {

// An editor with its own lexer; styles the whole text on demand.
struct Styled
{
    // The destructor detaches the lexer while both members still exist; after that the editor goes
    // first, being declared last.
    ScriptLexer lexer;
    ScriptRedactorSci editor{nullptr, nullptr};

    Styled() { editor.setLexer(&lexer); }
    ~Styled() { editor.setLexer(nullptr); }

    void load(const QString& text)
    {
        editor.setText(text);
        // The range from 0 to -1 means the whole document. Without this call the styles read below
        // might not be there yet, since colouring otherwise follows what is shown.
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    }
    int styleAt(int bytePosition)
    {
        return int(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, (unsigned long)bytePosition));
    }
};

TEST(ScriptLexerTest, IsThePascalLexerWithTheScannerWords)
{
    ScriptLexer lexer;
    EXPECT_STREQ(lexer.lexer(), "pascal");
    EXPECT_FALSE(lexer.smartHighlighting());
    EXPECT_EQ(lexer.keywords(2), nullptr);
    const QString set = QString::fromLatin1(lexer.keywords(1));
    // Scintilla's Pascal lexer lowers a word before it looks it up, so an entry with a capital
    // letter would never match.
    EXPECT_EQ(set, set.toLower());
    // Splitting at single spaces must give back the same list in the same order; a doubled space
    // would produce an empty entry and fail.
    EXPECT_EQ(set.split(QLatin1Char(' ')), ScriptLexer::reservedWords());
}

TEST(ScriptLexerTest, EveryReservedWordInAnyCaseIsAKeyword)
{
    const QStringList words = ScriptLexer::reservedWords();
    ASSERT_GT(words.size(), 100);
    for (const char* expected : {"begin", "end_function_block", "var_in_out", "writeln", "read", "write", "add", "mux"})
        EXPECT_TRUE(words.contains(QLatin1String(expected))) << expected;

    const auto capitalised = [](QString w) { w[0] = w[0].toUpper(); return w; };
    // Raises every second letter from the first on, so "begin" becomes "BeGiN".
    const auto alternating = [](QString w) {
        for (int i = 0; i < w.size(); i += 2)
            w[i] = w[i].toUpper();
        return w;
    };
    const std::function<QString(const QString&)> spellings[] = {
        [](const QString& w) { return w; },
        [](const QString& w) { return w.toUpper(); },
        capitalised,
        alternating,
    };

    Styled styled;
    for (const auto& spell : spellings) {
        // "x <word> y;" per line: the word between identifiers.
        QString text;
        QList<int> starts;
        for (const QString& word : words) {
            // The word starts two characters into its line, after "x ". A five-letter word makes a
            // line of 2 + 5 + 4 = 11 characters, so the starts run 2, 13 and so on.
            starts << text.size() + 2;
            text += QStringLiteral("x ") + spell(word) + QStringLiteral(" y;\n");
        }
        styled.load(text);
        for (int i = 0; i < words.size(); ++i) {
            const QString spelled = spell(words[i]);
            for (int k = 0; k < spelled.size(); ++k) {
                ASSERT_EQ(styled.styleAt(starts[i] + k), 9)
                    << spelled.toStdString() << " at " << k;
            }
            EXPECT_EQ(styled.styleAt(starts[i] - 2), 1) << "identifier before " << spelled.toStdString();
        }
    }
}

TEST(ScriptLexerTest, SnippetsCarryTheirStyles)
{
    struct Case { const char* text; const char* part; int style; };
    const Case cases[] = {
        {"counter := 1;", "counter", 1},
        {"asm := 2;", "asm", 1}, // not a reserved word of the script language
        {"endx := 2;", "endx", 1},
        {"x := 1; { note }", "note", 2},
        {"x := 1; (* note *)", "note", 3},
        {"x := 1; // note", "note", 4},
        {"{$define DEBUG}", "define", 5},
        {"(*$define DEBUG*)", "define", 6},
        {"x := 12345;", "12345", 7},
        {"x := 1.5;", "1.5", 7},
        {"x := $FF;", "$FF", 8},
        {"if x then y := 0; end_if;", "then", 9},
        {"s := 'text';", "text", 10},
        {"s := 'open\nx := 1;", "open", 11},
        {"c := #65;", "#65", 12},
        {"x := y + 1;", ":=", 13},
        {"x := y + 1;", "+", 13},
    };
    Styled styled;
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        styled.load(QString::fromLatin1(text));
        // The first occurrence is the one tested, so a snippet must not contain its part any
        // earlier. In the unclosed string, "open" is found at 6, just after the quote.
        const int at = text.indexOf(c.part);
        ASSERT_GE(at, 0) << c.text;
        for (int k = 0; k < int(qstrlen(c.part)); ++k)
            EXPECT_EQ(styled.styleAt(at + k), c.style) << c.text << " / " << c.part << " at " << k;
    }
}

TEST(ScriptLexerTest, StylesOnlyWhatIsShownUntilAsked)
{
    Styled styled;
    styled.editor.resize(400, 300);
    styled.editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&styled.editor));

    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("if x%1 > 0 then y := 'a'; end_if; // line\n").arg(i);
    styled.editor.setText(text);
    // Painting is what triggers the colouring, and grab forces a paint now instead of at some
    // later event.
    styled.editor.grab();
    const long length = styled.editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long styledEnd = styled.editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    EXPECT_GT(styledEnd, 0L);
    // A tenth is about 2000 lines, far more than a window 300 pixels high can show, so the limit
    // does not depend on the font.
    EXPECT_LT(styledEnd, length / 10) << "the whole text was styled at once";
    EXPECT_EQ(styled.styleAt(0), 9);

    // Asked for, the rest is styled too.
    styled.editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    EXPECT_EQ(styled.editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), length);
    // The text ends in "// line" and a line break, so five bytes before the end is the "l" of the
    // last comment.
    EXPECT_EQ(styled.styleAt(int(length) - 5), 4);
}

} // namespace
