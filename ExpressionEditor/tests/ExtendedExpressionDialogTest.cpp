/*
 * Drives one window through language switches, tab changes and diagram edits, then checks which
 * tabs show, which languages it signals and which generated text it keeps. The text area is tab 0
 * and the ladder, function block and chart editors are tabs 1 to 3, built when first needed and
 * then reused. A timer-driven helper answers the modal conversion notice from inside the call that
 * opened it, so that tests do not hang. The notice depends on a flag held for the whole process,
 * so its check runs in a child process. The last test saves a picture of the window.
 */
#include "ExpressionDialogTestSupport.h"
#include "ExtendedExpressionDialog.h"
#include "ScriptTabs.h"

#include "PLCGraphical/PLCGraphicalEditor.h"
#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <QToolBox>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using PLCGraphical::PLCGraphicalEditor;
using PLCGraphical::PLCGraphicalElement;

// Compared for equality with the text of the box, line break included, so a change of wording in
// the window has to be made here too.
const QString NoticeText = QStringLiteral(
    "Converting text code to graphical representation is not yet implemented.\n"
    "You can create graphical program from scratch or edit the text version.");

// Answers each notice box with OK and counts them; marks the boxes it has
// answered, since a later box may take the address of an earlier one.
class NoticeAnswerer
{
public:
    // A modal box runs its own event loop inside the call that opens it, and this timer keeps
    // firing in that loop. That lets the helper press OK while the test is still waiting for, say,
    // setCurrentIndex to return.
    NoticeAnswerer()
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal widget is up and when the active one is not a
            // message box. A box already answered may still be active on a later tick and must not
            // be counted twice.
            if (!box || box->property("answered").toBool())
                return;
            // Marked before the click, so that a tick arriving while the box is closing finds the
            // mark.
            box->setProperty("answered", true);
            ++count;
            // Read before the click, while the box is certain to exist. Only the last box's
            // details are kept; count tells how many there were.
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            // The box must offer OK: button() returns null for a button the box does not have.
            box->button(QMessageBox::Ok)->click();
        });
        poll.start();
    }

    int count = 0;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;

private:
    // The lambda captures this without a context object. That holds because the timer is a member
    // and dies with the helper, so no tick can reach a destroyed one.
    QTimer poll;
};

QStringList tabCaptions(const QTabWidget* tabs)
{
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    return captions;
}

// isTabVisible reports the tab's own setting, not whether it is on screen, so this also works on a
// window that was never shown.
QList<bool> tabsVisible(const QTabWidget* tabs)
{
    QList<bool> visible;
    for (int i = 0; i < tabs->count(); ++i)
        visible << tabs->isTabVisible(i);
    return visible;
}

// Empties the spy after reading it, so each call returns only the languages signalled since the
// previous call. Comparing the whole list also catches a signal sent twice.
QStringList emitted(QSignalSpy& spy)
{
    QStringList languages;
    for (const QList<QVariant>& call : qAsConst(spy))
        languages << call.value(0).toString();
    spy.clear();
    return languages;
}

class ExtendedExpressionDialogTest : public ::testing::Test
{
protected:
    // Once some diagram has produced text, a tab switch may bring up the
    // conversion notice of this process; it is answered, never left open.
    NoticeAnswerer answerer;
    // Declared after the answerer and so destroyed before it: the answerer is still polling while
    // the window is torn down.
    ExtendedExpressionDialog dialog{false};
};

TEST_F(ExtendedExpressionDialogTest, StartsAsThePlainTextWindow)
{
    EXPECT_EQ(dialog.windowTitle(), "Script Editor - Text and Graphical Languages");
    EXPECT_EQ(dialog.size(), QSize(1200, 800));
    EXPECT_FALSE(dialog.modal);
    EXPECT_EQ(dialog.languageTabs, nullptr);
    EXPECT_EQ(dialog.language, "st");
    EXPECT_FALSE(dialog.graphicalEnabled);
    EXPECT_TRUE(dialog.graphicalCode.isEmpty());
    EXPECT_TRUE(dialog.currentGraphicalCode().isEmpty());
    EXPECT_TRUE(dialog.findChildren<PLCGraphicalEditor*>().isEmpty());

    // Switching off what is off, or to the language already set, builds nothing.
    QSignalSpy changed(&dialog, &ExtendedExpressionDialog::languageChanged);
    dialog.setGraphicalEnabled(false);
    dialog.setLanguage(QStringLiteral("st"));
    // Differs from the current language by letter case alone, which must not count as a change.
    dialog.setLanguage(QStringLiteral("ST"));
    EXPECT_EQ(dialog.languageTabs, nullptr);
    EXPECT_EQ(changed.count(), 0);
}

// One window taken through a run of languages; tabs are made once.
TEST_F(ExtendedExpressionDialogTest, SetLanguageSwitchesTabsAndReportsRealChanges)
{
    struct Step
    {
        const char* name;
        const char* language;
        // All the languages signalled by this one step, in order; empty when the language was
        // already set.
        QStringList signalled;
        int current;
        QList<bool> visible;
    };
    const QList<bool> all{true, true, true, true};
    const QList<bool> textOnly{true, false, false, false};
    // The rows form one sequence, each starting from the state the row before it left. The second
    // "LAD" expects no signal because the first already made the language "lad", so reordering
    // rows changes what they should expect.
    const Step steps[] = {
        {"LAD", "lad", {"lad"}, 1, all},
        {"LAD", "lad", {}, 1, all},
        {"lad", "lad", {}, 1, all},
        {"fbd", "fbd", {"fbd"}, 2, all},
        {"st", "st", {"st"}, 0, textOnly},
        {"st", "st", {}, 0, textOnly},
        {"Cfc", "cfc", {"cfc"}, 3, all},
    };
    QSignalSpy changed(&dialog, &ExtendedExpressionDialog::languageChanged);
    QTabWidget* tabs = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dialog.setLanguage(QString::fromLatin1(step.name));
        // Taken after the first step, which builds the tabs. Later steps compare against this
        // pointer, so rebuilt tabs would fail the test.
        if (!tabs)
            tabs = dialog.languageTabs;
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(dialog.languageTabs, tabs);
        EXPECT_EQ(dialog.language, QLatin1String(step.language));
        // The flag is derived from the visible tabs: the "st" rows expect only tab 0, which
        // differs from all, so the flag must be false there.
        EXPECT_EQ(dialog.graphicalEnabled, step.visible == all);
        EXPECT_EQ(emitted(changed), step.signalled);
        EXPECT_EQ(tabs->currentIndex(), step.current);
        EXPECT_EQ(tabsVisible(tabs), step.visible);
    }
    // Counts this one pointer instead of all tab widgets, so other tab widgets inside the window
    // do not matter.
    EXPECT_EQ(dialog.findChildren<QTabWidget*>().count(tabs), 1);
    EXPECT_EQ(dialog.findChildren<PLCGraphicalEditor*>().size(), 3);
    EXPECT_EQ(answerer.count, 0);
}

TEST_F(ExtendedExpressionDialogTest, TabsHoldTheTextAreaAndOneEditorPerLanguage)
{
    ScriptTabs* scriptTabs = dialog.scriptTabs;
    // Fetched before the language is set, because afterwards the central widget is the language
    // tabs and the text area has become a page inside them.
    QWidget* central = dialog.centralWidget();
    dialog.setLanguage(QStringLiteral("LAD"));
    QTabWidget* tabs = dialog.languageTabs;
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(dialog.centralWidget(), tabs);
    EXPECT_EQ(tabCaptions(tabs), (QStringList{"ST (Structured Text)", "LAD (Ladder Diagram)",
                                              "FBD (Function Block Diagram)",
                                              "CFC (Continuous Function Chart)"}));
    // The base window's whole text area, editor tabs included, is tab 0.
    EXPECT_EQ(dialog.textPage, central);
    EXPECT_EQ(tabs->widget(0), central);
    EXPECT_TRUE(central->isAncestorOf(scriptTabs));

    // The order matters: the index is the editor's languageMode, and its tab is one further on, as
    // the text page comes first. The function block editor has mode 1 and sits at tab 2.
    PLCGraphicalEditor* const editors[3] = {dialog.ladEditor, dialog.fbdEditor, dialog.cfcEditor};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        PLCGraphicalEditor* editor = editors[mode];
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(tabs->widget(mode + 1), editor);
        EXPECT_EQ(editor->languageMode, mode);
        EXPECT_EQ(editor->pascalWrapper, nullptr);
        EXPECT_EQ(editor->minimumSize(), QSize(800, 600));
        EXPECT_TRUE(dialog.isAncestorOf(editor));
        // Rails for the ladder only.
        EXPECT_EQ(editor->elements.size(), mode == 0 ? 2 : 0);
        // The graphical tools are off: one disabled notice under "ST".
        ASSERT_NE(editor->toolBox, nullptr);
        ASSERT_EQ(editor->toolBox->count(), 1);
        EXPECT_EQ(editor->toolBox->itemText(0), "ST");
        const QList<QAbstractButton*> buttons = editor->toolBox->widget(0)->findChildren<QAbstractButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.first()->text(), "Graphical editors disabled (ST only)");
        EXPECT_FALSE(buttons.first()->isEnabled());
    }
}

// The main window's order: graphical languages on, then the script's language.
TEST_F(ExtendedExpressionDialogTest, EnablingFirstShowsTheTextTabUntilALanguageIsSet)
{
    QSignalSpy changed(&dialog, &ExtendedExpressionDialog::languageChanged);
    // Enabling builds the tabs and shows them all, but leaves the text page current, so the
    // language stays the same and nothing is signalled.
    dialog.setGraphicalEnabled(true);
    ASSERT_NE(dialog.languageTabs, nullptr);
    EXPECT_EQ(dialog.languageTabs->currentIndex(), 0);
    EXPECT_EQ(tabsVisible(dialog.languageTabs), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(changed.count(), 0);

    dialog.setLanguage(QStringLiteral("fbd"));
    EXPECT_EQ(dialog.languageTabs->currentIndex(), 2);
    EXPECT_EQ(emitted(changed), QStringList{"fbd"});

    // A tab chosen by hand sets the language.
    dialog.languageTabs->setCurrentIndex(3);
    EXPECT_EQ(dialog.language, "cfc");
    EXPECT_EQ(emitted(changed), QStringList{"cfc"});

    // Off again: only the text tab is left, and the language follows it.
    dialog.setGraphicalEnabled(false);
    // Tab 3 was current when it was hidden, so the window has to move back to tab 0 and signal
    // "st".
    EXPECT_EQ(dialog.languageTabs->currentIndex(), 0);
    EXPECT_EQ(tabsVisible(dialog.languageTabs), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(dialog.language, "st");
    EXPECT_EQ(emitted(changed), QStringList{"st"});
}

TEST_F(ExtendedExpressionDialogTest, GeneratedTextReachesTheWindowAndIsKept)
{
    dialog.setLanguage(QStringLiteral("lad"));
    ASSERT_NE(dialog.ladEditor, nullptr);
    EXPECT_TRUE(dialog.graphicalCode.isEmpty());

    dialog.ladEditor->addElement(PLCGraphicalElement::Contact);
    dialog.ladEditor->addElement(PLCGraphicalElement::Coil);
    const QString ladder = dialog.ladEditor->generateProgramCode();
    // Stops here if the ladder gave no text: with an empty string, the comparisons below would
    // pass without showing that anything was delivered.
    ASSERT_TRUE(ladder.contains(QLatin1String("INPUT"))) << ladder.toStdString();
    EXPECT_EQ(dialog.graphicalCode, ladder);
    EXPECT_EQ(dialog.currentGraphicalCode(), ladder);

    // An empty diagram's text replaces nothing; the tabs convert nothing.
    dialog.languageTabs->setCurrentIndex(2);
    EXPECT_TRUE(dialog.fbdEditor->generateProgramCode().isEmpty());
    EXPECT_EQ(dialog.currentGraphicalCode(), ladder);
    // Raised by hand on a diagram with no elements; the ladder's text still has to stand.
    emit dialog.fbdEditor->programChanged();
    EXPECT_EQ(dialog.graphicalCode, ladder);
    dialog.languageTabs->setCurrentIndex(0);
    EXPECT_EQ(dialog.currentGraphicalCode(), ladder);
    EXPECT_EQ(dialog.graphicalCode, ladder);
    EXPECT_EQ(dialog.ladEditor->generateProgramCode(), ladder);

    // The latest text wins.
    dialog.languageTabs->setCurrentIndex(2);
    dialog.fbdEditor->addElement(PLCGraphicalElement::LogicGate);
    const QString blocks = dialog.fbdEditor->generateProgramCode();
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(dialog.graphicalCode, blocks);

    // Nothing is taken while the graphical languages are off.
    dialog.setLanguage(QStringLiteral("st"));
    // Adding an element is enough to deliver text while the languages are on, as the notice test
    // below relies on. Here the function block text must remain.
    dialog.ladEditor->addElement(PLCGraphicalElement::Contact);
    EXPECT_EQ(dialog.graphicalCode, blocks);
}

// The notice comes up once per program run: checked in a process of its own.
TEST(ExtendedExpressionDialogNotice, ShownOncePerProcess)
{
    // Re-executed, not forked: the windows start threads.
    const std::string style = testing::FLAGS_gtest_death_test_style;
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Runs in the child process, where a failed EXPECT would not be recorded by the parent. Faults
    // are therefore collected as strings and the result travels back as the exit code.
    const auto run = [] {
        QStringList faults;
        const auto expect = [&faults](bool ok, const char* what) {
            if (!ok)
                faults << QString::fromLatin1(what);
        };
        expect(!ExtendedExpressionDialog::conversionNoticeShown(), "flag clear at start");
        NoticeAnswerer answerer;
        {
            ExtendedExpressionDialog first(false);
            first.setLanguage(QStringLiteral("lad"));
            first.languageTabs->setCurrentIndex(2);
            first.languageTabs->setCurrentIndex(1);
            expect(answerer.count == 0, "no notice before a diagram produced text");

            first.ladEditor->addElement(PLCGraphicalElement::Contact);
            first.languageTabs->setCurrentIndex(2);
            // Checked straight after the switch, so the box must have been opened and answered
            // before setCurrentIndex returned.
            expect(answerer.count == 1, "notice on the next graphical tab");
            expect(answerer.title == QLatin1String("Graphical Editor"), "notice title");
            expect(answerer.text == NoticeText, "notice text");
            expect(answerer.buttons == QMessageBox::Ok, "OK alone");
            expect(ExtendedExpressionDialog::conversionNoticeShown(), "flag set");

            first.languageTabs->setCurrentIndex(3);
            first.languageTabs->setCurrentIndex(0);
            first.languageTabs->setCurrentIndex(1);
            first.onTextProgramChanged();
            expect(answerer.count == 1, "never again in the same window");
        }
        // The first window is already destroyed by now, so a flag kept in the window object would
        // be lost and the notice would come up again.
        ExtendedExpressionDialog second(false);
        second.setLanguage(QStringLiteral("lad"));
        second.ladEditor->addElement(PLCGraphicalElement::Coil);
        second.languageTabs->setCurrentIndex(3);
        second.onTextProgramChanged();
        expect(answerer.count == 1, "never again in another window");

        if (!faults.isEmpty())
            std::fprintf(stderr, "FAULTS: %s\n", qPrintable(faults.join(QStringLiteral("; "))));
        // _Exit runs no destructors or exit handlers and need not flush streams, so the fault list
        // is flushed first. The second window is never torn down.
        std::fflush(stderr);
        std::_Exit(faults.isEmpty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    testing::FLAGS_gtest_death_test_style = style;
}

// Leaves a PNG of the window with its four tabs, the ladder tab showing.
TEST(ExtendedExpressionDialogScreenshot, WindowWithItsFourTabs)
{
    NoticeAnswerer answerer;
    // The wrapper and the script are handed over as pointers and declared before the dialog, so
    // both outlive it.
    PascalWrapper wrapper;
    DialogScript script(QStringLiteral("Pump"), QStringLiteral("x := 1;\n"));
    ExtendedExpressionDialog dialog(false);
    dialog.setPascalWrapper(&wrapper);
    dialog.setEditedScript(&script);
    dialog.setGraphicalEnabled(true);
    dialog.setLanguage(QStringLiteral("lad"));
    dialog.setTitle(QStringLiteral("Graphical Script Editor - LAD"));
    dialog.showEditor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Placed at the view's centre; moved apart to be seen.
    dialog.ladEditor->addElement(PLCGraphicalElement::Contact);
    // Relies on addElement appending: the ladder starts with its two rails, so the contact just
    // added is the last element.
    dialog.ladEditor->elements.last()->setPos(120, 180);
    dialog.ladEditor->addElement(PLCGraphicalElement::Coil);
    dialog.ladEditor->elements.last()->setPos(260, 180);
    // Lets the pending layout and paint events run before the window is grabbed.
    QCoreApplication::processEvents();

    ASSERT_TRUE(dialog.languageTabs->isVisible());
    EXPECT_EQ(dialog.languageTabs->currentWidget(), dialog.ladEditor);
    EXPECT_TRUE(dialog.ladEditor->isVisible());
    EXPECT_EQ(tabsVisible(dialog.languageTabs), (QList<bool>{true, true, true, true}));

    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/text-and-graphical-window.png");
    // An old picture is removed first, so a failed save cannot leave it there to pass for a new
    // one.
    QFile::remove(file);
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(file, "PNG"));
    dialog.close();
}

} // namespace
