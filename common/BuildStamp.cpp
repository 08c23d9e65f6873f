/*
 * Turns compiler date and time texts into numeric stamps, collects them in one list and picks the
 * newest by comparing fields from year down to second.
 */
#include "BuildStamp.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>

namespace {

int monthNumber(const std::string& name)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == names[i])
            return i + 1;
    }
    return 0;
}

// A tuple of references, compared left to right: January 2026 beats December 2025 on the year
// alone. It must not outlive s.
auto key(const BuildStamp& s)
{
    return std::tie(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

} // namespace

std::vector<BuildStamp>& buildStampList()
{
    // Created on the first call, so registrations that run during static initialization find it
    // ready whichever source file starts first.
    static std::vector<BuildStamp> list;
    return list;
}

bool registerBuildStamp(const char* date, const char* time)
{
    BuildStamp stamp;

    std::istringstream dateIn(date ? date : "");
    std::string month;
    // Extraction skips runs of blanks, so the padded day in "Sep  9 2026" reads as 9.
    dateIn >> month >> stamp.day >> stamp.year;
    stamp.month = monthNumber(month);

    std::string clock = time ? time : "";
    std::replace(clock.begin(), clock.end(), ':', ' ');
    std::istringstream clockIn(clock);
    clockIn >> stamp.hour >> stamp.minute >> stamp.second;

    buildStampList().push_back(stamp);
    return true;
}

BuildStamp latestBuildStamp()
{
    const std::vector<BuildStamp>& list = buildStampList();
    BuildStamp latest;
    bool first = true;
    for (const BuildStamp& s : list) {
        if (first || key(latest) < key(s))
            latest = s;
        first = false;
    }
    return latest;
}
