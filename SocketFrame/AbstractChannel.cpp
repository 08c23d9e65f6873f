#include "AbstractChannel.h"

#include "LogContext.h"

namespace Velmar {

AbstractChannel::AbstractChannel(LogContext *logContext)
    : log(logContext)
    , lastReceive(Clock::now())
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
    if ((flags & FlagReadOff) || maxBytes <= 0 || !SelectRead(waitTimeoutMs))
        return 0;
    bool error = false;
    int n = read(buffer, maxBytes, error);
    if (n <= 0)
        return 0;
    lastReceive = Clock::now();
    if (!waitForMore || moreDataTimeoutMs == 0)
        return n;
    while (n < maxBytes) {
        if (!SelectRead(moreDataTimeoutMs))
            break;
        LogLine(log, 7) << "Read while recieved " << n << " MaxBytes " << maxBytes;
        const int more = read(buffer + n, maxBytes - n, error);
        if (more <= 0)
            break;
        n += more;
    }
    return n;
}

} // namespace Velmar
