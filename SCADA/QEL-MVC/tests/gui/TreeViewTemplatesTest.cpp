/*
 * Drives TreeViewTemplates and the OPC browser dialogs it opens, with a scripted tag source
 * installed in place of a real server. The usual path is to select a node, open a dialog, browse,
 * tick tags and append, after which the ticked tags must be the rows of the new template's master
 * table. Tests steer the shared source through its answer and connected members, and read the
 * recorded message boxes from prompts, which is renewed where boxes must be counted afresh. The
 * slow and deep browse tests also shorten the browse time limit and measure how long the event
 * loop stands still.
 */
#include "OpcTagsFixtures.h"
#include "TemplatesViewFixture.h"
#include "ViewTestSupport.h"

#include <opc/OpcTagSource.h>

#include <views/TreeViewTemplates.h>

#include <omniORB4/CORBA.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace {

using namespace OpcTagsFixtures;

// Answers browses from a script and records them.
class ScriptedTagSource : public OpcTagSource
{
public:
    // Read when a dialog opens: DialogStartsWithTheConnectionState changes the flag between two
    // openings.
    bool isConnected() const override { return connected; }
    VELMAR_ORB::OPCTags* browse(const QString& address, const QString& serverName, QString* error) override
    {
        calls << address + QLatin1Char(' ') + serverName;
        // Without a script the answer is null and the error text stays untouched, which the dialog
        // treats as nothing to show and nothing to warn about.
        return answer ? answer(error) : nullptr;
    }

    bool connected = true;
    // Returns a tree that the caller then owns, or null; it may also fill the error text or throw.
    // It must not touch widgets, as the window keeps running while a slow answer is awaited.
    std::function<VELMAR_ORB::OPCTags*(QString*)> answer;
    QStringList calls;
};

class TreeViewTemplatesTest : public TemplatesViewTest
{
protected:
    void SetUp() override
    {
        TemplatesViewTest::SetUp();
        auto owned = std::make_unique<ScriptedTagSource>();
        // The raw pointer is taken before ownership moves away, so that tests can still change the
        // answer and read the calls.
        source = owned.get();
        // The default answer has two top-level entries, Plant and Alarm. release() passes the tree
        // on to whoever called browse().
        source->answer = [](QString*) { return plant().release(); };
        setOpcTagSource(std::move(owned));
        resetPrompts();
    }

    void TearDown() override
    {
        prompts.reset();
        // The scripted source is uninstalled before the base fixture goes; `source` is not to be
        // used after this.
        setOpcTagSource(nullptr);
        TemplatesViewTest::TearDown();
    }

    // Each trigger opens a further dialog, and opcBrowser() gives the latest one. Triggering works
    // even while the action is not among the view's actions.
    OPCBrowser* openBrowser()
    {
        view->browseOpcAction()->trigger();
        return view->opcBrowser();
    }

    // A browser opened on the OPC client node, browsed, with `paths` ticked.
    OPCBrowser* browsedDialog(const QList<QStringList>& paths)
    {
        // Each path lists names from the top level down, such as {"Plant", "Tank1"}. A null result
        // means that no dialog opened or a name was not found, so callers check it before going
        // on.
        OPCBrowser* dialog = openBrowser();
        if (!dialog)
            return nullptr;
        // The click returns only when the browse has ended, so the tree can be searched straight
        // away.
        QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);
        for (const QStringList& path : paths) {
            QTreeWidgetItem* item = nullptr;
            for (const QString& name : path) {
                // A null item stands for the top level, whose entries belong to the tree widget
                // and not to a parent item.
                const int count = item ? item->childCount() : dialog->treeWidget_tags->topLevelItemCount();
                QTreeWidgetItem* next = nullptr;
                for (int i = 0; i < count && !next; ++i) {
                    QTreeWidgetItem* candidate = item ? item->child(i) : dialog->treeWidget_tags->topLevelItem(i);
                    if (candidate->text(0) == name)
                        next = candidate;
                }
                // Goes one level down; a name without a match leaves null here and ends the
                // search.
                item = next;
                if (!item)
                    return nullptr;
            }
            item->setCheckState(0, Qt::Checked);
            // Setting the check state from code emits no itemClicked signal, so the dialog's
            // handler is called by hand, as a user's click would do.
            dialog->itemClicked(item, 0);
        }
        return dialog;
    }

    // A null server keeps the name already in the dialog, while an empty but non-null string would
    // clear the field.
    void appendFrom(OPCBrowser* dialog, const QString& ident, const QString& server = QString())
    {
        dialog->lineEditDeviceIdent->setText(ident);
        if (!server.isNull())
            dialog->lineEditOPC_Name->setText(server);
        QTest::mouseClick(dialog->pushButtonAppend, Qt::LeftButton);
    }

    ConfigurationItem* opcNode() const { return protocolNode(QStringLiteral("OPCClient")); }

    // No message box may wait for a user: every test answers them.
    void resetPrompts()
    {
        // The old recorder is destroyed before the new one is built. A plain assignment would
        // build the new one first, and the two would overlap.
        prompts.reset();
        prompts = std::make_unique<ScopedPrompts>();
    }

    ScriptedTagSource* source = nullptr;
    std::unique_ptr<ScopedPrompts> prompts;
};

// Puts a definition's child limit back when the test ends.
struct LimitGuard
{
    // The body writes through the parameter, which hides the member of the same name; both point
    // to the same definition. The old limit is saved before it is overwritten.
    LimitGuard(TreeItemConfig* definition, int limit) : definition(definition), saved(definition->limit)
    {
        definition->limit = limit;
    }
    // Runs at the end of the enclosing block, so guards in successive blocks each save the
    // original limit and not the one set by the guard before.
    ~LimitGuard() { definition->limit = saved; }
    TreeItemConfig* definition;
    int saved;
};

TEST_F(TreeViewTemplatesTest, ActionsAndContextMenu)
{
    EXPECT_EQ(view->itemActions(), QList<QAction*>({view->addDeviceAction(), view->removeAction()}));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(view->addDeviceAction()->text(), QStringLiteral("Add device"));
    EXPECT_EQ(view->removeAction()->text(), QStringLiteral("Remove"));
    EXPECT_EQ(view->browseOpcAction()->text(), QStringLiteral("Browse OPC"));
    EXPECT_FALSE(view->collapseAction()->isVisible());
    EXPECT_FALSE(view->uncollapseAction()->isVisible());

    const QList<QAction*> actions = view->actions();
    // Hidden actions take a place in this list too, so the positions below are not those seen in
    // the menu.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions.at(0), view->moveUpAction());
    EXPECT_EQ(actions.at(1), view->moveDownAction());
    EXPECT_TRUE(actions.at(4)->isSeparator());
    EXPECT_EQ(actions.at(5), view->addDeviceAction());
    EXPECT_EQ(actions.at(6), view->removeAction());
}

TEST_F(TreeViewTemplatesTest, BrowseOpcOnlyForTheOpcClientNodes)
{
    // The same kind number that EnablingRules finds on a template made by insertDevice().
    ConfigurationItem* opcTemplate = model->insertItem(QStringLiteral("OPCClient-template"), 4, opcNode());
    // The order matters: OPC and other nodes alternate, so the action has to be taken out and put
    // back, and the second visit to the OPC node shows that it is not added twice.
    struct Case
    {
        ConfigurationItem* item;
        bool browse;
    } cases[] = {
        {opcNode(), true},
        {protocolNode(QStringLiteral("modbus_m")), false},
        {opcTemplate, true},
        {protocolNode(QStringLiteral("IEC104_m")), false},
        {opcNode(), true},
    };
    // A node that is missing from the model ends the test here, before it is selected.
    for (const Case& c : cases) {
        ASSERT_NE(c.item, nullptr);
        select(c.item);
        const QList<QAction*> actions = view->actions();
        EXPECT_EQ(actions.contains(view->browseOpcAction()), c.browse) << c.item->id().toStdString();
        if (c.browse) {
            // The action comes after the fixed ones and exactly once.
            EXPECT_EQ(actions.last(), view->browseOpcAction());
            EXPECT_EQ(actions.count(view->browseOpcAction()), 1);
        }
    }
}

TEST_F(TreeViewTemplatesTest, EnablingRules)
{
    ConfigurationItem* modbus = protocolNode(QStringLiteral("modbus_m"));
    ASSERT_NE(modbus, nullptr);
    QSignalSpy info(view.get(), &BaseTreeView::setNodeInformation);

    select(modbus);
    EXPECT_TRUE(view->addDeviceAction()->isEnabled());
    ASSERT_FALSE(info.isEmpty());
    const auto sent = info.last().at(0).value<BaseTreeView::NodeInformation>();
    // The information carries the selected item's own models, not copies.
    EXPECT_EQ(sent.params, modbus->paramsModel());
    EXPECT_EQ(sent.tables, modbus->tableModels());

    ConfigurationItem* added = view->insertDevice();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent(), modbus);
    EXPECT_EQ(added->kind(), 4);
    // The template's definition is found by the protocol's name with "-template" added.
    EXPECT_EQ(added->definition()->registryName, QStringLiteral("modbus_m-template"));
    EXPECT_EQ(added->value("protocol").toString(), QStringLiteral("modbus_m"));
    // The new template becomes current, which is why the next checks are about a template and not
    // about the protocol node.
    EXPECT_EQ(view->currentItem(), added);
    // A template holds no templates.
    EXPECT_FALSE(view->addDeviceAction()->isEnabled());
    // Compared with the definition's flag and not with a fixed value, so the test holds whichever
    // way the definition is set.
    EXPECT_EQ(view->removeAction()->isEnabled(), added->definition()->removable);

    {
        // The limit equals the present count: one child and a limit of 1 leave no room.
        LimitGuard full(modbus->definition(), modbus->childCount());
        select(modbus);
        view->updateActions(); // the limit changed, not the selection
        EXPECT_FALSE(view->addDeviceAction()->isEnabled());
        // The limit holds for a direct call as well, not just for the disabled action.
        EXPECT_EQ(view->insertDevice(), nullptr);
        EXPECT_EQ(modbus->childCount(), 1);
    }
    {
        // The first guard has restored the limit by now. One child and a limit of 2 leave room for
        // one more.
        LimitGuard room(modbus->definition(), modbus->childCount() + 1);
        view->updateActions();
        EXPECT_TRUE(view->addDeviceAction()->isEnabled());
    }

    // No current index: the root item, not a protocol node.
    view->selectionModel()->clearCurrentIndex();
    view->updateActions();
    EXPECT_FALSE(view->addDeviceAction()->isEnabled());
    EXPECT_EQ(view->insertDevice(), nullptr);
}

TEST_F(TreeViewTemplatesTest, AppendWithoutTickedTagsGivesAnEmptyMasterTable)
{
    select(opcNode());
    OPCBrowser* dialog = browsedDialog({});
    ASSERT_NE(dialog, nullptr);
    // A successful browse is enough to enable Append; ticks are not needed.
    EXPECT_TRUE(dialog->pushButtonAppend->isEnabled());
    appendFrom(dialog, QStringLiteral("Empty1"));
    ASSERT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Empty1"}));
    ConfigurationItem* added = opcNode()->childAt(0);
    // The table must exist even without rows: no ticked tags means an empty table, not a missing
    // one.
    ASSERT_NE(added->tableModel(TreeItemConfig::Master), nullptr);
    EXPECT_EQ(added->tableModel(TreeItemConfig::Master)->rowCount(), 0);
}

TEST_F(TreeViewTemplatesTest, AppendCreatesTheTemplateWithTickedTags)
{
    select(opcNode());
    // Tank1 is a branch: ticking it takes in its leaves Level and Pressure, which become two rows.
    // Alarm is a leaf at the top level and gives one.
    OPCBrowser* dialog = browsedDialog({{"Plant", "Tank1"}, {"Alarm"}});
    ASSERT_NE(dialog, nullptr);
    // These are the dialog's preset address and server name. "Srv.1" is entered only afterwards,
    // by appendFrom(), so it does not show in the recorded call.
    EXPECT_EQ(source->calls, QStringList({"127.0.0.1 Project1.Server1"}));
    appendFrom(dialog, QStringLiteral("Pump1"), QStringLiteral("Srv.1"));

    ASSERT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1"}));
    ConfigurationItem* added = opcNode()->childAt(0);
    // The server name follows "OPC Server" without a space.
    EXPECT_EQ(added->title(), QStringLiteral("OPC ServerSrv.1"));
    EXPECT_EQ(added->value("protocol").toString(), QStringLiteral("OPCClient"));
    EXPECT_EQ(view->currentItem(), added);
    // Each row gives the dotted path from the top level, then the value type and its VT name. The
    // rows follow the tree's order.
    const QStringList expected = {
        "Plant.Tank1.Level | (float64) VT_R8",
        "Plant.Tank1.Pressure | (float32) VT_R4",
        "Alarm | (bool) VT_BOOL",
    };
    EXPECT_EQ(masterRows(added), expected);

    // Browse OPC stays on offer for the new template; a second Append from
    // there goes below the protocol node, not below the template.
    EXPECT_TRUE(view->actions().contains(view->browseOpcAction()));
    appendFrom(dialog, QStringLiteral("Pump2"));
    EXPECT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1", "Pump2"}));
    // Had the second template gone below the current item, it would be counted here.
    EXPECT_EQ(added->childCount(), 0);
}

TEST_F(TreeViewTemplatesTest, BadIdentsCreateNoTemplate)
{
    select(opcNode());
    OPCBrowser* dialog = browsedDialog({{"Alarm"}});
    ASSERT_NE(dialog, nullptr);
    // Pump1 has to exist first, so that "PUMP1" and "pump1" in the list below clash with it.
    appendFrom(dialog, QStringLiteral("Pump1"));
    ASSERT_EQ(opcNode()->childCount(), 1);
    select(opcNode());

    // In turn: an empty name, names that start with a dot, path separators and steps to a parent
    // folder, a space, a colon and an asterisk, and two spellings of the existing Pump1 that
    // differ only in case.
    const QString idents[] = {
        QString(),      QStringLiteral("."),        QStringLiteral(".hidden"), QStringLiteral("a/b"),
        QStringLiteral("..\\x"), QStringLiteral("../up"), QStringLiteral("pump 1"), QStringLiteral("pump:1"),
        QStringLiteral("a*"),    QStringLiteral("PUMP1"), QStringLiteral("pump1"),
    };
    for (const QString& ident : idents) {
        // A fresh recorder for each name, so that the single box counted below belongs to this
        // name.
        resetPrompts();
        appendFrom(dialog, ident);
        EXPECT_EQ(opcNode()->childCount(), 1) << ident.toStdString();
        ASSERT_EQ(prompts->boxes.size(), 1) << ident.toStdString();
        EXPECT_EQ(prompts->boxes.first().icon, QMessageBox::Warning);
        EXPECT_EQ(prompts->boxes.first().parent, dialog);
        EXPECT_EQ(prompts->boxes.first().title, QStringLiteral("Append"));
        // An empty name is quoted as '' in the message. Case is ignored because a clash may be
        // reported with either spelling, "PUMP1" or "Pump1".
        EXPECT_TRUE(prompts->boxes.first().text.contains(ident.isEmpty() ? QStringLiteral("''") : ident,
                                                        Qt::CaseInsensitive))
            << prompts->boxes.first().text.toStdString();
    }

    // Letters beyond ASCII, digits, "_", "-" and "." are fine.
    resetPrompts();
    appendFrom(dialog, QStringLiteral("Насос_2-a.b"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1", "Насос_2-a.b"}));
}

TEST_F(TreeViewTemplatesTest, EachDialogDrivesItsOwnBrowseAndAppend)
{
    select(opcNode());
    OPCBrowser* first = openBrowser();
    OPCBrowser* second = openBrowser();
    ASSERT_NE(first, nullptr);
    // Opening again makes a new dialog instead of bringing back the first.
    ASSERT_NE(second, first);
    EXPECT_EQ(view->opcBrowser(), second);
    EXPECT_EQ(first->parent(), view.get());
    EXPECT_TRUE(first->isVisible());
    // Neither dialog may block the other, as both are used in turn below.
    EXPECT_FALSE(first->isModal());

    // The source is shared, so its answer is changed just before each browse. Different names and
    // types in the two trees make any mix-up between the dialogs visible.
    source->answer = [](QString*) { return root({leaf(L"First", 3)}).release(); };
    first->lineEditOPC_Name->setText(QStringLiteral("One"));
    QTest::mouseClick(first->pushButtonBrowse, Qt::LeftButton);
    source->answer = [](QString*) { return root({leaf(L"Second", 5)}).release(); };
    second->lineEditOPC_Name->setText(QStringLiteral("Two"));
    QTest::mouseClick(second->pushButtonBrowse, Qt::LeftButton);

    ASSERT_EQ(first->treeWidget_tags->topLevelItemCount(), 1);
    ASSERT_EQ(second->treeWidget_tags->topLevelItemCount(), 1);
    EXPECT_EQ(first->treeWidget_tags->topLevelItem(0)->text(0), QStringLiteral("First"));
    EXPECT_EQ(second->treeWidget_tags->topLevelItem(0)->text(0), QStringLiteral("Second"));
    first->treeWidget_tags->topLevelItem(0)->setCheckState(0, Qt::Checked);
    second->treeWidget_tags->topLevelItem(0)->setCheckState(0, Qt::Checked);

    // The first dialog appends although opcBrowser() now gives the second one.
    appendFrom(first, QStringLiteral("FromFirst"));
    select(opcNode());
    appendFrom(second, QStringLiteral("FromSecond"));
    ASSERT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"FromFirst", "FromSecond"}));
    // Type code 3 becomes int32 VT_I4, and the 5 given to the second dialog's leaf becomes float64
    // VT_R8.
    EXPECT_EQ(masterRows(opcNode()->childAt(0)), QStringList({"First | (int32) VT_I4"}));
    // The title uses the server name typed into this dialog, not the one from the dialog opened
    // last.
    EXPECT_EQ(opcNode()->childAt(0)->title(), QStringLiteral("OPC ServerOne"));
    EXPECT_EQ(masterRows(opcNode()->childAt(1)), QStringList({"Second | (float64) VT_R8"}));
    EXPECT_EQ(opcNode()->childAt(1)->title(), QStringLiteral("OPC ServerTwo"));
}

// Append acts on the node the dialog was opened from, whatever is current
// by then; a node removed meanwhile takes nothing.
TEST_F(TreeViewTemplatesTest, AppendGoesBelowTheNodeTheDialogWasOpenedFrom)
{
    select(opcNode());
    OPCBrowser* dialog = browsedDialog({{"Alarm"}});
    ASSERT_NE(dialog, nullptr);
    ConfigurationItem* modbus = protocolNode(QStringLiteral("modbus_m"));
    ASSERT_NE(modbus, nullptr);
    // Taken before the append, so that the later comparison shows that modbus_m gained nothing.
    const int modbusTemplates = modbus->childCount();
    // The current node changes while the dialog stays open.
    select(modbus);
    appendFrom(dialog, QStringLiteral("Pump1"));
    EXPECT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1"}));
    EXPECT_EQ(modbus->childCount(), modbusTemplates);
    EXPECT_EQ(masterRows(opcNode()->childAt(0)), QStringList({"Alarm | (bool) VT_BOOL"}));
    // Appended again from below the new template: still the protocol node.
    appendFrom(dialog, QStringLiteral("Pump2"));
    EXPECT_EQ(templateIds(QStringLiteral("OPCClient")), QStringList({"Pump1", "Pump2"}));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(TreeViewTemplatesTest, DialogStartsWithTheConnectionState)
{
    select(opcNode());
    source->connected = false;
    OPCBrowser* offline = openBrowser();
    // Offline, the dialog still opens, but it cannot browse.
    EXPECT_FALSE(offline->pushButtonBrowse->isEnabled());
    EXPECT_EQ(offline->label_Connected->text(), QStringLiteral("PLC not connected"));
    source->connected = true;
    // Checked on a newly opened dialog; the one opened offline is not looked at again.
    EXPECT_TRUE(openBrowser()->pushButtonBrowse->isEnabled());
}

TEST_F(TreeViewTemplatesTest, FailedBrowseWarnsAndKeepsTheTree)
{
    select(opcNode());
    // This first browse succeeds and leaves two top-level entries with Alarm ticked. That is the
    // state each failure below must leave as it was.
    OPCBrowser* dialog = browsedDialog({{"Alarm"}});
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 2);

    struct Case
    {
        const char* name;
        // Each answer fails in its own way: null with an error text, a CORBA system exception, a
        // CORBA user exception, a standard exception, and null without any text.
        std::function<VELMAR_ORB::OPCTags*(QString*)> answer;
        QString expected; // part of the warning; null: no warning
    } cases[] = {
        {"error text",
         [](QString* error) {
             *error = QStringLiteral("PLC not connected");
             // The error text is set before null is returned; that text is what tells this case
             // from the silent one at the end.
             return nullptr;
         },
         QStringLiteral("PLC not connected")},
        {"CORBA exception", [](QString*) -> VELMAR_ORB::OPCTags* { throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO); },
         QStringLiteral("TRANSIENT")},
        {"CORBA user exception",
         [](QString*) -> VELMAR_ORB::OPCTags* { throw CORBA::ORB::InvalidName(); }, QStringLiteral("InvalidName")},
        {"std exception", [](QString*) -> VELMAR_ORB::OPCTags* { throw std::runtime_error("broken pipe"); },
         QStringLiteral("broken pipe")},
        {"no service", [](QString*) -> VELMAR_ORB::OPCTags* { return nullptr; }, QString()},
    };
    for (const Case& c : cases) {
        // Renewed for each case, or the box of the case before would be counted again.
        resetPrompts();
        source->answer = c.answer;
        QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton);
        // Null without an error text is no failure to report, so no box may appear.
        if (c.expected.isNull()) {
            EXPECT_TRUE(prompts->boxes.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
            EXPECT_EQ(prompts->boxes.first().parent, dialog) << c.name;
            EXPECT_EQ(prompts->boxes.first().title, QStringLiteral("Browse OPC")) << c.name;
            EXPECT_TRUE(prompts->boxes.first().text.contains(c.expected)) << prompts->boxes.first().text.toStdString();
        }
        EXPECT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 2) << c.name;
        // The ticks survive too, so the user can still append what was read earlier.
        EXPECT_EQ(dialog->checkedTagNames(), QStringList({"Alarm"})) << c.name;
        EXPECT_TRUE(dialog->pushButtonAppend->isEnabled()) << c.name;
    }
}

// The longest pause of the window's event loop while `work` runs, in ms,
// seen by a 5 ms timer.
qint64 longestStall(const std::function<void()>& work)
{
    // Each tick measures the gap since the one before: ticks at 5, 10 and 60 ms give a longest
    // pause of 50 ms. The work has to run the event loop itself for any tick to arrive.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    // The lambda uses local variables by reference. This holds because the timer is destroyed when
    // the function returns.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    work();
    // Counts the stretch after the last tick as well. If the work never ran the event loop there
    // was no tick at all, and its whole duration becomes the result.
    worst = std::max(worst, clock.elapsed() - last);
    return worst;
}

// Puts the browse time limit back when the test ends.
struct BrowseLimitGuard
{
    // `saved` has its own initializer, which runs before this body, so it holds the limit from
    // before the change.
    explicit BrowseLimitGuard(int limit) { TreeViewTemplates::setBrowseTimeLimit(limit); }
    // The limit is static and shared by all views, so leaving it changed would carry over into
    // other tests.
    ~BrowseLimitGuard() { TreeViewTemplates::setBrowseTimeLimit(saved); }
    int saved = TreeViewTemplates::browseTimeLimit();
};

// A browse whose answer takes long to read (the ORB unpacking a deep tree):
// the window keeps running, the answer is refused past the limit with a
// message, and when it comes at last it changes nothing.
TEST_F(TreeViewTemplatesTest, SlowAnswerKeepsTheWindowRunningAndIsRefusedPastTheLimit)
{
    select(opcNode());
    OPCBrowser* dialog = openBrowser();
    ASSERT_NE(dialog, nullptr);
    // Lets the test decide when the answer comes: the browse waits on `opened` until `open` is
    // set, and reports through `answered` that it has built its tree.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        // Atomic because the test polls it without holding the mutex.
        std::atomic<bool> answered{false};
    };
    // Shared ownership, because the answer can still be waiting after the dialog has given up on
    // it.
    auto gate = std::make_shared<Gate>();
    source->answer = [gate](QString*) {
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            // The predicate covers false wake-ups and a gate opened before the wait began. The cap
            // of 4 seconds keeps a failed test from waiting forever.
            gate->opened.wait_for(lock, std::chrono::seconds(4), [&gate] { return gate->open; });
        }
        VELMAR_ORB::OPCTags* answer = plant().release();
        gate->answered = true;
        return answer;
    };
    // 500 ms is far below the gate's 4 seconds, so the answer is sure to come too late.
    const BrowseLimitGuard limit(500);
    // Measures how long the loop pauses on this machine with nothing to do. An idle value of 8 ms
    // allows a stall of less than 108 ms below.
    const qint64 idle = longestStall([] { QTest::qWait(300); });

    QElapsedTimer clock;
    clock.start();
    // The click returns once the browse is refused; until then the event loop must keep ticking.
    const qint64 stall = longestStall([dialog] { QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton); });
    const qint64 spent = clock.elapsed();
    EXPECT_LT(stall, 100 + idle) << "idle " << idle;
    EXPECT_GE(spent, 500);
    // Less than the gate's 4 seconds, which shows that the click did not simply wait for the
    // answer.
    EXPECT_LT(spent, 3500);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().title, QStringLiteral("Browse OPC"));
    EXPECT_EQ(prompts->boxes.first().text,
              QStringLiteral("The OPC server's answer was not read within 500 ms (a tag tree too deep?); it is "
                             "refused."));
    // No browse has succeeded in this dialog, so its tree is still empty and Append stays
    // disabled, while Browse is ready for another try.
    EXPECT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->pushButtonAppend->isEnabled());
    EXPECT_TRUE(dialog->pushButtonBrowse->isEnabled());

    {
        // Set under the mutex, so that the waiting side cannot check the flag and then miss the
        // notification before it starts to wait.
        const std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // qWaitFor() runs the event loop while it polls, so a late result would have its chance to
    // reach the dialog.
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->answered.load(); }, 5000));
    // `answered` is set just before the answer returns, so a little more time is given for the
    // result to arrive.
    QTest::qWait(20);
    EXPECT_EQ(dialog->treeWidget_tags->topLevelItemCount(), 0);
    // Still the one box from the refusal: the late answer brings neither tags nor a second
    // message.
    EXPECT_EQ(prompts->boxes.size(), 1);
}

// By hand (SCADA_OPC_DEEP_LEVELS=30): an answer of that many levels goes
// through the ORB's own unpacking, which doubles its time with each level;
// prints the window's longest stall. The unpacking is left running.
TEST_F(TreeViewTemplatesTest, DeepAnswerThroughTheOrbMeasured)
{
    const char* levels = std::getenv("SCADA_OPC_DEEP_LEVELS");
    // Without the variable the test is skipped, so ordinary runs do not pay for the measurement.
    if (!levels)
        GTEST_SKIP() << "set SCADA_OPC_DEEP_LEVELS to measure";
    // Text that is not a number gives 0, which means no levels and an empty sequence.
    const int depth = std::atoi(levels);
    select(opcNode());
    OPCBrowser* dialog = openBrowser();
    ASSERT_NE(dialog, nullptr);
    source->answer = [depth](QString*) -> VELMAR_ORB::OPCTags* {
        OpcTestOrb::orb();
        // Built from the inside out. For a depth of 3 the loop makes L3 around this empty
        // sequence, then L2 around L3, then L1 around L2.
        VELMAR_ORB::SeqOPCTags* below = new VELMAR_ORB::SeqOPCTags;
        for (int level = depth; level >= 1; --level) {
            auto* sequence = new VELMAR_ORB::SeqOPCTags;
            sequence->length(1);
            (*sequence)[0].Ident = (L"L" + std::to_wstring(level)).c_str();
            (*sequence)[0].VTType = level == depth ? 3 : 0;
            (*sequence)[0].ChildOPCTags <<= below;
            // The insertion above was given a pointer and so took over the old sequence, which is
            // not to be deleted here; the new one is the next to be wrapped.
            below = sequence;
        }
        VELMAR_ORB::OPCTags sent;
        sent.Ident = L"";
        sent.VTType = 0;
        sent.ChildOPCTags <<= below;
        // What the reply of a remote call goes through.
        cdrMemoryStream stream;
        // The tree is written to memory and read back, so the reading takes the time it would take
        // for a real reply.
        sent >>= stream;
        auto* received = new VELMAR_ORB::OPCTags;
        *received <<= stream;
        // The caller owns the tree read from the stream; the one that was written ends with this
        // function.
        return received;
    };
    // Deep trees that take longer than 2 seconds are refused; shallower ones are read.
    const BrowseLimitGuard limit(2000);
    QElapsedTimer clock;
    clock.start();
    const qint64 stall = longestStall([dialog] { QTest::mouseClick(dialog->pushButtonBrowse, Qt::LeftButton); });
    // A message box means that the answer was refused, and none means that it was read in time.
    std::cout << "levels " << depth << ": browse returned after " << clock.elapsed() << " ms, longest stall "
              << stall << " ms, " << (prompts->boxes.isEmpty() ? "read" : "refused") << std::endl;
    EXPECT_LT(stall, 100);
    // A refused answer is still being unpacked on its thread: the process
    // ends here rather than tear the test ORB down under it.
    if (!prompts->boxes.isEmpty()) {
        // _Exit() runs no destructors and flushes no C streams, so pending output is written out
        // first. The exit code still carries a failed check, but tests that would follow in the
        // same process do not run.
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
}

TEST_F(TreeViewTemplatesTest, AppendOutsideTheTemplateModelDoesNothing)
{
    // Nothing selected.
    view->selectionModel()->clearCurrentIndex();
    // Browsing works without a current node; only Append needs one to put the template below.
    OPCBrowser* dialog = browsedDialog({{"Alarm"}});
    ASSERT_NE(dialog, nullptr);
    appendFrom(dialog, QStringLiteral("Pump1"));
    // The click on Append finds no node to add to, so the protocol node stays without children.
    EXPECT_EQ(opcNode()->childCount(), 0);
}

} // namespace
