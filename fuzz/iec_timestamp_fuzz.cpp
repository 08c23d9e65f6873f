// IEC 60870-5 time stamps from arbitrary bytes: the first byte picks the form
// (3, 4, 5, 7 or another code), the rest are the stamp's bytes; then every
// accessor, the text form and the conversion to a time.

#include <CTimeStamp.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    static const int forms[] = {0, 3, 4, 5, 7, 6, -1, 255};
    const int form = forms[data[0] & 7];
    iec::CTimeStamp t;
    t.fromBytes(form, data + 1);
    std::ostringstream out;
    t.print(out);
    const UsecTime u = t.toUsecTime();
    volatile std::int64_t sink = u.usec + t.milliseconds() + t.seconds() + t.minutes() + t.hours() + t.dayOfMonth()
                                 + t.dayOfWeek() + t.month() + t.year() + t.isInvalid() + t.res1() + t.res2()
                                 + t.res3() + t.res4() + t.summerTime();
    (void)sink;
    (void)u.toString(true, true);
    std::uint8_t back[7] = {};
    t.write(back);
    return 0;
}
