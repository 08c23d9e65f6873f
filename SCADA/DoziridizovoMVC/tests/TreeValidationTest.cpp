/*
 * Drives validation passes over configuration trees built by hand and compares the notices, item
 * issues, cell flags and type refreshes they leave. The fixture tests each build a tree from kinds
 * set up beforehand and check one group of rules; one of them measures how the CPU cost grows with
 * the project. The thread test builds the same project again for each thread count, validates it
 * twice and compares each pass with the matching pass of a single-threaded run. The thread count
 * is set outside the test objects, so a test that changes it must put it back.
 */
#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"

#include <gtest/gtest.h>

#include "CostGrowth.h"

#include <algorithm>

#include <iostream>
#include <map>
#include <tuple>

namespace {

using Finding = std::tuple<QString, QString>; // text, node

std::vector<Finding> findingsOf(const ValidationNotices& notices)
{
    std::vector<Finding> out;
    for (const ValidationNotice& n : notices)
        out.emplace_back(n.text, n.node);
    return out;
}

// A configuration tree model: controllers, interfaces, devices with a
// master table and "device"/"protocol" fields, configuration templates.
class TreeValidation : public ::testing::Test
{
public:
    void SetUp() override
    {
        controllerKind = plainKind(defs, TreeItemConfig::KindController);
        TreeItemConfig* controllerParams = defs.make(0);
        for (const char* id : {"ip", "ip_alternative", "reservedIP", "reservedIP_alternative"})
            controllerParams->appendField(makeField(id, ""));
        controllerKind->paramsDefinition = controllerParams;
        interfaceKind = plainKind(defs, TreeItemConfig::KindInterface);
        deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        deviceKind->appendField(makeField("device"));
        deviceKind->appendField(makeField("protocol"));
        // Column order matters to the tests: name is field 0 and the key, addr is field 1 and
        // forms an address group of its own. Two rows with the same addr therefore clash even when
        // their names differ.
        TreeItemConfig* master = addTableKind(defs, deviceKind, 0, {"name", "addr", "_use"});
        master->keyFields = QStringList{"name"};
        master->fields[0].validationPattern = "[^\\\\/%\"'#]+";
        TreeItemConfig::AddressGroup byAddress;
        byAddress.fields = QStringList{"addr"};
        master->addressGroups = {byAddress};
        templateKind = plainKind(defs, TreeItemConfig::KindDeviceConfTemplate);
        base = tree.baseItem();
    }

    // Declared ahead of the tree and so destroyed after it: this set outlasts the items that were
    // added with its kinds.
    DefinitionSet defs;
    TreeItemConfig* controllerKind = nullptr;
    TreeItemConfig* interfaceKind = nullptr;
    TreeItemConfig* deviceKind = nullptr;
    TreeItemConfig* templateKind = nullptr;
    CommonTreeModel tree{nullptr};
    ConfigurationItem* base = nullptr;
};

TEST_F(TreeValidation, EmptyTreePasses)
{
    ValidationNotices notices;
    EXPECT_TRUE(tree.validate(notices));
    EXPECT_TRUE(notices.isEmpty());
}

// Uniqueness is judged among the children of one parent: dev1 below both a and b raises nothing.
// Where two siblings share an id, both get a notice, not just the later one.
TEST_F(TreeValidation, IdsAreUniqueAmongSiblingsAndWellFormed)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* a = addItem(plc, interfaceKind, "a");
    ConfigurationItem* b = addItem(plc, interfaceKind, "b");
    addItem(a, deviceKind, "dev1");
    addItem(b, deviceKind, "dev1");
    addItem(b, deviceKind, "Dev_1-a");
    // The length limit from both sides: x and 254 letters make 255 characters and pass, while the
    // 256 characters in the list below fail. The id before this one shows that a hyphen passes
    // too, although the notice text does not name it.
    addItem(b, deviceKind, "x" + QString(254, 'y'));
    const QList<QString> bad = {"1dev", "dev 1", "", "x" + QString(255, 'y')};
    for (const QString& id : bad)
        addItem(a, deviceKind, id);
    addItem(a, deviceKind, "twin");
    addItem(a, deviceKind, "twin");
    addItem(a, deviceKind, "9twin");
    addItem(a, deviceKind, "9twin");
    ValidationNotices notices;
    EXPECT_FALSE(tree.validate(notices));
    const QString badId = "Id must contains a-zA-Z0-9_";
    const std::vector<Finding> expected = {
        {badId, "/plc1/a/1dev"},
        {badId, "/plc1/a/dev 1"},
        {badId, "/plc1/a/"},
        {badId, "/plc1/a/x" + QString(255, 'y')},
        {"Id already used.", "/plc1/a/twin"},
        {"Id already used.", "/plc1/a/twin"},
        {"Id already used.", "/plc1/a/9twin"},
        {badId, "/plc1/a/9twin"},
        {"Id already used.", "/plc1/a/9twin"},
        {badId, "/plc1/a/9twin"},
    };
    EXPECT_EQ(findingsOf(notices), expected);
    // Child 7 is the first 9twin: dev1 is child 0, the four bad ids are 1 to 4 and the twins 5 and
    // 6. It breaks both rules, and the duplicate is noted ahead of the malformed id.
    EXPECT_EQ(a->childAt(7)->issues(), (QStringList{"Id already used.", badId}));
    EXPECT_TRUE(b->childAt(0)->issues().isEmpty());
}

// The ids that start with a digit would give notices if their items were examined, so the empty
// notice list shows the skipping. They sit under a disabled interface, on a disabled device, and
// on templates below a disabled and an enabled device.
TEST_F(TreeValidation, DisabledItemsLoseTheirIssuesAndTemplatesKeepTheirs)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* off = addItem(plc, interfaceKind, "off");
    ConfigurationItem* under = addItem(off, deviceKind, "1bad");
    ConfigurationItem* disabled = addItem(plc, deviceKind, "2bad");
    ConfigurationItem* templ = addItem(disabled, templateKind, "3bad");
    ConfigurationItem* on = addItem(plc, deviceKind, "dev");
    ConfigurationItem* templ2 = addItem(on, templateKind, "4bad");
    for (ConfigurationItem* item : {under, disabled, templ2})
        item->setIssues({"old"});
    off->setEnabled(false);
    disabled->setEnabled(false);
    plc->setEnabled(false); // a disabled controller's items are still examined
    ValidationNotices notices;
    EXPECT_TRUE(tree.validate(notices));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(under->issues().isEmpty());
    EXPECT_TRUE(disabled->issues().isEmpty());
    EXPECT_EQ(templ2->issues(), QStringList{"old"});
    Q_UNUSED(templ);
}

// One fault appears at two levels: the shared address is reported on the table's own path, then
// the device gets a summary notice. The device's issue list holds the summary and the missing
// template but not the table's own text.
TEST_F(TreeValidation, TablesParamsAndTemplates)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* dev = addItem(plc, deviceKind, "dev");
    dev->setValue("device", "ups");
    dev->setValue("protocol", "snmp");
    appendRow(dev->tableModel(0), {{"name", "a"}, {"addr", 1}, {"_use", true}});
    appendRow(dev->tableModel(0), {{"name", "b"}, {"addr", 1}, {"_use", true}});
    ConfigurationItem* skip = addItem(plc, deviceKind, "skip");
    // An underscore as the device value asks for no template: this item adds nothing to the
    // expected notices.
    skip->setValue("device", "_");
    ValidationNotices notices;
    EXPECT_FALSE(tree.validate(notices));
    const std::vector<Finding> expected = {
        {"Value already used", "/plc1/dev%table-master"},
        {"Table data is invalid.", "/plc1/dev"},
        {"Template snmp/ups not found.", "/plc1/dev"},
    };
    EXPECT_EQ(findingsOf(notices), expected);
    EXPECT_EQ(dev->issues(), (QStringList{"Table data is invalid.", "Template snmp/ups not found."}));
    // Both rows hold address 1, yet one cell is flagged: that of the second row, whose row index
    // and addr column index are both 1.
    EXPECT_EQ(dev->tableModel(0)->cellErrors, (QMap<int, QMap<int, int>>{{1, {{1, 1}}}}));
    EXPECT_TRUE(plc->typesCurrent());
}

// The controller's flag decides whether a pass works out row types again. The stale text is a
// marker: it is replaced on the first pass, survives the second because the first left the flag
// set, and is replaced once more after the flag is cleared.
TEST_F(TreeValidation, TypesAreRefreshedOnlyWhileNotCurrent)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* dev = addItem(plc, deviceKind, "dev");
    DeviceTableModel* model = dev->tableModel(0);
    model->definition->fields[1].options.isTypeCol = true;
    model->definition->fields[1].options.options = {FieldOption{"int8", 0, -1, -1, {}, {}}};
    DeviceTableRowPtr row = appendRow(model, {{"name", "a"}, {"addr", 0}});
    row->baseType = "stale";
    ValidationNotices notices;
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "int8");
    row->baseType = "stale";
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "stale");
    plc->setTypesCurrent(false);
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "int8");
}

// A generated project with 100 000 tags: the pass grows in step with the
// project. Its cost at 100 devices is compared with its cost at 10, both
// measured in this run (about 10 times as much when linear, 100 when quadratic).
TEST_F(TreeValidation, HundredThousandTags)
{
    // The cost is this thread's: the whole pass runs on it.
    setTableCheckThreads(1);
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    const int tags = 1000;
    int devices = 0;
    // Counts up to a total rather than adding a number: devices lives outside the lambda, so the
    // call with 10 makes dev0 to dev9 and the later call with 100 adds dev10 to dev99.
    const auto addDevices = [&](int upTo) {
        for (; devices < upTo; ++devices) {
            ConfigurationItem* dev = addItem(plc, deviceKind, QStringLiteral("dev%1").arg(devices));
            DeviceTable& table = dev->tableModel(0)->table;
            const int name = table.columnIndex("name"), addr = table.columnIndex("addr"),
                      use = table.columnIndex("_use");
            for (int t = 0; t < tags; ++t) {
                DeviceTableRowPtr row = table.insertRow(table.rowCount());
                row->cells.resize(table.columnIds().size());
                row->cells[name] = ExtQVariant(QStringLiteral("tag%1").arg(t));
                row->cells[addr] = ExtQVariant(t == 500 ? 499 : t); // one duplicate per device
                row->cells[use] = ExtQVariant(true);
            }
            table.rebuildIndexes();
        }
    };
    const auto validationCost = [&]() {
        double best = 0;
        // The lower of two rounds is kept, which damps noise and leaves out work done once, such
        // as the first type refresh.
        for (int round = 0; round < 2; ++round) {
            ValidationNotices notices;
            const double start = CostGrowth::threadCpuSeconds();
            EXPECT_FALSE(tree.validate(notices));
            const double spent = CostGrowth::threadCpuSeconds() - start;
            // Two notices per device: the clash between tag499 and tag500, both with address 499,
            // and the summary on the device. Ten devices give 20, a hundred give 200.
            EXPECT_EQ(notices.size(), 2 * devices);
            best = round == 0 ? spent : std::min(best, spent);
        }
        // A floor above zero, since the small cost is the divisor below and a coarse clock could
        // measure nothing.
        return std::max(best, 1e-6);
    };
    addDevices(10);
    const double small = validationCost();
    addDevices(100);
    const double large = validationCost();
    std::cout << "validation of " << devices * tags << " tags: " << large << " s CPU, " << large / small
              << " times the cost of a tenth" << std::endl;
    setTableCheckThreads(0);
    // 30 sits about a factor of three from either figure, above the 10 of linear growth and below
    // the 100 of quadratic growth.
    EXPECT_LT(large / small, 30.0);
}

// Everything one validation pass leaves: the notices with all their parts,
// each item's issues, each table's cell flags and the tables' signals, in
// the order they came.
struct PassRecord
{
    std::vector<std::tuple<QString, QString, QString, QString, int>> notices;
    std::vector<std::pair<QString, QStringList>> issues;
    std::vector<std::pair<QString, QMap<int, QMap<int, int>>>> flags;
    std::vector<QString> signalsHeard;
    bool result = true;

    // A member added to the record must be compared here as well, or a difference between thread
    // counts in it goes unnoticed.
    bool operator==(const PassRecord& o) const
    {
        return notices == o.notices && issues == o.issues && flags == o.flags && signalsHeard == o.signalsHeard
               && result == o.result;
    }
};

// A project of many devices with faults of several kinds: duplicate keys
// within a table and across a device and its templates, double-point pairs
// and IEC types (with the type forced or not), malformed hex texts and
// names, bindings left empty (a table checked where the configuration is),
// a disabled device, one large table. Validated twice, the second pass
// changing no flag.
class ManyTables
{
public:
    ManyTables()
    {
        TreeItemConfig* controllerKind = plainKind(defs, TreeItemConfig::KindController);
        controllerKind->paramsDefinition = defs.make(0);
        TreeItemConfig* params = defs.make(0);
        params->appendField(makeField("use_force_iec_type", true));
        const QStringList columns{"name", "addr", "_use", "signal_type", "bit_number_dp", "adress1", "iec_type", "hex"};
        auto signalTable = [&](TreeItemConfig* kind) {
            TreeItemConfig* table = addTableKind(defs, kind, 0, columns);
            table->keyFields = QStringList{"name"};
            table->fields[0].validationPattern = "[^#]+";
            table->fields[7].format = "hex";
            TreeItemConfig::AddressGroup byAddress;
            byAddress.fields = QStringList{"addr"};
            byAddress.checkParents = true;
            TreeItemConfig::AddressGroup byName;
            byName.fields = QStringList{"name", "adress1"};
            table->addressGroups = {byAddress, byName};
        };
        TreeItemConfig* deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        deviceKind->appendField(makeField("protocol"));
        deviceKind->paramsDefinition = params;
        signalTable(deviceKind);
        TreeItemConfig* templateKind = plainKind(defs, TreeItemConfig::KindDeviceConfTemplate);
        signalTable(templateKind);
        TreeItemConfig* bindingKind = plainKind(defs, TreeItemConfig::KindDevice);
        addTableKind(defs, bindingKind, 0, {"name", "device_id", "tag_id", "_use"});

        for (int p = 0; p < 3; ++p) {
            ConfigurationItem* plc = addItem(tree.baseItem(), controllerKind, QStringLiteral("plc%1").arg(p));
            if (p == 1) {
                // Large enough for its rules to run beside its other checks.
                ConfigurationItem* large = addItem(plc, deviceKind, QStringLiteral("large"));
                large->setValue("protocol", "IEC104_s");
                fill(large->tableModel(0), 7, 12000);
            }
            for (int d = 0; d < 40; ++d) {
                // Runs from 0 to 119 over the three controllers, and the remainders below spread
                // the variants: slots 5, 18, 31 and so on become binding tables, slots 3, 20, 37
                // and so on are disabled. Coming from arithmetic and not from chance, the project
                // is the same in each new instance, which the thread comparison needs.
                const int n = p * 40 + d;
                if (n % 13 == 5) {
                    ConfigurationItem* binder = addItem(plc, bindingKind, QStringLiteral("bind%1").arg(d));
                    appendRow(binder->tableModel(0), {{"name", "b1"}, {"device_id", "x"}, {"_use", true}});
                    appendRow(binder->tableModel(0), {{"name", "b2"}, {"_use", true}});
                    continue;
                }
                ConfigurationItem* dev = addItem(plc, deviceKind, QStringLiteral("dev%1").arg(d));
                dev->setValue("protocol", n % 4 == 0 ? "snmp" : "IEC104_s");
                if (n % 5 == 1)
                    dev->paramsModel()->setValue("use_force_iec_type", false);
                if (n % 17 == 3)
                    dev->setEnabled(false);
                fill(dev->tableModel(0), n, 30 + n % 7);
                if (n % 3 == 0) {
                    ConfigurationItem* templ = addItem(dev, templateKind, QStringLiteral("t%1").arg(d));
                    // Seed n + 1 makes the template's addresses fall inside the device's range, so
                    // the check across parents has clashes to find. In slot 6 the device has 36
                    // rows with addresses 6 to 41 and the template 7 to 12, apart from rows where
                    // fill puts 0.
                    fill(templ->tableModel(0), n + 1, 6);
                }
            }
        }
    }

    // Rows of signals, a fault of some kind every few rows.
    static void fill(DeviceTableModel* model, int seed, int count)
    {
        for (int r = 0; r < count; ++r) {
            // Places the row in a cycle of 23, and the seed shifts where the cycle starts. Most
            // faults hang on one value of k: with seed 7, row 0 has k 3 (type 1 with iec_type 0),
            // row 3 has k 6 (bit 5) and row 5 has k 8 (hex text 0xZ1).
            const int k = (seed * 7 + r) % 23;
            // Seven consecutive rows share this address, which the rows of type 1 use. Their bits
            // follow the parity of k, so some addresses get a pair, some a lone half and some a
            // repeat: with seed 7, rows 9 and 12 give address 1 the bits 0 and 1, while rows 15,
            // 18 and 20 give address 2 the bits 0, 1 and 0.
            const int address = r / 7;
            const int type = k % 3 == 0 ? 1 : 0;
            const int bit = k == 6 ? 5 : k % 2;
            // The # in a bad name breaks the name pattern. At k 8 adress1 steps back by one onto
            // its neighbour: with seed 7, row 5 gets 1004, which row 4 already holds.
            appendRow(model, {{"name", k == 11 ? QStringLiteral("bad#%1").arg(r) : QStringLiteral("s%1").arg(r)},
                              {"addr", k == 4 ? 0 : r + seed},
                              {"_use", k != 9},
                              {"signal_type", type},
                              {"bit_number_dp", bit},
                              {"adress1", QString::number(type == 1 ? address : 1000 + r - (k == 8 ? 1 : 0))},
                              {"iec_type", k == 3 ? 0 : (k == 12 ? 5 : 2)},
                              {"hex", k == 8 ? "0xZ1" : (k == 10 ? "abc" : "0a0b")}});
        }
    }

    PassRecord validate()
    {
        PassRecord record;
        QList<ConfigurationItem*> items;
        tree.baseItem()->collectItems(items, 0);
        std::vector<QMetaObject::Connection> heard;
        for (ConfigurationItem* item : qAsConst(items)) {
            if (DeviceTableModel* model = item->tableModel(0)) {
                const QString path = item->idPath(0);
                // Connected before the pass so that its signals are caught. The functor has no
                // receiver object, so it runs in the emitting thread, and it writes to the record
                // without a lock.
                heard.push_back(QObject::connect(model, &QAbstractItemModel::dataChanged,
                                                 [&record, path](const QModelIndex& from, const QModelIndex& to) {
                                                     record.signalsHeard.push_back(
                                                         QStringLiteral("%1 %2,%3-%4,%5")
                                                             .arg(path)
                                                             .arg(from.row())
                                                             .arg(from.column())
                                                             .arg(to.row())
                                                             .arg(to.column()));
                                                 }));
            }
        }
        ValidationNotices notices;
        record.result = tree.validate(notices);
        // Needed before the return: the functors hold a reference to the local record, and a later
        // pass on the same models would write through it.
        for (const QMetaObject::Connection& connection : heard)
            QObject::disconnect(connection);
        for (const ValidationNotice& n : qAsConst(notices))
            record.notices.emplace_back(n.text, n.node, n.subobject, n.param, n.level);
        for (ConfigurationItem* item : qAsConst(items)) {
            record.issues.emplace_back(item->idPath(0), item->issues());
            if (DeviceTableModel* model = item->tableModel(0))
                record.flags.emplace_back(item->idPath(0), model->cellErrors);
        }
        return record;
    }

    DefinitionSet defs;
    CommonTreeModel tree{nullptr};
};

// Restores the default thread count however the test ends.
struct TableCheckThreads
{
    explicit TableCheckThreads(int threads) { setTableCheckThreads(threads); }
    ~TableCheckThreads() { setTableCheckThreads(0); }
};

TEST(TreeValidationThreads, ParallelChecksGiveWhatOneThreadGives)
{
    std::vector<PassRecord> serial;
    {
        const TableCheckThreads one(1);
        ManyTables project;
        serial.push_back(project.validate());
        serial.push_back(project.validate());
    }
    // The project holds what the comparison is about.
    const PassRecord& first = serial.front();
    EXPECT_FALSE(first.result);
    std::map<QString, int> texts;
    for (const auto& notice : first.notices)
        ++texts[std::get<0>(notice)];
    for (const char* text : {"Value already used", "Invalid hex string", "Invalid format.", "Row has empty binding",
                             "Duplicate address %1", "Duplicate DP_ON for address %1",
                             "Missing DP_OFF pair for address %1 (found only DP_ON: %2)",
                             "For DP signal type, iec_type must be 'M_DP_NA, M_DP_TB' (index 2)",
                             "For DP signal type, bit_number_dp must be 0 (DP_OFF), 1 (DP_ON) or 2 (DP_MIX)",
                             "When 'Set tag type explicitly' is enabled, iec_type must be specified (cannot be empty)",
                             "Table data is invalid."}) {
        const QString wanted = QString::fromUtf8(text);
        // Cuts the text at its first placeholder, as the notices carry the filled-in values: the
        // wanted text for duplicate addresses is matched by its first 18 characters. A text
        // without a placeholder is matched whole.
        const QString stem = wanted.left(wanted.indexOf(QLatin1Char('%')) < 0 ? wanted.size() : wanted.indexOf('%'));
        const bool found = std::any_of(texts.begin(), texts.end(),
                                       [&](const std::pair<const QString, int>& t) { return t.first.startsWith(stem); });
        EXPECT_TRUE(found) << text;
    }
    EXPECT_FALSE(first.signalsHeard.empty());
    EXPECT_TRUE(serial.back().signalsHeard.empty());

    for (int threads : {2, 3, 8}) {
        const TableCheckThreads several(threads);
        // A fresh project for each count, since flags left by an earlier pass would silence the
        // signals of the first one. The expectations on notices and signals repeat parts of the
        // whole comparison because a failed bool prints no content.
        ManyTables project;
        const PassRecord parallel = project.validate();
        EXPECT_TRUE(parallel == serial.front()) << threads << " threads, first pass";
        EXPECT_EQ(parallel.notices, serial.front().notices) << threads << " threads";
        EXPECT_EQ(parallel.signalsHeard, serial.front().signalsHeard) << threads << " threads";
        EXPECT_TRUE(project.validate() == serial.back()) << threads << " threads, second pass";
    }
}

} // namespace
