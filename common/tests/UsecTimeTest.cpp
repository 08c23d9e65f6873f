/*
 * Checks a time kept as microseconds since 1970 with a mark for invalid values: its conversion to
 * and from calendar fields, its text forms and the local zone's base offset. Fixed tables cover
 * the edges, such as times before 1970 and fields out of range. Two tests compare many more
 * instants with a Python script run as a child process, which prints one line of expected results
 * per instant. Their random input depends on the current time, so the seed is put into the trace
 * of each failure to let the run be repeated.
 */
#include "UsecTime.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro has to be a string literal, as it is joined with the rest of the path at compile time.
const QString kReference = QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/calendar_reference.py");

// Sets both fields directly, because UsecTime(false) and fromSeconds both give times marked
// invalid.
UsecTime validTime(int64_t usec)
{
    UsecTime t;
    t.usec = usec;
    t.invalid = false;
    return t;
}

// Turns everyday numbers into the offsets of std::tm, so 2024-02-29 becomes year 124, month 1, day
// 29. Ranges are not checked on purpose of use: the carry-over test passes month 13 and day 0
// through here. The fields not named stay zero.
std::tm calendar(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// Builds the expected text without UsecTime. The year is padded to four digits, so year 2 reads
// "0002".
std::string dateText(int64_t year, int month, int day, int hour, int minute, int second, int ms)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d.%03d", static_cast<long long>(year), month,
                  day, hour, minute, second, ms);
    return buf;
}

} // namespace

TEST(UsecTimeTest, EpochIsThursdayFirstDayOfYear)
{
    std::tm tm{};
    tm.tm_isdst = 77; // must not be touched
    validTime(0).toTm(tm);
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 0);
    // Weekdays count from Sunday as 0, so Thursday is 4; the day of the year also starts at 0.
    EXPECT_EQ(tm.tm_wday, 4);
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_isdst, 77);
}

TEST(UsecTimeTest, LeapDayRoundTripsThroughCalendarFields)
{
    UsecTime t = validTime(123);
    // The 123 microseconds from before must be replaced, not added to: the text below ends in
    // exactly .250.
    t.fromTm(calendar(2024, 2, 29, 12, 0, 0), 250);
    EXPECT_FALSE(t.invalid) << "fromTm must leave the mark alone";
    std::tm back{};
    t.toTm(back);
    EXPECT_EQ(back.tm_year, 124);
    EXPECT_EQ(back.tm_mon, 1);
    EXPECT_EQ(back.tm_mday, 29);
    EXPECT_EQ(back.tm_hour, 12);
    // 29 February comes after 31 + 28 days, which gives 59 when counting from 0.
    EXPECT_EQ(back.tm_yday, 59);
    EXPECT_EQ(t.toString(true, true), "2024-02-29 12:00:00.250");
}

TEST(UsecTimeTest, TextForms)
{
    struct Case
    {
        UsecTime time;
        bool ms;
        bool date;
        const char* text;
    };
    // Fractions are cut, not rounded: 250999 microseconds still show the same second. Before 1970
    // the cut goes down, not towards zero, so -1 is the last millisecond of 1969 and -1500000 is
    // 23:59:58.500. Times marked invalid still show their value, after "N/A".
    const Case cases[] = {
        {UsecTime(false), true, true, "N/A 1970-01-01 00:00:00.000"},
        {UsecTime(false), false, false, "N/A 00:00:00"},
        {validTime(1709208000250000), false, true, "2024-02-29 12:00:00"},
        {validTime(1709208000250000), true, false, "12:00:00.250"},
        {validTime(1709208000250999), false, false, "12:00:00"},
        {validTime(-1), true, true, "1969-12-31 23:59:59.999"},
        {validTime(-1500000), true, true, "1969-12-31 23:59:58.500"},
        {UsecTime::fromSeconds(86400), true, true, "N/A 1970-01-02 00:00:00.000"},
        {UsecTime::fromSeconds(-86400), false, true, "N/A 1969-12-31 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time.toString(c.ms, c.date), c.text) << c.time.usec;
}

TEST(UsecTimeTest, NowIsValidAndCloseToSystemClock)
{
    // The clock the constructor reads: std::time may read a coarse clock
    // that is still in the last second when this one is in the next.
    const auto seconds = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    };
    // The clock is read before and after, so the test also holds when a new second begins in
    // between.
    const int64_t before = seconds();
    const UsecTime now(true);
    const int64_t after = seconds();
    EXPECT_FALSE(now.invalid);
    // A reverse search from position 0 can only match at the very start, so this means the text
    // doesn't begin with "N/A".
    EXPECT_EQ(now.toString(true, true).rfind("N/A", 0), std::string::npos);
    EXPECT_GE(now.usec / 1000000, before);
    EXPECT_LE(now.usec / 1000000, after);
}

TEST(UsecTimeTest, FromSecondsIsMarkedInvalid)
{
    // The largest 32-bit value: its product with 1000000 is correct only if the multiplication is
    // done in 64 bits.
    const UsecTime t = UsecTime::fromSeconds(2147483647);
    EXPECT_TRUE(t.invalid);
    EXPECT_EQ(t.usec, int64_t(2147483647) * 1000000);
}

TEST(UsecTimeTest, OutOfRangeFieldsCarryOver)
{
    struct Case
    {
        std::tm in;
        const char* text;
    };
    // 31 February 2024 is two days past the 29th, so it becomes 2 March. Day 0 is the last day of
    // the month before, month 13 the next January and month 0 the last December. 25 hours and 61
    // seconds carry into the next day as 01:01:01.
    const Case cases[] = {
        {calendar(2023, 2, 29, 0, 0, 0), "2023-03-01 00:00:00.000"},
        {calendar(2024, 2, 31, 0, 0, 0), "2024-03-02 00:00:00.000"},
        {calendar(2024, 3, 0, 0, 0, 0), "2024-02-29 00:00:00.000"},
        {calendar(2024, 13, 1, 0, 0, 0), "2025-01-01 00:00:00.000"},
        {calendar(2024, 0, 1, 0, 0, 0), "2023-12-01 00:00:00.000"},
        {calendar(2024, 1, 1, 25, 0, 61), "2024-01-02 01:01:01.000"},
    };
    for (const Case& c : cases) {
        UsecTime t = validTime(0);
        t.fromTm(c.in, 0);
        EXPECT_EQ(t.toString(true, true), c.text) << c.in.tm_mon << "/" << c.in.tm_mday;
    }
}

// Random times over the whole range Python's datetime covers, plus leap
// days and century years.
TEST(UsecTimeTest, AgreesWithPythonDatetime)
{
    const unsigned seed = unsigned(std::time(nullptr));
    const ChildResult ref = runChild(QStringLiteral(SCADA_PYTHON),
                                     {kReference, QStringLiteral("utc"), QString::number(seed), QStringLiteral("3000")});
    ASSERT_TRUE(ref.started);
    ASSERT_EQ(ref.exitCode, 0) << ref.err;

    std::istringstream lines(ref.out);
    int count = 0;
    long long usec;
    int64_t year;
    int month, day, hour, minute, second, ms, wday, yday;
    // Each row has ten numbers. The loop stops at the first one that can't be read, so the count
    // after it is needed to notice output that is cut or garbled.
    while (lines >> usec >> year >> month >> day >> hour >> minute >> second >> ms >> wday >> yday) {
        ++count;
        SCOPED_TRACE("seed " + std::to_string(seed) + " usec " + std::to_string(usec));
        const UsecTime t = validTime(usec);
        std::tm tm{};
        t.toTm(tm);
        EXPECT_EQ(tm.tm_year + 1900, year);
        EXPECT_EQ(tm.tm_mon + 1, month);
        EXPECT_EQ(tm.tm_mday, day);
        EXPECT_EQ(tm.tm_hour, hour);
        EXPECT_EQ(tm.tm_min, minute);
        EXPECT_EQ(tm.tm_sec, second);
        EXPECT_EQ(tm.tm_wday, wday);
        EXPECT_EQ(tm.tm_yday, yday);
        EXPECT_EQ(t.toString(true, true), dateText(year, month, day, hour, minute, second, ms));

        // Back from the fields: the same time, cut to whole milliseconds.
        UsecTime back = validTime(0);
        back.fromTm(calendar(int(year), month, day, hour, minute, second), unsigned(ms));
        // The remainder of a negative number is negative or zero, so 1000 is added and the
        // remainder taken again to get 0 to 999. For -1 that gives 999, and the cut is -1000, the
        // start of the last millisecond before 1970.
        const int64_t cut = usec - (((usec % 1000) + 1000) % 1000);
        EXPECT_EQ(back.usec, cut);
    }
    // The 3000 random times asked for above and 12 more rows.
    EXPECT_EQ(count, 3012);
}

// The zone is read once per process: each zone runs in a child with TZ set.
TEST(UsecTimeTest, ZoneBaseOffsetMatchesZoneDatabase)
{
    struct Case
    {
        const char* tz;
        const char* reference; // zone name for the reference
    };
    // In a POSIX zone text the sign counts westwards, so "MSK-3" lies three hours east, +10800
    // seconds, and "EST5EDT" five hours west, -18000. Its daylight saving rules must not affect
    // the base offset.
    const Case cases[] = {
        {"Europe/Moscow", "Europe/Moscow"},
        {"America/New_York", "America/New_York"},
        {"Asia/Kolkata", "Asia/Kolkata"},
        {"Australia/Adelaide", "Australia/Adelaide"},
        {"UTC", "UTC"},
        {"MSK-3", "fixed:10800"},
        {"EST5EDT,M3.2.0,M11.1.0", "fixed:-18000"},
    };
    std::tm nowTm{};
    const std::time_t nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &nowTm);
    const int year = nowTm.tm_year + 1900;

    // Leap days, both sides of 1970, and random times from year 2 to 9998;
    // the local form must be the UTC one shifted by the base offset all year.
    const unsigned seed = unsigned(nowSeconds);
    std::mt19937_64 random(seed);
    // The range stays a year inside the limits of Python's datetime, so shifting by a zone offset
    // can't leave them.
    std::uniform_int_distribution<int64_t> anyTime(-62104060800000000LL, 253370764800000000LL);
    // Among the fixed instants are 29 February of 1600 and 2024, the last millisecond of 29
    // February 2000, and 1 July 2024, when New York has daylight saving time that must not be
    // applied.
    QStringList instants = {QStringLiteral("0"), QStringLiteral("1709208000250000"),
                            QStringLiteral("-11670998400000000"), QStringLiteral("951868799999000"),
                            QStringLiteral("1719835200000000"), QStringLiteral("-1")};
    for (int i = 0; i < 40; ++i)
        instants << QString::number(anyTime(random));

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + ", seed " + std::to_string(seed));
        const ChildResult ref = runChild(QStringLiteral(SCADA_PYTHON),
                                         QStringList{kReference, QStringLiteral("zone"), QString::fromUtf8(c.reference),
                                                     QString::number(year)}
                                             + instants);
        ASSERT_EQ(ref.exitCode, 0) << ref.err;
        std::istringstream expected(ref.out);
        int january = 0, july = 0;
        expected >> january >> july;
        // The comparison needs one offset for the whole year; if the reference gave two, the
        // test's own premise would be wrong.
        ASSERT_EQ(january, july) << "standard offset changes within the year";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromUtf8(c.tz));
        // The probe gets the same instants in the same order as the reference, so the two outputs
        // can be compared line by line.
        const ChildResult probe = runChild(QStringLiteral(COMMON_TZ_PROBE), instants, env);
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        std::istringstream got(probe.out);
        int bias = 0;
        got >> bias;
        EXPECT_EQ(bias, january);

        // Reading numbers with >> leaves the rest of the first line unread. One getline on each
        // stream drops it, so that the loop starts at the first instant's line in both.
        std::string wantLine, gotLine;
        std::getline(expected, wantLine);
        std::getline(got, gotLine);
        for (const QString& instant : instants) {
            std::getline(expected, wantLine);
            std::getline(got, gotLine);
            EXPECT_EQ(gotLine, wantLine) << instant.toStdString();
        }
    }
}
