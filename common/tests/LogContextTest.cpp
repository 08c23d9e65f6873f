/*
 * Drives LogContext and LogLine through the whole path of a log line: level threshold, name
 * prefix, folding of repetitions, then console, crash.log and an attached receiver. A line is
 * delivered when its LogLine object ends, which for a temporary is the end of the statement. The
 * fixture replaces the clocks, std::cerr and the current folder, so time moves only when a test
 * sets g_nowMs and output can be compared exactly. The concurrency test puts the real clocks back
 * for its run.
 */
#include "LogContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Fake clocks: both follow g_nowMs; the wall clock starts at
// 2026-09-01 10:12:03.250 (local).
std::atomic<int64_t> g_nowMs{0};
// The microsecond value and the text in kBase denote the same moment, so they have to be changed
// together.
constexpr int64_t kBaseUsec = 1788257523250000;
const std::string kBase = "2026-09-01 10:12:03.250";

int64_t fakeMonotonic()
{
    return g_nowMs;
}

UsecTime fakeLocal()
{
    UsecTime t;
    t.usec = kBaseUsec + g_nowMs * 1000;
    t.invalid = false;
    return t;
}

// Gives the text expected for a moment on the fake clock: stampAt(1000) is one second after kBase,
// 2026-09-01 10:12:04.250.
std::string stampAt(int64_t ms)
{
    UsecTime t;
    t.usec = kBaseUsec + ms * 1000;
    t.invalid = false;
    return t.toString(true, true);
}

// The time is taken from the fake clock on arrival, so for a summary it shows when it was
// delivered, not when the repetition began.
struct Received
{
    std::string line;
    int level;
    int user;
    int64_t atMs;
};

class RecordingPlugin : public LogContext::LoggerPlugin
{
public:
    // Lines can arrive from several threads at once, hence the lock around the shared vector.
    void write(const std::string& line, int level, int user) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({line, level, user, g_nowMs});
    }

    // "level|text" with the leading time stamp cut off.
    std::vector<std::string> transcript()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const Received& r : lines) {
            // The colons inside the time are followed by digits, so the first colon with a blank
            // after it ends the stamp. A line without one is kept whole.
            const size_t cut = r.line.find(": ");
            out.push_back(std::to_string(r.level) + "|" + r.line.substr(cut == std::string::npos ? 0 : cut + 2));
        }
        return out;
    }

    std::mutex mutex;
    std::vector<Received> lines;
};

class LogContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_nowMs = 0;
        LogContext::setClock({&fakeMonotonic, &fakeLocal});
        oldDir = QDir::currentPath();
        ASSERT_TRUE(dir.isValid());
        // Severe lines go to crash.log in the current folder, so moving there keeps that file
        // inside the temporary directory.
        QDir::setCurrent(dir.path());
        oldErr = std::cerr.rdbuf(console.rdbuf());
        root.threshold = 7;
        plugin = boost::shared_ptr<RecordingPlugin>(new RecordingPlugin);
    }

    void TearDown() override
    {
        // std::cerr must get its own buffer back before the console member is destroyed, or it
        // would keep a dangling pointer.
        std::cerr.rdbuf(oldErr);
        QDir::setCurrent(oldDir);
        LogContext::setClock({});
    }

    // Returns an empty string both for a missing and for an empty file.
    std::string crashLog() const
    {
        QFile f(dir.filePath(QStringLiteral("crash.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    QTemporaryDir dir;
    QString oldDir;
    std::ostringstream console;
    std::streambuf* oldErr = nullptr;
    LogContext root; // top level, no name
    boost::shared_ptr<RecordingPlugin> plugin;
};

// One line to log, at a time counted in milliseconds from the fake start.
struct Step
{
    int64_t atMs;
    int level;
    std::string text;
};

struct FoldCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

// Spaces the texts evenly at level 6: with the defaults, {"A", "B"} becomes A at 0 ms and B at
// 1000 ms.
std::vector<Step> lines(const std::vector<std::string>& texts, int64_t firstMs = 0, int64_t stepMs = 1000)
{
    std::vector<Step> steps;
    for (const std::string& t : texts) {
        steps.push_back({firstMs, 6, t});
        firstMs += stepMs;
    }
    return steps;
}

std::vector<std::string> numbered(const char* stem, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(stem + std::to_string(i));
    return out;
}

// Builds the transcript form of lines that were let through, so "A" becomes "6|t: A". This fits
// only level 6 in a context named "t".
std::vector<std::string> written(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const std::string& t : texts)
        out.push_back("6|t: " + t);
    return out;
}

// Joins two lists so that an expected transcript reads in order; the left one is a copy, so the
// operands stay unchanged.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// The first two occurrences are written in full, and suppression starts with the third. For A, A,
// A, B the third A is held back, and B first brings out the summary "x3 in total". A summary
// counts whole occurrences: in A, B, A, B, A, C the last A belongs to an unfinished block, so it
// is written after "x2 in total". Lines match only if text and level agree, and blocks of up to
// ten lines are recognised.
TEST_F(LogContextTest, RepeatedLinesAndBlocksFoldIntoSummaries)
{
    const std::string since = ", since " + kBase;
    const auto ten = numbered("L", 10);
    const auto eleven = numbered("M", 11);
    const std::vector<FoldCase> cases = {
        {"AAA then B", lines({"A", "A", "A", "B"}),
         written({"A", "A"}) + std::vector<std::string>{"6|t: [repeat] line above: x3 in total" + since}
             + written({"B"})},
        {"AA then B: nothing suppressed, no summary", lines({"A", "A", "B"}), written({"A", "A", "B"})},
        {"ABABA then C", lines({"A", "B", "A", "B", "A", "C"}),
         written({"A", "B", "A", "B"})
             + std::vector<std::string>{"6|t: [repeat] block of 2 lines above: x2 in total" + since}
             + written({"A", "C"})},
        {"ABABAB then C: whole occurrences only", lines({"A", "B", "A", "B", "A", "B", "C"}),
         written({"A", "B", "A", "B"})
             + std::vector<std::string>{"6|t: [repeat] block of 2 lines above: x3 in total" + since}
             + written({"C"})},
        {"ABCABCAB then D: unfinished occurrence follows the summary",
         lines({"A", "B", "C", "A", "B", "C", "A", "B", "D"}),
         written({"A", "B", "C", "A", "B", "C"})
             + std::vector<std::string>{"6|t: [repeat] block of 3 lines above: x2 in total" + since}
             + written({"A", "B", "D"})},
        {"same text at another level is another line", {{0, 6, "A"}, {1000, 5, "A"}, {2000, 6, "A"}, {3000, 6, "B"}},
         {"6|t: A", "5|t: A", "6|t: A", "6|t: B"}},
        {"summary takes the most severe level of the block",
         {{0, 6, "A"}, {1000, 3, "B"}, {2000, 6, "A"}, {3000, 3, "B"}, {4000, 6, "A"}, {5000, 6, "C"}},
         {"6|t: A", "3|t: B", "6|t: A", "3|t: B", "3|t: [repeat] block of 2 lines above: x2 in total" + since,
          "6|t: A", "6|t: C"}},
        {"since names the first line of the first occurrence", lines({"X", "A", "A", "A", "B"}),
         written({"X", "A", "A"})
             + std::vector<std::string>{"6|t: [repeat] line above: x3 in total, since " + stampAt(1000)}
             + written({"B"})},
        {"more than 60 s idle: the repetition ends and the line is written",
         {{0, 6, "A"}, {1000, 6, "A"}, {2000, 6, "A"}, {63000, 6, "A"}, {64000, 6, "A"}},
         written({"A", "A"}) + std::vector<std::string>{"6|t: [repeat] line above: x3 in total" + since}
             + written({"A", "A"})},
        {"exactly 60 s idle still continues it",
         {{0, 6, "A"}, {1000, 6, "A"}, {2000, 6, "A"}, {62000, 6, "A"}, {62500, 6, "B"}},
         written({"A", "A", "A"})
             + std::vector<std::string>{"6|t: [repeat] line above: x4 so far" + since,
                                        "6|t: [repeat] line above: x4 in total" + since}
             + written({"B"})},
        {"block of ten lines is found", lines(ten + ten + std::vector<std::string>{"L0", "X"}),
         written(ten + ten)
             + std::vector<std::string>{"6|t: [repeat] block of 10 lines above: x2 in total" + since}
             + written({"L0", "X"})},
        {"block of eleven lines is not folded", lines(eleven + eleven + std::vector<std::string>{"X"}),
         written(eleven + eleven + std::vector<std::string>{"X"})},
    };

    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = boost::shared_ptr<RecordingPlugin>(new RecordingPlugin);
        {
            LogContext ctx(&root, "t");
            ctx.setPlugin(recorder);
            for (const Step& s : c.steps) {
                // The clock is set before the line is logged, because both the stamp and the idle
                // check depend on it. A case starts again at 0 with its own context and receiver.
                g_nowMs = s.atMs;
                LogLine(ctx, s.level) << s.text;
            }
            // Compared while the context is still alive, so the summaries seen here were caused by
            // logged lines and not by its destruction.
            EXPECT_EQ(recorder->transcript(), c.expected);
            g_nowMs = g_nowMs + 1; // keep the context's end apart from the checks
        }
    }
}

// Logs the same line once a second from 0 to 710 s. The second line at 1 s starts the waiting
// times: 1 + 5 = 6, then 26, 106 and 406, after which the interval stays at 300 s and gives 706.
// At these moments the line itself is written again, followed by the count so far; at 6 s that is
// 7 lines, those of seconds 0 to 6.
TEST_F(LogContextTest, PeriodicSummariesAfter5Then20Then80Then300Seconds)
{
    LogContext ctx(&root, "t");
    ctx.setPlugin(plugin);
    for (int64_t s = 0; s <= 710; ++s) {
        g_nowMs = s * 1000;
        LogLine(ctx, 6) << "flood";
    }
    g_nowMs = 711000;
    LogLine(ctx, 6) << "calm";

    // Replaces the stamp by the arrival time in whole seconds. The stamp has the fixed length of
    // kBase, and the 2 covers the colon and blank after it.
    std::vector<std::string> got;
    for (const Received& r : plugin->lines)
        got.push_back(std::to_string(r.atMs / 1000) + " " + r.line.substr(kBase.size() + 2));
    const std::string since = ", since " + kBase;
    const std::vector<std::string> expected = {
        "0 t: flood",
        "1 t: flood",
        "6 t: flood",
        "6 t: [repeat] line above: x7 so far" + since,
        "26 t: flood",
        "26 t: [repeat] line above: x27 so far" + since,
        "106 t: flood",
        "106 t: [repeat] line above: x107 so far" + since,
        "406 t: flood",
        "406 t: [repeat] line above: x407 so far" + since,
        "706 t: flood",
        "706 t: [repeat] line above: x707 so far" + since,
        "711 t: [repeat] line above: x711 in total" + since,
        "711 t: calm",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(LogContextTest, IdleRepetitionIsFlushedByALineOfAnyContext)
{
    LogContext quiet(&root, "quiet");
    LogContext busy(&root, "busy");
    quiet.setPlugin(plugin);
    busy.setPlugin(plugin);
    // The first two lines are written and the third is suppressed, which leaves a summary pending
    // in a context that then falls silent.
    for (int64_t ms : {0, 1000, 2000}) {
        g_nowMs = ms;
        LogLine(quiet, 6) << "A";
    }
    g_nowMs = 62000; // 60 s after the last suppressed line: not yet idle
    LogLine(busy, 6) << "X";
    // Now 61001 ms have passed since the suppressed line, more than the 60 s limit. The line that
    // triggers the check is written first, so Y stands before the summary of the other context.
    g_nowMs = 63001;
    LogLine(busy, 6) << "Y";
    const std::vector<std::string> expected = {
        "6|quiet: A", "6|quiet: A", "6|busy: X", "6|busy: Y",
        "6|quiet: [repeat] line above: x3 in total, since " + kBase,
    };
    EXPECT_EQ(plugin->transcript(), expected);
}

// The clock stands still here, so no time limit can bring out the summary; only the end of the
// context does. The started third block, a single A, follows the summary.
TEST_F(LogContextTest, DestroyedContextWritesItsPendingSummary)
{
    {
        LogContext ctx(&root, "t");
        ctx.setPlugin(plugin);
        LogLine(ctx, 6) << "A";
        LogLine(ctx, 6) << "B";
        LogLine(ctx, 6) << "A";
        LogLine(ctx, 6) << "B";
        LogLine(ctx, 6) << "A";
    }
    const std::vector<std::string> expected = {
        "6|t: A", "6|t: B", "6|t: A", "6|t: B",
        "6|t: [repeat] block of 2 lines above: x2 in total, since " + kBase, "6|t: A",
    };
    EXPECT_EQ(plugin->transcript(), expected);
    // A later line of another context must not reach the destroyed one.
    g_nowMs = 100000;
    LogContext other(&root, "o");
    LogLine(other, 6) << "after";
}

// Fixes the exact console layout: the line gets a stamp in front although its text already carries
// one. For the default context, which has no name, an extra colon and blank stand between the two
// stamps. The number -7000000000 does not fit in 32 bits and so checks the wide integer output.
TEST_F(LogContextTest, ConsoleLineCarriesTheTimeTwice)
{
    LogContext agent(&root, "agent");
    LogLine(agent, 3) << "link up " << 42 << " " << int64_t(-7000000000LL);
    EXPECT_EQ(console.str(), kBase + ": " + kBase + ": agent: link up 42 -7000000000\n");

    // Emptied so that the next comparison sees only the line logged after it.
    console.str(std::string());
    LogLine(3) << "from the default context " << std::string("x");
    EXPECT_EQ(console.str(), kBase + ": : " + kBase + ": from the default context x\n");
}

// Lower numbers are more severe. With the initial crashThreshold level 2 is kept and level 3 is
// not; raising it to 3 admits level 3 too. An entry is a stamp and the console line, both ended by
// CR LF, and later entries are appended.
TEST_F(LogContextTest, SevereLinesAreAppendedToCrashLog)
{
    LogContext ctx(&root, "io");
    LogLine(ctx, 3) << "warning only";
    EXPECT_EQ(crashLog(), "");
    LogLine(ctx, 2) << "first";
    LogLine(ctx, 0) << "second";
    const std::string c1 = kBase + ": " + kBase + ": io: first";
    const std::string c2 = kBase + ": " + kBase + ": io: second";
    EXPECT_EQ(crashLog(), kBase + "\r\n" + c1 + "\r\n" + kBase + "\r\n" + c2 + "\r\n");

    ctx.crashThreshold = 3;
    LogLine(ctx, 3) << "now kept";
    EXPECT_NE(crashLog().find("io: now kept\r\n"), std::string::npos);
}

// Failing to open crash.log must not keep the line from the other two outputs.
TEST_F(LogContextTest, MissingCrashLogFolderStillWritesConsoleAndReceiver)
{
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("crash.log"))); // cannot be opened as a file
    LogContext ctx(&root, "io");
    ctx.setPlugin(plugin);
    LogLine(ctx, 1) << "severe";
    EXPECT_NE(console.str().find("io: severe"), std::string::npos);
    EXPECT_EQ(plugin->transcript(), std::vector<std::string>{"1|io: severe"});
}

TEST_F(LogContextTest, ThresholdDecidesWhichLevelsAreProduced)
{
    LogContext ctx(&root, "t");
    ctx.threshold = 4;
    ctx.setPlugin(plugin);
    for (int level = 0; level <= 7; ++level) {
        // A named object instead of a temporary, so its stream can be examined before the line is
        // delivered at the end of the loop body. A null stream marks a level that is not produced:
        // with threshold 4, levels 0 to 4 give five lines and 5 to 7 give none.
        LogLine line(ctx, level);
        EXPECT_EQ(line.stream != nullptr, level <= 4) << level;
        line << "level " << level;
    }
    EXPECT_EQ(plugin->lines.size(), 5u);
    for (const Received& r : plugin->lines)
        EXPECT_LE(r.level, 4);

    // Without a context even the most severe level has nowhere to go, and writing to the object
    // must still be harmless.
    LogLine nowhere(static_cast<LogContext*>(nullptr), 0);
    nowhere << "dropped";
    EXPECT_EQ(nowhere.stream, nullptr);
}

// A child puts its parent's names before its own, joined by blanks for display and by hyphens in
// the full name. Passing false starts the display name afresh: "cut" still shows "a b cut: " in
// its own prefix, but its child shows "cut d: ". The full name ignores this and stays "a-b-cut-d".
// An unnamed context adds nothing, and a number without a name stands alone, as in "a 7".
TEST_F(LogContextTest, NamesAndPrefixes)
{
    LogContext a(&root, "a");
    LogContext b(&a, "b");
    LogContext unnamed(&b);
    LogContext cut(&b, "cut", false);
    LogContext afterCut(&cut, "d");
    LogContext device(&a, 5, "dev");
    LogContext bare(&a, 7, "");

    struct Case
    {
        const LogContext* ctx;
        const char* prefix;
        const char* displayName;
        const char* fullName;
    };
    const Case cases[] = {
        {&a, "a: ", "a", "a"},
        {&b, "a b: ", "a b", "a-b"},
        {&unnamed, "a b: ", "a b", "a-b"},
        {&cut, "a b cut: ", "cut", "a-b-cut"},
        {&afterCut, "cut d: ", "cut d", "a-b-cut-d"},
        {&device, "a dev Addr=5: ", "a dev Addr=5", "a-dev Addr=5"},
        {&bare, "a 7: ", "a 7", "a-7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ctx->prefix(), c.prefix);
        EXPECT_EQ(c.ctx->displayName(), c.displayName);
        EXPECT_EQ(c.ctx->fullName(), c.fullName);
    }
    EXPECT_EQ(root.prefix(), "");
}

TEST_F(LogContextTest, LevelTableByFullName)
{
    LogContext agent(&root, "agentLT");
    LogContext ftp(&agent, "ftp");
    LogContext sftp(&agent, "sftp");
    ASSERT_EQ(agent.fullName(), "agentLT");
    ASSERT_EQ(ftp.fullName(), "agentLT-ftp");

    // Entries are stored by full name and not in a context. The single agent.lookupLevel() below
    // also settles the children: sftp finds its own entry 2, while ftp has none and takes the 7 of
    // its parent.
    setLogLevelByName(7, "agentLT");
    setLogLevelByName(2, "agentLT-sftp");
    EXPECT_EQ(agent.threshold, 7) << "inherited from root until looked up";
    agent.lookupLevel();
    EXPECT_EQ(agent.threshold, 7);
    EXPECT_EQ(ftp.threshold, 7);
    EXPECT_EQ(sftp.threshold, 2);

    // A context made later finds its entry at once.
    LogContext late(&root, "agentLT");
    EXPECT_EQ(late.threshold, 7);

    // Setting a level on a context acts like an entry of its own, so a new lookup from the parent
    // does not overwrite it.
    ftp.setLevel(1);
    EXPECT_EQ(ftp.threshold, 1);
    agent.lookupLevel();
    EXPECT_EQ(ftp.threshold, 1) << "its own entry holds";
}

// A level set on the default context passes down to dlChild but stops at dlOwn, which had its
// level set directly. The fixture does not create the default context, and TearDown does not undo
// the level 4 set last.
TEST_F(LogContextTest, DefaultLevelReachesDescendantsWithoutEntries)
{
    LogContext& def = LogContext::defaultContext();
    LogContext child(&def, "dlChild");
    LogContext own(&def, "dlOwn");
    own.setLevel(3);

    def.setLevel(7);
    EXPECT_EQ(def.threshold, 7);
    EXPECT_EQ(child.threshold, 7);
    EXPECT_EQ(own.threshold, 3);

    def.setLevel(4);
    EXPECT_EQ(child.threshold, 4);
}

TEST_F(LogContextTest, ReceiverGetsLinesUserNumberAndMayGoAway)
{
    LogContext parent(&root, "p");
    LogContext existing(&parent, "e");
    parent.setPlugin(plugin);
    // Made after setPlugin, while "existing" was made before it; both must reach the receiver set
    // on their parent.
    LogContext later(&parent, "l");
    existing.pluginUser = 11;

    LogLine(existing, 5) << "one";
    LogLine(later, 4) << "two";
    ASSERT_EQ(plugin->lines.size(), 2u);
    EXPECT_EQ(plugin->lines[0].line, kBase + ": p e: one");
    EXPECT_EQ(plugin->lines[0].user, 11);
    EXPECT_EQ(plugin->lines[1].level, 4);
    EXPECT_EQ(plugin->lines[1].user, 0);
    EXPECT_EQ(parent.plugin(), plugin);

    // Drops the fixture's reference, the last one that owns the receiver. Contexts do not keep it
    // alive, so plugin() then gives null and lines go on to the console.
    plugin.reset();
    EXPECT_EQ(parent.plugin(), nullptr);
    LogLine(existing, 5) << "three";
    EXPECT_NE(console.str().find("p e: three"), std::string::npos);
}

// The child keeps the prefix it got from its parent, while parent() turns null instead of
// dangling. Setting a level and logging must still work afterwards.
TEST_F(LogContextTest, ChildOutlivingItsParentStaysUsable)
{
    auto parent = std::make_unique<LogContext>(&root, "gone");
    LogContext child(parent.get(), "kid");
    parent.reset();
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(child.prefix(), "gone kid: ");
    child.setLevel(6);
    LogLine(child, 6) << "still here";
    EXPECT_NE(console.str().find("gone kid: still here"), std::string::npos);
}

// Lines finished on many threads while contexts come and go and levels,
// names and receivers change: every unique line must arrive exactly once.
TEST_F(LogContextTest, ManyThreadsLogConcurrently)
{
    std::cerr.rdbuf(oldErr); // a string stream is not safe for several writers
    // Keeps a copy of the real error output so that it can be restored after the run; until then
    // the many console lines go to /dev/null.
    const int savedErr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(devNull);

    // Called early for its effects, which is why SetUp has to run once more at the end: the
    // framework calls TearDown again after the test body.
    LogContextTest::TearDown(); // real clocks
    LogContext shared(&root, "shared");
    shared.setPlugin(plugin);
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LogContext mine(&shared, "w" + std::to_string(t));
            for (int i = 0; i < kLines; ++i) {
                LogLine(mine, 6) << "thread " << t << " line " << i;
                if (i % 100 == 0) {
                    // Short-lived contexts come and go below a busy one. This happens for i = 0,
                    // 100, ... 1900, so 20 times in a thread and 160 times in total.
                    LogContext transient(&mine, i, "tmp");
                    LogLine(transient, 6) << "transient " << t << " " << i;
                    LogLine(shared, 6) << "same text from every thread";
                }
            }
        });
    }
    // Sets the same level and receiver again and again, so the settings are in constant use by
    // another thread but no line may be lost through them.
    std::thread changer([&] {
        while (!stop) {
            shared.setLevel(7);
            setLogLevelByName(7, "unrelated");
            shared.setPlugin(plugin);
            LogContext::checkIdleRepeats();
        }
    });
    for (std::thread& th : threads)
        th.join();
    // Set after the workers have been joined, so the changer keeps running for as long as they
    // log. With both joins done, the recorded lines can be read without the lock.
    stop = true;
    changer.join();

    dup2(savedErr, STDERR_FILENO);
    close(savedErr);

    int unique = 0;
    int transient = 0;
    for (const Received& r : plugin->lines) {
        unique += r.line.find(" line ") != std::string::npos;
        transient += r.line.find("transient ") != std::string::npos;
    }
    EXPECT_EQ(unique, kThreads * kLines);
    EXPECT_EQ(transient, kThreads * kLines / 100);
    SetUp(); // for TearDown
}
