/*
 * Drives the configuration tree model on the shipped item definitions and checks the rows, values
 * and signals that inserting, loading, editing, removing, moving, re-typing and pasting produce.
 * The fixture builds one controller with a protocol and an interface, and the tests hang devices
 * and templates below them. A model tester watches every test: its warnings reach a list through a
 * process-wide message handler, and TearDown requires that list to be empty. Changes can leave a
 * delayed refresh pending, so tests that look at refreshes or unmodified items first let it run
 * out with drained().
 */
#include "ShippedManager.h"
#include "ItemTreeTestSupport.h"
#include "InsertionRuleTreeModel.h"
#include "TestFixtures.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/CommonTreeModel.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>
#include <registry/TreeItemConfigManager.h>
#include <scripts/ScriptHolder.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using T = TreeItemConfig;

// The configuration tree's insertion rules and document loads.
class ConfigurationTreeModel : public InsertionRuleTreeModel
{
public:
    // A document load: rows appear inside one reset.
    template <typename Fill>
    void load(Fill fill)
    {
        // The loading flag is raised inside the reset and lowered before it ends. Rows inserted
        // meanwhile are not announced one by one, and whoever handles modelReset finds the model
        // back in its normal mode.
        beginResetModel();
        setLoading(true);
        fill();
        setLoading(false);
        endResetModel();
    }
};

// Collects what QAbstractItemModelTester reports.
QStringList* testerSink = nullptr;
// Takes debug messages of every category while a test points it at a list. Both sinks are globals
// because a Qt message handler is a plain function and can capture nothing.
QStringList* debugSink = nullptr;

// The category may be null, so it is tested before the comparison. Nothing is passed on to the
// previous handler: while the fixture is up, a message that matches neither sink is dropped.
void collectMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (testerSink && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")
        && type != QtDebugMsg && type != QtInfoMsg)
        testerSink->append(text);
    if (debugSink && type == QtDebugMsg)
        debugSink->append(text);
}

bool drained(CommonTreeModel& model)
{
    // Waiting runs the event loop, without which a delayed refresh could not fire. The result is
    // false if the refresh is still pending after two seconds.
    return QTest::qWaitFor([&] { return !model.refreshPending(); }, 2000);
}

// modbus_m item documents as the configuration view's copy makes them.
ExtQVariant deviceDocument(const QString& id, const QString& protocol = QStringLiteral("modbus_m"),
                           const QString& device = QString(), int kind = T::KindDevice)
{
    ExtQVariant document;
    document[QStringLiteral("id")] = ExtQVariant(id);
    // The title is derived from the id, "dev2" giving "DEV2", so a test can tell that the title
    // came from the document even after the id was renumbered.
    document[QStringLiteral("title")] = ExtQVariant(id.toUpper());
    document[QStringLiteral("device")] = ExtQVariant(device);
    document[QStringLiteral("protocol")] = ExtQVariant(protocol);
    document[QStringLiteral("_config")] = ExtQVariant(kind);
    return document;
}

// Every test starts from the path /plc1/modbus_m/i1, held in plc, modbus and line, with a refresh
// still pending from these insertions.
class TreeModelOnShipped : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        model.definitions = manager->itemConfigManager();
        model.modelType = 1;
        // The order fixes the column numbers used in the tests: 0 is the id, 1 the title, 3 the
        // protocol, and 4 the last column.
        model.columnTitles = QStringList{"id", "title", "device", "protocol", "plc"};
        // The sink and the handler are in place before the tester exists, so nothing it reports is
        // lost. The tester in turn is attached before the first insertion, so the fixture's own
        // rows are checked as well.
        testerSink = &testerMessages;
        previousHandler = qInstallMessageHandler(collectMessages);
        tester = std::make_unique<QAbstractItemModelTester>(&model,
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);

        plc = model.insertItem("plc", T::KindController, nullptr);
        modbus = add("modbus_m", T::KindProtocol, plc);
        line = add("modbus_m", T::KindInterface, modbus);
    }

    void TearDown() override
    {
        // The tester goes first, while its messages can still be collected. The sink is cleared
        // because it points into this fixture, which is destroyed after the test.
        tester.reset();
        qInstallMessageHandler(previousHandler);
        testerSink = nullptr;
        EXPECT_TRUE(testerMessages.isEmpty()) << testerMessages.join("\n").toStdString();
    }

    // The name serves twice: it selects the definition for insertItem and is then stored as the
    // item's protocol value, also for kinds such as "logicNode".
    ConfigurationItem* add(const QString& protocol, int kind, ConfigurationItem* parent)
    {
        ConfigurationItem* item = model.insertItem(protocol, kind, parent);
        item->setValue("protocol", protocol);
        return item;
    }

    // The generated id, such as "d1", is replaced through setData, so the item takes the same path
    // as an edit in a view, signals included. Without a parent the device goes below line.
    ConfigurationItem* device(const QString& id, ConfigurationItem* parent = nullptr)
    {
        ConfigurationItem* item = add("modbus_m", T::KindDevice, parent ? parent : line);
        model.setData(model.indexFromItem(item), id);
        return item;
    }

    ConfigurationTreeModel model;
    QStringList testerMessages;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* modbus = nullptr;
    ConfigurationItem* line = nullptr;
};

} // namespace

// --- inserting -----------------------------------------------------------------------

TEST_F(TreeModelOnShipped, InsertionsAtEveryLevelAreAnnounced)
{
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy dependent(&model, &CommonTreeModel::dependentDataChange);

    ConfigurationItem* plc2 = model.insertItem("plc", T::KindController, nullptr);
    ConfigurationItem* proto = add("IEC104_m", T::KindProtocol, plc2);
    ConfigurationItem* iface = add("IEC104_m", T::KindInterface, proto);
    ConfigurationItem* dev = add("IEC104_m", T::KindDevice, iface);
    ConfigurationItem* confTpl = add("IEC104_m", T::KindDeviceConfTemplate, dev);
    ConfigurationItem* node = add("logicNode", T::KindLogicNode, plc2);

    const QList<ConfigurationItem*> parents{model.baseItem(), plc2, proto, iface, dev, plc2};
    // The controller's own insertion reports null; every insertion below it names plc2, however
    // deep the new item lies.
    const QList<ConfigurationItem*> controllers{nullptr, plc2, plc2, plc2, plc2, plc2};
    ASSERT_EQ(inserted.size(), 6);
    ASSERT_EQ(dependent.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QModelIndex parentIndex = inserted.at(i).at(0).value<QModelIndex>();
        // For the new controller the announced parent is the invalid top-level index, which
        // itemFromIndex must turn into the base item.
        EXPECT_EQ(model.itemFromIndex(parentIndex), parents.at(i));
        EXPECT_EQ(dependent.at(i).at(0).value<ConfigurationItem*>(), controllers.at(i));
    }
    EXPECT_EQ(model.rowCount(), 2);
    // Numbers are counted per parent: "plc2" follows the fixture's plc1, but the interface is "i1"
    // again although line already has that id under another protocol. A protocol takes its
    // registry name without a number.
    EXPECT_EQ(plc2->id(), "plc2");
    EXPECT_EQ(proto->id(), "IEC104_m");
    EXPECT_EQ(iface->id(), "i1");
    EXPECT_EQ(dev->id(), "d1");
    EXPECT_EQ(confTpl->id(), "s1");
    EXPECT_EQ(confTpl->definition()->registryName, "IEC104_m");
    EXPECT_NE(node->script(), nullptr);
    EXPECT_NE(dev->tableModel(T::Master), nullptr);
    EXPECT_TRUE(dev->pendingChange());
    EXPECT_TRUE(model.refreshPending());
    ASSERT_TRUE(drained(model));

    // A second device of the kind takes the next number.
    EXPECT_EQ(add("IEC104_m", T::KindDevice, iface)->id(), "d2");
    // An empty name leaves the item without definition.
    EXPECT_EQ(model.insertItem(QString(), T::KindDevice, iface)->definition(), nullptr);
}

TEST_F(TreeModelOnShipped, LoadingSendsNoRowNotificationsSignalsOrTimer)
{
    // The fixture's insertions left a refresh pending. It has to run out first, or
    // refreshPending() inside the load would be true for that reason alone.
    ASSERT_TRUE(drained(model));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy dependent(&model, &CommonTreeModel::dependentDataChange);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Starts as true so that the check below also fails if the callback is not run.
    bool pendingInside = true;
    model.load([&] {
        ConfigurationItem* dev = add("modbus_m", T::KindDevice, line);
        model.insertItem("plc", T::KindController, nullptr);
        pendingInside = model.refreshPending();
        EXPECT_TRUE(dev->pendingChange());
    });
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(dependent.size(), 0);
    // The single reset stands for both new rows. The counts below show that the items exist
    // although no insertion was announced.
    EXPECT_EQ(reset.size(), 1);
    EXPECT_FALSE(pendingInside);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(line->childCount(), 1);
}

// --- data ----------------------------------------------------------------------------

TEST_F(TreeModelOnShipped, DisplayEditAndDecoration)
{
    ConfigurationItem* dev = device("dev1");
    // The fixture's protocol serves as the item whose id is fixed and which has no check box; the
    // device below is the opposite case in both.
    const QModelIndex protocolIndex = model.indexFromItem(modbus);
    // A protocol shows its definition's title and nothing in column 1.
    EXPECT_EQ(protocolIndex.data().toString(), "MODBUS");
    EXPECT_FALSE(protocolIndex.siblingAtColumn(1).data().isValid());
    EXPECT_EQ(protocolIndex.siblingAtColumn(3).data().toString(), "modbus_m");
    EXPECT_FALSE(protocolIndex.data(Qt::EditRole).isValid()); // id not editable
    EXPECT_FALSE(model.flags(protocolIndex) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(protocolIndex) & Qt::ItemIsUserCheckable);

    const QModelIndex devIndex = model.indexFromItem(dev);
    EXPECT_EQ(devIndex.data().toString(), "dev1");
    EXPECT_EQ(devIndex.data(Qt::EditRole).toString(), "dev1");
    EXPECT_TRUE(model.flags(devIndex) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(devIndex) & Qt::ItemIsUserCheckable);
    // The check box belongs to column 0 only; the other columns give neither the flag nor a state.
    EXPECT_FALSE(model.flags(devIndex.siblingAtColumn(1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(devIndex.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(devIndex.siblingAtColumn(1).data(Qt::CheckStateRole).isValid());

    // Every kind with an icon finds its image in the resource; other columns have none.
    ConfigurationItem* node = add("logicNode", T::KindLogicNode, plc);
    ConfigurationItem* global = model.insertItem("globalDeclarations", T::KindGlobalDeclarations, nullptr);
    ConfigurationItem* confTpl = add("modbus_m", T::KindDeviceConfTemplate, dev);
    const QList<ConfigurationItem*> withIcons{plc, modbus, line, dev, confTpl, node, global};
    // The kind is traced because the items share the same checks, and a failure would not
    // otherwise tell which icon is missing.
    for (ConfigurationItem* item : withIcons) {
        SCOPED_TRACE(item->kind());
        const QVariant icon = model.indexFromItem(item).data(Qt::DecorationRole);
        ASSERT_TRUE(icon.canConvert<QIcon>());
        EXPECT_FALSE(icon.value<QIcon>().isNull());
        EXPECT_FALSE(model.indexFromItem(item, 1).data(Qt::DecorationRole).isValid());
    }
    for (const char* name : {"device-icon.png", "protocol-icon.png", "interface-icon.png", "relay-icon.png",
                             "softPLC.png", "RedScript.png", "global.png", "stylesheet-vline.png",
                             "stylesheet-branch-more.png", "stylesheet-branch-end.png",
                             "stylesheet-branch-closed.png", "stylesheet-branch-open.png", "new.png",
                             "Delete-icon.png"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/SCADA/Resources/") + name)) << name;

    // Field definition and options of a column come from the base item's definition.
    EXPECT_FALSE(devIndex.data(FieldDefinitionRole).isValid());
    // The role gives nothing until the base item is lent a definition. Column 1 then answers with
    // the field "title", and the base item is set back to null afterwards.
    model.baseItem()->setDefinition(manager->itemConfigManager()->configFor(T::KindDevice, "modbus_m"));
    EXPECT_EQ(devIndex.siblingAtColumn(1).data(FieldDefinitionRole).value<TreeItemConfigField>().id, "title");
    EXPECT_TRUE(devIndex.data(FieldOptionsRole).canConvert<FieldOptions>());
    model.baseItem()->setDefinition(nullptr);

    // Header texts come from columnTitles, so a write through the model is refused and column 0
    // stays "id".
    EXPECT_FALSE(model.setHeaderData(0, Qt::Horizontal, "other"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "id");
}

TEST_F(TreeModelOnShipped, ToolTipFontAndColoursFollowTheItemState)
{
    ConfigurationItem* node = add("logicNode", T::KindLogicNode, plc);
    ConfigurationItem* dev = device("dev1");
    model.baseItem()->requestUpdate(); // as after a save: nothing modified
    ASSERT_TRUE(drained(model));
    const QModelIndex nodeIndex = model.indexFromItem(node);
    const QModelIndex devIndex = model.indexFromItem(dev);

    struct Expect
    {
        const char* tip; // null: none
        bool bold;
        bool italic;
        QColor foreground; // invalid: none
        bool background;
    };
    // A null tip or an invalid colour demands an invalid variant, not merely an empty one. The
    // font is compared in every case; if the role returned none, value() would give a default
    // QFont.
    auto check = [&](const QModelIndex& index, const Expect& e) {
        const QVariant tip = index.data(Qt::ToolTipRole);
        if (e.tip) {
            EXPECT_EQ(tip.toString(), QString::fromUtf8(e.tip));
        } else {
            EXPECT_FALSE(tip.isValid()) << tip.toString().toStdString();
        }
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.bold(), e.bold);
        EXPECT_EQ(font.italic(), e.italic);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (e.foreground.isValid()) {
            EXPECT_EQ(foreground.value<QBrush>().color(), e.foreground);
        } else {
            EXPECT_FALSE(foreground.isValid());
        }
        const QVariant background = index.data(Qt::BackgroundRole);
        EXPECT_EQ(background.isValid(), e.background);
        if (e.background) {
            EXPECT_EQ(background.value<QBrush>().color(), QColor(255, 108, 112));
        }
    };

    const QColor orange(230, 126, 34);
    check(nodeIndex, {nullptr, false, false, QColor(), false});
    // A blank script needs no compile.
    node->script()->storeText("   \n");
    check(nodeIndex, {nullptr, false, false, QColor(), false});
    node->script()->storeText("x := 1;");
    check(nodeIndex, {"Script needs recompile: DOF file missing or failed to load", false, true, orange, false});
    // The two flags are set by hand in place of a real compile. With the module loaded, the reason
    // for the orange text moves from the missing file to the changes made since.
    node->script()->moduleLoaded = true;
    node->script()->uncompiledChanges = true;
    check(nodeIndex, {"Script modified since last compile \u2014 recompile needed", false, true, orange, false});
    // With both script reasons gone, the unsaved change shows: bold instead of italic, and no
    // colour of its own.
    node->script()->uncompiledChanges = false;
    node->markChanged();
    check(nodeIndex, {"Item is modified and need save.", true, false, QColor(), false});
    // Issues take over the tooltip, joined by CR LF, and add the background. The item is still
    // unsaved, so the bold font stays.
    node->setIssues({"first", "second"});
    check(nodeIndex, {"first\r\nsecond", true, false, QColor(), true});

    // Gray when the item or an ancestor below the controller is off; the
    // controller itself does not grey its children.
    check(devIndex, {nullptr, false, false, QColor(), false});
    // Only the interface is switched off; the device keeps its own flag and turns gray through its
    // ancestor.
    model.setData(model.indexFromItem(line), int(Qt::Unchecked), Qt::CheckStateRole);
    model.baseItem()->requestUpdate();
    check(devIndex, {nullptr, false, false, QColor(Qt::gray), false});
    model.setData(model.indexFromItem(line), int(Qt::Checked), Qt::CheckStateRole);
    model.setData(model.indexFromItem(plc), int(Qt::Unchecked), Qt::CheckStateRole);
    check(devIndex, {nullptr, false, false, QColor(), false});
    // The controller's own row does turn gray, unlike the device below it.
    EXPECT_EQ(model.indexFromItem(plc).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
}

// --- setData -------------------------------------------------------------------------

TEST_F(TreeModelOnShipped, SetDataEmitsInOrder)
{
    // Inserted with add() rather than device(), so that it keeps the generated id "d1", which the
    // first edit below repeats.
    ConfigurationItem* dev = add("modbus_m", T::KindDevice, line);
    ASSERT_TRUE(drained(model));
    QStringList calls;
    // The four handlers write to one list, which records the order across different signals;
    // separate signal spies would give only the order within each.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        calls << QString("dataChanged %1-%2").arg(from.column()).arg(to.column());
    });
    QObject::connect(&model, &CommonTreeModel::dependentDataChange,
            [&](ConfigurationItem* item) { calls << "dependent " + (item ? item->id() : QString("null")); });
    QObject::connect(&model, &CommonTreeModel::idChanged, [&](int type, const QString& from, const QString& to) {
        calls << QString("idChanged %1 %2 %3").arg(type).arg(from, to);
    });
    QObject::connect(&model, &CommonTreeModel::idPathChanged, [&](int type, const QString& from, const QString& to) {
        calls << QString("idPathChanged %1 %2 %3").arg(type).arg(from, to);
    });

    const QModelIndex index = model.indexFromItem(dev);
    // Writing the id the item already has counts as no change: false is returned, nothing is
    // emitted and no refresh starts.
    EXPECT_FALSE(model.setData(index, "d1"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(model.refreshPending());

    model.baseItem()->requestUpdate();
    ASSERT_TRUE(drained(model));
    calls.clear(); // the refresh itself
    EXPECT_TRUE(model.setData(index, "dev9"));
    // Views hear of the change first, then dependents, then those who track ids, and last those
    // who track full paths. The dependent signal already finds the new id on the item.
    EXPECT_EQ(calls, (QStringList{"dataChanged 0-0", "dependent dev9", "idChanged 1 d1 dev9",
                                  "idPathChanged 1 /plc1/modbus_m/i1/d1 /plc1/modbus_m/i1/dev9"}));
    EXPECT_TRUE(dev->pendingChange());
    EXPECT_TRUE(model.refreshPending());
    // Tables follow the new id.
    EXPECT_EQ(dev->tableModel(T::Master)->table.path(), "/plc1/modbus_m/i1/dev9%table-master");

    calls.clear();
    EXPECT_TRUE(model.setData(index.siblingAtColumn(1), "Pump"));
    // A title is not part of the id or the path, so the last two signals are absent.
    EXPECT_EQ(calls, (QStringList{"dataChanged 1-1", "dependent dev9"}));
    EXPECT_EQ(dev->title(), "Pump");
}

TEST_F(TreeModelOnShipped, CheckStateWritesTheEnabledFlag)
{
    ConfigurationItem* dev = device("dev1");
    ConfigurationItem* confTpl = add("modbus_m", T::KindDeviceConfTemplate, dev);
    // Clears what the insertions left pending, so that refreshPending() below tells only of the
    // check-state changes.
    model.baseItem()->requestUpdate();
    ASSERT_TRUE(drained(model));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy dependent(&model, &CommonTreeModel::dependentDataChange);
    const QModelIndex index = model.indexFromItem(dev);

    EXPECT_TRUE(model.setData(index, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_FALSE(dev->ownEnabled());
    EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The template's own flag was not touched; its colour follows the device above it.
    EXPECT_EQ(model.indexFromItem(confTpl).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    EXPECT_FALSE(model.refreshPending()); // switching off starts no refresh
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), index);
    // The change spans columns 0 to 4, since gray text concerns the whole row and not just the
    // check box.
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), index.siblingAtColumn(model.columnCount() - 1));
    ASSERT_EQ(dependent.size(), 1);
    EXPECT_EQ(dependent.at(0).at(0).value<ConfigurationItem*>(), dev);

    // Other columns accept and change nothing.
    EXPECT_TRUE(model.setData(index.siblingAtColumn(1), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_FALSE(dev->ownEnabled());
    EXPECT_EQ(changed.size(), 1);

    EXPECT_TRUE(model.setData(index, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(dev->ownEnabled());
    EXPECT_FALSE(model.indexFromItem(confTpl).data(Qt::ForegroundRole).isValid());
    // Switching on starts a refresh, unlike switching off, while dependents are told in both
    // cases.
    EXPECT_TRUE(model.refreshPending());
    EXPECT_EQ(dependent.size(), 2);
}

// --- removing, moving, re-typing -------------------------------------------------------

TEST_F(TreeModelOnShipped, RemoveRowsAnnouncesAndNamesTheController)
{
    device("dev1");
    device("dev2");
    device("dev3");
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy dependent(&model, &CommonTreeModel::dependentDataChange);
    const QModelIndex lineIndex = model.indexFromItem(line);

    // There are three rows, 0 to 2. A range that reaches past them is refused whole and not cut to
    // fit, as are a negative row, a count of 0 and a parent index outside column 0.
    EXPECT_FALSE(model.removeRows(2, 2, lineIndex));
    EXPECT_FALSE(model.removeRows(-1, 1, lineIndex));
    EXPECT_FALSE(model.removeRows(0, 0, lineIndex));
    EXPECT_FALSE(model.removeRows(0, 1, lineIndex.siblingAtColumn(1)));
    EXPECT_EQ(removed.size(), 0);

    EXPECT_TRUE(model.removeRows(0, 2, lineIndex));
    EXPECT_EQ(childIds(line), QStringList{"dev3"});
    // One call gives one signal for both rows. It names the controller above them, not the removed
    // devices.
    ASSERT_EQ(dependent.size(), 1);
    EXPECT_EQ(dependent.at(0).at(0).value<ConfigurationItem*>(), plc);

    // This takes out the controller itself, so none is left to name and the signal carries null.
    EXPECT_TRUE(model.removeRows(0, 1));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(dependent.last().at(0).value<ConfigurationItem*>(), nullptr);
    EXPECT_EQ(removed.size(), 2);
}

TEST_F(TreeModelOnShipped, MoveItemStaysWithinTheSiblings)
{
    ConfigurationItem* a = device("a");
    device("b");
    ConfigurationItem* c = device("c");
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    // Targets outside rows 0 to 2 are ignored and not clamped: c would go from 2 to 3, a from 0 to
    // -1, and later a from 0 to 3. Null and the base item have no row to move.
    model.moveItem(c, 1);
    model.moveItem(a, -1);
    model.moveItem(nullptr, 1);
    model.moveItem(model.baseItem(), 1);
    model.moveItem(a, 3);
    EXPECT_EQ(moved.size(), 0);
    EXPECT_EQ(childIds(line), (QStringList{"a", "b", "c"}));

    // Both directions are tried because beginMoveRows counts a downward target before the row is
    // taken out: moving row 0 to row 1 needs destination 2, while an upward move needs the target
    // row itself.
    model.moveItem(a, 1);
    EXPECT_EQ(childIds(line), (QStringList{"b", "a", "c"}));
    model.moveItem(c, -2);
    EXPECT_EQ(childIds(line), (QStringList{"c", "b", "a"}));
    model.moveItem(c, 2);
    EXPECT_EQ(childIds(line), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(moved.size(), 3);
    EXPECT_EQ(model.indexFromItem(c).row(), 2);
}

TEST_F(TreeModelOnShipped, ChangeItemDefinitionKeepsValuesRowsAndChildren)
{
    ConfigurationItem* dev = device("dev1");
    model.setData(model.indexFromItem(dev, 1), "Pump");
    ConfigurationItem* confTpl = add("modbus_m", T::KindDeviceConfTemplate, dev);
    DeviceTableModel* master = dev->tableModel(T::Master);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->insertRows(0, 2));
    ASSERT_EQ(master->rowCount(), 2);
    // Only the second row gets a name, so the check after the change shows that both its value and
    // its position survived.
    master->setData(master->index(1, master->table.columnIndex("name")), "pressure");

    model.changeItemDefinition(dev, "modbus_m-confTpl", T::KindDevice);

    EXPECT_EQ(dev->definition()->registryName, "modbus_m-confTpl");
    EXPECT_EQ(dev->id(), "dev1");
    EXPECT_EQ(dev->title(), "Pump");
    // The values stay as they were, so the protocol still reads "modbus_m" although the definition
    // is now another one.
    EXPECT_EQ(dev->value("protocol").toString(), "modbus_m");
    // The models stay and now follow the new definition's sections.
    EXPECT_EQ(dev->tableModel(T::Master), master);
    const TreeItemConfig* now = dev->definition();
    for (auto it = now->tables.constBegin(); it != now->tables.constEnd(); ++it) {
        // Only sections up to Dictionary are required to have a table model here.
        if (it.key() > T::Dictionary)
            continue;
        ASSERT_NE(dev->tableModel(it.key()), nullptr) << it.key();
        EXPECT_EQ(dev->tableModel(it.key())->definition, it.value()) << it.key();
    }
    // Rows come back from the document once, not on top of the old ones.
    ASSERT_EQ(master->rowCount(), 2);
    EXPECT_EQ(master->index(1, master->table.columnIndex("name")).data(RawValueRole).toString(), "pressure");
    // The child is compared by pointer: it must be the same item, not one built anew from the
    // document.
    EXPECT_EQ(dev->children(), QList<ConfigurationItem*>{confTpl});
    EXPECT_TRUE(dev->pendingChange());
}

// --- pasting ---------------------------------------------------------------------------

TEST_F(TreeModelOnShipped, PastedIdsAreRenumbered)
{
    struct Case
    {
        const char* name;
        QStringList siblings;
        const char* pasted;
        bool accepted;
        const char* result; // id of the new last child
    };
    // A pasted id is split into prefix and number and gets the highest sibling number of that
    // prefix plus one. Next to "dev1" and "dev7", "dev2" becomes "dev8" although it was free. In
    // the third case "pump9" and "7" lack the prefix "dev", so only "dev1" counts and the result
    // is "dev2".
    const Case cases[] = {
        {"past the highest number", {"dev1", "dev7"}, "dev2", true, "dev8"},
        {"first of its prefix", {}, "dev2", true, "dev1"},
        {"other prefixes do not count", {"dev1", "pump9", "7"}, "dev5", true, "dev2"},
        {"leading zeros read as numbers", {"dev007"}, "dev1", true, "dev8"},
        {"free plain id stays", {"dev1"}, "main", true, "main"},
        {"taken plain id fails", {"main"}, "main", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an interface of its own, so devices from earlier cases do not affect the
        // numbering.
        ConfigurationItem* iface = add("modbus_m", T::KindInterface, modbus);
        for (const QString& id : c.siblings)
            device(id, iface);
        QSignalSpy ids(&model, &CommonTreeModel::idChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // A pointer that is neither null nor a real item shows that an accepted paste overwrites
        // the argument. It is only compared here, not dereferenced.
        ConfigurationItem* controller = reinterpret_cast<ConfigurationItem*>(1);
        const bool accepted = model.pasteDocument(controller, iface, deviceDocument(c.pasted));
        ASSERT_EQ(accepted, c.accepted);
        if (!accepted) {
            EXPECT_EQ(inserted.size(), 0);
            EXPECT_EQ(iface->childCount(), c.siblings.size());
            continue;
        }
        EXPECT_EQ(controller, plc);
        ASSERT_EQ(iface->childCount(), c.siblings.size() + 1);
        EXPECT_EQ(iface->children().last()->id(), c.result);
        EXPECT_EQ(iface->children().last()->title(), QString(c.pasted).toUpper());
        // Converting to QString makes this compare the texts and not two pointers. The id signal
        // is expected only when the number really changed, with the pasted id first and the new
        // one second.
        const bool renamed = QString(c.result) != c.pasted;
        ASSERT_EQ(ids.size(), renamed ? 1 : 0);
        if (renamed) {
            EXPECT_EQ(ids.at(0).at(1).toString(), c.pasted);
            EXPECT_EQ(ids.at(0).at(2).toString(), c.result);
        }
    }
}

TEST_F(TreeModelOnShipped, PasteTargetsAndProtocolFamilies)
{
    ConfigurationItem* dev = device("dev1");
    ConfigurationItem* controller = nullptr;

    // Another protocol's device is refused, under the interface and under a device.
    EXPECT_FALSE(model.pasteDocument(controller, line, deviceDocument("x1", "IEC104_m")));
    EXPECT_FALSE(model.pasteDocument(controller, dev, deviceDocument("x1", "IEC104_m")));
    // What follows the first dash does not count.
    ASSERT_TRUE(model.pasteDocument(controller, line, deviceDocument("t1", "modbus_m-template")));
    // The full name, suffix included, still selects the definition; only the family check cuts it
    // at the dash.
    EXPECT_EQ(line->children().last()->definition()->registryName, "modbus_m-template");
    // A device takes no device: its interface does.
    ASSERT_TRUE(model.pasteDocument(controller, dev, deviceDocument("dev5")));
    // "dev1" is the only sibling with this prefix, as "t1" does not count, so "dev5" becomes
    // "dev2".
    EXPECT_EQ(line->children().last()->id(), "dev2");
    EXPECT_EQ(dev->childCount(), 0);
    // "_" under a device: a configuration template with the own-table definition.
    ASSERT_TRUE(model.pasteDocument(controller, dev, deviceDocument("s4", "modbus_m", "_", T::KindDeviceConfTemplate)));
    ASSERT_EQ(dev->childCount(), 1);
    EXPECT_EQ(dev->children().first()->kind(), T::KindDeviceConfTemplate);
    EXPECT_EQ(dev->children().first()->definition()->registryName, "modbus_m-confTpl");
    // The number restarts below the device: "s4" is the first of its prefix there and becomes
    // "s1".
    EXPECT_EQ(dev->children().first()->id(), "s1");
    // The base takes no device, the top level no interface.
    EXPECT_FALSE(model.pasteDocument(controller, nullptr, deviceDocument("dev9")));
    EXPECT_FALSE(model.pasteDocument(controller, plc, deviceDocument("i9", "modbus_m", QString(), T::KindInterface)));
    // Empty and non-map documents.
    EXPECT_FALSE(model.pasteDocument(controller, line, ExtQVariant()));
    // A map without entries is a different value from a default-constructed one, and both are
    // refused. The list further down holds a valid document but is not unpacked.
    ExtQVariant emptyMap;
    emptyMap.setKind(ExtQVariant::Map);
    EXPECT_FALSE(model.pasteDocument(controller, line, emptyMap));
    ExtQVariant list;
    list.append(deviceDocument("dev3"));
    EXPECT_FALSE(model.pasteDocument(controller, line, list));
}

TEST_F(TreeModelOnShipped, PastedSubtreeOfACopiedInterface)
{
    ConfigurationItem* dev1 = device("dev1");
    device("dev2");
    model.setData(model.indexFromItem(dev1, 1), "Pump");
    // Rows are given to the first device only, to be found again in its copy.
    dev1->tableModel(T::Master)->insertRows(0, 3);
    ExtQVariant copy;
    line->exportToVariant(copy, false, false, true);

    ConfigurationItem* controller = nullptr;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(model.pasteDocument(controller, modbus, copy));
    EXPECT_EQ(controller, plc);
    // The interface and its two devices are announced one by one, outside any reset.
    EXPECT_EQ(inserted.size(), 3);
    ASSERT_EQ(modbus->childCount(), 2);
    ConfigurationItem* pasted = modbus->children().last();
    // "i1" belongs to line, so the copy becomes "i2". Its devices may keep "dev1" and "dev2",
    // since the originals sit under another parent.
    EXPECT_EQ(pasted->id(), "i2");
    EXPECT_EQ(childIds(pasted), (QStringList{"dev1", "dev2"}));
    EXPECT_EQ(pasted->children().first()->title(), "Pump");
    EXPECT_EQ(pasted->children().first()->tableModel(T::Master)->rowCount(), 3);
    EXPECT_EQ(pasted->children().first()->definition()->registryName, "modbus_m");
}

TEST_F(TreeModelOnShipped, PasteLogNamesTheItemOnly)
{
    QStringList debug;
    debugSink = &debug;
    ExtQVariant document = deviceDocument("dev2");
    // Indexing creates the nested maps on the way, so the password lies three levels deep in the
    // pasted document.
    document["params"]["communication"]["password"] = ExtQVariant("s3cr3t-pass");
    ConfigurationItem* controller = nullptr;
    // EXPECT and not ASSERT: a fatal failure would return before debugSink is cleared and leave it
    // pointing at a dead local list.
    EXPECT_TRUE(model.pasteDocument(controller, line, document));
    debugSink = nullptr;
    const QStringList pasted = debug.filter("data pasted:");
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_TRUE(pasted.first().contains("4") && pasted.first().contains("dev2") && pasted.first().contains("modbus_m"))
        << pasted.first().toStdString();
    // Searches all collected debug messages, not just the paste line, so the password may not turn
    // up in any other message either.
    EXPECT_TRUE(debug.filter("s3cr3t").isEmpty()) << debug.join("\n").toStdString();
}
