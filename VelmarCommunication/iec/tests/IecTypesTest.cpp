// Element records, time stamps, the type library and the ASDU builder.

#include "IecTestSupport.h"

#include <CLoop.h>
#include <CTimeStamp.h>
#include <CTypeLibrary.h>
#include <IecElements.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace iec;
using namespace iec::iec101;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer is four bytes longer than the record and filled with 0xEE, so a write past `size`
// changes a guard byte and the comparison fails.
template <typename Record>
Bytes written(const Record &r, int size)
{
    Bytes out(size + 4, 0xEE);
    r.write(out.data());
    return out;
}

} // namespace

TEST(IecElements, ByteExamples)
{
    TC_SE_Base se;
    se.value = -1;
    // -1 is FF FF in 16 bits, then comes the qualifier octet, still 0; the four EE are the
    // untouched guard.
    EXPECT_EQ(written(se, 3), (Bytes{0xFF, 0xFF, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}));

    // Low byte first: 00 80 is 0x8000, which is -32768 as a signed 16-bit value. Reading it as
    // unsigned would give 32768.
    const std::uint8_t me[] = {0x00, 0x80, 0x11};
    TM_ME_SBase m;
    m.read(me);
    EXPECT_EQ(m.value, -32768);

    const std::uint8_t cs[] = {1, 2, 3, 4, 5, 6, 7};
    TTC_CS_NA c;
    c.read(cs);
    EXPECT_EQ(written(c, 7), (Bytes{1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE}));

    // The counter is 0x00000201 = 513. The last octet 0x25 is 0010 0101: the low five bits give
    // sequence 5, bit 5 is CY, and bits 6 (CA) and 7 (IV) are clear.
    const std::uint8_t it[] = {0x01, 0x02, 0x00, 0x00, 0x25};
    TM_IT_Base i;
    i.read(it);
    EXPECT_EQ(i.counter, 513u);
    EXPECT_EQ(i.sequence(), 5);
    EXPECT_TRUE(i.CY());
    EXPECT_FALSE(i.CA());
    EXPECT_FALSE(i.IV());
}

TEST(IecElements, FieldSettersMaskToWidth)
{
    TC_SC_Base sc;
    // 0xFF is cut to 0x1F and shifted by two to 0x7C; SCS in bit 0 makes it 0x7D. Setting QU back
    // to 0 must clear only its own bits, which leaves 0x01.
    sc.setQU(0xFF); // 5 bits only
    sc.setSCS(true);
    EXPECT_EQ(sc.octet, 0x7D);
    sc.setQU(0);
    EXPECT_EQ(sc.octet, 0x01);
    TC_DC_Base dc;
    // 7 is cut to the two bits of DCS, giving 3; SE is bit 7, so the octet is 0x83 and the bits
    // between stay 0.
    dc.setDCS(7);
    dc.setSE(true);
    EXPECT_EQ(dc.octet, 0x83);
    TM_ME_SFBase f;
    f.value = 1.5f;
    f.setOV(true);
    f.setIV(true);
    // 1.5f is 0x3FC00000, sent low byte first. OV is bit 0 and IV bit 7 of the quality octet,
    // together 0x81.
    EXPECT_EQ(written(f, 5), (Bytes{0x00, 0x00, 0xC0, 0x3F, 0x81, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Layouts and accessors of the four forms, one row per form.
struct StampCase
{
    // The form number is also the number of octets. A field that the form does not carry is
    // expected as -1, and a missing IV or SU flag as false.
    int form;
    Bytes bytes;
    int ms, sec, min, hour, day, dow, month, year;
    bool iv, su;
    const char *text;
};

class IecTimeStampLayout : public ::testing::TestWithParam<StampCase>
{
};

// Several octets hold two things: 0x87 is IV (0x80) plus minute 7, 0x85 is SU (0x80) plus hour 5,
// and 0x95 is weekday 4 in the top three bits plus day 21 in the low five.
TEST_P(IecTimeStampLayout, Accessors)
{
    const StampCase &c = GetParam();
    CTimeStamp t;
    t.fromBytes(c.form, c.bytes.data());
    EXPECT_TRUE(t.valid());
    EXPECT_EQ(t.milliseconds(), c.ms);
    EXPECT_EQ(t.seconds(), c.sec);
    EXPECT_EQ(t.minutes(), c.min);
    EXPECT_EQ(t.hours(), c.hour);
    EXPECT_EQ(t.dayOfMonth(), c.day);
    EXPECT_EQ(t.dayOfWeek(), c.dow);
    EXPECT_EQ(t.month(), c.month);
    EXPECT_EQ(t.year(), c.year);
    EXPECT_EQ(t.isInvalid(), c.iv);
    EXPECT_EQ(t.summerTime(), c.su);
    std::ostringstream s;
    t.print(s);
    EXPECT_EQ(s.str(), c.text);
    // Writing the stamp back must give the same octets, flags included, so reading may not drop a
    // bit.
    Bytes out(c.bytes.size(), 0);
    t.write(out.data());
    EXPECT_EQ(out, c.bytes);
}

// 12.345 s = 12345 ms = 0x3039; minute 7; hour 5; 21st, Thursday (4), March, 24.
INSTANTIATE_TEST_SUITE_P(
    Forms, IecTimeStampLayout,
    ::testing::Values(
        StampCase{3, {0x39, 0x30, 0x07}, 345, 12, 7, -1, -1, -1, -1, -1, false, false, "7:12.345"},
        StampCase{3, {0x39, 0x30, 0x87}, 345, 12, 7, -1, -1, -1, -1, -1, true, false, "N/A7:12.345"},
        StampCase{4, {0x39, 0x30, 0x07, 0x85}, 345, 12, 7, 5, -1, -1, -1, -1, false, true, "05:7:12.345"},
        StampCase{5, {0x07, 0x05, 0x95, 0x03, 0x18}, -1, -1, 7, 5, 21, 4, 3, 24, false, false, "21.03.24, 05:07"},
        StampCase{7, {0x39, 0x30, 0x87, 0x05, 0x95, 0x03, 0x18}, 345, 12, 7, 5, 21, 4, 3, 24, true, false,
                  "N/A21.03.24, 05:07:12.345"}));

TEST(IecTimeStamp, FormZeroAndUnknownForms)
{
    CTimeStamp t;
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.minutes(), -1);
    EXPECT_FALSE(t.isInvalid());
    std::ostringstream s;
    t.print(s);
    EXPECT_EQ(s.str(), "N/A");
    const std::uint8_t b[8] = {};
    // An unknown form is remembered but makes the stamp invalid, so valid() has to be asked before
    // the fields are used; form() alone does not tell.
    t.fromBytes(6, b);
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.form(), 6);
    t.now(2);
    EXPECT_FALSE(t.valid());
    // Converting an invalid stamp must not set the invalid flag of the result: that flag stands
    // for IV in a received stamp, not for a missing one.
    const UsecTime u = t.toUsecTime();
    EXPECT_FALSE(u.invalid);
}

namespace {
// setClock() is given a plain function, which cannot carry a value of its own, so the time sits in
// this global. Only one FakeClock can be in force at a time.
std::int64_t g_fakeUtc = 0;
std::int64_t fakeClock()
{
    return g_fakeUtc;
}
// Calendar time to microseconds. std::tm counts years from 1900 and months from 0, so December
// 2026 goes in as 126 and 11.
std::int64_t civilUs(int y, int mo, int d, int h, int mi, int s, int ms)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    UsecTime u;
    u.fromTm(tm, static_cast<unsigned>(ms));
    return u.usec;
}
struct FakeClock
{
    explicit FakeClock(std::int64_t localUs)
    {
        // Takes the zone offset, in seconds, off the wanted local time, so now() shows that local
        // time whatever zone the machine is in.
        g_fakeUtc = localUs - std::int64_t(localTimeZoneBias()) * 1000000;
        CTimeStamp::setClock(&fakeClock);
    }
    // Takes the fake clock out again, so that it does not leak into later tests.
    ~FakeClock() { CTimeStamp::setClock(nullptr); }
};
} // namespace

TEST(IecTimeStamp, NowOnASundayInLocalTime)
{
    FakeClock clock(civilUs(2026, 12, 20, 13, 45, 30, 250)); // a Sunday
    CTimeStamp t;
    t.now(7);
    ASSERT_TRUE(t.valid());
    // Weekdays run from Monday = 1 to Sunday = 7, whereas std::tm has Sunday as 0; only a Sunday
    // shows the difference.
    EXPECT_EQ(t.dayOfWeek(), 7);
    EXPECT_EQ(t.dayOfMonth(), 20);
    EXPECT_EQ(t.month(), 12);
    EXPECT_EQ(t.year(), 26);
    EXPECT_EQ(t.hours(), 13);
    EXPECT_EQ(t.minutes(), 45);
    EXPECT_EQ(t.seconds(), 30);
    EXPECT_EQ(t.milliseconds(), 250);
    EXPECT_FALSE(t.summerTime());
    EXPECT_FALSE(t.isInvalid());
    EXPECT_EQ(t.res1(), 0);
    EXPECT_EQ(t.res2(), 0);
    EXPECT_EQ(t.res3(), 0);
    EXPECT_EQ(t.res4(), 0);
    // The stamp read back gives the same local calendar time.
    EXPECT_EQ(t.toUsecTime().usec, civilUs(2026, 12, 20, 13, 45, 30, 250));
}

// A stamp with just a time of day leaves the date open, and the day that puts it closest to the
// current time wins. At 00:01, a stamp of 23:59 would lie almost 24 hours ahead on the same day
// but only two minutes back on the day before.
TEST(IecTimeStamp, TimeOfDayFormsTakeTheNearestDay)
{
    struct Case
    {
        std::int64_t nowLocal;
        std::uint8_t hour, minute;
        std::int64_t expected;
    } cases[] = {
        // 23:59 seen at 00:01: the previous day.
        {civilUs(2026, 3, 2, 0, 1, 0, 0), 23, 59, civilUs(2026, 3, 1, 23, 59, 0, 0)},
        // 00:01 seen at 23:59: the next day.
        {civilUs(2026, 3, 1, 23, 59, 0, 0), 0, 1, civilUs(2026, 3, 2, 0, 1, 0, 0)},
        // Same day within 12 hours.
        {civilUs(2026, 3, 1, 12, 0, 0, 0), 8, 30, civilUs(2026, 3, 1, 8, 30, 0, 0)},
    };
    for (const Case &c : cases) {
        FakeClock clock(c.nowLocal);
        // Octet order of the form: two for the milliseconds within the minute, then minute, then
        // hour.
        const std::uint8_t b[4] = {0, 0, c.minute, c.hour};
        CTimeStamp t;
        t.fromBytes(4, b);
        EXPECT_EQ(t.toUsecTime().usec, c.expected) << int(c.hour) << ":" << int(c.minute);
    }
}

TEST(IecTimeStamp, FiveByteFormLiesBeforeTheMinute)
{
    const std::uint8_t b[5] = {0x07, 0x05, 0x95, 0x03, 0x18};
    CTimeStamp t;
    t.fromBytes(5, b);
    // The form has no seconds, and the result lies 1.001 s before the full minute: 05:07 becomes
    // 05:06:58.999. That equals counting the absent seconds and milliseconds as the -1 their
    // accessors return.
    EXPECT_EQ(t.toUsecTime().usec, civilUs(2024, 3, 21, 5, 7, 0, 0) - 1001000);
}

// Membership of the 104 library: every type of the table, minus the ones it drops.
TEST(IecTypeLibrary, Library104Membership)
{
    iec104::CTypeLibrary104 lib(nullptr, true, 2, 3);
    iec101::CTypeLibrary101Extended ext(nullptr, true, 2, 3);
    // The extended 101 library must still know these, which shows that the 104 library leaves them
    // out on purpose and not because they are undefined.
    const std::vector<int> dropped = {2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 104, 106};
    const std::vector<int> kept = {1,  3,  5,  7,  9,  11,  13,  15,  20,  21,  30,  31,  32,  33,  34,  35,
                                   36, 37, 38, 39, 40, 45,  46,  47,  48,  49,  50,  51,  58,  59,  60,  61,
                                   62, 63, 64, 70, 100, 101, 102, 103, 105, 107, 110, 111, 112, 113, 120, 121,
                                   122, 123, 124, 125, 126, 136, 139, 144, 145};
    // Counting over all 256 ids catches a type that is in neither list; a type added to the
    // library has to be added to `kept` as well.
    int known = 0;
    for (int id = 0; id < 256; ++id)
        known += lib.type(id) != nullptr;
    EXPECT_EQ(known, int(kept.size()));
    for (int id : dropped) {
        EXPECT_EQ(lib.type(id), nullptr) << id;
        EXPECT_NE(ext.type(id), nullptr) << id;
    }
    // ASSERT, because the lines below dereference types 36, 125 and 1 from this list.
    for (int id : kept)
        ASSERT_NE(lib.type(id), nullptr) << id;
    EXPECT_EQ(lib.type(36)->name, "M_ME_TF");
    EXPECT_EQ(lib.type(36)->timeSize, 7);
    EXPECT_EQ(lib.type(125)->isFixedSize(), false);
    EXPECT_EQ(lib.type(1)->elementClass, typeid(TM_SP_Base).name());
}

struct SizingCase
{
    int typeId;
    // Bit 7 is SQ (one address followed by a run of elements), the low seven bits are the number
    // of elements.
    std::uint8_t vsq;
    int payload; // bytes from the first object address
    bool ok;
    const char *firstLine;
};

class IecSizing : public ::testing::TestWithParam<SizingCase>
{
};

TEST_P(IecSizing, CheckASDUSizing)
{
    const SizingCase &c = GetParam();
    CapturedLog log("sizing", 3);
    iec104::CTypeLibrary104 lib(&log.context, true, 2, 3);
    const CType *t = lib.type(c.typeId);
    ASSERT_NE(t, nullptr);
    // The buffer ends exactly where the payload ends, and that end is what the check compares with
    // the size worked out from type and VSQ.
    Bytes asdu(lib.objectsOffset() + c.payload, 0);
    asdu[0] = static_cast<std::uint8_t>(c.typeId);
    asdu[1] = c.vsq;
    EXPECT_EQ(t->CheckASDUSizing(asdu.data(), lib, asdu.data() + lib.objectsOffset(), asdu.data() + asdu.size()),
              c.ok);
    const auto lines = log.capture->lines();
    if (c.ok) {
        // A matching size must log nothing; a mismatch writes exactly five lines, checked below in
        // their order.
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 5u);
    // Drops the SQ bit: 0x83 and 0x03 both report a count of 3.
    const std::string n = std::to_string(c.vsq & 0x7F);
    const char *expected[] = {c.firstLine, "CheckASDUSizing ObjectAddressSize=3",
                              "CheckASDUSizing ElementSize=", "CheckASDUSizing StructureClassifier.GetCount()=",
                              "CheckASDUSizing GetScadaTimeFormat="};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].first, 3);
        EXPECT_NE(lines[i].second.find(expected[i]), std::string::npos) << lines[i].second;
    }
    EXPECT_NE(lines[2].second.find("ElementSize=" + std::to_string(t->elementSize)), std::string::npos);
    EXPECT_NE(lines[3].second.find("GetCount()=" + n), std::string::npos);
    EXPECT_NE(lines[4].second.find("GetScadaTimeFormat=" + std::to_string(t->timeSize)), std::string::npos);
}

// Type 36 needs 15 octets an object, so two need 30 and 29 fail. The last case has SQ set and ten
// elements in 50 octets, after one address of 3 and with a single 7-octet stamp for them all, 60
// in total.
INSTANTIATE_TEST_SUITE_P(
    Cases, IecSizing,
    ::testing::Values(SizingCase{1, 0x83, 6, true, ""},   // SQ=1, 3 elements: address + 3
                      SizingCase{1, 0x03, 12, true, ""},  // SQ=0: (3 + 1) x 3
                      SizingCase{1, 0x03, 6, false, "CheckASDUSizing size not equal, is not Single Object"},
                      SizingCase{1, 0x83, 12, false, "CheckASDUSizing size not equal, is Single Object"},
                      SizingCase{36, 0x02, 30, true, ""}, // (3 + 5 + 7) x 2
                      SizingCase{36, 0x02, 29, false, "CheckASDUSizing size not equal, is not Single Object"},
                      SizingCase{145, 0x8A, 3 + 50 + 7, true, ""}));

// Type 125 has no fixed element size, so the check must walk from object to object. The first
// takes 3 + 4 + 2 = 9 octets and the second 3 + 4 + 0 = 7, which fills the 16 after the header
// exactly. One octet more leaves a rest, and cutting to 10 ends the data before the first length
// byte at offset 12.
TEST(IecTypeLibrary, PostDataSizing)
{
    iec104::CTypeLibrary104 lib(nullptr, true, 2, 3);
    const CType *t = lib.type(125);
    // SQ=0, two elements: address(3) + 4 bytes with the length byte at 3.
    Bytes a = {125, 0x02, 0, 0, 0, 0, /*obj*/ 1, 0, 0, 9, 9, 9, 2, 0xA, 0xB, /*obj*/ 2, 0, 0, 9, 9, 9, 0};
    EXPECT_TRUE(t->CheckASDUSizing(a.data(), lib, a.data() + 6, a.data() + a.size()));
    a.push_back(0);
    EXPECT_FALSE(t->CheckASDUSizing(a.data(), lib, a.data() + 6, a.data() + a.size()));
    a.resize(10);
    EXPECT_FALSE(t->CheckASDUSizing(a.data(), lib, a.data() + 6, a.data() + a.size()));
}

// The request is reused from step to step, so each one changes only what it needs. A refusal
// returns an empty pointer and a code: 1 for a type the library lacks, 2 for an SQ the type does
// not allow, 5 for a missing time stamp.
TEST(IecTypeLibrary, CreateAsdu)
{
    iec104::CTypeLibrary104 lib(nullptr, true, 2, 3);
    CASDU::Request r;
    int error = -1;
    r.typeId = 2; // not in the 104 library
    EXPECT_FALSE(lib.createASDU(r, error));
    EXPECT_EQ(error, 1);
    r.typeId = 144; // SQ = 1 only
    EXPECT_FALSE(lib.createASDU(r, error));
    EXPECT_EQ(error, 2);
    r.typeId = 58; // carries CP56Time2a
    EXPECT_FALSE(lib.createASDU(r, error));
    EXPECT_EQ(error, 5);

    r.typeId = 100;
    r.cause = 6;
    r.commonAddress = 0x0201;
    r.objectAddress = 0x030201;
    CASDUPtr a = lib.createASDU(r, error);
    ASSERT_TRUE(a);
    EXPECT_EQ(error, 0);
    // Type, VSQ, cause and originator, then 2 octets of common address, 3 of object address and 1
    // for the element make 10. The element is still to be filled in, so only the first 9 are
    // compared below.
    EXPECT_EQ(a->length, 10);
    // Six octets stay free in front of the ASDU for the start, length and control fields of the
    // frame.
    EXPECT_EQ(a->data - a->frameStart(), 6);
    EXPECT_EQ(Bytes(a->data, a->data + 9), (Bytes{100, 0x01, 6, 0, 0x01, 0x02, 0x01, 0x02, 0x03}));
    EXPECT_EQ(a->elementPosition() - a->data, 9);

    iec104::CTypeLibrary104 small(nullptr, false, 1, 1);
    r.typeId = 58;
    // With a stamp in the request, type 58, refused above with code 5, can be built.
    r.time.now(7);
    a = small.createASDU(r, error);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->length, 3 + 1 + 1 + 1 + 7);
    EXPECT_EQ(a->data[3], 0x01); // the common address takes the originator's place
}

// A task without an interval counts as inactive even when created active, and an inactive task
// reports 1000 ms remaining whatever its interval is. A running one counts down and reaches 0 or
// less once overdue.
TEST(IecTask, IntervalZeroAndRemaining)
{
    struct T : CTask
    {
        using CTask::CTask;
        bool Act() override { return true; }
    };
    T idle(0, nullptr, true);
    EXPECT_FALSE(idle.isActive());
    const auto now = Clock::now();
    EXPECT_EQ(idle.remaining(now), 1000);
    T inactive(5000, nullptr, false);
    EXPECT_EQ(inactive.remaining(now), 1000);
    T running(5000, nullptr, true);
    // Leaves up to a second for a slow machine between creation and check. The next line looks 6 s
    // ahead instead of sleeping through the 5 s interval.
    EXPECT_GT(running.remaining(Clock::now()), 4000);
    EXPECT_LE(running.remaining(Clock::now() + std::chrono::seconds(6)), 0);
}
