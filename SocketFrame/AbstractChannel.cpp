/*
 * Builds timed reads, input draining and frame assembly on the primitives a derived channel
 * supplies: SelectRead waits for input, read and write move bytes. ReadFrame and WaitForFrameData
 * both repeat AddDataToFrame, which makes at most one read and reports the frame's state. The
 * first is governed by the two time-outs, the second by a single deadline. Timing uses a steady
 * clock, so setting the system time does not disturb it.
 */
#include "AbstractChannel.h"

#include "FrameBuffer.h"
#include "LogContext.h"
#include "UsecTime.h"

#include <algorithm>
#include <thread>

namespace Velmar {

const char *const socketFrameMessageKindNames[5] = {"plain", "ack", "linetest", "multipart", "bufferSize"};

namespace {

constexpr int kScratchBytes = 1024;
constexpr std::int64_t kMaxWaitUs = 1000000LL * 3600 * 24 * 365; // a year

std::int64_t usSince(AbstractChannel::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(AbstractChannel::Clock::now() - t).count();
}

std::string spanText(std::int64_t us)
{
    UsecTime span;
    span.usec = us;
    span.invalid = false;
    return span.toString(true, false);
}

} // namespace

AbstractChannel::AbstractChannel(LogContext *logContext)
    : log(logContext)
    , m_lastReceive(Clock::now())
{
    LogLine(log, 6) << "AbstractChannel::AbstractChannel()";
}

AbstractChannel::~AbstractChannel()
{
    LogLine(log, 7) << "AbstractChannel::~AbstractChannel()";
}

std::string AbstractChannel::describe() const
{
    return std::string();
}

void AbstractChannel::SwitchChannel()
{
}

std::string AbstractChannel::address() const
{
    return std::string();
}

int AbstractChannel::Read(char *buffer, int maxBytes, bool waitForMore)
{
    LogLine(log, 7) << "AbstractChannel::Read  begin MaxBytes " << maxBytes;
    // With a first-data time-out of 0 this only polls, so input already waiting is still read.
    if ((m_flags & FlagReadOff) || maxBytes <= 0 || !SelectRead(firstDataTimeoutUs))
        return 0;
    bool error = false;
    int n = read(buffer, maxBytes, error);
    // A failed read and an empty one both give 0; the error flag is not passed on.
    if (n <= 0)
        return 0;
    // Marks the first chunk; the bytes gathered below do not move it.
    m_lastReceive = Clock::now();
    if (!waitForMore || interByteTimeoutUs == 0)
        return n;
    // Each chunk restarts the inter-byte wait. With room for 10 bytes, chunks of 4 and 3 followed
    // by silence return 7.
    while (n < maxBytes) {
        if (!SelectRead(interByteTimeoutUs))
            break;
        LogLine(log, 7) << "Read while recieved " << n << " MaxBytes " << maxBytes;
        const int more = read(buffer + n, maxBytes - n, error);
        // An error here ends the loop but keeps the bytes already read.
        if (more <= 0)
            break;
        n += more;
    }
    return n;
}

int AbstractChannel::Write(const char *bytes, int count)
{
    if (m_flags & FlagWriteOff)
        return 0;
    return write(bytes, count);
}

void AbstractChannel::ClearInputBuffer()
{
    LogLine(log, 7) << "AbstractChannel::ClearInputBuffer begin";
    // Ends the loop on a line that never falls quiet, where SelectRead(0) would stay true.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    char scratch[kScratchBytes];
    while (SelectRead(0)) {
        LogLine(log, 7) << "ClearInputBuffer while recieved(0) ";
        bool error = false;
        read(scratch, kScratchBytes, error);
        if (error || Clock::now() > deadline)
            break;
    }
}

bool AbstractChannel::IgnoreUntilPause(int pauseUnits, int maxSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(maxSeconds);
    // 64-bit product: a large unit count must not wrap into a negative pause,
    // and a rate of 0 or less counts as 1.
    const std::int64_t rate = m_pauseRate > 0 ? m_pauseRate : 1;
    // For example, 1500 units at a rate of 3000 make 500000 us, half a second.
    const std::int64_t pauseUs = std::max<std::int64_t>(0, std::int64_t(pauseUnits) * 1000000 / rate);
    char scratch[kScratchBytes];
    do {
        LogLine(log, 7) << "IgnoreUntilPause";
        // Any input within the pause is dropped and the full pause starts again. The deadline is
        // checked only after a read, so even maxSeconds of 0 allows one try, and the last wait may
        // run past it.
        if (!SelectRead(pauseUs))
            return true;
        bool error = false;
        read(scratch, kScratchBytes, error);
    } while (Clock::now() <= deadline);
    return false;
}

int AbstractChannel::AddDataToFrame(FrameBuffer &frame)
{
    const int s = frame.state();
    // A frame that is already complete or failed is reported as it is, without taking more bytes
    // from the channel.
    if (s != FrameBuffer::fsIncomplete) {
        LogLine(log, 7) << "AddDataToFrame() beginning_state=" << s;
        return s;
    }
    if (frame.freeSpace() <= 0) {
        LogLine(log, 7) << "AddDataToFrame() fsBufferOverflow";
        return FrameBuffer::fsBufferOverflow;
    }
    bool error = false;
    const int n = read(reinterpret_cast<char *>(frame.writePosition()), frame.freeSpace(), error);
    if (n <= 0) {
        // No bytes without an error just means nothing has arrived yet, so the caller may try
        // again.
        if (!error)
            return FrameBuffer::fsIncomplete;
        LogLine(log, 7) << "AddDataToFrame() returning fsError";
        return FrameBuffer::fsError;
    }
    frame.advance(n);
    const int after = frame.state();
    // A frame completed by its last free byte still counts as complete; only one that is full and
    // unfinished overflows.
    if (after != FrameBuffer::fsIncomplete || frame.freeSpace() > 0)
        return after;
    return FrameBuffer::fsBufferOverflow;
}

int AbstractChannel::ReadFrame(FrameBuffer &frame)
{
    LogLine(log, 7) << "ReadFrame()";
    const int s = AddDataToFrame(frame);
    // The first attempt comes before any waiting, so bytes already in the frame or on the line can
    // finish it at once.
    if (s != FrameBuffer::fsIncomplete || firstDataTimeoutUs == 0 || !SelectRead(firstDataTimeoutUs)) {
        LogLine(log, 7) << "beginning_state=" << s;
        return s;
    }
    const int s2 = AddDataToFrame(frame);
    if (s2 != FrameBuffer::fsIncomplete || interByteTimeoutUs == 0) {
        LogLine(log, 7) << "recieved_state=" << s2;
        return s2;
    }
    LogLine(log, 7) << "while SelectRead(" << spanText(interByteTimeoutUs) << ", " << spanText(firstDataTimeoutUs)
                    << ")";
    // The time-out applies to each gap, not to the whole frame, so a slow but steady sender can
    // take longer in total.
    while (SelectRead(interByteTimeoutUs)) {
        LogLine(log, 7) << "ReadFrame(): SelectRead == true";
        const int s3 = AddDataToFrame(frame);
        LogLine(log, 7) << "ReadFrame(): more_recieved_state="
                        << (s3 == FrameBuffer::fsIncomplete ? "incomplete" : "Ok");
        if (s3 != FrameBuffer::fsIncomplete) {
            if (s3 == FrameBuffer::fsError)
                LogLine(log, 7) << "ReadFrame(): more_recieved_state=fsError";
            return s3;
        }
        // Keeps the loop from spinning when SelectRead is true but reads bring nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LogLine(log, 7) << "ReadFrame() fsIncomplete";
    return FrameBuffer::fsIncomplete;
}

int AbstractChannel::WaitForFrameData(FrameBuffer &frame, std::int64_t spanUs)
{
    // Bounded so that the deadline cannot overflow the clock.
    const std::int64_t span = std::min<std::int64_t>(spanUs, kMaxWaitUs);
    const auto deadline = Clock::now() + std::chrono::microseconds(span);
    auto t = Clock::now();
    // A span of 0 or less skips the loop and returns fsIncomplete without a read.
    while (t < deadline) {
        LogLine(log, 7) << "AbstractChannel::WaitForFrameData ";
        const int s = AddDataToFrame(frame);
        if (s != FrameBuffer::fsIncomplete)
            return s;
        // Uses the time the loop condition tested, so the remaining span cannot be negative.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - t).count();
        if (!SelectRead(left))
            break;
        t = Clock::now();
    }
    return FrameBuffer::fsIncomplete;
}

bool AbstractChannel::writeFrame(FrameBuffer &frame)
{
    const int n = frame.size();
    // Nothing to send: a zero-byte socket write would count as a failed one.
    if (n == 0)
        return true;
    // A partial write counts as failure, and so does writing while FlagWriteOff is set, since
    // Write then returns 0.
    return Write(reinterpret_cast<const char *>(frame.data()), n) == n;
}

bool AbstractChannel::receivedWithin(std::int64_t spanUs) const
{
    return spanUs <= 0 || usSince(m_lastReceive) < spanUs;
}

void AbstractChannel::setDisabled(bool disabled)
{
    // Disconnects only on the change from enabled to disabled, and before the flag is set, so
    // disconnect still sees an enabled channel. Enabling again does not reconnect.
    if (disabled && !isDisabled())
        disconnect();
    setFlags(FlagDisabled, disabled);
}

void AbstractChannel::setFlags(int mask, bool on)
{
    if (on)
        m_flags |= mask;
    else
        m_flags &= ~mask;
}

void AbstractChannel::clearTimeouts()
{
    firstDataTimeoutUs = 0;
    interByteTimeoutUs = 0;
}

} // namespace Velmar
