/*
 * Sets the default pauses: 5 ms for handler and service threads, one second for client retries.
 */
#include "SocketFrameSettings.h"

namespace Velmar {

UsecTime usecSpan(std::int64_t usec)
{
    UsecTime t(false);
    t.usec = usec;
    return t;
}

SocketFrameSettings::SocketFrameSettings()
    : handlerPause(usecSpan(5000))
    , servicePause(usecSpan(5000))
    , retryPause(usecSpan(1000000))
{
}

} // namespace Velmar
