/*
 * Checks how validation findings reach the user: which groups the list model shows, when they are
 * recomputed, and what a double click on one passes on. The fixture builds a manager in a
 * temporary folder and watches its notifications model. A typical test loads faulty templates and
 * a faulty project, calls validateModels, and compares the model, flattened to strings, with a
 * hand-written table. The first argument of validateModels picks the result returned, true for
 * templates and false for the configuration; the second asks for a new run, which covers both.
 */
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <NotificationsListView.h>
#include <manager/ConfigurationManager.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/validation");

// A manager over an empty data folder with the fixture's templates and
// project loaded; nothing validated yet.
class ValidationNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so it
        // has to cope with null pointers.
        ASSERT_TRUE(home.isValid());
        manager = managerIn(home.path());
        notifications = manager->notifications();
        // Attached before anything is loaded, so it sees each later change to the model. In Fatal
        // mode an inconsistent model aborts the whole test program instead of failing one test.
        tester = std::make_unique<QAbstractItemModelTester>(notifications,
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // The tester watches a model obtained from the manager, so it has to go first.
        tester.reset();
        manager.reset();
    }

    // A failed ASSERT in here leaves just this helper; the calling test carries on with whatever
    // was loaded so far.
    void loadFixtureProject()
    {
        manager->templatesModel()->loadTemplates(kFixture + QStringLiteral("/devices/"));
        ExtQVariant document;
        ASSERT_TRUE(document.load(kFixture + QStringLiteral("/project.yaml"), ExtQVariant::Yaml));
        QString description;
        ASSERT_TRUE(manager->configurationModel()->load(document, description, true));
    }

    // "title@level" of every group, in model order.
    QStringList groupTitles() const
    {
        QStringList titles;
        for (const NotificationGroup& group : notifications->groups())
            titles << QStringLiteral("%1@%2").arg(group.title).arg(group.level);
        return titles;
    }

    // Declared before the manager so that the folder is removed after it, even without TearDown.
    QTemporaryDir home;
    std::unique_ptr<ConfigurationManager> manager;
    // Borrowed from the manager; usable between SetUp and TearDown.
    NotificationsListModel* notifications = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// "title@level" of every group and the display texts of its findings.
struct ExpectedGroup
{
    QString title;
    int level;
    QStringList rows;
};

// Has to stay above kFixtureGroups, which uses it during static initialization; within one source
// file that runs from top to bottom.
const QString kDev5Table = QStringLiteral("/plc1/modbus_m/i1/dev5%table-master");

// Order matters, since tests address groups by position: 1 is the params group, 6 the dev5 table.
// The eight groups hold nine findings, because both findings about the duplicate id share the
// title dev1.
const QList<ExpectedGroup> kFixtureGroups = {
    // The templates come first.
    {"/modbus_m/9relay", 3, {"/modbus_m/9relay\r\nId must contains a-zA-Z0-9_"}},
    {"/plc1/modbus_m/i1%params", 3, {"/plc1/modbus_m/i1%params\r\nValue has invalid format"}},
    {"/plc1/modbus_m/i1", 3, {"/plc1/modbus_m/i1\r\nParams data is invalid."}},
    {"/plc1/modbus_m/i1/dev1", 3,
     {"/plc1/modbus_m/i1/dev1\r\nId already used.", "/plc1/modbus_m/i1/dev1\r\nId already used."}},
    {"/plc1/modbus_m/i1/dev 3", 3, {"/plc1/modbus_m/i1/dev 3\r\nId must contains a-zA-Z0-9_"}},
    {"/plc1/modbus_m/i1/dev4", 3, {"/plc1/modbus_m/i1/dev4\r\nTemplate modbus_m/ghost not found."}},
    {kDev5Table, 3, {kDev5Table + "\r\n" + kDev5Table + "#fan\r\nValue already used"}},
    {"/plc1/modbus_m/i1/dev5", 3, {"/plc1/modbus_m/i1/dev5\r\nTable data is invalid."}},
};

// Gives one string per group, so a mismatch prints readably. The dev1 group becomes its title,
// "@3: " and its two rows joined by " | ".
QStringList describe(const QList<ExpectedGroup>& groups)
{
    QStringList out;
    for (const ExpectedGroup& group : groups)
        out << QStringLiteral("%1@%2: %3").arg(group.title).arg(group.level).arg(group.rows.join(" | "));
    return out;
}

// Reads titles and rows through the model interface, as a view would. The level comes from
// groups(), which relies on row g and groups().at(g) being the same group.
QStringList describe(const NotificationsListModel& model)
{
    QList<ExpectedGroup> groups;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        ExpectedGroup entry{group.data().toString(), model.groups().at(g).level, {}};
        for (int r = 0; r < model.rowCount(group); ++r)
            entry.rows << model.index(r, 0, group).data().toString();
        groups << entry;
    }
    return describe(groups);
}

// Neither call asks for a run, so this pins the results a manager starts with.
TEST_F(ValidationNotifications, FreshManagerIsValidWithoutFindings)
{
    EXPECT_TRUE(manager->validateModels(true, false));
    EXPECT_TRUE(manager->validateModels(false, false));
    EXPECT_EQ(notifications->rowCount(), 0);
    EXPECT_FALSE(notifications->hasErrors());
}

TEST_F(ValidationNotifications, FaultyProjectGroupsTemplateFindingsFirst)
{
    loadFixtureProject();
    EXPECT_FALSE(manager->validateModels(false, true));
    // Reads the templates' result stored by the run in the line above.
    EXPECT_FALSE(manager->validateModels(true, false));
    EXPECT_TRUE(notifications->hasErrors());
    EXPECT_EQ(describe(*notifications), describe(kFixtureGroups));

    const ValidationNotice& tableFinding = notifications->groups().at(6).items.at(0);
    EXPECT_EQ(tableFinding.node, kDev5Table);
    EXPECT_EQ(tableFinding.subobject, kDev5Table + "#fan");
    EXPECT_EQ(tableFinding.param, QStringLiteral("datatype"));
    EXPECT_EQ(notifications->notifications.size(), 9) << "the handed-over list keeps every finding";
}

TEST_F(ValidationNotifications, StoredResultsAreReturnedWithoutValidating)
{
    // Faulty templates, an empty configuration: the two results differ.
    manager->templatesModel()->loadTemplates(kFixture + QStringLiteral("/devices/"));
    // The run covers the templates too, but the value returned is that of the empty configuration,
    // hence true.
    EXPECT_TRUE(manager->validateModels(false, true));
    EXPECT_FALSE(manager->validateModels(true, false));
    EXPECT_EQ(describe(*notifications), describe({kFixtureGroups.first()}));

    // Without revalidation neither the results nor the list change.
    loadFixtureProject();
    // Emptying the list by hand shows that asking for stored results does not refill it.
    notifications->clear();
    EXPECT_TRUE(manager->validateModels(false, false));
    EXPECT_FALSE(manager->validateModels(true, false));
    EXPECT_EQ(notifications->rowCount(), 0);

    EXPECT_FALSE(manager->validateModels(true, true));
    // This was true before. The run above was asked for the templates' result, yet it refreshed
    // the configuration's as well.
    EXPECT_FALSE(manager->validateModels(false, false));
    EXPECT_EQ(notifications->rowCount(), kFixtureGroups.size());

    // A second run starts a fresh list rather than adding to the last one.
    manager->validateModels(false, true);
    EXPECT_EQ(describe(*notifications), describe(kFixtureGroups));
}

// The list of the current findings, all groups open, on screen.
void showExpanded(NotificationsListView& view, NotificationsListModel* model)
{
    // The model must be set, and validation done, before expandAll, which acts on the groups
    // present at that moment.
    view.setModel(model);
    view.resize(700, 400);
    view.expandAll();
    view.show();
}

TEST_F(ValidationNotifications, DoubleClickedFindingReachesTheManagersHighlight)
{
    loadFixtureProject();
    manager->validateModels(false, true);
    QSignalSpy highlight(manager.get(), &ConfigurationManager::highlight);

    NotificationsListView view;
    showExpanded(view, notifications);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Qt's item views treat a double click as a plain press unless the same item was pressed just
    // before, so a single click goes first. Scrolling brings the row into the viewport, whose
    // coordinates visualRect uses.
    const auto doubleClick = [&](const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        view.scrollTo(index);
        const QPoint at = view.visualRect(index).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    };
    const QModelIndex tableGroup = notifications->index(6, 0);
    ASSERT_EQ(tableGroup.data().toString(), kDev5Table);
    doubleClick(tableGroup);
    EXPECT_EQ(highlight.count(), 0) << "a group names no single place";

    // By default a double click on an open group of a tree view closes it, and a row in a closed
    // group has no rectangle to click.
    view.expand(tableGroup);
    doubleClick(notifications->index(0, 0, tableGroup));
    ASSERT_EQ(highlight.count(), 1);
    // The arguments are the finding's node, subobject and param, in that order.
    EXPECT_EQ(highlight.at(0), (QList<QVariant>{kDev5Table, kDev5Table + "#fan", "datatype"}));

    const QModelIndex paramsGroup = notifications->index(1, 0);
    view.expand(paramsGroup);
    doubleClick(notifications->index(0, 0, paramsGroup));
    ASSERT_EQ(highlight.count(), 2);
    EXPECT_EQ(highlight.at(1), (QList<QVariant>{"/plc1/modbus_m/i1%params", "", "parity"}));
}

// Leaves a picture of the list next to the test program for a look by eye.
TEST_F(ValidationNotifications, Screenshot)
{
    loadFixtureProject();
    manager->validateModels(false, true);
    NotificationsListView view;
    showExpanded(view, notifications);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Kept outside the temporary folder so the picture outlives the test; each run overwrites it.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/validation-notifications.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // Reading the file back proves it is a complete image. grab() yields device pixels while
    // size() is in logical ones, so the two agree at a scale factor of 1.
    EXPECT_EQ(QImage(path).size(), view.size());
}

} // namespace
