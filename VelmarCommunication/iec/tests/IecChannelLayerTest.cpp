// The IEC 104 channel layer and the application layer against frames built
// by hand, over a physical layer that records what is written.

#include "IecTestSupport.h"

#include <CChannelLayer104.h>
#include <CLayers.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace iec;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Write reports success, so the channel goes on as if the frame had left. The bytes are copied
// because the caller's buffer may be gone by the time a test compares them, as the local one in
// Stack::send is.
class RecordingPhysical : public CPhysicalLayer
{
public:
    using CPhysicalLayer::CPhysicalLayer;
    bool Write(const std::uint8_t *bytes, int length) override
    {
        written.emplace_back(bytes, bytes + length);
        return true;
    }
    std::vector<Bytes> written;
};

// Keeps what the layers report upwards, in order of arrival. A null ASDU is recorded as an empty
// entry, so asdus and services stay parallel and asdus.size() counts every delivery.
class Recorder : public iec104::CEndApplication104
{
public:
    Recorder() : CEndApplication104(nullptr) {}
    void Confirm(const CASDUPtr &asdu, int service, int) override
    {
        asdus.push_back(asdu ? Bytes(asdu->data, asdu->data + asdu->length) : Bytes());
        services.push_back(service);
    }
    void NotifyConnectionStateChanged(int state, const std::string &text) override
    {
        states.emplace_back(state, text);
    }
    void NotifyDecodeFailure() override { ++failures; }
    void NotifyTransmissionState(bool started) override { transmission.push_back(started); }

    std::vector<Bytes> asdus;
    std::vector<int> services;
    std::vector<std::pair<int, std::string>> states;
    std::vector<bool> transmission;
    int failures = 0;
};

Bytes iFrame(std::uint32_t ns, std::uint32_t nr, const Bytes &asdu)
{
    Bytes f = {0x68, static_cast<std::uint8_t>(asdu.size() + 4), static_cast<std::uint8_t>(ns << 1),
               static_cast<std::uint8_t>(ns >> 7), static_cast<std::uint8_t>(nr << 1),
               static_cast<std::uint8_t>(nr >> 7)};
    f.insert(f.end(), asdu.begin(), asdu.end());
    return f;
}

// The control octet 01 marks an S frame, which carries only N(R), the next number expected:
// sFrame(8) acknowledges frames 0 to 7.
Bytes sFrame(std::uint32_t nr)
{
    return {0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>(nr << 1), static_cast<std::uint8_t>(nr >> 7)};
}

// A single point, SQ = 0, originator on, 2-byte common and 3-byte object addresses.
const Bytes kPoint = {0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x01};

// A complete receiving and sending stack without a socket. The members are constructed in the
// order of their declaration, and log, physical, channel and library must stay ahead of the
// members that take their addresses. The remaining links are pointers set in the constructor body,
// once both sides exist.
struct Stack
{
    explicit Stack(std::uint32_t modulus = 32768, std::uint32_t k = 12, std::uint32_t w = 8)
        : log("channel", 3), physical(&log.context), channel(&physical, &log.context, 15000, 10000, 20000, modulus, k, w),
          library(&log.context, true, 2, 3), application(&library, &channel, &physical)
    {
        physical.channelLayer = &channel;
        physical.endApplication = &end;
        channel.endApplication = &end;
        channel.application = &application;
        application.endApplication = &end;
    }
    // Returns how many bytes at the end of the input were left over for the next read.
    int receive(const Bytes &bytes) { return channel.RecieveFrame(bytes.data(), int(bytes.size())); }
    bool send()
    {
        // Six bytes stay free in front of the ASDU, the length of the frame header and the same as
        // headerReserve in CTypeLibrary.
        Bytes buffer(6 + kGi.size());
        std::copy(kGi.begin(), kGi.end(), buffer.begin() + 6);
        return channel.sendASDU(buffer.data() + 6, int(kGi.size()), 32, 1, false);
    }
    // Finds the first task of the given class among those of the channel, or null. The result is
    // borrowed and usable only while the Stack lives.
    template <typename Task>
    Task *task()
    {
        for (CTask *t : channel.tasks)
            if (auto *found = dynamic_cast<Task *>(t))
                return found;
        return nullptr;
    }
    bool hasState(int state, const std::string &text)
    {
        for (const auto &s : end.states)
            if (s.first == state && s.second == text)
                return true;
        return false;
    }

    const Bytes kGi = {0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};
    CapturedLog log;
    RecordingPhysical physical;
    iec104::CChannelLayer104 channel;
    iec104::CTypeLibrary104 library;
    CApplicationLayer application;
    Recorder end;
};

} // namespace

// With k = 12, frames 0 to 11 may be outstanding. The twelfth carries N(S) 11, seen as 16 00 in
// its header, and its length octet 0E is 4 control octets plus 10 ASDU bytes. The refused send
// must write nothing and report state 7. The S frame with N(R) 12 then clears the whole window.
TEST(IecChannelLayer, TheThirteenthUnacknowledgedFrameIsRefused)
{
    Stack s;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(s.send()) << i;
    ASSERT_EQ(s.physical.written.size(), 12u);
    EXPECT_EQ(s.physical.written[0], (Bytes{0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x64, 0x01, 0x06, 0x00, 0x01, 0x00,
                                             0x00, 0x00, 0x00, 0x14}));
    EXPECT_EQ(Bytes(s.physical.written[11].begin(), s.physical.written[11].begin() + 6),
              (Bytes{0x68, 0x0E, 0x16, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(s.send());
    EXPECT_EQ(s.physical.written.size(), 12u);
    EXPECT_TRUE(s.hasState(7, "Send attempt failed: acknowledgement of sent frames not recieved"));
    // The station acknowledges all twelve: sending goes on.
    EXPECT_EQ(s.receive(sFrame(12)), 0);
    EXPECT_TRUE(s.send());
}

// With w = 8, seven frames only start the t2 task. The eighth makes the channel send an S frame
// with N(R) 8 at once and stops the task, so the same frames are not acknowledged a second time.
TEST(IecChannelLayer, EighthReceivedFrameIsAcknowledgedAtOnce)
{
    Stack s;
    Bytes seven;
    for (std::uint32_t i = 0; i < 7; ++i) {
        const Bytes f = iFrame(i, 0, kPoint);
        seven.insert(seven.end(), f.begin(), f.end());
    }
    EXPECT_EQ(s.receive(seven), 0);
    EXPECT_TRUE(s.physical.written.empty());
    auto *t2 = s.task<iec104::CChannelLayer104::CAcknowledgement>();
    ASSERT_NE(t2, nullptr);
    EXPECT_TRUE(t2->isActive());
    EXPECT_EQ(s.receive(iFrame(7, 0, kPoint)), 0);
    ASSERT_EQ(s.physical.written.size(), 1u);
    EXPECT_EQ(s.physical.written[0], sFrame(8));
    EXPECT_FALSE(t2->isActive());
    EXPECT_EQ(s.end.asdus.size(), 8u);

    // One more: t2 runs, and its elapse sends the S frame.
    EXPECT_EQ(s.receive(iFrame(8, 0, kPoint)), 0);
    EXPECT_EQ(s.physical.written.size(), 1u);
    EXPECT_TRUE(t2->isActive());
    // Calling Act directly stands for the elapse of t2, so the test does not have to wait for it.
    EXPECT_FALSE(t2->Act());
    ASSERT_EQ(s.physical.written.size(), 2u);
    EXPECT_EQ(s.physical.written[1], sFrame(9));
}

TEST(IecChannelLayer, FrameScanning)
{
    struct Case
    {
        const char *name;
        Bytes input;
        int left;
        size_t delivered;
    };
    const Bytes one = iFrame(0, 0, kPoint);
    Bytes two = one;
    const Bytes second = iFrame(1, 0, kPoint);
    two.insert(two.end(), second.begin(), second.end());
    Bytes cut = one;
    cut.insert(cut.end(), second.begin(), second.begin() + 8);
    Bytes tail = one;
    tail.insert(tail.end(), {0x68, 0x04, 0x01, 0x00, 0x00});
    Bytes noise = {0x00, 0x68, 0x02, 0x68, 0xFF};
    noise.insert(noise.end(), one.begin(), one.end());
    const Case cases[] = {
        {"two frames in one read", two, 0, 2},
        {"a frame cut after its header", cut, 8, 1},
        {"the last five bytes", tail, 5, 1},
        {"start octets and bad lengths skipped", noise, 0, 1},
        {"empty I frame", iFrame(0, 0, {}), 0, 1},
    };
    for (const Case &c : cases) {
        // A new Stack for each case, since the inputs start again at N(S) 0.
        Stack s;
        EXPECT_EQ(s.receive(c.input), c.left) << c.name;
        EXPECT_EQ(s.end.asdus.size(), c.delivered) << c.name;
    }
    Stack s;
    s.receive(iFrame(0, 0, {}));
    ASSERT_EQ(s.end.asdus.size(), 1u);
    EXPECT_TRUE(s.end.asdus[0].empty());
    EXPECT_EQ(s.end.services[0], 0);
}

// A test request is answered with its confirmation, 43 with 83. Start and stop requests get no
// answer, which the unchanged count of written frames shows, and only the confirmations 0B and 23
// change isStarted.
TEST(IecChannelLayer, ControlFrames)
{
    Stack s;
    EXPECT_EQ(s.receive({0x68, 0x04, 0x43, 0x00, 0x00, 0x00}), 0); // TESTFR act
    ASSERT_EQ(s.physical.written.size(), 1u);
    EXPECT_EQ(s.physical.written[0], (Bytes{0x68, 0x04, 0x83, 0x00, 0x00, 0x00}));
    s.receive({0x68, 0x04, 0x07, 0x00, 0x00, 0x00}); // STARTDT act: ignored here
    s.receive({0x68, 0x04, 0x13, 0x00, 0x00, 0x00}); // STOPDT act
    EXPECT_EQ(s.physical.written.size(), 1u);
    s.receive({0x68, 0x04, 0x0B, 0x00, 0x00, 0x00}); // STARTDT con
    EXPECT_TRUE(s.channel.isStarted());
    EXPECT_EQ(s.end.transmission, std::vector<bool>{true});
    s.receive({0x68, 0x04, 0x23, 0x00, 0x00, 0x00}); // STOPDT con
    EXPECT_FALSE(s.channel.isStarted());
    EXPECT_TRUE(s.end.states.empty());
    const Bytes unknown = {0x68, 0x04, 0x33, 0x00, 0x00, 0x00};
    Bytes withMore = unknown;
    const Bytes f = iFrame(0, 0, kPoint);
    withMore.insert(withMore.end(), f.begin(), f.end());
    EXPECT_EQ(s.receive(withMore), 0);
    EXPECT_TRUE(s.hasState(7, "Unrecognized control frame"));
    EXPECT_TRUE(s.end.asdus.empty());
}

// Covers the full 15-bit range and a small modulus such as max_id 100 gives. Each run goes five
// frames past the wrap.
TEST(IecChannelLayer, SequenceNumbersWrapAtTheModulus)
{
    for (const std::uint32_t m : {32768u, 101u}) {
        Stack s(m, 12, 8);
        const std::uint32_t total = m + 5;
        for (std::uint32_t i = 0; i < total; ++i)
            ASSERT_EQ(s.receive(iFrame(i % m, 0, kPoint)), 0) << i;
        EXPECT_TRUE(s.end.states.empty()) << m;
        // With w = 8 the last S frame follows the last full group of eight. For modulus 32768 that
        // is after 32768 of 32773 frames, so N(R) is 0; for 101 it is after 104 of 106, so N(R) is
        // 3.
        EXPECT_EQ(s.channel.receiveNumber(), 5u);
        // The S frames acknowledge across the wrap: the last carries N(R) 0 (m + 0).
        EXPECT_EQ(s.physical.written.back(), sFrame((total - total % 8) % m));
        // Each frame is acknowledged before the next, so the window of 12 never fills. After m + 1
        // frames the send number has passed 0 and stands at 1.
        for (std::uint32_t i = 0; i < m + 1; ++i) {
            s.send();
            s.receive(sFrame(s.channel.sendNumber()));
        }
        EXPECT_EQ(s.channel.sendNumber(), 1u);
        EXPECT_TRUE(s.end.states.empty());
    }
}

// N(S) jumps from 0 to 2 where 1 is expected: the first ASDU is still delivered, the second is
// not.
TEST(IecChannelLayer, WrongSendNumberBreaksTheOrder)
{
    Stack s;
    Bytes frames = iFrame(0, 0, kPoint);
    const Bytes skip = iFrame(2, 0, kPoint);
    frames.insert(frames.end(), skip.begin(), skip.end());
    EXPECT_EQ(s.receive(frames), 0);
    EXPECT_TRUE(s.hasState(7, "Frame order broken"));
    EXPECT_EQ(s.end.asdus.size(), 1u);
}

TEST(IecApplicationLayer, AcceptsAndRejects)
{
    struct Case
    {
        const char *name;
        Bytes asdu;
        bool delivered;
    };
    // The first case is 6 header bytes, one 3-byte address and three 1-byte elements. The next
    // three also have lengths that fit their counts, so it is the type, the object count or the SQ
    // form that rejects them. In the size mismatch, two objects would need 6 + 2 * 4 = 14 bytes,
    // but there are 10.
    const Case cases[] = {
        {"M_SP_NA, SQ=1, three elements", {0x01, 0x83, 0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x01, 0x00, 0x01}, true},
        {"M_SP_TA is not an IEC 104 type", {0x02, 0x83, 0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x01, 0x00, 0x01}, false},
        {"C_SC_NA with two objects", {0x2D, 0x02, 0x06, 0x00, 0x01, 0x00, 1, 0, 0, 0x01, 2, 0, 0, 0x01}, false},
        {"M_ME_TF with SQ=1", {0x24, 0x81, 0x03, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"size mismatch", {0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x01}, false},
        {"shorter than the header", {0x01, 0x01, 0x03}, false},
    };
    for (const Case &c : cases) {
        Stack s;
        // Goes straight to the application layer, so no frame header or sequence number plays a
        // part.
        s.application.receive(c.asdu.data(), int(c.asdu.size()), 32, true);
        EXPECT_EQ(s.end.asdus.size(), c.delivered ? 1u : 0u) << c.name;
        EXPECT_EQ(s.end.failures, c.delivered ? 0 : 1) << c.name;
        // A rejected ASDU is logged and skipped; the link stays up.
        EXPECT_TRUE(s.end.states.empty()) << c.name;
        if (!c.delivered)
            EXPECT_TRUE(s.log.capture->contains("Failed to decode ASDU.", 3)) << c.name;
    }
}

// Steps the main loop by hand with no channel layer attached. The state word holds pending
// requests and connection state together, so each comparison checks both. When both requests are
// set, disconnecting wins. A connect request alone leads to Connecting and stays pending.
TEST(IecPhysicalLayer, RequestsWithoutAChannel)
{
    CapturedLog log("physical", 3);
    RecordingPhysical p(&log.context);
    Recorder end;
    p.endApplication = &end;
    p.setRequests(CPhysicalLayer::ConnectRequest | CPhysicalLayer::DisconnectRequest);
    EXPECT_FALSE(p.ExecuteMainLoop());
    // The disconnect stays pending and the connect request is dropped.
    EXPECT_EQ(p.stateWord(), CPhysicalLayer::DisconnectRequest | CPhysicalLayer::Disconnecting);
    // Clears the pending request and sets the state by hand, so that the next pass shows that the
    // loop leaves an idle, disconnected layer as it is.
    p.setRequests(0);
    p.setState(CPhysicalLayer::Disconnected, "");
    EXPECT_FALSE(p.ExecuteMainLoop());
    EXPECT_EQ(p.stateWord(), CPhysicalLayer::Disconnected);
    p.setRequests(CPhysicalLayer::ConnectRequest);
    EXPECT_FALSE(p.ExecuteMainLoop());
    EXPECT_EQ(p.stateWord(), CPhysicalLayer::ConnectRequest | CPhysicalLayer::Connecting);
}
