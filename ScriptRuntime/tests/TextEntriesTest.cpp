/*
 * Tests the runtime entries that work on texts: joining, comparing, measuring, lowering, and the
 * two variadic writers scanf_internal and writeln_internal. Each test fetches entries by name from
 * an EntryTable and runs them, often over a table of cases. Returned texts are checked for content
 * and for their exact block size in ScriptMemory. Console and log output goes to streams and log
 * contexts of the test, which are handed to the table and reached through the shared
 * runtimeProcess(). Such streams and contexts must therefore be created before the table and
 * outlive the calls made through it.
 */
#include "EntryTable.h"

#include "entries/ScriptMemory.h"
#include "runtime/RuntimeProcess.h"

#include "ChildProcess.h"
#include "FdCapture.h"
#include "LogContext.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GetStringSize = std::int32_t(const char*);
using Len = std::uint64_t(const char*);
using CatString = char*(const char*, const char*);
using StrCmp = bool(const char*, const char*);
using StrToLower = char*(const char*);
using ScanfInternal = char*(std::int32_t, ...);
using WritelnInternal = void(std::int32_t, bool, ...);

// Kind codes of the variable lists.
constexpr int Bool = 0, F32 = 1, F64 = 2, I8 = 3, U8 = 4, I16 = 5, U16 = 6, I32 = 7, U32 = 8, I64 = 9,
              U64 = 10, Ptr = 11, Str = 12, Width = 16;

// Taken from numeric_limits because C++ has no literal for this value: the digits without the
// minus sign do not fit a signed 64-bit type.
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t UInt64Max = std::numeric_limits<std::uint64_t>::max();

// Typed as a character pointer, so it can stand in the case tables and be passed as a Str item of
// a variadic call without a cast.
const char* const NullText = nullptr;

// A runtime text holds exactly its bytes and the terminating zero.
void expectExactText(const char* block, const std::string& expected)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    ASSERT_NE(block, nullptr);
    // This comparison stops at the first zero byte, so the size check below is what catches
    // surplus bytes. For "abcabc" the size must be 7.
    EXPECT_EQ(std::string(block), expected);
    std::size_t size = 0, capacity = 0;
    ASSERT_TRUE(ScriptMemory::blockSize(block, size, capacity));
    EXPECT_EQ(size, expected.size() + 1);
}

// Keeps what a log context hands out as pairs of level and text, so that tests can compare lines
// without their time stamps.
class RecordingPlugin : public LogContext::LoggerPlugin
{
public:
    void write(const std::string& line, int level, int) override
    {
        // Writers take turns appending to the vector.
        std::lock_guard<std::mutex> lock(mutex);
        // The line starts with its time stamp and ": ".
        const std::size_t cut = line.find(": ");
        // Cuts at the first ": " only, so a later one within the message stays. A line without the
        // separator is kept whole.
        lines.push_back({level, cut == std::string::npos ? line : line.substr(cut + 2)});
    }

    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

// A log context of its own per use: repeated lines would be folded.
struct LogCapture
{
    LogCapture()
    {
        // The lines of writeln_internal are expected at level 6, which has to get past this
        // threshold to reach the plugin.
        context.threshold = 7;
        context.setPlugin(plugin);
    }

    // Both members are complete before the constructor's body runs, so the plugin exists when it
    // is set on the context.
    LogContext context;
    boost::shared_ptr<RecordingPlugin> plugin{new RecordingPlugin};
};

// Streams and logs given to a table live in the test; the process keeps
// pointing at them until the next table is built.
class TextEntries : public ::testing::Test
{
protected:
    // The locals of a test body are already destroyed when this runs, so the process must not
    // write in between. Pointing it back to std::cout and to no log keeps later tests from
    // reaching the dead objects.
    void TearDown() override
    {
        runtimeProcess().output = &std::cout;
        runtimeProcess().logContext = nullptr;
    }
};

TEST_F(TextEntries, TwoTextEntries)
{
    EntryTable t;
    auto catstring = t.get<CatString>("catstring");
    auto strCmp = t.get<StrCmp>("str_cmp");
    // Has to outlive the cases, which hold only its c_str() pointer. The same goes for the long
    // texts in the tests below.
    const std::string big(70000, 'q');
    // Null counts as an empty text throughout: null joined with "x" gives "x", and null equals
    // both "" and null. Comparison goes by bytes, so case matters and a two-byte UTF-8 letter
    // needs no special treatment.
    const struct {
        const char* a;
        const char* b;
        std::string joined;
        bool equal;
    } cases[] = {
        {"ab", "", "ab", false},
        {"", "", "", true},
        {"abc", "abc", "abcabc", true},
        {"abc", "abcd", "abcabcd", false},
        {"abcd", "abc", "abcdabc", false},
        {"abc", "ABC", "abcABC", false},
        {"abc", "abd", "abcabd", false},
        {NullText, "x", "x", false},
        {"x", NullText, "x", false},
        {NullText, "", "", true},
        {NullText, NullText, "", true},
        {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9\xc3\xa9", true},
        {big.c_str(), "!", big + "!", false},
    };
    for (const auto& c : cases) {
        // Null is replaced first, since a std::string must not be built from it, and the first
        // text is cut to 10 characters to keep the 70000-byte case out of the failure message.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)").substr(0, 10) + "|" + (c.b ? c.b : "(null)"));
        expectExactText(catstring(c.a, c.b), c.joined);
        EXPECT_EQ(strCmp(c.a, c.b), c.equal);
        // The swapped order must give the same answer, so a prefix such as "abc" against "abcd" is
        // refused from either side.
        EXPECT_EQ(strCmp(c.b, c.a), c.equal);
    }
}

TEST_F(TextEntries, CatStringGivesAFreshBlockEachCall)
{
    EntryTable t;
    auto catstring = t.get<CatString>("catstring");
    char* first = catstring("ab", "cd");
    char* second = catstring("ef", "gh");
    // The entry must not hand out one shared buffer: the first result has to survive the second
    // call, and both then serve as arguments of a third.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "abcd");
    EXPECT_STREQ(second, "efgh");
    // A result can be joined again.
    expectExactText(catstring(first, second), "abcdefgh");
}

TEST_F(TextEntries, OneTextEntries)
{
    EntryTable t;
    auto getStringSize = t.get<GetStringSize>("getstringsize");
    auto len = t.get<Len>("len");
    auto toLower = t.get<StrToLower>("str_to_lower");
    const std::string big(65536, 'Z');
    // Sizes count bytes, not characters. The characters @ [ ` { stand directly before and after
    // the ASCII letter ranges, so a range check that is off by one would change them. One literal
    // is split before its B because B is a hex digit and would otherwise be read as part of the
    // escape.
    const struct {
        const char* text;
        std::uint64_t size;
        std::string lower;
    } cases[] = {
        {"", 0, ""},
        {NullText, 0, ""},
        {"AbC1", 4, "abc1"},
        {"abc", 3, "abc"},
        {"HELLO, World! AZ@[`{", 20, "hello, world! az@[`{"},
        // Bytes past ASCII stay as they are, whatever the locale.
        {"\xc3\x84" "B\xc4\xd6", 5, "\xc3\x84" "b\xc4\xd6"},
        {"\x7f\x80\xff", 3, "\x7f\x80\xff"},
        {big.c_str(), 65536, std::string(65536, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)").substr(0, 20));
        // The same length is expected from both entries, as a signed 32-bit number here and as an
        // unsigned 64-bit one from len.
        EXPECT_EQ(getStringSize(c.text), std::int32_t(c.size));
        EXPECT_EQ(len(c.text), c.size);
        expectExactText(toLower(c.text), c.lower);
    }
}

// The first argument counts the items; each item is a kind code followed by its value, and a Width
// counts as an item of its own. In scanf(3, Bool, true, I32, -5, Str, "x") the three items give
// "1-5x": unlike writeln_internal, this entry writes bools as 1 and 0, and any nonzero value as 1.
TEST_F(TextEntries, ScanfInternalItems)
{
    EntryTable t;
    auto scanf = t.get<ScanfInternal>("scanf_internal");
    int local = 0;
    const std::string big(65536, 'w');
    // A Width value sets as many places as it has digits: 100 has three, so 7 becomes "007". The
    // sign takes one place, so 10000 turns -5 into "-0005". Only the next I64 item uses the width
    // and uses it up; other kinds leave it waiting, as in "505", where the U64 5 is followed by a
    // padded "05". Zero and negative widths pad nothing, and a value longer than the width is not
    // cut.
    const struct {
        const char* name;
        // The calls differ in the number and types of their arguments, so each is wrapped in a
        // function and made only in the loop below, under the trace of its case.
        std::function<char*()> call;
        std::string text;
    } cases[] = {
        {"bool int string", [&] { return scanf(3, Bool, true, I32, -5, Str, "x"); }, "1-5x"},
        {"bools", [&] { return scanf(3, Bool, false, Bool, 2, Bool, true); }, "011"},
        {"count 0", [&] { return scanf(0); }, ""},
        {"width then int64", [&] { return scanf(2, Width, std::int64_t(100), I64, std::int64_t(7)); }, "007"},
        {"width applies once",
         [&] { return scanf(3, Width, std::int64_t(1000), I64, std::int64_t(12), I64, std::int64_t(12)); },
         "001212"},
        {"uint64 keeps the width",
         [&] { return scanf(3, Width, std::int64_t(10), U64, std::uint64_t(5), I64, std::int64_t(5)); }, "505"},
        {"other kinds keep the width",
         [&] { return scanf(4, Width, std::int64_t(100), I32, 4, Str, "-", I64, std::int64_t(7)); }, "4-007"},
        {"later width wins",
         [&] { return scanf(3, Width, std::int64_t(100), Width, std::int64_t(10), I64, std::int64_t(7)); }, "07"},
        {"negative padded",
         [&] { return scanf(2, Width, std::int64_t(10000), I64, std::int64_t(-5)); }, "-0005"},
        {"width 0", [&] { return scanf(2, Width, std::int64_t(0), I64, std::int64_t(7)); }, "7"},
        {"negative width", [&] { return scanf(2, Width, std::int64_t(-1000), I64, std::int64_t(7)); }, "7"},
        {"width of int64 max", [&] { return scanf(2, Width, Int64Max, I64, std::int64_t(1)); },
         std::string(18, '0') + "1"},
        // Counted exactly: a rounded logarithm would make this 16 digits.
        {"width of 15 nines", [&] { return scanf(2, Width, std::int64_t(999999999999999), I64, std::int64_t(1)); },
         std::string(14, '0') + "1"},
        {"width 10^15", [&] { return scanf(2, Width, std::int64_t(1000000000000000), I64, std::int64_t(1)); },
         std::string(15, '0') + "1"},
        {"width longer than the value", [&] { return scanf(2, Width, std::int64_t(1), I64, std::int64_t(123)); },
         "123"},
        {"padded extremes",
         [&] { return scanf(2, Width, std::int64_t(10), I64, Int64Min); }, "-9223372036854775808"},
        {"float64 0.1", [&] { return scanf(1, F64, 0.1); }, "0.1"},
        {"float64 1234567", [&] { return scanf(1, F64, 1234567.0); }, "1.23457e+06"},
        {"float64 small", [&] { return scanf(1, F64, 1e-46); }, "1e-46"},
        {"float32 rounds through float", [&] { return scanf(1, F32, 1e-46); }, "0"},
        {"float32 0.1", [&] { return scanf(1, F32, double(0.1f)); }, "0.1"},
        {"null string", [&] { return scanf(3, Str, "a", Str, NullText, Str, "b"); }, "ab"},
        {"64-bit extremes", [&] { return scanf(3, I64, Int64Min, I64, Int64Max, U64, UInt64Max); },
         "-9223372036854775808922337203685477580718446744073709551615"},
        {"narrow kinds",
         [&] {
             // Variadic arguments narrower than int arrive as int, so the small kinds are passed
             // that way. The six texts follow each other without a separator: -128, 255, -32768,
             // 65535, -2147483648 and 4294967295.
             return scanf(6, I8, -128, U8, 255u, I16, -32768, U16, 65535u, I32, std::numeric_limits<int>::min(), U32,
                          std::numeric_limits<unsigned>::max());
         },
         "-128255-3276865535-21474836484294967295"},
        {"pointer writes nothing", [&] { return scanf(3, I32, 1, Ptr, static_cast<void*>(&local), I32, 2); }, "12"},
        {"unknown kind ends the list", [&] { return scanf(3, I32, 1, 42, 2, I32, 3); }, "1"},
        {"kind 13 ends the list", [&] { return scanf(3, I32, 1, 13, 2, I32, 3); }, "1"},
        {"negative kind ends the list", [&] { return scanf(3, I32, 1, -1, 2, I32, 3); }, "1"},
        {"long text", [&] { return scanf(2, Str, big.c_str(), I32, 5); }, big + "5"},
    };
    // A Ptr item uses up its argument but writes nothing, so the item after it still appears:
    // "12". An unknown kind instead ends the list and keeps the text so far, since without a known
    // type the next argument cannot be found; hence "1" for the kinds 42, 13 and -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectExactText(c.call(), c.text);
    }
}

TEST_F(TextEntries, WritelnInternalConsoleAndLog)
{
    int local = 0;
    // Console and log differ when the text is empty or already ends in a line feed. A bare newline
    // puts "\n" on the console but an empty line in the log, and "a\n" with a newline gives
    // "a\n\n" against "a\n".
    const struct {
        const char* name;
        std::function<void(WritelnInternal*)> call;
        std::string console;
        std::string log;
    } cases[] = {
        {"bool and uint32", [](WritelnInternal* w) { w(2, true, Bool, false, U32, 7u); }, "false7\n", "false7\n"},
        {"count 0 with newline", [](WritelnInternal* w) { w(0, true); }, "\n", ""},
        {"count 0 without newline", [](WritelnInternal* w) { w(0, false); }, "", ""},
        {"no newline", [](WritelnInternal* w) { w(1, false, Str, "abc"); }, "abc", "abc"},
        {"text ending in a line feed", [](WritelnInternal* w) { w(1, true, Str, "a\n"); }, "a\n\n", "a\n"},
        {"hello", [](WritelnInternal* w) { w(1, true, Str, "Hello, world!"); }, "Hello, world!\n",
         "Hello, world!\n"},
        {"every kind",
         [](WritelnInternal* w) {
             // Thirteen items, the last a null string that adds nothing. Bools are written as
             // words here, and floats in the short form with up to six significant digits, so
             // 1234567.0 becomes 1.23457e+06.
             w(13, true, Bool, true, F32, double(0.1f), F64, 1234567.0, I8, -1, U8, 200u, I16, -300, U16, 60000u, I32,
               -70000, U32, 4000000000u, I64, Int64Min, U64, UInt64Max, Str, " s", Str, NullText);
         },
         "true0.11.23457e+06-1200-30060000-700004000000000-922337203685477580818446744073709551615 s\n",
         "true0.11.23457e+06-1200-30060000-700004000000000-922337203685477580818446744073709551615 s\n"},
        {"int64 max", [](WritelnInternal* w) { w(2, false, I64, Int64Max, Str, "|"); }, "9223372036854775807|",
         "9223372036854775807|"},
        {"null string only", [](WritelnInternal* w) { w(1, true, Str, NullText); }, "\n", ""},
        {"pointer writes nothing",
         [&](WritelnInternal* w) { w(3, true, I32, 1, Ptr, static_cast<void*>(&local), I32, 2); }, "12\n", "12\n"},
        {"digit width ends the list",
         [](WritelnInternal* w) { w(3, true, I32, 1, Width, std::int64_t(5), I32, 2); }, "1\n", "1\n"},
        {"unknown kind ends the list", [](WritelnInternal* w) { w(3, false, I32, 1, 99, 2, I32, 3); }, "1", "1"},
    };
    // Width is no known kind to this entry, so it ends the list and the number after it is not
    // written, as the case with "1\n" shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream console;
        // Fresh for each case, because several cases log the same text.
        LogCapture log;
        EntryTable t(&console, &log.context);
        c.call(t.get<WritelnInternal>("writeln_internal"));
        EXPECT_EQ(console.str(), c.console);
        // One call makes one log line, even when nothing was written. ASSERT protects the access
        // to lines[0] below.
        ASSERT_EQ(log.plugin->lines.size(), 1u);
        EXPECT_EQ(log.plugin->lines[0].first, 6);
        EXPECT_EQ(log.plugin->lines[0].second, c.log);

        // Without a log context the console text is the same.
        std::ostringstream alone;
        // Building this table redirects the process to the second stream, so the call below no
        // longer reaches the first console or the log.
        EntryTable plain(&alone, nullptr);
        c.call(plain.get<WritelnInternal>("writeln_internal"));
        EXPECT_EQ(alone.str(), c.console);
    }
}

TEST_F(TextEntries, WritelnInternalWithoutConsoleStillLogs)
{
    LogCapture log;
    // A null console switches off only the console text; the log line is still made.
    EntryTable t(nullptr, &log.context);
    t.get<WritelnInternal>("writeln_internal")(2, true, Str, "x=", I32, 3);
    ASSERT_EQ(log.plugin->lines.size(), 1u);
    EXPECT_EQ(log.plugin->lines[0].second, "x=3\n");
}

TEST_F(TextEntries, WritelnInternalReachesStandardOutputAtOnce)
{
    EntryTable t;
    auto writeln = t.get<WritelnInternal>("writeln_internal");
    // The test does not flush std::cout itself, so the captured text shows that the calls pushed
    // it out. The first call ends without a newline, so line buffering alone would not be enough
    // for it.
    FdCapture capture(stdout);
    writeln(1, false, Str, "partial ");
    writeln(2, true, Str, "line ", I32, 1);
    EXPECT_EQ(capture.finish().toStdString(), "partial line 1\n");
}

TEST_F(TextEntries, WritelnInternalLeavesTheConsoleDecimal)
{
    std::ostringstream console;
    // Hex is set beforehand to show two things: the entry still writes 255 in decimal, and the
    // stream stays decimal afterwards. If the flag were put back, the second number would read
    // "ff".
    console << std::hex;
    EntryTable t(&console, nullptr);
    t.get<WritelnInternal>("writeln_internal")(1, false, I32, 255);
    console << 255;
    EXPECT_EQ(console.str(), "255255");
}

// Python's '%g' for each value, written by scanf_internal and by
// writeln_internal as float32 and float64 items.
TEST_F(TextEntries, FloatTextsMatchGeneralFormat)
{
    const ProcessOutcome peer = runProcess(QStringLiteral(SCADA_PYTHON),
        {QStringLiteral(SCADA_SOURCE_DIR "/ScriptRuntime/tests/peers/general_format_reference.py"),
         QStringLiteral("3621"), QStringLiteral("500")});
    // Without the reference output there is nothing to compare, so the test stops here and shows
    // what the process wrote to its error stream.
    ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();

    std::ostringstream console;
    EntryTable t(&console, nullptr);
    auto scanf = t.get<ScanfInternal>("scanf_internal");
    auto writeln = t.get<WritelnInternal>("writeln_internal");

    std::istringstream in(peer.out.toStdString());
    std::string tag, bits, expected;
    int checked = 0;
    // Each record is a tag, the bits of the value in hex, and the expected text, separated by
    // white space. The loop ends at the first incomplete record.
    while (in >> tag >> bits >> expected) {
        SCOPED_TRACE(tag + " " + bits);
        const std::uint64_t raw = std::stoull(bits, nullptr, 16);
        double value = 0;
        std::ostringstream stream;
        if (tag == "f") {
            const std::uint32_t b = std::uint32_t(raw);
            float f = 0;
            // Copying the bits gives exactly the reference's value, with no decimal text in
            // between that could round. For example, 3f800000 becomes 1.0f.
            std::memcpy(&f, &b, sizeof b);
            // A float passed through a variadic call becomes a double, so the F32 item is handed
            // over in that form too.
            value = f;
            stream << f;
        } else {
            std::memcpy(&value, &raw, sizeof raw);
            stream << value;
        }
        const int kind = tag == "f" ? F32 : F64;
        const std::string formatted = scanf(1, kind, value);
        // Empties the stream, so that only the text of the next call is compared.
        console.str(std::string());
        writeln(1, false, kind, value);
        // The text of the stream's default form; Python drops a NaN's sign.
        EXPECT_EQ(formatted, stream.str());
        EXPECT_EQ(console.str(), formatted);
        // Only the comparison with the reference drops the sign; the two entries above must still
        // agree with the stream on "-nan".
        EXPECT_EQ(formatted == "-nan" ? std::string("nan") : formatted, expected);
        ++checked;
    }
    // Guards against a reference output that is empty or breaks off early, with which the loop
    // would pass having compared little or nothing.
    EXPECT_GE(checked, 1000);
}

} // namespace
