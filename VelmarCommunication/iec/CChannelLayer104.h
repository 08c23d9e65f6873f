/*
 * Builds the 104 framing on top of CChannelLayer: frames come in through RecieveFrame, ASDUs and
 * control functions go out through sendASDU and sendControl. Three timed tasks are held by value
 * and work on the layer through a pointer back to it, so the layer must stay at one address for
 * its whole life. A sender with a burst asks windowOpen() before each sendASDU.
 */
#pragma once

// APCI layer of IEC 60870-5-104: frames, sequence numbers, acknowledgements,
// the idle-line test and STARTDT/STOPDT/TESTFR.

#include "CLayers.h"

#include <cstdint>

namespace iec {
namespace iec104 {

class CChannelLayer104 : public CChannelLayer
{
public:
    // One bit per function, in the order of the first control octet of a U frame: shifted left by
    // two with 3 added, StartAct gives 0x07 and TestCon 0x83.
    enum UFunction { StartAct = 1, StartCon = 2, StopAct = 4, StopCon = 8, TestAct = 16, TestCon = 32 };

    class CLineTest : public CTask
    {
    public:
        CLineTest(CChannelLayer104 *layer, std::int64_t ms, LogContext *log) : CTask(ms, log, true), m_layer(layer) {}
        bool Act() override;

    private:
        CChannelLayer104 *m_layer;
    };
    class CAcknowledgement : public CTask
    {
    public:
        CAcknowledgement(CChannelLayer104 *layer, std::int64_t ms, LogContext *log)
            : CTask(ms, log, false), m_layer(layer)
        {
        }
        bool Act() override;

    private:
        CChannelLayer104 *m_layer;
    };
    class CAcknowledgementFail : public CTask
    {
    public:
        CAcknowledgementFail(CChannelLayer104 *layer, std::int64_t ms, LogContext *log)
            : CTask(ms, log, false), m_layer(layer)
        {
        }
        bool Act() override;

    private:
        CChannelLayer104 *m_layer;
    };

    // k must stay below modulus, or a full window would look the same as an empty one.
    CChannelLayer104(CPhysicalLayer *physical, LogContext *log, std::int64_t t1Ms, std::int64_t t2Ms,
                     std::int64_t t3Ms, std::uint32_t modulus, std::uint32_t k, std::uint32_t w);

    // Returns how many bytes at the end of data are still unused: 0 when all were taken, length
    // when the first frame is incomplete and needs more input.
    int RecieveFrame(const std::uint8_t *data, int length) override;
    bool sendASDU(std::uint8_t *asdu, int length, int service, int linkAddress, bool wait) override;
    // On a new connection this runs before Connected is reported, hence before STARTDT is
    // requested.
    void reset() override;
    bool sendControl(int function);
    bool isStarted();
    // True while fewer than k sent I frames wait for the station's acknowledgement.
    bool windowOpen();

    // Read by tests.
    std::uint32_t sendNumber();
    std::uint32_t receiveNumber();

private:
    void peerAcknowledged(std::uint32_t nr);
    void acknowledgeReceived(bool force);
    void sendSFrame();
    void startLineTestWait();

    std::uint32_t m_modulus;
    std::uint32_t m_k;
    std::uint32_t m_w;
    OstrelCore::CMutexRW m_sequenceLock;
    std::uint32_t m_vs = 0;
    std::uint32_t m_vr = 0;
    std::uint32_t m_peerAck = 0;
    std::uint32_t m_ourAck = 0;
    bool m_stopped = false;
    bool m_controlledStation = false;
    OstrelCore::CMutexRW m_startedLock;
    bool m_started = false;
    int m_lastU = 0;
    CLineTest m_lineTest;
    CAcknowledgement m_ack;
    CAcknowledgementFail m_ackFail;
};

} // namespace iec104
} // namespace iec
