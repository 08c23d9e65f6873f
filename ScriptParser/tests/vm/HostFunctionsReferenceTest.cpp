// The standard host functions against an independent reference written from
// the function table (tests/peers/host_functions_reference.py), bit for bit
// on random and special inputs, and mktime against Python's zone database.

#include "HostFunctionTable.h"

#include "ChildProcess.h"
#include "PeerProcess.h"
#include "ZoneGuard.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace {

// The peer script has two modes, chosen by its first argument: "calls" for the table of functions
// and "mktime" for dates in a given zone.
const QString kReference = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/host_functions_reference.py");

// Selects how an argument is drawn, how it is written for the reference and which kind of value
// the host function receives.
enum class Arg { Float64, UInt64, Int64, UInt16, Bool };

struct Signature
{
    const char* name;
    std::vector<Arg> arguments;
};

// One row for each function compared on random input. The argument kinds must match what both
// sides expect, since the reference gets only the name and the values. mktime has a test of its
// own, and len, move, now and nowdategmt have no row. All rows draw from one generator, so a row
// added in the middle changes the inputs of those after it.
std::vector<Signature> signatures()
{
    const Arg D = Arg::Float64, U = Arg::UInt64, I = Arg::Int64, W = Arg::UInt16, B = Arg::Bool;
    return {{"sin", {D}},   {"cos", {D}},      {"sqr", {D}},        {"sqrt", {D}},    {"abs", {D}},
            {"pow", {D, D}}, {"expt", {D, D}}, {"xpy", {D, D}},     {"tan", {D}},     {"atan", {D}},
            {"atn", {D}},   {"atan2", {D, D}}, {"acos", {D}},       {"acs", {D}},     {"asin", {D}},
            {"asn", {D}},   {"BoolToInt", {B}}, {"log", {D}},       {"ln", {D}},      {"exp", {D}},
            {"rol", {U, U}}, {"ror", {U, U}},  {"shl", {U, U}},     {"shr", {U, U}},  {"deg", {D}},
            {"rad", {D}},   {"mod", {U, U}},   {"sub", {D, D}},     {"div", {D, D}},  {"neg", {D}},
            {"limit", {D, D, D}}, {"trunc", {D}}, {"sel", {D, D, D}}, {"secondsbetween", {I, I}},
            {"readint", {W, W, B}}, {"readfloat", {W, W, B}}};
}

double fromBits(std::uint64_t bits)
{
    double d;
    // Copies the pattern without converting the number: 0x3FF0000000000000 becomes 1.0.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// All values come from a single generator, so the order of the calls decides the inputs. The
// engine's sequence is fixed by the C++ standard but that of the distributions is not, so the same
// seed can give other inputs with another standard library.
class InputMaker
{
public:
    explicit InputMaker(std::uint64_t seed) : m_random(seed) {}

    double anyDouble()
    {
        // Edges that random draws would hardly hit. 2147483647.5 and -2147483648.9 still fit a
        // 32-bit integer once truncated, while 2147483648.0 and -2147483649.0 do not; exp
        // overflows at 710 and underflows to zero at -746.
        static const double special[] = {
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0,
            HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 1e308, -1e-308, 1.0,
            -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, -3.0, 3.141592653589793, 710.0, -746.0, 1e10, 3.0e10, 2147483647.5,
            2147483648.0, -2147483648.9, -2147483649.0, 1.8446744073709552e19, 1e300, -1e300, 0.1, 1.0000001};
        switch (pick(5)) {
        case 0: return special[pick(std::size(special))];
        case 1: return std::uniform_real_distribution<double>(-10.0, 10.0)(m_random);
        case 2: return fromBits(m_random()); // any pattern: NaNs, denormals, huge values
        // Whole numbers from -100 to 100. The cast comes before the subtraction because pick() is
        // unsigned and would wrap for draws below 100.
        case 3: return double(int(pick(201)) - 100);
        // Spreads the magnitudes evenly over binary exponents from -100 to 99 instead of crowding
        // them near the top of one range.
        default: return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(m_random), int(pick(200)) - 100);
        }
    }

    std::uint64_t anyUInt64()
    {
        // Values on both sides of the 64-bit width and of 256, where a shift or rotate count may
        // be reduced, and 0x100000001, whose low 32 bits alone would read as 1.
        static const std::uint64_t special[] = {0, 1, 2, 3, 63, 64, 65, 255, 256, 257, 511, 0x100000001ULL,
                                                std::uint64_t(1) << 63, ~std::uint64_t(0)};
        switch (pick(4)) {
        case 0: return special[pick(std::size(special))];
        case 1: return pick(300);
        // Gives numbers of every bit length. pick(64) ends at 63, as a shift by 64 would be
        // undefined.
        case 2: return m_random() >> pick(64);
        default: return m_random();
        }
    }

    std::int64_t anyInt64()
    {
        // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, so
        // arithmetic that passes through double is noticed.
        static const std::int64_t special[] = {0, 1, -1, 999999, 1000000, std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::int64_t>::max(), 9007199254740993LL};
        switch (pick(3)) {
        case 0: return special[pick(std::size(special))];
        // The shift leaves 44 bits, so the result runs from -2^43 to 2^43 - 1, around zero.
        case 1: return std::int64_t(m_random() >> 20) - (std::int64_t(1) << 43);
        default: return std::int64_t(m_random());
        }
    }

    unsigned anyUInt16()
    {
        // Several entries are upper halves of 32-bit floats, for readfloat: 0x3F80 starts 1.0,
        // 0x7F80 and 0xFF80 the infinities, 0x7FC0 a NaN.
        static const unsigned special[] = {0, 0xFFFF, 0x1234, 0x5678, 0x3F80, 0x7F80, 0xFF80, 0x7FC0, 0x8000, 1};
        return pick(3) == 0 ? special[pick(std::size(special))] : unsigned(pick(65536));
    }

    bool anyBool() { return pick(2) == 1; }

    // A number from 0 to n - 1. n must be at least 1, as 0 would wrap to the full 64-bit range.
    std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(m_random); }

private:
    std::mt19937_64 m_random;
};

// digits is a minimum width padded with zeros, so 1 prints the number without leading zeros. At
// most 16 digits are needed, which the buffer holds.
std::string hex(std::uint64_t v, int digits)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buffer;
}

// "KIND VALUE" as the reference prints it.
std::string resultText(const ScriptVariant& v)
{
    const std::string kind = std::to_string(int(v.kind)) + " ";
    switch (v.kind) {
    case KindBool: return kind + (v.value.b ? "1" : "0");
    case KindFloat32: {
        // Sign and payload of a NaN are left out of the comparison: any NaN matches any other of
        // the same kind.
        if (std::isnan(v.value.f))
            return kind + "nan";
        std::uint32_t bits;
        std::memcpy(&bits, &v.value.f, sizeof bits);
        return kind + hex(bits, 8);
    }
    case KindFloat64: {
        if (std::isnan(v.value.d))
            return kind + "nan";
        std::uint64_t bits;
        std::memcpy(&bits, &v.value.d, sizeof bits);
        return kind + hex(bits, 16);
    }
    case KindInt32:
    // Signed and unsigned values print the same bits, so -1 reads ffffffff, and the kind in front
    // still tells them apart.
    case KindUInt32: return kind + hex(v.value.u32, 8);
    case KindInt64:
    case KindUInt64: return kind + hex(v.value.u64, 16);
    default: return kind + "?";
    }
}

// Makes all 36 * 120 = 4320 host calls first, keeping each result as text, then starts the
// reference once on a file of the same calls. Output line i belongs to call i, so the order of
// got, callText and the file must stay the same.
TEST(HostFunctionsReferenceTest, StandardFunctionsMatchTheReferenceBitForBit)
{
    // Fixed, so a failing run can be repeated; it is also printed with the number of mismatches.
    const std::uint64_t seed = 0x5CADA34;
    InputMaker maker(seed);
    HostFunctionTable table;
    std::string input;
    std::vector<std::string> got;
    std::vector<std::string> callText;
    const int perFunction = 120;
    for (const Signature& s : signatures()) {
        for (int n = 0; n < perFunction; ++n) {
            std::vector<ScriptVariant> arguments;
            std::string line = s.name;
            for (Arg a : s.arguments) {
                switch (a) {
                case Arg::Float64: {
                    const double d = maker.anyDouble();
                    std::uint64_t bits;
                    // The bits are written instead of a decimal number, so that the reference
                    // receives exactly the same double, NaN patterns and negative zero included.
                    std::memcpy(&bits, &d, sizeof bits);
                    line += " " + hex(bits, 16);
                    arguments.push_back(f64(d));
                    break;
                }
                case Arg::UInt64: {
                    const std::uint64_t u = maker.anyUInt64();
                    line += " " + hex(u, 1);
                    arguments.push_back(u64(u));
                    break;
                }
                case Arg::Int64: {
                    const std::int64_t i = maker.anyInt64();
                    line += " " + std::to_string(i);
                    arguments.push_back(i64(i));
                    break;
                }
                case Arg::UInt16: {
                    const unsigned w = maker.anyUInt16();
                    line += " " + std::to_string(w);
                    arguments.push_back(u16(w));
                    break;
                }
                case Arg::Bool: {
                    const bool b = maker.anyBool();
                    line += b ? " 1" : " 0";
                    arguments.push_back(boolean(b));
                    break;
                }
                }
            }
            // A new value for every call, so a function that sets nothing cannot pass on the
            // result of the one before.
            ScriptVariant result;
            table.call(s.name, arguments, result);
            got.push_back(resultText(result));
            callText.push_back(line);
            input += line + "\n";
        }
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calls.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(input.data(), qint64(input.size()));
    // Closing flushes the buffered text; the child process could otherwise read an incomplete
    // file.
    file.close();

    const ProcessOutcome ref = runProcess(peerPython(), {kReference, QStringLiteral("calls"), path});
    ASSERT_EQ(ref.exitCode, 0) << ref.err.constData();
    const QList<QByteArray> expected = ref.out.split('\n');
    // Guards the indexing below. If the output ends with a newline, split() adds one empty
    // element, so the size may exceed the number of calls.
    ASSERT_GE(expected.size(), int(got.size()));
    int mismatches = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (expected[int(i)].toStdString() == got[i])
            continue;
        // Only the first 20 mismatches are printed, but all are counted for the check after the
        // loop.
        if (++mismatches <= 20)
            ADD_FAILURE() << callText[i] << ": host " << got[i] << ", reference " << expected[int(i)].constData();
    }
    EXPECT_EQ(mismatches, 0) << "of " << got.size() << " calls, seed " << seed;
}

using Fields = std::array<int, 7>;

// Year, month, day, hour, minute, second and millisecond. The fixed rows mix valid dates with
// fields just outside their range, such as month 13 or millisecond 1000, and with 29 February in
// 1900 and 2023, which were not leap years.
std::vector<Fields> mktimeInputs()
{
    std::vector<Fields> inputs = {
        {1970, 1, 1, 0, 0, 0, 0},      {1970, 1, 1, 3, 0, 0, 1},     {2024, 1, 1, 3, 0, 0, 250},
        {2000, 2, 29, 12, 0, 0, 0},    {1900, 2, 29, 12, 0, 0, 0},   {2023, 2, 29, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0},     {2024, 13, 1, 0, 0, 0, 0},    {2024, 0, 1, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0},      {2024, 1, 32, 0, 0, 0, 0},    {2024, 1, 1, 24, 0, 0, 0},
        {2024, 1, 1, -1, 0, 0, 0},     {2024, 1, 1, 0, 60, 0, 0},    {2024, 1, 1, 0, 0, 60, 0},
        {2024, 1, 1, 0, 0, 0, 1000},   {2024, 1, 1, 0, 0, 0, -1},    {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0},     {1, 1, 1, 0, 0, 0, 0},        {9999, 12, 31, 23, 59, 59, 999},
        {1880, 1, 1, 0, 0, 0, 0},      {1919, 7, 1, 0, 30, 0, 0},    {1930, 6, 21, 0, 0, 0, 0},
        // Summer time begins and ends; the offset change of 2014; a far future date.
        {1981, 4, 1, 0, 30, 0, 0},     {1981, 10, 1, 0, 30, 0, 0},   {1981, 9, 30, 23, 30, 0, 0},
        {2011, 3, 27, 2, 30, 0, 0},    {2010, 10, 31, 2, 30, 0, 0},  {2014, 10, 26, 1, 30, 0, 0},
        {2014, 10, 26, 0, 59, 59, 999}, {2014, 10, 26, 2, 0, 0, 0},  {2100, 6, 1, 12, 0, 0, 0},
        {std::numeric_limits<int>::min(), 1, 1, 0, 0, 0, 0}, {std::numeric_limits<int>::max(), 12, 31, 0, 0, 0, 0},
    };
    std::mt19937 random(34);
    // Even rows fall in 1900 to 2099, odd ones anywhere from year 1 to 9999. Days run to 31 in
    // every month, so some dates do not exist. The braced list is evaluated from left to right,
    // which keeps the fields in a fixed order of draws.
    for (int i = 0; i < 300; ++i) {
        const bool modern = i % 2 == 0;
        const int year = modern ? 1900 + int(random() % 200) : 1 + int(random() % 9999);
        inputs.push_back({year, 1 + int(random() % 12), 1 + int(random() % 31), int(random() % 24),
                          int(random() % 60), int(random() % 60), int(random() % 1000)});
    }
    return inputs;
}

// The dates are written once and read by the reference for each zone; the host function then
// converts the same rows in this process.
TEST(HostFunctionsReferenceTest, MktimeMatchesTheZoneDatabase)
{
    const std::vector<Fields> inputs = mktimeInputs();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dates.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const Fields& f : inputs) {
        std::string line;
        for (int v : f)
            line += std::to_string(v) + " ";
        file.write((line + "\n").c_str());
    }
    file.close();

    HostFunctionTable table;
    for (const char* zone : {"Europe/Moscow", "UTC"}) {
        SCOPED_TRACE(zone);
        // The zone reaches the reference as an argument, and its run is over before the guard
        // below is created.
        const ProcessOutcome ref =
            runProcess(peerPython(), {kReference, QStringLiteral("mktime"), QString::fromUtf8(zone), path});
        ASSERT_EQ(ref.exitCode, 0) << ref.err.constData();
        const QList<QByteArray> expected = ref.out.split('\n');
        ASSERT_GE(expected.size(), int(inputs.size()));

        ZoneGuard guard(zone);
        int valid = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::vector<ScriptVariant> arguments;
            for (int v : inputs[i])
                arguments.push_back(i32(v));
            ScriptVariant result;
            table.call("mktime", arguments, result);
            // Stops the test on another kind, because the lines below read the i64 member
            // directly.
            ASSERT_EQ(int(result.kind), int(KindInt64));
            EXPECT_EQ(std::to_string(result.value.i64), expected[int(i)].toStdString())
                << inputs[i][0] << "-" << inputs[i][1] << "-" << inputs[i][2] << " " << inputs[i][3] << ":"
                << inputs[i][4] << ":" << inputs[i][5] << "." << inputs[i][6];
            // A zero counts as a rejected date. The first row in UTC is the epoch itself, so it is
            // 0 although the date is valid.
            valid += result.value.i64 != 0 ? 1 : 0;
        }
        // Out of 335 rows more than 250 must give a time; otherwise two sides that both answered 0
        // would agree without proving anything.
        EXPECT_GT(valid, 250);
    }
    // Worked out by hand: Moscow was UTC+3 on 2024-01-01.
    ZoneGuard moscow("Europe/Moscow");
    std::vector<ScriptVariant> arguments{i32(2024), i32(1), i32(1), i32(3), i32(0), i32(0), i32(250)};
    ScriptVariant result;
    table.call("mktime", arguments, result);
    // 03:00 in Moscow is midnight UTC, 1704067200 seconds after the epoch. The result is in
    // microseconds, so the 250 milliseconds add 250000.
    EXPECT_EQ(result, i64(1704067200250000LL));
}

} // namespace
