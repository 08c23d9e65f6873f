#pragma once

#include <cstdint>

// Calendar fields read as the local time of the process's zone (TZ is read
// again on every call): microseconds since 1970-01-01 00:00 UTC. A time the
// clock shows twice is the earlier instant; one that a change of offset skips
// is read with the offset in force before the change. 0 when the fields form
// no date of years 1 to 9999 or no time of day.
std::int64_t localTimeToUsec(int year, int month, int day, int hour, int minute, int second, int millisecond);

// The system clock now as the local calendar fields of the process's zone
// (TZ read again), all from one reading of the clock: year, month 1-12, day,
// hour, minute, second, millisecond.
void localClockFields(int fields[7]);
