/*
 * Exercises the OPC browser dialog with hand-made answers and no server: its form, the address
 * check, the tree built from an answer, the spread of ticks and the signals it sends. Most tree
 * tests pass an answer to showAnswer, look items up by path with findItem, tick them and compare
 * checkedTagNames with checkedTagTypes. Tests on the fixture get a fresh dialog that is already on
 * screen, which real mouse clicks need. The form tests build their own dialogs, since they vary
 * the connection flag or the loaded translations.
 */
#include "OpcTagsFixtures.h"

#include <manager/ConfigurationManager.h>
#include <opc/OPCBrowser.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace OpcTagsFixtures;

// Fills the dialog's tree the way its owner does.
QList<QTreeWidgetItem*> showAnswer(OPCBrowser& dialog, VELMAR_ORB::OPCTags* answer)
{
    QList<QTreeWidgetItem*> items;
    // Clearing deletes the items of an earlier answer, so pointers kept from a previous call are
    // dead after this line.
    dialog.treeWidget_tags->clear();
    dialog.BuildTree(items, answer);
    // An empty answer leaves the button as it was; it is not switched off here.
    if (!items.isEmpty())
        dialog.pushButtonAppend->setEnabled(true);
    // The tree takes ownership of the items. The returned list only borrows them, and its pointers
    // hold until the tree is cleared or destroyed.
    dialog.treeWidget_tags->addTopLevelItems(items);
    return items;
}

// Goes down one tree level for each name in the path, starting at the top-level items. The first
// sibling with a matching first column wins. A missing name gives null, and so does an empty path,
// so callers that pass on the result must know that the item exists.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* item = nullptr;
    for (const QString& name : path) {
        // While item is null the search is still at the top, where the tree itself holds the
        // candidates.
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == name)
                next = candidate;
        }
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

// Ticks or unticks an item as a user would and clicks it, so that the
// dialog's itemClicked runs through the tree widget's own signal.
void clickWithState(QTreeWidget* tree, QTreeWidgetItem* item, Qt::CheckState state)
{
    // The row has to be inside the viewport, or the click position computed below would miss it.
    tree->scrollToItem(item);
    // The state is set before the click because the handler reads it when itemClicked arrives. The
    // click itself must not change it again.
    item->setCheckState(0, state);
    const QRect rect = tree->visualItemRect(item);
    // The item's rectangle spans all columns, so four pixels in from its right edge is far from
    // the check box. A hit on the box would toggle the state just set.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.right() - 4, rect.center().y()));
}

// Holds one dialog per test, built as connected. Items added to its tree die with it, so tests
// that use showAnswer have nothing to delete.
class OPCBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = std::make_unique<OPCBrowser>(nullptr, true);
        dialog->show();
        // A fatal failure here makes gtest skip the test body, so no test sends clicks to a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    std::unique_ptr<OPCBrowser> dialog;
};

TEST(OPCBrowserForm, WidgetsLayoutAndStartTexts)
{
    // This dialog is never shown: the size, layout and texts must be in place as soon as the
    // constructor returns.
    OPCBrowser dialog(nullptr, true);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("OPCBrowser"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("OPCBrowser"));
    EXPECT_EQ(dialog.size(), QSize(422, 687));

    auto* vertical = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->objectName(), QStringLiteral("verticalLayout"));
    EXPECT_EQ(vertical->spacing(), 6);
    EXPECT_EQ(vertical->contentsMargins(), QMargins(11, 11, 11, 11));

    // Top to bottom: label, three rows, button, tree row, group, button row.
    const QStringList order = {"label_Connected",  "horizontalLayout",     "horizontalLayout_2",
                               "pushButtonBrowse", "horizontalLayout_3",   "horizontalGroupBox_2",
                               "horizontalLayout_4"};
    // Fatal on purpose: the loop reads the layout by the indexes of the order list, so the counts
    // must agree first.
    ASSERT_EQ(vertical->count(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QLayoutItem* entry = vertical->itemAt(i);
        // An entry is taken to be either a widget or a nested layout. A spacer would give null for
        // both and could not be named this way.
        const QString name = entry->widget() ? entry->widget()->objectName() : entry->layout()->objectName();
        EXPECT_EQ(name, order.at(i)) << i;
        if (auto* row = qobject_cast<QHBoxLayout*>(entry->layout())) {
            EXPECT_EQ(row->spacing(), 6) << name.toStdString();
        }
    }
    // Collects the object names of a row's widgets from left to right. A layout that is not found
    // gives an empty list, so the comparison fails instead of a null pointer being followed.
    auto rowWidgets = [&](const char* layoutName) {
        QStringList names;
        auto* row = dialog.findChild<QHBoxLayout*>(QLatin1String(layoutName));
        for (int i = 0; row && i < row->count(); ++i)
            names << row->itemAt(i)->widget()->objectName();
        return names;
    };
    EXPECT_EQ(rowWidgets("horizontalLayout"), QStringList({"label", "lineEditOPC_IP"}));
    EXPECT_EQ(rowWidgets("horizontalLayout_2"), QStringList({"label_2", "lineEditOPC_Name"}));
    EXPECT_EQ(rowWidgets("horizontalLayout_3"), QStringList({"treeWidget_tags"}));
    EXPECT_EQ(rowWidgets("horizontalLayout_4"), QStringList({"pushButtonAppend"}));
    EXPECT_EQ(rowWidgets("horizontalLayout_5"), QStringList({"label_3", "lineEditDeviceIdent"}));
    auto* groupRow = dialog.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_5"));
    ASSERT_NE(groupRow, nullptr);
    EXPECT_EQ(groupRow->contentsMargins(), QMargins(11, 11, 11, 11));
    EXPECT_EQ(groupRow->spacing(), 6);
    // The group's row is a layout set on the group box, not one nested in the dialog's main
    // layout, so it is looked up by name and its parent widget checked.
    EXPECT_EQ(groupRow->parentWidget(), dialog.horizontalGroupBox_2);

    const QFont big = dialog.label_Connected->font();
    EXPECT_EQ(big.pointSize(), 14);
    EXPECT_TRUE(big.bold());
    // 75 is the value of QFont::Bold on the Qt 5 weight scale, so this agrees with the bold check
    // above.
    EXPECT_EQ(big.weight(), 75);
    EXPECT_EQ(dialog.label_Connected->alignment(), Qt::AlignCenter);
    EXPECT_EQ(dialog.label->font().pointSize(), 10);
    EXPECT_EQ(dialog.label_2->font().pointSize(), 10);

    EXPECT_EQ(dialog.label->text(), QStringLiteral("OPC Server IP:"));
    EXPECT_EQ(dialog.label_2->text(), QStringLiteral("OPC Server name:"));
    EXPECT_EQ(dialog.label_3->text(), QStringLiteral("Device ident:"));
    EXPECT_EQ(dialog.pushButtonBrowse->text(), QStringLiteral("Browse"));
    EXPECT_EQ(dialog.pushButtonAppend->text(), QStringLiteral("Append"));
    EXPECT_EQ(dialog.treeWidget_tags->headerItem()->text(0), QStringLiteral("Имя тега"));
    EXPECT_EQ(dialog.treeWidget_tags->headerItem()->text(1), QStringLiteral("Тип тега"));
    EXPECT_EQ(dialog.lineEditOPC_IP->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog.lineEditOPC_Name->text(), QStringLiteral("Project1.Server1"));
    EXPECT_TRUE(dialog.lineEditDeviceIdent->text().isEmpty());
    EXPECT_EQ(dialog.treeWidget_tags->topLevelItemCount(), 0);
}

TEST(OPCBrowserForm, StartStateFollowsConnection)
{
    struct Case
    {
        // The connection flag decides the text, the palette role that colours it and whether
        // Browse can be pressed.
        bool connected;
        const char* text;
        QPalette::ColorRole role;
    } cases[] = {
        {true, "PLC connected", QPalette::WindowText},
        {false, "PLC not connected", QPalette::LinkVisited},
    };
    for (const Case& c : cases) {
        OPCBrowser dialog(nullptr, c.connected);
        EXPECT_EQ(dialog.label_Connected->text(), QLatin1String(c.text)) << c.connected;
        EXPECT_EQ(dialog.label_Connected->foregroundRole(), c.role) << c.connected;
        EXPECT_EQ(dialog.pushButtonBrowse->isEnabled(), c.connected);
        // Append starts disabled in both cases, because no tags have been shown yet.
        EXPECT_FALSE(dialog.pushButtonAppend->isEnabled()) << c.connected;
    }
}

TEST(OPCBrowserForm, RussianFormsFromTheTranslationModule)
{
    // The translations must be in place before the dialog is built, as its texts are read right
    // after construction.
    loadTranslations();
    {
        // The inner block ends the dialog's life before the translations are unloaded. The checks
        // in it are all non-fatal, so a wrong text cannot skip the unloading and leave Russian
        // texts for later tests.
        OPCBrowser dialog(nullptr, false);
        EXPECT_EQ(dialog.pushButtonBrowse->text(), QStringLiteral("Просмотр"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("OPCОбозреватель"));
        EXPECT_EQ(dialog.pushButtonAppend->text(), QStringLiteral("Добавить"));
        EXPECT_EQ(dialog.label->text(), QStringLiteral("OPC Сервер IP:"));
        EXPECT_EQ(dialog.label_2->text(), QStringLiteral("OPC Имя сервера:"));
        EXPECT_EQ(dialog.label_3->text(), QStringLiteral("Идентификатор устройства:"));
        // The connection texts stay untranslated.
        EXPECT_EQ(dialog.label_Connected->text(), QStringLiteral("PLC not connected"));
    }
    unloadTranslations();
}

TEST(OPCBrowserForm, AddressValidator)
{
    OPCBrowser dialog(nullptr, true);
    const QValidator* validator = dialog.lineEditOPC_IP->validator();
    ASSERT_NE(validator, nullptr);
    // The dialog is the validator's parent and so deletes it; the line edit only refers to it.
    EXPECT_EQ(validator->parent(), &dialog);
    struct Case
    {
        const char* text;
        QValidator::State state;
    } cases[] = {
        {"127.0.0.1", QValidator::Acceptable},
        {"255.255.255.255", QValidator::Acceptable},
        {"0.0.0.0", QValidator::Acceptable},
        {"010.1.2.3", QValidator::Acceptable},
        {"10.0.0", QValidator::Intermediate},
        {"10.0.0.", QValidator::Intermediate},
        {"", QValidator::Intermediate},
        {"256.1.1.1", QValidator::Invalid},
        {"1.2.3.256", QValidator::Invalid},
        {"1.2.3.4.5", QValidator::Invalid},
        {"1.2.a.4", QValidator::Invalid},
        {"1..2.3", QValidator::Invalid},
        {"1.2.3.4 ", QValidator::Invalid},
        {"1000.1.1.1", QValidator::Invalid},
    };
    for (const Case& c : cases) {
        // validate takes the text and the cursor position by reference and may change them, so
        // each case gets its own variables.
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(validator->validate(text, pos), c.state) << c.text;
    }

    // Typing: refused keys do not reach the field; an unfinished address
    // stays and goes out unchanged.
    dialog.lineEditOPC_IP->clear();
    QTest::keyClicks(dialog.lineEditOPC_IP, QStringLiteral("10.0.0.256"));
    EXPECT_EQ(dialog.lineEditOPC_IP->text(), QStringLiteral("10.0.0.25"));
    dialog.lineEditOPC_IP->clear();
    // Only the x is refused; the keys after it go on from "10.", which gives "10.0.0".
    QTest::keyClicks(dialog.lineEditOPC_IP, QStringLiteral("10.x0.0"));
    EXPECT_EQ(dialog.lineEditOPC_IP->text(), QStringLiteral("10.0.0"));

    // The field still holds the unfinished "10.0.0" here, so the signal shows that Browse sends
    // the address without waiting for an Acceptable one.
    QSignalSpy browse(&dialog, &OPCBrowser::Browse);
    QTest::mouseClick(dialog.pushButtonBrowse, Qt::LeftButton);
    // Fatal, because the next lines read the first recorded signal.
    ASSERT_EQ(browse.count(), 1);
    EXPECT_EQ(browse.at(0).at(0).toString(), QStringLiteral("10.0.0"));
    EXPECT_EQ(browse.at(0).at(1).toString(), QStringLiteral("Project1.Server1"));
}

TEST(OPCBrowserForm, TypeTexts)
{
    const std::pair<int, const char*> cases[] = {
        {2, "(int16) VT_I2"},   {3, "(int32) VT_I4"},   {4, "(float32) VT_R4"}, {5, "(float64) VT_R8"},
        {11, "(bool) VT_BOOL"}, {16, "(int8) VT_I1"},   {17, "(uint8) VT_UI1"}, {18, "(uint16) VT_UI2"},
        {19, "(uint32) VT_UI4"}, {0, ""},               {8, ""},                {-1, ""},
        {20, ""},
    };
    // Codes without a text give an empty string, whether they lie in a gap, like 8 between 5 and
    // 11, or outside the known range, like -1 and 20.
    for (const auto& c : cases)
        EXPECT_EQ(OPCBrowser::typeText(c.first), QLatin1String(c.second)) << c.first;
}

TEST_F(OPCBrowserTest, BuildTreeMirrorsTheAnswer)
{
    auto answer = plant();
    // The answer stays owned by the test; the dialog gets only a bare pointer to it.
    const QList<QTreeWidgetItem*> items = showAnswer(*dialog, answer.get());
    // Only the root's children become items. The root itself has no row, so the two items are
    // Plant and Alarm.
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());

    QTreeWidget* tree = dialog->treeWidget_tags;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Plant"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Alarm"));
    EXPECT_EQ(tree->topLevelItem(1)->text(1), QStringLiteral("(bool) VT_BOOL"));
    QTreeWidgetItem* level = findItem(tree, {"Plant", "Tank1", "Level"});
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->text(1), QStringLiteral("(float64) VT_R8"));
    EXPECT_EQ(findItem(tree, {"Plant", "Pump"})->text(1), QStringLiteral("(int16) VT_I2"));
    // A branch shows no type text, unlike the leaves checked above.
    EXPECT_EQ(findItem(tree, {"Plant"})->text(1), QString());

    // Every item can be ticked and starts unticked.
    QList<QTreeWidgetItem*> pending = items;
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeFirst();
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable) << item->text(0).toStdString();
        EXPECT_EQ(item->checkState(0), Qt::Unchecked);
        for (int i = 0; i < item->childCount(); ++i)
            pending.append(item->child(i));
    }
    EXPECT_TRUE(dialog->checkedTagNames().isEmpty());
}

TEST_F(OPCBrowserTest, AnswersWithoutChildrenGiveNoItems)
{
    // Three kinds of answer that hold no tags: a sequence of length zero, an Any that holds a
    // number, and an Any that was never filled.
    auto noChildren = root({});
    VELMAR_ORB::OPCTags notSequence;
    notSequence.Ident = L"Root";
    notSequence.VTType = 0;
    // The Any accepts any type, so the mismatch only shows when the reader tries to take a
    // sequence out of it.
    notSequence.ChildOPCTags <<= CORBA::Long(7);
    VELMAR_ORB::OPCTags emptyAny;
    emptyAny.Ident = L"Root";
    emptyAny.VTType = 0;
    // A child whose children are no sequence is a leaf.
    VELMAR_ORB::OPCTags oddChild = leaf(L"Odd", 3);
    oddChild.ChildOPCTags <<= "x";
    auto withOddChild = root({oddChild});

    for (VELMAR_ORB::OPCTags* answer : {noChildren.get(), &notSequence, &emptyAny}) {
        // Each answer gets its own dialog, so neither the tree nor the Append button can carry
        // over a state from the case before.
        OPCBrowser fresh(nullptr, true);
        EXPECT_TRUE(showAnswer(fresh, answer).isEmpty());
        EXPECT_EQ(fresh.treeWidget_tags->topLevelItemCount(), 0);
        EXPECT_FALSE(fresh.pushButtonAppend->isEnabled());
    }
    // The odd child is still listed with its type; only its unreadable children are left out.
    const QList<QTreeWidgetItem*> items = showAnswer(*dialog, withOddChild.get());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->childCount(), 0);
    EXPECT_EQ(items.first()->text(1), QStringLiteral("(int32) VT_I4"));

    // A null answer is allowed too and leaves the caller's list empty.
    QList<QTreeWidgetItem*> none;
    dialog->BuildTree(none, nullptr);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(OPCBrowserTest, UnknownTypeGivesEmptyTypeText)
{
    auto answer = root({leaf(L"Text", 8), leaf(L"Count", 3)});
    // Type 8 has no text, yet its tag must stay in the tree and be selectable like the others.
    showAnswer(*dialog, answer.get());
    QTreeWidget* tree = dialog->treeWidget_tags;
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QString());
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // The two lists run in step, one entry per ticked leaf. The empty type keeps its place at
    // index 0, so index 1 still belongs to Count; dropping it would pair Text with the type of
    // Count.
    EXPECT_EQ(dialog->checkedTagNames(), QStringList({"Text", "Count"}));
    EXPECT_EQ(dialog->checkedTagTypes(), QStringList({QString(), "(int32) VT_I4"}));
}

TEST_F(OPCBrowserTest, WideIdentsConvert)
{
    // Cyrillic, CJK and Latin-1 letters.
    auto answer = root({leaf(L"\u041d\u0430\u0441\u043e\u0441 \u6c34 \u00e9t\u00e9", 2)});
    showAnswer(*dialog, answer.get());
    // The same text written as UTF-8 bytes, for example d0 9d for U+041D. With escapes on both
    // sides the check does not depend on the encoding of this source file.
    EXPECT_EQ(dialog->treeWidget_tags->topLevelItem(0)->text(0),
              QString::fromUtf8("\xd0\x9d\xd0\xb0\xd1\x81\xd0\xbe\xd1\x81 \xe6\xb0\xb4 \xc3\xa9t\xc3\xa9"));
}

TEST_F(OPCBrowserTest, DeepAnswerStopsAtTheDepthLimit)
{
    // 300 nested levels below the root, built from the bottom up in place
    // (copying nested Any values costs time exponential in the depth).
    VELMAR_ORB::SeqOPCTags* below = new VELMAR_ORB::SeqOPCTags;
    // Each pass wraps the sequence made so far as the only child list of a new element. The first
    // pass makes the innermost tag, L300, over an empty sequence, and the last makes L1.
    for (int level = 300; level >= 1; --level) {
        auto* sequence = new VELMAR_ORB::SeqOPCTags;
        sequence->length(1);
        (*sequence)[0].Ident = (L"L" + std::to_wstring(level)).c_str();
        (*sequence)[0].VTType = level == 300 ? 3 : 0;
        (*sequence)[0].ChildOPCTags <<= below; // takes ownership
        // The previous sequence now belongs to the Any inside the new one, so the pointer can move
        // on without a delete.
        below = sequence;
    }
    OpcTestOrb::orb();
    VELMAR_ORB::OPCTags answer;
    answer.Ident = L"";
    answer.VTType = 0;
    // The outermost sequence goes to the answer, which then frees the whole chain when it goes out
    // of scope.
    answer.ChildOPCTags <<= below;

    // BuildTree is called directly, without showAnswer, so the items never enter the tree widget
    // and stay owned by this test.
    QList<QTreeWidgetItem*> items;
    dialog->BuildTree(items, &answer);
    ASSERT_EQ(items.size(), 1);
    int depth = 0;
    QTreeWidgetItem* item = items.first();
    QTreeWidgetItem* deepest = nullptr;
    // Follows the single chain downwards, counting items. The check on childCount makes sure that
    // no branch is overlooked.
    while (item) {
        ++depth;
        deepest = item;
        ASSERT_LE(item->childCount(), 1);
        item = item->childCount() ? item->child(0) : nullptr;
    }
    // L1 sits at depth 1, so a deepest item named L256 means that the limit counts items from the
    // top level. The 44 levels from L257 to L300 are cut off without spoiling those above.
    EXPECT_EQ(depth, OPCBrowser::MaxTreeDepth);
    EXPECT_EQ(deepest->text(0), QStringLiteral("L256"));
    // Deleting the top item deletes its children as well, so one entry in the list frees all the
    // levels.
    qDeleteAll(items);
}

TEST_F(OPCBrowserTest, ClickingATickedItemTicksItsSubtree)
{
    auto answer = plant();
    showAnswer(*dialog, answer.get());
    QTreeWidget* tree = dialog->treeWidget_tags;
    // Every item needs a visible row, since clickWithState works with screen positions.
    tree->expandAll();
    QTreeWidgetItem* plantItem = findItem(tree, {"Plant"});
    QTreeWidgetItem* tank = findItem(tree, {"Plant", "Tank1"});
    QTreeWidgetItem* level = findItem(tree, {"Plant", "Tank1", "Level"});
    QTreeWidgetItem* pressure = findItem(tree, {"Plant", "Tank1", "Pressure"});
    QTreeWidgetItem* pump = findItem(tree, {"Plant", "Pump"});
    QTreeWidgetItem* alarm = findItem(tree, {"Alarm"});

    // The spy stores signal arguments as QVariant, so the pointer type has to be registered before
    // the spy is made.
    qRegisterMetaType<QTreeWidgetItem*>("QTreeWidgetItem*");
    QSignalSpy clicked(tree, &QTreeWidget::itemClicked);
    clickWithState(tree, plantItem, Qt::Checked);
    // Exactly one signal shows that the click hit a row and was not counted twice.
    ASSERT_EQ(clicked.count(), 1);
    // One click on Plant reaches its children and also the tags under Tank1, two levels down.
    for (QTreeWidgetItem* item : {tank, level, pressure, pump})
        EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
    EXPECT_EQ(alarm->checkState(0), Qt::Unchecked);
    // Names are the dotted path from the top-level item, in tree order. Plant and Tank1 are ticked
    // too but are not listed, since only leaves count as tags.
    EXPECT_EQ(dialog->checkedTagNames(), QStringList({"Plant.Tank1.Level", "Plant.Tank1.Pressure", "Plant.Pump"}));
    EXPECT_EQ(dialog->checkedTagTypes(), QStringList({"(float64) VT_R8", "(float32) VT_R4", "(int16) VT_I2"}));

    // Unticking the parent leaves its children ticked.
    clickWithState(tree, plantItem, Qt::Unchecked);
    ASSERT_EQ(clicked.count(), 2);
    for (QTreeWidgetItem* item : {tank, level, pressure, pump})
        EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
    // The three leaves still count although Plant is unticked: a leaf's own tick decides, not that
    // of its parent.
    EXPECT_EQ(dialog->checkedTagNames().size(), 3);

    // An unticked click changes nothing below.
    level->setCheckState(0, Qt::Unchecked);
    clickWithState(tree, tank, Qt::Unchecked);
    EXPECT_EQ(level->checkState(0), Qt::Unchecked);
    EXPECT_EQ(pressure->checkState(0), Qt::Checked);
}

TEST_F(OPCBrowserTest, CheckedParentsContributeNothingThemselves)
{
    auto answer = plant();
    showAnswer(*dialog, answer.get());
    QTreeWidget* tree = dialog->treeWidget_tags;
    // Setting the state in code emits no itemClicked, so the tick does not spread and the leaves
    // below stay unticked.
    findItem(tree, {"Plant"})->setCheckState(0, Qt::Checked);
    findItem(tree, {"Plant", "Tank1"})->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(dialog->checkedTagNames().isEmpty());
    EXPECT_TRUE(dialog->checkedTagTypes().isEmpty());

    // With both parents ticked, just the one ticked leaf is added. Alarm is a leaf at the top
    // level, so its name has a single part without a dot.
    findItem(tree, {"Plant", "Tank1", "Level"})->setCheckState(0, Qt::Checked);
    findItem(tree, {"Alarm"})->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog->checkedTagNames(), QStringList({"Plant.Tank1.Level", "Alarm"}));
    EXPECT_EQ(dialog->checkedTagTypes(), QStringList({"(float64) VT_R8", "(bool) VT_BOOL"}));
}

TEST_F(OPCBrowserTest, AppendSendsIdentAndServerName)
{
    QSignalSpy append(dialog.get(), &OPCBrowser::Append);
    auto answer = plant();
    // The answer is needed to enable Append; a click on a disabled button would send nothing.
    showAnswer(*dialog, answer.get());
    dialog->lineEditOPC_Name->setText(QStringLiteral("Srv.1"));
    QTest::keyClicks(dialog->lineEditDeviceIdent, QStringLiteral("Pump1"));
    QTest::mouseClick(dialog->pushButtonAppend, Qt::LeftButton);
    // The signal goes out although no tag is ticked, so a receiver has to cope with an empty
    // selection.
    ASSERT_EQ(append.count(), 1);
    // The device ident comes first and the server name second; both are strings, so a swap would
    // still compile.
    EXPECT_EQ(append.at(0).at(0).toString(), QStringLiteral("Pump1"));
    EXPECT_EQ(append.at(0).at(1).toString(), QStringLiteral("Srv.1"));
}

} // namespace
