/*
 * Runs timed sections against a clock the tests move by hand, then compares the profiler's report
 * text exactly. The profiler's statistics, open sections and clock are shared by the whole
 * process, so the fixture resets them around each of its tests and puts the real clock back
 * afterwards. One test catches the report as a Qt debug message, and the last runs on the real
 * clock, where only the name and count can be predicted.
 */
#include "log/Profiler.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace {

// A hand-moved clock, in nanoseconds.
qint64 fakeNow = 0;

// Tests that need exact times use this fixture; without its clean-up, sections or the fake clock
// would leak into later tests.
class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNow = 0;
        setProfileClock([] { return fakeNow; });
        profileReset();
    }
    void TearDown() override
    {
        profileReset();
        // An empty clock selects the real one, as the real-clock test also relies on.
        setProfileClock(ProfileClock());
    }

    // Opens and closes one section lasting exactly ns, leaving the clock moved on by that much.
    static void section(const QString& name, qint64 ns)
    {
        profileBegin(name);
        fakeNow += ns;
        profileEnd(name);
    }
};

// One millisecond in the clock's nanoseconds.
constexpr qint64 Ms = 1000000;

TEST_F(ProfilerTest, ReportOfTimedSections)
{
    struct Case
    {
        const char* what;
        std::function<void()> run;
        QString report;
    };
    // Each row gives the steps to run and the whole report expected. Times are summed in
    // nanoseconds and cut to whole milliseconds only at the end: three of 0.6 ms make 1.8, shown
    // as 1, where cutting each one first would show 0.
    const std::vector<Case> cases = {
        {"nothing", [] {}, QString()},
        {"end never begun", [] { profileEnd(QStringLiteral("ghost")); }, QString()},
        {"2.9 ms truncated", [] { section(QStringLiteral("a"), 2900000); }, QStringLiteral("[a]:2 ms (1)")},
        {"three 0.6 ms", [] {
             for (int i = 0; i < 3; ++i)
                 section(QStringLiteral("a"), 600000);
         },
         QStringLiteral("[a]:1 ms (3)")},
        {"nested of one name", [] {
             // An end closes the latest open begin of its name. The inner section runs from 1 to 3
             // ms and the outer from 0 to 4, so the total is 2 + 4 = 6 ms over two sections.
             profileBegin(QStringLiteral("n"));
             fakeNow += 1 * Ms;
             profileBegin(QStringLiteral("n"));
             fakeNow += 2 * Ms;
             profileEnd(QStringLiteral("n")); // inner: 2 ms
             fakeNow += 1 * Ms;
             profileEnd(QStringLiteral("n")); // outer: 4 ms
             profileEnd(QStringLiteral("n")); // nothing open any more
         },
         QStringLiteral("[n]:6 ms (2)")},
        {"interleaved names", [] {
             // Time is not taken off for sections inside: outer counts its own 1 ms plus inner's
             // 3.
             profileBegin(QStringLiteral("outer"));
             fakeNow += 1 * Ms;
             section(QStringLiteral("inner"), 3 * Ms);
             profileEnd(QStringLiteral("outer"));
         },
         QStringLiteral("[inner]:3 ms (1), [outer]:4 ms (1)")},
        {"names ascending", [] {
             // Names sort by character code, so "B" comes before "a", whatever the order of
             // running.
             section(QStringLiteral("b"), Ms);
             section(QStringLiteral("B"), 2 * Ms);
             section(QStringLiteral("a"), 3 * Ms);
         },
         QStringLiteral("[B]:2 ms (1), [a]:3 ms (1), [b]:1 ms (1)")},
        {"percent in a name", [] { section(QStringLiteral("load %2 %1"), 5 * Ms); },
         QStringLiteral("[load %2 %1]:5 ms (1)")},
        {"open section not counted", [] {
             section(QStringLiteral("done"), Ms);
             profileBegin(QStringLiteral("open"));
             fakeNow += 10 * Ms;
         },
         QStringLiteral("[done]:1 ms (1)")},
        {"scope", [] {
             {
                 // The section ends when the scope object is destroyed at the inner brace, so the
                 // 7 ms added after it must not count.
                 ProfileScope scope(QStringLiteral("scoped"));
                 fakeNow += 7 * Ms;
             }
             fakeNow += 7 * Ms;
         },
         QStringLiteral("[scoped]:7 ms (1)")},
        {"long total", [] { section(QStringLiteral("long"), qint64(5000) * 1000 * Ms); },
         QStringLiteral("[long]:5000000 ms (1)")},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each row needs its own reset. The clock may keep
        // its value, since only differences are measured.
        profileReset();
        c.run();
        EXPECT_EQ(profileReportText(), c.report) << c.what;
    }
}

TEST_F(ProfilerTest, ResetDropsStatisticsAndOpenSections)
{
    section(QStringLiteral("a"), Ms);
    profileBegin(QStringLiteral("open"));
    profileReset();
    EXPECT_EQ(profileReportText(), QString());

    // The section opened before the reset is gone: ending it counts nothing.
    fakeNow += Ms;
    profileEnd(QStringLiteral("open"));
    EXPECT_EQ(profileReportText(), QString());
}

QStringList captured;
// Qt takes a plain function pointer as handler, which can hold no state, hence the list outside
// it.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) { captured << message; }

TEST_F(ProfilerTest, ReportIsOneDebugMessage)
{
    section(QStringLiteral("x"), 3 * Ms);
    section(QStringLiteral("Журнал"), 2 * Ms);
    captured.clear();
    // The previous handler goes back before the checks, because a failing ASSERT leaves the test
    // at once and would keep the capture installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    profileReport();
    profileReset();
    // After a reset a report is still sent, with the prefix alone.
    profileReport();
    qInstallMessageHandler(previous);

    ASSERT_EQ(captured.size(), 2);
    EXPECT_EQ(captured[0], QStringLiteral("profiling: [x]:3 ms (1), [Журнал]:2 ms (1)"));
    EXPECT_EQ(captured[1], QStringLiteral("profiling: "));
}

TEST(ProfilerClock, RealClockCountsSections)
{
    // Set here because this test has no fixture to prepare the profiler.
    setProfileClock(ProfileClock());
    profileReset();
    // The scope is destroyed at the end of each pass, giving four separate sections rather than
    // one nested set.
    for (int i = 0; i < 4; ++i)
        ProfileScope scope(QStringLiteral("real"));
    const QString report = profileReportText();
    profileReset();
    EXPECT_TRUE(report.startsWith(QStringLiteral("[real]:"))) << qPrintable(report);
    EXPECT_TRUE(report.endsWith(QStringLiteral(" ms (4)"))) << qPrintable(report);
}

} // namespace
