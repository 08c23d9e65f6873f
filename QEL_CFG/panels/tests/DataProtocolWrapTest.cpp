/*
 * Exercises how DataProtocolWrap buffers incoming tag rows and writes them into the device table
 * columns of its kind. Rows enter through dataChanged, or through applyUpdate by their unique id;
 * flushBuffer takes the buffered rows, and their writing may stretch over several event-loop
 * turns, with pendingWrites telling how many remain. The tests therefore pump events until that
 * count is zero before they read cells or the calls recorded by OwnerDouble. tableChanged has to
 * come before feed and applyUpdate, as it binds the table and fills the row list they rely on.
 */
#include "DataProtocolWrap.h"
#include "LiveTableFixture.h"
#include "TagsListOwner.h"

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The live tag list as the buffer sees it.
class OwnerDouble : public TagsListOwner
{
public:
    // Null stands for a model that is not there; tests clear one of the two pointers to see how
    // the buffer copes.
    TagListModel* tags = nullptr;
    MessageListModel* messages = nullptr;
    // One (row, kind) pair for each valueChanged call, in call order, so a test can tell which
    // rows were reported and how often.
    QList<QPair<int, int>> changed;
    QString load;
    QString loadStyle;
    QString update;
    int labelCalls = 0;
    int repaints = 0;

    TagListModel* tagListModel() const override { return tags; }
    MessageListModel* messageListModel() const override { return messages; }
    void valueChanged(int row, int kind) override { changed.append({row, kind}); }
    void setLoadLabel(const QString& text, const QString& styleSheet) override
    {
        load = text;
        loadStyle = styleSheet;
        ++labelCalls;
    }
    void setUpdateLabel(const QString& text) override { update = text; }
    void repaintTagView() override { ++repaints; }
};

// Debug lines of the Qt message handler while alive.
class DebugLines
{
public:
    DebugLines()
    {
        // Set before the handler is installed and cleared after the previous one is back, so the
        // handler finds its object while it is installed. Lines are kept here and not passed on.
        // Only one object may live at a time: a second would take over current(), and its end
        // would leave the first without lines.
        current() = this;
        m_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    // Compares whole lines, not parts of them, so the expected text has to agree down to each
    // space.
    bool contains(const QString& text) const { return lines.contains(text); }
    QStringList lines;

private:
    // A Qt message handler is a plain function without a context argument, so it reaches the live
    // object through this static pointer. Returning a reference lets the constructor and
    // destructor set the same slot.
    static DebugLines*& current()
    {
        static DebugLines* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (current())
            current()->lines.append(text);
    }
    QtMessageHandler m_previous = nullptr;
};

// A buffer whose table lacks the rows at the given positions.
class GappyWrap : public DataProtocolWrap
{
public:
    using DataProtocolWrap::DataProtocolWrap;
    // Positions answered with an empty pointer. The table itself keeps these rows; only lookups
    // through tableRow miss them.
    QSet<int> missing;

protected:
    boost::shared_ptr<DeviceTableRow> tableRow(int position) const override
    {
        return missing.contains(position) ? boost::shared_ptr<DeviceTableRow>() : DataProtocolWrap::tableRow(position);
    }
};

// Pumps the calling thread's events between checks, because the buffer's timer and queued calls
// need that event loop. The condition is tested first: if it holds at once, no event is processed.
// False means that the time ran out.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

// A cell not yet written and one that was emptied both read as an empty string, so a comparison
// with QString() does not tell them apart. The row must exist in the table.
QString cell(DeviceTable* table, int row, const char* column)
{
    return table->row(row)->valueByName(QString::fromLatin1(column)).toVariant().toString();
}

struct Lists {
    // Declared before the models, which are given its address, so that it is destroyed after them.
    UniqueIdPool pool;
    std::unique_ptr<TagListModel> tags;
    std::unique_ptr<MessageListModel> messages;
    OwnerDouble owner;

    explicit Lists(int rowCount)
        : tags(new TagListModel(true, &pool))
        , messages(new MessageListModel(&pool))
    {
        owner.tags = tags.get();
        owner.messages = messages.get();
        addTagRows(*tags, rowCount);
        // The message table gets as many rows as the tag table, so a position valid for one kind
        // is valid for the others.
        for (int i = 0; i < rowCount; ++i) {
            DeviceTableRowPtr message = messages->deviceTable()->insertRow(-1);
            message->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev")));
            message->setValueByName(QStringLiteral("id_message"), ExtQVariant(QStringLiteral("m%1").arg(i)));
        }
    }
};

// Runs one flush now and waits until its rows are written.
void flushNow(DataProtocolWrap& wrap)
{
    // Called by name, so flushBuffer has to stay a slot or invokable; a rename would show up only
    // at run time. The direct connection runs it before invokeMethod returns, without waiting for
    // the flush timer.
    QMetaObject::invokeMethod(&wrap, "flushBuffer", Qt::DirectConnection);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(waitFor([&] { return wrap.pendingWrites() == 0; }));
}

// A row-list entry with new texts, handed to the buffer as a source does.
void feed(DataProtocolWrap& wrap, int position, const QString& type, const QString& quality, const QVariant& value,
          const QString& time, const QString& manual)
{
    // The mutex is held while the list entry is changed and handed over. The entry already carries
    // the unique id and table position given by tableChanged, so only its contents are set here;
    // position must lie within wrap.rows.
    QMutexLocker lock(&wrap.mutex);
    DataObject& row = wrap.rows[position];
    row.type = type;
    row.quality = quality;
    row.value = value;
    row.time = time;
    row.manualValue = manual;
    wrap.dataChanged(row);
}

// Names of the columns a kind writes to. An empty name means that the kind has no such column; the
// test sees this from the first character, as in *c.type, and skips the checks on that column.
struct KindColumns {
    int kind;
    const char* type;
    const char* quality;
    const char* value;
    const char* time;
    const char* manual; // empty: the kind writes no manual value
};

class BufferKinds : public ::testing::TestWithParam<KindColumns> {};

// The last row of a tag wins whole, into the columns of the buffer's kind;
// only kind 1 writes the manual value.
TEST_P(BufferKinds, LastRowWinsWholeIntoItsColumns)
{
    const KindColumns& c = GetParam();
    Lists lists(3);
    DataProtocolWrap wrap(&lists.owner, c.kind);
    wrap.tableChanged();
    ASSERT_EQ(wrap.rows.size(), 3);
    DeviceTable* table = wrap.deviceTable();
    // Kind 2 writes to the message table, while kinds 0 and 1 share the tag table under different
    // column names.
    ASSERT_EQ(table, c.kind == 2 ? lists.messages->deviceTable() : lists.tags->deviceTable());

    feed(wrap, 1, QStringLiteral("T0"), QStringLiteral("Q0"), 5, QStringLiteral("t0"), QStringLiteral("M0"));
    flushNow(wrap);
    EXPECT_EQ(cell(table, 1, c.quality), QStringLiteral("Q0"));
    if (*c.manual) {
        EXPECT_EQ(cell(table, 1, c.manual), QStringLiteral("M0"));
    } else if (c.kind == 0) {
        // Kind 0 was given M0 too, and it must not end up in the manual column of kind 1, which
        // lies in the same table.
        EXPECT_EQ(cell(table, 1, "tagsync_manual_value"), QString());
    }

    // Between two flushes: the earlier row is not merged into the later one.
    feed(wrap, 1, QStringLiteral("T1"), QStringLiteral("Q1"), 6, QStringLiteral("t1"), QStringLiteral("M1"));
    // The empty quality and manual value tell replacing from merging: a merge would leave Q1 and
    // M1 in the cells.
    feed(wrap, 1, QStringLiteral("T2"), QString(), 7, QStringLiteral("t2"), QString());
    // The first flush reported this row as well. Cleared here, the list must hold exactly one
    // report for the two rows fed.
    lists.owner.changed.clear();
    flushNow(wrap);
    if (*c.type) {
        EXPECT_EQ(cell(table, 1, c.type), QStringLiteral("T2"));
    }
    EXPECT_EQ(cell(table, 1, c.quality), QString());
    EXPECT_EQ(cell(table, 1, c.value), QStringLiteral("7"));
    EXPECT_EQ(cell(table, 1, c.time), QStringLiteral("t2"));
    if (*c.manual) {
        EXPECT_EQ(cell(table, 1, c.manual), QString());
    }
    EXPECT_EQ(lists.owner.changed, (QList<QPair<int, int>>{{1, c.kind}}));
    // The other rows and the other kinds' columns stay untouched.
    EXPECT_EQ(cell(table, 0, c.value), QString());
    if (c.kind == 0) {
        EXPECT_EQ(cell(table, 1, "tagsync_value"), QString());
    }
    if (c.kind == 1) {
        EXPECT_EQ(cell(table, 1, "protocol_104_value"), QString());
    }
}

// The suffixes Kind0, Kind1 and Kind2 name the cases in the test output; they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BufferKinds,
    ::testing::Values(
        KindColumns{0, "protocol_104_type", "protocol_104_quality", "protocol_104_value", "protocol_104_time", ""},
        KindColumns{1, "tagsync_type", "tagsync_status", "tagsync_value", "tagsync_time", "tagsync_manual_value"},
        KindColumns{2, "", "status", "values", "time", ""}),
    [](const ::testing::TestParamInfo<KindColumns>& info) { return "Kind" + std::to_string(info.param.kind); });

// Flushes of n distinct tags, each followed by the interval it leaves.
TEST(DataProtocolWrap, IntervalGrowsWithTheLoadAndFallsBack)
{
    struct Step {
        int rows;
        int interval;
    };
    // The expected rule: a flush of more than 300 rows adds 10, one of more than 1200 adds 20, the
    // cap is 180, and 300 rows drop the interval straight back to 50. From 50, thirteen flushes of
    // 301 rows give 60 to 180 and a fourteenth stays there; 1200 rows still add just 10.
    std::vector<Step> steps;
    for (int interval = 60; interval <= 180; interval += 10)
        steps.push_back({301, interval});
    steps.push_back({301, 180});
    steps.push_back({300, 50});
    steps.push_back({1200, 60});
    for (int interval = 80; interval <= 180; interval += 20)
        steps.push_back({1201, interval}); // 80 ... 180
    steps.push_back({300, 50});
    // From 50, steps of 20 give 70, 90 and so on to 170, so the next would be 190 and is cut to
    // 180. The earlier run from 60 lands on 180 exactly and would not show the cut.
    for (int interval = 70; interval <= 170; interval += 20)
        steps.push_back({1201, interval}); // up to 170
    steps.push_back({1201, 180});
    steps.push_back({300, 50});

    Lists lists(1);
    DataProtocolWrap wrap(&lists.owner, 0);
    wrap.tableChanged();
    EXPECT_EQ(wrap.flushInterval(), 50);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Distinct unique ids make separate buffered rows even though the table has a single row.
        // Rows sharing an id would replace each other and count once.
        for (int n = 0; n < steps[i].rows; ++n) {
            DataObject row;
            row.unique = n;
            row.value = n;
            wrap.dataChanged(row);
        }
        flushNow(wrap);
        EXPECT_EQ(wrap.flushInterval(), steps[i].interval) << "step " << i << " of " << steps[i].rows << " rows";
    }
    wrap.resetBuffer();
    EXPECT_EQ(wrap.flushInterval(), 50);
}

struct LoadCase {
    int kind;
    int rows;
    const char* load; // empty: the labels are not touched
    const char* style;
};

class LoadLabels : public ::testing::TestWithParam<LoadCase> {};

// Only kind 1 expects labels and a repaint; kind 0 expects none although it writes to the same tag
// table. The limit lies between 500 and 501 distinct tags: 500 reads Normal, 501 reads FLOOD.
TEST_P(LoadLabels, ShownForTagBuffersOnly)
{
    const LoadCase& c = GetParam();
    Lists lists(1);
    DataProtocolWrap wrap(&lists.owner, c.kind);
    wrap.tableChanged();
    for (int n = 0; n < c.rows; ++n) {
        DataObject row;
        row.unique = n;
        wrap.dataChanged(row);
    }
    flushNow(wrap);
    if (!*c.load) {
        EXPECT_EQ(lists.owner.labelCalls, 0);
        EXPECT_EQ(lists.owner.repaints, 0);
        EXPECT_TRUE(lists.owner.update.isEmpty());
        return;
    }
    EXPECT_EQ(lists.owner.labelCalls, 1);
    EXPECT_EQ(lists.owner.load, QLatin1String(c.load));
    EXPECT_EQ(lists.owner.loadStyle, QLatin1String(c.style));
    // The milliseconds vary from run to run, so only their form is checked, while the tag count
    // must be exact.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Update: \\d+ms \\(%1 tags\\)$").arg(c.rows))
                    .match(lists.owner.update)
                    .hasMatch())
        << lists.owner.update.toStdString();
    EXPECT_EQ(lists.owner.repaints, 1);
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadLabels,
                         ::testing::Values(LoadCase{1, 500, "Normal", "QLabel { color: green; font-weight: bold; }"},
                                           LoadCase{1, 501, "FLOOD", "QLabel { color: red; font-weight: bold; }"},
                                           LoadCase{1, 1, "Normal", "QLabel { color: green; font-weight: bold; }"},
                                           LoadCase{0, 501, "", ""}, LoadCase{2, 501, "", ""}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             return "Kind" + std::to_string(info.param.kind) + "Rows" + std::to_string(info.param.rows);
                         });

struct InvalidCase {
    const char* name;
    int row;           // row index of the flushed row
    bool bind;         // tableChanged before the row
    bool dropTable;    // the models go away before the flush
    int missing;       // table position without a row, -1 for none
    const char* line;
};

class InvalidRows : public ::testing::TestWithParam<InvalidCase> {};

// A row that cannot be written is reported and dropped; the flush's other
// rows are written.
TEST_P(InvalidRows, ReportedAndDropped)
{
    const InvalidCase& c = GetParam();
    Lists lists(3);
    GappyWrap wrap(&lists.owner, 0);
    // Entered before tableChanged, so the gap is there both when the row list is built and when
    // the flush looks up the row.
    if (c.missing >= 0)
        wrap.missing.insert(c.missing);
    if (c.bind)
        wrap.tableChanged();
    // The two ids differ so that both rows stay in the buffer; with equal ids the later row would
    // replace this one before it could be rejected.
    DataObject bad;
    bad.unique = 1000;
    bad.row = c.row;
    bad.value = 1;
    DataObject good;
    good.unique = 1001;
    good.row = 0;
    good.value = 2;
    wrap.dataChanged(bad);
    wrap.dataChanged(good);
    DeviceTable* table = lists.tags->deviceTable();
    // The owner's pointer is cleared before the model is destroyed, and the local table pointer is
    // dropped because it must not be used afterwards. The buffer was bound to that table by then.
    if (c.dropTable) {
        lists.owner.tags = nullptr;
        lists.tags.reset();
        table = nullptr;
    }
    DebugLines debug;
    flushNow(wrap);
    EXPECT_TRUE(debug.contains(QLatin1String(c.line))) << debug.lines.join('\n').toStdString();
    // Without a bound table the good row has nowhere to go either, so only the report is checked.
    // Otherwise row 0 holds 2 and is the one reported change.
    if (table && c.bind) {
        EXPECT_EQ(cell(table, 0, "protocol_104_value"), QStringLiteral("2"));
        EXPECT_EQ(lists.owner.changed, (QList<QPair<int, int>>{{0, 0}}));
    }
}

// N is the rejected row index. Index 3 fails on a table of 3 because valid ones run from 0 to 2.
// Index 2 with a gap passes the range check and fails at the row lookup, hence the different text.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidRows,
    ::testing::Values(
        InvalidCase{"PastTheEnd", 3, true, false, -1, "DataProtocolWrap::dataChangedSlot() - invalid data access, N= 3 table size= 3"},
        InvalidCase{"Negative", -1, true, false, -1, "DataProtocolWrap::dataChangedSlot() - invalid data access, N= -1 table size= 3"},
        InvalidCase{"NoTable", 0, false, false, -1, "DataProtocolWrap::dataChangedSlot() - invalid data access, N= 0 table size= 0"},
        InvalidCase{"TableGone", 0, true, true, -1, "DataProtocolWrap::dataChangedSlot() - invalid data access, N= 0 table size= 0"},
        InvalidCase{"NoRowThere", 2, true, false, 2, "DataProtocolWrap::dataChangedSlot() - invalid row pointer at index 2"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST(DataProtocolWrap, TableChangedReports)
{
    // The first case withholds the message model alone: a kind 1 buffer writes to the tag table,
    // yet tableChanged wants both models and leaves the table unbound. With zero rows the table is
    // bound, as deviceTable() shows, but the list stays empty.
    struct Case {
        int rows;
        bool models;
        const char* line;
        int entries;
    } cases[] = {
        {3, false, "DataProtocolWrap::tableChanged() - parent models not ready, skipping", 0},
        {0, true, "DataProtocolWrap::tableChanged() - device table is empty or invalid", 0},
        {3, true, "DataProtocolWrap::tableChanged() completed successfully for 3 rows", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Lists lists(c.rows);
        DataProtocolWrap wrap(&lists.owner, 1);
        // A rebuild always starts from an empty list.
        wrap.rows.append(DataObject());
        // The planted id 77 and the extra entry have to be gone after each outcome, including the
        // two that build no list; the size checks below would reveal them.
        wrap.rowByUnique.insert(77, 0);
        if (!c.models)
            lists.owner.messages = nullptr;
        DebugLines debug;
        wrap.tableChanged();
        EXPECT_TRUE(debug.contains(QLatin1String(c.line))) << debug.lines.join('\n').toStdString();
        EXPECT_EQ(wrap.rows.size(), c.entries);
        EXPECT_EQ(wrap.rowByUnique.size(), c.entries);
        EXPECT_EQ(wrap.deviceTable() != nullptr, c.models);
        for (int i = 0; i < wrap.rows.size(); ++i) {
            const DataObject& entry = wrap.rows[i];
            EXPECT_EQ(entry.row, i);
            EXPECT_EQ(entry.owner, &wrap);
            // The fallback -1 is no valid position. With the default 0, a missing id would pass
            // for the first row.
            EXPECT_EQ(wrap.rowByUnique.value(entry.unique, -1), i);
            EXPECT_EQ(entry.unique,
                      lists.tags->deviceTable()->row(i)->valueByName(QStringLiteral("unique")).toVariant().toInt());
            EXPECT_EQ(entry.type, lists.tags->deviceTable()->row(i)->typeName());
        }
    }
}

// A position without a row keeps its entry, so the rows after it still
// reach their own tags.
TEST(DataProtocolWrap, PlaceholderKeepsPositions)
{
    Lists lists(4);
    GappyWrap wrap(&lists.owner, 0);
    wrap.missing.insert(1);
    DebugLines debug;
    wrap.tableChanged();
    EXPECT_TRUE(debug.contains(QStringLiteral("DataProtocolWrap::tableChanged() - invalid row at index 1")));
    EXPECT_TRUE(debug.contains(QStringLiteral("DataProtocolWrap::tableChanged() completed successfully for 4 rows")));
    ASSERT_EQ(wrap.rows.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrap.rows[i].row, i);
    // The placeholder at index 1 takes a place in the list but gets no id, hence four entries and
    // three ids.
    EXPECT_EQ(wrap.rowByUnique.size(), 3);

    DeviceTable* table = lists.tags->deviceTable();
    const int unique2 = table->row(2)->valueByName(QStringLiteral("unique")).toVariant().toInt();
    // No position is set: applyUpdate finds the entry by its unique id, which leads to list index
    // 2 and table row 2. Had the list skipped the gap, this entry would sit at index 1 and no
    // longer agree with its table row.
    DataObject update;
    update.unique = unique2;
    update.value = 42;
    update.quality = QStringLiteral("good");
    ASSERT_TRUE(wrap.applyUpdate(update));
    flushNow(wrap);
    EXPECT_EQ(cell(table, 2, "protocol_104_value"), QStringLiteral("42"));
    EXPECT_EQ(cell(table, 3, "protocol_104_value"), QString());
}

TEST(DataProtocolWrap, ClearValuesThenRefreshAllEmptiesTheCells)
{
    Lists lists(3);
    DataProtocolWrap wrap(&lists.owner, 1);
    wrap.tableChanged();
    for (int i = 0; i < 3; ++i)
        feed(wrap, i, QStringLiteral("INT"), QStringLiteral("192"), i + 10, QStringLiteral("12:00"), QStringLiteral("9"));
    flushNow(wrap);
    DeviceTable* table = wrap.deviceTable();
    ASSERT_EQ(cell(table, 2, "tagsync_value"), QStringLiteral("12"));

    // Cells are read only after the flush that follows both calls. The type has to be emptied too,
    // although tableChanged fills it from the row's type name, while the position has to survive
    // so that later rows still reach their table row.
    wrap.clearValues();
    wrap.refreshAll();
    flushNow(wrap);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (const char* column : {"tagsync_type", "tagsync_status", "tagsync_value", "tagsync_time", "tagsync_manual_value"})
            EXPECT_EQ(cell(table, i, column), QString()) << column;
        EXPECT_EQ(wrap.rows[i].row, i);
    }
}

// A large flush is written over several event-loop turns: an event posted
// after the flush runs while rows are still waiting.
TEST(DataProtocolWrap, LargeFlushLeavesTheEventLoopTurns)
{
    // Must exceed what the buffer writes in one go; otherwise no rows would be waiting when the
    // posted call runs.
    constexpr int kRows = 20000;
    Lists lists(kRows);
    DataProtocolWrap wrap(&lists.owner, 0);
    wrap.tableChanged();
    {
        QMutexLocker lock(&wrap.mutex);
        for (DataObject& row : wrap.rows) {
            row.value = row.row + 1;
            row.quality = QStringLiteral("GOOD");
            wrap.dataChanged(row);
        }
    }
    QMetaObject::invokeMethod(&wrap, "flushBuffer", Qt::DirectConnection);
    // Starts at -1, so a lambda that did not run fails the first check. Above zero means that the
    // writing gave way to other events, below kRows that it had already begun.
    int waitingWhenPosted = -1;
    QMetaObject::invokeMethod(
        &wrap, [&] { waitingWhenPosted = wrap.pendingWrites(); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return wrap.pendingWrites() == 0; }, 60000));
    EXPECT_GT(waitingWhenPosted, 0);
    EXPECT_LT(waitingWhenPosted, kRows);
    EXPECT_EQ(lists.owner.changed.size(), kRows);
    DeviceTable* table = wrap.deviceTable();
    for (int i : {0, kRows / 2, kRows - 1})
        EXPECT_EQ(cell(table, i, "protocol_104_value"), QString::number(i + 1));
}

// The manual value is written whenever it differs, yet never counts as a
// change of the row; the four other cells count whichever of them changed.
TEST(DataProtocolWrap, ManualValueWrittenButNotCounted)
{
    Lists lists(2);
    DataProtocolWrap wrap(&lists.owner, 1);
    wrap.tableChanged();
    DeviceTable* table = wrap.deviceTable();
    struct Step {
        const char* quality;
        const char* time;
        const char* manual;
        bool counted;
    };
    // Type and value stay the same throughout, so only the listed fields differ. In the second
    // step 5 reaches the manual cell but nothing is reported; in the fifth the quality change
    // reports the row while the manual cell is emptied along with it.
    const Step steps[] = {
        {"GOOD", "t0", "", true},   // first values
        {"GOOD", "t0", "5", false}, // manual only
        {"GOOD", "t0", "5", false}, // nothing
        {"GOOD", "t1", "5", true},  // time only
        {"BAD", "t1", "", true},    // quality and manual
        {"BAD", "t1", "", false},
    };
    for (const Step& step : steps) {
        lists.owner.changed.clear();
        feed(wrap, 1, QStringLiteral("INT"), QString::fromLatin1(step.quality), 3, QString::fromLatin1(step.time),
             QString::fromLatin1(step.manual));
        flushNow(wrap);
        EXPECT_EQ(cell(table, 1, "tagsync_manual_value"), QString::fromLatin1(step.manual)) << step.manual;
        EXPECT_EQ(cell(table, 1, "tagsync_status"), QString::fromLatin1(step.quality));
        EXPECT_EQ(cell(table, 1, "tagsync_time"), QString::fromLatin1(step.time));
        EXPECT_EQ(lists.owner.changed.size(), step.counted ? 1 : 0)
            << step.quality << " " << step.time << " " << step.manual;
    }
}

// A flush that falls due while the rows of the previous one are still being
// written leaves the new rows in the buffer, where later rows of the same tags
// replace them: the rows on their way stay within the distinct tags however
// long the writing takes, and the rows left behind are written once it ends.
TEST(DataProtocolWrap, FlushDuringWritesKeepsRowsWithinTheTags)
{
    constexpr int kRows = 3000;
    constexpr int kRounds = 4;
    Lists lists(kRows);
    DataProtocolWrap wrap(&lists.owner, 1);
    wrap.tableChanged();
    // No events are processed between the rounds. Round 1 puts 3000 rows on their way; rounds 2 to
    // 4 leave theirs in the buffer, each replacing the last. Queueing every round instead would
    // bring the count to 12000.
    int mostPending = 0;
    for (int round = 1; round <= kRounds; ++round) {
        {
            QMutexLocker lock(&wrap.mutex);
            for (DataObject& row : wrap.rows) {
                row.value = round;
                wrap.dataChanged(row);
            }
        }
        // Due at once, before any slice of the earlier flushes ran.
        QMetaObject::invokeMethod(&wrap, "flushBuffer", Qt::DirectConnection);
        mostPending = std::max(mostPending, wrap.pendingWrites());
    }
    EXPECT_LE(mostPending, kRows);
    DeviceTable* table = wrap.deviceTable();
    ASSERT_TRUE(waitFor([&] {
        // Zero pending is not enough: the count can also be zero before the rows left behind are
        // flushed, while cells still show 1. Three sampled cells keep the repeated poll cheap; the
        // loop after it checks all rows.
        if (wrap.pendingWrites() > 0)
            return false;
        for (int i : {0, kRows / 2, kRows - 1})
            if (cell(table, i, "tagsync_value") != QString::number(kRounds))
                return false;
        return true;
    }));
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(cell(table, i, "tagsync_value"), QString::number(kRounds)) << "row " << i;
    // Written once the first flush's rows were, not once per round.
    EXPECT_LE(lists.owner.changed.size(), 2 * kRows);
}

// Counts the queued calls that reach the buffer.
class MetaCallCounter : public QObject
{
public:
    std::atomic<int> calls{0};
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Queued calls arrive as QEvent::MetaCall, whichever thread posted them. Returning false
        // lets the event go on to the buffer, so counting does not hold back the timer start.
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

// Four producer threads route rows through the row list as the sources do:
// every row is stored at once, one queued timer start covers them all, and
// each tag ends with the last row its producer gave.
TEST(DataProtocolWrap, FourProducersOneQueuedStartLastRowWins)
{
    constexpr int kTagsPerProducer = 50;
    constexpr int kRounds = 400;
    Lists lists(4 * kTagsPerProducer);
    DataProtocolWrap wrap(&lists.owner, 1);
    wrap.tableChanged();
    ASSERT_EQ(wrap.rows.size(), 4 * kTagsPerProducer);
    QList<int> uniques;
    // The ids are copied out before a producer starts; qAsConst keeps the loop from detaching the
    // shared list.
    for (const DataObject& entry : qAsConst(wrap.rows))
        uniques.append(entry.unique);
    MetaCallCounter counter;
    wrap.installEventFilter(&counter);

    // The base keeps the two phases apart: values run from 0 to 399 first and from 100000 to
    // 100399 later, so a cell left from the first phase cannot pass the final check.
    const auto produce = [&](int producer, int rounds, int base) {
        for (int round = 0; round < rounds; ++round)
            for (int t = 0; t < kTagsPerProducer; ++t) {
                DataObject update;
                // Each producer has its own block of 50 tags, so one thread's order alone decides
                // which row of a tag is last. Producer 2 with t = 7 takes index 107, and 107 / 50
                // = 2 gives the producer back in the final status check.
                update.unique = uniques[producer * kTagsPerProducer + t];
                update.value = base + round;
                update.quality = QStringLiteral("p%1").arg(producer);
                update.time = QString::number(round);
                update.type = QStringLiteral("INT");
                wrap.applyUpdate(update);
            }
    };
    // While the GUI thread takes no events: rows are stored at once, and one
    // timer start is posted for all of them.
    {
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p)
            producers.emplace_back(produce, p, kRounds, 0);
        for (std::thread& t : producers)
            t.join();
    }
    // Joining kept this thread from its event loop, so what was posted still waits and the count
    // is 0. Delivering the buffer's MetaCall events must then show exactly one for 4 * 400 * 50 =
    // 80000 updates.
    EXPECT_EQ(counter.calls.load(), 0);
    QCoreApplication::sendPostedEvents(&wrap, QEvent::MetaCall);
    EXPECT_EQ(counter.calls.load(), 1);
    // pendingWrites is also zero before the timer fires, so the label call is awaited as proof
    // that a flush took place. By then the 80000 rows have collapsed to 200 tags.
    ASSERT_TRUE(waitFor([&] { return lists.owner.labelCalls >= 1 && wrap.pendingWrites() == 0; }));
    EXPECT_EQ(lists.owner.update.contains(QStringLiteral("(200 tags)")), true) << lists.owner.update.toStdString();

    // Then with the event loop running while they produce.
    std::atomic<int> running{4};
    std::vector<std::thread> producers;
    // p is captured by value because the loop variable changes while the threads run; the rest is
    // shared by reference and outlives them thanks to the join below.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            produce(p, kRounds, 100000);
            --running;
        });
    // Waiting comes before joining, so that events are processed while the threads produce. The
    // cells are not read until the last producer has finished.
    const bool allWritten = waitFor([&] {
        if (running.load() > 0)
            return false;
        DeviceTable* table = wrap.deviceTable();
        for (int i = 0; i < table->rowCount(); ++i)
            if (cell(table, i, "tagsync_value") != QString::number(100000 + kRounds - 1))
                return false;
        return true;
    });
    // Joined before the assertion: a failed ASSERT_TRUE returns from the test, and destroying a
    // std::thread that is still joinable terminates the program.
    for (std::thread& t : producers)
        t.join();
    ASSERT_TRUE(allWritten);
    DeviceTable* table = wrap.deviceTable();
    for (int i = 0; i < table->rowCount(); ++i) {
        // Status and time must stem from the same final row as the value: time 399 goes with value
        // 100399.
        EXPECT_EQ(cell(table, i, "tagsync_status"), QStringLiteral("p%1").arg(i / kTagsPerProducer));
        EXPECT_EQ(cell(table, i, "tagsync_time"), QString::number(kRounds - 1));
    }
    wrap.removeEventFilter(&counter);
}

} // namespace
