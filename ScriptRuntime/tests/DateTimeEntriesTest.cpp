/*
 * Checks the date and time entries that scripts call, against fixed tables, the system clocks and
 * two Python reference scripts run as child processes. A time is an unsigned 64-bit count of
 * microseconds since 1970 in UTC, and Fields carries its calendar parts between the entries and
 * the expectations. TimeEntries looks the entries up by name, and the helpers expectUtcCalendar
 * and expectLocalClockReadsBack are shared by the plain tests and the DateTimeZone ones. The plain
 * tests run in the process's own zone or set one per case, while the DateTimeZone tests skip
 * unless TZ names a zone. Random samples are seeded from the clock, and the seed is put in the
 * trace so that a failing run can be repeated.
 */
#include "EntryTable.h"

#include "ChildProcess.h"

#include "entries/ScriptMemory.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"
#include "ZoneGuard.h"

#include "ScriptVariant.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QString kCalendarReference = QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/calendar_reference.py");
const QString kLocalTimeReference =
    QStringLiteral(SCADA_SOURCE_DIR "/ScriptRuntime/tests/peers/local_time_reference.py");

using U32 = std::uint32_t;
using U64 = std::uint64_t;
using FieldsEntry = void(U32*, U32*, U32*, U32*, U32*, U32*, U32*);
using UnpackEntry = void(U64, U32*, U32*, U32*, U32*, U32*, U32*, U32*);
using MktimeEntry = U64(U32, U32, U32, U32, U32, U32, U32);
using ToStringEntry = char*(U64, bool, bool);

// Members stand in the order in which the entries take them, so the case tables can list them in
// braces. They are unsigned like the entry arguments, which lets a case hold 0xFFFFFFFF.
struct Fields
{
    U32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;

    bool operator==(const Fields& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute
            && second == o.second && millisecond == o.millisecond;
    }
};

// GoogleTest finds this operator when it prints Fields in a failure or through PrintToString.
// Seven numbers of up to ten digits, six separators and the end byte need 77 bytes, so the buffer
// of 80 holds even out-of-range fields.
std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    char text[80];
    std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u.%u", f.year, f.month, f.day, f.hour, f.minute, f.second,
                  f.millisecond);
    return out << text;
}

struct TimeEntries
{
    // Must stay the first member: members are initialised in the order of declaration, and each
    // pointer below is looked up through the table.
    EntryTable table;
    U64 (*now)() = table.get<U64()>("now");
    U64 (*tick)() = table.get<U64()>("gettickcount");
    double (*secondsBetween)(U64, U64) = table.get<double(U64, U64)>("secondsbetween");
    MktimeEntry* mktime = table.get<MktimeEntry>("mktime");
    FieldsEntry* nowDateGmt = table.get<FieldsEntry>("nowdategmt");
    FieldsEntry* nowDateGmtLocal = table.get<FieldsEntry>("nowdategmt_local");
    U64 (*toLocal)(U64) = table.get<U64(U64)>("converttolocal");
    UnpackEntry* unpackEntry = table.get<UnpackEntry>("unpackdatetime");
    ToStringEntry* toString = table.get<ToStringEntry>("datetimetostring");
    void (*msleep)(std::int32_t) = table.get<void(std::int32_t)>("msleep");

    Fields unpack(U64 time) const
    {
        Fields f;
        unpackEntry(time, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.millisecond);
        return f;
    }
    // Reads the fields as local time in the process's current zone and gives the UTC instant, or 0
    // when they name no time.
    U64 make(const Fields& f) const
    {
        return mktime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
    }
    std::string text(U64 time, bool printMs = true, bool printDate = true) const
    {
        const char* t = toString(time, printMs, printDate);
        // A null result becomes a visible text, since building a std::string from a null pointer
        // is undefined.
        return t ? std::string(t) : std::string("(null)");
    }
};

ProcessOutcome runPython(const QStringList& arguments)
{
    return runProcess(QStringLiteral(SCADA_PYTHON), arguments);
}

// Reverses the printed form. Leading zeros are read as decimal, and the part after the dot is a
// whole number, so it needs its three digits: ".250" is 250 ms, but ".5" would be 5 ms. Parts that
// do not match stay 0.
Fields fieldsOfText(const std::string& text)
{
    Fields f;
    std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u.%u", &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                &f.millisecond);
    return f;
}

// Calendar fields and text of times across years 1 to 9999, both sides of
// 1970, read with no zone conversion whatever the process's zone is.
void expectUtcCalendar(const TimeEntries& e)
{
    const unsigned seed = unsigned(std::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ProcessOutcome ref =
        runPython({kCalendarReference, QStringLiteral("utc"), QString::number(seed), QStringLiteral("300")});
    ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
    std::istringstream lines(ref.out.toStdString());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        long long usec = 0;
        Fields want;
        int weekday = 0, yearday = 0;
        in >> usec >> want.year >> want.month >> want.day >> want.hour >> want.minute >> want.second
            >> want.millisecond >> weekday >> yearday;
        SCOPED_TRACE(line);
        // Times before 1970 arrive as negative numbers and wrap: -1 becomes 2^64 - 1, which the
        // entries must still read as the last microsecond of 1969.
        const U64 time = static_cast<U64>(usec);
        EXPECT_EQ(e.unpack(time), want);
        char text[64];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", want.year, want.month, want.day,
                      want.hour, want.minute, want.second, want.millisecond);
        EXPECT_EQ(e.text(time), text);
        ++count;
    }
    // Without this a script that printed too little, yet ended with status 0, would pass with few
    // or no comparisons. The number belongs to the 300 passed above and must change along with it.
    EXPECT_EQ(count, 312);
}

// The local clock's fields name the instant now() reads around them (or the
// later reading of a daylight-saving fold, which mktime takes as the earlier).
void expectLocalClockReadsBack(const TimeEntries& e, FieldsEntry* entry)
{
    // The entry reads the clock somewhere between the two now() calls. Both bounds are cut to
    // whole milliseconds just as the fields are, so a reading within the same millisecond as the
    // first call still gives made equal to before, not less.
    const U64 before = e.now();
    Fields f;
    entry(&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.millisecond);
    const U64 after = e.now();
    SCOPED_TRACE(::testing::PrintToString(f));
    // Catches an entry that leaves the fields at zero or starts from 1970.
    EXPECT_GE(f.year, 2020u);
    const U64 made = e.make(f);
    const U64 hour = U64(3600) * 1000000;
    const bool inside = made >= before && made <= after;
    // In the repeated hour the clock may be on its second pass while mktime answers for the first.
    // On 2021-10-31 in Berlin the second 02:30 is 1635643800 s and mktime gives 1635640200 s,
    // exactly the 3600 s added here.
    const bool foldEarlier = made + hour >= before && made + hour <= after;
    EXPECT_TRUE(inside || foldEarlier) << made << " not in [" << before << ", " << after << "]";
}

TEST(DateTimeEntries, DateTimeToStringForms)
{
    struct Case
    {
        U64 time;
        bool printMs;
        bool printDate;
        const char* want;
    };
    // Parts of a millisecond are cut, not rounded: 1500 us prints .001 and 999999 us prints .999.
    // The cut goes downwards before 1970 as well, so -1 us is 23:59:59.999 of the day before;
    // cutting towards zero would print 1970-01-01 00:00:00.000.
    const Case cases[] = {
        {0, true, true, "1970-01-01 00:00:00.000"},
        {0, false, false, "00:00:00"},
        {0, false, true, "1970-01-01 00:00:00"},
        {1500, true, false, "00:00:00.001"},
        {1500, true, true, "1970-01-01 00:00:00.001"},
        {999999, true, false, "00:00:00.999"},
        {1709208000250000ULL, true, true, "2024-02-29 12:00:00.250"},
        {1709208000250000ULL, false, true, "2024-02-29 12:00:00"},
        {86399999999ULL, true, false, "23:59:59.999"},
        {253402300799999999ULL, true, true, "9999-12-31 23:59:59.999"},
        // Times before 1970 wrap around the unsigned count.
        {std::numeric_limits<U64>::max(), true, true, "1969-12-31 23:59:59.999"},
        {U64(-1000000LL), false, true, "1969-12-31 23:59:59"},
    };
    TimeEntries e;
    ASSERT_NE(e.toString, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " " + std::to_string(c.printMs) + std::to_string(c.printDate));
        EXPECT_EQ(e.text(c.time, c.printMs, c.printDate), c.want);
    }
}

TEST(DateTimeEntries, DateTimeToStringGivesAScriptText)
{
    TimeEntries e;
    ASSERT_NE(e.toString, nullptr);
    const std::size_t blocks = ScriptMemory::scriptBlockCount();
    const char* first = e.toString(0, true, true);
    const char* second = e.toString(0, true, true);
    // Each call must hand out its own script memory block, even for equal input. The first text is
    // compared only after the second call, so a buffer shared between calls would show up.
    EXPECT_NE(first, second);
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), blocks + 2);
    EXPECT_STREQ(first, "1970-01-01 00:00:00.000");
}

TEST(DateTimeEntries, UnpackAndTextFollowTheCalendar)
{
    TimeEntries e;
    ASSERT_TRUE(e.unpackEntry && e.toString);
    expectUtcCalendar(e);
}

TEST(DateTimeEntries, SecondsBetweenIsTheUnsignedDifference)
{
    struct Case
    {
        U64 from;
        U64 to;
        double want;
    };
    // The subtraction wraps modulo 2^64 before it is turned into seconds. From 3500000 to 1000000
    // is 2^64 - 2500000 us, about 18446744073707.05 s, where a signed difference would give -2.5.
    const Case cases[] = {
        {1000000, 3500000, 2.5},
        {5, 5, 0.0},
        {0, 1, 1e-6},
        {3500000, 1000000, 18446744073707.0516},
        {1, 0, 18446744073709.551615},
    };
    TimeEntries e;
    ASSERT_NE(e.secondsBetween, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_DOUBLE_EQ(e.secondsBetween(c.from, c.to), c.want);
    }
    EXPECT_GT(e.secondsBetween(3500000, 1000000), 1.8e13);
}

TEST(DateTimeEntries, NowIsTheSystemClockInWholeMilliseconds)
{
    TimeEntries e;
    ASSERT_TRUE(e.now && e.unpackEntry);
    // The bounds are whole milliseconds scaled to microseconds, the same grain as now(), so
    // equality at either end is a valid result.
    const U64 before = U64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    const U64 now = e.now();
    const U64 after = U64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    EXPECT_EQ(now % 1000, 0u);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);

    // Unpacked without a zone: the UTC date and time.
    const Fields f = e.unpack(now);
    const QDateTime utc(QDate(int(f.year), int(f.month), int(f.day)),
                        QTime(int(f.hour), int(f.minute), int(f.second), int(f.millisecond)), Qt::UTC);
    EXPECT_EQ(U64(utc.toMSecsSinceEpoch()) * 1000, now);
}

TEST(DateTimeEntries, GetTickCountIsMonotonicMilliseconds)
{
    TimeEntries e;
    ASSERT_NE(e.tick, nullptr);
    // Reads the same kind of count straight from the system. Bracketing the entry with it shows
    // that both count from the same starting point, not merely that the entry rises.
    const auto monotonicMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return U64(ts.tv_sec) * 1000 + U64(ts.tv_nsec) / 1000000;
    };
    const U64 before = monotonicMs();
    U64 last = e.tick();
    EXPECT_GE(last, before);
    for (int i = 0; i < 200000; ++i) {
        const U64 t = e.tick();
        // Many calls fall within one millisecond and return the same count, so equal neighbours
        // are allowed and only a step back fails.
        ASSERT_GE(t, last);
        last = t;
    }
    EXPECT_LE(last, monotonicMs());
}

TEST(DateTimeEntries, MsleepWaitsByTheTickCount)
{
    TimeEntries e;
    ASSERT_TRUE(e.tick && e.msleep);
    U64 start = e.tick();
    e.msleep(100);
    // Both readings are cut to whole milliseconds, which cannot make a full wait look short: from
    // 5.9 to 105.9 reads as 5 and 105, still 100.
    EXPECT_GE(e.tick() - start, 100u);

    // Nothing to wait for: back at once (a wait read as unsigned would not
    // come back at all).
    for (std::int32_t ms : {0, -1, -100000, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(ms);
        start = e.tick();
        e.msleep(ms);
        // The limit leaves room for a busy machine, yet is far below the 100 s that -100000 would
        // take if its sign were dropped.
        EXPECT_LT(e.tick() - start, 1000u);
    }
}

TEST(DateTimeEntries, MktimeOfFieldsThatNameNoTimeIsZero)
{
    // Each row has one field out of range and the rest valid, so a zero result can be put down to
    // that field. The C library's mktime would carry the excess over, turning 32 January into 1
    // February; this entry must refuse it. 29 February 2023 and 31 April need the month's real
    // length, and 0xFFFFFFFF must not pass as -1.
    const Fields invalid[] = {
        {2024, 0, 1, 0, 0, 0, 0},      {2024, 13, 1, 0, 0, 0, 0},      {2024, 1, 0, 0, 0, 0, 0},
        {2024, 1, 32, 0, 0, 0, 0},     {2023, 2, 29, 0, 0, 0, 0},      {2024, 4, 31, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0},     {2024, 1, 1, 0, 60, 0, 0},      {2024, 1, 1, 0, 0, 60, 0},
        {2024, 1, 1, 0, 0, 0, 1000},   {0, 1, 1, 0, 0, 0, 0},          {0xFFFFFFFFu, 1, 1, 0, 0, 0, 0},
        {0x80000000u, 1, 1, 0, 0, 0, 0}, {2024, 0xFFFFFFFFu, 1, 0, 0, 0, 0}, {2024, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
        {2024, 1, 1, 0, 0, 0, 0xFFFFFFFFu},
    };
    TimeEntries e;
    ASSERT_NE(e.mktime, nullptr);
    for (const Fields& f : invalid) {
        SCOPED_TRACE(::testing::PrintToString(f));
        EXPECT_EQ(e.make(f), 0u);
    }
    // The last moments of a valid field range do form a time.
    for (const Fields& f : {Fields{2024, 2, 29, 23, 59, 59, 999}, Fields{2023, 12, 31, 12, 0, 0, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(f));
        EXPECT_NE(e.make(f), 0u);
        EXPECT_EQ(e.make(f) % 1000, 0u);
    }
}

TEST(DateTimeEntries, LocalClockFieldsReadBackThroughMktime)
{
    TimeEntries e;
    ASSERT_TRUE(e.now && e.mktime && e.nowDateGmt && e.nowDateGmtLocal);
    // Both entries are held to local time, whatever their names suggest, because mktime reads
    // fields as local.
    expectLocalClockReadsBack(e, e.nowDateGmt);
    expectLocalClockReadsBack(e, e.nowDateGmtLocal);
}

// The configurator's own mktime (scripts tested there) and the compiled programs' entry read local
// fields by one rule, also where a clock change skips or repeats them.
TEST(DateTimeEntries, MktimeOfHostAndRuntimeAgreeAcrossClockChanges)
{
    struct Case
    {
        const char* zone;
        Fields fields;
        long long usec; // a skipped time: the offset before the change; a repeated one: the earlier
    };
    // In Berlin 02:30 on 2021-03-28 does not exist. Read with the old offset of +1 it is 01:30
    // UTC, 1616895000 s, which lies after the 1616893200 s of 03:00, so results need not rise with
    // the fields. The repeated 02:30 on 2021-10-31 takes +2, the first pass, and is 00:30 UTC. The
    // last row names no date and must give 0 from both sides.
    const Case cases[] = {
        {"Europe/Berlin", {2021, 3, 28, 2, 30, 0, 250}, 1616895000250000LL},  // skipped
        {"Europe/Berlin", {2021, 3, 28, 1, 59, 59, 999}, 1616893199999000LL},
        {"Europe/Berlin", {2021, 3, 28, 3, 0, 0, 0}, 1616893200000000LL},
        {"Europe/Berlin", {2021, 10, 31, 2, 30, 0, 0}, 1635640200000000LL},   // repeated
        {"Europe/Berlin", {2021, 10, 31, 3, 0, 0, 0}, 1635645600000000LL},
        {"Europe/Berlin", {1980, 4, 6, 2, 0, 0, 0}, 323830800000000LL},       // skipped
        {"Europe/Berlin", {1945, 5, 24, 2, 30, 0, 0}, -776561400000000LL},    // skipped (double summer time)
        {"Europe/Berlin", {2024, 6, 1, 12, 0, 0, 0}, 1717236000000000LL},
        {"Europe/Moscow", {2011, 3, 27, 2, 30, 0, 0}, 1301182200000000LL},    // skipped, no summer time after
        {"Europe/Moscow", {2011, 3, 27, 3, 0, 0, 0}, 1301180400000000LL},
        {"Europe/Moscow", {2014, 10, 26, 1, 30, 0, 0}, 1414272600000000LL},   // repeated: +4 then +3
        {"Europe/Moscow", {2014, 10, 26, 0, 59, 59, 999}, 1414270799999000LL},
        {"Europe/Moscow", {1981, 4, 1, 0, 30, 0, 0}, 354922200000000LL},      // skipped at midnight
        {"Europe/Moscow", {1991, 3, 31, 2, 30, 0, 0}, 670375800000000LL},
        {"Europe/Moscow", {1992, 1, 19, 1, 30, 0, 0}, 695777400000000LL},
        {"Europe/Moscow", {1919, 7, 1, 0, 30, 0, 0}, -1593835279000000LL},    // +4:31:19
        {"Europe/Moscow", {2024, 1, 1, 3, 0, 0, 250}, 1704067200250000LL},
        {"Europe/Moscow", {2024, 2, 30, 3, 0, 0, 0}, 0},
    };
    TimeEntries e;
    ASSERT_NE(e.mktime, nullptr);
    ExternalRegistry registry;
    // The entry goes in with its name alone, before registration, because registration is what
    // binds a function to it. The host side is then called through that function.
    FunctionEntry entry;
    entry.name = "mktime";
    registry.functions.push_back(entry);
    registerStandardFunctions(&registry);
    ASSERT_TRUE(registry.functions.front().bound);
    const HostFunction host = registry.functions.front().function;

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + ::testing::PrintToString(c.fields));
        // The expected values hold only in this row's zone, so both the runtime and the host call
        // must be made while the guard is in scope.
        ZoneGuard zone(c.zone);
        // Compared as signed, so that rows before 1970 match their negative counts.
        EXPECT_EQ(std::int64_t(e.make(c.fields)), c.usec) << "runtime";
        std::vector<ScriptVariant> arguments;
        for (U32 v : {c.fields.year, c.fields.month, c.fields.day, c.fields.hour, c.fields.minute, c.fields.second,
                      c.fields.millisecond}) {
            ScriptVariant value;
            value.setInt32(std::int32_t(v), KindInt32);
            arguments.push_back(value);
        }
        // Pointers are taken only once all arguments are in place, since push_back may move the
        // vector's elements and leave earlier pointers dangling.
        std::vector<ScriptVariant*> argumentPointers;
        for (ScriptVariant& v : arguments)
            argumentPointers.push_back(&v);
        ScriptVariant result;
        std::vector<ScriptVariant*> results{&result};
        host(results, argumentPointers);
        EXPECT_EQ(result.value.i64, c.usec) << "host";
    }
}

// ---- Under a named zone (TZ): run by the ctest entries that set TZ ----

class DateTimeZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TZ serves twice: it sets the zone the entries work in and is the name handed to the
        // reference scripts, so both sides reckon with the same zone. An empty value counts as
        // unset, and skipping here keeps the test body from running.
        const char* tz = std::getenv("TZ");
        if (!tz || !*tz)
            GTEST_SKIP() << "TZ not set";
        zone = QString::fromLocal8Bit(tz);
    }

    QString zone;
    TimeEntries e;
};

TEST_F(DateTimeZone, ConvertToLocalAddsTheStandardOffset)
{
    std::tm nowTm{};
    const std::time_t nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &nowTm);
    const unsigned seed = unsigned(nowSeconds);
    SCOPED_TRACE(zone.toStdString() + ", seed " + std::to_string(seed));

    const U64 now = e.now();
    // Besides the present, these cover 1970 and the microsecond before it, a leap day, a summer
    // noon (2024-07-01 12:00 UTC) and 29 February 1600.
    QStringList instants = {QString::number(now), QStringLiteral("0"), QStringLiteral("-1"),
                            QStringLiteral("1709208000250000"), QStringLiteral("1719835200000000"),
                            QStringLiteral("-11670998400000000")};
    std::mt19937_64 random(seed);
    // Runs from the start of year 2 to the start of year 9999. The year left free at each end
    // keeps a shifted time within years 1 to 9999, which is all that Python's datetime can hold.
    std::uniform_int_distribution<std::int64_t> anyTime(-62104060800000000LL, 253370764800000000LL);
    for (int i = 0; i < 60; ++i)
        instants << QString::number(anyTime(random));

    const ProcessOutcome ref =
        runPython(QStringList{kCalendarReference, QStringLiteral("zone"), zone, QString::number(nowTm.tm_year + 1900)}
                  + instants);
    // TZ may hold a form the zone database does not know, which says nothing about the entries.
    // Other script failures still fail the test.
    if (ref.exitCode != 0 && (ref.err.contains("ZoneInfoNotFoundError") || ref.err.contains("ValueError")))
        GTEST_SKIP() << "no zone database entry for " << zone.toStdString();
    ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
    std::istringstream lines(ref.out.toStdString());
    int january = 0, july = 0;
    lines >> january >> july;
    // The loop below needs a single standard offset for the year; if the two differ there is no
    // one number to expect.
    ASSERT_EQ(january, july) << "standard offset changes within the year";
    std::string line;
    // Reading the numbers stops before the line end. This takes the rest of that line, so that the
    // loop starts at the first instant's text.
    std::getline(lines, line);

    for (const QString& instant : instants) {
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE(instant.toStdString());
        const U64 time = static_cast<U64>(instant.toLongLong());
        const U64 local = e.toLocal(time);
        // One offset applies to every instant, summer or winter. With New York's -18000 s, noon
        // UTC on 2024-07-01 becomes 07:00, although clocks there show 08:00. A negative offset
        // wraps on both sides alike, so the unsigned comparison holds.
        EXPECT_EQ(local - time, static_cast<U64>(std::int64_t(january) * 1000000));
        EXPECT_EQ(e.text(local), line);
        EXPECT_EQ(e.unpack(local), fieldsOfText(line));
    }
}

TEST_F(DateTimeZone, MktimeReadsFieldsAsLocalTime)
{
    const unsigned seed = unsigned(std::time(nullptr));
    SCOPED_TRACE(zone.toStdString() + ", seed " + std::to_string(seed));
    const ProcessOutcome ref =
        runPython({kLocalTimeReference, zone, QString::number(seed), QStringLiteral("400")});
    if (ref.exitCode == 2)
        GTEST_SKIP() << "no zone database entry for " << zone.toStdString();
    ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();

    // Converting time 0 leaves just the standard offset. As a signed number it is negative west of
    // Greenwich, so it can be compared with the script's offsets.
    const std::int64_t bias = std::int64_t(e.toLocal(0));
    std::istringstream lines(ref.out.toStdString());
    std::string line;
    // Counted by kind: ordinary times, folds, gaps.
    int counts[3] = {};
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Fields f;
        std::string kind;
        long long usec = 0, offset = 0;
        in >> f.year >> f.month >> f.day >> f.hour >> f.minute >> f.second >> f.millisecond >> kind >> usec >> offset;
        SCOPED_TRACE(line);
        const U64 made = e.make(f);
        if (kind == "gap") {
            // The clock never shows it: read with the offset before the change.
            EXPECT_EQ(made, U64(usec));
            ++counts[2];
            // A gap has no round trip: 02:30 read with +1 is shown as 03:30 once +2 applies, so
            // the fields could not match.
            continue;
        }
        ++counts[kind == "fold" ? 1 : 0];
        EXPECT_EQ(made, U64(usec));
        // Round trip: the instant shifted by the zone's offset then shows
        // the same fields; shifted by the standard offset when no daylight
        // saving applies.
        EXPECT_EQ(e.unpack(made + U64(offset * 1000000)), f);
        // converttolocal knows only the fixed offset, so it gives the fields back only where that
        // offset was in force. In a Berlin summer the script's offset is 7200 s against 3600 s,
        // and the check is left out.
        if (offset * 1000000 == bias) {
            EXPECT_EQ(e.unpack(e.toLocal(made)), f);
        }
    }
    // Guards against a loop that passes because the script printed little or nothing.
    EXPECT_GE(counts[0], 350);
    // Both zones have had clock changes, so a sample without folds or gaps would leave those
    // branches untested. A zone such as UTC has none to find, hence no demand for the others.
    if (zone == QLatin1String("Europe/Moscow") || zone == QLatin1String("America/New_York")) {
        EXPECT_GT(counts[1], 0) << "no fold cases";
        EXPECT_GT(counts[2], 0) << "no gap cases";
    }
}

// Repeats the calendar check with TZ set, where an entry that wrongly applied the zone would be
// off by its offset; in a process running on UTC that would go unseen.
TEST_F(DateTimeZone, UnpackAndTextIgnoreTheZone)
{
    expectUtcCalendar(e);
}

TEST_F(DateTimeZone, LocalClockFieldsReadBackThroughMktime)
{
    expectLocalClockReadsBack(e, e.nowDateGmt);
    expectLocalClockReadsBack(e, e.nowDateGmtLocal);
}

} // namespace
