/*
 * Tests a set of Qt input widgets and small dialogs by driving them as a user would, with set
 * values, clicks and key strokes, then reading back values, shown text and emitted signals.
 * Dialogs that block inside exec() are answered through whenModal(), which has to be armed before
 * the click or call that opens the dialog, because the answer runs inside the dialog's own event
 * loop. Many tests walk a table of cases or run a cancel pass followed by an accept pass. Where
 * one widget serves all passes, the state left by one is the starting point of the next, so their
 * order matters.
 */
#include "QtPrinters.h"

#include <ColorButton.h>
#include <ColorShiftInput.h>
#include <CustomEventsDoubleSpinBox.h>
#include <EditorDialog.h>
#include <FontButton.h>
#include <HidableTabWidget.h>
#include <InputDialogLimits.h>
#include <TablePopupEditor.h>
#include <TablePopupEditorDialog.h>

#include <definitions/TreeItemConfig.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <limits>
#include <memory>

namespace SpareWidgetsTest {

// Runs `answer` on the next modal dialog of type T once it is open, so a
// test can answer a dialog started with exec(). The dialog is closed when
// `answer` left it open; after a long wait the poll gives up.
template <typename T>
void whenModal(std::function<void(T*)> answer)
{
    // Call this before the statement that opens the dialog, since that statement does not return
    // until the dialog closes. Callers capture locals by reference in `answer`, which works
    // because those locals are still in scope while exec() blocks. The clock is shared with the
    // lambda because this function returns long before the first timeout.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, clock, answer]() {
        // The cast gives null both when no modal widget is open and when the open one is of
        // another type, so the poll simply keeps waiting in either case.
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // elapsed() counts milliseconds, so the wait lasts 60 seconds. The limit matters only
        // while no dialog is found; one found on a late tick is still answered.
        if (!dialog && clock->elapsed() < 60000)
            return;
        // Stopped before `answer` runs, because an answer that processes events could otherwise
        // let the timer fire again and answer the same dialog twice.
        poll->stop();
        // The timer owns the connection whose lambda is running now, so it must not be deleted on
        // the spot; deleteLater() waits until control is back in the event loop.
        poll->deleteLater();
        if (!dialog)
            return;
        answer(dialog);
        // The dialog is read after `answer` returns, so an answer may close it but must not delete
        // it. Rejecting an open dialog is what makes the cancel passes work: their answers just
        // leave the dialog open, and exec() then returns as rejected.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}

QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    // findChildren() also searches nested widgets, so buttons inside a button box or layout
    // container are found. The text comparison is exact and case-sensitive, and the first match
    // wins.
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QVariant table(const QVariantList& headers, const QList<QVariantList>& rows)
{
    // The result is a list of two entries, the headers and the list of rows, which is the shape
    // the table editor and its dialog take and return.
    QVariantList rowList;
    // Each row is wrapped in a QVariant so that it is added as one entry. Appending the bare list
    // would pick the overload that joins lists: {1, 2} and {3, 4} would become four cells instead
    // of two rows.
    for (const QVariantList& row : rows)
        rowList.append(QVariant(row));
    return QVariantList{QVariant(headers), QVariant(rowList)};
}

// ---- ColorShiftInput ---------------------------------------------------------

TEST(SpareWidgets, ColorShiftKeepsSecondColourTheFirstXorTheShift)
{
    ColorShiftInput input;
    EXPECT_EQ(input.shift(), 30);
    // The first colour starts as white, so the second is 0xffffff xor 30 (0x1e): only the low byte
    // changes, 0xff ^ 0x1e = 0xe1.
    EXPECT_EQ(input.secondButton()->color(), QColor("#ffffe1"));
    EXPECT_TRUE(input.firstButton()->text().isEmpty());
    EXPECT_TRUE(input.secondButton()->text().isEmpty());
    QSpinBox* spin = input.findChild<QSpinBox*>();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->singleStep(), 10);
    // The shift is reported as an unsigned QRgb but edited in a signed spin box; the full negative
    // range leaves room for values whose top bit is set.
    EXPECT_EQ(spin->minimum(), std::numeric_limits<int>::min());

    QSignalSpy shifts(&input, &ColorShiftInput::shiftChanged);

    // A new first colour moves the second; the shift stays as it was.
    input.firstButton()->setColor(QColor("#102030"));
    // 0x30 ^ 0x1e = 0x2e in the blue byte; red and green stay because the shift has no bits there.
    EXPECT_EQ(input.secondButton()->color(), QColor("#10202e"));
    EXPECT_EQ(input.shift(), 30);
    EXPECT_EQ(shifts.count(), 0);

    // Choosing the second colour gives the shift, once.
    input.secondButton()->setColor(QColor("#102031"));
    // The shift is worked back from the two colours: 0x102030 ^ 0x102031 = 1. The count of one
    // below also shows that updating the spin box does not report the change a second time.
    EXPECT_EQ(input.shift(), 1);
    EXPECT_EQ(spin->value(), 1);
    ASSERT_EQ(shifts.count(), 1);
    EXPECT_EQ(shifts.at(0).at(0).value<QRgb>(), QRgb(1));
    EXPECT_EQ(input.secondButton()->color(), QColor("#102031"));

    // The spin box sets the shift and the second colour follows, once.
    shifts.clear();
    spin->setValue(0xff);
    EXPECT_EQ(input.shift(), 0xff);
    // 0x30 ^ 0xff = 0xcf, taken against the first colour and not against the previous second
    // colour 0x102031.
    EXPECT_EQ(input.secondButton()->color(), QColor("#1020cf"));
    ASSERT_EQ(shifts.count(), 1);
    EXPECT_EQ(shifts.at(0).at(0).value<QRgb>(), QRgb(0xff));

    // Setting the shift from code reports nothing back.
    shifts.clear();
    input.setShift(0x010000);
    EXPECT_EQ(spin->value(), 0x010000);
    // This shift touches the red byte alone: 0x10 ^ 0x01 = 0x11.
    EXPECT_EQ(input.secondButton()->color(), QColor("#112030"));
    EXPECT_EQ(shifts.count(), 0);
}

// ---- ColorButton -------------------------------------------------------------

TEST(SpareWidgets, ColorButtonNamesItsColourAndEmitsOnANewName)
{
    ColorButton button;
    EXPECT_TRUE(button.isFlat());
    EXPECT_EQ(button.text(), QString("#ffffff"));
    QSignalSpy changes(&button, &ColorButton::colorChanged);

    struct Step {
        QColor color;
        bool hideText;
        QString text;
        QColor palette;
        bool emits;
    };
    const Step steps[] = {
        {QColor("#ffffff"), false, "#ffffff", Qt::white, false}, // the colour it shows
        {QColor(), false, "??????", Qt::white, true},
        {QColor(), false, "??????", Qt::white, false},
        {QColor("#102030"), false, "#102030", QColor("#102030"), true},
        {QColor("#102030"), false, "#102030", QColor("#102030"), false},
        // Hidden text never equals a name: every setting emits.
        {QColor("#102030"), true, "", QColor("#102030"), true},
        {QColor("#102030"), true, "", QColor("#102030"), true},
        {QColor(), true, "", Qt::white, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(ColorButton::colorName(step.color).toStdString() + (step.hideText ? " hidden" : ""));
        // Switched before the spy is cleared, so that a signal caused by the switch itself would
        // not be counted against setColor().
        if (step.hideText != button.hideText())
            button.setHideText(step.hideText);
        changes.clear();
        button.setColor(step.color);
        EXPECT_EQ(button.text(), step.text);
        EXPECT_EQ(button.palette().color(QPalette::Button), step.palette);
        EXPECT_EQ(button.color(), step.color);
        ASSERT_EQ(changes.count(), step.emits ? 1 : 0);
        if (step.emits) {
            EXPECT_EQ(changes.at(0).at(0).value<QColor>(), step.color);
        }
    }
}

// The cancel pass comes first, so the button still holds #102030 when the accept pass checks the
// dialog's starting colour.
TEST(SpareWidgets, ColorButtonTakesTheDialogsChoiceOnlyWhenAccepted)
{
    ColorButton button;
    button.setColor(QColor("#102030"));
    QSignalSpy changes(&button, &ColorButton::colorChanged);

    for (const bool accept : {false, true}) {
        QString title;
        QColor start;
        whenModal<QColorDialog>([&](QColorDialog* dialog) {
            title = dialog->windowTitle();
            start = dialog->currentColor();
            // Set in both passes, so the cancel pass shows that a colour picked in the dialog does
            // not reach the button without acceptance.
            dialog->setCurrentColor(QColor("#abcdef"));
            if (accept)
                dialog->accept();
        });
        button.click();
        EXPECT_EQ(title, QString("Select Color"));
        EXPECT_EQ(start, QColor("#102030"));
        EXPECT_EQ(button.color(), QColor(accept ? "#abcdef" : "#102030"));
        // The spy is not cleared between passes. The total of 1 after the accept pass is right
        // only because the cancel pass added nothing.
        EXPECT_EQ(changes.count(), accept ? 1 : 0);
    }
}

// ---- FontButton --------------------------------------------------------------

TEST(SpareWidgets, FontButtonShowsFamilyAndSizeAndEmitsOnlyForANewFont)
{
    const struct {
        QString family;
        int size;
        QString text;
    } fonts[] = {
        {"Serif", 10, "  Serif;  10  "},
        {"DejaVu Sans Mono", 7, "  DejaVu Sans Mono;  7  "},
    };
    for (const auto& font : fonts)
        EXPECT_EQ(FontButton::fontText(QFont(font.family, font.size)), font.text);

    FontButton button;
    // Before a font is set, the label describes the button's own widget font, which depends on the
    // platform; hence the comparison with fontText() and not with a fixed string.
    EXPECT_EQ(button.text(), FontButton::fontText(button.font()));
    EXPECT_EQ(button.palette().color(QPalette::Button), QColor("#FFFFFF"));
    EXPECT_TRUE(button.autoFillBackground());

    QSignalSpy changes(&button, &FontButton::fontChanged);
    const QFont serif("Serif", 10);
    button.setCurrentFont(serif);
    EXPECT_EQ(button.text(), QString("  Serif;  10  "));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QFont>(), serif);

    // An equal font, even a separate object, changes nothing.
    button.setText("marker");
    button.setCurrentFont(QFont("Serif", 10));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(button.text(), QString("marker"));
}

TEST(SpareWidgets, FontButtonTakesTheDialogsChoiceOnlyWhenAccepted)
{
    FontButton button;
    button.setCurrentFont(QFont("Serif", 10));
    QSignalSpy changes(&button, &FontButton::fontChanged);

    for (const bool accept : {false, true}) {
        QString title;
        QFont chosen;
        whenModal<QFontDialog>([&](QFontDialog* dialog) {
            title = dialog->windowTitle();
            QFont bigger = dialog->currentFont();
            bigger.setPointSize(23);
            dialog->setCurrentFont(bigger);
            // Read back from the dialog and not taken from `bigger`, so the comparison with the
            // button holds even if the dialog settles on a font that differs in some detail from
            // the one requested.
            chosen = dialog->currentFont();
            if (accept)
                dialog->accept();
        });
        button.click();
        EXPECT_EQ(title, QString("Select font"));
        if (accept) {
            EXPECT_EQ(chosen.pointSize(), 23);
            EXPECT_EQ(button.currentFont(), chosen);
            EXPECT_EQ(button.text(), FontButton::fontText(chosen));
        } else {
            EXPECT_EQ(button.currentFont(), QFont("Serif", 10));
        }
        // As the spy runs over both passes, this is a running total: 0 after cancel, then 1 after
        // accept.
        EXPECT_EQ(changes.count(), accept ? 1 : 0);
    }
}

// ---- HidableTabWidget --------------------------------------------------------

TEST(SpareWidgets, HidableTabsComeBackInTheOrderTheyWereAdded)
{
    HidableTabWidget tabs;
    QWidget* pages[3] = {new QWidget, new QWidget, new QWidget};
    const QStringList labels{"zero", "one", "two"};
    for (int i = 0; i < 3; ++i)
        tabs.addTab(pages[i], labels.at(i));

    // The flag alone changes nothing until the refresh.
    tabs.setTabVisible(1, false);
    EXPECT_EQ(tabs.count(), 3);

    // The steps build on one another. After the first, the tabs are pages 0 and 2, with page 2 at
    // tab position 1; hiding recorded index 2 must then remove that tab and leave page 0 alone.
    const struct {
        int index;
        bool visible;
        QList<int> shown; // recorded indexes, in tab order
    } steps[] = {
        {1, false, {0, 2}},
        // Index 1 is still the second page added, not the tab now at 1.
        {2, false, {0}},
        {1, true, {0, 1}},
        {2, true, {0, 1, 2}},
        {0, false, {1, 2}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        tabs.setTabVisible(step.index, step.visible);
        tabs.refreshTabs();
        // An assertion, not an expectation, because the loop below reads tab positions up to the
        // expected size.
        ASSERT_EQ(tabs.count(), step.shown.size());
        for (int t = 0; t < step.shown.size(); ++t) {
            EXPECT_EQ(tabs.widget(t), pages[step.shown.at(t)]);
            EXPECT_EQ(tabs.tabText(t), labels.at(step.shown.at(t)));
        }
    }

    // A hidden page stays owned by the widget; a deleted one is left out.
    tabs.setTabVisible(0, true);
    delete pages[1];
    tabs.refreshTabs();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.widget(0), pages[0]);
    EXPECT_EQ(tabs.widget(1), pages[2]);
}

// ---- TablePopupEditor --------------------------------------------------------

TEST(SpareWidgets, TablePopupEditorShowsRowsAndKeepsValuesOfOtherShapes)
{
    // Text is produced only for a list of exactly two entries whose second is a list of rows that
    // are lists themselves. Any other value shows as empty text but comes back unchanged from
    // getValue(). In "headers only" the explicit QVariant makes the headers the single entry of an
    // outer list; without it the braces could be read as a copy of the inner list.
    const struct {
        const char* name;
        QVariant value;
        QString text;
    } cases[] = {
        {"two rows", table({"a", "b"}, {{1, 2}, {3, 4}}), "(1; 2) (3; 4)"},
        {"text cells", table({"a"}, {{"x y"}, {QString()}}), "(x y) ()"},
        {"no rows", table({"a"}, {}), ""},
        {"headers only", QVariantList{QVariant(QVariantList{"a"})}, ""},
        {"three entries", QVariantList{QVariantList{"a"}, QVariantList{}, QVariantList{}}, ""},
        {"row not a list", QVariantList{QVariantList{"a"}, QVariantList{5}}, ""},
        {"rows not a list", QVariantList{QVariantList{"a"}, QString("(1; 2)")}, ""},
        {"text", QString("(1; 2)"), ""},
        {"none", QVariant(), ""},
    };
    TablePopupEditor editor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect empty text, so old text is planted first to prove that setValue()
        // clears it and does not merely leave the line untouched.
        editor.lineEdit()->setText("stale");
        editor.setValue(c.value);
        EXPECT_EQ(editor.lineEdit()->text(), c.text);
        EXPECT_EQ(editor.asString(), c.text);
        EXPECT_EQ(editor.getValue(), c.value);
    }
}

TEST(SpareWidgets, TablePopupEditorTakesTheEditedTableOnlyWhenAccepted)
{
    // Declared before the editor, which is given only its address, so that it is destroyed after
    // the editor.
    QStyledItemDelegate delegate;
    TablePopupEditor editor(nullptr, "Limits");
    editor.setDelegate(&delegate);
    const QVariant start = table({"low", "high"}, {{1, 2}, {3, 4}});
    editor.setValue(start);
    QToolButton* more = editor.findChild<QToolButton*>();
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), QString("..."));
    EXPECT_EQ(more->width(), 25);

    for (const bool accept : {false, true}) {
        QString title;
        QAbstractItemDelegate* used = nullptr;
        QStringList headers;
        whenModal<TablePopupEditorDialog>([&](TablePopupEditorDialog* dialog) {
            title = dialog->windowTitle();
            used = dialog->view()->itemDelegate();
            QAbstractItemModel* model = dialog->view()->model();
            for (int c = 0; c < model->columnCount(); ++c)
                headers << model->headerData(c, Qt::Horizontal).toString();
            // Changes the 3 in the second row to 9 directly in the model. On cancel this edit has
            // to be dropped, which also leaves the accept pass starting from the same table.
            model->setData(model->index(1, 0), 9);
            if (accept)
                dialog->accept();
        });
        more->click();
        EXPECT_EQ(title, QString("Limits"));
        EXPECT_EQ(used, &delegate);
        EXPECT_EQ(headers, QStringList({"low", "high"}));
        if (accept) {
            EXPECT_EQ(editor.lineEdit()->text(), QString("(1; 2) (9; 4)"));
            EXPECT_EQ(editor.getValue(), table({"low", "high"}, {{1, 2}, {9, 4}}));
        } else {
            EXPECT_EQ(editor.getValue(), start);
        }
    }
}

// A view may drop its cell editor while the editor's dialog is open.
TEST(SpareWidgets, TablePopupEditorGoneWhileItsDialogIsOpen)
{
    auto* editor = new TablePopupEditor;
    QPointer<TablePopupEditor> watch(editor);
    editor->setValue(table({"low"}, {{1}}));
    // Shows that the dialog really opened; without it the test could not tell a handled deletion
    // from an answer that was never run.
    bool answered = false;
    whenModal<TablePopupEditorDialog>([&](TablePopupEditorDialog* dialog) {
        answered = true;
        // openWindow() is still on the call stack at this point. Once the dialog closes it must
        // not touch its own members, and the dialog must not be destroyed along with the editor,
        // since it is accepted on the next line and read again by whenModal().
        delete editor;
        dialog->accept();
    });
    // The editor is gone when this returns, so the pointer must not be used afterwards; the
    // QPointer, which Qt sets to null on deletion, is checked instead.
    editor->openWindow();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(watch.isNull());
}

TEST(SpareWidgets, TablePopupDialogAddsAndRemovesRows)
{
    TablePopupEditorDialog dialog;
    dialog.setValue(table({"a", "b"}, {{1, 2}, {3}}));
    // A short row is padded to the columns.
    EXPECT_EQ(dialog.value(), table({"a", "b"}, {{1, 2}, {3, QString()}}));

    // Both buttons work relative to the current row, so it is set before each click. With row 0
    // current, the new row goes in below it as row 1, filled with empty strings.
    dialog.view()->setCurrentIndex(dialog.view()->model()->index(0, 0));
    buttonWithText(&dialog, "Add row")->click();
    EXPECT_EQ(dialog.value(), table({"a", "b"}, {{1, 2}, {QString(), QString()}, {3, QString()}}));
    // The column plays no part: with cell (0, 1) current, the whole of row 0 is removed and the
    // blank row moves to the top.
    dialog.view()->setCurrentIndex(dialog.view()->model()->index(0, 1));
    buttonWithText(&dialog, "Remove row")->click();
    EXPECT_EQ(dialog.value(), table({"a", "b"}, {{QString(), QString()}, {3, QString()}}));
}

// ---- EditorDialog ------------------------------------------------------------

TreeItemConfigField field(const QString& id, const QString& type, bool hidden = false)
{
    // The title is derived from the id, "name" giving "name title", so the test can tell from the
    // form's labels which fields got a row.
    TreeItemConfigField f;
    f.id = id;
    f.title = id + " title";
    f.type = type;
    f.isHidden = hidden;
    return f;
}

// Six fields are defined but four get a row: the hidden one and the one of unknown type are left
// out, and their values must still pass through. "note" has a row but no starting value.
TEST(SpareWidgets, EditorDialogEditsShownFieldsAndKeepsTheRest)
{
    TreeItemConfig definition;
    definition.appendField(field("name", "string"));
    definition.appendField(field("secret", "string", true));
    definition.appendField(field("count", "int"));
    TreeItemConfigField level = field("level", "double");
    level.max = 10;
    definition.appendField(level);
    definition.appendField(field("note", "string"));
    definition.appendField(field("blob", "no such type")); // no editor for it

    ExtQVariant values;
    values["name"] = "pump";
    values["secret"] = "s3";
    values["count"] = 5;
    values["level"] = "7.5";
    values["blob"] = "bytes";

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Ok" : "Cancel");
        // Each pass builds a new dialog from the same `values`, so edits accepted in one dialog
        // cannot leak into the other.
        EditorDialog dialog(&definition, values);
        auto* form = dialog.findChild<QFormLayout*>();
        ASSERT_TRUE(form);
        QStringList titles;
        QList<QWidget*> editors;
        for (int row = 0; row < form->rowCount(); ++row) {
            titles << qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
            editors << form->itemAt(row, QFormLayout::FieldRole)->widget();
        }
        // Fixes the number and order of the rows, on which the positions used to pick the editors
        // below rely.
        ASSERT_EQ(titles, QStringList({"name title", "count title", "level title", "note title"}));

        auto* name = qobject_cast<QLineEdit*>(editors.at(0));
        auto* count = qobject_cast<QSpinBox*>(editors.at(1));
        auto* levelEdit = qobject_cast<QLineEdit*>(editors.at(2));
        auto* note = qobject_cast<QLineEdit*>(editors.at(3));
        // Also checks the kind of editor per type: the string and double fields use a line edit,
        // the int field a spin box.
        ASSERT_TRUE(name && count && levelEdit && note);
        EXPECT_EQ(name->text(), QString("pump"));
        EXPECT_EQ(count->value(), 5);
        EXPECT_EQ(levelEdit->text(), QString("7.5"));
        EXPECT_TRUE(note->text().isEmpty());

        name->setText("valve");
        count->setValue(8);
        levelEdit->setText("50"); // above the field's maximum: the editor gives no value
        note->setText("n");
        buttonWithText(&dialog, ok ? "Ok" : "Cancel")->click();
        EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);

        const ExtQVariant& out = dialog.itemValues();
        EXPECT_EQ(out.value("name").toVariant().toString(), QString(ok ? "valve" : "pump"));
        EXPECT_EQ(out.value("count").toVariant().toInt(), ok ? 8 : 5);
        EXPECT_EQ(out.value("note").toVariant().toString(), QString(ok ? "n" : ""));
        EXPECT_EQ(out.contains("note"), ok);
        // Holds after Ok as well: the text 50 exceeds the maximum of 10, so the editor yields no
        // value and the old 7.5 is kept rather than cleared or clamped.
        EXPECT_EQ(out.value("level").toVariant().toString(), QString("7.5"));
        EXPECT_EQ(out.value("secret").toVariant().toString(), QString("s3"));
        EXPECT_EQ(out.value("blob").toVariant().toString(), QString("bytes"));
        // Five values went in. Ok adds "note" as the sixth, while Cancel must not even leave an
        // empty entry for it.
        EXPECT_EQ(out.keys().size(), ok ? 6 : 5);
    }
}

// ---- InputDialogLimits -------------------------------------------------------

QStringList* g_debugLines = nullptr;

void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // A Qt message handler is a plain function and cannot capture anything, so the target list is
    // reached through the global pointer. Messages of other types are dropped while this handler
    // is installed.
    if (type == QtDebugMsg && g_debugLines)
        g_debugLines->append(text);
}

TEST(SpareWidgets, InputDialogLimitsHoldsTextToAValidPatternOnly)
{
    // `typed` is sent key by key, so a refused key is skipped and the next still has its chance:
    // "1a2b34" under [0-9]{0,3} takes 1, 2 and 3, refuses the letters, and refuses 4 because three
    // digits are already there. `kept` is the pattern in force at the end, empty when there is no
    // limit.
    const struct {
        QStringList patterns; // set in this order
        QString typed;
        QString text;
        QString kept;
        QStringList debug;
    } cases[] = {
        {{"[0-9]{0,3}"}, "1a2b34", "123", "[0-9]{0,3}", {}},
        {{"[A-Z]+"}, "aBc", "B", "[A-Z]+", {}}, // case-sensitive
        {{"[a-"}, "x!1", "x!1", "", {"InputDialogLimits: invalid regular expression([a-)"}},
        // An invalid pattern after a valid one lifts the earlier limit too.
        {{"[0-9]*", "(ab"}, "ab", "ab", "", {"InputDialogLimits: invalid regular expression((ab)"}},
        {{"[0-9]*", ""}, "ab", "ab", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.join(" then ").toStdString());
        InputDialogLimits dialog("Title", "Label", QString());
        QStringList lines;
        g_debugLines = &lines;
        // Installed just around the setRegExp() calls, so that debug output from building the
        // dialog or typing does not end up in `lines`.
        const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
        for (const QString& pattern : c.patterns)
            dialog.setRegExp(pattern);
        qInstallMessageHandler(previous);
        // `lines` is local to this pass, so the global pointer must not keep its address beyond
        // it.
        g_debugLines = nullptr;

        EXPECT_EQ(lines, c.debug);
        EXPECT_EQ(dialog.regExp(), c.kept);
        QTest::keyClicks(dialog.lineEdit(), c.typed);
        EXPECT_EQ(dialog.text(), c.text);
    }

    InputDialogLimits dialog("Title", "Label", "abc");
    EXPECT_EQ(dialog.windowTitle(), QString("Title"));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    dialog.setMaxLength(4);
    EXPECT_EQ(dialog.maxLength(), 4);
    QTest::keyClicks(dialog.lineEdit(), "defg");
    // Typing continues after the initial "abc": "d" fills the fourth place, and "efg" is refused.
    EXPECT_EQ(dialog.text(), QString("abcd"));
}

TEST(SpareWidgets, InputDialogLimitsGetTextGivesTheTextOnlyWhenAccepted)
{
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "Ok" : "Cancel");
        int maxLength = 0;
        QString label;
        whenModal<InputDialogLimits>([&](InputDialogLimits* dialog) {
            maxLength = dialog->lineEdit()->maxLength();
            label = dialog->findChild<QLabel*>()->text();
            QTest::keyClicks(dialog->lineEdit(), "9x9");
            buttonWithText(dialog, accept ? "Ok" : "Cancel")->click();
        });
        // Starts as the opposite of the expected result, so the check fails if getText() leaves
        // the flag unwritten in either case.
        bool ok = !accept;
        const QString text = InputDialogLimits::getText("Title", "Number", "1", &ok, 3, "[0-9]*");
        EXPECT_EQ(ok, accept);
        // On Ok, the initial "1" followed by the typed "9x9" gives "199", the x being refused by
        // the pattern. On Cancel the result is empty, not the initial text.
        EXPECT_EQ(text, QString(accept ? "199" : ""));
        EXPECT_EQ(maxLength, 3);
        EXPECT_EQ(label, QString("Number"));
    }
}

// ---- CustomEventsDoubleSpinBox -----------------------------------------------

TEST(SpareWidgets, DoubleSpinBoxReportsRightAndReturnThenHandlesTheKey)
{
    const struct {
        Qt::Key key;
        int right;
        int returns;
    } keys[] = {
        {Qt::Key_Right, 1, 0}, {Qt::Key_Return, 0, 1}, {Qt::Key_Enter, 0, 1},
        {Qt::Key_Left, 0, 0},  {Qt::Key_Up, 0, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        CustomEventsDoubleSpinBox spin;
        spin.setValue(1.5);
        // QAbstractSpinBox keeps its lineEdit() accessor protected, so the inner edit is looked up
        // as a child.
        QLineEdit* edit = spin.findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        // Puts the cursor at the start so that the Right key has a character to move over; at the
        // end of the text it would stay put and the check below would prove nothing.
        edit->setCursorPosition(0);
        QSignalSpy right(&spin, &CustomEventsDoubleSpinBox::rightPressed);
        QSignalSpy returns(&spin, &CustomEventsDoubleSpinBox::returnPressed);
        QSignalSpy finished(&spin, &QAbstractSpinBox::editingFinished);
        QTest::keyClick(&spin, k.key);
        EXPECT_EQ(right.count(), k.right);
        EXPECT_EQ(returns.count(), k.returns);
        // The spin box still gets the key.
        if (k.key == Qt::Key_Right) {
            EXPECT_EQ(edit->cursorPosition(), 1);
        }
        if (k.returns) {
            // editingFinished comes from the base class's own handling of Return and Enter, so it
            // shows that the key was passed on after returnPressed was reported.
            EXPECT_EQ(finished.count(), 1);
        }
        if (k.key == Qt::Key_Up) {
            // The default single step of 1 takes 1.5 to 2.5.
            EXPECT_DOUBLE_EQ(spin.value(), 2.5);
        }
    }
}

} // namespace SpareWidgetsTest
