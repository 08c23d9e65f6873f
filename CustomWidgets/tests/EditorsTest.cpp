/*
 * Exercises the line edit, combo box and spin boxes by sending them synthetic keys, clicks and
 * events and counting their signals with QSignalSpy. Tests that depend on focus, tooltips or
 * screen geometry first show a window through WidgetTest::showAndWait, while the others work on
 * hidden widgets. Tables of cases cover the text and validation rules, and the popup tests share
 * one helper that returns the popup's rectangle.
 */
#include "CustomEventsComboBox.h"
#include "CustomEventsHexSpinBox.h"
#include "CustomEventsLineEdit.h"
#include "CustomEventsSpinBox.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

TEST(CustomEventsLineEdit, RightArrowMovesCursorInsideTextAndReportsAtTheEnd)
{
    CustomEventsLineEdit edit;
    edit.setText(QStringLiteral("abc"));
    QSignalSpy right(&edit, &CustomEventsLineEdit::rightPressed);

    // Between characters the key is ordinary cursor movement, so no signal is expected.
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(edit.cursorPosition(), 2);
    EXPECT_EQ(right.count(), 0);

    // At position 3 of "abc" the cursor has nowhere to go, which is when the key is reported.
    edit.setCursorPosition(3);
    QTest::keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(edit.cursorPosition(), 3);
    EXPECT_EQ(right.count(), 1);
}

TEST(CustomEventsLineEdit, ReturnIsReportedEvenWhenTheValidatorRejectsTheText)
{
    CustomEventsLineEdit edit;
    // Three digits are required. setText bypasses the validator, so "1" gets in and stays
    // unacceptable.
    edit.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{3}")), &edit));
    edit.setText(QStringLiteral("1"));
    ASSERT_FALSE(edit.hasAcceptableInput());
    QSignalSpy returned(&edit, &QLineEdit::returnPressed);
    QSignalSpy finished(&edit, &QLineEdit::editingFinished);

    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
    // A plain QLineEdit withholds returnPressed while its input is unacceptable, so both counts
    // depend on the widget's own handling. editingFinished must stay silent.
    EXPECT_EQ(returned.count(), 2);
    EXPECT_EQ(finished.count(), 0);
}

TEST(CustomEventsLineEdit, InvalidInputHintShowsOnlyWhenAKeyWasRefused)
{
    struct Case {
        QString hint;
        char key;
        bool tooltip;
        QString textAfter;
    };
    // The cases are a refused key with a hint, a refused key without one, and an accepted key
    // despite a hint.
    const Case cases[] = {
        {QStringLiteral("digits only"), 'x', true, QStringLiteral("1")},
        {QString(), 'x', false, QStringLiteral("1")},
        {QStringLiteral("digits only"), '2', false, QStringLiteral("12")},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* edit = new CustomEventsLineEdit(&window);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->invalidInputHint = c.hint;
        edit->setText(QStringLiteral("1"));
        ASSERT_TRUE(WidgetTest::showAndWait(&window));
        // The tooltip is shared by the whole application, so one left from the previous case would
        // distort the visibility check.
        QToolTip::hideText();
        QTest::qWait(50);

        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->text(), c.textAfter) << c.key;
        EXPECT_EQ(QToolTip::isVisible(), c.tooltip) << c.hint.toStdString() << " " << c.key;
        if (c.tooltip) {
            EXPECT_EQ(QToolTip::text(), c.hint);
        }
        QToolTip::hideText();
    }
}

TEST(CustomEventsLineEdit, EscapeClearsOnlyWhenAsked)
{
    for (bool clear : {true, false}) {
        CustomEventsLineEdit edit;
        edit.clearOnEscape = clear;
        edit.setText(QStringLiteral("value"));
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QTest::keyClick(&edit, Qt::Key_Escape);
        EXPECT_EQ(edit.text(), clear ? QString() : QStringLiteral("value"));
        // Clearing has to go through a normal text change, seen by listeners exactly once.
        EXPECT_EQ(changed.count(), clear ? 1 : 0);
    }
}

TEST(CustomEventsLineEdit, TabIsReportedAndKeepsTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CustomEventsLineEdit(&window);
    // A second focusable widget gives Tab somewhere to go; without it, keeping the focus would
    // prove nothing.
    auto* next = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(next);
    ASSERT_TRUE(WidgetTest::showAndWait(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QSignalSpy right(edit, &CustomEventsLineEdit::rightPressed);

    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(right.count(), 1);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(next->hasFocus());
}

TEST(CustomEventsLineEdit, DoubleClickIsReported)
{
    CustomEventsLineEdit edit;
    edit.setText(QStringLiteral("word"));
    QSignalSpy dbl(&edit, &CustomEventsLineEdit::dblClick);
    QTest::mouseDClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(dbl.count(), 1);
}

TEST(CustomEventsComboBox, KeysAndFocusLossAreReported)
{
    CustomEventsComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    QSignalSpy ret(&combo, &CustomEventsComboBox::returnPressed);
    QSignalSpy right(&combo, &CustomEventsComboBox::rightPressed);
    QSignalSpy lost(&combo, &CustomEventsComboBox::focusLost);

    QTest::keyClick(&combo, Qt::Key_Return);
    QTest::keyClick(&combo, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&combo, Qt::Key_Right);
    // The event is delivered directly, so the test needs neither a shown window nor real focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&combo, &out);

    EXPECT_EQ(ret.count(), 2);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(lost.count(), 1);
}

TEST(CustomEventsComboBox, SetCurrentItemMatchesExactText)
{
    struct Case {
        QString item;
        int expected;
    };
    const Case cases[] = {
        {QStringLiteral("beta"), 1},
        {QStringLiteral("Beta"), 2}, // case-sensitive: the capitalised entry
        {QStringLiteral("gamma"), 0}, // unknown: unchanged
        {QString(), 0},
    };
    for (const Case& c : cases) {
        CustomEventsComboBox combo;
        // The first item added becomes current, so index 0 is what "unchanged" means in the cases.
        combo.addItems({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Beta")});
        combo.setCurrentItem(c.item);
        EXPECT_EQ(combo.currentIndex(), c.expected) << c.item.toStdString();
    }
}

TEST(CustomEventsComboBox, MouseClickSilencesIndexChangeForGood)
{
    CustomEventsComboBox combo;
    QSignalSpy ret(&combo, &CustomEventsComboBox::returnPressed);
    // Invoking by name through the meta-object works whatever access the slot has.
    QMetaObject::invokeMethod(&combo, "indexChange");
    EXPECT_EQ(ret.count(), 1);
    QMetaObject::invokeMethod(&combo, "itemMouseClicked");
    EXPECT_TRUE(combo.itemClickedByMouse);
    QMetaObject::invokeMethod(&combo, "indexChange");
    QMetaObject::invokeMethod(&combo, "indexChange");
    // The count is still 1 after two more calls, so the mouse flag is not used up by the first of
    // them.
    EXPECT_EQ(ret.count(), 1);
}

TEST(CustomEventsComboBox, MetaObjectListsItsOwnMethods)
{
    const QMetaObject* mo = &CustomEventsComboBox::staticMetaObject;
    // methodOffset counts the inherited methods, so the difference covers the signals, slots and
    // invokables the class declares itself. Adding or removing one of them changes this number.
    EXPECT_EQ(mo->methodCount() - mo->methodOffset(), 8);
}

namespace {
QRect popupGeometryAt(const QPoint& windowPos, int comboWidth)
{
    QWidget window;
    // Without a frame the window position is also the combo box's position on screen, so callers
    // can compare coordinates directly.
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* combo = new CustomEventsComboBox(&window);
    for (int i = 0; i < 8; ++i)
        combo->addItem(QStringLiteral("entry number %1 with a long text").arg(i));
    combo->setGeometry(0, 0, comboWidth, 24);
    window.resize(comboWidth, 24);
    window.move(windowPos);
    // EXPECT is used because ASSERT macros cannot appear in a function that returns a value.
    EXPECT_TRUE(WidgetTest::showAndWait(&window));
    combo->showPopup();
    // The view sits inside a separate popup window, whose geometry is read while it is still open.
    const QRect popup = combo->view()->window()->geometry();
    combo->hidePopup();
    return popup;
}
}

TEST(CustomEventsComboBox, PopupOpensBelowWhenItFits)
{
    const QRect popup = popupGeometryAt(QPoint(50, 40), 200);
    // The combo box is 24 high, so the popup starts at y = 64, directly under it.
    EXPECT_EQ(popup.topLeft(), QPoint(50, 40 + 24));
}

TEST(CustomEventsComboBox, PopupStaysOnTheScreenAtTheBottomRight)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // Only about 60 pixels remain to the right for a box 200 wide, and a few below it, so the
    // popup has to shift left and open upwards.
    const QPoint pos(avail.right() - 60, avail.bottom() - 30);
    const QRect popup = popupGeometryAt(pos, 200);
    // Right edge one pixel inside, and the popup ends on the row above the combo box.
    EXPECT_EQ(popup.right(), avail.right() - 1);
    // QRect::bottom() is the last row inside the rectangle, so pos.y() - 1 means touching without
    // overlap.
    EXPECT_EQ(popup.bottom(), pos.y() - 1);
}

TEST(FitComboPopupWidth, FitsTheWidestItemOrKeepsTheComboWidth)
{
    CustomEventsComboBox empty;
    empty.resize(140, 24);
    fitComboPopupWidth(&empty);
    const auto emptyFrames = empty.findChildren<QFrame*>();
    // Guards the loop below, which would pass without checking anything if there were no frames.
    ASSERT_FALSE(emptyFrames.isEmpty());
    for (QFrame* f : emptyFrames)
        EXPECT_EQ(f->width(), 140);

    CustomEventsComboBox wide;
    wide.resize(60, 24);
    const QString longText = QStringLiteral("a rather long entry that is wider than the box");
    wide.addItems({QStringLiteral("x"), longText});
    fitComboPopupWidth(&wide);
    // The widest entry decides, plus a margin of 30 pixels; the short "x" has no influence.
    const int expected = QFontMetrics(wide.font()).horizontalAdvance(longText) + 30;
    for (QFrame* f : wide.findChildren<QFrame*>()) {
        // Equal minimum and maximum show that the width is fixed, not merely suggested.
        EXPECT_EQ(f->minimumWidth(), expected);
        EXPECT_EQ(f->maximumWidth(), expected);
    }

    // An explicit width takes precedence over the measured one.
    fitComboPopupWidth(&wide, 333);
    for (QFrame* f : wide.findChildren<QFrame*>())
        EXPECT_EQ(f->width(), 333);
}

TEST(CustomEventsSpinBox, NavigationKeysAreReported)
{
    CustomEventsSpinBox spin;
    spin.setRange(0, 10);
    spin.setValue(3);
    QSignalSpy right(&spin, &CustomEventsSpinBox::rightPressed);
    QSignalSpy ret(&spin, &CustomEventsSpinBox::returnPressed);
    QTest::keyClick(&spin, Qt::Key_Right);
    QTest::keyClick(&spin, Qt::Key_Return);
    QTest::keyClick(&spin, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&spin, Qt::Key_Up); // the spin box still handles its keys
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(ret.count(), 2);
    // Up raised the value from 3 to 4, so reporting keys does not swallow them.
    EXPECT_EQ(spin.value(), 4);
}

TEST(CustomEventsHexSpinBox, SharesTheMetaObjectOfTheSpinBox)
{
    CustomEventsHexSpinBox hex;
    // The hex box adds no meta-object of its own, so the class name cannot tell it from its base,
    // and its signals are those of the spin box.
    EXPECT_STREQ(hex.metaObject()->className(), "CustomEventsSpinBox");
    EXPECT_EQ(hex.prefix(), QStringLiteral("0x"));
    QSignalSpy right(&hex, &CustomEventsSpinBox::rightPressed);
    QTest::keyClick(&hex, Qt::Key_Right);
    EXPECT_EQ(right.count(), 1);
}

TEST(CustomEventsHexSpinBox, ValidateRewritesAndJudgesTheText)
{
    struct Case {
        QString text;
        int pos;
        QString textAfter;
        int posAfter;
        QValidator::State state;
    };
    // The text may gain a prefix, lose spaces and turn upper case, even when the verdict is
    // Invalid, as with "0xzz". Removing spaces from "0x 1a " shortens it to 4 characters, so
    // position 6 is pulled back to 4. Eight hex digits are accepted although 0xFFFFFFFF exceeds
    // the largest int, while a ninth significant digit is refused.
    const Case cases[] = {
        {QStringLiteral("0x"), 2, QStringLiteral("0x"), 2, QValidator::Intermediate},
        {QStringLiteral("0x 1a "), 6, QStringLiteral("0x1A"), 4, QValidator::Acceptable},
        {QStringLiteral("0xzz"), 4, QStringLiteral("0xZZ"), 4, QValidator::Invalid},
        {QStringLiteral("ff"), 2, QStringLiteral("0xFF"), 2, QValidator::Acceptable},
        {QStringLiteral("0x  "), 4, QStringLiteral("0x  "), 2, QValidator::Intermediate},
        {QStringLiteral("0xFFFFFFFF"), 10, QStringLiteral("0xFFFFFFFF"), 10, QValidator::Acceptable},
        {QStringLiteral("0x1FFFFFFFF"), 11, QStringLiteral("0x1FFFFFFFF"), 11, QValidator::Invalid},
        // the cursor never leaves the text
        {QStringLiteral("   "), 0, QStringLiteral("   "), 0, QValidator::Intermediate},
    };
    CustomEventsHexSpinBox hex;
    for (const Case& c : cases) {
        // validate changes both arguments in place, so it works on copies and the case stays
        // available for the messages.
        QString text = c.text;
        int pos = c.pos;
        EXPECT_EQ(hex.validate(text, pos), c.state) << c.text.toStdString();
        EXPECT_EQ(text, c.textAfter) << c.text.toStdString();
        EXPECT_EQ(pos, c.posAfter) << c.text.toStdString();
    }
}

TEST(CustomEventsHexSpinBox, ConvertsBetweenValueAndHexText)
{
    CustomEventsHexSpinBox hex;
    EXPECT_EQ(hex.textFromValue(255), QStringLiteral("FF"));
    // The sign stands before the magnitude: 26 is 1 * 16 + 10, giving "-1A".
    EXPECT_EQ(hex.textFromValue(-26), QStringLiteral("-1A"));
    EXPECT_EQ(hex.textFromValue(0), QStringLiteral("0"));
    EXPECT_EQ(hex.valueFromText(QStringLiteral("1a")), 26);
    // Text that cannot be read as hex yields 0.
    EXPECT_EQ(hex.valueFromText(QStringLiteral("zz")), 0);

    // setValue clamps to the range, so it has to include 0xBEEF, which is 48879.
    hex.setRange(0, 0xFFFF);
    hex.setValue(0);
    // textFromValue returns bare digits, whereas text() includes the prefix.
    EXPECT_EQ(hex.text(), QStringLiteral("0x0"));
    hex.setValue(0xBEEF);
    EXPECT_EQ(hex.text(), QStringLiteral("0xBEEF"));
}

TEST(CustomEventsHexSpinBox, TypedDigitsBecomeTheValue)
{
    CustomEventsHexSpinBox hex;
    hex.setRange(0, 0xFFFF);
    ASSERT_TRUE(WidgetTest::showAndWait(&hex));
    // A spin box selects its text without the prefix, so typing replaces just the digits.
    hex.selectAll();
    QTest::keyClicks(&hex, QStringLiteral("1f"));
    // Commits the typed text, so the value read next does not depend on focus or Return.
    hex.interpretText();
    EXPECT_EQ(hex.value(), 0x1F);
    EXPECT_EQ(hex.text(), QStringLiteral("0x1F"));

    // A letter outside base 16 is refused and leaves the value.
    QTest::keyClick(&hex, Qt::Key_End);
    QTest::keyClicks(&hex, QStringLiteral("g"));
    hex.interpretText();
    EXPECT_EQ(hex.value(), 0x1F);

    // Above the range, the spin box's own range check applies.
    hex.selectAll();
    // 0x10000 is 65536, one above the maximum of 65535. The check below fixes no exact result,
    // just that the value stays within the range.
    QTest::keyClicks(&hex, QStringLiteral("10000"));
    hex.interpretText();
    EXPECT_LE(hex.value(), 0xFFFF);
}
