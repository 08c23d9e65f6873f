#include "runtime/LocalTime.h"

#include "UsecTime.h"

#include <algorithm>
#include <ctime>

namespace {

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool isValidDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int lastDay = month == 2 && isLeapYear(year) ? 29 : monthDays[month - 1];
    return day <= lastDay && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0
        && second <= 59 && millisecond >= 0 && millisecond <= 999;
}

// Wall-clock seconds of the local zone at instant u, counted like UTC ones.
bool localSeconds(std::int64_t u, std::int64_t& local)
{
    const std::time_t t = std::time_t(u);
    std::tm fields{};
    if (!localtime_r(&t, &fields))
        return false;
    local = u + fields.tm_gmtoff;
    return true;
}

// The instant whose local wall clock reads `wall`. A wall time that occurs
// twice is the earlier instant; one skipped by a change of offset is read
// with the offset before the change. The offset a day earlier is the only
// other one looked at: zones do not change twice within a day.
bool localToInstant(std::int64_t wall, std::int64_t& instant)
{
    std::int64_t t1 = 0, t2 = 0, probe = 0;
    if (!localSeconds(wall, probe))
        return false;
    const std::int64_t a = probe - wall;
    const std::int64_t u1 = wall - a;
    if (!localSeconds(u1, t1))
        return false;
    std::int64_t b = 0;
    if (t1 == wall) {
        const std::int64_t before = u1 - 86400;
        if (!localSeconds(before, probe))
            return false;
        b = probe - before;
        if (a == b) {
            instant = u1;
            return true;
        }
    } else {
        b = t1 - u1;
    }
    const std::int64_t u2 = wall - b;
    if (!localSeconds(u2, t2))
        return false;
    if (t2 == wall)
        instant = u2;
    else if (t1 == wall)
        instant = u1;
    else
        instant = std::max(u1, u2);
    return true;
}

} // namespace

std::int64_t localTimeToUsec(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    if (!isValidDateTime(year, month, day, hour, minute, second, millisecond))
        return 0;
    std::tm wall{};
    wall.tm_year = year - 1900;
    wall.tm_mon = month - 1;
    wall.tm_mday = day;
    wall.tm_hour = hour;
    wall.tm_min = minute;
    wall.tm_sec = second;
    UsecTime naive;
    naive.fromTm(wall, 0);
    // Picks up a changed TZ, as mktime would.
    tzset();
    std::int64_t seconds = 0;
    if (!localToInstant(naive.usec / 1000000, seconds))
        return 0;
    return (seconds * 1000 + millisecond) * 1000;
}

void localClockFields(int fields[7])
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t seconds = now.tv_sec;
    std::tm local{};
    tzset();
    localtime_r(&seconds, &local);
    fields[0] = local.tm_year + 1900;
    fields[1] = local.tm_mon + 1;
    fields[2] = local.tm_mday;
    fields[3] = local.tm_hour;
    fields[4] = local.tm_min;
    fields[5] = local.tm_sec;
    fields[6] = int(now.tv_nsec / 1000000);
}
