/*
 * Tests the row updates of a receiver, the record defaults, the conversion of typed-in texts and
 * the calls that reach a tag source on another thread. A recording receiver builds rows with known
 * identifiers and keeps a copy of each announcement, so a test can compare the rows with what the
 * owner was told. A stub source notes the thread it ran on and releases a semaphore, on which the
 * test thread waits before it reads the results.
 */
#include "DataObject.h"
#include "PushedRecords.h"
#include "ScriptVariant.h"
#include "TagProtocolBase.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Receiver that records what it was told.
class RecordingReceiver : public DataInterface
{
public:
    // Copies in the order of the calls, so later changes to a row do not alter what was recorded.
    QList<DataObject> told;

    // Row i gets identifier 100 + i: three rows are 100, 101 and 102. Each row names this receiver
    // as owner, without which no announcement would be made.
    explicit RecordingReceiver(int count)
    {
        for (int i = 0; i < count; ++i) {
            DataObject row;
            row.row = i;
            row.unique = 100 + i;
            row.owner = this;
            rows.append(row);
            rowByUnique.insert(row.unique, i);
        }
    }

    // The mutex is not recursive, so tryLock fails even on the thread that already holds it. That
    // makes the check work although caller and receiver share one thread.
    void dataChanged(const DataObject& row) override
    {
        // Called with the lock held: the lock must not be free here.
        EXPECT_FALSE(mutex.tryLock());
        told.append(row);
    }
};

} // namespace

TEST(PushedRecords, DefaultsAndOwnCopies)
{
    const Velmar::TTag tag;
    EXPECT_EQ(tag.Unique, 0u);
    EXPECT_EQ(tag.Value.kind, KindUndefined);
    EXPECT_EQ(tag.TimeStamp.usec, 0);
    EXPECT_TRUE(tag.TimeStamp.invalid);
    EXPECT_EQ(tag.Quality, 32);
    EXPECT_EQ(tag.InputType, 16);

    Velmar::TTag first;
    first.Value = ScriptVariant(std::string("on"));
    // The copy must own its text: changing it to "off" may not reach the tag it was copied from.
    Velmar::TTag copy = first;
    copy.Value.setText("off", KindKeep);
    EXPECT_EQ(first.Value.toStdString(), "on");
    EXPECT_EQ(copy.Value.toStdString(), "off");

    const Velmar::CMessageBase message;
    EXPECT_TRUE(message.TimeStamp.invalid);
    EXPECT_TRUE(message.SRCTimeStamp.invalid);
    EXPECT_TRUE(message.Context.empty());
}

TEST(PushedRecords, UniqueIdentifiersKeepTheirBits)
{
    // The values lie on both sides of the sign bit, where a conversion by value range instead of
    // by bits would fail.
    for (std::uint32_t unique : {0u, 1u, 0x7fffffffu, 0x80000001u, 0xffffffffu}) {
        SCOPED_TRACE(unique);
        EXPECT_EQ(Velmar::uniqueFromInt(Velmar::uniqueToInt(unique)), unique);
    }
    // 0x80000001 is 2147483649; less 2 to the power of 32 that is -2147483647.
    EXPECT_EQ(Velmar::uniqueToInt(0x80000001u), -2147483647);
}

TEST(DataInterface, UpdatesReachOnlyKnownRowsUnderTheLock)
{
    RecordingReceiver receiver(3);
    DataObject update;
    update.unique = 101;
    update.type = "int32";
    update.value = QString("5");
    update.quality = "GOOD";
    update.time = "12:00:00.000";
    // The manual text and the row number are set only to show that an update does not carry them
    // into the row.
    update.manualValue = "not copied";
    update.row = 77;
    EXPECT_TRUE(receiver.applyUpdate(update));
    ASSERT_EQ(receiver.told.size(), 1);
    const DataObject& row = receiver.rows.at(1);
    EXPECT_EQ(row.row, 1);
    EXPECT_EQ(row.unique, 101);
    EXPECT_EQ(row.type, "int32");
    EXPECT_EQ(row.value.toString(), "5");
    EXPECT_EQ(row.quality, "GOOD");
    EXPECT_EQ(row.time, "12:00:00.000");
    EXPECT_TRUE(row.manualValue.isEmpty());
    EXPECT_EQ(receiver.told.at(0).unique, 101);

    update.unique = 999;
    EXPECT_FALSE(receiver.applyUpdate(update));
    // A stale map entry past the rows is no row either.
    receiver.rowByUnique.insert(555, 10);
    update.unique = 555;
    EXPECT_FALSE(receiver.applyUpdate(update));
    // Still the one announcement from the first update: neither the unknown tag nor the stale map
    // entry called the owner.
    EXPECT_EQ(receiver.told.size(), 1);

    QList<DataObject> batch;
    for (int unique : {100, 999, 102}) {
        update.unique = unique;
        batch.append(update);
    }
    // Of 100, 999 and 102 only two have rows. The unknown one in the middle does not stop the
    // batch, and the announcements rise from one to three.
    EXPECT_EQ(receiver.applyUpdates(batch), 2);
    EXPECT_EQ(receiver.told.size(), 3);
}

TEST(DataInterface, SwappedInUpdatesLeaveTheRowsFormerTexts)
{
    RecordingReceiver receiver(3);
    receiver.rows[0].type = "int32";
    receiver.rows[0].value = QString("old");
    receiver.rows[0].quality = "BAD";
    receiver.rows[0].time = "t0";
    receiver.rows[0].manualValue = "7";
    std::vector<DataObject> updates(4);
    // Tag 100 comes twice, to show the order within a batch, and 999 has no row. Three of the four
    // updates therefore apply.
    const struct
    {
        int unique;
        const char* value;
    } cases[] = {{100, "a"}, {999, "none"}, {102, "b"}, {100, "c"}};
    for (size_t i = 0; i < updates.size(); ++i) {
        updates[i].unique = cases[i].unique;
        updates[i].type = "float64";
        updates[i].value = QString(cases[i].value);
        updates[i].quality = "GOOD";
        updates[i].time = QString("t%1").arg(i + 1);
        updates[i].manualValue = "not taken";
    }
    EXPECT_EQ(receiver.swapInUpdates(updates.data(), int(updates.size())), 3);
    ASSERT_EQ(receiver.told.size(), 3);
    EXPECT_EQ(receiver.told[0].value.toString(), "a");
    EXPECT_EQ(receiver.told[2].value.toString(), "c");
    // the last update of a tag holds, the row keeps what updates do not carry
    const DataObject& row = receiver.rows.at(0);
    EXPECT_EQ(row.value.toString(), "c");
    EXPECT_EQ(row.time, "t4");
    EXPECT_EQ(row.manualValue, "7");
    EXPECT_EQ(receiver.rows.at(2).value.toString(), "b");
    // each applied update holds what its row had before it
    EXPECT_EQ(updates[0].value.toString(), "old");
    EXPECT_EQ(updates[0].type, "int32");
    EXPECT_EQ(updates[0].quality, "BAD");
    EXPECT_EQ(updates[0].time, "t0");
    EXPECT_EQ(updates[3].value.toString(), "a");
    // Row 2 had no value and no type before, so its update is left with an invalid variant and an
    // empty type.
    EXPECT_FALSE(updates[2].value.isValid());
    EXPECT_TRUE(updates[2].type.isEmpty());
    // a tag without a row keeps its update
    EXPECT_EQ(updates[1].value.toString(), "none");
    // With a count of zero the loop ends before it reads the first update.
    EXPECT_EQ(receiver.swapInUpdates(updates.data(), 0), 0);
}

TEST(DataInterface, ClearValuesKeepsIdentifiersAndRefreshAnnouncesEveryRow)
{
    RecordingReceiver receiver(2);
    receiver.rows[0].type = "bool";
    // Only row 0 is filled in, with both fields that must be cleared and an address that must
    // stay.
    receiver.rows[0].value = true;
    receiver.rows[0].manualValue = "1";
    receiver.rows[0].address = 7;
    receiver.clearValues();
    ASSERT_EQ(receiver.rows.size(), 2);
    EXPECT_TRUE(receiver.rows[0].type.isEmpty());
    EXPECT_FALSE(receiver.rows[0].value.isValid());
    EXPECT_TRUE(receiver.rows[0].manualValue.isEmpty());
    EXPECT_EQ(receiver.rows[0].unique, 100);
    EXPECT_EQ(receiver.rows[0].address, 7);
    EXPECT_EQ(receiver.rows[0].owner, &receiver);

    // A row is announced even when it holds no value, so two cleared rows give two calls.
    receiver.refreshAll();
    ASSERT_EQ(receiver.told.size(), 2);
    EXPECT_EQ(receiver.told[1].unique, 101);

    // With no rows there is nobody to tell, and refreshing makes no call.
    RecordingReceiver empty(0);
    empty.refreshAll();
    EXPECT_TRUE(empty.told.isEmpty());
}

namespace {

// One row of the conversion table. The kind and number count only for a converted text; the other
// results stop before they are compared and leave both at 0.
struct TextCase
{
    const char* type;
    const char* text;
    TypedText result;
    int kind;
    double number;
};

} // namespace

// Runs each type name with texts at and beyond the limits of its kind. The limit is that of the
// stored kind, not of the name: "byte" with 300 passes as a 32-bit value, while "uint8" with 300
// is refused.
TEST(TypedTextConversion, KindsRangesAndRefusals)
{
    const TextCase cases[] = {
        {"int32", "42", TypedText::Converted, KindInt32, 42},
        {"int16", "-7", TypedText::Converted, KindInt32, -7},
        {"byte", "300", TypedText::Converted, KindInt32, 300},
        {"int", " 12 ", TypedText::Converted, KindInt32, 12},
        {"int32", "abc", TypedText::Refused, 0, 0},
        {"int32", "", TypedText::Refused, 0, 0},
        {"int32", "2147483648", TypedText::Refused, 0, 0},
        {"uint32", "4294967295", TypedText::Converted, KindUInt32, 4294967295.0},
        {"uint16", "-1", TypedText::Refused, 0, 0},
        {"uint8", "255", TypedText::Converted, KindUInt8, 255},
        {"uint8", "300", TypedText::Refused, 0, 0},
        {"int8", "-128", TypedText::Converted, KindInt8, -128},
        {"int8", "200", TypedText::Refused, 0, 0},
        {"int64", "-9223372036854775808", TypedText::Converted, KindInt64, -9223372036854775808.0},
        {"uint64", "-5", TypedText::Refused, 0, 0},
        {"uint64", "18446744073709551615", TypedText::Converted, KindUInt64, 18446744073709551615.0},
        {"float64", "0.1", TypedText::Converted, KindFloat64, 0.1},
        {"double", "1e400", TypedText::Refused, 0, 0},
        {"float32", "1.5", TypedText::Converted, KindFloat32, 1.5},
        {"float32", "1e40", TypedText::Refused, 0, 0},
        {"bool", "TRUE", TypedText::Converted, KindBool, 1},
        {"bool", " 1 ", TypedText::Converted, KindBool, 1},
        {"bool", "False", TypedText::Converted, KindBool, 0},
        {"bool", "0", TypedText::Converted, KindBool, 0},
        {"bool", "yes", TypedText::Refused, 0, 0},
        {"", "5", TypedText::Refused, 0, 0},
        {"string", "text", TypedText::OtherType, 0, 0},
        {"unknown", "5", TypedText::OtherType, 0, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        // Starts with a text that no case converts to, so a write to the output on a refused or
        // unlisted type shows up.
        ScriptVariant out(std::string("untouched"));
        ASSERT_EQ(convertTypedText(QString::fromLatin1(c.type), QString::fromLatin1(c.text), out), c.result);
        if (c.result != TypedText::Converted) {
            EXPECT_EQ(out.toStdString(), "untouched");
            continue;
        }
        EXPECT_EQ(out.kind, c.kind);
        // The active member of the value union depends on the kind, so each kind reads its own
        // member.
        switch (out.kind) {
        case KindBool: EXPECT_EQ(out.toStdString(), c.number != 0 ? "true" : "false"); break;
        // The one int64 case is minus 2 to the power of 63, which a double holds exactly, so the
        // cast back loses nothing.
        case KindInt64: EXPECT_EQ(out.value.i64, std::int64_t(c.number)); break;
        // A double cannot hold this number: it rounds up to 2 to the power of 64, which no longer
        // fits into 64 bits. The integer itself is therefore compared and the table's number is
        // not used.
        case KindUInt64: EXPECT_EQ(out.value.u64, 18446744073709551615ull); break;
        case KindFloat32: EXPECT_FLOAT_EQ(out.value.f, float(c.number)); break;
        case KindFloat64: EXPECT_DOUBLE_EQ(out.value.d, c.number); break;
        case KindUInt32: EXPECT_EQ(double(out.value.u32), c.number); break;
        case KindUInt8: EXPECT_EQ(double(out.value.u8), c.number); break;
        case KindInt8: EXPECT_EQ(double(out.value.i8), c.number); break;
        // The 32-bit signed kind ends up here, as the only converted kind in the table without a
        // label of its own.
        default: EXPECT_EQ(double(out.value.i32), c.number); break;
        }
    }
}

namespace {

// A source living on a worker thread, reached only through its slots.
class ThreadSource : public TagProtocolBase
{
public:
    QString connectedTo;
    QThread* ranOn = nullptr;
    // Released last in each slot. A successful acquire in the test thread therefore means that the
    // fields above are written and may be read there.
    QSemaphore done;

    void setDataInterface(DataInterface*) override {}
    bool isConnected() override { return !connectedTo.isEmpty(); }
    bool setValue(int, const QString&, ScriptVariant&) override { return false; }
    void setRandomTags(const std::vector<Velmar::TTag>&) override {}
    void setTags(const std::vector<Velmar::TTag>&) override {}
    void connectSocket(QString ip) override
    {
        connectedTo = ip;
        ranOn = QThread::currentThread();
        emit connectionState(true);
        done.release();
    }
    void disconnectSockets() override
    {
        connectedTo.clear();
        emit connectionState(false);
        done.release();
    }
};

} // namespace

// Pins the order of the signals and slots in the meta object and shows that a queued call by name
// runs the override on the worker thread. Adding, removing or reordering a signal or slot of the
// base class makes the first half fail.
TEST(TagProtocolBase, MetaObjectOrderAndQueuedSlotsReachTheWorker)
{
    const QMetaObject& meta = TagProtocolBase::staticMetaObject;
    EXPECT_STREQ(meta.className(), "TagProtocolBase");
    // Methods inherited from QObject come first in the index, so the class's own ones start at
    // this offset: two signals, then two slots.
    const int first = meta.methodOffset();
    ASSERT_EQ(meta.methodCount() - first, 4);
    EXPECT_EQ(meta.method(first).methodSignature(), "connectionState(bool)");
    EXPECT_EQ(meta.method(first + 1).methodSignature(), "changeVelmarVersionSig(QString)");
    EXPECT_EQ(meta.method(first + 2).methodSignature(), "connectSocket(QString)");
    EXPECT_EQ(meta.method(first + 2).methodType(), QMetaMethod::Slot);
    EXPECT_EQ(meta.method(first + 3).methodSignature(), "disconnectSockets()");

    // The stub has no Q_OBJECT of its own and uses the meta object of its base. The slots are
    // virtual, so a call through the base's entry still lands in the override.
    ThreadSource source;
    EXPECT_NE(source.qt_metacast("TagProtocolBase"), nullptr);
    QThread worker;
    // Queued calls are delivered in the thread the object lives in, so the move must come before
    // them.
    source.moveToThread(&worker);
    worker.start();
    QMetaObject::invokeMethod(&source, "connectSocket", Qt::QueuedConnection, Q_ARG(QString, "10.0.0.5"));
    // Waits up to ten seconds, so a call that never arrives fails the test instead of hanging it.
    ASSERT_TRUE(source.done.tryAcquire(1, 10000));
    EXPECT_EQ(source.ranOn, &worker);
    EXPECT_EQ(source.connectedTo, "10.0.0.5");
    QMetaObject::invokeMethod(&source, "disconnectSockets", Qt::QueuedConnection);
    ASSERT_TRUE(source.done.tryAcquire(1, 10000));
    // The worker's event loop must end and the thread must be joined before the QThread object is
    // destroyed. After the join the source can be read here without the semaphore.
    worker.quit();
    worker.wait();
    EXPECT_FALSE(source.isConnected());
}

TEST(DataObjectMetaType, TravelsThroughQueuedCalls)
{
    // Queued calls look argument types up by name at run time, so both types are registered under
    // the spelling used in signatures.
    qRegisterMetaType<DataObject>("DataObject");
    qRegisterMetaType<QList<DataObject>>("QList<DataObject>");
    DataObject row;
    row.unique = 3;
    row.type = "bool";
    const QVariant carried = QVariant::fromValue(QList<DataObject>{row});
    EXPECT_EQ(carried.value<QList<DataObject>>().at(0).type, "bool");
    // The registered name and the declared type must lead to the same id.
    EXPECT_EQ(QMetaType::type("DataObject"), qMetaTypeId<DataObject>());
}
