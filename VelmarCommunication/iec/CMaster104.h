/*
 * Ties the loop, the layers and the type library of one connection together under a single owner,
 * with the concrete layers chosen by the most derived constructor.
 */
#pragma once

// One IEC protocol instance: its loop, layers and type library; the IEC 104
// controlling station over a TCP client channel.

#include "CLayers.h"

#include <cstdint>
#include <string>

class LogContext;

namespace iec {

class CProtocol
{
public:
    CProtocol(LogContext *log, std::int64_t loopPeriodMs);
    virtual ~CProtocol();
    // The destructor deletes the layers through raw pointers, so a copy would delete them twice.
    CProtocol(const CProtocol &) = delete;
    CProtocol &operator=(const CProtocol &) = delete;

    void requestConnect();

    // Destroyed after the destructor body has joined its thread and deleted the layers.
    CLoop loop;
    CPhysicalLayer *physical = nullptr;
    CChannelLayer *channel = nullptr;
    CApplicationLayer *application = nullptr;
    CTypeLibrary *library = nullptr;
    // Not owned: the destructor leaves it alone.
    CEndApplication *endApplication = nullptr;
};

namespace iec104 {

class CChannelLayer104;

class CProtocol104 : public CProtocol
{
public:
    CProtocol104(LogContext *log, std::int64_t loopPeriodMs, bool originator, int stationAddressSize,
                 int objectAddressSize);
};

class CMasterPhysicalLayer104;

class CMaster104 : public CProtocol104
{
public:
    // Times are in milliseconds and address sizes in octets; the type library clamps the sizes to
    // 0 to 4.
    struct Settings
    {
        LogContext *log = nullptr;
        std::int64_t loopPeriodMs = 1;
        bool originator = true;
        int stationAddressSize = 2;
        int objectAddressSize = 3;
        std::string address;
        int port = 2404;
        std::int64_t connectTimeoutMs = 30000;
        std::int64_t t1Ms = 15000;
        std::int64_t t2Ms = 10000;
        std::int64_t t3Ms = 20000;
        int modulus = 32768;
        int k = 12;
        int w = 8;
    };

    explicit CMaster104(const Settings &settings);
    CChannelLayer104 *channel104() const;
};

} // namespace iec104
} // namespace iec
