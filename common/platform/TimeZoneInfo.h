#pragma once

// Stands in for the Windows time-zone query (GetTimeZoneInformation, base
// bias only): the offset in seconds east of UTC of the current zone's
// standard time, from the C library's zone data (TZ or /etc/localtime).
// Daylight saving is not applied.
int platformStandardUtcOffset();
