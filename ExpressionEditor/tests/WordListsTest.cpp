// The window's side lists: operators, functions by help category, types,
// tags and samples, rebuilt from the script object on every refresh.

#include "EditorTestSupport.h"
#include "ExpressionDialog.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "script/PascalWrapper.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// A script whose owner counts the connections to its destroyed signal.
class CountedScript : public FakeScript
{
public:
    using FakeScript::FakeScript;
    // receivers() is protected in QObject, so the count can only be reached from a derived class.
    int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};

struct ListRow
{
    QString text;
    QString word;
};

// Pairs what the user sees with the word kept in the user role, so a test can check either one.
QList<ListRow> rows(const QListWidget* list)
{
    QList<ListRow> result;
    for (int i = 0; i < list->count(); ++i)
        result.append({list->item(i)->text(), list->item(i)->data(Qt::UserRole).toString()});
    return result;
}

QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (const ListRow& row : rows(list))
        result << row.text;
    return result;
}

// Category name -> its function items' texts, in tree order.
QList<QPair<QString, QStringList>> tree(const QTreeWidget* functions)
{
    // A list of pairs keeps the tree's order, which a map would lose; the comparison therefore
    // covers the order of categories too.
    QList<QPair<QString, QStringList>> result;
    for (int i = 0; i < functions->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = functions->topLevelItem(i);
        QStringList children;
        for (int j = 0; j < category->childCount(); ++j)
            children << category->child(j)->text(0);
        result.append({category->text(0), children});
    }
    return result;
}

class WordLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two functions that have a help category and one, own_calc, that has none and must end up
        // under "Other".
        wrapper.addFunctionSignatures({QStringLiteral("Now():uint64"), QStringLiteral("own_calc(x:int32):int32"),
                                       QStringLiteral("SIN(a:float64):float64")},
                                      QString());
    }

    // The wrapper and the script are set before the refresh, which fills the lists and the tabs
    // from them.
    std::unique_ptr<ExpressionDialog> open(bool modal)
    {
        auto dialog = std::make_unique<ExpressionDialog>(modal);
        dialog->setPascalWrapper(&wrapper);
        dialog->setEditedScript(&script);
        dialog->refreshFromWrapper();
        return dialog;
    }

    // Both are fixture members, so they outlive the dialog a test holds in a local pointer; the
    // dialog is only given their addresses.
    PascalWrapper wrapper;
    CountedScript script{QStringLiteral("x := 1;")};
};

TEST_F(WordLists, OperatorsOfferLogicalSymbolsOnlyForExpressions)
{
    struct Case
    {
        int compileMode;
        QStringList words;
    };
    // Ten words that come first in every mode, so in mode 2 the added "&&" lands at index 10.
    const QStringList head{"+", "-", "*", "/", "<", ">", "<=", ">=", "=", "<>"};
    const QStringList tail{"and", "or", "shr", "shl", "~"};
    const Case cases[] = {
        {0, head + tail},
        {1, head + tail},
        {2, head + QStringList{"&&", "||"} + tail},
    };
    for (const Case& c : cases) {
        wrapper.setCompileMode(c.compileMode);
        // The dialog is opened after the mode is set, since the operator list is built during
        // open(); only mode 2 uses a modal window.
        auto dialog = open(c.compileMode == 2);
        QStringList words;
        for (const ListRow& row : rows(dialog->operatorsList))
            words << row.word;
        EXPECT_EQ(words, c.words) << c.compileMode;
        EXPECT_EQ(dialog->operatorsList->item(0)->text(), QStringLiteral("+ - addition"));
        if (c.compileMode == 2)
            EXPECT_EQ(dialog->operatorsList->item(10)->text(), QStringLiteral("&& - logycal and"));
    }
}

TEST_F(WordLists, FunctionsGoUnderTheirHelpCategoryAndTheRestUnderOther)
{
    auto dialog = open(false);
    const QList<QPair<QString, QStringList>> expected{
        {QStringLiteral("Математика"), {QStringLiteral("SIN - SIN(a:float64):float64")}},
        {QStringLiteral("Время"), {QStringLiteral("Now - Now():uint64")}},
        {QStringLiteral("Other"), {QStringLiteral("own_calc - own_calc(x:int32):int32")}},
    };
    const auto shown = tree(dialog->functionsTree);
    QString dump;
    for (const auto& category : shown)
        dump += category.first + QStringLiteral(": ") + category.second.join(QStringLiteral(", ")) + QLatin1Char('\n');
    // The dump puts the whole tree into the failure message.
    ASSERT_EQ(shown, expected) << dump.toStdString();

    const QTreeWidgetItem* category = dialog->functionsTree->topLevelItem(0);
    EXPECT_TRUE(category->font(0).bold());
    // A category carries no word in the user role, which sets it apart from the functions below
    // it.
    EXPECT_FALSE(category->data(0, Qt::UserRole).isValid());
    const QTreeWidgetItem* sin = category->child(0);
    EXPECT_EQ(sin->data(0, Qt::UserRole).toString(), QStringLiteral("SIN"));
    // The bare name and the full signature are kept in separate roles, so neither has to be cut
    // out of the shown text.
    EXPECT_EQ(sin->data(0, Qt::UserRole + 1).toString(), QStringLiteral("SIN(a:float64):float64"));
    EXPECT_EQ(sin->toolTip(0), QStringLiteral("Синус угла a, заданного в радианах."));
    const QTreeWidgetItem* own = dialog->functionsTree->topLevelItem(2)->child(0);
    // own_calc has no help entry, so its tooltip stays empty.
    EXPECT_TRUE(own->toolTip(0).isEmpty());
}

TEST_F(WordLists, ClassesAndTagsListTheScriptObjectsHints)
{
    ExtQVariant types;
    types["Pump"]["speed"] = ExtQVariant("int32");
    wrapper.addTypes(types);
    auto dialog = open(false);
    const ExtQVariant hints = wrapper.typeHints();
    // Guards the comparison below: without hints, two empty lists would match and prove nothing.
    ASSERT_FALSE(hints.keys().isEmpty());
    QStringList expected;
    for (const QString& name : hints.keys())
        expected << name + QStringLiteral(" - ") + hints.value(name).scalarText();
    EXPECT_EQ(texts(dialog->classesList), expected);
    // Ties the list to the type added above; the comparison before it would also hold if "Pump"
    // were missing from both sides.
    EXPECT_EQ(texts(dialog->classesList).filter(QRegularExpression(QStringLiteral("^Pump - Pump"))).size(), 1)
        << texts(dialog->classesList).join(QLatin1Char('|')).toStdString();
}

TEST_F(WordLists, SamplesShowTheirTitlesAndInsertTheirText)
{
    auto dialog = open(false);
    // The rows below are picked by fixed index, so adding or moving a sample means changing these
    // numbers too.
    ASSERT_EQ(dialog->samples.size(), 25);
    ASSERT_EQ(dialog->samplesList->count(), 25);
    EXPECT_EQ(dialog->samplesList->item(0)->text(), QStringLiteral("_____Объявление программ,Функций, FB"));
    EXPECT_EQ(dialog->samplesList->item(17)->text(), QStringLiteral("Hello, world!"));
    EXPECT_EQ(dialog->samplesList->item(24)->text(), QStringLiteral("Tag generation"));
    // The first row is a heading: it has a title but no text to insert.
    EXPECT_TRUE(dialog->samplesList->item(0)->data(Qt::UserRole).toString().isEmpty());

    ScriptRedactorSci* editor = dialog->scriptTabs->currentEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString());
    // The signal is emitted directly, so the window need not be shown and no item has to be hit
    // with the mouse.
    emit dialog->samplesList->itemDoubleClicked(dialog->samplesList->item(17));
    EXPECT_EQ(editor->text(), QStringLiteral("PROGRAM hello\r\nwriteln('Hello, world!');\r\nEND_PROGRAM\r\n"));

    // The marker shows where to type; it is never inserted.
    editor->setText(QString());
    emit dialog->samplesList->itemDoubleClicked(dialog->samplesList->item(1));
    // The marker must remain in the stored sample while the inserted text lacks it, so it has to
    // be removed at insertion and not when the list is built.
    EXPECT_TRUE(dialog->samplesList->item(1)->data(Qt::UserRole).toString().contains(QStringLiteral("|||")));
    EXPECT_FALSE(editor->text().contains(QStringLiteral("|||")));
    EXPECT_TRUE(editor->text().startsWith(QStringLiteral("PROGRAM Main\r\n")));

    // A null item must be ignored; the next emit shows that insertion still works, row 2 being
    // "*".
    emit dialog->operatorsList->itemDoubleClicked(nullptr);
    emit dialog->operatorsList->itemDoubleClicked(dialog->operatorsList->item(2));
    EXPECT_TRUE(editor->text().contains(QLatin1Char('*')));
}

TEST_F(WordLists, SecondRefreshRebuildsTheSameListsWithOneOwnerConnection)
{
    auto dialog = open(false);
    // Counted after the first refresh, so an equal count later means the second one added no
    // further connection.
    const int before = script.destroyedReceivers();
    const QStringList operators = texts(dialog->operatorsList);
    const QStringList samples = texts(dialog->samplesList);
    const auto functions = tree(dialog->functionsTree);

    QSignalSpy cleared(dialog.get(), &ExpressionDialog::ClearIRErrorListSig);
    dialog->refreshFromWrapper();
    EXPECT_EQ(texts(dialog->operatorsList), operators);
    EXPECT_EQ(texts(dialog->samplesList), samples);
    EXPECT_EQ(tree(dialog->functionsTree), functions);
    EXPECT_EQ(script.destroyedReceivers(), before);
    // Same script: the tabs were not rebuilt, so the messages stay.
    EXPECT_EQ(cleared.count(), 0);

    // Declared after the dialog and so destroyed before it: at the end of the test the dialog is
    // still there when its edited script goes away.
    CountedScript other{QStringLiteral("y := 2;")};
    dialog->setEditedScript(&other);
    dialog->refreshFromWrapper();
    // A different script does rebuild the tabs, and the old messages are cleared exactly once.
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(dialog->scriptTabs->currentEditor()->text(), QStringLiteral("y := 2;"));
    // The tester checks the model as soon as it is built; in Warning mode it logs what it finds
    // and does not fail the test.
    QAbstractItemModelTester tester(dialog->functionsTree->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
}

TEST_F(WordLists, DeletingTheEditedScriptsOwnerClosesTheWindow)
{
    auto owned = std::make_unique<CountedScript>(QStringLiteral("z := 3;"));
    auto dialog = std::make_unique<ExpressionDialog>(false);
    dialog->setPascalWrapper(&wrapper);
    dialog->setEditedScript(owned.get());
    dialog->refreshFromWrapper();
    // The window has to be visible first, or the final check would hold without anything having
    // closed it.
    dialog->show();
    ASSERT_TRUE(dialog->isVisible());
    // The script's destructor tells its listeners, then QObject emits destroyed. No event loop
    // runs before the next check, so the window must close within this call.
    owned.reset();
    // Closed at once, without the save question.
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
