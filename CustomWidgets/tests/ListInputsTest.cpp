/*
 * Tests the arrow pair on its own, then the sortable list that uses it. The arrow tests press real
 * buttons and measure real time, so they take seconds. Most move tests skip the buttons and emit
 * the arrows' signals directly, then compare the rows on screen with what the list reports. That
 * difference matters throughout: rows change place, while values, check states and reported
 * indexes stay tied to the order given to setItems. The helpers turn rows, signal arguments and
 * variants into plain lists, so that one comparison covers both content and order.
 */
#include "ListWidgetMulti.h"
#include "SortableListBoxInput.h"
#include "UpDownInput.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Gives n one-letter items from 'A' on, so letters(4) is A, B, C, D. An item's letter therefore
// tells its original index, which the move tests rely on.
QStringList letters(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QString(QChar('A' + i));
    return l;
}

// Reads the texts from top to bottom as displayed, unlike items(), which keeps the original item
// order.
QStringList rowTexts(const SortableListBoxInput& input)
{
    QStringList l;
    for (int r = 0; r < input.listWidget()->count(); ++r)
        l << input.listWidget()->item(r)->text();
    return l;
}

// Takes the first argument of each recorded signal in the order of emission, so a comparison also
// catches a wrong sequence or an extra signal.
QList<int> codes(const QSignalSpy& spy)
{
    QList<int> l;
    for (const auto& args : spy)
        l << args.at(0).toInt();
    return l;
}

QList<int> ints(const QVariant& v)
{
    QList<int> l;
    for (const QVariant& e : v.toList())
        l << e.toInt();
    return l;
}

QList<bool> bools(const QVariant& v)
{
    QList<bool> l;
    for (const QVariant& e : v.toList())
        l << e.toBool();
    return l;
}

void clickRow(SortableListBoxInput& input, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // visualItemRect is in viewport coordinates, so the click must go to the viewport and not to
    // the list itself. The row has to exist and be laid out, which is why tests that click show
    // the input first.
    QListWidget* list = input.listWidget();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(list->item(row)).center());
}

// Asks the arrows for a move, as a click or a held arrow would.
void move(SortableListBoxInput& input, bool up, int step)
{
    // Emitting the signal directly bypasses the buttons and their repeat timer, so steps such as 0
    // or 7 can be tried at will.
    if (up)
        emit input.arrows()->clickedUp(step);
    else
        emit input.arrows()->clickedDown(step);
}

}

TEST(UpDownInput, AClickReportsOneStep)
{
    UpDownInput arrows;
    ASSERT_TRUE(WidgetTest::showAndWait(&arrows));
    const auto buttons = arrows.findChildren<QPushButton*>();
    // The tests address the buttons by position, 0 for up and 1 for down, so a third button or
    // another creation order would break them.
    ASSERT_EQ(buttons.size(), 2);
    QSignalSpy up(&arrows, &UpDownInput::clickedUp);
    QSignalSpy down(&arrows, &UpDownInput::clickedDown);

    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    QTest::qWait(450); // past the repeat delay: nothing more may come
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    QTest::qWait(50);

    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up.at(0).at(0).toInt(), 1);
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down.at(0).at(0).toInt(), 1);
    EXPECT_EQ(arrows.size(), QSize(20, 30));
}

// While the button is held, the steps run 2, 3, 4 and so on up to 10 and then stay at 10; the
// first tick comes no sooner than 300 ms after the press. Releasing sends one more signal that
// repeats the last step.
TEST(UpDownInput, HoldingRepeatsWithGrowingStepsUpToTen)
{
    UpDownInput arrows;
    ASSERT_TRUE(WidgetTest::showAndWait(&arrows));
    QPushButton* downButton = arrows.findChildren<QPushButton*>().at(1);
    QList<int> values;
    QList<qint64> times;
    QElapsedTimer clock;
    QObject::connect(&arrows, &UpDownInput::clickedDown, [&](int v) {
        values << v;
        times << clock.elapsed();
    });

    // Started before the press, so the time of the first tick covers the whole initial delay.
    clock.start();
    QTest::mousePress(downButton, Qt::LeftButton);
    // Held until ten ticks have come, however slowly a loaded machine runs them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return values.size() >= 10; }, 60000));
    // Taken before the release, because the release adds a signal of its own.
    const int whileHeld = values.size();
    QTest::mouseRelease(downButton, Qt::LeftButton);

    // Nine ticks are the fewest that reach the cap, as they run from 2 to 10. Stopping here also
    // keeps times.first() from reading an empty list.
    ASSERT_GE(whileHeld, 9) << "the repeat timer should have fired at least nine times";
    EXPECT_GE(times.first(), 300);
    // Tick 0 gives min(2, 10) = 2, tick 8 gives 10, and tick 9 would be 11 but is capped at 10.
    for (int i = 0; i < whileHeld; ++i)
        EXPECT_EQ(values.at(i), qMin(i + 2, 10)) << "tick " << i;
    ASSERT_EQ(values.size(), whileHeld + 1);
    EXPECT_EQ(values.last(), values.at(whileHeld - 1));
}

TEST(UpDownInput, AsksForASyncThreeSecondsAfterUse)
{
    UpDownInput arrows;
    QSignalSpy sync(&arrows, &UpDownInput::needSync);
    QTest::mouseClick(arrows.findChildren<QPushButton*>().at(0), Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(sync.wait(5000));
    // A 3000 ms timer that fires 5% early ends at 2850 ms; the other 50 ms allow for the clock
    // being started after the click.
    EXPECT_GE(clock.elapsed(), 2800); // coarse Qt timers may fire up to 5% early
    EXPECT_EQ(sync.count(), 1);
}

// A move shifts each selected item by the step, but the step drops to 1 as soon as one selected
// row lies within the first ten rows (moving up) or the last ten (moving down). With rows 0 and 11
// selected and step 3 upwards, A stays at the top and L moves one row, from 11 to 10. In a
// three-row list each row is near the end, so a step of 7 down also becomes 1 and gives BAC.
TEST(SortableListBoxInput, MovesKeepSelectedItemsInOrder)
{
    struct Case {
        const char* name;
        int count;
        QList<int> selected;
        bool up;
        int step;
        QString expected; // rows after the move
    };
    const Case cases[] = {
        {"far from the top moves by the step", 12, {11}, true, 3, QStringLiteral("ABCDEFGHLIJK")},
        {"a selection in the first ten rows forces step 1", 12, {0, 11}, true, 3, QStringLiteral("ABCDEFGHIJLK")},
        {"adjacent rows at the top keep their order", 12, {1, 2}, true, 5, QStringLiteral("BCADEFGHIJKL")},
        {"row 0 cannot move up", 4, {0}, true, 1, QStringLiteral("ABCD")},
        {"far from the bottom moves down by the step", 12, {0}, false, 3, QStringLiteral("BCDAEFGHIJKL")},
        {"a selection in the last ten rows forces step 1", 12, {0, 11}, false, 3, QStringLiteral("BACDEFGHIJKL")},
        {"adjacent rows at the bottom keep their order", 5, {2, 3}, false, 4, QStringLiteral("ABECD")},
        {"a step beyond the list moves nothing", 3, {0}, false, 7, QStringLiteral("BAC")},
        {"a zero step is taken as one", 12, {11}, true, 0, QStringLiteral("ABCDEFGHIJLK")},
    };
    // Each case gets a new input, so neither order nor selection carries over from the one before.
    for (const Case& c : cases) {
        SortableListBoxInput input(true, true);
        input.setItems(letters(c.count));
        for (int r : c.selected)
            input.listWidget()->item(r)->setSelected(true);
        QSignalSpy value(&input, &SortableListBoxInput::valueChanged);
        QSignalSpy order(&input, &SortableListBoxInput::orderChanged);

        move(input, c.up, c.step);
        EXPECT_EQ(rowTexts(input).join(QString()), c.expected) << c.name;
        // One move gives a single code 5 and a single orderChanged, however many items are
        // selected, and also when row 0 has nowhere to go.
        EXPECT_EQ(codes(value), QList<int>{5}) << c.name;
        ASSERT_EQ(order.count(), 1) << c.name;
        EXPECT_EQ(order.at(0).at(0), input.order()) << c.name;
        // At the start row r holds the letter 'A' + r, so the letter finds the same item again
        // wherever it has moved.
        for (int r : c.selected) // the moved items stay selected
            EXPECT_TRUE(input.listWidget()->findItems(QString(QChar('A' + r)), Qt::MatchExactly).first()->isSelected())
                << c.name;
    }
}

// Two steps up take D from ABCD through ABDC to ADBC. Items, checks and check states are still
// listed as A, B, C, D. order() gives the row of each item: A on 0, B on 2, C on 3, D on 1, hence
// {0, 2, 3, 1}.
TEST(SortableListBoxInput, ValuesStayInItemIndexOrderAfterMoves)
{
    SortableListBoxInput input(true, true);
    input.setItems(letters(4));
    input.setCheckedItems({QStringLiteral("D"), QStringLiteral("A")});
    input.listWidget()->item(3)->setSelected(true);
    move(input, true, 1);
    move(input, true, 1);
    ASSERT_EQ(rowTexts(input).join(QString()), QStringLiteral("ADBC"));

    EXPECT_EQ(input.items().toStringList(), letters(4));
    EXPECT_EQ(input.checkedItems(), (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    EXPECT_EQ(bools(input.checkStates()), (QList<bool>{true, false, false, true}));
    EXPECT_EQ(ints(input.order()), (QList<int>{0, 2, 3, 1}));
}

TEST(SortableListBoxInput, UserActionsReportTheirChangeCodes)
{
    SortableListBoxInput input(true, true);
    input.resize(200, 300);
    input.setItems(letters(5));
    ASSERT_TRUE(WidgetTest::showAndWait(&input));
    QSignalSpy value(&input, &SortableListBoxInput::valueChanged);
    QSignalSpy text(&input, &SortableListBoxInput::currentTextChanged);
    // checkedChanged is overloaded, so the spy has to name the version that carries the check
    // states.
    QSignalSpy checked(&input, qOverload<const QVariant&>(&SortableListBoxInput::checkedChanged));

    clickRow(input, 2);
    // mouse release reports the selection, then the click the checks and the selection
    EXPECT_EQ(codes(value), (QList<int>{4, 7, 3, 6, 4, 7}));
    EXPECT_EQ(text.last().at(0).toString(), QStringLiteral("C"));
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, false, true, false, false}));

    value.clear();
    checked.clear();
    // The click before this selected row 2 but left it unchecked, so Space checks it and reports
    // the check codes 3 and 6 without the selection codes 4 and 7.
    QTest::keyClick(input.listWidget(), Qt::Key_Space);
    EXPECT_EQ(codes(value), (QList<int>{3, 6}));
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(bools(checked.at(0).at(0)), (QList<bool>{false, false, true, false, false}));

    value.clear();
    QSignalSpy items(&input, &SortableListBoxInput::itemsChanged);
    input.insertValue(QStringLiteral("F"), false, false);
    EXPECT_EQ(codes(value), QList<int>{0});
    ASSERT_EQ(items.count(), 1);
    EXPECT_EQ(items.at(0).at(0).toStringList(), letters(6));
}

// The first selected row, here row 1, sets the new state for the whole selection: if it is
// checked, all selected rows are unchecked, otherwise all are checked. In the second case rows 2
// and 4 are already checked, yet they stay so because row 1 was not.
TEST(SortableListBoxInput, SpaceChecksOrUnchecksTheSelectionAsTheFirstDecides)
{
    struct Case {
        QList<int> checkedBefore;
        QList<bool> after;
    };
    // rows 1, 2 and 4 are selected; row 3 is not and keeps its state
    const Case cases[] = {
        {{1, 3}, {false, false, false, true, false}},
        {{2, 3, 4}, {false, true, true, true, true}},
        {{}, {false, true, true, false, true}},
    };
    for (const Case& c : cases) {
        SortableListBoxInput input(false, true);
        input.setItems(letters(5));
        QListWidget* list = input.listWidget();
        for (int r : c.checkedBefore)
            list->item(r)->setCheckState(Qt::Checked);
        for (int r : {1, 2, 4})
            list->item(r)->setSelected(true);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_EQ(bools(input.checkStates()), c.after);
    }
}

TEST(SortableListBoxInput, SetItemsKeepsTheCurrentItemIndex)
{
    SortableListBoxInput input(true, false);
    input.setItems(letters(4));
    // Makes row 2 current but not selected, so the selection seen after the next real setItems
    // comes from setItems itself.
    input.listWidget()->setCurrentRow(2, QItemSelectionModel::NoUpdate);

    // A null variant leaves the existing rows alone instead of emptying the list.
    input.setItems(QVariant());
    EXPECT_EQ(rowTexts(input), letters(4));

    input.setItems(QStringList{QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    EXPECT_EQ(input.currentValue(), QStringLiteral("y"));
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, false, true, false}));

    // Index 2 does not exist in a list of one, so there is no current value afterwards.
    input.setItems(QStringList{QStringLiteral("only")});
    EXPECT_EQ(input.currentValue(), QString());
}

// The second argument asks to replace the current item instead of appending, and the third makes
// the new item current. Replacing without a current item adds no row but still sends itemsChanged
// and code 0.
TEST(SortableListBoxInput, InsertValueAppendsOrReplaces)
{
    SortableListBoxInput input(false, true);
    QSignalSpy value(&input, &SortableListBoxInput::valueChanged);
    QSignalSpy items(&input, &SortableListBoxInput::itemsChanged);

    input.insertValue(QStringLiteral("x"), true, false); // no current item: nothing to replace
    EXPECT_EQ(input.listWidget()->count(), 0);
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(codes(value), QList<int>{0});

    input.insertValue(QStringLiteral("a"), false, false);
    input.insertValue(QStringLiteral("b"), false, true);
    EXPECT_EQ(input.currentValue(), QStringLiteral("b"));
    EXPECT_EQ(input.listWidget()->item(1)->checkState(), Qt::Unchecked);
    // Replaces "b", which the previous insert made current, so the list stays at two items.
    input.insertValue(QStringLiteral("c"), true, false);
    EXPECT_EQ(input.items().toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    input.clear();
    EXPECT_EQ(input.listWidget()->count(), 0);
    input.insertValue(QStringLiteral("again"), false, false);
    EXPECT_EQ(input.items().toStringList(), QStringList{QStringLiteral("again")});
}

TEST(SortableListBoxInput, TitlesAreShownValuesAreReported)
{
    SortableListBoxInput input(false, true);
    input.setItems(QStringList{QStringLiteral("lib1"), QStringLiteral("lib2")});
    // Titles are looked up by value; "lib1" has none and shows its value. Checking and reading
    // back still work with values, not titles.
    input.setTitles({{QStringLiteral("lib2"), QStringLiteral("Library two")}});
    EXPECT_EQ(rowTexts(input), (QStringList{QStringLiteral("lib1"), QStringLiteral("Library two")}));
    input.setCheckedItems({QStringLiteral("lib2")});
    EXPECT_EQ(input.checkedItems(), QStringList{QStringLiteral("lib2")});
    EXPECT_EQ(input.items().toStringList(), (QStringList{QStringLiteral("lib1"), QStringLiteral("lib2")}));
}

// The clicks build on each other: the plain click on row 1 sets the anchor, Shift on row 4 selects
// 1 to 4 from there, Ctrl adds row 0, and the last plain click leaves row 5 alone selected.
TEST(SortableListBoxInput, ClicksSelectLikeAFileList)
{
    SortableListBoxInput input(true, false);
    input.resize(200, 300);
    input.setItems(letters(6));
    ASSERT_TRUE(WidgetTest::showAndWait(&input));

    // Shift before any click: the list's own handling alone
    clickRow(input, 3, Qt::ShiftModifier);
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, false, false, true, false, false}));

    clickRow(input, 1);
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, true, false, false, false, false}));
    clickRow(input, 4, Qt::ShiftModifier);
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, true, true, true, true, false}));
    clickRow(input, 0, Qt::ControlModifier);
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{true, true, true, true, true, false}));
    clickRow(input, 5);
    EXPECT_EQ(bools(input.selectionStates()), (QList<bool>{false, false, false, false, false, true}));
}

TEST(SortableListBoxInput, DoubleClickReportsTheItemIndex)
{
    SortableListBoxInput input(true, false);
    input.resize(200, 300);
    input.setItems(letters(3));
    input.listWidget()->item(2)->setSelected(true);
    move(input, true, 1); // C now stands on row 1
    ASSERT_TRUE(WidgetTest::showAndWait(&input));
    QSignalSpy dbl(&input, &SortableListBoxInput::itemDoubleClicked);
    QListWidget* list = input.listWidget();
    const QPoint at = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(dbl.count(), 1);
    // C stands on row 1, but the signal carries its original index 2.
    EXPECT_EQ(dbl.at(0).at(0).toInt(), 2);
}

TEST(SortableListBoxInput, ArrowsFollowTheCurrentItem)
{
    SortableListBoxInput input(true, false);
    input.resize(200, 400);
    input.setItems(letters(8));
    ASSERT_TRUE(WidgetTest::showAndWait(&input));
    QListWidget* list = input.listWidget();
    clickRow(input, 5);
    // The row's centre is mapped from the viewport to the input before it is compared with the
    // arrows' geometry. One pixel of difference is allowed for rounding of the two centres.
    const int centre = list->viewport()->mapTo(&input, list->visualItemRect(list->item(5)).center()).y();
    const int arrowsCentre = input.arrows()->geometry().center().y();
    EXPECT_LE(qAbs(arrowsCentre - centre), 1);
    EXPECT_TRUE(input.arrows()->isVisible());
}
