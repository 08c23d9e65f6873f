/*
 * Answers a script's TMessage and TPackage calls with fixed results and does no messaging itself.
 * Some handlers read their arguments, but the values never influence a result, and no state is
 * kept between calls.
 */
#include "vm/ApiShim.h"

#include "vm/HostValues.h"

#include <cstdio>

using namespace HostValues;

void ApiShim::TMessage_clear(Values&, Values&) {}

void ApiShim::TMessage_activate(Values&, Values& arguments)
{
    readInt32(arguments, 0);
    // The line break comes first and none follows, so the text may stay in the output buffer until
    // something else flushes it.
    std::fputs("\nStandardLibrary ApiShim::TMessage_activate", stdout);
}

void ApiShim::TMessage_deactivate(Values&, Values& arguments)
{
    readInt32(arguments, 0);
}

void ApiShim::TMessage_setState(Values&, Values& arguments)
{
    readInt32(arguments, 0);
    readBool(arguments, 1);
}

void ApiShim::TMessage_ack(Values&, Values& arguments)
{
    readInt32(arguments, 0);
}

void ApiShim::TMessage_setUser(Values&, Values&) {}

void ApiShim::TPackage_send(Values& results, Values& arguments)
{
    followArgument(arguments, 0);
    readInt32(arguments, 1);
    // Reports success whatever was passed in.
    writeBool(results, true);
}

void ApiShim::TPackage_sendIfChanged(Values& results, Values&)
{
    writeBool(results, true);
}

void ApiShim::TPackage_isConnected(Values& results, Values&)
{
    writeBool(results, true);
}

void ApiShim::TPackage_isBusy(Values& results, Values& arguments)
{
    followArgument(arguments, 0);
    // Never busy, so a script that waits for a package to become free goes on at once.
    writeBool(results, false);
}

void ApiShim::TPackage_isError(Values& results, Values&)
{
    writeBool(results, false);
}

void ApiShim::TPackage_hasData(Values& results, Values&)
{
    writeBool(results, true);
}

void ApiShim::TPackage_hasDataAck(Values& results, Values&)
{
    writeBool(results, true);
}

void ApiShim::TPackage_ack(Values&, Values&) {}
