// Modbus frame: byte layouts in the three framings and both directions,
// partial and hostile input, CRC checks, quantity and exception helpers,
// and typed access to the data bytes.

#include "ModbusFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QString>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pairs up hex digits and skips every other character, so the tables can group the bytes by field:
// "11 03 006B" gives the four bytes 11 03 00 6B. Spaces do not end a pair, and an odd last digit
// is dropped.
std::string fromHex(const std::string &text)
{
    std::string out;
    // -1 means that no first digit is waiting; 0 to 15 is a high digit that waits for its low one.
    int high = -1;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        // isxdigit has let through only digits and the letters a to f in either case, so the
        // second branch needs no check: 'B' becomes 'b' - 'a' + 10 = 11.
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// Both sides of a comparison go through here, so the case and the spacing of the table text do not
// matter and a failure prints readable bytes.
std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, because a negative char from 0x80 up would make c >> 4 negative and index
    // in front of the digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Encoded with the high byte first, as Modbus wants it.
std::string encode(ModbusFrame &frame, int *result = nullptr)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    const int r = frame.writeToByteStream(s);
    if (result)
        *result = r;
    // The written range is taken from the stream, and copied before the stream and its vector go
    // out of scope. A frame that is refused gives an empty string, which the size limit test
    // relies on.
    return std::string(m.begin, m.end);
}

// The results that the tests expect are 0 for a whole frame, 1 for more bytes needed and 2 for
// refused. The initial -1 is none of them.
struct Decoded
{
    int result = -1;
    int consumed = 0;
};

// Each call reads a fresh copy of the bytes from offset 0, so consumed counts bytes of this input
// alone. The frame belongs to the caller and keeps its state between calls, which lets a test
// decode several inputs into one frame.
Decoded decode(ModbusFrame &frame, const std::string &bytes)
{
    std::vector<char> v(bytes.begin(), bytes.end());
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    Decoded d;
    d.result = frame.readFromByteStream(s);
    d.consumed = m.readOffset();
    return d;
}

const char *framingName(int framing)
{
    return framing == ModbusFrame::Rtu ? "rtu" : framing == ModbusFrame::Tcp ? "tcp" : "bare";
}

// One frame in two forms: setup fills a frame built from code, framing and direction, and hex is
// the same frame on the wire. pduLength leaves out the unit id, the TCP header and the CRC, so 03
// 006B 0003 counts 5 in every framing.
struct EncodeCase
{
    const char *name;
    std::uint8_t code;
    int framing;
    int direction;
    std::function<void(ModbusFrame &)> setup;
    const char *hex;
    int pduLength;
};

// Sets transaction id 1, hence the 0001 that opens the TCP rows unless a setup changes it
// afterwards. The quantity is assigned directly because setQuantity() also resizes the data of
// frames with a byte count.
void fields(ModbusFrame &f, int unit, int address, int quantity, const std::string &dataHex = std::string())
{
    f.setUnitId(static_cast<std::uint8_t>(unit));
    f.setTransactionId(1);
    f.setRegisterAddress(static_cast<std::uint16_t>(address));
    f.quantity = static_cast<std::uint16_t>(quantity);
    // Only layouts with data take dataHex; for the others it is ignored. A single value must be
    // given as two bytes, since an empty text would empty the data that the constructor put there.
    if (f.hasSingleValue || f.hasByteCount) {
        const std::string d = fromHex(dataHex);
        f.data.assign(d.begin(), d.end());
    }
}

constexpr int Tcp = ModbusFrame::Tcp;
constexpr int Rtu = ModbusFrame::Rtu;
constexpr int Bare = ModbusFrame::Bare;
constexpr int Req = ModbusFrame::Request;
constexpr int Rep = ModbusFrame::Reply;

// Wire bytes from the Modbus application protocol and serial line documents.
const std::vector<EncodeCase> &encodeCases()
{
    // Built on the first call and shared by the tests that walk over all layouts. In the TCP rows
    // the third pair of bytes is the length, which counts the unit id and the PDU: 1 + 5 = 6 for a
    // read request, 1 + 8 = 9 for the reply with three registers. The RTU rows end in the two CRC
    // bytes, and the bare rows have neither.
    static const std::vector<EncodeCase> cases = {
        {"read holding request tcp", 3, Tcp, Req, [](ModbusFrame &f) { fields(f, 0x11, 0x6B, 3); },
         "0001 0000 0006 11 03 006B 0003", 5},
        {"read holding request rtu", 3, Rtu, Req, [](ModbusFrame &f) { fields(f, 0x11, 0x6B, 3); },
         "11 03 006B 0003 7687", 5},
        {"read input request tcp", 4, Tcp, Req,
         [](ModbusFrame &f) { fields(f, 1, 0x0100, 2); f.setTransactionId(0); },
         "0000 0000 0006 01 04 0100 0002", 5},
        {"read holding reply tcp", 3, Tcp, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0, 0, "AE41 5652 4340"); },
         "0001 0000 0009 11 03 06 AE41 5652 4340", 8},
        {"read coils request rtu", 1, Rtu, Req, [](ModbusFrame &f) { fields(f, 0x11, 0x13, 0x25); },
         "11 01 0013 0025 0E84", 5},
        {"read coils reply bare", 1, Bare, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0, 0, "CD 6B 05"); },
         "11 01 03 CD6B05", 5},
        {"read discrete request bare", 2, Bare, Req, [](ModbusFrame &f) { fields(f, 0x11, 0xC4, 0x16); },
         "11 02 00C4 0016", 5},
        {"read input reply tcp", 4, Tcp, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0, 0, "000A"); },
         "0001 0000 0005 11 04 02 000A", 4},
        {"write coil request tcp", 5, Tcp, Req, [](ModbusFrame &f) { fields(f, 0x11, 0xAC, 0, "FF00"); },
         "0001 0000 0006 11 05 00AC FF00", 5},
        {"write coil reply tcp", 5, Tcp, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0xAC, 0, "FF00"); },
         "0001 0000 0006 11 05 00AC FF00", 5},
        {"write register request rtu", 6, Rtu, Req, [](ModbusFrame &f) { fields(f, 0x11, 1, 0, "0003"); },
         "11 06 0001 0003 9A9B", 5},
        {"write register reply tcp", 6, Tcp, Rep, [](ModbusFrame &f) { fields(f, 0x11, 1, 0, "0003"); },
         "0001 0000 0006 11 06 0001 0003", 5},
        {"write coils request tcp", 15, Tcp, Req, [](ModbusFrame &f) { fields(f, 0x11, 0x13, 10, "CD01"); },
         "0001 0000 0009 11 0F 0013 000A 02 CD01", 8},
        {"write coils reply tcp", 15, Tcp, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0x13, 10); },
         "0001 0000 0006 11 0F 0013 000A", 5},
        {"write registers request rtu", 16, Rtu, Req,
         [](ModbusFrame &f) { fields(f, 0x11, 1, 2, "000A 0102"); }, "11 10 0001 0002 04 000A 0102 C6F0", 10},
        {"write registers reply rtu", 16, Rtu, Rep, [](ModbusFrame &f) { fields(f, 0x11, 1, 2); },
         "11 10 0001 0002 1298", 5},
        {"other function request tcp", 0x2B, Tcp, Req, [](ModbusFrame &f) { fields(f, 0x11, 0x0E01, 0); },
         "0001 0000 0004 11 2B 0E01", 3},
        {"other function reply bare", 0x2B, Bare, Rep, [](ModbusFrame &f) { fields(f, 0x11, 0, 0); }, "11 2B",
         1},
        {"exception rtu", 0x83, Rtu, Rep,
         [](ModbusFrame &f) { fields(f, 0x11, 0, 0); f.exceptionCode = 2; }, "11 83 02 C134", 2},
        {"exception tcp", 0x84, Tcp, Rep,
         [](ModbusFrame &f) { fields(f, 0x11, 0, 0); f.exceptionCode = 2; }, "0001 0000 0003 11 84 02", 2},
        {"exception bare", 0x81, Bare, Rep,
         [](ModbusFrame &f) { fields(f, 0x11, 0, 0); f.exceptionCode = 1; }, "11 81 01", 2},
    };
    return cases;
}

// The presence switches as letters: A address, Q quantity, V single value, C byte count, E exception.
std::string partsOf(const ModbusFrame &f, bool exception = true)
{
    // The letters are added in a fixed order, so the result can be compared with a table entry as
    // plain text. Passing false for exception leaves out the E for callers that check that flag on
    // its own.
    std::string parts;
    if (f.hasAddress)
        parts += 'A';
    if (f.hasQuantity)
        parts += 'Q';
    if (f.hasSingleValue)
        parts += 'V';
    if (f.hasByteCount)
        parts += 'C';
    if (exception && f.isException)
        parts += 'E';
    return parts;
}

} // namespace

TEST(ModbusCrc, KnownValues)
{
    // 0x4B37 is the usual check value of the Modbus CRC for this text. Empty input gives back the
    // start value 0xFFFF.
    EXPECT_EQ(modbusCrc16("123456789", 9), 0x4B37);
    EXPECT_EQ(modbusCrc16("", 0), 0xFFFF);
    const std::string request = fromHex("01 03 0000 000A"); // sent as ... C5 CD
    EXPECT_EQ(modbusCrc16(request.data(), request.size()), 0xCDC5);
}

TEST(ModbusFrame, EncodesAndDecodesEveryLayout)
{
    for (const EncodeCase &c : encodeCases()) {
        SCOPED_TRACE(c.name);
        const std::string wire = fromHex(c.hex);
        ModbusFrame out(c.code, c.framing, c.direction);
        c.setup(out);
        int result = -1;
        EXPECT_EQ(toHex(encode(out, &result)), toHex(wire));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.pduLength(), c.pduLength);
        // Around the PDU come 7 bytes in TCP, 3 in RTU and 1 in the bare form, so a PDU of 5 makes
        // frames of 12, 8 and 6 bytes.
        EXPECT_EQ(out.frameLength(), static_cast<int>(wire.size()));

        // A reused frame of the same framing and direction takes every field from the bytes.
        ModbusFrame in(0, c.framing, c.direction);
        // No case uses these two ids, so a decoder that left them alone would be noticed. The
        // transaction id has no comparison of its own: a leftover 0x7777 would show in the TCP
        // header when the frame is encoded again below.
        in.setUnitId(0x55);
        in.setTransactionId(0x7777);
        const Decoded d = decode(in, wire);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.consumed, static_cast<int>(wire.size()));
        EXPECT_EQ(in.functionCode, c.code);
        EXPECT_EQ(in.unitId, out.unitId);
        EXPECT_EQ(in.exceptionCode, out.exceptionCode);
        // A field that the layout does not carry has to come out as 0, here and for the quantity.
        EXPECT_EQ(in.registerAddress, out.hasAddress ? out.registerAddress : 0);
        EXPECT_EQ(in.quantity, out.hasQuantity ? out.quantity : 0);
        EXPECT_EQ(toHex(std::string(in.data.begin(), in.data.end())), toHex(std::string(out.data.begin(), out.data.end())));
        EXPECT_EQ(toHex(encode(in)), toHex(wire));
    }
}

TEST(ModbusFrame, ReadRequestExampleFields)
{
    ModbusFrame f(0, Tcp, Req);
    // An assertion, because the field checks below mean nothing if the frame was not decoded.
    ASSERT_EQ(decode(f, fromHex("0001 0000 0006 11 03 006B 0003")).result, 0);
    EXPECT_EQ(f.transactionId, 1);
    EXPECT_EQ(f.unitId, 0x11);
    EXPECT_EQ(f.functionCode, 3);
    EXPECT_EQ(f.registerAddress, 0x6B);
    EXPECT_EQ(f.quantity, 3);
    EXPECT_FALSE(f.isException);
}

TEST(ModbusFrame, FunctionClassification)
{
    // The kinds are expected as plain numbers. Object kind is 1 for functions 1, 5 and 15, 2 for
    // 2, 3 for 3, 6 and 16, 4 for 4 and 5 for the rest; unit kind is 1 for bits and 2 for
    // registers; access kind is 1 for reads and 2 for writes. Other functions get 3 for both unit
    // and access.
    struct Row
    {
        std::uint8_t code;
        int direction;
        int objectKind, unitKind, accessKind;
        const char *parts; // A address, Q quantity, V single value, C byte count, E exception
    };
    const Row rows[] = {
        {1, Req, 1, 1, 1, "AQ"},   {1, Rep, 1, 1, 1, "C"},    {2, Req, 2, 1, 1, "AQ"},  {2, Rep, 2, 1, 1, "C"},
        {3, Req, 3, 2, 1, "AQ"},   {3, Rep, 3, 2, 1, "C"},    {4, Req, 4, 2, 1, "AQ"},  {4, Rep, 4, 2, 1, "C"},
        {5, Req, 1, 1, 2, "AV"},   {5, Rep, 1, 1, 2, "AV"},   {6, Req, 3, 2, 2, "AV"},  {6, Rep, 3, 2, 2, "AV"},
        {15, Req, 1, 1, 2, "AQC"}, {15, Rep, 1, 1, 2, "AQ"},  {16, Req, 3, 2, 2, "AQC"}, {16, Rep, 3, 2, 2, "AQ"},
        {0x2B, Req, 5, 3, 3, "A"}, {0x2B, Rep, 5, 3, 3, ""},  {0, Req, 5, 3, 3, "A"},
        // Exception codes keep the switches of the code without bit 7; only the layout ignores them.
        {0x83, Rep, 3, 2, 1, "CE"}, {0x90, Rep, 3, 2, 2, "AQE"}, {0x85, Req, 1, 1, 2, "AVE"},
        {0x81, Req, 1, 1, 1, "AQE"}, {0xAB, Rep, 5, 3, 3, "E"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << " direction " << r.direction);
        ModbusFrame f(r.code, Tcp, r.direction);
        EXPECT_EQ(f.objectKind, r.objectKind);
        EXPECT_EQ(f.unitKind, r.unitKind);
        EXPECT_EQ(f.accessKind, r.accessKind);
        EXPECT_EQ(partsOf(f), r.parts);
        // A frame with a single value holds its two bytes from the start, while a byte count
        // layout starts empty until setQuantity() or a decode fills it.
        EXPECT_EQ(f.data.size(), f.hasSingleValue ? 2u : 0u);
    }
}

TEST(ModbusFrame, DefaultFrameIsTcpRequest)
{
    ModbusFrame f;
    EXPECT_EQ(f.functionCode, 0);
    EXPECT_EQ(f.framing, Tcp);
    EXPECT_EQ(f.direction, Req);
    EXPECT_EQ(f.unitId, 0);
    EXPECT_EQ(f.transactionId, 0);
    EXPECT_EQ(f.dataSize(), 0u);
    EXPECT_FALSE(f.isLarge());
}

// Every cut of a valid frame asks for more bytes, and the same frame object
// then takes the whole frame.
TEST(ModbusFrame, PartialFramesNeedMore)
{
    for (const EncodeCase &c : encodeCases()) {
        SCOPED_TRACE(c.name);
        const std::string wire = fromHex(c.hex);
        ModbusFrame f(0, c.framing, c.direction);
        // Starts at 0, so empty input also has to ask for more. The same frame object goes through
        // every cut, and each attempt gets the bytes from the beginning again, so nothing left by
        // a failed attempt may disturb the next one.
        for (std::size_t n = 0; n < wire.size(); ++n)
            EXPECT_EQ(decode(f, wire.substr(0, n)).result, 1) << "with " << n << " bytes";
        EXPECT_EQ(decode(f, wire).result, 0);
    }
}

TEST(ModbusFrame, HostileInput)
{
    struct Row
    {
        const char *name;
        int framing;
        int direction;
        const char *hex;
        int result;
    };
    // The largest TCP length is 0xFE: the unit id and a PDU of 253 bytes. 0xFF is refused at once
    // instead of waiting for bytes, while 0xFE waits. The length also bounds the parts inside: a
    // length of 5 leaves room for unit, function, count and two data bytes, so a count of 6 is
    // refused even though all six bytes are in the buffer.
    const Row rows[] = {
        {"tcp length 0", Tcp, Req, "0001 0000 0000 11 03 006B 0003", 2},
        {"tcp length 1", Tcp, Req, "0001 0000 0001 11 03 006B 0003", 2},
        {"tcp length past the largest frame", Tcp, Req, "0001 0000 00FF 11 03", 2},
        {"tcp length 65535", Tcp, Rep, "0001 0000 FFFF 11 03 FF", 2},
        {"tcp largest length waits", Tcp, Rep, "0001 0000 00FE 11 03 FB", 1},
        {"tcp length shorter than the parts", Tcp, Req, "0001 0000 0004 11 03 006B 0003 0002 0000 0006", 2},
        {"tcp byte count past the length", Tcp, Rep, "0001 0000 0005 11 03 06 AE41 5652 4340", 2},
        {"tcp exception cut by the length", Tcp, Rep, "0001 0000 0002 11 83 02 0000", 2},
        {"rtu byte count 255 with few bytes", Rtu, Rep, "11 03 FF 0102", 1},
        {"rtu bad crc", Rtu, Req, "11 03 006B 0003 7688", 2},
        {"rtu crc swapped", Rtu, Req, "11 03 006B 0003 8776", 2},
        {"bare byte count 200 with few bytes", Bare, Rep, "11 04 C8 0102", 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ModbusFrame f(0, r.framing, r.direction);
        const Decoded d = decode(f, fromHex(r.hex));
        EXPECT_EQ(d.result, r.result);
        // Looks at the capacity and not the size: a count or length read from the wire must not
        // make the frame reserve more than one count byte can state.
        EXPECT_LE(f.data.capacity(), 255u);
    }
}

// Each frame takes only its own bytes, so frames that follow one another in a
// buffer decode one after the other; the CRC covers the frame, not the buffer.
TEST(ModbusFrame, FramesBackToBack)
{
    struct Row
    {
        const char *name;
        int framing;
        int direction;
        std::vector<const char *> frames;
    };
    // In the first row the TCP length 5 covers the unit, the function, the address 0E01 and one
    // byte more, 00. That byte has no field but must still be consumed, 11 bytes in all, or the
    // next frame would be read from the wrong place.
    const Row rows[] = {
        {"tcp, unknown function with more bytes first", Tcp, Req,
         {"0001 0000 0005 01 2B 0E01 00", "0002 0000 0006 11 03 006B 0003"}},
        {"tcp exception then reply", Tcp, Rep, {"0001 0000 0003 11 83 02", "0002 0000 0005 11 03 02 1234"}},
        {"rtu two requests", Rtu, Req, {"11 03 006B 0003 7687", "11 06 0001 0003 9A9B"}},
        {"rtu exception then reply", Rtu, Rep, {"11 83 02 C134", "11 10 0001 0002 1298"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string all;
        for (const char *h : r.frames)
            all += fromHex(h);
        std::vector<char> v(all.begin(), all.end());
        // One stream and one frame object serve the whole row; decode() would not do, as it starts
        // a new stream for each input.
        MemoryStream m(&v);
        BinaryStream s(&m, 7);
        ModbusFrame f(0, r.framing, r.direction);
        for (const char *h : r.frames) {
            // The read offset runs on through the buffer, so the size of one frame is the
            // difference.
            const int start = m.readOffset();
            // Stops here on failure, since the start of the next frame would no longer be known.
            ASSERT_EQ(f.readFromByteStream(s), 0);
            EXPECT_EQ(m.readOffset() - start, static_cast<int>(fromHex(h).size()));
        }
        EXPECT_EQ(m.bytesLeft(), 0);
        // The last frame of each row is an ordinary one, so after an exception reply this shows
        // that the flag and the code are cleared by the next decode.
        EXPECT_FALSE(f.isException);
        EXPECT_EQ(f.exceptionCode, 0);
    }
}

// A CRC-16 finds every single-byte change, whatever part of the frame it hits.
TEST(ModbusFrame, AnyChangedByteOfAnRtuFrameIsRefused)
{
    for (const EncodeCase &c : encodeCases()) {
        if (c.framing != Rtu)
            continue;
        SCOPED_TRACE(c.name);
        const std::string wire = fromHex(c.hex);
        for (std::size_t i = 0; i < wire.size(); ++i) {
            // The lowest bit, the highest bit and all eight bits of the byte are flipped in turn.
            for (int flip : {0x01, 0x80, 0xFF}) {
                std::string changed = wire;
                changed[i] = static_cast<char>(changed[i] ^ flip);
                ModbusFrame f(0, Rtu, c.direction);
                const int result = decode(f, changed).result;
                // Not always 2: a changed byte count or function can make the frame look longer,
                // so the decoder may ask for more instead. With the count 04 changed to 05 the
                // write request seems one byte short.
                EXPECT_NE(result, 0) << "byte " << i << " xor " << flip;
                // The first seven bytes, 11 10 0001 0002 04, settle the length of this request.
                // From index 7 on a change cannot alter it, so only the CRC is left to refuse the
                // frame.
                if (i >= 7 && c.pduLength == 10) // register values and CRC of the write request
                    EXPECT_EQ(result, 2);
            }
        }
    }
}

TEST(ModbusFrame, ExceptionReplyInEveryFraming)
{
    for (int framing : {Rtu, Tcp, Bare}) {
        SCOPED_TRACE(framingName(framing));
        ModbusFrame f(3, framing, Rep);
        f.setUnitId(0x11);
        // Four registers give eight data bytes, so that there is something for setErrorCode() to
        // clear.
        f.setQuantity(4);
        ASSERT_EQ(f.data.size(), 8u);
        f.setErrorCode(2);
        EXPECT_EQ(f.functionCode, 0x83);
        EXPECT_TRUE(f.isException);
        EXPECT_EQ(f.exceptionCode, 2);
        EXPECT_TRUE(f.data.empty());
        EXPECT_EQ(f.pduLength(), 2);
        // Unit, function and exception code make 3 bytes; RTU adds 2 for the CRC and TCP the 6
        // header bytes in front of the unit id.
        EXPECT_EQ(f.frameLength(), framing == Rtu ? 5 : framing == Tcp ? 9 : 3);
        const std::string wire = encode(f);
        EXPECT_EQ(static_cast<int>(wire.size()), f.frameLength());
        if (framing == Rtu)
            EXPECT_EQ(toHex(wire), "11 83 02 c1 34");

        // A second code keeps the function.
        f.setErrorCode(4);
        // Bit 7 has to be set and not toggled, or the second call would turn 0x83 back into 0x03.
        EXPECT_EQ(f.functionCode, 0x83);
        EXPECT_EQ(f.exceptionCode, 4);
    }
}

// A decoded exception reply reads only unit, function and exception code, yet tells what the function had.
TEST(ModbusFrame, DecodedExceptionKeepsTheFunctionsSwitches)
{
    struct Row
    {
        const char *hex;
        int framing, direction;
        const char *parts;
        int exceptionCode;
    };
    const Row rows[] = {
        {"0b 81 01", Bare, Req, "AQ", 1},
        {"01 83 02 c0 f1", Rtu, Rep, "C", 2},
        {"0001 0000 0003 11 90 04", Tcp, Rep, "AQ", 4},
        {"11 86 03", Bare, Rep, "AV", 3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.hex);
        const std::string wire = fromHex(r.hex);
        // Starts from function 0, so the switches can only come from the decoded code without bit
        // 7: 0x90 gives function 16, whose reply has an address and a quantity.
        ModbusFrame f(0, r.framing, r.direction);
        const Decoded d = decode(f, wire);
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.consumed, static_cast<int>(wire.size()));
        EXPECT_TRUE(f.isException);
        EXPECT_EQ(f.exceptionCode, r.exceptionCode);
        EXPECT_EQ(partsOf(f, false), r.parts);
        // The switches may claim an address or data, but isException takes precedence for the
        // length and for what is written.
        EXPECT_EQ(f.pduLength(), 2);
        EXPECT_EQ(encode(f), wire); // written back as it came
    }
}

TEST(ModbusFrame, QuantitySizesTheData)
{
    struct Row
    {
        std::uint8_t code;
        int direction;
        int quantity;
        std::size_t bytes;
    };
    // Bits are rounded up to whole bytes, so 10 bits take 2 bytes and 17 take 3; registers take
    // two bytes each. The 2 bytes in the row for function 6 are its single value, there since
    // construction.
    const Row rows[] = {
        {1, Rep, 10, 2}, {1, Rep, 8, 1}, {1, Rep, 0, 0}, {2, Rep, 17, 3}, {3, Rep, 10, 20}, {4, Rep, 1, 2},
        {15, Req, 10, 2}, {16, Req, 3, 6},
        {3, Req, 10, 0}, {6, Req, 7, 2}, {16, Rep, 3, 0}, // no byte count: data untouched
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << " quantity " << r.quantity);
        ModbusFrame f(r.code, Tcp, r.direction);
        f.setQuantity(static_cast<std::uint16_t>(r.quantity));
        EXPECT_EQ(f.quantity, r.quantity);
        EXPECT_EQ(f.data.size(), r.bytes);
    }
}

TEST(ModbusFrame, ExtendTo)
{
    struct Row
    {
        std::uint8_t code;
        int first;
        int last;
        bool ok;
        int quantity;
    };
    // limits: 125 registers, 2000 bits
    const Row rows[] = {
        {3, 100, 109, true, 10},   {3, 100, 224, true, 125},  {3, 100, 225, false, 7},
        {1, 0, 1999, true, 2000},  {1, 0, 2000, false, 7},    {3, 100, 100, true, 1},
        {3, 100, 99, false, 7},    {3, 100, -5, false, 7},    {4, 0xFFFF, 0xFFFF, true, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << " " << r.first << ".." << r.last);
        ModbusFrame f(r.code, Tcp, Rep);
        f.setRegisterAddress(static_cast<std::uint16_t>(r.first));
        // No accepted row ends with 7, so a 7 afterwards shows that a refused call left the
        // quantity alone.
        f.setQuantity(7);
        const std::size_t before = f.data.size();
        EXPECT_EQ(f.extendTo(r.last, 125, 2000), r.ok);
        EXPECT_EQ(f.quantity, r.quantity);
        if (!r.ok)
            EXPECT_EQ(f.data.size(), before);
    }
}

TEST(ModbusFrame, FrameTooLargeForModbusIsNotWritten)
{
    struct Row
    {
        std::uint8_t code;
        int direction;
        int quantity;
        int result;
    };
    // The limit is a PDU of 253 bytes. Writing registers takes 6 + 2 * 123 = 252, and 124
    // registers make 254; 1976 coils take 6 + 247 = 253, and one more coil starts another byte. A
    // read reply takes 2 + 2 * 125 = 252, and 126 registers make 254.
    const Row rows[] = {
        {16, Req, 123, 0}, {16, Req, 124, 2}, {15, Req, 1976, 0}, {15, Req, 1977, 2},
        {3, Rep, 125, 0},  {3, Rep, 126, 2},  {3, Rep, 200, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << " quantity " << r.quantity);
        // The same quantities pass and fail in each framing, because the limit is on the PDU and
        // not on the whole frame.
        for (int framing : {Rtu, Tcp, Bare}) {
            ModbusFrame f(r.code, framing, r.direction);
            f.setQuantity(static_cast<std::uint16_t>(r.quantity));
            int result = -1;
            const std::string wire = encode(f, &result);
            EXPECT_EQ(result, r.result);
            // A refused frame must leave the stream empty, with no partial header in it.
            EXPECT_EQ(static_cast<int>(wire.size()), r.result == 0 ? f.frameLength() : 0);
        }
    }
}

TEST(ModbusFrame, WriteIntoAFixedBufferTooSmall)
{
    ModbusFrame f(3, Tcp, Req);
    // The request needs 12 bytes in TCP: 7 up to the unit id and 5 for the PDU.
    std::vector<char> buffer(8, '\0');
    MemoryStream m(buffer.data(), buffer.data() + buffer.size());
    BinaryStream s(&m, 7);
    EXPECT_EQ(f.writeToByteStream(s), 2);
}

TEST(ModbusFrame, DescribeNamesEveryField)
{
    ModbusFrame f(3, Rtu, Rep);
    f.setUnitId(17);
    // Assigned directly, so the quantity stays 0 and the text has to show both fields as they are.
    f.data = {1, 2};
    const QString text = f.describe();
    for (const char *part : {"created:", "unitId: 17", "functionCode: 3", "exceptionCode: 0", "registerAddress: 0",
                             "quantity: 0", "transactionId: 0", "objectKind: 3", "unitKind: 2", "accessKind: 1",
                             "framing: 1", "direction: 1", "hasAddress: false", "hasQuantity: false",
                             "hasSingleValue: false", "hasByteCount: true", "isException: false", "data: (1, 2)"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
}

TEST(ModbusFrameData, BitsOfTheData)
{
    ModbusFrame f(1, Tcp, Rep);
    f.setQuantity(16);
    ModbusFrameData view(&f);
    EXPECT_TRUE(view.setBit(9, true));
    // Bit n lies in byte n / 8 at position n % 8, counted from the lowest bit, so bit 9 is the
    // 0x02 of the second byte.
    EXPECT_EQ(static_cast<unsigned char>(f.data[1]), 0x02);
    EXPECT_EQ(static_cast<unsigned char>(f.data[0]), 0x00);
    bool ok = false;
    EXPECT_TRUE(view.getBit(9, &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(view.getBit(8));
    EXPECT_TRUE(view.setBit(15, true));
    EXPECT_TRUE(view.setBit(9, false));
    // Bits 15 and 9 together were 0x82; clearing bit 9 must leave bit 15 set.
    EXPECT_EQ(static_cast<unsigned char>(f.data[1]), 0x80);

    // The 16 bits are numbered 0 to 15. -1 needs a check of its own, since -1 / 8 is 0 in C++ and
    // would point at the first byte.
    for (int missing : {16, 100, -1}) {
        // Set to true first, so that the call itself has to report the missing bit.
        ok = true;
        EXPECT_FALSE(view.getBit(missing, &ok)) << missing;
        EXPECT_FALSE(ok) << missing;
        EXPECT_FALSE(view.setBit(missing, true)) << missing;
    }
    EXPECT_EQ(f.data.size(), 2u);
}

TEST(ModbusFrameData, DataAt)
{
    ModbusFrame f(3, Tcp, Rep);
    f.setQuantity(2);
    ModbusFrameData view(&f);
    struct Row
    {
        int offset;
        int count;
        bool present;
    };
    // The four data bytes allow offsets 0 to 3, and the whole range must lie inside them; a count
    // of 0 gives null as well. In the last row offset + count does not fit in an int, so the range
    // check must not depend on that sum.
    const Row rows[] = {{0, 4, true}, {3, 1, true}, {2, 2, true}, {0, 0, false}, {3, 2, false},
                        {4, 1, false}, {-1, 2, false}, {1, -1, false}, {0x7FFFFFFF, 0x7FFFFFFF, false}};
    for (const Row &r : rows) {
        char *p = view.dataAt(r.offset, r.count);
        EXPECT_EQ(p, r.present ? f.data.data() + r.offset : nullptr) << r.offset << "+" << r.count;
    }
}

// The view reads the frame's own bytes: values of the next answer decoded into
// the same frame come through the same view.
TEST(ModbusFrameData, FollowsTheFramesData)
{
    ModbusFrame f(0, Tcp, Rep);
    // Made while the frame has no data yet, so the view cannot rely on a pointer taken now.
    ModbusFrameData view(&f);
    ASSERT_EQ(decode(f, fromHex("0001 0000 0005 01 03 02 0003")).result, 0);
    EXPECT_EQ(view.stream().readUInt16(), 3);

    ASSERT_EQ(decode(f, fromHex("0002 0000 000B 01 04 08 1234 5678 0000 002A")).result, 0);
    BinaryStream &s = view.stream();
    unsigned both = 0;
    s.readUInt32(both);
    EXPECT_EQ(both, 0x12345678u);
    int third = 0;
    s.readInt32(third);
    EXPECT_EQ(third, 42);
    EXPECT_FALSE(s.readOverflow());
    // The two 32-bit reads used up all eight bytes, so this read goes past the end, and only then
    // is the overflow reported.
    s.readUInt16();
    EXPECT_TRUE(s.readOverflow());

    // The read above left the stream past its end, so a correct value here also shows that
    // stream() starts over on the new data.
    ASSERT_EQ(decode(f, fromHex("0003 0000 0005 01 03 02 0102")).result, 0);
    view.setByteOrder(0); // host order: low byte first here
    EXPECT_EQ(view.stream().readUInt16(), 0x0201);
}
