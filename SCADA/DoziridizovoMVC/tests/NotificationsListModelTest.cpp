/*
 * Checks how validation notices become a tree of two levels, groups above and findings below.
 * Notices are placed in the model's public list and show up once a rebuild has run, either called
 * directly or asked for through a role. A group is keyed by its level and by the node or, without
 * a node, by the text with placeholders and one trailing colon removed. Most structure checks
 * print the tree as strings and compare it whole; the others look at resets, roles, signals and
 * the cost of grouping.
 */
#include "TestFixtures.h"

#include <CostGrowth.h>
#include <models/ItemDataRoles.h>
#include <models/NotificationsListModel.h>

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>
#include <QStringList>

#include <vector>

namespace {

// Level 3 is the default because it is the one that hasErrors() counts; without a node the text
// decides the group.
ValidationNotice notice(const QString& text, const QString& node = QString(), int level = 3,
                        const QString& subobject = QString(), const QString& param = QString())
{
    return ValidationNotice(text).setNode(node).setSubobject(subobject).setParam(param).setLevel(level);
}

// "title@level: row | row" for every group, in model order.
QStringList layout(const NotificationsListModel& model)
{
    QStringList groups;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        QStringList rows;
        for (int r = 0; r < model.rowCount(group); ++r)
            rows << model.index(r, 0, group).data().toString();
        // The rows have to be the last argument. They may still hold a %1 from the finding's text,
        // which a later arg() would fill in; group titles have lost their placeholders by then.
        groups << QStringLiteral("%1@%2: %3")
                      .arg(group.data().toString())
                      .arg(model.groups().at(g).level)
                      .arg(rows.join(QStringLiteral(" | ")));
    }
    return groups;
}

// Replaces the earlier notices instead of adding to them, so consecutive calls in one test are
// independent.
void fill(NotificationsListModel& model, const ValidationNotices& notices)
{
    model.notifications = notices;
    model.rebuild();
}

struct GroupingCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    ValidationNotices notices;
    QStringList expected;
};

class NotificationsGrouping : public ::testing::TestWithParam<GroupingCase>
{
};

TEST_P(NotificationsGrouping, GroupsAndDisplayTexts)
{
    NotificationsListModel model;
    // Attached before the fill so that it also watches the reset; in Fatal mode a broken model
    // rule ends the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill(model, GetParam().notices);
    EXPECT_EQ(layout(model), GetParam().expected);
}

// Titles and rows differ on purpose. "Port %1 of %2 busy %3" keeps its markers in the row, while
// the title keeps the double spaces they leave and loses the one at the end. Markers go before the
// colon is looked for, so "Placeholder after colon: %1" loses its colon too, and "Twice::" loses
// just one. A row joins node, subobject and text, skips empty parts and is trimmed as a whole: "
// text  " behind a node keeps its leading spaces. The param is not shown.
const std::vector<GroupingCase> kGroupingCases = {
    {"SameNodeDifferentLevels",
     {notice("A", "/plc/dev", 3), notice("B", "/plc/dev", 2)},
     {"/plc/dev@3: /plc/dev\r\nA", "/plc/dev@2: /plc/dev\r\nB"}},
    {"SameNodeSameLevel",
     {notice("A", "/plc/dev", 3), notice("B", "/plc/other", 3), notice("C", "/plc/dev", 3)},
     {"/plc/dev@3: /plc/dev\r\nA | /plc/dev\r\nC", "/plc/other@3: /plc/other\r\nB"}},
    {"PlaceholderRemoved",
     {notice("Duplicate address %1"), notice("Duplicate address %1"), notice("Port %1 of %2 busy %3")},
     {"Duplicate address@3: Duplicate address %1 | Duplicate address %1", "Port  of  busy@3: Port %1 of %2 busy %3"}},
    {"EqualTextsDifferentLevels",
     {notice("Check it", QString(), 1), notice("Check it", QString(), 0), notice("Check it", QString(), 1)},
     {"Check it@1: Check it | Check it", "Check it@0: Check it"}},
    {"TrailingColonRemovedOnce",
     {notice("Addresses collide:"), notice("Twice::"), notice("Placeholder after colon: %1")},
     {"Addresses collide@3: Addresses collide:", "Twice:@3: Twice::",
      "Placeholder after colon@3: Placeholder after colon: %1"}},
    {"DisplayLinesAndTrimming",
     {notice("  text  ", "/a", 3, "table|row"), notice("only text"), notice("", "/b", 2, "", "param"),
      notice("   ", QString(), 0)},
     {"/a@3: /a\r\ntable|row\r\n  text", "only text@3: only text", "/b@2: /b", "@0: "}},
    {"NodeWinsOverText",
     {notice("First %1", "/n"), notice("Second", "/n")},
     {"/n@3: /n\r\nFirst %1 | /n\r\nSecond"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NotificationsGrouping, ::testing::ValuesIn(kGroupingCases),
                         [](const ::testing::TestParamInfo<GroupingCase>& info) { return info.param.name; });

TEST(NotificationsListModel, HasErrorsOnlyWithLevelThree)
{
    NotificationsListModel model;
    fill(model, {notice("w", "/a", 2), notice("q", "/a", 1), notice("i", "/a", 0)});
    EXPECT_FALSE(model.hasErrors());
    // One finding of level 3 is enough, whatever stands beside it; the fill after this one has
    // none and must drop the state again.
    fill(model, {notice("w", "/a", 2), notice("e", "/b", 3)});
    EXPECT_TRUE(model.hasErrors());
    fill(model, {notice("w", "/a", 2)});
    EXPECT_FALSE(model.hasErrors()) << "each rebuild starts afresh";
    fill(model, {notice("e", "/b", 3)});
    model.clear();
    EXPECT_FALSE(model.hasErrors()) << "an emptied list reports no errors";
}

TEST(NotificationsListModel, RebuildKeepsTheNotificationsAndStartsFromScratch)
{
    NotificationsListModel model;
    fill(model, {notice("A", "/n"), notice("B", "/n")});
    // Works from the same list once more: one group with two rows must come out, not four rows,
    // which also needs the list to have survived the first pass.
    model.rebuild();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 2) << "a second rebuild does not duplicate rows";
    EXPECT_EQ(model.notifications.at(0).text, QStringLiteral("A")) << "the handed-over list is not rewritten";
}

TEST(NotificationsListModel, ClearEmptiesBothListsInsideAReset)
{
    NotificationsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill(model, {notice("A", "/n"), notice("B")});
    // The spies are created after the fill, so they count the reset of clear() alone.
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.notifications.isEmpty());
    EXPECT_TRUE(model.groups().isEmpty());
    // Stays empty because clear() emptied the source list as well; with only the groups removed,
    // the old findings would come back here.
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(NotificationsListModel, RolesFlagsAndDecorations)
{
    NotificationsListModel model;
    // Five levels on one node make five groups, so for the first four the row equals the level;
    // the unknown level 7 lands in row 4.
    fill(model, {notice("i", "/a", 0), notice("q", "/a", 1), notice("w", "/a", 2), notice("e", "/a", 3),
                 notice("x", "/a", 7)});
    ASSERT_EQ(model.rowCount(), 5);
    const char* const icons[] = {"Information-64.png", "Question-64.png", "Warning-64.png", "Important-64.png"};
    for (int level = 0; level < 4; ++level) {
        const QVariant decoration = model.index(level, 0).data(Qt::DecorationRole);
        ASSERT_TRUE(decoration.canConvert<QIcon>()) << level;
        const QIcon icon = decoration.value<QIcon>();
        EXPECT_FALSE(icon.isNull()) << icons[level];
        // An icon made from a path can be non-null although its file is missing, so the resource
        // is also opened here and asked for its sizes.
        EXPECT_FALSE(QIcon(QStringLiteral(":/SCADA/Resources/") + QLatin1String(icons[level])).availableSizes().isEmpty())
            << icons[level] << " is not a compiled-in resource";
    }
    EXPECT_FALSE(model.index(4, 0).data(Qt::DecorationRole).isValid()) << "unknown level has no icon";

    const QModelIndex group = model.index(0, 0);
    const QModelIndex row = model.index(0, 0, group);
    EXPECT_FALSE(row.data(Qt::DecorationRole).isValid());
    for (const QModelIndex& index : {group, row}) {
        EXPECT_EQ(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid());
        EXPECT_FALSE(index.data(Qt::EditRole).isValid());
    }
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // The tree ends at the findings and has a single column, so a child of a finding and a second
    // column both give invalid indexes.
    EXPECT_EQ(model.rowCount(row), 0) << "findings have no rows below them";
    EXPECT_FALSE(model.index(0, 0, row).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_EQ(model.parent(row), group);
}

TEST(NotificationsListModel, HighlightRoleEmitsOnlyForFindingRows)
{
    NotificationsListModel model;
    fill(model, {notice("Bad value", "/plc/dev", 3, "tags|T1", "address"), notice("Other", "/plc/x", 2)});
    QSignalSpy highlight(&model, &NotificationsListModel::highlight);

    const QModelIndex group = model.index(0, 0);
    EXPECT_FALSE(model.setData(group, 1, HighlightNotificationRole));
    EXPECT_FALSE(model.setData(QModelIndex(), 1, HighlightNotificationRole));
    EXPECT_EQ(highlight.count(), 0);

    // The signal carries node, subobject and param in this order, which is what a receiver needs
    // to find the place.
    EXPECT_TRUE(model.setData(model.index(0, 0, group), 1, HighlightNotificationRole));
    ASSERT_EQ(highlight.count(), 1);
    EXPECT_EQ(highlight.at(0).at(0).toString(), QStringLiteral("/plc/dev"));
    EXPECT_EQ(highlight.at(0).at(1).toString(), QStringLiteral("tags|T1"));
    EXPECT_EQ(highlight.at(0).at(2).toString(), QStringLiteral("address"));

    NotificationsListModel other;
    fill(other, {notice("A", "/a"), notice("B", "/a"), notice("C", "/a")});
    // Row 2 exists in the other model, while group 0 of this one has a single row. Using the row
    // number without checking the index's model would read past the end.
    const QModelIndex foreign = other.index(2, 0, other.index(0, 0));
    EXPECT_FALSE(model.setData(foreign, 1, HighlightNotificationRole)) << "an index of another model";
    EXPECT_EQ(highlight.count(), 1);

    EXPECT_FALSE(model.setData(model.index(0, 0, group), 1, Qt::EditRole)) << "other roles go to the base class";
}

TEST(NotificationsListModel, RebuildRoleRegroupsTheCurrentNotifications)
{
    NotificationsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.notifications = {notice("A", "/n"), notice("B", "/m", 2)};
    EXPECT_EQ(model.rowCount(), 0);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The role works without a valid index because it concerns the whole model; until then the
    // assigned list had no effect on the rows.
    EXPECT_TRUE(model.setData(QModelIndex(), 1, RebuildNotificationsRole));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(layout(model), (QStringList{"/n@3: /n\r\nA", "/m@2: /m\r\nB"}));
    EXPECT_TRUE(model.hasErrors());
    EXPECT_TRUE(model.setData(model.index(0, 0), QString(), RebuildNotificationsRole)) << "any index, any value";
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(NotificationsListModel, GroupIndexAppendsInFirstAppearanceOrder)
{
    NotificationsListModel model;
    // A lookup that finds no group appends one and returns its place, so the call changes the
    // model but adds no findings to it. The level is part of the key: "/b" is group 0 at level 3
    // and group 2 at level 2. "Lost: %1" and "Lost" reduce to the same title and share group 3.
    EXPECT_EQ(model.groupIndex(notice("x", "/b")), 0);
    EXPECT_EQ(model.groupIndex(notice("x", "/a")), 1);
    EXPECT_EQ(model.groupIndex(notice("y", "/b")), 0);
    EXPECT_EQ(model.groupIndex(notice("y", "/b", 2)), 2);
    EXPECT_EQ(model.groupIndex(notice("Lost: %1")), 3);
    EXPECT_EQ(model.groupIndex(notice("Lost")), 3);
    ASSERT_EQ(model.groups().size(), 4);
    EXPECT_EQ(model.groups().at(3).title, QStringLiteral("Lost"));
    EXPECT_TRUE(model.groups().at(3).items.isEmpty());
}

// Grouping looks groups up by key: ten times the distinct subjects cost
// about ten times as much, not a hundred.
TEST(NotificationsListModel, GroupingGrowsLinearly)
{
    NotificationsListModel model;
    const double ratio = CostGrowth::ratio(
        1000, 10000,
        [&](int size) {
            ValidationNotices notices;
            notices.reserve(size * 2);
            for (int i = 0; i < size; ++i) {
                // A single arg() fills %1 and leaves %2 standing: "Finding 5 of %2". Titles stay
                // distinct and there is still a placeholder to strip from each.
                notices << notice(QStringLiteral("Finding %1 of %2").arg(i));
                notices << notice(QStringLiteral("Detail"), QStringLiteral("/plc/dev%1").arg(i), i % 4);
            }
            model.notifications = notices;
        },
        [&](int) { model.rebuild(); });
    // Both notices of each pair form a group of their own, so 10000 pairs give 20000 groups.
    EXPECT_EQ(model.rowCount(), 20000);
    // Linear growth gives about 10 and quadratic about 100; the limit lies between them to leave
    // room for timing noise.
    EXPECT_LT(ratio, 40.0);
}

} // namespace
