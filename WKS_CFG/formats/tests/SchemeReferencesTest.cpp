// The references found on the bytes of a scheme file against the record
// readers and writers: the same files read, the same bytes written.
#include "SchemeFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace {

// Packs each value as four bytes, lowest first. The cast to uint32_t comes before the shifts so
// that a negative value is split by its two's complement bits: -2 becomes FE FF FF FF.
QByteArray ints(std::initializer_list<int32_t> values)
{
    QByteArray out;
    for (const int32_t value : values) {
        const auto v = uint32_t(value);
        const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
        out.append(b, 4);
    }
    return out;
}

// The count in front is in bytes: "a.k1" gives 4 0 0 0 and then its four characters.
QByteArray text(const QByteArray& t)
{
    return ints({int32_t(t.size())}) + t;
}

// Every third reference kept, the others replaced by an empty or a longer text.
QByteArray replacement(int k)
{
    return k % 3 == 1 ? QByteArray() : "R" + QByteArray::number(k) + "\xe9";
}

// The counter runs on over all the lists of a file, so a reference has the same number here as its
// index in throughReferences(). If it restarted with each list, the two ways would replace
// different references.
void replaceAll(QStringList& refs, int* k)
{
    for (QString& ref : refs) {
        if (*k % 3 != 0)
            ref = QString::fromLatin1(replacement(*k));
        ++*k;
    }
}

// The records' way: read, replace, write. Null when the file is not read.
QByteArray throughRecords(bool slot, const QByteArray& bytes)
{
    int k = 0;
    if (slot) {
        SlotFile file;
        if (!readSlotFile(bytes, &file))
            return QByteArray();
        for (SlotRecord& r : file.records)
            replaceAll(r.refs, &k);
        return writeSlotFile(file);
    }
    TcFile file;
    if (!readTcFile(bytes, &file))
        return QByteArray();
    for (TcRecord& r : file.records)
        for (TcItem& item : r.items)
            replaceAll(item.refs, &k);
    return writeTcFile(file);
}

// The other way: the references are numbered by their index and replaced in place by the same
// rule. A refused file must also leave no references behind.
QByteArray throughReferences(bool slot, const QByteArray& bytes)
{
    SchemeReferences refs;
    if (!(slot ? findSlotReferences(bytes, &refs) : findTcReferences(bytes, &refs))) {
        EXPECT_EQ(refs.size(), 0);
        return QByteArray();
    }
    for (int k = 0; k < refs.size(); ++k)
        if (k % 3 != 0) {
            const QByteArray r = replacement(k);
            refs.replace(k, QLatin1String(r.constData(), r.size()));
        }
    return refs.rewritten();
}

TEST(SchemeReferences, AgreeWithTheRecordsOnEveryFileAndEveryCut)
{
    // Record A is the head 1 -2 3 4, a pair count of -1, kind 7 with argument 8, and a reference
    // count of -2; both negative counts stand for empty lists. Record B has two pairs and kind -3,
    // which brings two more values, 11 and 12, before its four references.
    const QByteArray slotRecordA = ints({1, -2, 3, 4, -1, 7, 8, -2});
    const QByteArray slotRecordB = ints({0, 0, 0, 0, 2, 5, 6, -7, 8, -3, 1, 11, 12, 4}) + text("a.k1") + text("")
                                   + text("\xff.b.c") + text("0");
    // Three items: one with reference count -1 and tail 9 9, one with two references and tail 3
    // -4, one with no references and tail 0 0.
    const QByteArray tcRecordA = ints({1, -1}) + text("caf\xe9") + ints({3, -1, 9, 9, 2}) + text("x.y") + text("")
                                 + ints({3, -4, 0, 0, 0});
    const QByteArray tcRecordB = ints({0, 0, 0, 0});
    const struct
    {
        const char* name;
        bool slot;
        QByteArray bytes;
    } cases[] = {
        {"slots", true, "SCHEME\r\n" + ints({2}) + slotRecordA + slotRecordB + "tail"},
        {"slotsNone", true, "S\n" + ints({0})},
        {"slotsKindArgIsNotKind", true, "\n" + ints({1, 0, 0, 0, 0, 0, 1, -3, 1}) + text("q")},
        {"slotsNoLineFeed", true, "S" + ints({0})},
        {"tc", false, "TC\n" + ints({-123456, 2}) + tcRecordA + tcRecordB + "\x01\x02"},
        {"tcNone", false, "\n" + ints({5, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = throughRecords(c.slot, c.bytes);
        EXPECT_EQ(throughReferences(c.slot, c.bytes), whole);
        // Two refusals would also compare equal, so this pins down that only the file without a
        // line feed is refused.
        EXPECT_EQ(whole.isNull(), QByteArray(c.name).endsWith("NoLineFeed"));
        // Every shorter file: read or refused alike, and alike written.
        for (int cut = 0; cut < c.bytes.size(); ++cut) {
            const QByteArray part = c.bytes.left(cut);
            ASSERT_EQ(throughReferences(c.slot, part), throughRecords(c.slot, part)) << "cut " << cut;
        }
    }
}

} // namespace
