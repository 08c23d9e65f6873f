/*
 * Runs the device validation rules over small in-memory signal tables and compares the issues they
 * report with expected row, column and message triples. Each parameter set describes the rows; the
 * runner builds a device, a table and a context from them, calls the rules and converts the issues
 * for comparison. Two further tests cover the rule registry, which is shared by the whole process
 * and therefore has to be put back as it was, and the defaults of the issue and notice records.
 */
#include "DeviceTableTestSupport.h"
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"

#include "params/ParamsModel.h"
#include "validation/DeviceValidationRules.h"
#include "validation/ValidationNotice.h"

#include <gtest/gtest.h>

namespace {

// One signal row: signal type, bit, address, name, in use, IEC type.
struct Signal
{
    // In the cases below 1 marks a double-point (DP) row, while 0 and 2 behave as single signals.
    int type;
    // Matters for DP rows: 0 is DP_OFF, 1 is DP_ON and 2 is DP_MIX; other values are reported when
    // types are forced.
    int bit;
    const char* address;
    const char* name;
    bool use = true;
    // Index 2 is the value the forced type rule accepts for DP rows, so rows that leave it out
    // raise no type finding.
    int iec = 2;
};

// The part of an issue that the cases pin down. Equality includes the full message, so rewording a
// rule's text breaks these tests.
struct Finding
{
    int row;
    QString column;
    QString message;
    bool operator==(const Finding& o) const { return row == o.row && column == o.column && message == o.message; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type it prints.
void PrintTo(const Finding& f, std::ostream* out)
{
    *out << f.row << " " << f.column.toStdString() << " \"" << f.message.toStdString() << "\"";
}

struct RuleCase
{
    // Becomes the suffix of the generated test name, so it must be unique and use only letters,
    // digits and underscores.
    const char* name;
    bool forced;
    std::vector<Signal> rows;
    std::vector<Finding> expected;
    QString protocol = "IEC104_s";
    // Columns left out of both the table and the context, to show how the rules act when a column
    // is absent.
    QStringList dropColumns = {};
};

void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.name;
}

// A device with the "use_force_iec_type" parameter and a signal table.
class RuleRun
{
public:
    explicit RuleRun(const RuleCase& c)
    {
        TreeItemConfig* params = defs.make(0);
        params->appendField(makeField("use_force_iec_type", c.forced));
        TreeItemConfig* kind = defs.kind(TreeItemConfig::KindDevice);
        kind->paramsDefinition = params;
        device = addItem(&top, kind, "dev1");

        QStringList columns{"name", "signal_type", "bit_number_dp", "adress1", "_use", "iec_type"};
        // Columns are dropped before the table and the index map are built, so both agree on
        // positions. Without "adress1", for example, "_use" moves from index 4 to 3.
        for (const QString& drop : c.dropColumns)
            columns.removeAll(drop);
        table = makeTable(columns, {"name"});
        for (const Signal& s : c.rows) {
            addRow(*table, cell("name", s.name), cell("signal_type", s.type), cell("bit_number_dp", s.bit),
                   cell("adress1", s.address), cell("_use", s.use), cell("iec_type", s.iec));
        }
        // The context holds plain pointers to the device and the table, so it is usable only as
        // long as this object lives.
        context.device = device;
        context.table = table.get();
        context.tableType = 0;
        context.protocol = c.protocol;
        for (int i = 0; i < columns.size(); ++i)
            context.columns.insert(columns.at(i), i);
    }

    // Keeps the order in which the rules reported, so the comparison with the expected list is
    // sensitive to order as well as content.
    std::vector<Finding> run()
    {
        QVector<ValidationIssue> issues;
        runDeviceValidationRules(context, issues);
        std::vector<Finding> out;
        for (const ValidationIssue& issue : issues) {
            // The level is checked here because the compared triple does not carry it; every issue
            // from these cases must have level 2.
            EXPECT_EQ(issue.level, 2);
            out.push_back({issue.row, issue.column, issue.message});
        }
        return out;
    }

    DefinitionSet defs;
    ConfigurationItem top;
    ConfigurationItem* device = nullptr;
    std::unique_ptr<DeviceTable> table;
    DeviceValidationContext context;
};

class DeviceRules : public ::testing::TestWithParam<RuleCase>
{
};

const QString A = "adress1";
const QString B = "bit_number_dp";
const QString I = "iec_type";

} // namespace

TEST_P(DeviceRules, Findings)
{
    RuleRun run(GetParam());
    EXPECT_EQ(run.run(), GetParam().expected);
}

// Who gets the blame depends on row order. In "single_after_pair" the complete pair holds address
// 10 first, so only row 2 is reported; in "single_before_pair" the single row 0 holds it, so both
// DP rows 1 and 2 are reported. A DP_MIX row counts as a single signal. With forcing off, DP rows
// pass unchecked but singles are still compared. The type rule is expected to fire for both
// "IEC104_s" and "iec104_s", so letter case in the protocol does not matter to it.
INSTANTIATE_TEST_SUITE_P(
    Iec104Slave, DeviceRules,
    ::testing::Values(
        RuleCase{"pair_is_fine", true, {{1, 1, "10", "on"}, {1, 0, "10", "off"}}, {}},
        RuleCase{"third_on_row", true, {{1, 1, "10", "on"}, {1, 0, "10", "off"}, {1, 1, "10", "on2"}},
                 {{2, B, "Duplicate DP_ON for address 10"}}},
        RuleCase{"third_off_row", true, {{1, 0, "10", "off"}, {1, 1, "10", "on"}, {1, 0, "10", "off2"}},
                 {{2, B, "Duplicate DP_OFF for address 10"}}},
        RuleCase{"single_after_pair", true, {{1, 1, "10", "on"}, {1, 0, "10", "off"}, {0, 0, "10", "s"}},
                 {{2, A, "Address 10 already used by DP pair"}}},
        RuleCase{"single_before_pair", true, {{0, 0, "10", "s"}, {1, 1, "10", "on"}, {1, 0, "10", "off"}},
                 {{1, A, "Address 10 already used by simple/DP_MIX record"},
                  {2, A, "Address 10 already used by simple/DP_MIX record"}}},
        RuleCase{"dp_mix_counts_as_single", true, {{1, 2, "7", "mix"}, {0, 0, "7", "s"}},
                 {{1, A, "Duplicate address 7"}}},
        RuleCase{"only_on_row", true, {{1, 1, "5", "lamp"}},
                 {{0, B, "Missing DP_OFF pair for address 5 (found only DP_ON: lamp)"}}},
        RuleCase{"only_off_row", true, {{1, 0, "5", "lamp"}},
                 {{0, B, "Missing DP_ON pair for address 5 (found only DP_OFF: lamp)"}}},
        RuleCase{"not_forced_dp_rows_pass", false, {{1, 1, "5", "on"}, {1, 1, "5", "on2"}, {1, 7, "5", "x", true, 9}},
                 {}},
        RuleCase{"not_forced_singles_still_checked", false, {{0, 0, "3", "a"}, {2, 0, "3", "b"}},
                 {{1, A, "Duplicate address 3"}}},
        RuleCase{"unused_rows_skipped", true, {{0, 0, "3", "a"}, {0, 0, "3", "b", false}}, {}},
        // Rows not yet given an address share none.
        RuleCase{"empty_addresses_not_compared", true,
                 {{0, 0, "", "a"}, {0, 0, "", "b"}, {1, 1, "", "on"}, {1, 1, "", "on2"}, {1, 2, "", "mix"},
                  {0, 0, "4", "c"}, {0, 0, "4", "d"}},
                 {{6, A, "Duplicate address 4"}}},
        RuleCase{"other_protocol", true, {{0, 0, "3", "a"}, {0, 0, "3", "b"}}, {}, "modbus"},
        RuleCase{"no_address_column", true, {{0, 0, "3", "a"}, {0, 0, "3", "b"}}, {}, "iec104_s", {"adress1"}},
        RuleCase{"no_name_column_type_rule_only", true, {{0, 0, "3", "a", true, 0}},
                 {{0, I, "When 'Set tag type explicitly' is enabled, iec_type must be specified (cannot be empty)"}},
                 "iec104_s", {"name"}},
        RuleCase{"forced_types", true,
                 {{1, 1, "1", "on", true, 3}, {1, 0, "1", "off", true, 2}, {1, 5, "2", "bad", true, 2},
                  {0, 0, "3", "s", true, 0}},
                 {{0, I, "For DP signal type, iec_type must be 'M_DP_NA, M_DP_TB' (index 2)"},
                  {2, B, "For DP signal type, bit_number_dp must be 0 (DP_OFF), 1 (DP_ON) or 2 (DP_MIX)"},
                  {3, I, "When 'Set tag type explicitly' is enabled, iec_type must be specified (cannot be empty)"}}},
        RuleCase{"no_iec_column", true, {{1, 1, "1", "on"}, {1, 0, "1", "off"}}, {}, "iec104_s", {"iec_type"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(DeviceRulesRegistry, NamesAreUniqueAndOrderIsKept)
{
    // The size before anything is added; it proves that the duplicate name was refused and marks
    // where the clean-up starts.
    const int before = deviceValidationRules().size();
    ASSERT_GE(before, 2);
    EXPECT_EQ(deviceValidationRules().at(0).name, "dp_pair_iec104s");
    EXPECT_EQ(deviceValidationRules().at(1).name, "dp_tag_type_iec104s");
    EXPECT_FALSE(registerDeviceValidationRule({"dp_pair_iec104s", {}, {}}));
    EXPECT_EQ(deviceValidationRules().size(), before);

    // A rule without applies runs everywhere; one without check is harmless.
    int runs = 0;
    // The lambda refers to a local variable, so this rule must leave the registry before the test
    // returns.
    EXPECT_TRUE(registerDeviceValidationRule(
        {"test_always", {}, [&runs](const DeviceValidationContext&, QVector<ValidationIssue>&) { ++runs; }}));
    EXPECT_TRUE(registerDeviceValidationRule({"test_no_check", {}, {}}));
    QVector<ValidationIssue> issues;
    // The built-in rules run here too, and must report nothing for a default context.
    runDeviceValidationRules(DeviceValidationContext(), issues);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(issues.isEmpty());
    // New rules go to the end, so cutting from the remembered size removes just the two test rules
    // and leaves the built-in ones for other tests.
    deviceValidationRules().erase(deviceValidationRules().begin() + before, deviceValidationRules().end());
}

TEST(ValidationRecords, Defaults)
{
    ValidationIssue issue;
    EXPECT_EQ(issue.row, -1);
    issue.level = 0;
    // Level 0 still yields flag 2, while a level that has been set, such as 5, is passed through
    // unchanged.
    EXPECT_EQ(issue.cellFlags(), 2);
    issue.level = 5;
    EXPECT_EQ(issue.cellFlags(), 5);

    ValidationNotices notices;
    // The setters can be chained on a temporary. The level is not set, so the 3 checked next is
    // the default of a notice.
    notices.append(ValidationNotice("Duplicate address %1").setNode("/plc1/dev1%table-master").setSubobject("k").setParam("adress1"));
    EXPECT_EQ(notices.at(0).level, 3);
    EXPECT_EQ(notices.at(0).node, "/plc1/dev1%table-master");
    EXPECT_EQ(notices.at(0).subobject, "k");
    EXPECT_EQ(notices.at(0).param, "adress1");
    EXPECT_EQ(ValidationNotice("x").node, "");
}
