#include "platform/TimeZoneInfo.h"

#include <ctime>

int platformStandardUtcOffset()
{
    tzset();
    // POSIX `timezone`: seconds west of UTC of standard time.
    return static_cast<int>(-timezone);
}
