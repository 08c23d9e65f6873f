/*
 * Turns protobuf tag values into table rows: unique, address, value text, quality text, type name
 * and local time text. Batches go tag by tag through GrpcTagRowWriter::write, which takes the
 * quality and type names from GrpcTagProtocol's static helpers and the clock text from its own
 * time writer. The writer carries the last quality and the last second from tag to tag, so a batch
 * of similar tags rebuilds little text. The name tables are built once and only read afterwards.
 */
#include "GrpcTagRows.h"

#include "GrpcTagProtocol.h"
#include "TagTimeText.h"

#include "ScriptVariantConv.h"

#include <QDebug>

#include <atomic>

namespace proto = velmar::scadaserver::proto;

namespace {

// Literal texts: copies share static data and touch no reference count, so
// the stream thread and the GUI thread never contend on them.
#define TAG_QUALITY(code, name)                                                                              \
    {                                                                                                          \
        code, {                                                                                                \
            QStringLiteral(name), QStringLiteral(name "|TELECONTROL_OK"), QStringLiteral(name "|TELECONTROL_FAIL"), \
                QStringLiteral(name "|TELECONTROL_BUSY")                                                       \
        }                                                                                                      \
    }

struct QualityTexts
{
    int code;
    QString texts[4]; // plain, OK, FAIL, both flags
};

// The pointer stays valid for the life of the process, as the table is static. Null means a code
// without a name, which qualityText then writes as a number.
const QualityTexts* qualityTexts(int code)
{
    static const QualityTexts table[] = {
        TAG_QUALITY(0, "BAD"),
        TAG_QUALITY(4, "CONFIG_ERROR"),
        TAG_QUALITY(8, "NOT_CONNECTED"),
        TAG_QUALITY(12, "DEVICE_FAILURE"),
        TAG_QUALITY(16, "SENSOR_FAILURE"),
        TAG_QUALITY(20, "LAST_KNOWN"),
        TAG_QUALITY(24, "COMM_FAILURE"),
        TAG_QUALITY(28, "OUT_OF_SERVICE"),
        TAG_QUALITY(32, "WAITING_INIT"),
        TAG_QUALITY(64, "UNCERTAIN"),
        TAG_QUALITY(68, "LAST_USABLE"),
        TAG_QUALITY(80, "SENSOR_CAL"),
        TAG_QUALITY(84, "EGU_EXCEEDED"),
        TAG_QUALITY(88, "SUB_NORMAL"),
        TAG_QUALITY(192, "GOOD"),
        TAG_QUALITY(216, "LOCAL_OVERRIDE"),
        TAG_QUALITY(256, "MANUAL_BAD"),
        TAG_QUALITY(448, "MANUAL_GOOD"),
        TAG_QUALITY(512, "OVERFLOW"),
        TAG_QUALITY(1024, "NON_TOPICAL"),
        TAG_QUALITY(2048, "PERSISTENT_WAIT"),
    };
    for (const QualityTexts& entry : table) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

#undef TAG_QUALITY

// Process-wide: the first conversions are logged once for all instances.
std::atomic<int> loggedConversions{0};

} // namespace

QString GrpcTagProtocol::qualityText(int quality)
{
    // The low 13 bits are the code, bits 13 and 14 the two flags; higher bits are dropped. 0x20C0
    // gives code 192 with the first flag, so "GOOD|TELECONTROL_OK".
    const int code = quality & 0x1FFF;
    const bool ok = quality & 0x2000;
    const bool fail = quality & 0x4000;
    // This index must fit the order of both QualityTexts::texts and the suffixes below: both bits
    // set give 3, the BUSY text.
    const int flags = ok && fail ? 3 : fail ? 2 : ok ? 1 : 0;
    if (const QualityTexts* known = qualityTexts(code))
        return known->texts[flags];
    static const char* const suffixes[] = {"", "|TELECONTROL_OK", "|TELECONTROL_FAIL", "|TELECONTROL_BUSY"};
    // Code 5 with only the fail bit becomes "5|TELECONTROL_FAIL".
    return QString::number(code) + QLatin1String(suffixes[flags]);
}

QString GrpcTagProtocol::typeName(int type)
{
    static const QString names[] = {
        QStringLiteral("unknown"), QStringLiteral("bool"),    QStringLiteral("int8"),    QStringLiteral("uint8"),
        QStringLiteral("int16"),   QStringLiteral("uint16"),  QStringLiteral("int32"),   QStringLiteral("uint32"),
        QStringLiteral("int64"),   QStringLiteral("uint64"),  QStringLiteral("float32"), QStringLiteral("float64"),
        QStringLiteral("string")};
    // The position in the array is the type number, so a new type goes at the end. The 13 entries
    // end at 12, "string"; 13 or a negative number gives "unknown".
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return names[0];
    return names[type];
}

QString GrpcTagProtocol::timeText(qint64 timestampUs)
{
    // A writer made for one time reads the zone on each call; batches keep one writer instead.
    GrpcTagRowWriter writer;
    QString text;
    writer.writeTime(timestampUs, text);
    return text;
}

void GrpcTagRowWriter::writeTime(qint64 timestampUs, QString& out)
{
    times.write(timestampUs, out);
}

void GrpcTagRowWriter::write(const proto::TagValue& tag, DataObject& row)
{
    row.unique = tag.unique();
    row.address = tag.address();

    char chars[wireCharsCapacity];
    const int n = protoTagValueChars(tag, chars);
    if (n >= 0) {
        // The cast below is valid only for a variant that holds a QString, so a new row or one
        // with another type gets an empty string first.
        if (row.value.userType() != QMetaType::QString)
            row.value = QVariant(QString());
        // data() of a variant holding a string is the string itself.
        assignLatin1(*static_cast<QString*>(row.value.data()), chars, n);
    } else {
        // A negative count means the buffer was not used for this value; its text is then built as
        // a string of its own.
        row.value = QVariant(QString::fromStdString(protoTagValueText(tag)));
    }

    const int quality = tag.quality();
    // The flag is needed because the initial 0 is itself a quality: without it a first tag of
    // quality 0 would show an empty text instead of "BAD".
    if (!qualityCached || quality != cachedQuality) {
        qualityCached = true;
        cachedQuality = quality;
        cachedQualityText = GrpcTagProtocol::qualityText(quality);
    }
    row.quality = cachedQualityText;
    row.type = GrpcTagProtocol::typeName(tag.type());
    // Relaxed order is enough, as the counter guards no other data. Once it has reached 20 it is
    // no longer incremented, so it cannot overflow.
    if (loggedConversions.load(std::memory_order_relaxed) < 20) {
        loggedConversions.fetch_add(1, std::memory_order_relaxed);
        qDebug().nospace() << "[GrpcTagProtocol] unique=" << tag.unique() << " ts_us=" << tag.timestamp_us();
    }
    writeTime(tag.timestamp_us(), row.time);
}

void GrpcTagRowWriter::writeAll(const google::protobuf::RepeatedPtrField<proto::TagValue>& tags,
                                std::vector<DataObject>& rows)
{
    // Rows that stay keep their strings for write() to reuse. The iterator is taken after the
    // resize, which may move the rows.
    rows.resize(size_t(tags.size()));
    auto row = rows.begin();
    for (const proto::TagValue& tag : tags)
        write(tag, *row++);
}

QList<DataObject> grpcTagRows(const google::protobuf::RepeatedPtrField<proto::TagValue>& tags)
{
    GrpcTagRowWriter writer;
    QList<DataObject> rows;
    rows.reserve(tags.size());
    for (const proto::TagValue& tag : tags) {
        // A new row for each tag: the copy in the list shares its texts, so a row used again would
        // have to detach from them anyway.
        DataObject row;
        writer.write(tag, row);
        rows.append(row);
    }
    return rows;
}
