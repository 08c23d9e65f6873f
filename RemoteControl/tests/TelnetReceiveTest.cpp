/*
 * Checks the byte and text handling of the Telnet client without a peer or a connection: raw bytes
 * go in, and the texts, command output, refusals or negotiation bytes that come out are compared.
 * Most tests run a table whose row names appear on failure. Calls are independent of each other
 * except for refuseUnknownOptions(), which keeps its memory in an array the caller passes in.
 */
#include "TelnetReceive.h"
#include "TelnetWrapper.h"

#include <gtest/gtest.h>

namespace {

// Two digits make one byte: "fffb01" becomes FF FB 01, which is IAC WILL ECHO in Telnet.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The texts are the pieces expected in order; a command between two pieces separates them and
// leaves no empty piece.
struct TextsCase
{
    const char* name;
    QByteArray bytes;
    QList<QByteArray> texts;
};

TEST(TelnetReceive, SplitsTextsFromCommands)
{
    // The length 6 is given because a plain literal would end at its NUL. The CR stays with "ab"
    // and the NUL is dropped. Input cut off inside a command loses the incomplete command but
    // keeps the text before it.
    const TextsCase cases[] = {
        {"plain text", "abc# ", {"abc# "}},
        {"CR NUL ends a piece", QByteArray("ab\r\0cd", 6), {"ab\r", "cd"}},
        {"WILL ECHO inside text is one command", "ab" + hex("fffb01") + "cd", {"ab", "cd"}},
        {"lone data mark", hex("f2") + "x", {"x"}},
        {"IAC DM", hex("fff2") + "x", {"x"}},
        {"two-byte command GA keeps the next byte", hex("fff9") + "x", {"x"}},
        {"sub-negotiation is no text", "a" + hex("fffa18010203fff0") + "b", {"a", "b"}},
        {"unterminated sub-negotiation", "a" + hex("fffa1801"), {"a"}},
        {"IAC at the end", "a" + hex("ff"), {"a"}},
        {"IAC DO at the end", "a" + hex("fffd"), {"a"}},
        {"only commands", hex("fffd03fffb18"), {}},
        {"NULs only", QByteArray(3, '\0'), {}},
        {"empty", QByteArray(), {}},
    };
    for (const TextsCase& c : cases)
        EXPECT_EQ(telnetTexts(c.bytes), c.texts) << c.name;
}

// The command is given as sent, with its "\r"; an empty prompt means that none is known yet.
struct OutputCase
{
    const char* name;
    const char* received;
    const char* command;
    const char* prompt;
    const char* output;
};

TEST(TelnetReceive, CommandOutputDropsEchoAndPrompt)
{
    // An unfinished last line is dropped even if it differs from the known prompt, as after cd. In
    // "1root# " the known prompt is what separates the output "1" from it.
    const OutputCase cases[] = {
        {"echo and prompt", "echo 1\r\n1\r\nroot# ", "echo 1\r", "root# ", "1"},
        {"no echo", "1\r\nroot# ", "echo 1\r", "root# ", "1"},
        {"no output", "true\r\nroot# ", "true\r", "root# ", ""},
        {"several lines", "ls\r\na\r\nb\r\nroot# ", "ls\r", "root# ", "a\r\nb"},
        {"text without line end before the prompt", "printf 1\r\n1root# ", "printf 1\r", "root# ", "1"},
        {"prompt changed by cd", "cd /tmp\r\nroot:/tmp# ", "cd /tmp\r", "root:~# ", ""},
        {"unknown prompt", "echo 1\r\n1\r\nx# ", "echo 1\r", "", "1"},
        {"output equal to the command is kept after the echo", "echo\r\necho\r\n# ", "echo\r", "# ", "echo"},
        {"only a prompt", "# ", "x\r", "", ""},
        {"nothing", "", "x\r", "# ", ""},
    };
    for (const OutputCase& c : cases) {
        EXPECT_EQ(commandOutput(QString::fromUtf8(c.received), QString::fromUtf8(c.command), QString::fromUtf8(c.prompt)),
                  QString::fromUtf8(c.output))
            << c.name;
    }
}

TEST(TelnetReceive, RefusesOptionsOutsideTheScriptOnce)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray answer;
    };
    // A refused DO (FD) is answered with WONT (FC), a refused WILL (FB) with DONT (FE). Direction
    // matters: WILL ECHO gets nothing here, DO ECHO is refused. In FF FF FD 00 the doubled FF is
    // data, so FD 00 is no request.
    const Case cases[] = {
        {"scripted options get nothing", hex("fffd18fffd1ffffb03fffb01fffb05"), QByteArray()},
        {"DO BINARY, WILL ENCRYPT", hex("fffd00fffb26"), hex("fffc00fffe26")},
        {"DO ECHO is refused", hex("fffd01"), hex("fffc01")},
        {"WONT and DONT need no answer", hex("fffc00fffe00"), QByteArray()},
        {"escaped 255 is data", hex("fffffd00"), QByteArray()},
        {"cut request", hex("fffd"), QByteArray()},
    };
    for (const Case& c : cases) {
        QByteArray refused;
        EXPECT_EQ(refuseUnknownOptions(c.bytes, refused), c.answer) << c.name;
    }
    QByteArray refused;
    EXPECT_EQ(refuseUnknownOptions(hex("fffd24"), refused), hex("fffc24"));
    // The DO for 24 was refused in the call before and stays unanswered, but the WILL for the same
    // option still gets its DONT: refusals are remembered by direction too.
    EXPECT_EQ(refuseUnknownOptions(hex("fffd24fffb24"), refused), hex("fffe24")) << "each option once per connection";
}

TEST(TelnetReceive, PromptIsHashAndBlank)
{
    EXPECT_TRUE(endsWithShellPrompt("root@moxa:~# "));
    EXPECT_FALSE(endsWithShellPrompt("user@moxa:~$ "));
    EXPECT_FALSE(endsWithShellPrompt("root#"));
    // A line end after the blank means that the text went on, so the shell is not waiting there.
    EXPECT_FALSE(endsWithShellPrompt("# \r\n"));
}

TEST(TelnetReceive, NegotiationScript)
{
    const QByteArray step0 = TelnetWrapper::negotiationBytes(0);
    // Nine commands of three bytes each.
    EXPECT_EQ(step0.size(), 27);
    EXPECT_EQ(step0, hex("fffd03fffb18fffb1ffffb20fffb21fffb22fffb27fffd05fffb23"));
    const QByteArray display = TelnetWrapper::displayName();
    EXPECT_TRUE(display.endsWith(":0")) << display.constData();
    EXPECT_GT(display.size(), 2);
    // Five sub-negotiations, each between FF FA and FF F0. The window size 007a 0014 is 122
    // columns by 20 rows.
    EXPECT_EQ(TelnetWrapper::negotiationBytes(1),
              hex("fffa1f007a0014fff0") + hex("fffa2000") + "38400,38400" + hex("fff0") + hex("fffa2300") + display
                  + hex("fff0") + hex("fffa270000") + "DISPLAY" + hex("01") + display + hex("fff0") + hex("fffa1800")
                  + "xterm" + hex("fff0"));
    EXPECT_EQ(TelnetWrapper::negotiationBytes(2), hex("fffc01"));
    EXPECT_EQ(TelnetWrapper::negotiationBytes(3), hex("fffd01"));
    // Step 3 is the last with bytes to send; the step after it is empty.
    EXPECT_TRUE(TelnetWrapper::negotiationBytes(4).isEmpty());
}

} // namespace
