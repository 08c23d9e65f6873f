/*
 * Checks the selection dialog from outside: what its combo boxes show after a fill, which key
 * counts as current, and how a modal run ends. Small trees built by helpers go in through
 * setItems, and the tests read the widgets back directly through the dialog's public pointers.
 * Most checks need no visible window; where a result code matters, runModal enters the dialog's
 * own event loop and a queued callback does the clicking. The last test goes through the
 * process-wide dialog factory and has to reset it, since that setting outlives the test.
 */
#include "UniversalSelectDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Compared whole with the tooltip, the stored description and the text view, so a change of
// wording in the dialog has to be repeated here.
const QString kStDescription = QStringLiteral(
    "Structured Text IEC 61131-3. Высокоуровневый текстовый язык, удобен для сложных алгоритмов и вычислений.");

// {a: Alpha, b: Beta}
ExtQVariant flatTree()
{
    // Entries are expected in the order the members are added, so "a" before "b" is part of the
    // fixture.
    ExtQVariant tree;
    tree[QStringLiteral("a")] = ExtQVariant("Alpha");
    tree[QStringLiteral("b")] = ExtQVariant("Beta");
    return tree;
}

// {G1: {x: X}, G2: {}}
ExtQVariant groupedTree()
{
    ExtQVariant tree;
    tree[QStringLiteral("G1")][QStringLiteral("x")] = ExtQVariant("X");
    // makeMap turns G2 into a group with no members; its header must still be listed, with nothing
    // below it.
    tree[QStringLiteral("G2")].makeMap();
    return tree;
}

QStringList entryTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Keys are read as text, so a group header, which carries the integer 1, would come out as "1".
QStringList entryKeys(const QComboBox* combo)
{
    QStringList keys;
    for (int i = 0; i < combo->count(); ++i)
        keys << combo->itemData(i, Qt::UserRole).toString();
    return keys;
}

// Runs the dialog modally; act drives it once its loop runs. A dialog that
// never closes ends with -1 instead of hanging the test.
int runModal(UniversalSelectDialog& dialog, const std::function<void()>& act)
{
    // The zero timer fires only when an event loop runs, which here is the one exec() starts, so
    // act finds the dialog already open.
    QTimer::singleShot(0, &dialog, act);
    // A local timer: it dies when this function returns, so it cannot close a dialog after its run
    // has ended.
    QTimer guard;
    guard.setSingleShot(true);
    // -1 differs from both QDialog::Accepted (1) and QDialog::Rejected (0), so a timeout cannot
    // pass for a button press.
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog] { dialog.done(-1); });
    guard.start(30000);
    return dialog.exec();
}

TEST(UniversalSelectDialogTest, ConstructionShowsItemModeOnly)
{
    UniversalSelectDialog dialog;

    EXPECT_TRUE(dialog.isWindow());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmar LLVM configurator"));
    EXPECT_EQ(dialog.size(), QSize(480, 320));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);

    // isHidden is used because the dialog is never shown here: isVisible would be false for every
    // child, while isHidden tells the ones hidden on purpose.
    EXPECT_FALSE(dialog.itemsCombo->isHidden());
    EXPECT_TRUE(dialog.languageLabel->isHidden());
    EXPECT_TRUE(dialog.languageCombo->isHidden());
    EXPECT_TRUE(dialog.descriptionView->isHidden());
    EXPECT_TRUE(dialog.applyTemplateCheck->isHidden());

    EXPECT_EQ(dialog.languageLabel->text(), QStringLiteral("Script language:"));
    EXPECT_EQ(dialog.applyTemplateCheck->text(), QStringLiteral("Apply template to interface settings?"));
    EXPECT_EQ(dialog.okButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog.descriptionView->isReadOnly());
    EXPECT_EQ(dialog.descriptionView->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(dialog.descriptionView->minimumHeight(), 100);

    // Top to bottom, then the button row.
    QLayout* layout = dialog.layout();
    ASSERT_NE(layout, nullptr);
    const QList<QWidget*> column = {dialog.itemsCombo, dialog.languageLabel, dialog.languageCombo,
                                    dialog.descriptionView, dialog.applyTemplateCheck};
    // Five widgets plus one nested button row make six layout items.
    ASSERT_EQ(layout->count(), column.size() + 1);
    for (int i = 0; i < column.size(); ++i)
        EXPECT_EQ(layout->itemAt(i)->widget(), column[i]) << i;
    // layout() gives null for an item that holds a widget, so the check below also proves that the
    // last item is a nested layout.
    QLayout* row = layout->itemAt(column.size())->layout();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), dialog.okButton);
    EXPECT_EQ(row->itemAt(1)->widget(), dialog.cancelButton);

    // Nothing chosen yet.
    EXPECT_EQ(dialog.currentData(), QString());
    EXPECT_EQ(dialog.currentText(), QString());
    // The language chooser has not been shown, yet the language reads "st" and not an empty
    // string.
    EXPECT_EQ(dialog.selectedLanguage(), QStringLiteral("st"));
}

TEST(UniversalSelectDialogTest, FlatTreeGivesOneEntryPerMember)
{
    ExtQVariant withList = flatTree();
    // Appending makes "c" a list, which has no text of its own; the member must still get an
    // entry, with an empty text and its key.
    withList[QStringLiteral("c")].append(ExtQVariant("not a text"));
    // A list has elements but no keyed members, so it must yield no entries at all.
    ExtQVariant list;
    list.append(ExtQVariant("a"));

    struct Case {
        const char* name;
        ExtQVariant tree;
        QStringList texts;
        QStringList keys;
        QString current;
    };
    const Case cases[] = {
        {"two members", flatTree(), {"Alpha", "Beta"}, {"a", "b"}, "a"},
        {"member without text", withList, {"Alpha", "Beta", ""}, {"a", "b", "c"}, "a"},
        {"list, no members", list, {}, {}, ""},
        {"empty", ExtQVariant(), {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no choice or stored tree carries over from the one
        // before.
        UniversalSelectDialog dialog;
        dialog.setItems(c.tree, false);
        EXPECT_EQ(entryTexts(dialog.itemsCombo), c.texts);
        EXPECT_EQ(entryKeys(dialog.itemsCombo), c.keys);
        EXPECT_EQ(dialog.currentData(), c.current);
        // value(0) gives an empty string for an empty list, which is what currentText must return
        // when there is no entry.
        EXPECT_EQ(dialog.currentText(), c.texts.value(0));
    }
}

TEST(UniversalSelectDialogTest, GroupedTreeHasBoldUnselectableHeaders)
{
    UniversalSelectDialog dialog;
    dialog.setItems(groupedTree(), true);

    // Children are indented with two spaces that belong to the entry text, so currentText returns
    // them as well; code that needs the plain identity has to use the key.
    EXPECT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"G1", "  X", "G2"}));
    EXPECT_EQ(dialog.itemsCombo->itemData(1, Qt::UserRole).toString(), QStringLiteral("x"));
    // Row 0 is a header, so the first child, row 1, becomes current after the fill.
    EXPECT_EQ(dialog.currentData(), QStringLiteral("x"));
    EXPECT_EQ(dialog.currentText(), QStringLiteral("  X"));

    auto* model = qobject_cast<QStandardItemModel*>(dialog.itemsCombo->model());
    ASSERT_NE(model, nullptr);
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        const QStandardItem* header = model->item(row);
        // The integer 1 sits in the same role in which a child keeps its key, so this role alone
        // does not hold keys only.
        EXPECT_EQ(header->data(Qt::UserRole), QVariant(1));
        EXPECT_TRUE(header->font().bold());
        EXPECT_FALSE(header->flags() & Qt::ItemIsSelectable);
    }
    const QStandardItem* child = model->item(1);
    EXPECT_FALSE(child->font().bold());
    EXPECT_TRUE(child->flags() & Qt::ItemIsSelectable);

    // A header made current reads as the integer it carries.
    dialog.selectItem(QStringLiteral("1"));
    // selectItem finds the header because its integer 1 reads as "1", and setting the row from
    // code is not stopped by the missing selectable flag. A child whose key is "1" would share
    // that text with every header.
    EXPECT_EQ(dialog.itemsCombo->currentIndex(), 0);
    EXPECT_EQ(dialog.currentData(), QStringLiteral("1"));
    EXPECT_EQ(dialog.currentText(), QStringLiteral("G1"));
}

TEST(UniversalSelectDialogTest, GroupsWithoutChildrenMakeTheFirstHeaderCurrent)
{
    ExtQVariant tree;
    tree[QStringLiteral("A")].makeMap();
    // In grouped mode a scalar member counts as a group without children: "B" becomes a header and
    // its own text is not shown.
    tree[QStringLiteral("B")] = ExtQVariant("scalar, no members");

    UniversalSelectDialog dialog;
    dialog.setItems(tree, true);
    EXPECT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"A", "B"}));
    // With headers only, there is no child to move to and row 0 stays current, so currentData
    // gives "1" and not an empty string.
    EXPECT_EQ(dialog.itemsCombo->currentIndex(), 0);
    EXPECT_EQ(dialog.currentData(), QStringLiteral("1"));
}

TEST(UniversalSelectDialogTest, ArrowKeysOnTheClosedComboSkipHeaders)
{
    ExtQVariant tree = groupedTree();
    // Puts a selectable row behind the second header, so that moving down has to step over row 2.
    tree[QStringLiteral("G2")][QStringLiteral("y")] = ExtQVariant("Y");

    UniversalSelectDialog dialog;
    dialog.setItems(tree, true);
    ASSERT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"G1", "  X", "G2", "  Y"}));
    ASSERT_EQ(dialog.currentData(), QStringLiteral("x"));

    // Down goes from row 1 over header 2 to row 3 and Up goes back to row 1. The second Up finds
    // only header 0 above and must leave the choice where it is.
    QTest::keyClick(dialog.itemsCombo, Qt::Key_Down);
    EXPECT_EQ(dialog.currentData(), QStringLiteral("y"));
    QTest::keyClick(dialog.itemsCombo, Qt::Key_Up);
    EXPECT_EQ(dialog.currentData(), QStringLiteral("x"));
    QTest::keyClick(dialog.itemsCombo, Qt::Key_Up);
    EXPECT_EQ(dialog.currentData(), QStringLiteral("x"));
}

TEST(UniversalSelectDialogTest, RefillWithAnEqualTreeKeepsTheChoice)
{
    UniversalSelectDialog dialog;
    dialog.setItems(flatTree(), false);
    // Moves off the row a fill selects by default; otherwise a lost choice would look the same as
    // a kept one.
    dialog.itemsCombo->setCurrentIndex(1);

    dialog.setItems(flatTree(), false); // equal, built anew
    EXPECT_EQ(dialog.currentData(), QStringLiteral("b"));
    EXPECT_EQ(dialog.itemsCombo->count(), 2);

    // One changed text makes the tree different: the list is rebuilt and the first entry becomes
    // current, although key "b" still exists.
    ExtQVariant changed = flatTree();
    changed[QStringLiteral("b")] = ExtQVariant("Beta 2");
    dialog.setItems(changed, false);
    EXPECT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"Alpha", "Beta 2"}));
    EXPECT_EQ(dialog.currentData(), QStringLiteral("a"));

    // The same members in another order are shown in the new order.
    ExtQVariant reordered;
    // Members and texts equal those of the previous tree and only the order differs, so a
    // comparison that ignores order would leave the old list standing.
    reordered[QStringLiteral("b")] = ExtQVariant("Beta 2");
    reordered[QStringLiteral("a")] = ExtQVariant("Alpha");
    dialog.setItems(reordered, false);
    EXPECT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"Beta 2", "Alpha"}));

    ExtQVariant groupsReordered;
    // The same check one level down: the order of children inside a group must count too.
    groupsReordered[QStringLiteral("G")][QStringLiteral("x")] = ExtQVariant("X");
    groupsReordered[QStringLiteral("G")][QStringLiteral("y")] = ExtQVariant("Y");
    dialog.setItems(groupsReordered, true);
    ExtQVariant swapped;
    swapped[QStringLiteral("G")][QStringLiteral("y")] = ExtQVariant("Y");
    swapped[QStringLiteral("G")][QStringLiteral("x")] = ExtQVariant("X");
    dialog.setItems(swapped, true);
    EXPECT_EQ(entryTexts(dialog.itemsCombo), (QStringList{"G", "  Y", "  X"}));
}

TEST(UniversalSelectDialogTest, SelectItemMatchesKeysOnly)
{
    UniversalSelectDialog dialog;
    dialog.setItems(flatTree(), false);

    dialog.selectItem(QStringLiteral("b"));
    EXPECT_EQ(dialog.currentData(), QStringLiteral("b"));
    EXPECT_EQ(dialog.currentText(), QStringLiteral("Beta"));

    // An unknown key, an entry's text in place of its key, and an empty key: each must leave the
    // current entry as it was.
    for (const char* key : {"zz", "Alpha", ""}) {
        SCOPED_TRACE(key);
        dialog.selectItem(QString::fromUtf8(key));
        EXPECT_EQ(dialog.currentData(), QStringLiteral("b"));
    }

    // Without a call to setItems the combo has no rows, so its index is -1 and the key is empty.
    UniversalSelectDialog empty;
    empty.selectItem(QStringLiteral("a"));
    EXPECT_EQ(empty.itemsCombo->currentIndex(), -1);
    EXPECT_EQ(empty.currentData(), QString());
}

TEST(UniversalSelectDialogTest, LanguageChooserIsFilledOnce)
{
    UniversalSelectDialog dialog;
    dialog.setItems(flatTree(), false);

    // The second round repeats the call on the same dialog; filling again would leave two entries.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dialog.showLanguageChooser();
        EXPECT_TRUE(dialog.itemsCombo->isHidden());
        EXPECT_FALSE(dialog.languageLabel->isHidden());
        EXPECT_FALSE(dialog.languageCombo->isHidden());
        EXPECT_FALSE(dialog.descriptionView->isHidden());

        // Stops the round here if the row is missing, because the checks below read row 0.
        ASSERT_EQ(dialog.languageCombo->count(), 1);
        EXPECT_EQ(dialog.languageCombo->itemText(0), QStringLiteral("ST (Structured Text)"));
        EXPECT_EQ(dialog.languageCombo->itemData(0, Qt::UserRole).toString(), QStringLiteral("st"));
        EXPECT_EQ(dialog.languageCombo->itemData(0, Qt::ToolTipRole).toString(), kStDescription);
        EXPECT_EQ(dialog.languageDescriptions.value(QStringLiteral("st")), kStDescription);
        EXPECT_EQ(dialog.languageDescriptions.size(), 1);
        // The description must appear right after the chooser opens, without the user changing the
        // language first.
        EXPECT_EQ(dialog.descriptionView->toPlainText(), kStDescription);
        EXPECT_EQ(dialog.selectedLanguage(), QStringLiteral("st"));
    }

    // Item mode stays hidden once left; refilling it does not bring it back.
    dialog.setItems(groupedTree(), true);
    EXPECT_TRUE(dialog.itemsCombo->isHidden());
}

TEST(UniversalSelectDialogTest, DescriptionFollowsTheChosenLanguage)
{
    UniversalSelectDialog dialog;
    dialog.showLanguageChooser();
    // A language without a stored description.
    dialog.languageCombo->addItem(QStringLiteral("Other"), QStringLiteral("other"));

    // The key "other" has no entry in languageDescriptions, so the view must become empty and not
    // keep the ST text.
    dialog.languageCombo->setCurrentIndex(1);
    EXPECT_EQ(dialog.selectedLanguage(), QStringLiteral("other"));
    EXPECT_EQ(dialog.descriptionView->toPlainText(), QString());

    dialog.languageCombo->setCurrentIndex(0);
    EXPECT_EQ(dialog.descriptionView->toPlainText(), kStDescription);

    // With no current row there is no key to read, and selectedLanguage falls back to "st".
    dialog.languageCombo->setCurrentIndex(-1);
    EXPECT_EQ(dialog.selectedLanguage(), QStringLiteral("st"));
}

TEST(UniversalSelectDialogTest, ButtonsEndTheModalRun)
{
    struct Case {
        const char* name;
        // A pointer to member lets the table name a button before any dialog exists; each case
        // applies it to its own dialog below.
        QPushButton* UniversalSelectDialog::*button;
        int result;
    };
    const Case cases[] = {
        {"OK", &UniversalSelectDialog::okButton, QDialog::Accepted},
        {"Cancel", &UniversalSelectDialog::cancelButton, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniversalSelectDialog dialog;
        dialog.setItems(flatTree(), false);
        dialog.selectItem(QStringLiteral("b"));

        QPushButton* button = dialog.*c.button;
        const int result = runModal(dialog, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        EXPECT_EQ(result, c.result);
        // Cancel does not undo the choice, so a caller must look at the result of exec() to tell
        // whether "b" was accepted.
        EXPECT_EQ(dialog.currentData(), QStringLiteral("b"));
    }
}

TEST(UniversalSelectDialogTest, TemplateQuestionIsAnsweredInTheRun)
{
    UniversalSelectDialog dialog;
    // The calls go through the interface and the checks look at the dialog's widgets, so the
    // overrides are tested the way a caller outside this class uses them.
    SelectDialogInterface& select = dialog;
    select.setItems(flatTree(), false);
    select.setApplyTemplateVisible(true);
    EXPECT_FALSE(dialog.applyTemplateCheck->isHidden());
    EXPECT_FALSE(select.applyTemplateChecked());

    // Both clicks belong to one run, ticking first, because OK ends the loop. The answer is then
    // read from the closed dialog, which must still hold it.
    const int result = runModal(dialog, [&dialog] {
        QTest::mouseClick(dialog.applyTemplateCheck, Qt::LeftButton);
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(select.applyTemplateChecked());
    EXPECT_EQ(select.currentData(), QStringLiteral("a"));

    select.setApplyTemplateVisible(false);
    EXPECT_TRUE(dialog.applyTemplateCheck->isHidden());
}

TEST(UniversalSelectDialogTest, FactoryMakesDialogsOfTheView)
{
    installUniversalSelectDialogFactory();
    // Declared before the pointer and so destroyed after it. The other way round, the parent would
    // delete its child dialog first and the pointer would delete it again.
    QWidget owner;
    std::unique_ptr<SelectDialogInterface> select = createSelectDialog(&owner);
    // The factory is reset before the first ASSERT, since a failing ASSERT leaves the test at once
    // and would leave the factory installed for later tests.
    setSelectDialogFactory({});

    ASSERT_NE(select, nullptr);
    auto* dialog = dynamic_cast<UniversalSelectDialog*>(select.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(select->dialog(), dialog);
    EXPECT_EQ(dialog->parentWidget(), &owner);
    // A QDialog stays a window of its own even with a parent.
    EXPECT_TRUE(dialog->isWindow());

    // With the factory reset there is nothing to make a dialog, and the caller gets null.
    EXPECT_EQ(createSelectDialog(&owner), nullptr);
}

} // namespace
