// Binary (UBJSON) form of a document.
#include "ExtQVariant.h"
#include "ExtQVariantMembers.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Encodes a whole tree into bytes, which writeUbjson then hands to the stream in one go. The byte
// order is fixed at construction and applies to every multi-byte number, long counts included.
class UbjsonWriter
{
public:
    explicit UbjsonWriter(bool bigEndian)
        : big(bigEndian)
    {
    }

    void node(const ExtQVariant& n);
    QByteArray bytes;

private:
    void marker(char m) { bytes.append(m); }

    // Copies the value in host order and reverses it for big endian, which presumes a
    // little-endian host. T sets the width on the wire, so callers spell it out instead of letting
    // it be deduced.
    template <typename T>
    void number(T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (big)
            std::reverse(raw, raw + sizeof(T));
        bytes.append(raw, int(sizeof(T)));
    }

    // 'x' with one byte below 254, 'X' with four bytes from there on.
    void counted(char shortMarker, char longMarker, int count)
    {
        // 253 members give 'o' and the byte FD; 254 give 'O' and, in big endian, 00 00 00 FE.
        if (count < 254) {
            const char head[] = {shortMarker, char(static_cast<unsigned char>(count))};
            bytes.append(head, 2);
        } else {
            marker(longMarker);
            number<qint32>(count);
        }
    }

    void string(const QString& text)
    {
        // Most keys and texts are ASCII: their UTF-8 is their code units.
        const int size = text.size();
        if (size < 254) {
            const QChar* units = text.constData();
            int i = 0;
            while (i < size && units[i].unicode() < 0x80)
                ++i;
            if (i == size) {
                // The length includes the closing zero byte: "abc" is 's', 4, the three letters,
                // 0. With 253 characters the count is 254, so the long form is used.
                counted('s', 'S', size + 1);
                // Taken after counted has put its head in, so the text lands behind the head.
                const int at = bytes.size();
                bytes.resize(at + size + 1);
                char* out = bytes.data() + at;
                for (i = 0; i < size; ++i)
                    out[i] = char(units[i].unicode());
                out[size] = '\0';
                return;
            }
        }
        // The length must count UTF-8 bytes, not characters, so the text is converted before the
        // head is written.
        const QByteArray utf8 = text.toUtf8();
        counted('s', 'S', utf8.size() + 1);
        bytes.append(utf8);
        bytes.append('\0');
    }

    void scalar(const QVariant& v, int hint);

    bool big;
};

// Integer types whose values a double does not always hold exactly.
bool isWideInteger(const QVariant& v)
{
    const int type = v.userType();
    return type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Long
        || type == QMetaType::ULong;
}

// Hint 0 lets the value choose its own form; the other hints tested here force one. The tests run
// in order and the first that matches writes exactly one value.
void UbjsonWriter::scalar(const QVariant& v, int h)
{
    // A bool hint makes every value a bool, an empty one false: the runtime
    // reads such fields as bools.
    if (v.userType() == QMetaType::Bool || h == 1) {
        marker(v.toBool() ? 'T' : 'F');
        return;
    }
    // Comes after the bool test, so an invalid value under hint 1 is 'F' and under any other hint
    // 'Z'.
    if (!v.isValid() || v.isNull()) {
        marker('Z');
        return;
    }
    bool isDouble = false;
    bool isInt = false;
    double d = 0;
    if (h == 0) {
        // A text that reads as a number counts as one too: "12" without a hint is written as the
        // double 12.
        d = v.toDouble(&isDouble);
        if (!isDouble)
            v.toInt(&isInt);
    }
    if (h == 0 && isDouble && isWideInteger(v)) {
        // Beyond 2^53 a double loses bits: such values keep all 64 of them.
        const qint64 exact = qint64(1) << 53;
        const int type = v.userType();
        if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
            const quint64 u = v.toULongLong();
            // 2^53 itself still goes out as a double, 2^53 + 1 as 'L'. Values above LLONG_MAX do
            // not fit the signed 'L' and fall through to the double below.
            if (u > quint64(exact) && u <= quint64(LLONG_MAX)) {
                marker('L');
                number<qint64>(qint64(u));
                return;
            }
        } else {
            const qint64 ll = v.toLongLong();
            if (ll > exact || ll < -exact) {
                marker('L');
                number<qint64>(ll);
                return;
            }
        }
    }
    if ((h == 0 && isDouble) || h == 7 || h == 8) {
        // With hint 7 or 8 the value has not been converted yet, as the reading above is for hint
        // 0 only.
        if (h != 0)
            d = v.toDouble();
        if (h == 7) {
            marker('d');
            number<float>(float(d));
        } else {
            marker('D');
            number<double>(d);
        }
        return;
    }
    if (h == 0 && isInt) {
        marker('I');
        number<qint32>(v.toInt());
        return;
    }
    if (h == 4) {
        marker('I');
        number<qint32>(v.toInt());
        return;
    }
    if (h == 5) {
        const qlonglong ll = v.toLongLong();
        // The width follows the value: 2147483647 is written as 'I', 2147483648 as 'L'.
        if (ll >= INT32_MIN && ll <= INT32_MAX) {
            marker('I');
            number<qint32>(qint32(ll));
        } else {
            marker('L');
            number<qint64>(ll);
        }
        return;
    }
    if (h == 3) {
        marker('i');
        // Keeps the low 16 bits instead of clamping: 65535 is stored as -1 and 70000 as 4464.
        number<qint16>(qint16(quint16(uint(v.toInt()) & 0xFFFF)));
        return;
    }
    if (h == 2) {
        marker('B');
        // Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255.
        bytes.append(char(static_cast<unsigned char>(uint(v.toInt()) & 0xFF)));
        return;
    }
    // Reached by texts without a hint that are not numbers, and by values whose hint has no case
    // above.
    string(v.toString());
}

// Calls itself for each child. A map or list states its count first, so exactly that many values
// must follow.
void UbjsonWriter::node(const ExtQVariant& n)
{
    switch (n.kind) {
    case ExtQVariant::Map: {
        // Count and write the same members: keyOrder without repeats, each
        // key present in the map. Keys are always strings.
        WrittenMembers members;
        writtenMembers(n, members);
        counted('o', 'O', members.size());
        for (const WrittenMember& member : members) {
            if (member.key->isNull())
                string(QStringLiteral(""));
            else
                string(*member.key);
            node(*member.value);
        }
        return;
    }
    case ExtQVariant::List:
        counted('a', 'A', n.itemList.size());
        for (const ExtQVariant& item : n.itemList)
            node(item);
        return;
    case ExtQVariant::Scalar:
        scalar(n.scalar, n.valueHint);
        return;
    default:
        marker('Z'); // a value for every counted slot
        return;
    }
}

} // namespace

QDataStream& ExtQVariant::writeUbjson(QDataStream& stream) const
{
    UbjsonWriter writer(stream.byteOrder() == QDataStream::BigEndian);
    writer.node(*this);
    // Raw, so the stream adds no length prefix of its own. A failed write shows only in the
    // stream's status, which writeToDevice checks.
    stream.writeRawData(writer.bytes.constData(), writer.bytes.size());
    return stream;
}
