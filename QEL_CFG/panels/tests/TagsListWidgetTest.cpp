// The live tag list without peers: binding, monitoring, the IEC 104 address
// map and path, "Go to table", the version label and the view pacing under
// a clock of the test's own.

#include "TagsListFixture.h"

#include "CustomProxy.h"
#include "DataProtocolWrap.h"
#include "TableViewCSV.h"

#include <IEC104MasterProtocol.h>
#include <editors/CustomEventsComboBox.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

class TagsList : public TagsListProject
{
};

QStringList tagsListSelectorTexts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST_F(TagsList, StartOfMonitoringEmptiesTheLiveColumnsAndFillsTheDeviceSelector)
{
    ASSERT_EQ(tagTable()->rowCount(), 5);
    auto list = makeList();
    list->setConfigurationItem(plc);
    EXPECT_EQ(list->tagListModel(), tags);
    EXPECT_EQ(list->messageListModel(), messages);
    EXPECT_EQ(list->tagProxy()->sourceModel(), tags);
    EXPECT_EQ(list->messageProxy()->sourceModel(), messages);

    const QStringList live{"tagsync_type", "tagsync_status", "tagsync_value", "tagsync_time", "tagsync_manual_value",
                           "protocol_104_type", "protocol_104_quality", "protocol_104_time", "protocol_104_value"};
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        for (const QString& column : live)
            tagTable()->row(r)->setValueByName(column, ExtQVariant(QStringLiteral("old")));
    // A column outside the nine keeps its text.
    const QString name = tagsListCell(tagTable(), 0, "id_signal");

    list->startMonitoring();
    EXPECT_TRUE(list->tickRunning());
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        for (const QString& column : live)
            EXPECT_EQ(tagsListCell(tagTable(), r, column.toLatin1().constData()), QString()) << r << " " << column.toStdString();
    EXPECT_EQ(tagsListCell(tagTable(), 0, "id_signal"), name);

    const QString dev1 = QStringLiteral("/plc1/modbus_m/i1/dev1%table-master");
    const QString dev2 = QStringLiteral("/plc1/modbus_m/i1/dev2%table-master");
    EXPECT_EQ(tagsListSelectorTexts(list->deviceSelector()), (QStringList{QString(), dev1, dev2}));
    // A second start does not add the entries twice.
    list->startMonitoring();
    EXPECT_EQ(tagsListSelectorTexts(list->deviceSelector()), (QStringList{QString(), dev1, dev2}));
}

TEST_F(TagsList, GoToTableNamesTheCurrentRowsDeviceAndSignal)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    QSignalSpy highlight(list.get(), &TagsListWidget::highlight);
    // Sorted by column 0; whatever row is current, its own texts go out.
    const QModelIndex index = list->tagProxy()->index(3, 0);
    list->tagView()->setCurrentIndex(index);
    list->gotoAction()->trigger();
    ASSERT_EQ(highlight.count(), 1);
    const int source = list->tagProxy()->mapToSource(index).row();
    EXPECT_EQ(highlight.at(0).at(0).toString(), tagsListCell(tagTable(), source, "id_device"));
    EXPECT_EQ(highlight.at(0).at(1).toString(), tagsListCell(tagTable(), source, "id_signal"));
    EXPECT_EQ(highlight.at(0).at(2).toString(), QString());
    EXPECT_FALSE(highlight.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(list->gotoAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    EXPECT_TRUE(list->tagView()->actions().contains(list->gotoAction()));
}

TEST_F(TagsList, VersionLabelShowsTheReportedVersion)
{
    auto list = makeList();
    list->changeVelmarVersion(QStringLiteral("3.1.4"));
    EXPECT_EQ(list->versionLabel()->text(), QStringLiteral("Velmar version=3.1.4"));
}

TEST_F(TagsList, FindsTheIec104DeviceTableOfTheSelectedPort)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    port.setCurrentIndex(0);
    EXPECT_EQ(list->find104DeviceTablePath(), slave->tablePath(1));
    EXPECT_FALSE(list->find104DeviceTablePath().isEmpty());
    port.setCurrentIndex(1);
    EXPECT_EQ(list->find104DeviceTablePath(), QString());
}

// Each object address maps to the kind 0 buffer's position of the row's tag;
// an address of a row bound to no listed tag is left out.
TEST_F(TagsList, Iec104AddressMapGoesToBufferPositions)
{
    DeviceTable* slaveRows = slaveTable();
    ASSERT_EQ(slaveRows->rowCount(), 5);
    for (int r = 0; r < slaveRows->rowCount(); ++r)
        slaveRows->row(r)->setValueByName(QStringLiteral("adress1"), ExtQVariant(QString::number(100 + r)));
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->setIec104Settings({{QStringLiteral("device"), QStringLiteral("s1")}, {QStringLiteral("max_id"), 32767}});
    DataProtocolWrap* buffer = list->buffer(0);
    buffer->tableChanged();
    // Nothing listens on the port: the map is built, the connect fails later.
    list->iec104Box()->setChecked(true);

    QMutexLocker lock(&buffer->mutex);
    ASSERT_EQ(buffer->rowByAddress.size(), 5);
    for (int r = 0; r < slaveRows->rowCount(); ++r) {
        const QString signal = tagsListCell(slaveRows, r, "name");
        const int position = buffer->rowByAddress.value(100 + r, -1);
        ASSERT_GE(position, 0) << r;
        EXPECT_EQ(tagsListCell(tagTable(), buffer->rows.at(position).row, "id_signal"), signal) << r;
    }
    lock.unlock();
    list->iec104Box()->setChecked(false);
}

TEST_F(TagsList, NoIec104TableLeavesTheMasterDisconnected)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->setIec104Settings({{QStringLiteral("device"), QStringLiteral("s1")}});
    port.setCurrentIndex(1);
    LogCapture log;
    list->iec104Box()->setChecked(true);
    EXPECT_EQ(log.count(QStringLiteral("empty 104 table")), 1);
    EXPECT_EQ(list->iec104Master()->master(), nullptr);
    EXPECT_TRUE(list->iec104Box()->isChecked());
    list->iec104Box()->setChecked(false);
}

// Without settings from the host the box does nothing, not even the warning.
TEST_F(TagsList, NoIec104SettingsDoNothing)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->iec104Box()->setChecked(true);
    EXPECT_EQ(list->iec104Master()->master(), nullptr);
    EXPECT_TRUE(list->iec104Settings().isEmpty());
}

// --- pacing ------------------------------------------------------------------

namespace {

// One step of a pacing case: move the clock on by `advance` ms, then report
// `changes` changed rows of `kind`; then the expectations.
struct PaceStep
{
    int advance;
    int changes;
    int kind;
    int refreshInterval;  // pending tag refresh, -1 none
    int repaints;         // viewport repaints scheduled by the steps so far
    int logRows;          // rows of the value-change log so far
    bool resizePending;   // a tag-table resize is pending after the step
};

struct PaceCase
{
    const char* name;
    bool logTagSync;
    std::vector<PaceStep> steps;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagsListPacing : public TagsListProject, public ::testing::WithParamInterface<PaceCase>
{
};

} // namespace

TEST_P(TagsListPacing, Steps)
{
    const PaceCase& c = GetParam();
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->createLogPage(nullptr)->deleteLater();
    list->logTagSyncBox()->setChecked(c.logTagSync);
    qint64 now = 1000000;
    list->setClock([&now] { return now; });
    list->startMonitoring();
    const int repaintsBefore = list->viewportUpdates();
    int step = 0;
    for (const PaceStep& s : c.steps) {
        now += s.advance;
        for (int i = 0; i < s.changes; ++i)
            list->valueChanged(i % tagTable()->rowCount(), s.kind);
        EXPECT_EQ(list->tagRefreshInterval(), s.refreshInterval) << "step " << step;
        EXPECT_EQ(list->viewportUpdates() - repaintsBefore, s.repaints) << "step " << step;
        EXPECT_EQ(list->logModel()->rowCount(), s.logRows) << "step " << step;
        EXPECT_EQ(list->tagResizePending(), s.resizePending) << "step " << step;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagsListPacing,
    ::testing::Values(
        // The first change only starts the clock; a change more than 100 ms
        // later schedules the 100 ms refresh.
        PaceCase{"FirstChangeStartsTheClock",
                 false,
                 {{0, 1, 1, -1, 0, 0, true}, {100, 1, 1, -1, 0, 0, true}, {1, 1, 1, 100, 0, 0, true}}},
        // 501 changes counted after the refresh was scheduled: the refresh
        // turns into a 1 ms one and the viewport repaints; before that every
        // 50th change repaints.
        PaceCase{"FloodTurnsTheRefreshIntoOneOfOneMs",
                 false,
                 {{0, 1, 1, -1, 0, 0, true},
                  {101, 1, 1, 100, 0, 0, true},
                  {0, 49, 1, 100, 0, 0, true},
                  {0, 1, 1, 100, 1, 0, true},
                  {0, 450, 1, 100, 10, 0, true},
                  {0, 1, 1, 1, 11, 0, true}}},
        // Kind 2 changes leave the tag refresh alone.
        PaceCase{"MessagesDoNotCountForTheTagView", false, {{0, 1, 1, -1, 0, 0, true}, {200, 600, 2, -1, 0, 0, true}}},
        // At most one log row per 200 ms: the first change after the start
        // only starts the log clock, of two changes 100 ms apart only the first is logged.
        PaceCase{"OneLogRowPer200Ms",
                 true,
                 {{0, 1, 1, -1, 0, 0, true},
                  {201, 1, 1, 100, 0, 1, true},
                  {100, 1, 1, 100, 0, 1, true},
                  {101, 1, 1, 100, 0, 2, true},
                  {0, 5, 1, 100, 0, 2, true}}},
        PaceCase{"NoLogRowsUnchecked", false, {{0, 1, 1, -1, 0, 0, true}, {300, 1, 1, 100, 0, 0, true}}},
        // IEC 104 rows are not logged by the TagSync box.
        PaceCase{"Iec104NotLoggedByTheTagSyncBox", true, {{0, 1, 0, -1, 0, 0, true}, {300, 1, 0, 100, 0, 0, true}}}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

// A resize is asked only when the row count differs from the one recorded
// for the kind; the pending resize runs in the event loop and is not asked
// again while the count stays.
TEST_F(TagsList, ColumnResizeOnlyOnAChangedRowCount)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->startMonitoring();
    list->checkResize(1);
    EXPECT_TRUE(list->tagResizePending());
    ASSERT_TRUE(waitUntil([&] { return !list->tagResizePending(); }, 5000));
    list->checkResize(1);
    EXPECT_FALSE(list->tagResizePending());
    // Another kind has its own count.
    list->checkResize(2);
    EXPECT_TRUE(list->messageResizePending());
    EXPECT_FALSE(list->tagResizePending());
    ASSERT_TRUE(waitUntil([&] { return !list->messageResizePending(); }, 5000));
    tagTable()->insertRow(-1);
    list->checkResize(1);
    EXPECT_TRUE(list->tagResizePending());
    list->stopMonitoring();
    EXPECT_FALSE(list->tagResizePending());
}

TEST_F(TagsList, NothingHappensWithoutABoundModel)
{
    auto list = makeList();
    list->startMonitoring();
    list->valueChanged(0, 1);
    list->checkResize(1);
    EXPECT_EQ(list->changedRows(), 0);
    EXPECT_FALSE(list->tagResizePending());
    // A table change waits for the binding.
    list->startTableChanges();
    EXPECT_TRUE(list->tableChangePending());
    list->setConfigurationItem(plc);
    ASSERT_TRUE(waitUntil([&] { return !list->tableChangePending(); }, 5000));
    EXPECT_EQ(list->buffer(1)->rows.size(), tagTable()->rowCount());
}

// The refresh of a flood keeps the user's selection.
TEST_F(TagsList, RefreshKeepsTheSelection)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->show();
    qint64 now = 0;
    list->setClock([&now] { return now; });
    list->startMonitoring();
    list->tagView()->selectRow(2);
    list->valueChanged(0, 1);
    now += 150;
    list->valueChanged(0, 1);
    ASSERT_EQ(list->tagRefreshInterval(), 100);
    ASSERT_TRUE(waitUntil([&] { return list->tagRefreshInterval() == -1; }, 5000));
    ASSERT_TRUE(list->tagView()->selectionModel()->hasSelection());
    EXPECT_EQ(list->tagView()->selectionModel()->selectedRows().value(0).row(), 2);
}

namespace {

// Counts the paints a widget receives and notes how many repaints the list
// had been asked for when each arrived.
class TagsListPaintProbe : public QObject
{
public:
    TagsListPaintProbe(const TagsListWidget* list, QWidget* target) : m_list(list) { target->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            requestsAtLastPaint = m_list->viewportUpdates();
        }
        return false;
    }

    int paints = 0;
    int requestsAtLastPaint = -1;

private:
    const TagsListWidget* m_list;
};

} // namespace

// A flood asks for a repaint every millisecond: the view paints at most once
// per 100 ms, and the last request is still painted after the burst ends.
TEST_F(TagsList, RepaintBurstPaintsBoundedAndShowsTheLastRequest)
{
    auto list = makeList();
    list->setConfigurationItem(plc);
    list->resize(800, 600);
    list->show();
    list->startMonitoring();
    TagsListPaintProbe probe(list.get(), list->tagView()->viewport());
    ASSERT_TRUE(waitUntil([&] { return probe.paints > 0; }, 5000));
    probe.paints = 0;

    constexpr int requests = 2000;
    QElapsedTimer burst;
    burst.start();
    const int before = list->viewportUpdates();
    for (int i = 0; i < requests; ++i) {
        list->repaintTagView();
        QCoreApplication::processEvents();
    }
    const qint64 burstMs = burst.elapsed();
    const int total = list->viewportUpdates();
    EXPECT_EQ(total - before, requests);
    ASSERT_TRUE(waitUntil([&] { return probe.requestsAtLastPaint == total; }, 5000));
    // One paint at the start, one per 100 ms gap, one at the end; a margin
    // for paints the window system asks for itself.
    EXPECT_LE(probe.paints, 2 + burstMs / 100 + 3) << "burst of " << burstMs << " ms";
}
