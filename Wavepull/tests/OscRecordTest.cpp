// Relay record files parsed in-process and written as COMTRADE pairs.

#include "OscRecord.h"
#include "OscSamples.h"
#include "RelayFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Big-endian relay bytes for the fixtures.
class Bytes
{
public:
    // u16 and u32 both end up here. The mask keeps the low eight bits, so u16 can pass v unmasked
    // for its second byte. Returning *this lets a record be written as one chain in field order.
    Bytes &u8(unsigned v) { m_data.append(static_cast<char>(v & 0xFF)); return *this; }
    Bytes &u16(unsigned v) { return u8(v >> 8).u8(v); }
    // High half first: 3723004 is 0x0038CEFC and goes out as 00 38 CE FC.
    Bytes &u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    // Writes exactly size bytes. Longer text is cut and shorter text is filled with zeros, so
    // "Trip" in a 22-byte field is four letters and 18 zeros. Text that fills the field has no
    // terminating zero.
    Bytes &text(const std::string &t, int size)
    {
        QByteArray field(t.data(), static_cast<int>(t.size()));
        field = field.left(size);
        field.append(QByteArray(size - field.size(), '\0'));
        m_data += field;
        return *this;
    }
    QByteArray data() const { return m_data; }

private:
    QByteArray m_data;
};

// Initialiser lists in the tests follow this order of members. The defaults stand for an unused
// channel: zero numbers and empty texts.
struct ChannelBytes
{
    std::uint32_t scale = 0;
    unsigned divisor = 0;
    unsigned extra = 0;
    std::string name, phase, unit;
};

// The layout has a fixed size whatever is passed in: 24 bytes of header, 8 channels of 62 bytes,
// 32 names of 22 bytes and a final 2-byte word, 1226 bytes in all. Missing channels and names are
// filled with zeros, and entries beyond the 8th or 32nd are left out.
QByteArray configFile(const std::string &station, unsigned device, const std::vector<ChannelBytes> &channels,
                      const std::vector<std::string> &discretes, unsigned lineFrequency)
{
    Bytes b;
    b.text(station, 22).u16(device);
    for (size_t i = 0; i < 8; ++i) {
        const ChannelBytes c = i < channels.size() ? channels[i] : ChannelBytes();
        // Channel numbers count from 1. The two constant words hold their four bytes between scale
        // and divisor; without them the divisor and all later fields would shift.
        b.u16(static_cast<unsigned>(i + 1)).u32(c.scale).u16(0xAAAA).u16(0x5555).u16(c.divisor).u16(c.extra);
        b.text(c.name, 22).text(c.phase, 22).text(c.unit, 4);
    }
    for (size_t j = 0; j < 32; ++j)
        b.text(j < discretes.size() ? discretes[j] : std::string(), 22);
    b.u16(lineFrequency);
    return b.data();
}

// The year has two digits. The millisecond field counts from the start of the minute and so
// carries the seconds too: 59999 means 59.999 s.
struct ItemTime
{
    unsigned year, month, day, hour, minute, millisecond;
};

// One item takes 25 bytes: 18 for the numbers and 7 for the date. Only the sequence number and the
// date vary, so the describe() text in the directory test depends on the constants written here.
void directoryItem(Bytes &b, unsigned seq, ItemTime t)
{
    b.u32(1).u16(seq).u16(2).u16(96).u32(3723004).u32(1000);
    b.u8(t.year).u8(t.month).u8(t.day).u8(t.hour).u8(t.minute).u16(t.millisecond);
}

// Blocks of 8 x 48 samples; sample s of channel k is value(k, s).
template <typename F>
QByteArray analogFile(const std::vector<std::uint32_t> &blockTimes, F value)
{
    Bytes b;
    // Each block takes 774 bytes: a 4-byte time in milliseconds, 8 x 48 samples of 2 bytes and a
    // closing word. The tests that cut or extend a file use this size.
    for (std::uint32_t t : blockTimes) {
        b.u32(t);
        for (int k = 0; k < 8; ++k) {
            for (int s = 0; s < 48; ++s)
                b.u16(value(k, s));
        }
        b.u16(0xFFFF);
    }
    return b.data();
}

// Each item is 8 bytes: a time in milliseconds, then a 32-bit state in which bit j belongs to
// status j + 1.
QByteArray discreteFile(const std::vector<std::pair<std::uint32_t, std::uint32_t>> &items)
{
    Bytes b;
    for (const auto &item : items)
        b.u32(item.first).u32(item.second);
    return b.data();
}

// Splits at CR LF only, so a lone CR or LF stays inside its line and makes the comparison fail. An
// unfinished last line is not returned but is reported by the check after the loop.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        result.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << "text does not end with CR LF";
    return result;
}

// Counts commas without regard to quoting, so a comma left inside a relay text shows up as one
// field too many.
size_t fieldCount(const std::string &line)
{
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// The pattern has milliseconds only; the literal 000 after zzz fills the time up to six decimals,
// so .373 is written as .373000.
const QString kComtradeTime = QStringLiteral("MM/dd/yy,hh:mm:ss.zzz000");

// The record of the documented example: BAY1, device 17, Ia on channel 1,
// Trip on status 1, 50 Hz, two blocks at 1000 and 1010 ms (96 rows).
struct ExampleRecord
{
    // The checks are EXPECT because the ASSERT macros return from the function they stand in,
    // which a constructor does not allow.
    ExampleRecord()
    {
        EXPECT_TRUE(record.readConfig(configFile("BAY1", 17, {{65536, 1, 0, "Ia", "A", "A"}}, {"Trip"}, 50)));
        EXPECT_TRUE(samples.parseAnalog(analogFile({1000, 1010}, [](int k, int s) {
            return k == 0 ? static_cast<unsigned>(s * 10) : 0u;
        })));
        EXPECT_TRUE(samples.parseDiscretes(discreteFile({{1000, 1}})));
        Bytes b;
        // The first item of a pair becomes the discrete half of the entry and the second the
        // analog half. Both carry the same time here.
        directoryItem(b, 2, {17, 3, 1, 13, 42, 123});
        directoryItem(b, 1, {17, 3, 1, 13, 42, 123});
        std::vector<DirectoryEntry> directory;
        readDirectory(b.data(), directory);
        EXPECT_EQ(directory.size(), 1u);
        trigger = directory.at(0).analog;
        // The first row lies 750 ms before the trigger.
        startText = trigger.timeText(-750, kComtradeTime);
        triggerText = trigger.timeText(0, kComtradeTime);
    }

    OscRecord record;
    OscSamples samples;
    DirectoryItem trigger;
    QString startText;
    QString triggerText;
};

} // namespace

TEST(OscRecordTest, DocumentedConfigurationExample)
{
    ExampleRecord example;
    const std::string cfg = example.record.comtradeConfig(example.samples.rowCount, example.samples.step,
                                                          example.startText, example.triggerText);
    const std::vector<std::string> l = lines(cfg);
    // Station line, count line, 8 channels, 32 statuses and 6 closing lines make 48. This must be
    // an ASSERT, because the fixed indexes below reach up to 47.
    ASSERT_EQ(l.size(), 2u + 8u + 32u + 6u);
    EXPECT_EQ(l[0], "BAY1,17");
    EXPECT_EQ(l[1], "40,8A,32D");
    EXPECT_EQ(l[2], "1,Ia,A,,A,1000,0,0,-32000,32000");
    // Unused channels keep their line, with no name and phase "1".
    EXPECT_EQ(l[3], "2,,1,,,0,0,0,-32000,32000");
    EXPECT_EQ(l[9], "8,,1,,,0,0,0,-32000,32000");
    EXPECT_EQ(l[10], "1,Trip,0");
    EXPECT_EQ(l[41], "32,,0");
    EXPECT_EQ(l[42], "50");
    EXPECT_EQ(l[43], "1");
    // Rows 208.333 us apart: 4800 samples/s, last sample 96.
    EXPECT_EQ(l[44], "4800,96");
    // The trigger at 13:42:00.123 less 750 ms gives 13:41:59.373, so the start time crosses a
    // minute boundary.
    EXPECT_EQ(l[45], "03/01/17,13:41:59.373000");
    EXPECT_EQ(l[46], "03/01/17,13:42:00.123000");
    EXPECT_EQ(l[47], "ASCII");
}

TEST(OscRecordTest, DataRowOneAndUnusedChannels)
{
    OscRecord record;
    ASSERT_TRUE(record.readConfig(configFile("S", 1,
                                             {{1, 1, 0, "A1", "", ""}, {1, 1, 0, "A2", "", ""}, {1, 1, 0, "A3", "", ""},
                                              {1, 1, 0, "", "", ""}},
                                             {}, 50)));
    OscSamples samples;
    // Channel 4 carries data but has no name: written as 0.
    ASSERT_TRUE(samples.parseAnalog(analogFile({1000, 1010}, [](int k, int) {
        // Samples are signed 16-bit numbers: 65531 is read as 65531 - 65536 = -5.
        const unsigned values[] = {100, 65531, 0, 777, 0, 0, 0, 0};
        return values[k];
    })));
    ASSERT_TRUE(samples.parseDiscretes(discreteFile({{1000, 0x5}})));
    std::string dat;
    samples.comtradeData(dat, record.analogUsed);
    const std::vector<std::string> rows = lines(dat);
    ASSERT_EQ(rows.size(), 96u);
    // The row number and the time are padded to 10 characters and each sample to 6. State 0x5 sets
    // bits 0 and 2, hence 1,0,1. Statuses are written even though none has a name here, unlike
    // analog channels.
    std::string expected = "         1,         0,   100,    -5,     0,     0,     0,     0,     0,     0,1,0,1";
    for (int j = 3; j < 32; ++j)
        expected += ",0";
    EXPECT_EQ(rows[0], expected);
    // The first 22 characters are the two padded columns with their commas. Times count from the
    // first row in microseconds: 95 steps of 208.333 give 19792.
    EXPECT_EQ(rows[1].substr(0, 22), "         2,       208,");
    EXPECT_EQ(rows[95].substr(0, 22), "        96,     19792,");
}

TEST(OscRecordTest, MultiplierTable)
{
    // The expected texts follow scale / divisor * 1000 / (65536 + extra / divisor), with extra /
    // divisor taken as a whole number, and show six significant digits. For 32768, 2, 4 this is
    // 16384 * 1000 / 65538 = 249.992.
    struct Case
    {
        std::uint32_t scale;
        unsigned divisor, extra;
        const char *text;
    } cases[] = {
        {65536, 1, 0, "1000"},
        {1, 1, 0, "0.0152588"},
        {1, 1000, 0, "1.52588e-05"},
        {32768, 2, 4, "249.992"},      // whole-number quotient 4 / 2 = 2
        {65536, 2, 3, "499.992"},      // 3 / 2 rounds down to 1: 1000 / 65537 * 32768
        {0xFFFFFFFFu, 1, 0, "6.5536e+07"}, // scale taken as unsigned
        {65536, 0, 7, "0"},             // divisor 0: multiplier 0, no division
    };
    for (const Case &c : cases) {
        OscRecord record;
        ASSERT_TRUE(record.readConfig(configFile("S", 1, {{c.scale, c.divisor, c.extra, "Ch", "A", "V"}}, {}, 50)));
        const std::vector<std::string> l = lines(record.comtradeConfig(96, 208.0, "a", "b"));
        const std::string line = l.at(2);
        // The multiplier starts right after these fields and runs to the next comma. The prefix
        // has to match the name, phase and unit given to configFile above.
        const size_t from = std::string("1,Ch,A,,V,").size();
        EXPECT_EQ(line.substr(from, line.find(',', from) - from), c.text) << c.scale << "/" << c.divisor;
    }
    OscRecord record;
    record.readConfig(configFile("S", 1, {{65536, 0, 0, "Ch", "A", "V"}, {65536, 1, 0, "Ok", "A", "V"}}, {}, 50));
    // The reported channel is an index counted from 0, so the first channel, whose divisor is 0,
    // is 0 and not 1.
    EXPECT_EQ(record.zeroDivisorChannels().front(), 0);
}

TEST(OscRecordTest, RelayTextsKeepTheFieldCounts)
{
    OscRecord record;
    ASSERT_TRUE(record.readConfig(configFile("Sub,A", 3, {{65536, 1, 0, "I,a\r\n", "B2", "k,V"}, {65536, 1, 0, "Ub", "", "V"}},
                                             {"Trip,1", "Cl\nose"}, 60)));
    const std::vector<std::string> l = lines(record.comtradeConfig(96, 208.0, "x", "y"));
    EXPECT_EQ(l[0], "Sub A,3");
    EXPECT_EQ(l[2], "1,I a  ,B,,k V,1000,0,0,-32000,32000");
    EXPECT_EQ(l[3], "2,Ub,1,,V,1000,0,0,-32000,32000"); // empty phase gives "1"
    EXPECT_EQ(l[10], "1,Trip 1,0");
    EXPECT_EQ(l[11], "2,Cl ose,0");
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(fieldCount(l[static_cast<size_t>(i)]), 10u) << l[static_cast<size_t>(i)];
    for (int i = 10; i < 42; ++i)
        EXPECT_EQ(fieldCount(l[static_cast<size_t>(i)]), 3u) << l[static_cast<size_t>(i)];
}

TEST(OscRecordTest, ConfigurationFileSizes)
{
    const QByteArray whole = configFile("Station name 22 bytes!", 0xBEEF,
                                        {{70000, 2, 9, "ThisNameIsTwentyTwoXYZ", "C", "Unit"}}, {"Last"}, 50);
    ASSERT_EQ(whole.size(), OscRecord::kConfigSize);
    OscRecord record;
    // Bytes after the fixed size are ignored, so a longer file still reads as complete.
    ASSERT_TRUE(record.readConfig(whole + QByteArray("tail")));
    EXPECT_EQ(record.stationName, "Station name 22 bytes!"); // all 22 bytes when no zero
    EXPECT_EQ(record.recordingDeviceId, 0xBEEF);
    EXPECT_EQ(record.analog[0].scaleValue, 70000u);
    EXPECT_EQ(record.analog[0].scaleDivisor, 2);
    EXPECT_EQ(record.analog[0].scaleExtra, 9);
    EXPECT_EQ(record.analog[0].unit, "Unit");
    EXPECT_EQ(record.discreteNames[0], "Last");
    EXPECT_EQ(record.lineFrequency, 50);
    EXPECT_EQ(record.analogUsed, (std::vector<bool>{true, false, false, false, false, false, false, false}));

    // A short file: the fields it holds are read, the rest keep their value.
    OscRecord partial;
    partial.lineFrequency = 42;
    // 600 bytes hold the header and all channels, which end at byte 520, but not the line
    // frequency in the last two bytes. The call returns false and yet leaves the fields it could
    // read filled in.
    EXPECT_FALSE(partial.readConfig(whole.left(600)));
    EXPECT_EQ(partial.stationName, "Station name 22 bytes!");
    EXPECT_EQ(partial.analog[0].name, "ThisNameIsTwentyTwoXYZ");
    EXPECT_EQ(partial.lineFrequency, 42);
    EXPECT_FALSE(partial.readConfig(QByteArray()));
    EXPECT_FALSE(partial.readConfig(whole.left(OscRecord::kConfigSize - 1)));
}

TEST(OscRecordTest, DirectoryEntriesAndTexts)
{
    Bytes b;
    directoryItem(b, 1, {17, 3, 1, 12, 0, 1000});
    directoryItem(b, 2, {99, 12, 31, 23, 59, 59999});
    directoryItem(b, 3, {0, 1, 1, 0, 0, 0});
    directoryItem(b, 4, {17, 13, 1, 0, 0, 0}); // no month 13
    b.text("remainder of twenty!", 20);
    // The list starts with seven entries to show that readDirectory replaces the old content. An
    // entry is two items, 50 bytes, so 120 bytes give two entries and the last 20 are dropped.
    std::vector<DirectoryEntry> directory(7);
    readDirectory(b.data(), directory);
    ASSERT_EQ(directory.size(), 2u); // 120 bytes
    EXPECT_EQ(directory[0].discrete.seq, 1);
    EXPECT_EQ(directory[0].analog.seq, 2);
    EXPECT_EQ(directory[0].discrete.time(), QDateTime(QDate(2017, 3, 1), QTime(12, 0, 1, 0)));
    // Two-digit years fall in either century: 99 is read as 1999, while 17 and 0 are 2017 and
    // 2000.
    EXPECT_EQ(directory[0].analog.time(), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)));
    EXPECT_EQ(directory[1].discrete.time(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(directory[1].analog.time().isValid());
    // One millisecond after the last moment of 1999 carries through every field up to the year.
    EXPECT_EQ(directory[0].analog.timeText(1, QStringLiteral("yyyyMMddhhmmsszzz")), QStringLiteral("20000101000000000"));

    EXPECT_EQ(directory[0].discrete.describe(),
              "type:1 seq:1 type2:2 n:96 ms1:01:02:03.004 ms2:00:00:01.000 date:2017-03-01 12:00:01.000");
    const std::string all = describeDirectory(directory);
    EXPECT_EQ(all.substr(0, 3), "DI:");
    EXPECT_NE(all.find("\r\nAN:type:1 seq:2 "), std::string::npos);
    // Each entry gives two lines, one for DI and one for AN.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);

    struct
    {
        std::uint32_t ms;
        // Hours do not wrap at 24: 90000000 ms is 25:00:00.000, and the largest 32-bit value still
        // formats.
        const char *text;
    } times[] = {{0, "00:00:00.000"}, {3723004, "01:02:03.004"}, {90000000, "25:00:00.000"},
                 {4294967295u, "1193:02:47.295"}};
    for (const auto &t : times)
        EXPECT_EQ(formatMilliseconds(t.ms), t.text);
}

TEST(OscRecordTest, AnalogRowsAreEvenlySpaced)
{
    OscSamples samples;
    ASSERT_TRUE(samples.parseAnalog(analogFile({1000, 1010}, [](int k, int s) { return unsigned(k * 1000 + s); })));
    ASSERT_EQ(samples.rowCount, 96);
    ASSERT_EQ(samples.rows.size(), 96u);
    EXPECT_EQ(samples.start, 1000000u);
    EXPECT_EQ(samples.end, 1010000u);
    // 48 samples lie between block times 10 ms apart, so the step is 10000 / 48 us. Each row time
    // is rounded from the exact product, not summed from rounded steps: row 2 is 416.67, written
    // as 417.
    EXPECT_NEAR(samples.step, 208.333333, 1e-5);
    EXPECT_EQ(samples.rows[1].time, 1000208u);
    EXPECT_EQ(samples.rows[2].time, 1000417u);
    EXPECT_EQ(samples.rows[95].time, 1019792u);
    // Channel after channel within a block.
    EXPECT_EQ(samples.rows[5].analog[3], 3005);
    // Row 53 is sample 5 of the second block, since each block adds 48 rows.
    EXPECT_EQ(samples.rows[53].analog[7], 7005);
    // A remainder shorter than a block is ignored.
    ASSERT_TRUE(samples.parseAnalog(analogFile({5, 6, 7}, [](int, int) { return 1u; }) + QByteArray(773, 'x')));
    EXPECT_EQ(samples.rowCount, 144);
}

TEST(OscRecordTest, AnalogFilesThatFail)
{
    const auto value = [](int, int) { return 1u; };
    // At least two complete blocks with rising times are needed, because the step comes from the
    // time between blocks. The third file is one byte short of its second block.
    struct Case
    {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"empty", QByteArray()},
        {"one block", analogFile({1000}, value)},
        {"one block and a part", analogFile({1000, 1010}, value).left(774 + 773)},
        {"last block earlier", analogFile({1000, 1010, 999}, value)},
        {"second block earlier", analogFile({1000, 990, 1020}, value)},
    };
    for (const Case &c : cases) {
        OscSamples samples;
        // Rows of an earlier record must not carry over into the next one.
        ASSERT_TRUE(samples.parseAnalog(analogFile({1, 2}, value)));
        EXPECT_FALSE(samples.parseAnalog(c.file)) << c.what;
        EXPECT_EQ(samples.rowCount, 0) << c.what;
        EXPECT_TRUE(samples.rows.empty()) << c.what;
        // Without rows there is nothing to give a state to, so the discrete file is refused
        // although it is well formed.
        EXPECT_FALSE(samples.parseDiscretes(discreteFile({{1, 1}}))) << c.what;
    }
}

TEST(OscRecordTest, DiscreteStatesFollowTheRows)
{
    OscSamples samples;
    ASSERT_TRUE(samples.parseAnalog(analogFile({1000, 1010}, [](int, int) { return 0u; })));
    ASSERT_TRUE(samples.parseDiscretes(discreteFile({{1000, 1}, {1005, 3}})));
    for (int r = 0; r < 96; ++r) {
        const auto &row = samples.rows[static_cast<size_t>(r)];
        EXPECT_EQ(row.discrete[0], 1) << r;
        EXPECT_EQ(row.discrete[1], r >= 24 ? 1 : 0) << r << " at " << row.time;
        EXPECT_EQ(row.discrete[2], 0);
    }
    // A state holds from the first row that reaches its time. Row 24 lies at 24 * 208.333 = 5000
    // us after the start, exactly on the item at 1005 ms, and row 23 is still before it.
    EXPECT_EQ(samples.rows[23].time, 1004792u);
    EXPECT_EQ(samples.rows[24].time, 1005000u);

    // Items past the last row: the last row takes the last item's state; bit 31.
    ASSERT_TRUE(samples.parseDiscretes(discreteFile({{1000, 1}, {1005, 2}, {5000, 0x80000000u}}) + QByteArray(7, 'x')));
    EXPECT_EQ(samples.rows[94].discrete[1], 1);
    EXPECT_EQ(samples.rows[95].discrete[31], 1);
    // A new item replaces the whole state and is not merged into the former one, so bit 1 is
    // cleared.
    EXPECT_EQ(samples.rows[95].discrete[1], 0);
    // No items: every row 0.
    ASSERT_TRUE(samples.parseDiscretes(QByteArray()));
    // An empty discrete file is accepted, unlike an empty analog file, and clears the state that
    // the earlier calls had set in this row.
    EXPECT_EQ(samples.rows[0].discrete[0], 0);
}

TEST(OscRecordTest, PaddedNumbers)
{
    struct
    {
        // The width is a minimum: a number that needs more characters is written in full and not
        // cut, as 1234567 in a width of 6 shows.
        long long number;
        int width;
        const char *text;
    } cases[] = {{1, 10, "         1"}, {-5, 6, "    -5"}, {0, 6, "     0"}, {-32768, 6, "-32768"},
                 {1234567, 6, "1234567"}, {-2147483648LL, 10, "-2147483648"}, {7, 0, "7"}};
    for (const auto &c : cases)
        EXPECT_EQ(OscSamples::padded(c.number, c.width), c.text);
}

TEST(OscRecordTest, WrittenPairReadsAsComtrade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExampleRecord example;
    const QString base = dir.path() + QStringLiteral("/osc_20170301134200123");
    ASSERT_TRUE(example.samples.writeComtradeData(base + ".dat", example.record.analogUsed));
    ASSERT_TRUE(example.record.writeComtradeConfig(base + ".cfg", example.samples.rowCount, example.samples.step,
                                                   example.startText, example.triggerText));
    // The reader gets the path without an extension, so both files must share this base name. Its
    // output is printed when the exit code is not 0.
    const relayfiles::Run run = relayfiles::readComtrade({base});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject read = relayfiles::records(run).value(0);
    EXPECT_EQ(read.value("rows").toInt(), 96);
    EXPECT_EQ(read.value("rate").toDouble(), 4800.0);
    EXPECT_EQ(read.value("last_time").toInt(), 19792);
    EXPECT_EQ(read.value("trigger").toString(), QStringLiteral("2017-03-01T13:42:00.123000"));

    // A folder that is not there: no file, and the writers say so.
    const QString missing = dir.path() + QStringLiteral("/none/osc");
    EXPECT_FALSE(example.samples.writeComtradeData(missing + ".dat", example.record.analogUsed));
    EXPECT_FALSE(example.record.writeComtradeConfig(missing + ".cfg", 96, 1.0, "a", "b"));
    EXPECT_FALSE(QFile::exists(missing + ".dat"));
}
