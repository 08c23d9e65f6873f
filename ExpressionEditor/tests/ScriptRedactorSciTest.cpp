/*
 * Tests the script editor widget on its own and inside small windows. The first group covers its
 * tie to a script object: the editor registers as a listener, and whichever side dies first must
 * leave the other without a stale pointer. The rest sends key and mouse events and watches the
 * signals, the modified flag, the text and the search bar that the editor creates. The last test
 * moves windows on and off the screen to see when the completion list may open.
 */
#include "ScriptRedactorSci.h"

#include "EditorTestSupport.h"
#include "SearchWidgetPascal.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>

namespace {

TEST(ScriptRedactorSciTest, EditorWithoutScriptRegistersNothing)
{
    auto editor = std::make_unique<ScriptRedactorSci>(nullptr, nullptr);
    EXPECT_EQ(editor->script, nullptr);
    EXPECT_FALSE(editor->modified);
    EXPECT_FALSE(editor->darkTheme);
    ASSERT_NE(editor->searchWidget, nullptr);
    // Being a child of the editor, the bar is deleted with it unless a layout gives it another
    // parent.
    EXPECT_EQ(editor->searchWidget->parent(), editor.get());
    EXPECT_TRUE(editor->searchWidget->isHidden());
}

TEST(ScriptRedactorSciTest, EditorDestroyedFirstUnregisters)
{
    FakeScript script;
    auto editor = std::make_unique<ScriptRedactorSci>(nullptr, &script);
    EXPECT_EQ(editor->script, &script);
    ASSERT_EQ(script.listeners.size(), 1);
    // The cast matters because the listener is a base class of the editor, and its address inside
    // the object may differ from the editor's own.
    EXPECT_EQ(script.listeners.first(), static_cast<ScriptTextListener*>(editor.get()));

    editor.reset();
    EXPECT_TRUE(script.listeners.isEmpty());
    // Exactly one removal: a second would mean that the editor unregisters twice while it is being
    // destroyed.
    EXPECT_EQ(script.calls->removed, 1);
}

TEST(ScriptRedactorSciTest, ScriptDestroyedFirstLeavesEditorUnbound)
{
    // The counters are shared with the fake and outlive it, so removals can still be checked after
    // the script is gone.
    auto calls = std::make_shared<FakeScriptCalls>();
    auto script = std::make_unique<FakeScript>(QString(), calls);
    auto editor = std::make_unique<ScriptRedactorSci>(nullptr, script.get());
    auto other = std::make_unique<ScriptRedactorSci>(nullptr, script.get());
    EXPECT_EQ(calls->added, 2);

    script.reset();
    // The dying script has to tell both listeners, not just the first one in its list.
    EXPECT_EQ(editor->script, nullptr);
    EXPECT_EQ(other->script, nullptr);

    // Destroying the editors must not reach the freed script.
    editor.reset();
    other.reset();
    EXPECT_EQ(calls->removed, 0);
}

TEST(ScriptRedactorSciTest, EveryTextChangeSetsModified)
{
    ScriptRedactorSci editor(nullptr, nullptr);
    editor.setText(QStringLiteral("begin end"));
    EXPECT_TRUE(editor.modified);

    // The flag is cleared by hand because setText has just raised it; otherwise the next check
    // would pass whatever the editor did.
    editor.modified = false;
    editor.setText(QString());
    EXPECT_TRUE(editor.modified) << "clearing the text is a change too";

    // Saving (reading the text) does not clear it; nothing in the editor does.
    editor.modified = false;
    editor.insert(QStringLiteral("x"));
    (void)editor.text();
    EXPECT_TRUE(editor.modified);
}

struct KeyCase
{
    // Becomes the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int saves;
    int searches;
    // QTest gives these key events a text; QScintilla inserts it when the
    // key reaches it, so a changed text means the key was passed on.
    bool reachesScintilla;
};

class ScriptRedactorSciKeys : public ::testing::TestWithParam<KeyCase>
{
};

// Sends one key with one set of modifiers and checks what the editor did with it: emitted a
// signal, swallowed it or passed it on. A shortcut counts only with Control alone, so Ctrl+Shift+S
// must not save.
TEST_P(ScriptRedactorSciKeys, ExactControlShortcuts)
{
    const KeyCase& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new ScriptRedactorSci(nullptr, nullptr, &window);
    layout->addWidget(editor);
    editor->setText(QStringLiteral("abc abd\nab"));
    // The cursor goes after the "ab" of the second line, a prefix of both "abc" and "abd", so a
    // completion request would have words to offer.
    editor->setCursorPosition(1, 2);
    // Loading the text has set the flag; it is cleared so that the check below sees the key's
    // effect alone.
    editor->modified = false;
    window.show();

    QSignalSpy saves(editor, &ScriptRedactorSci::save);
    QSignalSpy searches(editor, &ScriptRedactorSci::search);
    QTest::keyClick(editor, c.key, c.modifiers);

    EXPECT_EQ(saves.count(), c.saves);
    EXPECT_EQ(searches.count(), c.searches);
    EXPECT_EQ(editor->text() != QStringLiteral("abc abd\nab"), c.reachesScintilla) << editor->text().toStdString();
    EXPECT_EQ(editor->modified, c.reachesScintilla);
    EXPECT_FALSE(editor->isListActive()) << "no autocompletion list opened";
}

// Ctrl+Space is the odd row: no signal and no new text, so the editor must swallow it. Ctrl+S
// gives one save and leaves the text alone, while plain S is typed as usual.
INSTANTIATE_TEST_SUITE_P(Keys, ScriptRedactorSciKeys,
    ::testing::Values(
        KeyCase{"CtrlS", Qt::Key_S, Qt::ControlModifier, 1, 0, false},
        KeyCase{"CtrlShiftS", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, true},
        KeyCase{"CtrlAltS", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 0, 0, true},
        KeyCase{"PlainS", Qt::Key_S, Qt::NoModifier, 0, 0, true},
        KeyCase{"CtrlF", Qt::Key_F, Qt::ControlModifier, 0, 1, false},
        KeyCase{"CtrlShiftF", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, true},
        KeyCase{"CtrlSpace", Qt::Key_Space, Qt::ControlModifier, 0, 0, false},
        KeyCase{"PlainSpace", Qt::Key_Space, Qt::NoModifier, 0, 0, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(ScriptRedactorSciTest, CtrlFShowsBarAndFocusesFindOnlyWhenHidden)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new ScriptRedactorSci(nullptr, nullptr, &window);
    layout->addWidget(editor);
    // Adding the bar to this layout makes the window its parent, so it is laid out below the
    // editor and not inside it.
    layout->addWidget(editor->searchWidget);
    editor->searchWidget->hide();
    window.show();
    // A widget has keyboard focus only in the active window, so without this step the focus checks
    // could not succeed.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));

    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(editor->searchWidget->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->searchWidget->findEdit()->hasFocus(); }));

    // Already visible: the focus stays where it was.
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    QSignalSpy searches(editor, &ScriptRedactorSci::search);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_TRUE(editor->searchWidget->isVisible());
    // Lets a postponed focus change take place before the check, which would otherwise pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->hasFocus());
}

// Pixel position of a text position, in viewport coordinates.
QPoint pointOf(ScriptRedactorSci& editor, int position)
{
    // The position comes back as the top left corner of the character; one pixel right and half a
    // line down puts the point inside it, where a click is unambiguous.
    const int x = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(position)));
    const int y = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(position)));
    const int height = int(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL, 0L));
    return QPoint(x + 1, y + height / 2);
}

TEST(ScriptRedactorSciTest, ClickStartsANewSearchFromTheClick)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new ScriptRedactorSci(nullptr, nullptr, &window);
    layout->addWidget(editor);
    layout->addWidget(editor->searchWidget);
    window.resize(500, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The matches start at 0, 8 and 16. Two presses of Next from the start select the first and
    // then the second.
    editor->setText(QStringLiteral("key one key two key three"));
    editor->setCursorPosition(0, 0);
    editor->searchWidget->show();
    editor->searchWidget->findEdit()->setText(QStringLiteral("key"));

    QPushButton* next = editor->searchWidget->nextButton();
    QTest::mousePress(next, Qt::LeftButton);
    QTest::mouseRelease(next, Qt::LeftButton);
    QTest::mousePress(next, Qt::LeftButton);
    QTest::mouseRelease(next, Qt::LeftButton);
    int lineFrom = 0, from = 0, lineTo = 0, to = 0;
    editor->getSelection(&lineFrom, &from, &lineTo, &to);
    ASSERT_EQ(from, 8) << "second match selected";

    // Click before the first match, in "one": the next Next finds the second
    // match again, not the third the running search would give.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(*editor, 5));
    EXPECT_EQ(editor->searchWidget->searchDirection(), 0);
    EXPECT_TRUE(editor->searchWidget->lastSearchText().isEmpty());

    // From the click at 5 the nearest match is 8 to 11; a search still in progress would have gone
    // on to 16.
    QTest::mousePress(next, Qt::LeftButton);
    QTest::mouseRelease(next, Qt::LeftButton);
    editor->getSelection(&lineFrom, &from, &lineTo, &to);
    EXPECT_EQ(from, 8);
    EXPECT_EQ(to, 11);
}

TEST(ScriptRedactorSciTest, DoubleClickEmitsDblClickOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new ScriptRedactorSci(nullptr, nullptr, &window);
    layout->addWidget(editor);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editor->setText(QStringLiteral("alpha beta"));

    QSignalSpy clicks(editor, &ScriptRedactorSci::dblClick);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(*editor, 7));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(*editor, 7));
    EXPECT_EQ(clicks.count(), 1);
    int line = -1, index = -1;
    editor->getCursorPosition(&line, &index);
    // "beta" starts at 6, so the check holds whether the caret stays at the click or moves to the
    // end of the word.
    EXPECT_GE(index, 6) << "QScintilla handled the clicks before";
}

} // namespace

namespace {

// The completion list opens where the word being typed is on a screen, and not at all elsewhere
// (QScintilla would place it through a screen that is not there).
TEST(ScriptRedactorSciTest, CompletionListOpensOnAScreenOrNotAtAll)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    struct Case
    {
        const char* name;
        QPoint at;
        bool listed;
    };
    // The case across the bottom edge has its window on the screen but its second line, where the
    // typing happens, below it. The last case repeats the first to show that the refused ones
    // leave nothing behind.
    const Case cases[] = {
        {"inside", area.topLeft() + QPoint(10, 10), true},
        {"far right", QPoint(area.right() + 5000, area.top() + 10), false},
        {"below", QPoint(area.left() + 10, area.bottom() + 5000), false},
        {"left and above", QPoint(area.left() - 5000, area.top() - 5000), false},
        {"across the bottom edge", QPoint(area.left() + 10, area.bottom() - 5), false}, // its second line is below
        {"inside again", area.topLeft() + QPoint(30, 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(QRect(c.at, QSize(400, 200)));
        auto* layout = new QVBoxLayout(&window);
        // Without layout and editor margins the text begins close to the window's corner, so the
        // place of the word follows from the chosen geometry.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* editor = new ScriptRedactorSci(nullptr, nullptr, &window);
        layout->addWidget(editor);
        editor->setMarginWidth(1, 0);
        editor->setMarginWidth(2, 0);
        editor->setText(QStringLiteral("abc abd\n"));
        editor->setCursorPosition(1, 0);
        window.show();
        // A window outside the screen may never be exposed, so exposure is required only where the
        // list is expected.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || !c.listed);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A);
        // The letter must arrive in every case; only the list depends on the position.
        EXPECT_EQ(editor->text(), QStringLiteral("abc abd\na"));
        EXPECT_EQ(editor->isListActive(), c.listed);
        editor->cancelList();
    }
}

} // namespace
