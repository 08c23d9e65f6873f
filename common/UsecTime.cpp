/*
 * Turns a signed count of microseconds since 1970 into calendar fields and back with integer
 * arithmetic. toString goes through toTm, which splits the count into days and seconds and hands
 * the days to civilFromDays; fromTm takes the opposite way through daysFromCivil. Divisions of
 * values that may be negative round down, which keeps dates before 1970 right. toLocal only shifts
 * the count by an offset read once and kept.
 */
#include "UsecTime.h"

#include "platform/TimeZoneInfo.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int64_t kUsecPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;

// C++ division cuts toward zero: -1 / 86400 is 0, while the second before 1970 belongs to day -1.
// b must not be 0.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floorMod(int64_t a, int64_t b)
{
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date; month 1..12, the day
// may lie outside its month and then counts on into the next ones.
int64_t daysFromCivil(int64_t year, int month, int64_t day)
{
    // January and February count as the end of the year before, which puts the leap day last, so
    // it shifts no later month.
    year -= month <= 2;
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing: day 1460, a 29 February, gives (1460 - 1) / 365 = 3
    // and so stays in the year it ends.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

} // namespace

UsecTime::UsecTime(bool now)
{
    if (!now)
        return;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    usec = std::chrono::floor<std::chrono::microseconds>(sinceEpoch).count();
    invalid = false;
}

UsecTime UsecTime::fromSeconds(int seconds)
{
    UsecTime t;
    t.usec = static_cast<int64_t>(seconds) * kUsecPerSecond;
    return t;
}

void UsecTime::toTm(std::tm& out) const
{
    // Whole seconds rounded down, so times before 1970 keep a positive
    // fraction of a second instead of moving a second forward.
    const int64_t seconds = floorDiv(usec, kUsecPerSecond);
    const int64_t days = floorDiv(seconds, kSecondsPerDay);
    const int64_t secondOfDay = seconds - days * kSecondsPerDay;

    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);

    out.tm_sec = static_cast<int>(secondOfDay % 60);
    out.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out.tm_hour = static_cast<int>(secondOfDay / 3600);
    out.tm_mday = day;
    out.tm_mon = month - 1;
    out.tm_year = static_cast<int>(year - 1900);
    // 1970-01-01 was a Thursday, 4 counted from Sunday; day -1 gives floorMod(3, 7) = 3, a
    // Wednesday.
    out.tm_wday = static_cast<int>(floorMod(days + 4, 7));
    out.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
}

void UsecTime::fromTm(const std::tm& in, unsigned milliseconds)
{
    // A month outside 0..11 carries into the year, as the day carries into
    // the month.
    const int64_t monthIndex = in.tm_mon;
    // Month index -1 gives -1 here and 11 below: December of the year before.
    const int64_t year = in.tm_year + int64_t(1900) + floorDiv(monthIndex, 12);
    const int month = static_cast<int>(floorMod(monthIndex, 12)) + 1;
    const int64_t days = daysFromCivil(year, month, in.tm_mday);
    usec = ((days * 24 + in.tm_hour) * 3600 + int64_t(in.tm_min) * 60 + in.tm_sec) * kUsecPerSecond
        + int64_t(milliseconds) * 1000;
}

UsecTime UsecTime::toLocal() const
{
    UsecTime t = *this;
    t.usec += int64_t(localTimeZoneBias()) * kUsecPerSecond;
    return t;
}

std::string UsecTime::toString(bool withMilliseconds, bool withDate) const
{
    std::tm tm{};
    toTm(tm);
    char buf[96];
    int n = 0;
    if (invalid)
        n += std::snprintf(buf + n, sizeof buf - n, "N/A ");
    if (withDate)
        n += std::snprintf(buf + n, sizeof buf - n, "%04lld-%02d-%02d ",
                           static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
    n += std::snprintf(buf + n, sizeof buf - n, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // With usec -1 the clock part reads 23:59:59 and floorMod gives 999999, hence ".999"; a plain
    // % would turn negative.
    if (withMilliseconds)
        n += std::snprintf(buf + n, sizeof buf - n, ".%03d",
                           static_cast<int>(floorMod(usec, kUsecPerSecond) / 1000));
    return std::string(buf, n);
}

int localTimeZoneBias()
{
    static const int bias = platformStandardUtcOffset();
    return bias;
}
