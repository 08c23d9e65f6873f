/*
 * Tests the find and replace bar against a real editor. The fixture puts both in one window, and
 * the tests fill the bar's fields, press its buttons and read the selection or the text back from
 * Scintilla. The bar keeps a direction and the last find text between presses, so a run of presses
 * walks through the matches; a click, a new find text or resetSearch starts again from the cursor.
 * Replace All takes its clock and its question through setters, which lets a test simulate a long
 * run. A separate Python script serves as the reference for random texts.
 */
#include "ExpressionEditorResources.h"
#include "ScriptRedactorSci.h"
#include "SearchWidgetPascal.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <random>

namespace {

// A half-open range of byte offsets in the UTF-8 document, not of characters; the two differ as
// soon as the text is Cyrillic.
struct Selection
{
    long start;
    long end;
    bool operator==(const Selection& other) const { return start == other.start && end == other.end; }
};

// Lets a failed comparison print the range, for example [4,7), instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Selection& s)
{
    return out << '[' << s.start << ',' << s.end << ')';
}

// An editor with its bar under it, as a tab page holds them.
class SearchBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        editor = new ScriptRedactorSci(nullptr, nullptr, host.get());
        // Makes the document UTF-8, which the byte offsets computed in the tests rely on.
        editor->setUtf8(true);
        bar = editor->searchWidget;
        ASSERT_NE(bar, nullptr);
        layout->addWidget(editor);
        layout->addWidget(bar);
        host->resize(700, 400);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // The bar starts out explicitly hidden, so showing the window does not bring it up with
        // the rest.
        bar->show();
    }

    void setText(const QString& text, long cursor = 0)
    {
        editor->setText(text);
        // The cursor is a byte offset. Going to it also drops any selection, so the next search
        // starts from exactly there.
        editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, cursor);
    }

    Selection selection() const
    {
        return {editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART),
            editor->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND)};
    }

    static void press(QPushButton* button) { QTest::mousePress(button, Qt::LeftButton); QTest::mouseRelease(button, Qt::LeftButton); }
    void next() { press(bar->nextButton()); }
    void prev() { press(bar->prevButton()); }

    // The window owns everything: the editor is its child and the layout makes the bar one too, so
    // the plain pointers below are valid just as long as it lives.
    std::unique_ptr<QWidget> host;
    ScriptRedactorSci* editor = nullptr;
    SearchWidgetPascal* bar = nullptr;
};

TEST_F(SearchBarTest, LayoutAndTexts)
{
    EXPECT_EQ(bar->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(bar->prevButton()->text(), QStringLiteral("Prev"));
    EXPECT_EQ(bar->nextButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(bar->replaceButton()->text(), QStringLiteral("Replace"));
    // Qt takes a single ampersand in a button text as a shortcut mark; two of them show one.
    EXPECT_EQ(bar->replaceAndFindButton()->text(), QStringLiteral("Replace && Find"));
    EXPECT_EQ(bar->replaceAllButton()->text(), QStringLiteral("Replace All"));
    EXPECT_EQ(bar->closeButton()->text(), QStringLiteral("Close"));
    QStringList labels;
    for (QLabel* label : bar->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Find:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Replace:")));
}

// The Russian module knows every text of the bar, the two-line question too.
TEST(SearchBarTranslation, RussianModuleCoversTheBar)
{
    // The translation is loaded from a resource path, so the resources have to be registered
    // before the load.
    registerExpressionEditorResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/ExpressionEditor/ExpressionEditorDialog.qm")));
    // These texts are lookup keys: each must equal the text in the bar's code letter for letter,
    // or the translator returns nothing.
    const char* sources[] = {"Find:", "Replace:", "Prev", "Next", "Replace", "Replace && Find", "Replace All", "Close",
        "Replace time is too big.\nConinue?"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(translator.translate("SearchWidgetPascal", source).isEmpty());
    }
    EXPECT_EQ(translator.translate("ScriptTabs", "Expression"), QString::fromUtf8("Выражение"));
}

// Next walks the matches after the cursor in any letter case and stops at
// the last one without wrapping; the selection stays on it.
TEST_F(SearchBarTest, NextWalksForwardWithoutWrap)
{
    // The matches lie at 0, 4 and 10. Starting at 2, inside the first, Next can select only the
    // other two.
    setText(QStringLiteral("abc ABC x aBc y"), 2);
    bar->findEdit()->setText(QStringLiteral("abc"));
    next();
    EXPECT_EQ(selection(), (Selection{4, 7}));
    // The direction is 0 with no search in progress, 1 after Next and 2 after Prev.
    EXPECT_EQ(bar->searchDirection(), 1);
    EXPECT_EQ(bar->lastSearchText(), QStringLiteral("abc"));
    next();
    EXPECT_EQ(selection(), (Selection{10, 13}));
    next();
    EXPECT_EQ(selection(), (Selection{10, 13})) << "the match before the cursor is never reached";
    next();
    EXPECT_EQ(selection(), (Selection{10, 13}));
}

TEST_F(SearchBarTest, EmptyFindTextFindsNothing)
{
    setText(QStringLiteral("one two one"));
    bar->findEdit()->setText(QStringLiteral("one"));
    next();
    ASSERT_EQ(selection(), (Selection{0, 3}));
    // The earlier match stays selected; an empty find text must neither move it nor be remembered
    // as the last search.
    bar->findEdit()->clear();
    for (QPushButton* button : {bar->nextButton(), bar->prevButton()}) {
        press(button);
        EXPECT_EQ(selection(), (Selection{0, 3}));
        EXPECT_TRUE(bar->lastSearchText().isEmpty());
    }
}

TEST_F(SearchBarTest, PrevAfterNextSelectsTheMatchBefore)
{
    setText(QStringLiteral("ab ab ab ab"));
    bar->findEdit()->setText(QStringLiteral("AB"));
    next();
    next();
    next();
    // The matches lie at 0, 3, 6 and 9, so three presses end on the third. Prev then goes to 3,
    // not back to the match already selected.
    ASSERT_EQ(selection(), (Selection{6, 8}));
    prev();
    EXPECT_EQ(selection(), (Selection{3, 5}));
    EXPECT_EQ(bar->searchDirection(), 2);
    prev();
    EXPECT_EQ(selection(), (Selection{0, 2}));
    prev();
    EXPECT_EQ(selection(), (Selection{0, 2})) << "no wrap backwards either";
}

TEST_F(SearchBarTest, NewFindTextStartsFromTheCursor)
{
    setText(QStringLiteral("xy ab xy ab xy"));
    bar->findEdit()->setText(QStringLiteral("ab"));
    next();
    ASSERT_EQ(selection(), (Selection{3, 5}));
    bar->findEdit()->setText(QStringLiteral("xy"));
    next();
    // The search for the new text goes on from the selected "ab", which ends at 5, so it finds the
    // "xy" at 6 and not the one at 0.
    EXPECT_EQ(selection(), (Selection{6, 8}));
    EXPECT_EQ(bar->lastSearchText(), QStringLiteral("xy"));
}

// Cyrillic in any letter case, far from the cursor, and a find text longer
// than the pieces the document is read in.
TEST_F(SearchBarTest, FindsCyrillicFarAwayInBothDirections)
{
    // The filler letter occurs in none of the words searched for, so it can give no false match.
    // It takes two bytes, which puts the first word 40000 bytes from the start.
    const QString filler = QString(20000, QChar(0x0436)); // ж
    const QString longWord = QString(3000, QChar(0x0449)) + QString::fromUtf8("Ы"); // щ...Ы
    const QString text = filler + QString::fromUtf8("ПоИсК") + filler + QString::fromUtf8("поиск") + QLatin1Char(' ')
        + longWord + filler;
    // Turns a character index into a byte offset by encoding the text before it. The second word
    // starts at character 40005, which is byte 80010; the space after it is a single byte, so the
    // long word starts at 80021.
    auto bytePos = [&](int index) { return long(text.left(index).toUtf8().size()); };
    const int first = filler.size();
    const int second = first + 5 + filler.size();
    const int third = second + 6;
    setText(text);

    bar->findEdit()->setText(QString::fromUtf8("ПОИСК"));
    next();
    EXPECT_EQ(selection(), (Selection{bytePos(first), bytePos(first + 5)}));
    next();
    EXPECT_EQ(selection(), (Selection{bytePos(second), bytePos(second + 5)}));
    prev();
    EXPECT_EQ(selection(), (Selection{bytePos(first), bytePos(first + 5)}));

    editor->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    // Forgets the search in progress, so that Prev starts from the cursor just moved to the end
    // and not from the last match.
    bar->resetSearch();
    // Each letter has the opposite case to the one in the document, so the match has to ignore
    // case over the whole length of the word.
    bar->findEdit()->setText(QString(3000, QChar(0x0429)) + QString::fromUtf8("ы")); // Щ...ы
    prev();
    EXPECT_EQ(selection(), (Selection{bytePos(third), bytePos(third + longWord.size())}));
    editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, 0);
    bar->resetSearch();
    next();
    EXPECT_EQ(selection(), (Selection{bytePos(third), bytePos(third + longWord.size())}));
}

// A click in the text ends the search in progress: the next Next searches
// from the click, not from the last match.
TEST_F(SearchBarTest, ClickInTextRestartsSearchFromClick)
{
    setText(QStringLiteral("key1 key2 key3 key4"));
    bar->findEdit()->setText(QStringLiteral("key"));
    next();
    next();
    next();
    ASSERT_EQ(selection(), (Selection{10, 13}));

    const long clickPos = 1;
    const int x = int(editor->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, clickPos));
    // The point returned is the top of the line; a few pixels down lands the click inside it.
    const int y = int(editor->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, clickPos)) + 4;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    // Confirms that the click arrived where it was meant to; otherwise the checks below would
    // prove nothing.
    ASSERT_EQ(editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), clickPos);
    EXPECT_EQ(bar->searchDirection(), 0);
    EXPECT_TRUE(bar->lastSearchText().isEmpty());

    next();
    // From position 1 the next match is 5 to 8; going on from the old match would have given 15 to
    // 18.
    EXPECT_EQ(selection(), (Selection{5, 8}));
}

TEST_F(SearchBarTest, ReplaceNeedsSelectionAndReplacement)
{
    struct Case
    {
        const char* name;
        long selStart, selEnd;
        const char* replacement;
        const char* expected;
    };
    // Replace acts on the selection as it is and does not compare it with the find text: selecting
    // just the "b" turns "abc" into "aZZc". Both an empty selection and an empty replacement leave
    // the text alone.
    const Case cases[] = {
        {"no selection", 2, 2, "ZZ", "abc abc"},
        {"empty replacement", 0, 3, "", "abc abc"},
        {"selection replaced", 4, 7, "ZZ", "abc ZZ"},
        {"selection need not match", 1, 2, "ZZ", "aZZc abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(QStringLiteral("abc abc"));
        bar->findEdit()->setText(QStringLiteral("abc"));
        // The selection is set after the text is loaded, since loading and placing the cursor
        // would clear it.
        editor->SendScintilla(QsciScintilla::SCI_SETSEL, c.selStart, c.selEnd);
        bar->replaceEdit()->setText(QString::fromUtf8(c.replacement));
        press(bar->replaceButton());
        EXPECT_EQ(editor->text().toStdString(), c.expected);
    }
}

TEST_F(SearchBarTest, ReplaceAndFindChangesOneMatchPerPress)
{
    setText(QStringLiteral("foo bar FOO"));
    bar->findEdit()->setText(QStringLiteral("foo"));
    bar->replaceEdit()->setText(QStringLiteral("qux"));
    // Nothing is selected at first, so one press has to find the match and replace it as well. The
    // third press finds no match and changes nothing.
    press(bar->replaceAndFindButton());
    EXPECT_EQ(editor->text(), QStringLiteral("qux bar FOO"));
    press(bar->replaceAndFindButton());
    EXPECT_EQ(editor->text(), QStringLiteral("qux bar qux"));
    press(bar->replaceAndFindButton());
    EXPECT_EQ(editor->text(), QStringLiteral("qux bar qux"));

    setText(QStringLiteral("foo foo"));
    bar->resetSearch();
    bar->replaceEdit()->clear();
    press(bar->replaceAndFindButton());
    EXPECT_EQ(editor->text(), QStringLiteral("foo foo"));
    EXPECT_EQ(selection(), (Selection{0, 0})) << "an empty replacement does not even search";
}

TEST_F(SearchBarTest, ReplaceAllOnlyAfterCursor)
{
    // The cursor stands at 4, right before "A.B", so that match counts and the one at 0 does not.
    setText(QStringLiteral("a.b A.B a.b xa.bx"), 4);
    bar->findEdit()->setText(QStringLiteral("A.b"));
    bar->replaceEdit()->clear();
    press(bar->replaceAllButton());
    EXPECT_EQ(editor->text(), QStringLiteral("a.b A.B a.b xa.bx")) << "empty replacement does nothing";

    // The replacement contains the find text, so the search must go on after the inserted text;
    // starting again inside it would never end. The refused attempt before must have left the
    // cursor at 4.
    bar->replaceEdit()->setText(QStringLiteral("[a.b]"));
    press(bar->replaceAllButton());
    EXPECT_EQ(editor->text(), QStringLiteral("a.b [a.b] [a.b] x[a.b]x"));
}

// A read-only editor (the item script panel's) is searched but never changed.
TEST_F(SearchBarTest, ReadOnlyEditorIsNotChanged)
{
    setText(QStringLiteral("ab ab ab"));
    editor->setReadOnly(true);
    bar->findEdit()->setText(QStringLiteral("ab"));
    bar->replaceEdit()->setText(QStringLiteral("c"));
    for (QPushButton* button : {bar->replaceAllButton(), bar->replaceAndFindButton(), bar->replaceButton()})
        press(button);
    EXPECT_EQ(editor->text(), QStringLiteral("ab ab ab"));
    next();
    // The first match, at 0, was already selected by the presses above: they may search in a
    // read-only text but not change it. Next therefore moves on to the second.
    EXPECT_EQ(selection(), (Selection{3, 5}));
}

// A clock that moves 25 s per reading: the deadline runs out every few
// replacements. The question is counted and answered from a script.
TEST_F(SearchBarTest, ReplaceAllAsksEveryMinuteAndNoKeepsWhatWasDone)
{
    const QString text = QStringLiteral("x x x x x x x x x x");
    struct Case
    {
        const char* name;
        // One answer for each question. Reading past the end throws, so a bar that asks too often
        // fails the test instead of running on.
        std::vector<bool> answers;
        int expectedQuestions;
        int expectedReplaced;
    };
    // Readings: start 0, then 25, 50, 75 (>= 60: ask) after each replacement.
    const Case cases[] = {
        {"no at first question", {false}, 1, 3},
        {"yes then no", {true, false}, 2, 6},
        {"yes always", {true, true, true, true}, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(text);
        bar->resetSearch();
        qint64 now = 0;
        // Returns the present value and then moves it on by 25 s, so the first reading is 0. Both
        // functions are set anew in every round because they capture that round's variables.
        bar->setClock([&now] {
            const qint64 reading = now;
            now += 25000;
            return reading;
        });
        int questions = 0;
        bar->setContinueQuestion([&](QWidget* parent) {
            EXPECT_EQ(parent, bar);
            return c.answers.at(size_t(questions++));
        });
        bar->findEdit()->setText(QStringLiteral("x"));
        bar->replaceEdit()->setText(QStringLiteral("y"));
        press(bar->replaceAllButton());
        EXPECT_EQ(questions, c.expectedQuestions);
        EXPECT_EQ(editor->text().count(QLatin1Char('y')), c.expectedReplaced);
        // The letters left over must add up to ten with the replaced ones, so answering no neither
        // undoes nor finishes the work.
        EXPECT_EQ(editor->text().count(QLatin1Char('x')), 10 - c.expectedReplaced);
    }
}

// Without a question seam the warning box asks; its texts are the system's.
TEST_F(SearchBarTest, ReplaceAllDefaultQuestionIsAWarningBoxDefaultNo)
{
    setText(QStringLiteral("x x x x"));
    qint64 now = 0;
    // Successive readings are 70 s apart, so the minute has already run out after the first
    // replacement.
    bar->setClock([&now] { return now += 70000; });
    // An empty function stands for no question seam, which makes the bar open its own message box.
    bar->setContinueQuestion({});
    bar->findEdit()->setText(QStringLiteral("x"));
    bar->replaceEdit()->setText(QStringLiteral("y"));

    QString title, text;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* noButton = nullptr;
    QTimer poll;
    poll.setInterval(10);
    // The box is modal and keeps the button press from returning, so it has to be answered from a
    // timer that runs inside the box's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        // Everything is copied before the click, because the box may be gone once it is answered.
        // The two button pointers are later compared but not followed.
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        noButton = box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    poll.start();
    press(bar->replaceAllButton());
    // Stops the timer even if no box came up, so it cannot answer some later one.
    poll.stop();

    EXPECT_EQ(title, QStringLiteral("QelCFG"));
    EXPECT_EQ(text, QStringLiteral("Replace time is too big.\nConinue?"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(defaultButton, noButton);
    // Answering no keeps the one replacement already made.
    EXPECT_EQ(editor->text(), QStringLiteral("y x x x"));
}

TEST_F(SearchBarTest, EscapeHidesOnlyWithoutModifiers)
{
    // Escape with Shift must leave the bar open; the plain key right after shows that the field
    // does handle Escape.
    QTest::keyClick(bar->findEdit(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(bar->isVisible());
    QTest::keyClick(bar->findEdit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    press(bar->closeButton());
    bar->show();
    press(bar->closeButton());
    EXPECT_FALSE(bar->isVisible()) << "Close acts on press";
}

TEST_F(SearchBarTest, ShowingTheBarFocusesTheFindField)
{
    bar->hide();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    // The focus may arrive with a later event, so the check waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->findEdit()->hasFocus(); }));

    bar->startSearch(QStringLiteral("needle"));
    EXPECT_EQ(bar->findEdit()->text(), QStringLiteral("needle"));
    EXPECT_TRUE(bar->findEdit()->hasFocus());
}

// Replace All against an independent reference: Python's case-insensitive
// re.sub of the escaped find text applied from the cursor on.
TEST_F(SearchBarTest, ReplaceAllMatchesPythonReference)
{
    const QString python = QStringLiteral(SCADA_PYTHON);
    const QString peer = QStringLiteral(SCADA_SOURCE_DIR "/ExpressionEditor/tests/peers/replace_all_reference.py");
    // Without the interpreter there is nothing to compare with, so the test is skipped rather than
    // failed.
    if (!QFile::exists(python))
        GTEST_SKIP() << "no " << python.toStdString();

    // A fixed seed gives the same cases in every run. Plain remainders are used because the
    // standard library's distributions may differ between implementations.
    std::mt19937 random(45);
    // The dot, star and bracket are special in regular expressions and must be taken literally
    // here. Each alphabet ends in a space and a line break, which the find text leaves out.
    const QString alphabets[] = {
        QStringLiteral("abcABC.*( \n"),
        QString::fromUtf8("абвяАБВЯёЁ.* \n"),
    };
    auto pick = [&](const QString& alphabet, int length) {
        QString s;
        for (int i = 0; i < length; ++i)
            s += alphabet.at(int(random() % unsigned(alphabet.size())));
        return s;
    };

    QJsonArray cases;
    for (const QString& alphabet : alphabets) {
        const QString letters = alphabet.left(alphabet.size() - 2); // no blanks in the find text
        for (int n = 0; n < 40; ++n) {
            const QString text = pick(alphabet, 200 + int(random() % 3000));
            const QString find = pick(letters, 1 + int(random() % 3));
            // Shorter, longer and self-containing replacements.
            QString replacement;
            switch (n % 3) {
            case 0: replacement = pick(letters, 1); break;
            case 1: replacement = pick(alphabet, 4 + int(random() % 8)); break;
            // For the find text "aB" this gives "<ABaB>", which holds two new matches; rescanning
            // the inserted text would never finish.
            default: replacement = QLatin1Char('<') + find.toUpper() + find + QLatin1Char('>'); break;
            }
            QJsonObject c;
            c[QStringLiteral("text")] = text;
            c[QStringLiteral("find")] = find;
            c[QStringLiteral("replace")] = replacement;
            // A character index from 0 to the last character; it is turned into bytes when the
            // case is run.
            c[QStringLiteral("cursor")] = int(random() % unsigned(text.size()));
            cases.append(c);
        }
    }

    QProcess process;
    process.start(python, {peer});
    ASSERT_TRUE(process.waitForStarted(30000));
    // All 80 cases go to the script in one batch, so the interpreter is started just once.
    process.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Closing the channel tells the script that its input is complete.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // The results are matched to the cases by index, so the counts must agree before any is read.
    ASSERT_EQ(expected.size(), cases.size());

    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases.at(i).toObject();
        const QString text = c[QStringLiteral("text")].toString();
        const int cursor = c[QStringLiteral("cursor")].toInt();
        SCOPED_TRACE(testing::Message() << "case " << i << " find \"" << c[QStringLiteral("find")].toString().toStdString()
                                        << "\" cursor " << cursor);
        // The editor wants bytes: after two Cyrillic letters and a dot, cursor 3 becomes offset 5.
        setText(text, text.left(cursor).toUtf8().size());
        // The bar is the same for all cases, so what it remembers of the previous search is
        // dropped first.
        bar->resetSearch();
        bar->findEdit()->setText(c[QStringLiteral("find")].toString());
        bar->replaceEdit()->setText(c[QStringLiteral("replace")].toString());
        press(bar->replaceAllButton());
        const QString got = editor->text();
        const QString want = expected.at(i).toString();
        int diff = 0;
        // Finds the first differing character so that the message can show a short piece around
        // it; the texts may run to thousands of characters.
        while (diff < got.size() && diff < want.size() && got.at(diff) == want.at(diff))
            ++diff;
        ASSERT_TRUE(got == want) << "first difference at " << diff << ": got \""
                             << got.mid(qMax(0, diff - 10), 30).toStdString() << "\" expected \""
                             << want.mid(qMax(0, diff - 10), 30).toStdString() << '"';
    }
}

} // namespace
