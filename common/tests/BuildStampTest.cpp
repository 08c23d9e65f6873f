/*
 * Checks how a date and time text becomes a build stamp, how the latest stamp is chosen and that
 * stamps registered at start-up are on the list. The list is shared by the whole process, so the
 * tests put an empty one in its place through a guard, register their own stamps and read them
 * back. The guard returns the former list when its scope ends.
 */
#include "BuildStamp.h"

#include <gtest/gtest.h>

#include <tuple>

// Puts a stamp of this test program on the list; the start-up test below needs at least one entry
// there.
REGISTER_BUILD_STAMP()

namespace {

// Tuples compare from the left, so the year decides first and the second last. This serves the
// equality checks as well as the ordering ones.
auto fields(const BuildStamp& s)
{
    return std::make_tuple(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

// Swaps the process-wide list for the duration of a test.
class BuildStampListGuard
{
public:
    // The new member is empty, so the swap leaves an empty list and keeps the real one here.
    // Guards may be nested, since they are undone in reverse order.
    BuildStampListGuard() { saved.swap(buildStampList()); }
    ~BuildStampListGuard() { saved.swap(buildStampList()); }
    std::vector<BuildStamp> saved;
};

} // namespace

TEST(BuildStampTest, ParsesCompilerDateAndTime)
{
    struct Case
    {
        const char* date;
        const char* time;
        std::tuple<int, int, int, int, int, int> expected;
    };
    // A day may be padded with a second space, and single digits are taken in the time. An unknown
    // month such as "Sept" or "sep" gives month 0 while the other fields are still read; empty
    // texts give zeros throughout.
    const Case cases[] = {
        {"Sep  9 2026", "18:14:47", {2026, 9, 9, 18, 14, 47}},
        {"Sep 9 2026", "18:14:47", {2026, 9, 9, 18, 14, 47}},
        {"Jan  1 1999", "00:00:00", {1999, 1, 1, 0, 0, 0}},
        {"Feb 28 2000", "01:02:03", {2000, 2, 28, 1, 2, 3}},
        {"Mar 31 2001", "23:59:59", {2001, 3, 31, 23, 59, 59}},
        {"Apr 10 2002", "1:2:3", {2002, 4, 10, 1, 2, 3}},
        {"May  5 2003", "05:05:05", {2003, 5, 5, 5, 5, 5}},
        {"Jun 15 2004", "12:00:00", {2004, 6, 15, 12, 0, 0}},
        {"Jul  4 2005", "07:04:00", {2005, 7, 4, 7, 4, 0}},
        {"Aug 20 2006", "20:08:06", {2006, 8, 20, 20, 8, 6}},
        {"Oct 31 2007", "10:31:07", {2007, 10, 31, 10, 31, 7}},
        {"Nov 11 2008", "11:11:11", {2008, 11, 11, 11, 11, 11}},
        {"Dec 25 2009", "12:25:09", {2009, 12, 25, 12, 25, 9}},
        {"Sept 9 2026", "18:14:47", {2026, 0, 9, 18, 14, 47}},
        {"sep 9 2026", "18:14:47", {2026, 0, 9, 18, 14, 47}},
        {"", "", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BuildStampListGuard guard;
        EXPECT_TRUE(registerBuildStamp(c.date, c.time));
        ASSERT_EQ(buildStampList().size(), 1u);
        EXPECT_EQ(fields(buildStampList().front()), c.expected) << c.date << " " << c.time;
    }
}

TEST(BuildStampTest, LatestComparesFieldsInOrder)
{
    struct Case
    {
        const char* olderDate;
        const char* olderTime;
        const char* newerDate;
        const char* newerTime;
    };
    // In each pair an earlier field decides. From Dec 31 2025 23:59:59 to Jan 1 2026 00:00:00 only
    // the year grows and every other field falls.
    const Case cases[] = {
        {"Sep  9 2026", "18:14:47", "Sep 10 2026", "18:14:47"},
        {"Dec 31 2025", "23:59:59", "Jan  1 2026", "00:00:00"},
        {"Aug 31 2026", "23:59:59", "Sep  1 2026", "00:00:00"},
        {"Sep  9 2026", "09:59:59", "Sep  9 2026", "10:00:00"},
        {"Sep  9 2026", "10:00:59", "Sep  9 2026", "10:01:00"},
        {"Sep  9 2026", "10:00:00", "Sep  9 2026", "10:00:01"},
    };
    for (const Case& c : cases) {
        // Both orders of registration are tried, so neither "the first" nor "the last registered"
        // can pass for the latest.
        for (bool newerFirst : {false, true}) {
            BuildStampListGuard guard;
            if (newerFirst)
                registerBuildStamp(c.newerDate, c.newerTime);
            registerBuildStamp(c.olderDate, c.olderTime);
            if (!newerFirst)
                registerBuildStamp(c.newerDate, c.newerTime);
            const BuildStamp latest = latestBuildStamp();
            // The result is already copied, so a second empty list can be put in place to parse
            // the expected stamp by itself.
            BuildStampListGuard expectedOnly;
            registerBuildStamp(c.newerDate, c.newerTime);
            EXPECT_EQ(fields(latest), fields(buildStampList().front())) << c.newerDate << " " << c.newerTime;
        }
    }
}

TEST(BuildStampTest, EmptyListGivesZeros)
{
    BuildStampListGuard guard;
    EXPECT_EQ(fields(latestBuildStamp()), std::make_tuple(0, 0, 0, 0, 0, 0));
}

// Defined by the stamp source that the build generates for the library.
void libraryBuildStamp_common(const char** date, const char** time);

TEST(BuildStampTest, ModulesRegisterAtStartUp)
{
    // This test unit registered before main().
    const std::vector<BuildStamp>& list = buildStampList();
    ASSERT_GE(list.size(), 1u);
    const BuildStamp latest = latestBuildStamp();
    for (const BuildStamp& s : list)
        EXPECT_LE(fields(s), fields(latest));
    EXPECT_GE(latest.year, 2024);
    EXPECT_GE(latest.month, 1);

    // Placed after the loop, because the guard empties the very list that the reference above
    // names.
    BuildStampListGuard guard;
    registerBuildStamp(__DATE__, __TIME__);
    EXPECT_LE(fields(buildStampList().front()), fields(latest)) << "this unit's own stamp is among them";
}

TEST(BuildStampTest, LibraryStampParses)
{
    const char* date = nullptr;
    const char* time = nullptr;
    libraryBuildStamp_common(&date, &time);
    ASSERT_TRUE(date && time);

    BuildStampListGuard guard;
    registerBuildStamp(date, time);
    const BuildStamp stamp = buildStampList().front();
    EXPECT_GE(stamp.year, 2024);
    // Month 0 is what a month name that was not recognised gives, so this fails on an unreadable
    // date.
    EXPECT_GE(stamp.month, 1) << date;
    EXPECT_GE(stamp.day, 1) << date;
}
