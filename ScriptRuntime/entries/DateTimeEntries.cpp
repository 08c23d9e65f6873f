#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/LocalTime.h"

#include "UsecTime.h"

#include <QDateTime>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

// Clock, calendar and sleep entries of compiled scripts. Script times are
// microseconds since 1970-01-01 00:00 with no zone offset, kept unsigned;
// times before 1970 wrap around and are read back as negative counts.

namespace {

constexpr std::int64_t kUsecPerSecond = 1000000;

std::int64_t monotonicNanoseconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

UsecTime scriptTime(std::uint64_t time)
{
    UsecTime t;
    t.usec = static_cast<std::int64_t>(time);
    t.invalid = false;
    return t;
}

std::uint64_t nowEntry()
{
    return static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch() * 1000);
}

std::uint64_t getTickCount()
{
    return static_cast<std::uint64_t>(monotonicNanoseconds() / 1000000);
}

double secondsBetween(std::uint64_t fromT, std::uint64_t toT)
{
    return static_cast<double>(toT - fromT) / 1000000.0;
}

// Fields that name no date, no time of day or no local time (a time in the
// gap of a daylight-saving change) give 0.
std::uint64_t mktimeEntry(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                          std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond)
{
    // The rule of the configurator's own mktime, so a test run there gives what the controller computes.
    constexpr std::uint32_t intMax = std::numeric_limits<int>::max();
    if (year > intMax || month > intMax || day > intMax || hour > intMax || minute > intMax || second > intMax
        || millisecond > intMax)
        return 0;
    return static_cast<std::uint64_t>(
        localTimeToUsec(int(year), int(month), int(day), int(hour), int(minute), int(second), int(millisecond)));
}

// Local fields despite the name (the _local entry is the same): the VM's
// host function reads the clock by the same rule, so both back ends agree.
void nowDateGmt(std::uint32_t* year, std::uint32_t* month, std::uint32_t* day, std::uint32_t* hour,
                std::uint32_t* minute, std::uint32_t* second, std::uint32_t* millisecond)
{
    int fields[7];
    localClockFields(fields);
    std::uint32_t* const targets[7] = {year, month, day, hour, minute, second, millisecond};
    for (int i = 0; i < 7; ++i)
        *targets[i] = static_cast<std::uint32_t>(fields[i]);
}

// Standard time only: daylight saving is not applied.
std::uint64_t convertToLocal(std::uint64_t time)
{
    return time + static_cast<std::uint64_t>(std::int64_t(localTimeZoneBias()) * kUsecPerSecond);
}

void unpackDateTime(std::uint64_t time, std::uint32_t* year, std::uint32_t* month, std::uint32_t* day,
                    std::uint32_t* hour, std::uint32_t* minute, std::uint32_t* second, std::uint32_t* millisecond)
{
    const UsecTime t = scriptTime(time);
    std::tm tm{};
    t.toTm(tm);
    // The fraction of the second toTm rounded down to, so a time before
    // 1970 keeps fields that belong together.
    std::int64_t fraction = t.usec % kUsecPerSecond;
    if (fraction < 0)
        fraction += kUsecPerSecond;
    *year = static_cast<std::uint32_t>(std::int64_t(tm.tm_year) + 1900);
    *month = static_cast<std::uint32_t>(tm.tm_mon + 1);
    *day = static_cast<std::uint32_t>(tm.tm_mday);
    *hour = static_cast<std::uint32_t>(tm.tm_hour);
    *minute = static_cast<std::uint32_t>(tm.tm_min);
    *second = static_cast<std::uint32_t>(tm.tm_sec);
    *millisecond = static_cast<std::uint32_t>(fraction / 1000);
}

char* dateTimeToString(std::uint64_t time, bool printMs, bool printDate)
{
    // Copied out of the std::string first: a failed allocation leaves the
    // entry without running destructors.
    char text[64];
    std::size_t length = 0;
    {
        const std::string formatted = scriptTime(time).toString(printMs, printDate);
        length = formatted.size() < sizeof text ? formatted.size() : sizeof text - 1;
        std::memcpy(text, formatted.data(), length);
    }
    return ScriptMemory::allocateText(text, length);
}

void msleepEntry(std::int32_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec until{};
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return;
    const std::int64_t nanoseconds = until.tv_nsec + std::int64_t(milliseconds) * 1000000;
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    until.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

void provideDateTimeEntries()
{
    CoreStandartLibrary::provideAddress("now", entryAddress(nowEntry));
    CoreStandartLibrary::provideAddress("gettickcount", entryAddress(getTickCount));
    CoreStandartLibrary::provideAddress("secondsbetween", entryAddress(secondsBetween));
    CoreStandartLibrary::provideAddress("mktime", entryAddress(mktimeEntry));
    CoreStandartLibrary::provideAddress("nowdategmt", entryAddress(nowDateGmt));
    CoreStandartLibrary::provideAddress("nowdategmt_local", entryAddress(nowDateGmt));
    CoreStandartLibrary::provideAddress("converttolocal", entryAddress(convertToLocal));
    CoreStandartLibrary::provideAddress("unpackdatetime", entryAddress(unpackDateTime));
    CoreStandartLibrary::provideAddress("datetimetostring", entryAddress(dateTimeToString));
    CoreStandartLibrary::provideAddress("msleep", entryAddress(msleepEntry));
}
