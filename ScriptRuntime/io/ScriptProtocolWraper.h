#pragma once

// Protocols, interfaces and devices of the runtime server, reached over
// CORBA and named for compiled scripts by small integer ids that count up
// from 1 and are never given back. One wrapper per process; its caches only
// grow. Used from the thread that runs the script.
//
// The operations let CORBA exceptions pass; reportCallFailure() writes the
// line for the one being handled.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class LogContext;

class ScriptProtocolWraper
{
public:
    struct ProtocolDef;
    struct InterfaceDef;
    struct DeviceDef;

    // The process's wrapper, built by the first call with that call's
    // registry handle.
    static ScriptProtocolWraper& instance(std::int32_t registry = 0);

    explicit ScriptProtocolWraper(std::int32_t registry);
    ~ScriptProtocolWraper();

    ScriptProtocolWraper(const ScriptProtocolWraper&) = delete;
    ScriptProtocolWraper& operator=(const ScriptProtocolWraper&) = delete;

    std::int32_t GetProtocol(const std::string& name);
    std::int32_t FindInterface(std::int32_t protocolId, const std::string& name);
    std::int32_t GetInterfaceCount(std::int32_t protocolId);
    std::int32_t GetInterfaceByIndex(std::int32_t protocolId, std::int32_t index);
    std::string GetInterfaceName(std::int32_t interfaceId);
    std::int32_t FindInterfaceFullPath(const std::string& path);
    bool IsPauseInterface(std::int32_t interfaceId);
    void SetPauseInterface(std::int32_t interfaceId, bool pause);
    bool SetSpecCommandInterface(std::int32_t interfaceId, std::int32_t command);
    bool BeginRawCommandInterface(std::int32_t interfaceId, const std::uint8_t* bytes, std::uint32_t size);
    std::int32_t TryGetRawResponseInterface(std::int32_t interfaceId, std::uint8_t* buffer, std::int32_t capacity);

    std::int32_t FindDevice(std::int32_t interfaceId, const std::string& name);
    std::int32_t GetDeviceCount(std::int32_t interfaceId);
    std::int32_t GetDeviceByIndex(std::int32_t interfaceId, std::int32_t index);
    std::string GetDeviceName(std::int32_t deviceId);
    std::int32_t FindDeviceFullPath(const std::string& path);
    std::int32_t SetTaskDevice(std::int32_t deviceId, const std::string& command);
    void AddUShortValueDevice(std::int32_t deviceId, std::uint16_t value);
    void AddUShortEmptyValueDevice(std::int32_t deviceId, std::int32_t count);
    void ClearAllValuesDevice(std::int32_t deviceId);
    std::uint16_t GetResultUShortValueDevice(std::int32_t deviceId, std::int32_t index);
    bool IsPauseDevice(std::int32_t deviceId);
    void SetPauseDevice(std::int32_t deviceId, bool pause);

    // Whether the id was handed out.
    bool hasInterface(std::int32_t interfaceId) const { return interfaces.count(interfaceId) != 0; }
    bool hasDevice(std::int32_t deviceId) const { return devices.count(deviceId) != 0; }

    // Writes the level-7 line for the exception being handled; call it from
    // a catch block only.
    void reportCallFailure();

    // Client call time-out given to references obtained from now on
    // (5 s unless set).
    void setCallTimeout(std::chrono::milliseconds timeout);

    LogContext& logContext() const { return *log; }

private:
    struct Orb;

    bool WaitForProtocol(const std::string& name, std::string& grpcEndpoint, std::string& ior);
    bool ConnectProtocol(ProtocolDef& protocol);

    std::shared_ptr<Orb> orb;
    std::int32_t lastInterfaceId = 0;
    std::int32_t lastDeviceId = 0;
    std::map<std::int32_t, std::shared_ptr<DeviceDef>> devices;
    std::map<std::int32_t, std::shared_ptr<InterfaceDef>> interfaces;
    std::shared_ptr<LogContext> log;
    std::int32_t lastProtocolId = 0;
    std::map<std::int32_t, std::shared_ptr<ProtocolDef>> protocols;
    std::map<std::string, std::int32_t> protocolIds;
    std::int32_t registry;
    std::set<std::string> waitedProtocols;
    std::chrono::milliseconds callTimeout{5000};
};
