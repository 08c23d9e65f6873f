// SPA-bus frames: the text a request is written as, and answers and requests
// read back, whole or broken.

#include "SpaFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the text of SPA-bus frames in both directions, with byte vectors in place of a
// connection. encode() has a frame write itself into a vector and returns the bytes as a string;
// decode() has a frame read itself from a string and returns the result code with the offset
// reached. The tests mostly walk tables of cases and compare complete strings, closing CR and LF
// included. A whole message reads with result 0; a broken one gives 2 and must leave the frame's
// fields as they were.
std::string encode(SpaFrame &frame)
{
    std::vector<char> bytes;
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    EXPECT_EQ(frame.writeToByteStream(stream), 0);
    return std::string(bytes.begin(), bytes.end());
}

struct Decoded
{
    int result;
    int readOffset; // where the reading stopped
};

Decoded decode(SpaFrame &frame, const std::string &text)
{
    std::vector<char> bytes(text.begin(), text.end());
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    const int result = frame.readFromByteStream(stream);
    return {result, memory.readOffset()};
}

using Datas = std::vector<std::string>;

} // namespace

TEST(SpaFrame, RequestText)
{
    // A second number of -1, or one equal to the first, is not written: channels 998, -1 give
    // "998", while 1, 3 give "1/3". Query 2 writes its data, parted by '/' and closed by ':',
    // whereas the read with "ignored" drops it. Query types 0 and 9 and data types 0 and 13 have
    // no letter and come out as '?'.
    struct Case {
        int query, dataType, slave, ch1, ch2, d1, d2;
        Datas datas;
        std::string text;
    } cases[] = {
        {1, 7, 5, 998, -1, 2, -1, {}, ">5R998F2:XX\r"},
        {1, 7, 5, 1, 3, 2, 2, {}, ">5R1/3F2:XX\r"},
        {1, 1, 44, 0, 0, 10, 12, {"ignored"}, ">44R0I10/12:XX\r"},
        {2, 3, 1, 0, 0, 5, -1, {"7", "8"}, ">1W0S5:7/8:XX\r"},
        {0, 13, 0, 0, 0, 0, 0, {}, ">0?0?0:XX\r"},
        {9, 0, 0, 0, 0, 0, 0, {}, ">0?0?0:XX\r"},
    };
    for (const auto &c : cases) {
        SpaFrame f(SpaFrame::Request);
        f.setQueryType(c.query);
        f.setDataType(c.dataType);
        f.setSlaveNumber(c.slave);
        f.setChannelNumber(c.ch1, c.ch2);
        f.setDataNumber(c.d1, c.d2);
        f.datas() = c.datas;
        EXPECT_EQ(encode(f), c.text);
    }
}

TEST(SpaFrame, AnswerText)
{
    SpaFrame f(SpaFrame::Answer);
    f.setSlaveNumber(5);
    f.setQueryType(SpaFrame::QueryData);
    f.datas() = {"1", "0", "12"};
    EXPECT_EQ(encode(f), "\n<5D:1/0/12:XX\r\n");
    // The checksum field is written as it stands, not calculated. With no data both colons remain,
    // which gives "A::".
    f._checksum = "3F";
    f.datas().clear();
    f.setQueryType(SpaFrame::QueryAck);
    EXPECT_EQ(encode(f), "\n<5A::3F\r\n");
}

TEST(SpaFrame, NewFrameFields)
{
    const SpaFrame f(SpaFrame::Answer);
    EXPECT_EQ(f._queryType, 0);
    EXPECT_EQ(f._dataType, 13);
    EXPECT_EQ(f._regime, 1);
    EXPECT_EQ(f._checksum, "XX");
    EXPECT_FALSE(f.isLarge());
}

TEST(SpaFrame, ReadsAnswers)
{
    // Letters D, N and A read as query types 3, 4 and 5. A '/' before the closing ':' leaves an
    // empty last item, so "ABC/x y/" gives three, but nothing between the colons gives an empty
    // list. The checksum need not be hex digits.
    struct Case {
        std::string text;
        int slave, query;
        Datas datas;
        std::string checksum;
    } cases[] = {
        {"\n<5D:1/0/12:XX\r\n", 5, 3, {"1", "0", "12"}, "XX"},
        {"\n<5A::XX\r\n", 5, 5, {}, "XX"},
        {"\n<12N:3:7C\r\n", 12, 4, {"3"}, "7C"},
        {"\n<5D:ABC/x y/:\x01\xff\r\n", 5, 3, {"ABC", "x y", ""}, "\x01\xff"},
        {"\n<5D:1:XX\r\nrest", 5, 3, {"1"}, "XX"},
    };
    for (const auto &c : cases) {
        SpaFrame f(SpaFrame::Answer);
        const Decoded d = decode(f, c.text);
        EXPECT_EQ(d.result, 0) << c.text;
        EXPECT_EQ(f._slaveNumber, c.slave) << c.text;
        EXPECT_EQ(f._queryType, c.query) << c.text;
        EXPECT_EQ(f.datas(), c.datas) << c.text;
        EXPECT_EQ(f._checksum, c.checksum) << c.text;
        // The search starts at 1 to pass over the LF in front. In the last case the closing LF is
        // at 10, so reading must stop at 11 and leave "rest" unread.
        EXPECT_EQ(d.readOffset, static_cast<int>(c.text.find('\n', 1)) + 1) << "stops after the message";
    }
}

TEST(SpaFrame, ReadsRequests)
{
    struct Case {
        std::string text;
        int slave, query, ch1, ch2, dataType, d1, d2;
        Datas datas;
    } cases[] = {
        {">5R998F2:XX\r", 5, 1, 998, 998, 7, 2, 2, {}},
        {">5R1/3F2:XX\r", 5, 1, 1, 3, 7, 2, 2, {}},
        {">7W0A10/11:1/2:AB\r", 7, 2, 0, 0, 12, 10, 11, {"1", "2"}},
    };
    for (const auto &c : cases) {
        SpaFrame f(SpaFrame::Request);
        // A stale item shows that reading a request without data empties the list.
        f.datas() = {"old"};
        EXPECT_EQ(decode(f, c.text).result, 0) << c.text;
        EXPECT_EQ(f._slaveNumber, c.slave) << c.text;
        EXPECT_EQ(f._queryType, c.query) << c.text;
        // A lone number is read into both ends of the range, 998 and 998, and equal ends are
        // written as one number again, so the text survives the way back.
        EXPECT_EQ(f._channelNumber[0], c.ch1) << c.text;
        EXPECT_EQ(f._channelNumber[1], c.ch2) << c.text;
        EXPECT_EQ(f._dataType, c.dataType) << c.text;
        EXPECT_EQ(f._dataNumber[0], c.d1) << c.text;
        EXPECT_EQ(f._dataNumber[1], c.d2) << c.text;
        EXPECT_EQ(f.datas(), c.datas) << c.text;
        EXPECT_EQ(encode(f), c.text) << "written back unchanged";
    }
}

TEST(SpaFrame, RequestRoundTrip)
{
    SpaFrame out(SpaFrame::Request);
    out.setQueryType(SpaFrame::QueryRead);
    out.setDataType(SpaFrame::DataF);
    out.setSlaveNumber(5);
    out.setChannelNumber(1, 3);
    out.setDataNumber(2);
    SpaFrame in(SpaFrame::Request);
    ASSERT_EQ(decode(in, encode(out)).result, 0);
    EXPECT_EQ(in._channelNumber[0], 1);
    EXPECT_EQ(in._channelNumber[1], 3);
    EXPECT_EQ(encode(in), encode(out));
}

TEST(SpaFrame, BrokenMessages)
{
    struct Case {
        int regime;
        std::string text;
    } cases[] = {
        {1, "\n<5A:XX\r\n"},          // acknowledgement without the second ':'
        {1, "\n<5D:1/0/1"},           // cut off inside a token
        {1, ""},
        {1, "<5D:1:XX\r\n"},          // no LF in front
        {1, "\n>5D:1:XX\r\n"},
        {1, "\n<D:1:XX\r\n"},         // no slave number
        {1, "\n<-1D:1:XX\r\n"},       // negative slave number
        {1, "\n<x5D:1:XX\r\n"},
        {1, "\n<5R:1:XX\r\n"},        // a request letter in an answer
        {1, "\n<5Z:1:XX\r\n"},
        {1, "\n<5D1:XX\r\n"},
        {1, "\n<5D:1:X"},             // checksum cut short
        {1, "\n<5D:1:XX\n\r"},
        {1, "\n<5D:1:XX\r"},          // no final LF
        {1, "\n<5D:1&2:XX\r\n"},
        {0, ">5R998F2:XX"},           // no CR
        {0, ">5R998Q2:XX\r"},         // data type letter outside the table
        {0, ">5R998f2:XX\r"},
        {0, ">5D998F2:XX\r"},         // an answer letter in a request
        {0, ">5R/3F2:XX\r"},          // range without its first number
        {0, ">5R1/F2:XX\r"},
        {0, ">5R1/3/4F2:XX\r"},
        {0, ">5R998F:XX\r"},          // no data number
        {0, ">5R998F2XX\r"},
        {0, ">5W998F2:1/2XX\r"},      // write data without the closing ':'
        {0, ">R998F2:XX\r"},
        {0, "\n<5D:1:XX\r\n"},        // an answer where a request is expected
        {1, ">5R998F2:XX\r"},         // and the other way round
    };
    for (const auto &c : cases) {
        SpaFrame f(c.regime);
        // Values that no case contains, so a field changed before the message was found to be
        // broken would show up.
        f.setSlaveNumber(77);
        f.datas() = {"kept"};
        const Decoded d = decode(f, c.text);
        EXPECT_EQ(d.result, 2) << c.regime << " '" << c.text << "'";
        EXPECT_LE(d.readOffset, static_cast<int>(c.text.size()));
        EXPECT_EQ(f._slaveNumber, 77) << "a broken message changes nothing";
        EXPECT_EQ(f.datas(), Datas{"kept"});
    }
}

TEST(SpaFrame, HugeNumbersSaturate)
{
    SpaFrame f(SpaFrame::Request);
    // The slave number does not fit a 32-bit int; the reader settles on the largest one and
    // neither wraps nor rejects the message.
    ASSERT_EQ(decode(f, ">99999999999999999999R1F2:XX\r").result, 0);
    EXPECT_EQ(f._slaveNumber, 2147483647);
}

TEST(SpaFrame, DescribeNamesEveryField)
{
    SpaFrame f(SpaFrame::Answer);
    // An answer carries no data type, so 13 is still the value a new frame has.
    ASSERT_EQ(decode(f, "\n<5D:1/0/12:XX\r\n").result, 0);
    const QString text = f.describe();
    for (const char *label : {"created:", "_queryType: 3", "_dataType: 13", "_regime: 1", "_slaveNumber: 5",
                              "_channelNumber: 0 0", "_dataNumber: 0 0", "_datas:", "12", "_checksum: XX"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(label))) << label << " in " << text.toStdString();
}
