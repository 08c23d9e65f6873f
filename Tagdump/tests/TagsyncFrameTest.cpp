/*
 * Tests the frame reader and writer in memory, without the tool. Bytes come from the external
 * encoder, from hex text or from a loop; one helper reads them into a frame and records result,
 * overflow flag and printed text, another writes a frame and returns its bytes. Comparing both
 * directions with the encoder keeps a mistake shared by reader and writer from cancelling out.
 */
#include "StateFiles.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariantStream.h"
#include "TagsyncFrame.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<char> toVector(const QByteArray& bytes)
{
    return std::vector<char>(bytes.begin(), bytes.end());
}

struct ReadOutcome
{
    int result = -1;
    bool overflow = false;
    std::string printed;
};

// Reads a frame from bytes, catching what the reader prints.
ReadOutcome readFrame(const QByteArray& bytes, TagsyncFrame& frame)
{
    std::vector<char> data = toVector(bytes);
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    std::ostringstream captured;
    // Output is redirected for the read alone and put back before the local buffer dies; otherwise
    // std::cout would keep a dangling pointer.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    ReadOutcome out;
    out.result = frame.readFromByteStream(stream);
    std::cout.rdbuf(old);
    out.overflow = memory.readOverflow;
    out.printed = captured.str();
    return out;
}

// The frame is not const because writing stores its payload length. The result is cut at the write
// offset, so it does not depend on the size the buffer has grown to.
QByteArray writeFrame(TagsyncFrame& frame, const QByteArray& prefix = {})
{
    std::vector<char> data;
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    for (char c : prefix)
        stream.writeByte(static_cast<unsigned char>(c));
    EXPECT_EQ(frame.writeToByteStream(stream), 0);
    return QByteArray(data.data(), memory.writeOffset());
}

// Expected when a value reader returns failure; a shortage that only raises the flag prints
// nothing.
const char* const kValueError = "TagsyncFrame::readFromByteStream error ScriptVariant.readFromByteStream\n";

// Covers each length from 0 to 7, all too short for the header: the answer is "more", never
// "broken".
TEST(TagsyncFrame, ShortBufferNeedsMoreAndFlagsOverflow)
{
    for (int n = 0; n < 8; ++n) {
        TagsyncFrame frame;
        const ReadOutcome r = readFrame(QByteArray(n, '\0'), frame);
        EXPECT_EQ(r.result, 1) << n << " bytes";
        EXPECT_TRUE(r.overflow) << n << " bytes";
    }
}

struct FrameCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* json; // encoder description
    int result;
    const char* printed;
};

// GoogleTest finds this by its name and argument type, and then shows the case's name instead of
// its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameResults : public ::testing::TestWithParam<FrameCase>
{};

TEST_P(FrameResults, ReaderAnswer)
{
    const FrameCase& c = GetParam();
    TagsyncFrame frame;
    const ReadOutcome r = readFrame(encodeStateFile(c.json), frame);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
}

const std::string kAb = R"({"uid":5,"time":0,"quality":192,"value":["string","ab"]})";

// A payload length of 3 in front of a longer record still gives 0, since the length is compared
// with the bytes present and not with what the records use. CountBeyondBytesPresent fails before
// the list is sized: its 16 bytes hold 16 / 15 = 1 record at most. MissingRecord passes that test,
// as 36 / 15 = 2, and runs short in the second record.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameResults,
    ::testing::Values(
        FrameCase{"EightZeroBytes", R"({"raw":"0000000000000000"})", 0, ""},
        FrameCase{"PayloadBeyondData", R"({"payload_length":100,"records":[]})", 1, ""},
        FrameCase{"PayloadAtLimitStillArriving", R"({"payload_length":50000000,"records":[]})", 1, ""},
        FrameCase{"PayloadAboveLimitBroken", R"({"payload_length":50000001,"records":[]})", 2, ""},
        FrameCase{"PayloadShorterThanRecords",
                  R"({"payload_length":3,"records":[{"uid":1,"value":["int32",9]}]})", 0, ""},
        FrameCase{"TrailingBytesIgnored",
                  R"({"records":[{"uid":1,"value":["int32",9]}],"trailing":"ffffffff"})", 0, ""},
        FrameCase{"StringCountZero",
                  R"({"records":[{"uid":1,"value":["string_field",0,""]}]})", 2, kValueError},
        FrameCase{"StringRunsShortIsReported",
                  R"({"records":[{"uid":1,"value":["string_field",9,"6162"]}]})", 2, kValueError},
        FrameCase{"FixedWidthRunsShortIsSilent",
                  R"({"records":[{"uid":1,"value":["hex","0700"]}]})", 2, ""},
        FrameCase{"RecordHeaderRunsShort", R"({"records":[],"record_count":1,"trailing":"0000000100"})",
                  2, ""},
        FrameCase{"CountBeyondBytesPresent",
                  R"({"records":[{"uid":1,"value":["int8",1]}],"record_count":4294967295})", 2, ""},
        FrameCase{"MissingRecord",
                  R"({"records":[{"uid":1,"value":["string","abcdefghijklmnop"]}],"record_count":2})", 2, ""},
        FrameCase{"NestedCountBeyondBytes",
                  R"({"records":[{"uid":1,"value":["hex","0effffffff00"]}]})", 2, ""},
        FrameCase{"MapKeyCountZero",
                  R"({"records":[{"uid":1,"value":["hex","0f0000000100000000000000"]}]})", 2, kValueError}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(TagsyncFrame, ByteExampleWritesAndReadsBack)
{
    // Payload 0x16 = 22: identifier 4, time 8, quality 2, type 1, string count 4 and three bytes
    // of text. The count of 3 includes the closing zero.
    const QByteArray expected = fromHexText("00000016 00000001 00000005 0000000000000000 00C0 0C 00000003 616200");
    ASSERT_EQ(encodeStateFile("{\"records\":[" + kAb + "]}"), expected) << "encoder disagrees with the layout";

    TagsyncFrame frame;
    frame.records.resize(1);
    frame.records[0].Unique = 5;
    frame.records[0].TimeStamp = 0;
    frame.records[0].Quality = 192;
    frame.records[0].Value = ScriptVariant(std::string("ab"));
    EXPECT_EQ(writeFrame(frame), expected);
    EXPECT_EQ(frame.payloadLength, 22u);

    TagsyncFrame back;
    ASSERT_EQ(readFrame(expected, back).result, 0);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].Unique, 5u);
    EXPECT_EQ(back.records[0].TimeStamp, 0);
    EXPECT_EQ(back.records[0].Quality, 192);
    EXPECT_EQ(back.records[0].Value, frame.records[0].Value);
}

TEST(TagsyncFrame, EmptyFrameIsEightZeroBytes)
{
    TagsyncFrame frame;
    EXPECT_EQ(writeFrame(frame), QByteArray(8, '\0'));
}

// The first time needs more than 32 bits and a sign, and the other numbers of that record are the
// largest of their types. Writing the frame again must give the input bytes, which checks the
// writer with the same values.
TEST(TagsyncFrame, FieldsKeepFullWidthAndSign)
{
    const QByteArray bytes = encodeStateFile(
        R"({"records":[{"uid":4294967295,"time":-1234567890123,"quality":65535,"value":["uint64",18446744073709551615]},)"
        R"({"uid":7,"time":1700000000000000,"quality":0,"value":["float64",-0.5]}]})");
    TagsyncFrame frame;
    ASSERT_EQ(readFrame(bytes, frame).result, 0);
    ASSERT_EQ(frame.records.size(), 2u);
    EXPECT_EQ(frame.records[0].Unique, 4294967295u);
    EXPECT_EQ(frame.records[0].TimeStamp, -1234567890123LL);
    EXPECT_EQ(frame.records[0].Quality, 65535);
    EXPECT_EQ(frame.records[0].Value.value.u64, 18446744073709551615ULL);
    EXPECT_EQ(frame.records[1].TimeStamp, 1700000000000000LL);
    EXPECT_EQ(frame.records[1].Value.value.d, -0.5);
    EXPECT_EQ(writeFrame(frame), bytes);
}

// Three bytes in front make the frame start at offset 3, so a length patched in at offset 0 would
// spoil the prefix. The 600-character text makes the buffer grow between placeholder and patch.
TEST(TagsyncFrame, WriterPatchesLengthWhereTheFrameStarts)
{
    TagsyncFrame frame;
    frame.records.resize(2);
    frame.records[0].Value = ScriptVariant(3);
    frame.records[1].Value = ScriptVariant(std::string(600, 'x'));
    const QByteArray prefix = fromHexText("aabbcc");
    const QByteArray written = writeFrame(frame, prefix);
    ASSERT_TRUE(written.startsWith(prefix));
    const QByteArray body = written.mid(prefix.size());
    // Put together by hand as big-endian. Going through uchar matters, since a plain char may be
    // negative and would fill the upper bits.
    const unsigned length = (unsigned(uchar(body[0])) << 24) | (unsigned(uchar(body[1])) << 16)
        | (unsigned(uchar(body[2])) << 8) | unsigned(uchar(body[3]));
    EXPECT_EQ(length, unsigned(body.size() - 8));
    EXPECT_EQ(frame.payloadLength, length);
    EXPECT_EQ(body, encodeStateFile(R"({"records":[{"uid":0,"quality":32,"value":["int32",3]},)"
                                    R"({"uid":0,"quality":32,"value":["string",")"
                                    + std::string(600, 'x') + "\"]}]}"));
}

TEST(TagsyncFrame, DataSizeEstimate)
{
    TagsyncFrame frame;
    frame.records.resize(4);
    // The one-byte argument picks the kind and is not stored as a number, hence the 8 bytes
    // expected for it below.
    frame.records[0].Value = ScriptVariant(std::uint8_t(KindFloat64));
    frame.records[1].Value = ScriptVariant(std::string("abcd"));
    frame.records[2].Value.kind = KindArray;
    frame.records[2].Value.items.resize(3, ScriptVariant(1));
    frame.records[3].Value.kind = KindPtr;
    // 15 each, plus 8 for the double and 4 for the text; array and pointer add nothing.
    EXPECT_EQ(frame.dataSize(), 4u * 15u + 8u + 4u);
    EXPECT_FALSE(frame.isLarge());
    // Raises the estimate from 72 to 60 + 8 + 500 = 568, enough to count as large.
    frame.records[1].Value = ScriptVariant(std::string(500, 'z'));
    EXPECT_TRUE(frame.isLarge());
}

// A frame object may be reused: five records before a read of one must leave one.
TEST(TagsyncFrame, RereadDropsRecordsBeyondTheNewCount)
{
    TagsyncFrame frame;
    frame.records.resize(5);
    ASSERT_EQ(readFrame(encodeStateFile("{\"records\":[" + kAb + "]}"), frame).result, 0);
    EXPECT_EQ(frame.records.size(), 1u);
}

} // namespace

// Records whose arrays are small one by one but together hold more values
// than the memory budget: the frame is broken, not read into gigabytes.
TEST(TagsyncFrame, ArraysOfAllRecordsShareOneMemoryBudget)
{
    // How many items the budget pays for at the in-memory size of a variant.
    const std::uint32_t budgetItems = std::uint32_t(kMaxStreamValueBytes / sizeof(ScriptVariant));
    const std::uint32_t itemsEach = 1000;
    // One count takes about half the budget, the other just exceeds it. With room for 2500 items
    // these would be 1 and 3 records, or 1000 and 3000 items.
    for (std::uint32_t records : {budgetItems / itemsEach / 2, budgetItems / itemsEach + 1}) {
        SCOPED_TRACE(records);
        QByteArray record(14, '\0'); // identifier, time stamp, quality
        record += char(KindArray);
        // The count 0x3e8 is 1000 and has to match itemsEach. An undefined item is its type byte
        // alone, so a record takes 14 + 1 + 4 + 1000 = 1019 bytes in the file but far more in
        // memory.
        record += QByteArray::fromHex("000003e8") + QByteArray(itemsEach, char(KindUndefined));
        QByteArray recordBytes;
        for (std::uint32_t i = 0; i < records; ++i)
            recordBytes += record;
        QByteArray frame;
        // The header by hand: payload length, then record count, highest byte first.
        for (std::uint32_t field : {std::uint32_t(recordBytes.size()), records})
            for (int shift = 24; shift >= 0; shift -= 8)
                frame += char(field >> shift);
        frame += recordBytes;
        TagsyncFrame read;
        const bool fits = records * itemsEach <= budgetItems;
        EXPECT_EQ(readFrame(frame, read).result, fits ? Velmar::FrameReadOk : Velmar::FrameReadBroken);
        if (fits) {
            ASSERT_EQ(read.records.size(), std::size_t(records));
            EXPECT_EQ(read.records.back().Value.items.size(), std::size_t(itemsEach));
        }
    }
}
