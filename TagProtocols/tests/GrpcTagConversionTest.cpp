/*
 * Checks, without any server, how GrpcTagProtocol turns protobuf tags into the texts of table rows
 * and turns text typed for a row back into a typed script value. Expected texts come from fixed
 * tables, from Qt's own date formatting, or from the single-value helpers that the row builders
 * have to agree with. One update built here goes through both row paths: building new rows, and
 * writing over rows that already hold other texts. The setValue tests depend on a receiver, since
 * the type of the row decides how the text is parsed.
 */
#include "GrpcTagProtocol.h"
#include "GrpcTagRows.h"
#include "TestDataInterface.h"
#include "ZoneGuard.h"

#include "ScriptVariant.h"
#include "ScriptVariantConv.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace proto = velmar::scadaserver::proto;

TEST(GrpcTagConversion, QualityWords)
{
    // A word is a quality in the low 13 bits plus the flags 0x2000 and 0x4000, which add a suffix.
    // For example 8384 is 192 + 0x2000, so GOOD and TELECONTROL_OK, while 24576 is both flags over
    // quality 0, so BAD and TELECONTROL_BUSY. A quality without a name is shown as its number, as
    // 100 and 8191 are.
    const struct
    {
        int word;
        const char* text;
    } cases[] = {
        {192, "GOOD"},
        {8384, "GOOD|TELECONTROL_OK"},
        {24576, "BAD|TELECONTROL_BUSY"},
        {16388, "CONFIG_ERROR|TELECONTROL_FAIL"},
        {100, "100"},
        {8192, "BAD|TELECONTROL_OK"},
        {448, "MANUAL_GOOD"},
        {2048, "PERSISTENT_WAIT"},
        {216 | 0x4000, "LOCAL_OVERRIDE|TELECONTROL_FAIL"},
        {0x1FFF, "8191"},
        // bits above the telecontrol flags are not part of the word
        {0x8000 | 192, "GOOD"},
    };
    GrpcTagProtocol source;
    for (const auto& c : cases)
        EXPECT_EQ(source.qualityText(c.word), QString::fromLatin1(c.text)) << c.word;
}

TEST(GrpcTagConversion, TypeNames)
{
    // The index is the type number, so the order matters. Both ends are "unknown" on purpose: 0
    // and 13 lie just outside the named types 1 to 12.
    const char* const names[] = {"unknown", "bool",  "int8",    "uint8",   "int16",  "uint16",  "int32",
                                 "uint32",  "int64", "uint64",  "float32", "float64", "string", "unknown"};
    for (int type = 0; type < 14; ++type)
        EXPECT_EQ(GrpcTagProtocol::typeName(type), QString::fromLatin1(names[type])) << type;
    EXPECT_EQ(GrpcTagProtocol::typeName(-1), QStringLiteral("unknown"));
}

// The local time text as Qt gives it, which the rows have always shown.
QString qtTimeText(qint64 timestampUs)
{
    // The division truncates toward zero, so -999 and 999 both give millisecond 0, and -1500 gives
    // -1, the last millisecond of 1969 in UTC. The converter has to round the same way.
    return QDateTime::fromMSecsSinceEpoch(timestampUs / 1000, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

TEST(GrpcTagConversion, TimeTextsAsQtLocalTime)
{
    // The Berlin pair is one millisecond apart, yet the local text jumps from 01:59:59.999 to
    // 03:00:00.000. An offset kept from the earlier second would show the later one an hour off.
    const qint64 timestamps[] = {
        0, 1500, 999, -999, -1000, -1500, 1720003600123456,
        // before 1970 Qt applies no daylight saving: New York, July 1969
        -14182940000000,
        // Berlin's switch to summer time, both sides
        1711846799999000, 1711846800000000,
        // past 2038, the last 4-digit year, year 10000, year 1
        2147483648000000, 2226000000000000, 253402300799999000, 253402300800000000, -62135596800000000};
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Europe/Moscow", "UTC"}) {
        // A local of the loop body, so it lives through both the single texts and the batch of
        // this zone and ends before the next zone starts.
        ZoneGuard guard(zone);
        for (const qint64 us : timestamps)
            EXPECT_EQ(GrpcTagProtocol::timeText(us), qtTimeText(us)) << zone << " " << us;

        // One batch: consecutive tags in one second, across seconds and
        // on both sides of 1970 within the same truncated second.
        proto::TagsUpdate update;
        std::vector<qint64> batch(std::begin(timestamps), std::end(timestamps));
        // 500000 and -500000 both truncate to second 0 but lie on different sides of 1970. A text
        // reused for "the same second" by truncation alone would give one of them the wrong date.
        batch.insert(batch.end(), {500000, -500000, 500000, 1720003600000000, 1720003600999999, 1720003601000000,
                                   1720003600500000});
        for (const qint64 us : batch)
            update.add_tags()->set_timestamp_us(us);
        QList<DataObject> rows;
        ASSERT_TRUE(GrpcTagProtocol().convertUpdateBytes(QByteArray::fromStdString(update.SerializeAsString()),
                                                         rows));
        // Fatal, because the loop below indexes batch by row. The tag with timestamp 0 must count
        // as a row too.
        ASSERT_EQ(rows.size(), int(batch.size()));
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].time, qtTimeText(batch[size_t(i)])) << zone << " " << batch[size_t(i)];
    }
}

// Tags whose texts take every path of the conversion.
proto::TagsUpdate mixedUpdate()
{
    proto::TagsUpdate update;
    // The returned pointer belongs to update, so callers may go on filling the tag but must not
    // free it. Timestamps step by 1 ms per unique: the texts end in .124 for tag 1 and .138 for
    // tag 15, so a row that got its neighbour's time shows up.
    auto add = [&](int unique, int type, int quality) {
        proto::TagValue* tag = update.add_tags();
        tag->set_unique(unique);
        tag->set_type(proto::TagValueType(type));
        tag->set_quality(quality);
        tag->set_timestamp_us(1720003600123456 + unique * 1000);
        tag->set_address(unique * 10);
        return tag;
    };
    // The type is set on the tag and again inside the typed value. typedI does the same with an
    // integer payload.
    auto typedF = [&](int unique, int type, double f) {
        proto::TagValue* tag = add(unique, type, 192);
        tag->mutable_typed()->set_type(proto::TagValueType(type));
        tag->mutable_typed()->set_f(f);
    };
    auto typedI = [&](int unique, int type, qint64 i) {
        proto::TagValue* tag = add(unique, type, 192 | 0x2000);
        tag->mutable_typed()->set_type(proto::TagValueType(type));
        tag->mutable_typed()->set_i(i);
    };
    typedF(1, proto::TYPE_FLOAT64, 0.1);
    typedF(2, proto::TYPE_FLOAT64, 12345);
    typedF(3, proto::TYPE_FLOAT64, -0.0);
    typedF(4, proto::TYPE_FLOAT64, std::numeric_limits<double>::infinity());
    typedF(5, proto::TYPE_FLOAT64, std::numeric_limits<double>::quiet_NaN());
    typedF(6, proto::TYPE_FLOAT32, 0.1);
    typedF(7, proto::TYPE_FLOAT64, 1.7976931348623157e308);
    // From here the payloads don't fit their declared types: 300 is beyond int8, -1 is no uint64,
    // 2 is no plain bool, and an integer stands under a float type. What matters is that both row
    // paths agree with protoTagValueText on them.
    typedI(8, proto::TYPE_INT8, 300);
    typedI(9, proto::TYPE_UINT64, -1);
    typedI(10, proto::TYPE_BOOL, 2);
    typedI(11, proto::TYPE_FLOAT64, -9000000000);
    add(12, proto::TYPE_STRING, 0x4000)->mutable_typed()->set_s("Авто 12");
    // Only the text field is set here. Tag 14 is the opposite case: a typed value that names its
    // type but carries no payload.
    add(13, proto::TYPE_INT32, 100)->set_value("old schema");
    add(14, proto::TYPE_INT32, 100 | 0x6000)->mutable_typed()->set_type(proto::TYPE_INT32);
    typedF(15, 99, 2.5);
    return update;
}

TEST(GrpcTagConversion, RecycledRowsGetTheTextsOfFreshOnes)
{
    const proto::TagsUpdate update = mixedUpdate();
    // The new rows are checked against the single-value helpers first, as they are the reference
    // for the recycled rows further down.
    const QList<DataObject> fresh = grpcTagRows(update.tags());
    ASSERT_EQ(fresh.size(), update.tags_size());
    for (int i = 0; i < fresh.size(); ++i) {
        const proto::TagValue& tag = update.tags(i);
        EXPECT_EQ(fresh[i].value.toString(), QString::fromStdString(protoTagValueText(tag))) << i;
        EXPECT_EQ(fresh[i].quality, GrpcTagProtocol::qualityText(tag.quality())) << i;
        EXPECT_EQ(fresh[i].type, GrpcTagProtocol::typeName(tag.type())) << i;
        EXPECT_EQ(fresh[i].time, GrpcTagProtocol::timeText(tag.timestamp_us())) << i;
        EXPECT_EQ(fresh[i].unique, tag.unique());
        EXPECT_EQ(fresh[i].address, tag.address());
    }

    // Rows holding earlier texts: longer, shorter, empty, shared with a
    // copy kept elsewhere (as a view keeps one), and values of other types.
    std::vector<DataObject> recycled(size_t(update.tags_size()) + 3);
    QList<QString> kept;
    for (size_t i = 0; i < recycled.size(); ++i) {
        DataObject& row = recycled[i];
        // Lengths run 0, 9, 18, 27 while the kind of value changes with i % 3. The two cycles
        // share no factor, so the first 12 rows cover all their combinations.
        const QString earlier = QString(int(i % 4) * 9, QLatin1Char('x'));
        switch (i % 3) {
        case 0: row.value = QVariant(earlier); break;
        case 1: row.value = QVariant(int(i)); break;
        default: row.value = QVariant(); break;
        }
        // QString shares its buffer on copy, so time and quality of one row point to the same
        // characters until one of them is written.
        row.time = earlier;
        row.quality = earlier;
        row.manualValue = QStringLiteral("manual");
        if (i % 2 == 0) {
            kept << row.value.toString() << row.time;
        }
    }
    // Builds copies from the raw characters, which don't share a buffer with kept. With a plain
    // copy of the list, a write into a shared buffer would change both sides and the last
    // comparison would still pass.
    const QList<QString> keptTexts = [&] {
        QList<QString> deep;
        for (const QString& text : kept)
            deep << QString(text.constData(), text.size());
        return deep;
    }();
    GrpcTagRowWriter().writeAll(update.tags(), recycled);
    ASSERT_EQ(int(recycled.size()), fresh.size());
    for (int i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(recycled[size_t(i)].value.toString(), fresh[i].value.toString()) << i;
        // toString alone would hide a leftover type: rows that held an int or an empty QVariant
        // must now hold a QString.
        EXPECT_EQ(recycled[size_t(i)].value.userType(), int(QMetaType::QString)) << i;
        EXPECT_EQ(recycled[size_t(i)].time, fresh[i].time) << i;
        EXPECT_EQ(recycled[size_t(i)].quality, fresh[i].quality) << i;
        EXPECT_EQ(recycled[size_t(i)].type, fresh[i].type) << i;
        EXPECT_EQ(recycled[size_t(i)].unique, fresh[i].unique) << i;
    }
    EXPECT_EQ(kept, keptTexts) << "a shared text was written over";
}

TEST(GrpcTagConversion, TargetsPutIpv6InBrackets)
{
    // The brackets keep the colons of an IPv6 address apart from the one before the port. A host
    // that already has them doesn't get a second pair.
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("10.0.0.5"), 50051), QStringLiteral("10.0.0.5:50051"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("plc1"), 7), QStringLiteral("plc1:7"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("::1"), 50051), QStringLiteral("[::1]:50051"));
    EXPECT_EQ(GrpcTagProtocol::target(QStringLiteral("[fe80::1]"), 1), QStringLiteral("[fe80::1]:1"));
}

TEST(GrpcTagConversion, UndecodableBytesGiveNoRows)
{
    GrpcTagProtocol source;
    QList<DataObject> rows;
    // A placeholder row that shows whether the list was touched: a failed decode keeps it, while
    // an empty message, which is valid protobuf with no tags, replaces the list with an empty one.
    rows.append(DataObject());
    EXPECT_FALSE(source.convertUpdateBytes(QByteArray("\x0a\x05\x08", 3), rows));
    EXPECT_EQ(rows.size(), 1);
    EXPECT_TRUE(source.convertUpdateBytes(QByteArray(), rows));
    EXPECT_TRUE(rows.isEmpty());
}

struct SetValueCase
{
    const char* type;
    const char* text;
    bool result;
    int kind; // of out; KindUndefined: untouched
    const char* outText;
};

TEST(GrpcTagConversion, SetValueByRowType)
{
    // Range is checked against the row type, so 255 passes for uint8 and 300 doesn't. The
    // resulting kind isn't always the row type: int16 gives KindInt32, whereas int8 keeps its own
    // kind. Numbers and bools allow blanks around them, and a row of type "unknown" takes the text
    // as a string.
    const SetValueCase cases[] = {
        {"int32", "5", true, KindInt32, "5"},
        {"int16", "-7", true, KindInt32, "-7"},
        {"int32", "abc", false, KindUndefined, ""},
        {"uint8", "255", true, KindUInt8, "255"},
        {"uint8", "300", false, KindUndefined, ""},
        {"int8", "200", false, KindUndefined, ""},
        {"int8", "-128", true, KindInt8, "-128"},
        {"uint32", "-1", false, KindUndefined, ""},
        {"uint64", "18446744073709551615", true, KindUInt64, "18446744073709551615"},
        {"int64", " 42 ", true, KindInt64, "42"},
        {"float64", "0.1", true, KindFloat64, "0.1"},
        {"float32", "1.5", true, KindFloat32, "1.5"},
        {"double", "x1", false, KindUndefined, ""},
        {"bool", "TRUE", true, KindBool, "true"},
        {"bool", " 0 ", true, KindBool, "false"},
        {"bool", "yes", false, KindUndefined, ""},
        {"string", "Авто 1", true, KindString, "Авто 1"},
        {"unknown", "abc", true, KindString, "abc"},
        // a row that has had no update yet has no type to convert for
        {"", "5", false, KindUndefined, ""},
    };
    // Holds a row for tag 1 only, so tag 2 below stands for a tag without a row.
    TestDataInterface receiver({1});
    GrpcTagProtocol source;
    ScriptVariant out;
    EXPECT_FALSE(source.setValue(1, QStringLiteral("1"), out)) << "no receiver yet";
    source.setDataInterface(&receiver);
    for (const SetValueCase& c : cases) {
        receiver.setType(1, QString::fromUtf8(c.type));
        // New for each case, so KindUndefined after a failure means that setValue left it alone.
        ScriptVariant value;
        EXPECT_EQ(source.setValue(1, QString::fromUtf8(c.text), value), c.result) << c.type << " " << c.text;
        EXPECT_EQ(int(value.kind), c.kind) << c.type << " " << c.text;
        if (c.kind != KindUndefined) {
            EXPECT_EQ(QString::fromStdString(value.toStdString()), QString::fromUtf8(c.outText)) << c.type;
        }
    }
    receiver.setType(1, QStringLiteral("int32"));
    EXPECT_FALSE(source.setValue(2, QStringLiteral("1"), out)) << "no row for the tag";
    EXPECT_EQ(int(out.kind), int(KindUndefined));
}

TEST(GrpcTagConversion, UpdatesBeforeAReceiverChangeNothing)
{
    GrpcTagProtocol source;
    // requestTags without a connection makes no call and applies nothing
    source.requestTags({1});
    TestDataInterface receiver({1});
    source.setDataInterface(&receiver);
    source.requestTags();
    EXPECT_EQ(receiver.changes, 0);
    EXPECT_FALSE(source.isConnected());
}

} // namespace
