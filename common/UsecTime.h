#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Microseconds since 1970-01-01 00:00 (UTC, or local after toLocal()),
// with a mark for times that are not available.
struct UsecTime
{
    int64_t usec = 0;
    bool invalid = true;

    // With now == false: usec 0 and invalid. With now == true: the system
    // clock (UTC) in whole microseconds, valid.
    explicit UsecTime(bool now = false);

    // usec = seconds * 1000000; the result is marked invalid like every
    // time built from a number.
    static UsecTime fromSeconds(int seconds);

    // Calendar fields (proleptic Gregorian); tm_isdst is left untouched.
    void toTm(std::tm& out) const;
    // Sets usec from calendar fields without any time-zone conversion;
    // invalid is not changed.
    void fromTm(const std::tm& in, unsigned milliseconds);

    UsecTime toLocal() const;

    // "[N/A ][YYYY-MM-DD ]hh:mm:ss[.mmm]"
    std::string toString(bool withMilliseconds = true, bool withDate = true) const;
};

// Seconds that turn UTC into local standard time (daylight saving is not
// applied). Read once per process.
int localTimeZoneBias();
