/*
 * Drives the configuration tree view through its actions, shortcuts and context menu, and checks
 * the enabled actions, the node information it sends, and the items, ids, paths and tables that
 * result. The fixture builds a manager in a temporary folder, takes its configuration model, runs
 * a model tester on it and puts a view on top, with dialogs and message boxes answered by script.
 * A test builds a small tree with the helpers, selects an item, sets the answers, runs an
 * operation and reads the model or the recorded signals. Answers have to be set before the
 * operation and the item selected first, because the view acts on its current item. Tables fed
 * from templates or from other devices are filled by refreshAllDeviceLists, so tests that read
 * them call it after building the tree.
 */
#include "../ShippedManager.h"
#include "ItemTreeTestSupport.h"
#include "ViewTestSupport.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/NotificationsListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>
#include <tables/DeviceTable.h>
#include <views/TreeViewConfiguration.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using T = TreeItemConfig;
using Info = BaseTreeView::NodeInformation;

// Holds the device templates under devices/ and a whole project in project.yaml. The project
// loader of the fixture reads the templates first and the project second.
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/validation");
// A local protocol with template parameters and its one template.
const QString kOwnData = QStringLiteral(SCADA_TEST_DATA_DIR "/confview");

// A view over the configuration tree of a manager built on the shipped
// definitions; select dialogs are scripted, message boxes answered.
class TreeViewConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use manager,
        // model, view and shared without checking them for null.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("protocols")));
        // The protocol file is put in place before the manager is created on this folder. The test
        // of template parameters needs the protocol tplparams_m it describes.
        ASSERT_TRUE(QFile::copy(kOwnData + QStringLiteral("/protocols/tplparams_m.yaml"),
                                home.filePath(QStringLiteral("protocols/tplparams_m.yaml"))));
        manager = managerIn(home.path());
        model = manager->configurationModel();
        // In Fatal mode a broken model rule, such as wrong row counts or parents during an insert
        // or move, aborts the run at once. Every test here therefore also checks the model
        // signals, whatever else it looks at.
        tester = std::make_unique<QAbstractItemModelTester>(model,
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The view takes its shared dialog at construction.
        dialogs.prepare = [this](ScriptedSelectDialog& dialog) {
            // The list is still empty while the view is being constructed, so the shared dialog
            // gets no answer here. Its answer is set through the shared pointer instead. Later
            // dialogs each take the next answer, and one made with an empty list keeps its own
            // default.
            if (!choices.isEmpty())
                dialog.choice = choices.takeFirst();
        };
        view = std::make_unique<TreeViewConfiguration>();
        view->setModel(model);
        view->setConfigurationManager(manager.get());
        ASSERT_FALSE(dialogs.made.isEmpty());
        // The first dialog made is the one the view created in its constructor, which is why the
        // pointer is taken before any operation can make another.
        shared = dialogs.made.first();
        // Created after the model and manager are set, so it records only what the view sends from
        // here on and not the signals of the set-up itself.
        infos = std::make_unique<QSignalSpy>(view.get(), &BaseTreeView::setNodeInformation);
    }

    void TearDown() override
    {
        // The order goes from user to used: the spy watches the view, the view shows the model,
        // the tester listens to the model, and the model comes from the manager. Resetting the
        // manager first would leave the others with a dangling model pointer.
        infos.reset();
        view.reset();
        tester.reset();
        manager.reset();
    }

    // A null parent puts the item at the top level. Empty arguments are skipped and not written,
    // so the values set by insertItem stay: the global declarations keep their fixed id this way,
    // and a device made with an empty template has no device value from here.
    ConfigurationItem* add(ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                           const QString& protocol = QString(), const QString& device = QString())
    {
        ConfigurationItem* item = model->insertItem(definition, kind, parent);
        if (!id.isEmpty())
            item->setValue(QStringLiteral("id"), id);
        if (!protocol.isEmpty())
            item->setValue(QStringLiteral("protocol"), protocol);
        if (!device.isEmpty())
            item->setValue(QStringLiteral("device"), device);
        return item;
    }
    ConfigurationItem* controller(const QString& id) { return add(nullptr, T::KindController, "plc", id); }
    ConfigurationItem* protocol(ConfigurationItem* plc, const QString& id)
    {
        // The protocol name serves as definition, id and protocol value at once. The id path of a
        // device below it therefore reads like /plc1/modbus_m/i1/dev3.
        return add(plc, T::KindProtocol, id, id, id);
    }
    ConfigurationItem* line(ConfigurationItem* protocolItem, const QString& id, const QString& title = QString())
    {
        // The protocol is read from the parent item, so an interface cannot end up with another
        // protocol than the one it lies below. The device helper reads it from the interface in
        // the same way.
        const QString protocolId = protocolItem->value("protocol").toString();
        ConfigurationItem* item = add(protocolItem, T::KindInterface, protocolId, id, protocolId);
        if (!title.isEmpty())
            item->setValue(QStringLiteral("title"), title);
        return item;
    }
    // A device on a template (or with its own tables for "_").
    ConfigurationItem* device(ConfigurationItem* iface, const QString& id, const QString& templ = "_")
    {
        const QString protocolId = iface->value("protocol").toString();
        // For modbus_m, "_" selects the definition modbus_m-confTpl with its own tables, while
        // "relay" selects plain modbus_m. An empty template also takes the plain definition, as
        // the slave devices need.
        const QString definition = templ == "_" ? protocolId + "-confTpl" : protocolId;
        return add(iface, T::KindDevice, definition, id, protocolId, templ);
    }

    // Changing the current index is what makes the view update its actions and send new node
    // information. Selecting the item that is already current changes nothing.
    void select(ConfigurationItem* item) { view->setCurrentIndex(view->indexOfItem(item)); }

    Info lastInfo() const
    {
        // The expectation is not fatal, so the function goes on. The second check returns an empty
        // Info then, because last() on an empty list is not allowed.
        EXPECT_FALSE(infos->isEmpty());
        return infos->isEmpty() ? Info() : infos->last().at(0).value<Info>();
    }

    // Texts of the enabled actions among the item actions and (unless only
    // the tool bar's are asked for) the two change actions.
    QStringList enabledActions(bool toolBarOnly = false) const
    {
        // The texts come out in the order of itemActions, followed by the two change actions.
        // Expected lists have to name them in that same order, since whole lists are compared.
        QList<QAction*> actions = view->itemActions();
        if (!toolBarOnly)
            actions << view->changeDeviceAction() << view->changePlcAction();
        QStringList texts;
        for (QAction* action : actions) {
            if (action->isEnabled())
                texts << action->text();
        }
        return texts;
    }

    void loadFixtureTemplates() { manager->templatesModel()->loadTemplates(kFixture + QStringLiteral("/devices/")); }

    // The fixture project with its templates.
    void loadFixtureProject()
    {
        // Templates come before the project, so that devices in the project can find the templates
        // they name while it is being loaded.
        loadFixtureTemplates();
        ExtQVariant document;
        // A failed ASSERT returns from this helper only, not from the calling test. Callers
        // therefore check HasFatalFailure() right after the call.
        ASSERT_TRUE(document.load(kFixture + QStringLiteral("/project.yaml"), ExtQVariant::Yaml));
        QString description;
        ASSERT_TRUE(model->load(document, description, true));
    }

    // Declared first and so destroyed last: the folder outlives the manager that was created on
    // it.
    QTemporaryDir home;
    std::unique_ptr<ConfigurationManager> manager;
    // Not owned here. It comes from the manager and must not be used once TearDown has reset that.
    TreeModelConfiguration* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    ScopedSelectDialogs dialogs;
    ScopedPrompts prompts;
    QStringList choices; // answers of the dialogs made per operation, in order
    // Not owned here. It is the same dialog for each device operation, so choice, accept and
    // applyChecked stay as a test left them until it sets them again.
    ScriptedSelectDialog* shared = nullptr;
    std::unique_ptr<TreeViewConfiguration> view;
    std::unique_ptr<QSignalSpy> infos;
};

QStringList columnTexts(const DeviceTable& table, const QString& column)
{
    QStringList out;
    // The index is looked up once by name, so the tests do not depend on the column order of the
    // table.
    const int index = table.columnIndex(column);
    for (int row = 0; row < table.rowCount(); ++row)
        out << table.row(row)->value(index).scalar.toString();
    return out;
}

} // namespace

// --- enabling rules ---------------------------------------------------------------------

TEST_F(TreeViewConfigurationTest, EnablingRulesFollowKindRoomAndProtocolType)
{
    // Loaded before the devices are built, because dev1 names the template relay.
    loadFixtureTemplates();
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* modbusLine = line(modbus, "i1");
    ConfigurationItem* templated = device(modbusLine, "dev1", "relay");
    ConfigurationItem* own = device(modbusLine, "dev2");
    ConfigurationItem* section = add(templated, T::KindDeviceConfTemplate, "modbus_m", "s1", "modbus_m");
    // With its single interface the protocol is already full, so the case below expects no "Add
    // Interface" for it, whereas modbus_m with one interface still has room.
    ConfigurationItem* archiver = protocol(plc, "archiver_s"); // interfaceLimit 1
    line(archiver, "i1");
    ConfigurationItem* moxaLine = line(protocol(plc, "moxaDIO_m"), "i1"); // deviceLimit 1
    // The template x only has to differ from "_": the device then takes the plain definition and
    // offers "Add section". The limit of its interface blocks more devices there but nothing on
    // the device itself.
    ConfigurationItem* moxaDevice = device(moxaLine, "d1", "x");
    ConfigurationItem* slaveLine = line(protocol(plc, "IEC104_s"), "i1");
    ConfigurationItem* slaveDevice = device(slaveLine, "d1", "");
    // Both this protocol and IEC104_s are slaves without a device limit in play. The difference
    // under test is that here the user may add devices by hand, so "Add device" is on.
    ConfigurationItem* manualLine = line(protocol(plc, "IEC104v2_s"), "i1");
    ConfigurationItem* messageLine = line(protocol(plc, "message_m"), "i1");
    ConfigurationItem* node = add(plc, T::KindLogicNode, "logicNode", "n1", "logicNode", "_");
    // The id is left out on purpose, as insertion gives this item the fixed id "global", which the
    // check below confirms. Since the item exists, "Add global settings" appears in none of the
    // expected lists.
    ConfigurationItem* global = add(nullptr, T::KindGlobalDeclarations, "globalDeclarations", QString());
    ConfigurationItem* channel = add(global, T::KindChannel, "channel", "c1", "channel");
    model->refreshAllDeviceLists();
    ASSERT_EQ(global->id(), "global");

    const QString addPlc = "Add PLC", remove = "Remove";
    const struct
    {
        const char* what;
        ConfigurationItem* item;
        QStringList enabled;
    } cases[] = {
        {"controller", plc, {addPlc, "Add protocol", "Add logic node", remove, "Change PLC"}},
        {"protocol with room", modbus, {addPlc, "Add Interface", remove}},
        {"protocol at its interface limit", archiver, {addPlc, remove}},
        {"master interface", modbusLine, {addPlc, "Add device", remove}},
        {"interface at its device limit", moxaLine, {addPlc, remove}},
        {"slave interface", slaveLine, {addPlc, remove}},
        {"slave interface with manual devices", manualLine, {addPlc, "Add device", remove}},
        {"message interface", messageLine, {addPlc, remove}},
        {"device on a template", templated, {addPlc, "Add section", remove, "Change device"}},
        {"device with its own tables", own, {addPlc, remove, "Change device"}},
        {"device of a full interface", moxaDevice, {addPlc, "Add section", remove, "Change device"}},
        {"slave device", slaveDevice, {addPlc, remove}},
        {"device section", section, {addPlc, remove}},
        {"logic node", node, {addPlc, "Add logic node", remove}},
        {"global declarations", global, {addPlc, "Add channel", remove}},
        {"channel", channel, {addPlc, remove}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.item);
        // Stops the case if the item did not become current. Otherwise the actions of the item
        // before would be compared and the message would mislead.
        ASSERT_EQ(view->currentItem(), c.item);
        EXPECT_EQ(enabledActions(), c.enabled);
        EXPECT_TRUE(view->copyAction()->isEnabled());
    }
}

// With no current item the view falls back to the top level: only controllers and the one global
// item can be added there.
TEST_F(TreeViewConfigurationTest, NothingSelectedEnablesOnlyAddPlcAndAddGlobal)
{
    // A new view over an empty tree.
    EXPECT_EQ(enabledActions(true), (QStringList{"Add PLC", "Add global settings"}));

    ConfigurationItem* plc = controller("plc1");
    select(plc);
    view->setCurrentIndex(QModelIndex());
    // Called directly so that the actions are worked out again for the empty selection, before the
    // list is read.
    view->updateActions();
    EXPECT_EQ(enabledActions(), (QStringList{"Add PLC", "Add global settings", "Change PLC"}))
        << "actions outside the tool bar keep their state";
    const Info info = lastInfo();
    EXPECT_EQ(info.plc, nullptr);
    EXPECT_EQ(info.params, nullptr);
    EXPECT_TRUE(info.tables.isEmpty());
    // A value of -1 means that the node has no enabled state to show. An enabled item gives 1 and
    // a disabled one 0, as the node information test checks.
    EXPECT_EQ(info.enabledState, -1);
    EXPECT_FALSE(info.dataChangedOnly);
    EXPECT_TRUE(info.templateInfo.isEmpty());

    view->addGlobal();
    ASSERT_NE(model->baseItem()->findChild("global"), nullptr);
    EXPECT_EQ(model->baseItem()->findChild("global")->value("plc").toString(), "globalDeclarations");
    EXPECT_EQ(view->currentItem(), nullptr) << "the new item is not selected";
    // "Add global settings" is gone although still nothing is selected, so it depends on whether
    // the global item exists and not only on the selection. "Change PLC" is left over from the
    // controller selected earlier.
    EXPECT_EQ(enabledActions(), (QStringList{"Add PLC", "Change PLC"}));
    // A second call adds no second item with the fixed id.
    view->addGlobal();
    // The two children are plc1 and the single global item.
    EXPECT_EQ(model->baseItem()->childCount(), 2);
}

// The four insert actions share the Insert key; it reaches the one that fits.
TEST_F(TreeViewConfigurationTest, InsertKeyTriggersTheOneFittingAction)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* modbusLine = line(modbus, "i1");
    ConfigurationItem* dev = device(modbusLine, "dev1", "relay");
    view->show();
    QApplication::setActiveWindow(view.get());
    // Qt delivers shortcuts only to the active window, so the key press below would be lost if the
    // window had not become active yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();

    const struct
    {
        const char* what;
        ConfigurationItem* item;
        const char* choice;
        // The item whose direct children are counted. A new protocol brings its own interface
        // along, but that lies one level deeper, so the controller still grows by exactly one.
        ConfigurationItem* grows;
        int newKind;
    } cases[] = {
        {"controller: Add protocol", plc, "IEC104_m", plc, T::KindProtocol},
        {"protocol: Add Interface", modbus, nullptr, modbus, T::KindInterface},
        {"interface: Add device", modbusLine, "_", modbusLine, T::KindDevice},
        {"device: Add section", dev, "_", dev, T::KindDeviceConfTemplate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.item);
        if (c.choice)
            choices = QStringList{c.choice};
        // The answer is given both to the next new dialog and to the shared one, so a case does
        // not need to know which of them its operation runs. Adding an interface has no answer, as
        // it takes no choice.
        shared->choice = c.choice ? QString::fromLatin1(c.choice) : QString();
        const int before = c.grows->childCount();
        // If two enabled actions held the same key, Qt would report an ambiguous shortcut and
        // trigger neither. The growth by one therefore also shows that just one insert action was
        // enabled.
        QTest::keyClick(view.get(), Qt::Key_Insert);
        ASSERT_EQ(c.grows->childCount(), before + 1);
        EXPECT_EQ(c.grows->children().last()->kind(), c.newKind);
    }
}

TEST_F(TreeViewConfigurationTest, ChangePlcIsLastInTheMenuOnlyForAController)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    QMenu* menu = view->contextMenu();

    select(plc);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().last(), view->changePlcAction());
    // A second entry would appear if the view appended the action again on an update without
    // taking it out first.
    EXPECT_EQ(menu->actions().count(view->changePlcAction()), 1);

    select(modbus);
    EXPECT_FALSE(menu->actions().contains(view->changePlcAction()));

    select(plc);
    // Kept to compare with the menu after the selection is cleared. Without a current item the
    // menu stays as it was, so the entry for the controller remains in it.
    const QList<QAction*> withPlc = menu->actions();
    view->setCurrentIndex(QModelIndex());
    view->updateActions();
    EXPECT_EQ(menu->actions(), withPlc);
}

// --- node information -------------------------------------------------------------------

TEST_F(TreeViewConfigurationTest, NodeInformationDescribesTheSelectedNode)
{
    loadFixtureTemplates();
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1");
    ConfigurationItem* i2 = line(modbus, "i2");
    ConfigurationItem* templated = device(i1, "dev1", "relay");
    ConfigurationItem* own = device(i2, "dev2");
    // Three rows of its own, which together with the two that dev1 gets from the template relay
    // make the total of 5 checked for the protocol.
    for (int i = 0; i < 3; ++i)
        own->tableModel(T::Master)->table.insertRow(-1);
    ConfigurationItem* node = add(plc, T::KindLogicNode, "logicNode", "n1", "logicNode", "_");
    // A logic node below a logic node. Both have a types table in the model, but the view hands it
    // on only for the outer one.
    ConfigurationItem* inner = add(node, T::KindLogicNode, "logicNode", "n2", "logicNode", "_");
    i2->setEnabled(false);
    model->refreshAllDeviceLists();
    ASSERT_NE(templated->templateItem(), nullptr);
    // The two rows were not inserted here; they come from the template through the refresh above.
    // Without it the totals below would not add up.
    ASSERT_EQ(templated->tableModel(T::Master)->table.rowCount(), 2);

    select(templated);
    Info info = lastInfo();
    EXPECT_EQ(info.templateInfo, "Template id: relay, template name: Relay block");
    EXPECT_EQ(info.enabledState, 1);
    EXPECT_EQ(info.plc, plc);
    EXPECT_EQ(info.params, templated->paramsModel());
    EXPECT_NE(info.params, nullptr);
    EXPECT_EQ(info.tables, templated->tableModels());
    EXPECT_FALSE(info.dataChangedOnly);

    select(own);
    // A device with its own tables has the device value "_" and no template, which the view
    // reports as a text. Items that are no devices give an empty string instead.
    EXPECT_EQ(lastInfo().templateInfo, "Not set");

    select(i2);
    info = lastInfo();
    EXPECT_EQ(info.enabledState, 0);
    EXPECT_TRUE(info.templateInfo.isEmpty());

    select(modbus);
    info = lastInfo();
    EXPECT_EQ(info.enabledState, -1);
    EXPECT_EQ(info.plc, plc);
    // Two rows of dev1 and three of dev2. The rows of dev2 count although its interface i2 is
    // disabled, so the total ignores the enabled state.
    EXPECT_EQ(info.tableRowTotals.value(T::Master), 5);
    EXPECT_FALSE(info.tableRowTotals.contains(T::Slave));

    select(plc);
    EXPECT_EQ(lastInfo().plc, plc);
    EXPECT_TRUE(lastInfo().tableRowTotals.isEmpty());

    // The types table is left out only below a logic node.
    ASSERT_TRUE(inner->tableModels().contains(T::Types));
    select(node);
    EXPECT_TRUE(lastInfo().tables.contains(T::Types));
    // The script comes as a weak handle, so the receiver does not keep it alive. It must still be
    // valid while the node exists.
    EXPECT_FALSE(lastInfo().script.expired());
    select(inner);
    EXPECT_FALSE(lastInfo().tables.contains(T::Types));
    // Exactly one table is missing from what the view hands on, so nothing but the types table was
    // filtered out.
    EXPECT_EQ(lastInfo().tables.size(), inner->tableModels().size() - 1);

    // Without the parameters flag no parameter model is handed on.
    view->includeParams = false;
    // The flag is read when the information is put together, so an item has to be selected after
    // the change for it to take effect.
    select(templated);
    EXPECT_EQ(lastInfo().params, nullptr);

    // A data change refreshes only the controller panel.
    const int sent = infos->count();
    emit model->dependentDataChange(nullptr);
    // One signal for one change. The current item is still dev1, so the controller sent along is
    // the one above it.
    ASSERT_EQ(infos->count(), sent + 1);
    info = lastInfo();
    EXPECT_TRUE(info.dataChangedOnly);
    EXPECT_EQ(info.plc, plc);
    EXPECT_EQ(info.params, nullptr);
    EXPECT_TRUE(info.tables.isEmpty());
}

// --- inserting ----------------------------------------------------------------------------

TEST_F(TreeViewConfigurationTest, AddPlcUsesTheControllerVariant)
{
    choices = QStringList{"kontron"};
    view->insertPLCDialog();
    ASSERT_EQ(model->baseItem()->childCount(), 1);
    ConfigurationItem* plc = model->baseItem()->childAt(0);
    EXPECT_EQ(plc->kind(), T::KindController);
    EXPECT_EQ(plc->value("plc").toString(), "kontron");
    EXPECT_EQ(plc->value("title").toString(), "Kontron");
    // The new controller becomes the current item, so a protocol can be added below it straight
    // away.
    EXPECT_EQ(view->currentItem(), plc);

    // A cancelled dialog adds nothing.
    dialogs.prepare = [](ScriptedSelectDialog& dialog) { dialog.accept = false; };
    view->insertPLCDialog();
    EXPECT_EQ(model->baseItem()->childCount(), 1);
}

TEST_F(TreeViewConfigurationTest, NewProtocolsStartWithOneInterfaceAndSlaveOnesWithOneDevice)
{
    ConfigurationItem* plc = controller("plc1");
    const struct
    {
        const char* protocol;
        // How many devices come with the new interface: none for the master modbus_m, one each for
        // the slave IEC104_s and for message_m.
        int devices;
    } cases[] = {{"modbus_m", 0}, {"IEC104_s", 1}, {"message_m", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        // Needed in each round, because the insert before moved the current item down to the new
        // interface or device.
        select(plc);
        choices = QStringList{c.protocol};
        view->insertProtocolDialog();
        ConfigurationItem* added = plc->children().last();
        ASSERT_EQ(added->kind(), T::KindProtocol);
        EXPECT_EQ(added->value("protocol").toString(), c.protocol);
        ASSERT_EQ(added->childCount(), 1);
        ConfigurationItem* iface = added->childAt(0);
        EXPECT_EQ(iface->kind(), T::KindInterface);
        EXPECT_EQ(iface->value("protocol").toString(), c.protocol);
        ASSERT_EQ(iface->childCount(), c.devices);
        // The deepest item that was created becomes current: the device if there is one, otherwise
        // the interface.
        if (c.devices)
            EXPECT_EQ(view->currentItem(), iface->childAt(0));
        else
            EXPECT_EQ(view->currentItem(), iface);
    }
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(TreeViewConfigurationTest, AProtocolIsUsedOncePerController)
{
    ConfigurationItem* plc = controller("plc1");
    select(plc);
    choices = QStringList{"modbus_m"};
    view->insertProtocolDialog();
    ASSERT_EQ(plc->childCount(), 1);

    // The first insert left the new interface selected, so the controller is chosen again to ask
    // for the same protocol at the same place.
    select(plc);
    choices = QStringList{"modbus_m"};
    view->insertProtocolDialog();
    EXPECT_EQ(plc->childCount(), 1);
    // The refusal is a single warning and the tree stays unchanged. The choice is therefore
    // checked after the dialog was accepted, before anything is inserted.
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).title, "Error");
    EXPECT_EQ(prompts.boxes.at(0).text, "Such a protocol already used.");
    EXPECT_EQ(prompts.boxes.at(0).icon, QMessageBox::Warning);

    // Another controller may use it.
    ConfigurationItem* plc2 = controller("plc2");
    select(plc2);
    choices = QStringList{"modbus_m"};
    view->insertProtocolDialog();
    // The check for duplicates looks only at the children of the chosen controller, not at the
    // whole tree.
    EXPECT_EQ(plc2->childCount(), 1);
}

TEST_F(TreeViewConfigurationTest, AddDeviceWithoutTemplateCarriesItsOwnTables)
{
    ConfigurationItem* iface = line(protocol(controller("plc1"), "modbus_m"), "i1");
    select(iface);
    // Set on the shared dialog and not through choices, as adding a device runs the dialog that
    // the view keeps.
    shared->choice = "_";
    view->insertDeviceDialog();
    ASSERT_EQ(iface->childCount(), 1);
    ConfigurationItem* dev = iface->childAt(0);
    EXPECT_EQ(dev->definition(), manager->itemConfigManager()->configFor(T::KindDevice, "modbus_m-confTpl"));
    EXPECT_EQ(dev->value("device").toString(), "_");
    EXPECT_EQ(dev->value("protocol").toString(), "modbus_m");
    EXPECT_EQ(dev->value("title").toString(), "No template");
    EXPECT_EQ(view->currentItem(), dev);
    // The entry "_" is offered by the view itself next to the templates, and its text becomes the
    // title of the device.
    EXPECT_EQ(shared->items.value("_").scalar.toString(), "No template");

    // Cancelled: nothing added.
    select(iface);
    shared->accept = false;
    view->insertDeviceDialog();
    EXPECT_EQ(iface->childCount(), 1);
}

TEST_F(TreeViewConfigurationTest, ManualDevicesAreAddedWithoutAsking)
{
    ConfigurationItem* plc = controller("plc1");
    select(plc);
    choices = QStringList{"IEC104v2_s"};
    view->insertProtocolDialog();
    // The first child of the controller is the new protocol, and its first child the interface
    // that came with it.
    ConfigurationItem* iface = plc->childAt(0)->childAt(0);
    ASSERT_EQ(iface->childCount(), 1);
    select(iface);
    ASSERT_TRUE(view->addDeviceAction()->isEnabled());
    // Counting the runs proves that no dialog was opened. A dialog that was opened and accepted
    // would also have added a device, so the child count alone would not show it.
    const int runs = shared->runs;
    view->addDeviceAction()->trigger();
    EXPECT_EQ(shared->runs, runs);
    ASSERT_EQ(iface->childCount(), 2);
    ConfigurationItem* dev = iface->childAt(1);
    // Devices added by hand take the plain definition and an empty device value, unlike those
    // without a template, which get "_" and the -confTpl definition.
    EXPECT_EQ(dev->definition(), manager->itemConfigManager()->configFor(T::KindDevice, "IEC104v2_s"));
    EXPECT_TRUE(dev->value("device").toString().isEmpty());
    EXPECT_NE(dev->value("title").toString(), "No template");
}

TEST_F(TreeViewConfigurationTest, TemplateParametersGoToTheDeviceAndOnRequestToTheInterface)
{
    manager->templatesModel()->loadTemplates(kOwnData + QStringLiteral("/devices/"));
    // Template paths are made of the protocol and the template id, here tplparams_m and tpl1.
    ConfigurationItem* templ = manager->templatesModel()->baseItem()->findByPath("/tplparams_m/tpl1");
    ASSERT_NE(templ, nullptr);
    ASSERT_NE(templ->paramsModel(), nullptr);
    // Checks the test data itself. If 42 were missing here, the comparison with the device below
    // would say nothing about the copying.
    ASSERT_EQ(templ->paramsModel()->value("dev_param").toInt(), 42);
    ConfigurationItem* proto = protocol(controller("plc1"), "tplparams_m");

    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "applied to the interface" : "device only");
        // Each round gets its own interface. With a shared one, the parameters written in one
        // round could hide what the other round does.
        ConfigurationItem* iface = line(proto, apply ? "i2" : "i1");
        ASSERT_NE(iface->paramsModel(), nullptr);
        select(iface);
        shared->choice = "tpl1";
        shared->applyChecked = apply;
        view->insertDeviceDialog();
        ASSERT_EQ(iface->childCount(), 1);
        ConfigurationItem* dev = iface->childAt(0);
        EXPECT_EQ(dev->value("device").toString(), "tpl1");
        EXPECT_EQ(dev->value("title").toString(), "Template one");
        EXPECT_EQ(dev->definition(), manager->itemConfigManager()->configFor(T::KindDevice, "tplparams_m"));
        EXPECT_EQ(dev->templateItem(), templ);
        ASSERT_NE(dev->paramsModel(), nullptr);
        EXPECT_EQ(dev->paramsModel()->value("dev_param").toInt(), 42);
        // Stays 2 in both rounds, so taking over the template leaves it at that value while
        // dev_param becomes 42.
        EXPECT_EQ(dev->paramsModel()->value("dev_only").toInt(), 2);
        // With the box unchecked the interface keeps 100; checked, it gets 777. The line_only
        // parameter stays 1 either way, so the interface parameters are not replaced as a whole.
        EXPECT_EQ(iface->paramsModel()->value("line_timeout").toInt(), apply ? 777 : 100);
        EXPECT_EQ(iface->paramsModel()->value("line_only").toInt(), 1);
        // The template's rows reach the device.
        EXPECT_EQ(columnTexts(dev->tableModel(T::Master)->table, "name"), QStringList{"first"});
    }
    EXPECT_TRUE(shared->applyVisible);
}

TEST_F(TreeViewConfigurationTest, ChangeDeviceRetypesAndUnlinksFromTheOldTemplate)
{
    loadFixtureTemplates();
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* dev = device(line(protocol(plc, "modbus_m"), "i1"), "dev1", "relay");
    // Links the table of the device to its template. The check below needs that link, or its
    // removal later would prove nothing.
    model->refreshAllDeviceLists();
    DeviceTable* master = &dev->tableModel(T::Master)->table;
    ASSERT_FALSE(master->ownerLinks().isEmpty());

    select(dev);
    shared->choice = "_";
    view->changeDeviceDialog();
    EXPECT_EQ(shared->current, "_");
    EXPECT_EQ(dev->definition(), manager->itemConfigManager()->configFor(T::KindDevice, "modbus_m-confTpl"));
    EXPECT_EQ(dev->value("device").toString(), "_");
    EXPECT_EQ(dev->value("title").toString(), "No template");
    // The item object is the same as before: changing the device gives it another definition and
    // other values, and removes the link to relay instead of creating a new item.
    EXPECT_EQ(dev->templateItem(), nullptr);
    for (DeviceTableModel* table : dev->tableModels())
        EXPECT_TRUE(table->table.ownerLinks().isEmpty());
    EXPECT_TRUE(dev->linked()) << "the refresh linked it again";

    // And back onto the template: linked to it again.
    select(dev);
    shared->choice = "relay";
    view->changeDeviceDialog();
    EXPECT_EQ(dev->definition(), manager->itemConfigManager()->configFor(T::KindDevice, "modbus_m"));
    EXPECT_EQ(dev->templateItem(), manager->templatesModel()->baseItem()->findByPath("/modbus_m/relay"));
    EXPECT_FALSE(dev->tableModel(T::Master)->table.ownerLinks().isEmpty());

    // The dialog offered the current template first.
    select(dev);
    // With an empty choice the script picks nothing, so current shows what the view had set
    // beforehand, here relay. The dialog is then cancelled and the device keeps its template.
    shared->choice.clear();
    shared->accept = false;
    view->changeDeviceDialog();
    EXPECT_EQ(shared->current, "relay");
    EXPECT_EQ(dev->value("device").toString(), "relay");
}

TEST_F(TreeViewConfigurationTest, ChangePlcKeepsOrResetsParametersOnTheAnswer)
{
    const struct
    {
        const char* what;
        QMessageBox::StandardButton answer;
        // The timeout after the change: 99 was set by hand and survives the answer No, while Yes
        // brings it back to the default of 60.
        int expected;
    } cases[] = {{"kept", QMessageBox::No, 99}, {"reset", QMessageBox::Yes, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigurationItem* plc = controller(QStringLiteral("plc_") + c.what);
        // Sets the starting variant, so that the change to kontron is a real one in both rounds.
        plc->setValue("plc", "plc");
        ASSERT_NE(plc->paramsModel(), nullptr);
        plc->paramsModel()->setValue("WatchDogTimeout", 99);
        select(plc);
        // Boxes add up over the rounds, so the list is emptied to let the count of one below hold
        // for this round alone.
        prompts.boxes.clear();
        prompts.answers = {c.answer};
        choices = QStringList{"kontron"};
        view->changePLCDialog();
        EXPECT_EQ(plc->value("plc").toString(), "kontron");
        EXPECT_EQ(plc->value("title").toString(), "Kontron");
        // The parameters follow the definition of the new variant whatever the answer is. The
        // question only decides about the values.
        EXPECT_EQ(plc->paramsModel()->definition(),
                  manager->itemConfigManager()->configFor(T::KindController, "kontron")->paramsDefinition);
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes.at(0).title, "Reset params");
        EXPECT_EQ(prompts.boxes.at(0).text, "Reset params to default?");
        // No is the default button, so pressing Enter keeps the values that were set by hand.
        EXPECT_EQ(prompts.boxes.at(0).defaultButton, QMessageBox::No);
        EXPECT_EQ(plc->paramsModel()->value("WatchDogTimeout").toInt(), c.expected);
    }

    // Cancelled: nothing asked, nothing changed.
    ConfigurationItem* plc = controller("plc9");
    select(plc);
    prompts.boxes.clear();
    // Replaces the handler of the fixture, so every dialog made from now on is cancelled.
    dialogs.prepare = [](ScriptedSelectDialog& dialog) { dialog.accept = false; };
    view->changePLCDialog();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_NE(plc->value("plc").toString(), "kontron");
}

TEST_F(TreeViewConfigurationTest, AddLogicNodeSetsTheScriptLanguage)
{
    ConfigurationItem* plc = controller("plc1");
    QString title;
    bool languageMode = false;
    dialogs.prepare = [&](ScriptedSelectDialog& dialog) {
        // The dialog is made and finished inside the operation, so its title is caught when it is
        // set. The language mode is read at the same moment, which means the view has to switch it
        // on before it sets the last title.
        QObject::connect(&dialog, &QWidget::windowTitleChanged, [&, d = &dialog](const QString& text) {
            title = text;
            languageMode = d->languageMode;
        });
    };
    select(plc);
    view->addLogicNodeAction()->trigger();
    ASSERT_EQ(plc->childCount(), 1);
    ConfigurationItem* node = plc->childAt(0);
    EXPECT_EQ(node->kind(), T::KindLogicNode);
    EXPECT_EQ(node->value("protocol").toString(), "logicNode");
    EXPECT_EQ(node->value("device").toString(), "_");
    ASSERT_NE(node->paramsModel(), nullptr);
    // No answer is scripted here, so this is the language an accepted dialog gives when nothing
    // else is picked.
    EXPECT_EQ(node->paramsModel()->value("script_language").toString(), "st");
    EXPECT_EQ(view->currentItem(), node);
    EXPECT_EQ(title, "Select script language");
    EXPECT_TRUE(languageMode);

    // Below a logic node as well; cancelled adds nothing.
    view->addLogicNode();
    EXPECT_EQ(node->childCount(), 1);
    dialogs.prepare = [](ScriptedSelectDialog& dialog) { dialog.accept = false; };
    view->addLogicNode();
    EXPECT_EQ(node->childCount(), 1);
}

TEST_F(TreeViewConfigurationTest, AddChannelGoesBelowTheGlobalDeclarations)
{
    view->addGlobal();
    ConfigurationItem* global = model->baseItem()->findChild("global");
    ASSERT_NE(global, nullptr);
    // Adding the global item does not select it, and "Add channel" is enabled only with it as the
    // current item.
    select(global);
    view->addChannelAction()->trigger();
    ASSERT_EQ(global->childCount(), 1);
    EXPECT_EQ(global->childAt(0)->kind(), T::KindChannel);
    EXPECT_EQ(global->childAt(0)->value("protocol").toString(), "channel");
    EXPECT_EQ(view->currentItem(), global) << "the channel is not selected";
}

// --- other operations ---------------------------------------------------------------------

TEST_F(TreeViewConfigurationTest, GotoTemplateNamesTheTemplateOfTheDevice)
{
    ConfigurationItem* iface = line(protocol(controller("plc1"), "modbus_m"), "i1");
    // The value is written with a capital letter on purpose: the path sent for it ends in lower
    // case, as /modbus_m/relay.
    ConfigurationItem* dev = device(iface, "dev1", "Relay");
    QSignalSpy spy(view.get(), &BaseTreeView::highlight);

    select(iface);
    view->gotoTemplates();
    EXPECT_EQ(spy.count(), 0) << "no device value";

    select(dev);
    view->gotoTemplateAction()->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/modbus_m/relay");
    EXPECT_EQ(spy.at(0).at(1).toString(), "");
    // The second argument has to be empty but not null, while the third has to be null. A receiver
    // can tell the two apart, so they must not be swapped for one another.
    EXPECT_FALSE(spy.at(0).at(1).toString().isNull());
    EXPECT_TRUE(spy.at(0).at(2).toString().isNull());
}

TEST_F(TreeViewConfigurationTest, RevalidateFillsTheNotifications)
{
    loadFixtureProject();
    ASSERT_FALSE(HasFatalFailure());
    // Loading the project alone reports nothing, so the rows counted after the action come from
    // the validation it starts.
    ASSERT_EQ(manager->notifications()->rowCount(), 0);
    view->revalidateAction()->trigger();
    EXPECT_GT(manager->notifications()->rowCount(), 0);
}

// --- context menu and moving devices ------------------------------------------------------

class TreeViewConfigurationMenuTest : public TreeViewConfigurationTest
{
protected:
    // Runs the context menu at the current item and closes it at once.
    void openMenu()
    {
        // The timer is started first, because showing the menu does not return until it closes. It
        // fires in the event loop of the open menu and closes it; set afterwards, it would never
        // be reached.
        QTimer::singleShot(0, view.get(), [this] { view->contextMenu()->close(); });
        view->showCustomContextMenu(QPoint(1, 1));
    }

    QStringList moveTitles() const
    {
        QStringList titles;
        for (QAction* action : view->moveToMenu()->actions())
            titles << action->text();
        return titles;
    }

    QAction* moveEntry(const QString& title) const
    {
        // Compares the visible text and returns the first match, so the interfaces of a test need
        // different titles. Null means that the menu offers no such target.
        for (QAction* action : view->moveToMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
};

TEST_F(TreeViewConfigurationMenuTest, MoveToListsTheOtherInterfacesOfTheProtocol)
{
    loadFixtureTemplates();
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1", "Line 1");
    line(modbus, "i2", "Line 2");
    line(modbus, "i3", "Line 3");
    ConfigurationItem* onTemplate = device(i1, "dev1", "relay");
    ConfigurationItem* own = device(i1, "dev2");
    // An interface of another protocol below the same controller. It must not show up as a target
    // for the devices of modbus_m, and as the only one of its protocol it has no targets for its
    // own device.
    ConfigurationItem* otherLine = line(protocol(plc, "IEC104_m"), "i1", "Other line");
    ConfigurationItem* alone = device(otherLine, "d1");
    model->refreshAllDeviceLists();

    const struct
    {
        const char* what;
        ConfigurationItem* item;
        QStringList targets;
        // Filling from the template is offered only for a device that has one, so it is hidden,
        // not merely disabled, in the other cases.
        bool fill;
    } cases[] = {
        {"device on a template", onTemplate, {"Line 2", "Line 3"}, true},
        {"device with its own tables", own, {"Line 2", "Line 3"}, false},
        {"single interface", alone, {}, false},
        {"interface", i1, {}, false},
        {"controller", plc, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.item);
        openMenu();
        EXPECT_EQ(moveTitles(), c.targets);
        // An empty list of targets disables the whole entry for moving.
        EXPECT_EQ(view->moveToAction()->isEnabled(), !c.targets.isEmpty());
        EXPECT_EQ(view->fillFromTemplateAction()->isVisible(), c.fill);
        EXPECT_EQ(view->fillFromTemplateAction()->isEnabled(), c.fill);
        EXPECT_FALSE(view->contextMenu()->isVisible());
    }
}

TEST_F(TreeViewConfigurationMenuTest, MoveRenumbersByThePasteRuleAndReferencesFollow)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1", "Line 1");
    ConfigurationItem* i2 = line(modbus, "i2", "Line 2");
    ConfigurationItem* dev3 = device(i1, "dev3");
    dev3->tableModel(T::Master)->table.insertRow(-1)->setValueByName("name", ExtQVariant("a"));
    dev3->tableModel(T::Master)->table.row(0)->setValueByName("_use", ExtQVariant(true));
    // Takes the id dev3 in the target interface. Together with dev7 it makes the moved device
    // dev8: one more than the highest number there, not the next free one, dev4.
    device(i2, "dev3");
    device(i2, "dev7");
    // A logic node's external tag names the device by its id path.
    ConfigurationItem* node = add(plc, T::KindLogicNode, "logicNode", "n1", "logicNode", "_");
    // (external tags are the soft rows out of use).
    DeviceTable& soft = node->tableModel(T::Soft)->table;
    DeviceTable& external = node->tableModel(T::SoftExternal)->table;
    for (const char* name : {"t0", "t1"}) {
        DeviceTableRowPtr row = soft.insertRow(-1);
        row->setValueByName("_use", ExtQVariant(false));
        row->setValueByName("name", ExtQVariant(name));
    }
    external.insertRow(-1)->setValueByName("name", ExtQVariant("t0"));
    external.row(0)->setValueByName("device_id", ExtQVariant("/plc1/modbus_m/i1/dev3"));
    external.insertRow(-1)->setValueByName("name", ExtQVariant("t1"));
    // The path of this row begins with the full path of dev3. It must stay as it is, which shows
    // that references are compared as whole ids and not as plain text prefixes.
    external.row(1)->setValueByName("device_id", ExtQVariant("/plc1/modbus_m/i1/dev30"));
    model->refreshAllDeviceLists();
    // Makes sure that the refresh kept both rows and their paths, so a difference after the move
    // can only come from the move.
    ASSERT_EQ(columnTexts(external, "device_id"), (QStringList{"/plc1/modbus_m/i1/dev3", "/plc1/modbus_m/i1/dev30"}));
    DeviceTable* tags = plc->attached<TagListModel>()->deviceTable();
    // Only the used row of dev3 is listed. The path has the name of the table behind the percent
    // sign, and that part stays the same when the device moves.
    ASSERT_EQ(columnTexts(*tags, "id_device"), QStringList{"/plc1/modbus_m/i1/dev3%table-master"});
    QSignalSpy paths(model, &CommonTreeModel::idPathChanged);

    select(dev3);
    openMenu();
    QAction* entry = moveEntry("Line 2");
    ASSERT_NE(entry, nullptr);
    entry->trigger();

    EXPECT_EQ(childIds(i1), QStringList{});
    EXPECT_EQ(childIds(i2), (QStringList{"dev3", "dev7", "dev8"}));
    // The item itself was moved and not copied, so pointers to it stay valid, and it goes to the
    // end of the list.
    EXPECT_EQ(i2->childAt(2), dev3);
    EXPECT_EQ(dev3->parent(), i2);
    // One signal covers the change of interface and of id together, with the old path and the
    // final one. No path in between, such as i2/dev3, is announced.
    ASSERT_EQ(paths.count(), 1);
    EXPECT_EQ(paths.at(0).at(0).toInt(), 1);
    EXPECT_EQ(paths.at(0).at(1).toString(), "/plc1/modbus_m/i1/dev3");
    EXPECT_EQ(paths.at(0).at(2).toString(), "/plc1/modbus_m/i2/dev8");
    EXPECT_EQ(columnTexts(external, "device_id"),
              (QStringList{"/plc1/modbus_m/i2/dev8", "/plc1/modbus_m/i1/dev30"}));
    EXPECT_EQ(dev3->tableModel(T::Master)->table.path(), "/plc1/modbus_m/i2/dev8%table-master");
    EXPECT_EQ(columnTexts(*tags, "id_device"), QStringList{"/plc1/modbus_m/i2/dev8%table-master"});
    EXPECT_EQ(view->currentItem(), dev3);
}

// A renumbered move renames the tables of the device's configuration
// templates too: their slave rows follow them, cells kept, and stay apart
// from those of the device that held the id.
TEST_F(TreeViewConfigurationMenuTest, RenumberedMoveRenamesTheTablesBelowTheDevice)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1", "Line 1");
    ConfigurationItem* i2 = line(modbus, "i2", "Line 2");
    auto withConfTemplate = [&](ConfigurationItem* iface, const char* signal) {
        // Both devices are named dev1, and the templates below them s1. The paths of their tables
        // therefore differ only in the interface.
        ConfigurationItem* confTemplate = add(device(iface, "dev1"), T::KindDeviceConfTemplate, "modbus_m", "s1");
        DeviceTableRowPtr row = confTemplate->tableModel(T::Master)->table.insertRow(-1);
        row->setValueByName("name", ExtQVariant(signal));
        row->setValueByName("_use", ExtQVariant(true));
        return confTemplate;
    };
    ConfigurationItem* moving = withConfTemplate(i1, "a");
    ConfigurationItem* staying = withConfTemplate(i2, "b");
    ConfigurationItem* s1 = add(line(protocol(plc, "IEC104_s"), "i1"), T::KindDevice, "IEC104_s", "s1", "IEC104_s");
    model->refreshAllDeviceLists();
    DeviceTable& slave = s1->tableModel(T::Slave)->table;
    // The slave table collects the used rows of both master tables, in the order of the
    // interfaces.
    ASSERT_EQ(columnTexts(slave, "name"), (QStringList{"a", "b"}));
    // Typed in by hand, so it does not come from the source row. The values show later whether
    // each slave row survived the move or was made anew.
    slave.row(0)->setValueByName("adress1", ExtQVariant(1));
    slave.row(1)->setValueByName("adress1", ExtQVariant(2));

    // The helper returns the configuration template, but it is the device above it that can be
    // moved.
    select(moving->parent());
    openMenu();
    QAction* entry = moveEntry("Line 2");
    ASSERT_NE(entry, nullptr);
    entry->trigger();

    // The id dev1 is taken in i2, so the device becomes dev2.
    ASSERT_EQ(moving->parent()->idPath(0), "/plc1/modbus_m/i2/dev2");
    EXPECT_EQ(moving->tableModel(T::Master)->table.path(), "/plc1/modbus_m/i2/dev2/s1%table-master");
    EXPECT_EQ(staying->tableModel(T::Master)->table.path(), "/plc1/modbus_m/i2/dev1/s1%table-master");
    EXPECT_EQ(columnTexts(slave, "name"), (QStringList{"a", "b"}));
    // If only i1 had been replaced by i2, the first row would carry i2/dev1/s1, the same path as
    // the second, and the two signals could no longer be told apart.
    EXPECT_EQ(columnTexts(slave, "_conf"),
              (QStringList{"/plc1/modbus_m/i2/dev2/s1%table-master", "/plc1/modbus_m/i2/dev1/s1%table-master"}));
    EXPECT_EQ(columnTexts(slave, "adress1"), (QStringList{"1", "2"}));
}

TEST_F(TreeViewConfigurationMenuTest, MoveKeepsAFreeIdAndRefusesATakenPlainId)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* modbus = protocol(plc, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1", "Line 1");
    ConfigurationItem* i2 = line(modbus, "i2", "Line 2");
    // Has no number at its end to count up, so with the same id in i2 there is no new id for it
    // and the move is refused.
    ConfigurationItem* devA = device(i1, "devA");
    ConfigurationItem* dev5 = device(i1, "dev5");
    device(i2, "devA");
    i2->setEnabled(false);
    QSignalSpy paths(model, &CommonTreeModel::idPathChanged);

    select(devA);
    openMenu();
    ASSERT_NE(moveEntry("Line 2"), nullptr);
    moveEntry("Line 2")->trigger();
    EXPECT_EQ(childIds(i1), (QStringList{"devA", "dev5"}));
    EXPECT_EQ(childIds(i2), QStringList{"devA"});
    // A refused move announces no path, as the tree is unchanged.
    EXPECT_EQ(paths.count(), 0);

    select(dev5);
    openMenu();
    moveEntry("Line 2")->trigger();
    // The id dev5 is free in i2, so it is kept. The next number is only taken when an id is
    // already in use.
    EXPECT_EQ(childIds(i2), (QStringList{"devA", "dev5"}));
    EXPECT_EQ(dev5->parent(), i2);
    // The device now lies below a disabled interface.
    EXPECT_FALSE(dev5->isEnabled());
    // Its own flag is untouched. The enabled state above is worked out from the interface as well,
    // so the device would be on again below an enabled one.
    EXPECT_TRUE(dev5->ownEnabled());
    ASSERT_EQ(paths.count(), 1);
    EXPECT_EQ(paths.at(0).at(2).toString(), "/plc1/modbus_m/i2/dev5");
}

// An entry of a menu built before the target interface went away moves nothing.
TEST_F(TreeViewConfigurationMenuTest, MoveToARemovedInterfaceDoesNothing)
{
    ConfigurationItem* modbus = protocol(controller("plc1"), "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1", "Line 1");
    ConfigurationItem* i2 = line(modbus, "i2", "Line 2");
    ConfigurationItem* dev = device(i1, "dev1");
    select(dev);
    openMenu();
    QAction* entry = moveEntry("Line 2");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(model->removeRows(i2->row(), 1, model->indexFromItem(modbus)));
    select(dev);
    entry->trigger();
    EXPECT_EQ(dev->parent(), i1);
    EXPECT_EQ(childIds(modbus), QStringList{"i1"});
}

// --- picture of the tab ---------------------------------------------------------------------

TEST_F(TreeViewConfigurationTest, ScreenshotOfTheConfigurationTab)
{
    loadFixtureProject();
    // Needed because the ASSERTs in the loader end only the loader, and the picture would
    // otherwise be taken of an empty tree.
    ASSERT_FALSE(HasFatalFailure());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toolBar = new QToolBar(&window);
    toolBar->addActions(view->itemActions());
    layout->addWidget(toolBar);
    view->setParent(&window);
    layout->addWidget(view.get());
    view->expandAll();
    view->resizeColumnToContents(0);
    // Selects the first item at the top level, so that the tool bar in the picture shows the
    // actions that fit it.
    select(model->baseItem()->childAt(0));
    window.resize(640, 480);
    window.show();
    // The picture is taken only once the window is on screen, when the layout has given its
    // widgets their final sizes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/ConfigurationTab.png");
    // Removes the picture of an earlier run, so the size check below can only succeed with a file
    // written now.
    QFile::remove(path);
    ASSERT_TRUE(window.grab().save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    // The view goes with the fixture, not with the window.
    view->setParent(nullptr);
}
