/*
 * Builds a controlling station from its settings and tears it down again. The constructors create
 * the type library, then the physical, channel and application layers, each later layer taking
 * pointers to the earlier ones. The physical layer replaces the plain connect with short attempts
 * that watch the loop's stop flag.
 */
#include "CMaster104.h"

#include "CChannelLayer104.h"

#include <ChannelEthClient.h>
#include <LogContext.h>

#include <algorithm>

namespace iec {

CProtocol::CProtocol(LogContext *log, std::int64_t loopPeriodMs) : loop(this, log, loopPeriodMs) {}

CProtocol::~CProtocol()
{
    // The loop's thread works on the layers, so it has to be joined before they are deleted.
    loop.Stop();
    loop.Wait();
    delete physical;
    delete channel;
    delete application;
    delete library;
}

void CProtocol::requestConnect()
{
    // Without a physical layer the request is dropped.
    if (physical)
        physical->setRequests(CPhysicalLayer::ConnectRequest);
}

namespace iec104 {

CProtocol104::CProtocol104(LogContext *log, std::int64_t loopPeriodMs, bool originator, int stationAddressSize,
                           int objectAddressSize)
    : CProtocol(log, loopPeriodMs)
{
    library = new CTypeLibrary104(log, originator, stationAddressSize, objectAddressSize);
}

class CPhysicalLayer104 : public CPhysicalLayer
{
public:
    using CPhysicalLayer::CPhysicalLayer;
};

// The TCP client side. Its connect waits in slices so that a stop of the loop
// is not held up by a long connection time-out.
class CMasterPhysicalLayer104 : public CPhysicalLayer104
{
public:
    static constexpr std::int64_t kSliceMs = 100;

    CMasterPhysicalLayer104(LogContext *log, const std::string &host, std::int64_t timeoutMs)
        : CPhysicalLayer104(log), m_host(host), m_timeoutMs(timeoutMs)
    {
    }

protected:
    bool connectChannel() override
    {
        if (m_host.empty() || m_host == "*") {
            LogLine(m_log, 3) << "No address of the controlled station to connect to: \"" << m_host << "\"";
            return false;
        }
        auto *eth = dynamic_cast<Velmar::ChannelEthClient *>(channel);
        if (!eth)
            return channel->connect();
        // A time-out of zero or less becomes 1 ms, so one attempt is still made.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(m_timeoutMs, 1));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A time-out of 250 ms gives slices of about 100, 100 and 50. The lower bound of 1
            // covers a deadline that passes between two attempts.
            const std::int64_t slice = std::max<std::int64_t>(1, std::min(left, kSliceMs));
            eth->connectTimeoutMs = slice;
            const auto begun = Clock::now();
            if (eth->connect())
                return true;
            // An attempt that ended before its slice was refused, not timed out.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
            // With a slice of 100, a failure after 5 ms gives 15 < 100 and ends the attempt as
            // refused. One after 97 ms gives 107 and counts as timed out, so the next slice
            // follows. The 10 ms allow for a time-out that fires slightly early.
            if (spent + 10 < slice || Clock::now() >= deadline || (loop && loop->stopRequested()))
                return false;
        }
    }

private:
    std::string m_host;
    std::int64_t m_timeoutMs;
};

CMaster104::CMaster104(const Settings &s)
    : CProtocol104(s.log, s.loopPeriodMs, s.originator, s.stationAddressSize, s.objectAddressSize)
{
    auto *phys = new CMasterPhysicalLayer104(s.log, s.address, s.connectTimeoutMs);
    phys->channel = new Velmar::ChannelEthClient(s.log, s.address, static_cast<std::uint16_t>(s.port),
                                                 s.connectTimeoutMs, 1000, 1000, 0, false, true);
    physical = phys;
    // The lower bound of 1 also keeps a negative k or w from turning into a huge unsigned value.
    channel = new CChannelLayer104(physical, s.log, s.t1Ms, s.t2Ms, s.t3Ms, static_cast<std::uint32_t>(s.modulus),
                                   static_cast<std::uint32_t>(std::max(s.k, 1)),
                                   static_cast<std::uint32_t>(std::max(s.w, 1)));
    application = new CApplicationLayer(library, channel, physical);
}

CChannelLayer104 *CMaster104::channel104() const
{
    // The cast holds because the constructor stores exactly this type in channel.
    return static_cast<CChannelLayer104 *>(channel);
}

} // namespace iec104
} // namespace iec
