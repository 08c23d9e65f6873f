#include "ListTestHelpers.h"
#include "TestFixtures.h"

#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>

#include <TagProtocolBase.h>

#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <vector>

namespace {

using listtest::addRow;
using listtest::cell;

// A tag source that records what the list sends, as text: one entry per
// call, "tags[unique:quality:value ...]" or "random[...]".
class RecordingTagSource : public TagProtocolBase
{
public:
    bool connected = true;
    // Row types by unique number, as the source last reported them.
    QMap<int, QString> types;
    QStringList calls;

    void setDataInterface(DataInterface*) override {}
    bool isConnected() override { return connected; }
    bool setValue(int unique, const QString& text, ScriptVariant& out) override
    {
        if (!types.contains(unique))
            return false;
        switch (convertTypedText(types.value(unique), text, out)) {
        case TypedText::Converted:
            return true;
        case TypedText::Refused:
            return false;
        case TypedText::OtherType:
            out = ScriptVariant(text.toStdString());
            return true;
        }
        return false;
    }
    void setRandomTags(const std::vector<Velmar::TTag>& tags) override { record("random", tags); }
    void setTags(const std::vector<Velmar::TTag>& tags) override { record("tags", tags); }
    void connectSocket(QString) override {}
    void disconnectSockets() override {}

private:
    void record(const char* what, const std::vector<Velmar::TTag>& tags)
    {
        QStringList records;
        for (const Velmar::TTag& tag : tags) {
            const std::string value = tag.Value.kind == KindUndefined ? std::string() : tag.Value.toStdString();
            records << QStringLiteral("%1:%2:%3")
                           .arg(Velmar::uniqueToInt(tag.Unique))
                           .arg(tag.Quality)
                           .arg(QString::fromStdString(value));
        }
        calls << QString::fromLatin1(what) + QLatin1Char('[') + records.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
};

// What one step does to the list; `signal` names the row by its id_signal.
enum class Op {
    Type,         // edit role on the manual value column with `text`
    Paste,        // role 256 on the manual value column with `text`
    Role,         // setData with role `text` on the row
    Send,         // sendForcedValues
    SendRandom,   // sendRandomTags
    Release,      // releaseForcedValues
    InsertAbove,  // a device-list refresh puts tag `signal` at position 0
    Learn,        // the source reports the type `text` for the row's tag
    Disconnect,   // the source drops its connection
    ManualIs,     // the row shows the manual value `text`
    BackgroundIs, // the row's background colour name ("" for none)
};

struct Step
{
    Op op;
    const char* signal;
    const char* text;
    // The calls the source got during the step, joined by "|".
    const char* calls;
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};

// Tags a, b, c of one device with the unique numbers 1, 2, 3, all int32.
class LiveList
{
public:
    LiveList()
    {
        pool.uniqueAutoIncrementTag = 4;
        for (const char* signal : {"a", "b", "c"}) {
            const int unique = pool.tags.size() + 1;
            pool.tags.insert(QStringLiteral("dev#") + QString::fromLatin1(signal), unique);
            source.types.insert(unique, QStringLiteral("int32"));
            addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_signal", signal}});
        }
    }

    int rowOf(const char* signal) const
    {
        const DeviceTable& table = *model.deviceTable();
        const int column = table.columnIndex(QStringLiteral("id_signal"));
        for (int r = 0; r < table.rowCount(); ++r) {
            if (table.row(r)->value(column).scalarText() == QString::fromLatin1(signal))
                return r;
        }
        return -1;
    }

    QModelIndex manualIndex(const char* signal) const
    {
        return model.index(rowOf(signal), TagListModel::ManualValueColumn);
    }

    void run(const Step& step)
    {
        const QString text = QString::fromUtf8(step.text);
        const int before = source.calls.size();
        switch (step.op) {
        case Op::Type:
            EXPECT_TRUE(model.setData(manualIndex(step.signal), text, Qt::EditRole));
            break;
        case Op::Paste:
            EXPECT_TRUE(model.setData(manualIndex(step.signal), text, TagListModel::PlainValueRole));
            break;
        case Op::Role:
            EXPECT_FALSE(model.setData(manualIndex(step.signal), QVariant(), text.toInt()));
            break;
        case Op::Send:
            model.sendForcedValues(&source);
            break;
        case Op::SendRandom:
            model.sendRandomTags(&source);
            break;
        case Op::Release:
            model.releaseForcedValues();
            break;
        case Op::InsertAbove: {
            const DeviceTableRowPtr row = model.deviceTable()->insertRow(0);
            row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev")));
            row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QString::fromLatin1(step.signal)));
            model.resetModel();
            break;
        }
        case Op::Learn:
            source.types.insert(pool.uniqueForTag(QStringLiteral("dev#") + QString::fromLatin1(step.signal)), text);
            break;
        case Op::Disconnect:
            source.connected = false;
            break;
        case Op::ManualIs:
            EXPECT_EQ(model.data(manualIndex(step.signal)).toString(), text);
            break;
        case Op::BackgroundIs: {
            const QVariant colour = model.data(manualIndex(step.signal), Qt::BackgroundRole);
            EXPECT_EQ(colour.isValid() ? colour.value<QColor>().name() : QString(), text);
            break;
        }
        }
        EXPECT_EQ(source.calls.mid(before).join(QLatin1Char('|')), QString::fromLatin1(step.calls));
    }

    UniqueIdPool pool;
    TagListModel model{true, &pool};
    RecordingTagSource source;
};

const char* const yellow = "#ffff00";
const char* const green = "#00ff00";
const char* const grey = "#c0c0c0";

const Scenario scenarios[] = {
    {"impulse is sent once with quality 192 and cleared",
     {
         {Op::Role, "a", "261", ""},
         {Op::BackgroundIs, "a", green, ""},
         {Op::Type, "a", "7", ""},
         {Op::Send, "a", "", "tags[1:192:7]"},
         {Op::ManualIs, "a", "", ""},
         {Op::Send, "a", "", "tags[]"},
         // A cycle without a value has passed: the same value goes again.
         {Op::Type, "a", "7", ""},
         {Op::Send, "a", "", "tags[1:192:7]"},
         // Typed again at once: cleared without being sent.
         {Op::Type, "a", "7", ""},
         {Op::Send, "a", "", "tags[]"},
         {Op::ManualIs, "a", "", ""},
         // An impulse the tag does not take stays until it is mended.
         {Op::Type, "a", "x", ""},
         {Op::Send, "a", "", "tags[]"},
         {Op::ManualIs, "a", "x", ""},
         {Op::Type, "a", "4", ""},
         {Op::Send, "a", "", "tags[1:192:4]"},
         {Op::ManualIs, "a", "", ""},
         {Op::Role, "a", "261", ""},
         {Op::BackgroundIs, "a", "", ""},
     }},
    {"plain force 448, released with 256 once",
     {
         {Op::Type, "a", "5", ""},
         {Op::Send, "a", "", "tags[1:448:5]"},
         {Op::Send, "a", "", "tags[]"},
         {Op::Type, "a", "6", ""},
         {Op::Send, "a", "", "tags[1:448:6]"},
         {Op::Type, "a", "", ""},
         {Op::Send, "a", "", "tags[1:256:]"},
         {Op::Send, "a", "", "tags[]"},
     }},
    {"persistent force 4544, released with 4352 once",
     {
         {Op::Role, "b", "257", ""},
         {Op::BackgroundIs, "b", yellow, ""},
         {Op::Paste, "b", "-6", ""},
         {Op::Send, "b", "", "tags[2:4544:-6]"},
         {Op::Paste, "b", "", ""},
         {Op::Send, "b", "", "tags[2:4352:]"},
         {Op::Send, "b", "", "tags[]"},
     }},
    {"a mode change alone sends nothing new",
     {
         {Op::Type, "c", "9", ""},
         {Op::Send, "c", "", "tags[3:448:9]"},
         {Op::Role, "c", "257", ""},
         {Op::Send, "c", "", "tags[]"},
         {Op::Type, "c", "10", ""},
         {Op::Send, "c", "", "tags[3:4544:10]"},
         // The toggle goes back to plain.
         {Op::Role, "c", "257", ""},
         {Op::BackgroundIs, "c", "", ""},
     }},
    {"releaseForcedValues releases plain forces only",
     {
         {Op::Type, "a", "5", ""},
         {Op::Role, "b", "257", ""},
         {Op::Type, "b", "6", ""},
         {Op::Role, "c", "261", ""},
         {Op::Type, "c", "8", ""},
         {Op::Send, "a", "", "tags[1:448:5 2:4544:6 3:192:8]"},
         {Op::Role, "c", "258", ""},
         {Op::Release, "", "", "tags[1:256:5]"},
         {Op::ManualIs, "a", "", ""},
         {Op::ManualIs, "b", "", ""},
         // Marks gone, modes kept; nothing is left to release.
         {Op::SendRandom, "", "", "random[]"},
         {Op::BackgroundIs, "b", yellow, ""},
         {Op::BackgroundIs, "c", green, ""},
         {Op::Send, "", "", "tags[]"},
         {Op::Release, "", "", ""},
     }},
    {"random values for all rows or for marked rows",
     {
         {Op::Role, "a", "259", ""},
         {Op::BackgroundIs, "c", grey, ""},
         {Op::SendRandom, "", "", "random[1:192: 2:192: 3:192:]"},
         {Op::SendRandom, "", "", "random[1:192: 2:192: 3:192:]"},
         // A row mark ends random-all.
         {Op::Role, "b", "258", ""},
         {Op::BackgroundIs, "a", "", ""},
         {Op::BackgroundIs, "b", grey, ""},
         {Op::SendRandom, "", "", "random[2:192:]"},
         {Op::Role, "c", "258", ""},
         {Op::SendRandom, "", "", "random[2:192: 3:192:]"},
         // Random-all clears the marks; stop clears everything.
         {Op::Role, "a", "259", ""},
         {Op::Role, "a", "260", ""},
         {Op::SendRandom, "", "", "random[]"},
         {Op::Role, "b", "258", ""},
         {Op::Release, "", "", ""},
         {Op::SendRandom, "", "", "random[]"},
         // Random-all survives a release.
         {Op::Role, "b", "259", ""},
         {Op::Release, "", "", ""},
         {Op::SendRandom, "", "", "random[1:192: 2:192: 3:192:]"},
     }},
    {"marks stay with their tag across a refresh that inserts rows above",
     {
         {Op::Role, "b", "257", ""},
         {Op::Type, "b", "5", ""},
         {Op::Role, "c", "258", ""},
         {Op::InsertAbove, "z", "", ""},
         {Op::Learn, "z", "int32", ""},
         {Op::BackgroundIs, "z", "", ""},
         {Op::BackgroundIs, "b", yellow, ""},
         {Op::BackgroundIs, "c", grey, ""},
         {Op::ManualIs, "z", "", ""},
         {Op::ManualIs, "b", "5", ""},
         {Op::Send, "", "", "tags[2:4544:5]"},
         {Op::SendRandom, "", "", "random[3:192:]"},
         {Op::InsertAbove, "y", "", ""},
         {Op::Type, "b", "", ""},
         {Op::Send, "", "", "tags[2:4352:]"},
     }},
    {"a value the tag does not take is retried, never sent as 0",
     {
         {Op::Type, "a", "abc", ""},
         {Op::Send, "a", "", "tags[]"},
         {Op::Type, "a", "300", ""},
         {Op::Learn, "a", "uint8", ""},
         {Op::Send, "a", "", "tags[]"},
         {Op::ManualIs, "a", "300", ""},
         {Op::Learn, "a", "int32", ""},
         {Op::Send, "a", "", "tags[1:448:300]"},
         // A tag the source has not typed yet waits for its first update.
         {Op::InsertAbove, "fresh", "", ""},
         {Op::Type, "fresh", "1", ""},
         {Op::Send, "", "", "tags[]"},
         {Op::Send, "", "", "tags[]"},
         {Op::Learn, "fresh", "bool", ""},
         {Op::Send, "", "", "tags[4:448:true]"},
     }},
    {"a disconnected source gets nothing, the cycle resumes after",
     {
         {Op::Type, "a", "5", ""},
         {Op::Role, "a", "259", ""},
         {Op::Disconnect, "", "", ""},
         {Op::Send, "", "", ""},
         {Op::SendRandom, "", "", ""},
         {Op::Release, "", "", ""},
         {Op::ManualIs, "a", "", ""},
     }},
};

TEST(TagListLive, ScenariosOfTheSendingCycle)
{
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        LiveList list;
        listtest::CheckedModel checked(&list.model);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            list.run(scenario.steps[i]);
        }
    }
}

TEST(TagListLive, RowsWithoutKeyOrWithNegativeNumbersAreNeverSent)
{
    LiveList list;
    // A used-up counter numbers no new key.
    list.pool.uniqueAutoIncrementTag = -1;
    DeviceTable& table = *list.model.deviceTable();
    addRow(table, {{"id_device", "dev"}, {"id_signal", "neg"}});
    addRow(table, {{"id_signal", "nodevice"}});
    const int negative = 3;
    const int keyless = 4;
    list.source.types.insert(-1, QStringLiteral("int32"));

    const QModelIndex keylessManual = list.model.index(keyless, TagListModel::ManualValueColumn);
    EXPECT_FALSE(list.model.setData(keylessManual, QStringLiteral("1"), Qt::EditRole));
    EXPECT_FALSE(list.model.setData(keylessManual, QStringLiteral("1"), TagListModel::PlainValueRole));
    for (const int role : {257, 258, 261})
        EXPECT_FALSE(list.model.setData(keylessManual, QVariant(), role));
    EXPECT_FALSE(list.model.data(keylessManual).isValid());
    EXPECT_FALSE(list.model.data(keylessManual, Qt::BackgroundRole).isValid());

    const QModelIndex negativeManual = list.model.index(negative, TagListModel::ManualValueColumn);
    EXPECT_TRUE(list.model.setData(negativeManual, QStringLiteral("1")));
    EXPECT_FALSE(list.model.setData(negativeManual, QVariant(), TagListModel::MarkRandomRole));
    EXPECT_EQ(list.model.data(negativeManual, Qt::BackgroundRole).value<QColor>(), QColor(Qt::lightGray));
    list.model.sendForcedValues(&list.source);
    list.model.sendRandomTags(&list.source);
    list.model.setData(keylessManual, QVariant(), TagListModel::RandomAllRole);
    list.model.sendRandomTags(&list.source);
    EXPECT_EQ(list.source.calls, (QStringList{QStringLiteral("tags[]"), QStringLiteral("random[]"),
                                              QStringLiteral("random[1:192: 2:192: 3:192:]")}));
}

TEST(TagListLive, ADestroyedSourceCountsAsNone)
{
    LiveList list;
    auto* source = new RecordingTagSource;
    source->types = list.source.types;
    list.model.setData(list.manualIndex("a"), QStringLiteral("5"));
    list.model.sendForcedValues(source);
    ASSERT_EQ(source->calls, QStringList{QStringLiteral("tags[1:448:5]")});
    delete source;
    list.model.releaseForcedValues();
    EXPECT_FALSE(list.model.data(list.manualIndex("a")).isValid());

    // The sent records went too: the next source sees a fresh force.
    list.model.setData(list.manualIndex("a"), QStringLiteral("5"));
    list.model.sendForcedValues(&list.source);
    EXPECT_EQ(list.source.calls, QStringList{QStringLiteral("tags[1:448:5]")});
}

TEST(TagListLive, TheOnceASecondCycleDrivenByATimer)
{
    LiveList list;
    list.model.setData(list.manualIndex("a"), QVariant(), TagListModel::ToggleImpulseRole);
    list.model.setData(list.manualIndex("b"), QVariant(), TagListModel::MarkRandomRole);
    list.model.setData(list.manualIndex("a"), QStringLiteral("3"));
    QTimer cycle;
    cycle.setInterval(5);
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        list.model.sendForcedValues(&list.source);
        list.model.sendRandomTags(&list.source);
    });
    cycle.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.source.calls.size() >= 6; }, 10000));
    cycle.stop();
    EXPECT_EQ(list.source.calls.mid(0, 6),
              (QStringList{"tags[1:192:3]", "random[2:192:]", "tags[]", "random[2:192:]", "tags[]",
                           "random[2:192:]"}));
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

namespace {

// CPU time of one pass over the rows' keys, the cost a send over every row
// at least has.
double tagListKeyPassMs(const DeviceTable& table)
{
    double pass = threadCpuMs();
    int keyed = 0;
    for (int i = 0; i < table.rowCount(); ++i)
        keyed += TagListModel::tagKey(table.row(i).get()).isEmpty() ? 0 : 1;
    pass = threadCpuMs() - pass;
    EXPECT_EQ(keyed, table.rowCount());
    return pass;
}

// CPU time of ten once-a-second sends: the forced values, and with random
// marks also the random-value request.
constexpr int kSendCycles = 10;
double tagListSendCyclesMs(TagListModel& model, RecordingTagSource& source, bool withRandom)
{
    double sends = threadCpuMs();
    for (int cycle = 0; cycle < kSendCycles; ++cycle) {
        model.sendForcedValues(&source);
        if (withRandom)
            model.sendRandomTags(&source);
    }
    return threadCpuMs() - sends;
}

// A list of many tags of one device, the signal names given by position.
struct TagListOfRows
{
    template <typename Signal>
    TagListOfRows(int rows, Signal signal)
    {
        for (int i = 0; i < rows; ++i)
            addRow(table, {{"id_device", "dev"}, {"id_signal", signal(i)}});
    }

    UniqueIdPool pool;
    TagListModel model{true, &pool};
    RecordingTagSource source;
    DeviceTable& table = *model.deviceTable();
};

// 100,000 rows whose signal names fall as the rows go down (key order is not
// row order), with the baseline of one pass over their keys.
struct FallingTagList : TagListOfRows
{
    static constexpr int kRows = 100000;
    static QString signalAt(int i) { return QStringLiteral("s%1").arg(kRows - i, 6, 10, QLatin1Char('0')); }

    FallingTagList() : TagListOfRows(kRows, signalAt) {}
    int uniqueAt(int r) const { return table.row(r)->valueByName(QStringLiteral("unique")).toVariant().toInt(); }

    const double pass = tagListKeyPassMs(table);
};

} // namespace

// The live panel sends once a second on the GUI thread: with nothing typed,
// sent or marked, a send does not walk a large list (it held the window
// longer than a pass over the rows' keys, every second).
TEST(TagListLive, SendsWithNothingToSendSkipTheRows)
{
    constexpr int kRows = 20000;
    TagListOfRows list(kRows, [](int i) { return QStringLiteral("s%1").arg(i); });
    TagListModel& model = list.model;
    RecordingTagSource& source = list.source;
    DeviceTable& table = list.table;
    for (int i = 0; i < kRows; ++i)
        TagListModel::tagKey(table.row(i).get());

    // The baseline: one pass over the rows' keys.
    const double pass = tagListKeyPassMs(table);

    constexpr int kCycles = kSendCycles;
    double sends = tagListSendCyclesMs(model, source, true);
    EXPECT_EQ(source.calls.size(), 2 * kCycles);
    EXPECT_EQ(source.calls.value(0), QStringLiteral("tags[]"));
    EXPECT_EQ(source.calls.value(1), QStringLiteral("random[]"));
    // Ten cycles in well under one pass: a cycle that walks the rows costs more than a pass.
    EXPECT_LT(sends, pass) << "ten send cycles " << sends << " ms, one pass over the keys " << pass << " ms";

    // A typed value is still found and sent, and its release goes out once.
    const int column = TagListModel::ManualValueColumn;
    source.types.insert(table.row(kRows - 1)->valueByName(QStringLiteral("unique")).toVariant().toInt(),
                        QStringLiteral("int32"));
    ASSERT_TRUE(model.setData(model.index(kRows - 1, column), QStringLiteral("7")));
    source.calls.clear();
    model.sendForcedValues(&source);
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_TRUE(source.calls.at(0).endsWith(QStringLiteral(":448:7]"))) << source.calls.at(0).toStdString();
    model.setData(model.index(kRows - 1, column), QVariant());
    model.sendForcedValues(&source);
    model.sendForcedValues(&source);
    ASSERT_EQ(source.calls.size(), 3);
    EXPECT_TRUE(source.calls.at(1).endsWith(QStringLiteral(":256:]"))) << source.calls.at(1).toStdString();
    EXPECT_EQ(source.calls.at(2), QStringLiteral("tags[]"));

    // Once released, nothing is left to send: the rows are not walked again.
    sends = tagListSendCyclesMs(model, source, false);
    EXPECT_LT(sends, pass) << "ten cycles after the release " << sends << " ms, one pass " << pass << " ms";
    EXPECT_EQ(source.calls.size(), 3 + kCycles);
    EXPECT_EQ(source.calls.last(), QStringLiteral("tags[]"));
}

// With a few forces held in a large list, a send walks their rows only (a
// walk over every row held the window for a tenth of a second each second),
// and the records still go in row order.
TEST(TagListLive, SendsWithAFewForcesWalkOnlyTheirRows)
{
    FallingTagList list;
    TagListModel& model = list.model;
    RecordingTagSource& source = list.source;
    DeviceTable& table = list.table;
    const double pass = list.pass;
    const auto signalAt = &FallingTagList::signalAt;
    const auto uniqueAt = [&](int r) { return list.uniqueAt(r); };

    const int column = TagListModel::ManualValueColumn;
    const auto type = [&](int r, const QVariant& value) {
        source.types.insert(uniqueAt(r), QStringLiteral("int32"));
        ASSERT_TRUE(model.setData(model.index(r, column), value));
    };
    const auto records = [&](std::initializer_list<std::pair<int, const char*>> rows) {
        QStringList out;
        for (const auto& [unique, tail] : rows)
            out << QString::number(unique) + QString::fromLatin1(tail);
        return QStringLiteral("tags[") + out.join(QLatin1Char(' ')) + QLatin1Char(']');
    };
    model.setData(model.index(50000, column), QVariant(), TagListModel::TogglePersistentRole);
    for (const int r : {90000, 10, 50000, 99999})
        type(r, QString::number(r % 1000 + 1));
    model.sendForcedValues(&source);
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_EQ(source.calls.at(0), records({{uniqueAt(10), ":448:11"},
                                           {uniqueAt(50000), ":4544:1"},
                                           {uniqueAt(90000), ":448:1"},
                                           {uniqueAt(99999), ":448:1000"}}));

    constexpr int kCycles = kSendCycles;
    double sends = tagListSendCyclesMs(model, source, false);
    EXPECT_EQ(source.calls.size(), 1 + kCycles);
    EXPECT_EQ(source.calls.last(), QStringLiteral("tags[]"));
    // Ten cycles in well under one pass: a cycle that walks the rows costs more than a pass.
    EXPECT_LT(sends, pass) << "ten send cycles " << sends << " ms, one pass over the keys " << pass << " ms";

    // A row inserted above moves the forced rows: a release and a new value
    // are found at their new positions, in row order.
    const int released = uniqueAt(10);
    const int retyped = uniqueAt(99999);
    const DeviceTableRowPtr inserted = table.insertRow(0);
    inserted->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev")));
    inserted->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("above")));
    model.setData(model.index(11, column), QVariant());
    type(100000, QStringLiteral("5"));
    model.sendForcedValues(&source);
    EXPECT_EQ(source.calls.last(), records({{released, ":256:"}, {retyped, ":448:5"}}));

    // Renamed in place: the forced row at 90001 takes another name and the
    // row at 30000 takes its key, whose value then goes from there.
    const QString forcedSignal = signalAt(90000);
    const int forcedUnique = uniqueAt(90001);
    table.row(90001)->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("renamed")));
    table.row(30000)->setValueByName(QStringLiteral("id_signal"), ExtQVariant(forcedSignal));
    ASSERT_EQ(uniqueAt(30000), forcedUnique);
    type(30000, QStringLiteral("7"));
    model.sendForcedValues(&source);
    EXPECT_EQ(source.calls.last(), records({{forcedUnique, ":448:7"}}));
}

// A few rows marked for random values in a large list: the request lists
// them in row order without a walk over every row each second.
TEST(TagListLive, RandomMarksInALargeListWalkOnlyTheirRows)
{
    FallingTagList list;
    TagListModel& model = list.model;
    RecordingTagSource& source = list.source;
    DeviceTable& table = list.table;
    const double pass = list.pass;
    const auto uniqueAt = [&](int r) { return list.uniqueAt(r); };

    for (const int r : {70000, 5, 99999})
        model.setData(model.index(r, 0), 10, TagListModel::MarkRandomRole);
    const auto request = [&](std::initializer_list<int> rows) {
        QStringList out;
        for (const int r : rows)
            out << QString::number(uniqueAt(r)) + QStringLiteral(":192:");
        return QStringLiteral("random[") + out.join(QLatin1Char(' ')) + QLatin1Char(']');
    };
    const QString expected = request({5, 70000, 99999});
    model.sendRandomTags(&source);
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_EQ(source.calls.at(0), expected);

    constexpr int kCycles = kSendCycles;
    double sends = tagListSendCyclesMs(model, source, true);
    EXPECT_EQ(source.calls.last(), expected);
    EXPECT_LT(sends, pass) << "ten send cycles " << sends << " ms, one pass over the keys " << pass << " ms";

    // A row inserted above moves the marked rows; random-all still lists every row.
    const DeviceTableRowPtr inserted = table.insertRow(0);
    inserted->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev")));
    inserted->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("above")));
    model.sendRandomTags(&source);
    EXPECT_EQ(source.calls.last(), request({6, 70001, 100000}));
    model.setData(model.index(0, 0), 10, TagListModel::RandomAllRole);
    model.sendRandomTags(&source);
    EXPECT_EQ(source.calls.last().count(QLatin1Char(' ')), FallingTagList::kRows); // one more record than the rows it started with
}

TEST(TagListLive, EditsAndPastesReportThroughTheirSignals)
{
    LiveList list;
    TagListModel& model = list.model;
    QSignalSpy full(&model, &TagListModel::setTagFull);
    QSignalSpy value(&model, QOverload<int, int, QString>::of(&TagListModel::setTagValue));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int valueColumn = model.deviceTable()->columnIndex(QStringLiteral("tagsync_value"));

    // An edit of any other column writes the cell; dataChanged only when it changed.
    EXPECT_TRUE(model.setData(model.index(1, valueColumn), QStringLiteral("26")));
    EXPECT_TRUE(model.setData(model.index(1, valueColumn), QStringLiteral("26")));
    EXPECT_EQ(cell(model, 1, "tagsync_value"), QVariant(QStringLiteral("26")));
    ASSERT_EQ(full.count(), 2);
    EXPECT_EQ(full.at(1).at(0).toInt(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(listtest::changedRange(changed, 0), QStringLiteral("1,0-1,21"));

    // The manual value column emits nothing.
    EXPECT_TRUE(model.setData(list.manualIndex("c"), QStringLiteral("4")));
    EXPECT_EQ(full.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(value.count(), 0);

    // A paste into the manual value column reports the new manual value.
    EXPECT_TRUE(model.setData(list.manualIndex("b"), QStringLiteral("12"), TagListModel::PlainValueRole));
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toInt(), 1);
    EXPECT_EQ(value.at(0).at(1).toInt(), 12);
    EXPECT_EQ(value.at(0).at(2).toString(), QStringLiteral("12"));
    EXPECT_EQ(model.data(list.manualIndex("b"), TagListModel::PlainValueRole), QVariant(QStringLiteral("12")));

    // A paste elsewhere clears the pasted-on cell and reports the row's manual value.
    EXPECT_TRUE(model.setData(model.index(1, valueColumn), QStringLiteral("x"), TagListModel::PlainValueRole));
    ASSERT_EQ(value.count(), 2);
    EXPECT_EQ(value.at(1).at(1).toInt(), 0);
    EXPECT_EQ(value.at(1).at(2).toString(), QStringLiteral("12"));
    EXPECT_EQ(cell(model, 1, "tagsync_value").toString(), QString());

    EXPECT_FALSE(model.setData(model.index(1, valueColumn), QStringLiteral("x"), Qt::ToolTipRole));
    EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("x")));
    EXPECT_EQ(full.count(), 2);
}

TEST(TagListLive, IntegerViewFormatsTheDisplayOnly)
{
    TagListModel model(true, nullptr);
    DeviceTable& table = *model.deviceTable();
    addRow(table, {{"id_device", "d"}, {"id_signal", "s"}, {"tagsync_value", "26"}, {"protocol_104_value", "26"}});
    model.setColumns({QStringLiteral("tagsync_value"), QStringLiteral("nosuchcolumn")});
    const struct
    {
        int viewType;
        QVariant stored;
        const char* shown;
    } cases[] = {
        {0, QStringLiteral("26"), "26"},
        {1, QStringLiteral("26"), "0x1a"},
        {2, QStringLiteral("26"), "11010"},
        {1, QStringLiteral("1.5"), "1.5"},
        {2, QStringLiteral("on"), "on"},
        {1, 255, "0xff"},
        {1, QStringLiteral("-26"), "-0x1a"},
        {2, QStringLiteral("-5"), "-101"},
        {1, QStringLiteral("18446744073709551615"), "0xffffffffffffffff"},
        {3, QStringLiteral("26"), "26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewType << " " << c.stored.toString().toStdString());
        table.row(0)->setValueByName(QStringLiteral("tagsync_value"), ExtQVariant(c.stored));
        model.setIntViewType(c.viewType);
        EXPECT_EQ(cell(model, 0, "tagsync_value").toString(), QString::fromLatin1(c.shown));
        EXPECT_EQ(cell(model, 0, "tagsync_value", Qt::EditRole), c.stored);
        EXPECT_EQ(cell(model, 0, "tagsync_value", TagListModel::PlainValueRole), c.stored);
    }
    // Columns not named stay unformatted; so does the manual value column.
    model.setIntViewType(1);
    EXPECT_EQ(cell(model, 0, "protocol_104_value"), QVariant(QStringLiteral("26")));
    model.setColumns({QStringLiteral("tagsync_manual_value")});
    model.setData(model.index(0, TagListModel::ManualValueColumn), QStringLiteral("26"));
    EXPECT_EQ(cell(model, 0, "tagsync_manual_value"), QVariant(QStringLiteral("26")));
    EXPECT_EQ(cell(model, 0, "tagsync_value"), QVariant(QStringLiteral("26")));
}

TEST(TagListLive, TableIdsColourTheForeground)
{
    TagListModel model(true, nullptr);
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "s"}});
    owner->ownAccessMode = 2;
    const struct
    {
        int ownTableId;
        bool withOwner;
        const char* colour;
    } cases[] = {
        {1, false, "#800080"}, {2, false, "#008080"}, {0, false, ""},
        {-1, false, ""},       {-1, true, "#008080"}, {3, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownTableId << " " << c.withOwner);
        const DeviceTableRowPtr row = addRow(*model.deviceTable(), {{"id_device", "d"}, {"id_signal", "s"}});
        row->ownAccessMode = c.ownTableId;
        if (c.withOwner)
            row->setOwnerRow(owner, row);
        const QVariant colour = model.data(model.index(model.rowCount() - 1, 3), Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid() ? colour.value<QColor>().name() : QString(), QString::fromLatin1(c.colour));
    }
}

TEST(TagListLive, SlaveAddressFollowsTheChosenIec104Slave)
{
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "sig"}});
    DeviceTable slave;
    listtest::setUpTable(slave, QStringLiteral("slave"), {QStringLiteral("name"), QStringLiteral("adress1")}, 4);
    slave.ownerParameters = [](const QString& id) {
        return id == QLatin1String("ip") ? QVariant(QStringLiteral("10.0.0.5")) : QVariant(2404);
    };
    const DeviceTableRowPtr slaveRow = addRow(slave, {{"name", "sig"}, {"adress1", 4101}});
    slaveRow->setOwnerRow(owner, slaveRow);

    TagListModel model(true, nullptr);
    const DeviceTableRowPtr tag = addRow(*model.deviceTable(), {{"id_device", "d"}, {"id_signal", "sig"}});
    tag->setOwnerRow(owner, tag);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const struct
    {
        const char* address;
        int port;
        int shown;
    } cases[] = {
        {"", 0, 4101}, {"10.0.0.5", 0, 4101}, {"10.0.0.6", 0, 0}, {"10.0.0.5", 2404, 4101}, {"", 2405, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << ":" << c.port);
        model.setIec104Address(QString::fromLatin1(c.address));
        model.setIec104Port(c.port);
        EXPECT_EQ(cell(model, 0, "addr_slave"), QVariant(c.shown));
    }
    EXPECT_EQ(reset.count(), 2 * int(std::size(cases)));
}

TEST(TagListLive, ChangeLogCopiesStoredCellsOnly)
{
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name"), QStringLiteral("comment")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "sig"}, {"comment", "inherited"}});
    owner->ownAccessMode = 2;

    UniqueIdPool pool;
    TagListModel live(true, &pool);
    const DeviceTableRowPtr tag = addRow(*live.deviceTable(), {{"id_device", "d"},
                                                               {"id_signal", "sig"},
                                                               {"tagsync_value", "26"},
                                                               {"tagsync_time", "12:00"}});
    tag->setOwnerRow(owner, tag);
    const DeviceTableRowPtr own = addRow(*live.deviceTable(), {{"id_device", "d"}, {"id_signal", "own"}});
    own->ownAccessMode = 1;

    TagListModel log(false, nullptr);
    listtest::CheckedModel checked(&log);
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    log.appendLogRow(tag.get());
    log.appendLogRow(own.get());
    log.appendLogRow(nullptr);
    ASSERT_EQ(log.rowCount(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(cell(log, 0, "tagsync_value"), QVariant(QStringLiteral("26")));
    EXPECT_EQ(cell(log, 0, "tagsync_time"), QVariant(QStringLiteral("12:00")));
    // Neither the inherited comment nor the computed unique number travels.
    EXPECT_EQ(cell(log, 0, "comment").toString(), QString());
    EXPECT_EQ(cell(log, 0, "unique").toString(), QString());
    EXPECT_EQ(log.deviceTable()->row(0)->ownAccessMode, -1);
    EXPECT_EQ(log.deviceTable()->row(1)->ownAccessMode, 1);
    EXPECT_EQ(log.data(log.index(1, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkMagenta));

    QSignalSpy reset(&log, &QAbstractItemModel::modelReset);
    log.clearLog();
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
}

} // namespace
