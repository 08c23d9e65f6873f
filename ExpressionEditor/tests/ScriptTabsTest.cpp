/*
 * Drives a visible ScriptTabs widget with in-memory DialogScript objects and checks the tabs,
 * editors and debug records that result. A test usually loads a script with setScript, acts
 * through simulated keys, signals or direct calls, then compares the widget's members with what
 * the scripts recorded in stored, setTextCalls, compiled and listeners. The fixture gives each
 * test a fresh widget and fresh scripts. Loading alone sets the modified flag, so a test that
 * needs a clean start calls resetUncompiled before it types. Saving and compiling are separate
 * steps here: saveAll stores the text, while resetUncompiled clears the flag.
 */
#include "BreakpointDisplayInterface.h"
#include "ExpressionDialogTestSupport.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"
#include "SearchWidgetPascal.h"

#include "scripts/ScriptTextInterface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using FakeScript = DialogScript;

// Stand-in for the debugger's plain-text editor.
class BreakpointEditor : public QObject, public BreakpointDisplayInterface
{
    Q_OBJECT
public:
    explicit BreakpointEditor(ScriptTextInterface* script)
        : script(script)
    {
    }
    ScriptTextInterface* breakpointScript() const override { return script; }
    // Keeps only the latest arguments and counts the calls, so a test can check both the final
    // picture and that each action caused exactly one refresh.
    void setBreakpoints(int line, const QSet<int>& lines) override
    {
        shownLine = line;
        shownLines = lines;
        ++calls;
    }

    // Not owned. ScriptTabs uses it to find the debug record that a signal from this object is
    // about.
    ScriptTextInterface* script;
    // Differs from -1, the value a debug record holds when it has no current line, so an untouched
    // display can't be mistaken for one that was told "no line".
    int shownLine = -100;
    QSet<int> shownLines;
    int calls = 0;

signals:
    // Has to arrive as a signal: ScriptTabs::breakToggle takes the display to update from the
    // sender, and a direct call changes nothing here.
    void breakToggle(int line);
    void breakClear();
};

class ScriptTabsTest : public ::testing::Test
{
protected:
    // Waits until the window is really exposed, because the tests send keys and check focus. If
    // the wait fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        tabs = std::make_unique<ScriptTabs>();
        tabs->resize(700, 500);
        tabs->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs.get()));
    }
    // Destroys the widget while the fixture's scripts still exist. Scripts local to a test body
    // are already gone by now, which the editors survive by dropping their pointer, as
    // ScriptDestroyedWhileShown checks.
    void TearDown() override { tabs.reset(); }

    // Gives null instead of asserting when there are no editors. Only the main script's editor is
    // in this list; library editors have to be fetched with editorOfTab.
    ScriptRedactorSci* mainEditor() const { return tabs->editors.value(0); }
    // Searches the page's children, so it also reaches the library editors that ScriptTabs leaves
    // out of its own list. The index must be that of an existing tab.
    ScriptRedactorSci* editorOfTab(int index) const { return tabs->widget(index)->findChild<ScriptRedactorSci*>(); }

    // Libraries first: they must outlive the tabs that show them.
    FakeScript libA{QStringLiteral("Lib A"), QStringLiteral("function fa: int32_t;\nend_function;\n"), QStringLiteral("lib_a")};
    FakeScript libB{QStringLiteral("Lib B"), QStringLiteral("var b: int32_t;\n"), QStringLiteral("lib_b")};
    FakeScript main{QStringLiteral("Pump"), QStringLiteral("x := 1;\n")};
    std::unique_ptr<ScriptTabs> tabs;
};

TEST_F(ScriptTabsTest, SetScriptLoadsMarksModifiedButNoTitle)
{
    // Connected before the load, so that the zero count below proves that loading sets the flag
    // silently.
    QSignalSpy changed(tabs.get(), &ScriptTabs::modifiedStateChanged);
    ASSERT_TRUE(tabs->setScript(&main));
    ASSERT_EQ(tabs->count(), 1);
    ASSERT_EQ(tabs->editors.size(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Pump"));
    EXPECT_EQ(mainEditor()->text(), QStringLiteral("x := 1;\n"));
    EXPECT_EQ(mainEditor()->script, &main);
    EXPECT_TRUE(mainEditor()->isUtf8());
    EXPECT_NE(mainEditor()->lexer(), nullptr);
    EXPECT_TRUE(tabs->isModified()) << "loading sets the flag";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(tabs->currentEditor(), mainEditor());
    // The page holds the editor and its search bar under it.
    QLayout* layout = tabs->widget(0)->layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins());
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), mainEditor());
    EXPECT_EQ(layout->itemAt(1)->widget(), mainEditor()->searchWidget);

    // Plays the part of a finished compile: the flag drops with one signal and the script receives
    // the compiled text, but nothing is stored, so setTextCalls stays 0.
    tabs->resetUncompiled();
    EXPECT_FALSE(tabs->isModified());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(main.compiled, QStringList{QStringLiteral("x := 1;\n")});
    EXPECT_EQ(main.setTextCalls, 0);
}

TEST_F(ScriptTabsTest, SameScriptAgainChangesNothing)
{
    ASSERT_TRUE(tabs->setScript(&main));
    QTest::keyClicks(mainEditor(), QStringLiteral("yz"));
    const QString edited = mainEditor()->text();
    // A record planted by hand; it would vanish if the second setScript rebuilt the debug records.
    tabs->debugInfo[&main].breakpoints.insert(3);
    // Becomes null if the editor is deleted, so a replacement editor can't pass for the old one
    // even if it lands at the same address.
    QPointer<ScriptRedactorSci> editor = mainEditor();

    // False means that the script is already shown. The unsaved typing, the title mark and the
    // breakpoints must all survive the call.
    EXPECT_FALSE(tabs->setScript(&main));
    EXPECT_EQ(mainEditor(), editor.data());
    EXPECT_EQ(mainEditor()->text(), edited);
    EXPECT_TRUE(tabs->isModified());
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Pump *"));
    EXPECT_EQ(tabs->debugInfo.value(&main).breakpoints, QSet<int>{3});
}

TEST_F(ScriptTabsTest, EmptyNameOrNoScriptIsCalledExpression)
{
    FakeScript unnamed(QString(), QStringLiteral("1 + 2"));
    ASSERT_TRUE(tabs->setScript(&unnamed));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Expression"));
    QTest::keyClick(mainEditor(), Qt::Key_3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Expression *"));

    // Going from a script to none counts as a change, hence true. One empty tab remains, and
    // unlike a real load it starts unmodified. The digit typed above is dropped without being
    // stored.
    ASSERT_TRUE(tabs->setScript(nullptr));
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Expression"));
    EXPECT_TRUE(mainEditor()->text().isEmpty());
    EXPECT_FALSE(tabs->isModified());
    tabs->saveAll(); // nothing to store into
    EXPECT_EQ(unnamed.setTextCalls, 0);
}

TEST_F(ScriptTabsTest, TypingMarksTheTabOncePerChange)
{
    main.libraries = {&libA};
    ASSERT_TRUE(tabs->setScript(&main));
    // Created after the load, so it counts typing only.
    QSignalSpy changed(tabs.get(), &ScriptTabs::modifiedStateChanged);
    mainEditor()->setFocus();
    QTest::keyClicks(mainEditor(), QStringLiteral("abc"));
    // The signal follows each change of the text, not each change of the flag: the flag was
    // already set by loading, yet three letters give three signals.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Pump *"));
    EXPECT_TRUE(mainEditor()->modified);

    // The library tab shows its text for reading only.
    tabs->setCurrentIndex(1);
    ScriptRedactorSci* library = editorOfTab(1);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->isReadOnly());
    // The keys reach a read-only editor, so the text, the signal count and the title must all stay
    // as they were.
    QTest::keyClicks(library, QStringLiteral("zz"));
    EXPECT_EQ(library->text(), libA.stored);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("lib_a"));
}

TEST_F(ScriptTabsTest, SaveAllDropsMarksButStaysModified)
{
    ASSERT_TRUE(tabs->setScript(&main));
    // Clears the flag set by loading, so the single key below starts from an unmodified state.
    tabs->resetUncompiled();
    QSignalSpy changed(tabs.get(), &ScriptTabs::modifiedStateChanged);
    QTest::keyClick(mainEditor(), Qt::Key_Q);
    ASSERT_EQ(tabs->tabText(0), QStringLiteral("Pump *"));
    ASSERT_EQ(changed.count(), 1);

    tabs->saveAll();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Pump"));
    EXPECT_EQ(main.stored, mainEditor()->text());
    EXPECT_EQ(main.setTextCalls, 1);
    EXPECT_TRUE(tabs->isModified()) << "only a compile clears the flags";
    // Saving leaves the modified state alone, so it sends no signal and the count stays at the 1
    // from typing.
    EXPECT_EQ(changed.count(), 1);

    // Ctrl+S in the editor saves once and types nothing.
    QTest::keyClick(mainEditor(), Qt::Key_W);
    // Taken after the W and before the shortcut, so an "s" inserted by Ctrl+S would show up as a
    // difference.
    const QString typed = mainEditor()->text();
    QTest::keyClick(mainEditor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(main.setTextCalls, 2);
    EXPECT_EQ(main.stored, typed);
    EXPECT_EQ(mainEditor()->text(), typed);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Pump"));
}

TEST_F(ScriptTabsTest, LibraryTabsAreOutOfSavingAndModified)
{
    main.libraries = {&libA, &libB};
    ASSERT_TRUE(tabs->setScript(&main));
    ASSERT_EQ(tabs->count(), 3);
    // The two library tabs add to count() but not to these lists, so 3 tabs go with 1 editor and 1
    // page.
    EXPECT_EQ(tabs->editors.size(), 1);
    EXPECT_EQ(tabs->pages.size(), 1);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("lib_a"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("lib_b"));
    EXPECT_EQ(editorOfTab(1)->text(), libA.stored);
    EXPECT_EQ(editorOfTab(2)->text(), libB.stored);
    EXPECT_EQ(editorOfTab(2)->script, &libB);
    // No search bar on a library page.
    EXPECT_EQ(tabs->widget(1)->layout()->count(), 1);

    tabs->resetUncompiled();
    EXPECT_FALSE(tabs->isModified()) << "the library editors' loading does not count";
    tabs->setCurrentIndex(2);
    // A library tab has no current editor, so callers have to expect null here although a page
    // with text is visible.
    EXPECT_EQ(tabs->currentEditor(), nullptr);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentEditor(), mainEditor());

    tabs->saveAll();
    EXPECT_EQ(libA.setTextCalls + libB.setTextCalls, 0);
    // Still empty although resetUncompiled ran above: compiled text is handed to the main script
    // only.
    EXPECT_TRUE(libA.compiled.isEmpty());
}

// A new script replaces every tab, the library ones too, and the debug
// records; the instruction positions stay until clearDebugInfo.
TEST_F(ScriptTabsTest, NewScriptReplacesTabsAndRecords)
{
    main.libraries = {&libA};
    ASSERT_TRUE(tabs->setScript(&main));
    // The two pointers are checked straight after setScript, with no event loop in between, so the
    // old editors must be deleted at once and not through deleteLater.
    QPointer<ScriptRedactorSci> oldMain = mainEditor();
    QPointer<ScriptRedactorSci> oldLibrary = editorOfTab(1);
    tabs->debugInfo[&main].currentLine = 2;
    tabs->positions.insert(7, ScriptPosition{3, &main});
    // The one listener is the library tab's editor. It has to sign off when it is deleted, or the
    // script would go on notifying a dead object.
    ASSERT_EQ(libA.listeners.size(), 1);

    FakeScript other(QStringLiteral("Valve"), QStringLiteral("y := 2;\n"));
    ASSERT_TRUE(tabs->setScript(&other));
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Valve"));
    EXPECT_TRUE(oldMain.isNull());
    EXPECT_TRUE(oldLibrary.isNull());
    EXPECT_TRUE(main.listeners.isEmpty());
    EXPECT_TRUE(libA.listeners.isEmpty());
    EXPECT_TRUE(tabs->debugInfo.isEmpty());
    EXPECT_EQ(tabs->positions.size(), 1);

    tabs->clearDebugInfo();
    EXPECT_TRUE(tabs->positions.isEmpty());
}

// The script goes first: the editor forgets it and saving skips it.
TEST_F(ScriptTabsTest, ScriptDestroyedWhileShown)
{
    // Held by a unique_ptr so the test can destroy the script while its tab is still open, the
    // reverse of the usual order.
    auto doomed = std::make_unique<FakeScript>(QStringLiteral("Doomed"), QStringLiteral("z := 3;\n"));
    ASSERT_TRUE(tabs->setScript(doomed.get()));
    ASSERT_EQ(doomed->listeners.size(), 1);
    doomed.reset();
    EXPECT_EQ(mainEditor()->script, nullptr);
    QTest::keyClick(mainEditor(), Qt::Key_A);
    // With the script gone the title falls back to the name used for no script, and typing still
    // marks it.
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Expression *"));
    tabs->saveAll();
    tabs->resetUncompiled();
    EXPECT_FALSE(tabs->isModified());
    // True because the tabs now show no script, so main counts as a new one.
    EXPECT_TRUE(tabs->setScript(&main));
}

TEST_F(ScriptTabsTest, ShowPositionSelectsTabAndLine)
{
    main.libraries = {&libA};
    ASSERT_TRUE(tabs->setScript(&main));
    tabs->positions.insert(10, ScriptPosition{5, &main});
    tabs->positions.insert(11, ScriptPosition{2, &libA});
    tabs->positions.insert(12, ScriptPosition{3, nullptr});

    tabs->setCurrentIndex(1);
    // A negative position means that there is nothing to show: it is remembered, but the tab stays
    // and no line is marked.
    tabs->showPosition(-1);
    EXPECT_EQ(tabs->currentPosition, -1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_LT(tabs->debugInfo.value(&main).currentLine, 0);

    tabs->showPosition(11);
    EXPECT_EQ(tabs->currentIndex(), 1) << "library editors are not searched";
    EXPECT_FALSE(tabs->debugInfo.contains(&libA));

    tabs->showPosition(10);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->debugInfo.value(&main).currentLine, 4);
    EXPECT_EQ(tabs->currentPosition, 10);
    // Focus may arrive only after events have been processed, so it is waited for instead of read
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainEditor()->hasFocus(); }));

    tabs->showPosition(12);
    EXPECT_EQ(tabs->debugInfo.value(&main).currentLine, 2) << "a position without a script fits any";
}

TEST_F(ScriptTabsTest, PrepareDebugRecordsKeepsExistingOnes)
{
    ASSERT_TRUE(tabs->setScript(&main));
    tabs->debugInfo[&libB].currentLine = 9; // a record of another script stays
    tabs->prepareDebugRecords();
    ASSERT_TRUE(tabs->debugInfo.contains(&main));
    EXPECT_EQ(tabs->debugInfo.value(&main).currentLine, -1);
    EXPECT_TRUE(tabs->debugInfo.value(&main).breakpoints.isEmpty());
    tabs->debugInfo[&main].breakpoints.insert(1);
    tabs->prepareDebugRecords();
    EXPECT_EQ(tabs->debugInfo.value(&main).breakpoints, QSet<int>{1});
    EXPECT_EQ(tabs->debugInfo.value(&libB).currentLine, 9);
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainEditor()->hasFocus(); }));
}

TEST_F(ScriptTabsTest, BreakpointsToggleMappedLinesAndClear)
{
    // No script is loaded in this test: toggling works on the record found through the display's
    // script and needs no tab.
    BreakpointEditor display(&main);
    QObject::connect(&display, &BreakpointEditor::breakToggle, tabs.get(), &ScriptTabs::breakToggle);
    QObject::connect(&display, &BreakpointEditor::breakClear, tabs.get(), &ScriptTabs::breakClear);
    tabs->debugInfo[&main].lineMap.insert(3, 5);
    tabs->debugInfo[&main].currentLine = 1;

    emit display.breakToggle(3);
    EXPECT_EQ(tabs->debugInfo.value(&main).breakpoints, QSet<int>{5});
    EXPECT_EQ(display.shownLines, QSet<int>{5});
    EXPECT_EQ(display.shownLine, 1);
    emit display.breakToggle(7);
    EXPECT_EQ(display.shownLines, (QSet<int>{5, 7}));
    emit display.breakToggle(5);
    EXPECT_EQ(display.shownLines, QSet<int>{7}) << "the mapped line toggles off";

    emit display.breakClear();
    EXPECT_TRUE(tabs->debugInfo.value(&main).breakpoints.isEmpty());
    EXPECT_TRUE(display.shownLines.isEmpty());
    // Three toggles and one clear, each with a single refresh.
    EXPECT_EQ(display.calls, 4);

    // A plain call without a breakpoint-showing sender is ignored.
    tabs->breakToggle(2);
    EXPECT_EQ(display.calls, 4);
}

// Not a check of looks: PNGs of an editor tab with the search bar, light and
// dark, in the build folder for a person to look at.
TEST_F(ScriptTabsTest, ScreenshotsOfEditorTabWithSearchBar)
{
    const QPalette original = QApplication::palette();
    // Puts the application-wide palette back in the destructor, so this also happens when a fatal
    // assertion leaves the test early.
    struct RestorePalette
    {
        QPalette palette;
        ~RestorePalette() { QApplication::setPalette(palette); }
    } restore{original};

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    FakeScript script(QStringLiteral("Pump control"),
        QStringLiteral("program Pump\nvar\n  level: real;\n  run: bool;\nend_var\n"
                       "// keep the tank between 20 and 80 %\n"
                       "if level > 80.0 then\n  run := true;\nelsif level < 20.0 then\n  run := false;\nend_if;\n"
                       "end_program\n"));
    script.libraries = {&libA};

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = original;
        if (dark) {
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Window, QColor(45, 45, 48));
            palette.setColor(QPalette::WindowText, QColor(220, 220, 220));
            palette.setColor(QPalette::Button, QColor(55, 55, 58));
            palette.setColor(QPalette::ButtonText, QColor(220, 220, 220));
            palette.setColor(QPalette::Text, QColor(220, 220, 220));
        }
        // Set before the tabs are built, so the new editor starts out under the palette that its
        // darkTheme is compared with.
        QApplication::setPalette(palette);
        tabs = std::make_unique<ScriptTabs>();
        tabs->resize(800, 420);
        ASSERT_TRUE(tabs->setScript(&script));
        tabs->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs.get()));
        EXPECT_EQ(mainEditor()->darkTheme, dark);
        QTest::keyClick(mainEditor(), Qt::Key_F, Qt::ControlModifier);
        SearchWidgetPascal* bar = mainEditor()->searchWidget;
        ASSERT_TRUE(bar->isVisible());
        bar->findEdit()->setText(QStringLiteral("level"));
        bar->replaceEdit()->setText(QStringLiteral("tankLevel"));
        QTest::mousePress(bar->nextButton(), Qt::LeftButton);
        QTest::mouseRelease(bar->nextButton(), Qt::LeftButton);
        QApplication::processEvents();

        const QImage image = tabs->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString file = folder + QStringLiteral("/script-tab-search-%1.png").arg(dark ? "dark" : "light");
        // Removes the picture of an earlier run, so a file found afterwards is from this one.
        QFile::remove(file);
        ASSERT_TRUE(image.save(file, "PNG"));
        // The widget goes before the next pass changes the palette, and before the local script is
        // destroyed.
        tabs.reset();
    }
}

} // namespace

#include "ScriptTabsTest.moc"
