#include "SocketFrameSettings.h"

namespace Velmar {

namespace {

UsecTime span(std::int64_t usec)
{
    UsecTime t(false);
    t.usec = usec;
    return t;
}

} // namespace

SocketFrameSettings::SocketFrameSettings()
    : handlerPause(span(5000))
    , servicePause(span(5000))
    , retryPause(span(1000000))
{
}

} // namespace Velmar
