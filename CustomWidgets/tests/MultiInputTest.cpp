/*
 * Tests two inputs that show several chosen values in a line edit and let the user change them in
 * a modal check list. MultiInput holds numbers, either as a bit mask or as a list of number
 * strings; MultiInputString holds strings with optional titles. Tests set the choices first, then
 * the value, then drive the window through runWindow or whenModal, and finally compare value,
 * shown text and signals. A handler for the window has to be in place before the click that opens
 * it, since that click comes back after the window has closed.
 */
#include "CustomEventsLineEdit.h"
#include "ListWidgetMulti.h"
#include "MultiInput.h"
#include "MultiInputString.h"
#include "SortableListBoxInput.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

namespace {

// Expects the input to contain a line edit; the result of findChild is used without a check for
// null.
QString shown(QWidget* input)
{
    return input->findChild<CustomEventsLineEdit*>()->text();
}

// Searches all nested children for an exact, case-sensitive text and returns null when there is
// none, so "OK" would not find the "Ok" button.
QPushButton* button(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Holds what the window showed when it opened, before a test changes any check.
struct WindowSeen {
    QString title;
    QStringList rows;
    QStringList checked;
};

// Opens the input's window with its "..." button, lets `edit` change the
// check list, then presses `answer` ("Ok" or "Cancel").
WindowSeen runWindow(QWidget* input, const QString& answer, std::function<void(SortableListBoxInput*)> edit = {})
{
    // Filled from inside the modal window and returned after the click below has come back, so the
    // handler may capture these locals by reference.
    WindowSeen seen;
    WidgetTest::whenModal([&](QWidget* dlg) {
        auto* list = dlg->findChild<SortableListBoxInput*>();
        seen.title = dlg->windowTitle();
        for (int r = 0; r < list->listWidget()->count(); ++r)
            seen.rows << list->listWidget()->item(r)->text();
        // Read before the edit runs, so it shows the checks that the input derived from its value.
        seen.checked = list->checkedItems();
        if (edit)
            edit(list);
        QTest::mouseClick(button(dlg, answer), Qt::LeftButton);
    });
    QTest::mouseClick(button(input, QStringLiteral("...")), Qt::LeftButton);
    return seen;
}

void checkOnly(SortableListBoxInput* list, const QStringList& values)
{
    // Replaces the earlier checks instead of adding to them: an input that starts with "one" and
    // gets "two" and "four" ends at 6, not 7.
    list->setCheckedItems(values);
}

}

// A choice is shown when its number and the mask have a bit in common, even if not all its bits
// are set. For mask 5 (binary 101), "one+two" (011) shares bit 1 and is shown, while "two" (010)
// is not. The choice 0 has no bits and matches no mask, and 8 matches none of the choices, so the
// text is empty.
TEST(MultiInput, MaskShowsEveryChoiceSharingABit)
{
    struct Case {
        uint mask;
        QString text;
    };
    const Case cases[] = {
        {5, QStringLiteral("one; one+two; four")},
        {4, QStringLiteral("four")},
        {1, QStringLiteral("one; one+two")},
        {3, QStringLiteral("one; two; one+two")},
        {8, QString()},
        {0, QString()},
    };
    for (const Case& c : cases) {
        MultiInput input(true, QStringLiteral("Flags"), QStringLiteral("Choose flags"));
        input.choices = {{0, QStringLiteral("none")}, {1, QStringLiteral("one")}, {2, QStringLiteral("two")},
            {3, QStringLiteral("one+two")}, {4, QStringLiteral("four")}};
        input.setValues(QVariant(uint(c.mask)));
        EXPECT_EQ(shown(&input), c.text) << c.mask;
    }
}

TEST(MultiInput, SameValueAgainIsSilent)
{
    MultiInput input(true, QString(), QString());
    input.choices = {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}};
    QSignalSpy changed(&input, &MultiInput::valuesChanged);
    input.setValues(QVariant(uint(2)));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), 2u);

    // Changes the text behind the input's back. If the second setValues did its work again, it
    // would overwrite "edited"; the unchanged text shows that an equal value is dropped early.
    input.findChild<CustomEventsLineEdit*>()->setText(QStringLiteral("edited"));
    input.setValues(QVariant(uint(2)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(shown(&input), QStringLiteral("edited"));
}

TEST(MultiInput, ListValueDropsNumbersThatAreNoChoice)
{
    MultiInput input(false, QStringLiteral("Values"), QStringLiteral("Pick"));
    input.choices = {{5, QStringLiteral("five")}, {1, QStringLiteral("one")}, {2, QStringLiteral("two")}};
    // 9 is not among the choices and "x" is not a number, so both are left out. The rest appear by
    // ascending number, not in the order given.
    input.setValues(QStringList{QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("x")});
    EXPECT_EQ(shown(&input), QStringLiteral("one; five"));

    QSignalSpy changed(&input, &MultiInput::valuesChanged);
    const WindowSeen seen = runWindow(&input, QStringLiteral("Ok"));
    EXPECT_EQ(seen.title, QStringLiteral("Pick"));
    EXPECT_EQ(seen.rows, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("five")}));
    EXPECT_EQ(seen.checked, (QStringList{QStringLiteral("one"), QStringLiteral("five")}));
    // Pressing Ok without an edit still reports a change, and the value is then the filtered,
    // sorted list.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(input.value.toStringList(), (QStringList{QStringLiteral("1"), QStringLiteral("5")}));
}

TEST(MultiInput, ConfirmedChecksBecomeTheValue)
{
    struct Case {
        bool isMask;
        QStringList check;
        QVariant expected;
    };
    // In mask mode the checked numbers are combined, 2 + 4 = 6; in list mode they become strings
    // in ascending order, whatever order they were checked in. No checks give 0 or an empty list.
    const Case cases[] = {
        {true, {QStringLiteral("two"), QStringLiteral("four")}, QVariant(uint(6))},
        {true, {}, QVariant(uint(0))},
        {false, {QStringLiteral("four"), QStringLiteral("one")}, QVariant(QStringList{QStringLiteral("1"), QStringLiteral("4")})},
        {false, {}, QVariant(QStringList())},
    };
    for (const Case& c : cases) {
        MultiInput input(c.isMask, QString(), QString());
        input.choices = {{1, QStringLiteral("one")}, {2, QStringLiteral("two")}, {4, QStringLiteral("four")}};
        // Starts from a value that differs from each expected result, so a case cannot pass just
        // because Ok did nothing.
        input.setValues(c.isMask ? QVariant(uint(1)) : QVariant(QStringList{QStringLiteral("2")}));
        runWindow(&input, QStringLiteral("Ok"), [&](SortableListBoxInput* list) { checkOnly(list, c.check); });
        EXPECT_EQ(input.value, c.expected) << c.isMask << " " << c.check.join(',').toStdString();
    }
}

// The window gives back names, and a name has to be turned into one number. With "same" standing
// for both 2 and 4 the result is 2, not 4 and not 6.
TEST(MultiInput, DuplicateNamesMapToTheSmallerValue)
{
    MultiInput input(true, QString(), QString());
    input.choices = {{4, QStringLiteral("same")}, {2, QStringLiteral("same")}, {8, QStringLiteral("other")}};
    runWindow(&input, QStringLiteral("Ok"), [](SortableListBoxInput* list) { checkOnly(list, {QStringLiteral("same")}); });
    EXPECT_EQ(input.value.toUInt(), 2u);
}

TEST(MultiInput, CancelChangesNothing)
{
    MultiInput input(true, QString(), QString());
    input.choices = {{1, QStringLiteral("one")}, {2, QStringLiteral("two")}};
    input.setValues(QVariant(uint(1)));
    QSignalSpy changed(&input, &MultiInput::valuesChanged);
    runWindow(&input, QStringLiteral("Cancel"), [](SortableListBoxInput* list) { checkOnly(list, {QStringLiteral("two")}); });
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(input.value.toUInt(), 1u);
    EXPECT_EQ(shown(&input), QStringLiteral("one"));
}

TEST(MultiInputString, ShowsRawValuesAndChoosesByTitle)
{
    MultiInputString input(QStringLiteral("Libraries"), QStringLiteral("Script libraries"));
    input.choices = QStringList{QStringLiteral("math"), QStringLiteral("io"), QStringLiteral("net")};
    input.titles = {{QStringLiteral("io"), QStringLiteral("Input/output")}};
    QSignalSpy changed(&input, &MultiInputString::valuesChanged);
    // The line edit shows the raw value "io" although it has a title, and it also keeps "gone",
    // which is not among the choices.
    input.setValues({QStringLiteral("io"), QStringLiteral("gone")});
    EXPECT_EQ(shown(&input), QStringLiteral("io; gone"));
    ASSERT_EQ(changed.count(), 1);
    input.setValues({QStringLiteral("io"), QStringLiteral("gone")});
    EXPECT_EQ(changed.count(), 1);

    const WindowSeen seen = runWindow(&input, QStringLiteral("Ok"), [](SortableListBoxInput* list) {
        list->listWidget()->item(2)->setCheckState(Qt::Checked);
    });
    EXPECT_EQ(seen.title, QStringLiteral("Script libraries"));
    EXPECT_EQ(seen.rows, (QStringList{QStringLiteral("math"), QStringLiteral("Input/output"), QStringLiteral("net")}));
    EXPECT_EQ(seen.checked, QStringList{QStringLiteral("io")});
    // "gone" is no choice: it cannot be checked and is lost on Ok
    EXPECT_EQ(input.currentValues(), (QStringList{QStringLiteral("io"), QStringLiteral("net")}));
    // One change came from the first setValues and one from Ok; the repeated setValues added none.
    EXPECT_EQ(changed.count(), 2);
}

TEST(MultiInputString, CancelAndDoubleClick)
{
    // The braces are needed: with round brackets C++ would read this line as the declaration of a
    // function.
    MultiInputString input{QString(), QString()};
    input.choices = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    input.setValues({QStringLiteral("a")});
    QSignalSpy changed(&input, &MultiInputString::valuesChanged);
    QSignalSpy dbl(&input, &MultiInputString::dblClick);

    // Shows that the handler really ran; without it the unchanged value below would prove nothing
    // about Cancel.
    bool opened = false;
    WidgetTest::whenModal([&](QWidget* dlg) {
        opened = true;
        dlg->findChild<SortableListBoxInput*>()->setCheckedItems({QStringLiteral("b")});
        QTest::mouseClick(button(dlg, QStringLiteral("Cancel")), Qt::LeftButton);
    });
    QTest::mouseDClick(input.findChild<CustomEventsLineEdit*>(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_TRUE(opened);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(input.currentValues(), QStringList{QStringLiteral("a")});
}
