/*
 * Gives compiled scripts plain functions for protocols, interfaces and devices.
 * provideProtocolEntries registers them by name; a call then goes through guarded, which fetches
 * the one ScriptProtocolWraper, runs the call on it and turns an exception into a fixed failure
 * value. Scripts work down a chain of ids: a protocol id leads to interface ids, and an interface
 * id to device ids. Names are returned as text blocks from ScriptMemory, with null for an unknown
 * id.
 */
#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"
#include "io/ScriptProtocolWraper.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeProcess.h"

#include <cstdint>
#include <string>

// Protocols, interfaces and devices of the runtime server for compiled
// scripts. An id of -1 is answered at once; a failed CORBA call gives the
// entry's failure value and one line in the wrapper's log.

namespace {

std::string textOf(const char* text)
{
    // Building a std::string from a null pointer is undefined, so a null from the script is read
    // as empty text.
    return text ? std::string(text) : std::string();
}

// Runs the call on the wrapper and gives its result, or failure if anything throws. The exception
// must not leave this function, because the caller is script code.
template <class Result, class Call> Result guarded(Result failure, Call call)
{
    // Declared outside the try so that the handler can tell how far things got. If fetching the
    // wrapper itself throws, the pointer is still null and there is no log to write to.
    ScriptProtocolWraper* wraper = nullptr;
    try {
        wraper = &ScriptProtocolWraper::instance(runtimeProcess().protocolContextId);
        return call(*wraper);
    } catch (...) {
        if (wraper) {
            try {
                // reportCallFailure rethrows the current exception to learn its type, so it has to
                // run inside this handler. It has its own try because writing the log may throw as
                // well.
                wraper->reportCallFailure();
            } catch (...) {
            }
        }
        return failure;
    }
}

template <class Call> void guardedVoid(Call call)
{
    // guarded needs a result to return, so the call is wrapped to give a 0 that nobody reads.
    guarded(0, [&](ScriptProtocolWraper& w) {
        call(w);
        return 0;
    });
}

std::int32_t getProtocol(const char* ident)
{
    // textOf runs inside the lambda, so a failure while copying the text is also answered with -1.
    // The first request for a name may block while the wrapper waits for the protocol to be
    // registered.
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.GetProtocol(textOf(ident)); });
}

std::int32_t findInterface(std::int32_t protocolId, const char* ident)
{
    if (protocolId == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.FindInterface(protocolId, textOf(ident)); });
}

std::int32_t getInterfaceCount(std::int32_t protocolId)
{
    if (protocolId == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.GetInterfaceCount(protocolId); });
}

std::int32_t getInterface(std::int32_t protocolId, std::int32_t index)
{
    // Only an index of -1 is refused here; other values are passed on to the server's own lookup.
    if (protocolId == -1 || index == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.GetInterfaceByIndex(protocolId, index); });
}

char* nameBlock(const std::string& name)
{
    // The length is passed along with the pointer, so an empty name still leads to a block request
    // with size 0.
    return ScriptMemory::allocateText(name.data(), name.size());
}

char* getInterfaceName(std::int32_t interfaceId)
{
    if (interfaceId == -1)
        return nullptr;
    // The block is made outside the guard: a failure to make it is the
    // runtime's error, not a CORBA failure.
    bool known = false;
    const std::string name = guarded<std::string>(std::string(), [&](ScriptProtocolWraper& w) {
        if (!w.hasInterface(interfaceId))
            return std::string();
        std::string text = w.GetInterfaceName(interfaceId);
        // Set only after the name has arrived. If the remote call throws, known stays false and
        // the script gets null.
        known = true;
        return text;
    });
    return known ? nameBlock(name) : nullptr;
}

std::int32_t findInterfaceFullPath(const char* path)
{
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.FindInterfaceFullPath(textOf(path)); });
}

std::int32_t getDeviceCount(std::int32_t interfaceId)
{
    if (interfaceId == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.GetDeviceCount(interfaceId); });
}

std::int32_t getDevice(std::int32_t interfaceId, std::int32_t index)
{
    // Only the interface id is checked; unlike in getInterface, an index of -1 goes on to the
    // wrapper.
    if (interfaceId == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.GetDeviceByIndex(interfaceId, index); });
}

char* getDeviceName(std::int32_t deviceId)
{
    if (deviceId == -1)
        return nullptr;
    // Has the same role as in getInterfaceName: null means an unknown device or a failed call,
    // while an empty name still gives a block.
    bool known = false;
    const std::string name = guarded<std::string>(std::string(), [&](ScriptProtocolWraper& w) {
        if (!w.hasDevice(deviceId))
            return std::string();
        std::string text = w.GetDeviceName(deviceId);
        known = true;
        return text;
    });
    return known ? nameBlock(name) : nullptr;
}

std::int32_t findDevice(std::int32_t interfaceId, const char* ident)
{
    if (interfaceId == -1)
        return -1;
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.FindDevice(interfaceId, textOf(ident)); });
}

std::int32_t findDeviceFullPath(const char* path)
{
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.FindDeviceFullPath(textOf(path)); });
}

std::int32_t settaskDevice(std::int32_t deviceId, const char* command)
{
    if (deviceId == -1)
        return -1;
    // -1 also stands for a device id the wrapper doesn't know; otherwise the number is the one the
    // device's SetTask returned.
    return guarded<std::int32_t>(-1, [&](ScriptProtocolWraper& w) { return w.SetTaskDevice(deviceId, textOf(command)); });
}

// These three answer 0 whatever happened.
std::int32_t addUShortValueDevice(std::int32_t deviceId, std::uint16_t value)
{
    // An id of -1 is the one case answered with -1. An unknown id or a failed call ends inside
    // guardedVoid and still gives 0, so 0 doesn't prove that the value reached the device.
    if (deviceId == -1)
        return -1;
    guardedVoid([&](ScriptProtocolWraper& w) { w.AddUShortValueDevice(deviceId, value); });
    return 0;
}

std::int32_t addUShortEmptyValueDevice(std::int32_t deviceId, std::int32_t count)
{
    if (deviceId == -1)
        return -1;
    guardedVoid([&](ScriptProtocolWraper& w) { w.AddUShortEmptyValueDevice(deviceId, count); });
    return 0;
}

std::int32_t clearAllValuesDevice(std::int32_t deviceId)
{
    if (deviceId == -1)
        return -1;
    guardedVoid([&](ScriptProtocolWraper& w) { w.ClearAllValuesDevice(deviceId); });
    return 0;
}

std::uint16_t getresultUShortValueDevice(std::int32_t deviceId, std::int32_t index)
{
    // 65535 marks every failure: the id -1, an id the wrapper doesn't know, a result that isn't an
    // unsigned short and a failed call.
    if (deviceId == -1)
        return 65535;
    return guarded<std::uint16_t>(65535, [&](ScriptProtocolWraper& w) { return w.GetResultUShortValueDevice(deviceId, index); });
}

void setpauseDevice(std::int32_t deviceId, bool pause)
{
    // There is no return value, so a script can't see a failure directly; a failed call shows up
    // only in the log.
    if (deviceId == -1)
        return;
    guardedVoid([&](ScriptProtocolWraper& w) { w.SetPauseDevice(deviceId, pause); });
}

bool ispauseDevice(std::int32_t deviceId)
{
    if (deviceId == -1)
        return false;
    // false also covers an unknown device and a failed call, so it doesn't prove that the device
    // is running.
    return guarded(false, [&](ScriptProtocolWraper& w) { return w.IsPauseDevice(deviceId); });
}

void setpauseInterface(std::int32_t interfaceId, bool pause)
{
    if (interfaceId == -1)
        return;
    guardedVoid([&](ScriptProtocolWraper& w) { w.SetPauseInterface(interfaceId, pause); });
}

bool ispauseInterface(std::int32_t interfaceId)
{
    if (interfaceId == -1)
        return false;
    return guarded(false, [&](ScriptProtocolWraper& w) { return w.IsPauseInterface(interfaceId); });
}

bool setSpeccommandInterface(std::int32_t interfaceId, std::int32_t command)
{
    if (interfaceId == -1)
        return false;
    // false is either the server's own answer, an unknown id or a failed call.
    return guarded(false, [&](ScriptProtocolWraper& w) { return w.SetSpecCommandInterface(interfaceId, command); });
}

bool beginRawCommandInterface(std::int32_t interfaceId, std::uint8_t* buf, std::uint32_t size)
{
    // No check for -1 is needed here: the wrapper refuses that id, a null buffer and a size of 0
    // before it calls the server.
    return guarded(false, [&](ScriptProtocolWraper& w) { return w.BeginRawCommandInterface(interfaceId, buf, size); });
}

std::int32_t tryGetRawResponseInterface(std::int32_t interfaceId, std::uint8_t* buf, std::int32_t maxSize)
{
    // 3 is the failure state, the same number the wrapper gives for an unusable id, buffer or
    // size.
    const std::int32_t state = guarded<std::int32_t>(3, [&](ScriptProtocolWraper& w) {
        return w.TryGetRawResponseInterface(interfaceId, buf, maxSize);
    });
    // The buffer was filled from native code, so the change is announced to ScriptMemory, and only
    // for state 0. The whole of maxSize is announced because the wrapper returns the state and not
    // how many bytes it copied.
    if (state == 0 && buf && maxSize > 0)
        ScriptMemory::notifyChange(buf, maxSize);
    return state;
}

} // namespace

// Ties each entry to the name it is registered under. The functions have internal linkage, so a
// new one can't be reached by name until it has a line here. The names are spelled differently
// from the functions, as with add_ushortvalue_device and addUShortValueDevice, and must stay as
// they are for scripts that use them.
void provideProtocolEntries()
{
    CoreStandartLibrary::provideAddress("get_protocol", entryAddress(getProtocol));
    CoreStandartLibrary::provideAddress("find_interface", entryAddress(findInterface));
    CoreStandartLibrary::provideAddress("get_interface_count", entryAddress(getInterfaceCount));
    CoreStandartLibrary::provideAddress("get_interface", entryAddress(getInterface));
    CoreStandartLibrary::provideAddress("get_interface_name", entryAddress(getInterfaceName));
    CoreStandartLibrary::provideAddress("get_device_count", entryAddress(getDeviceCount));
    CoreStandartLibrary::provideAddress("get_device_name", entryAddress(getDeviceName));
    CoreStandartLibrary::provideAddress("get_device", entryAddress(getDevice));
    CoreStandartLibrary::provideAddress("find_device", entryAddress(findDevice));
    CoreStandartLibrary::provideAddress("settask_device", entryAddress(settaskDevice));
    CoreStandartLibrary::provideAddress("add_ushortvalue_device", entryAddress(addUShortValueDevice));
    CoreStandartLibrary::provideAddress("add_ushortemptyvalue_device", entryAddress(addUShortEmptyValueDevice));
    CoreStandartLibrary::provideAddress("clear_allvalues_device", entryAddress(clearAllValuesDevice));
    CoreStandartLibrary::provideAddress("getresult_ushortvalue_device", entryAddress(getresultUShortValueDevice));
    CoreStandartLibrary::provideAddress("setpause_device", entryAddress(setpauseDevice));
    CoreStandartLibrary::provideAddress("ispause_device", entryAddress(ispauseDevice));
    CoreStandartLibrary::provideAddress("setpause_interface", entryAddress(setpauseInterface));
    CoreStandartLibrary::provideAddress("ispause_interface", entryAddress(ispauseInterface));
    CoreStandartLibrary::provideAddress("set_speccommand_interface", entryAddress(setSpeccommandInterface));
    CoreStandartLibrary::provideAddress("find_interface_fullpath", entryAddress(findInterfaceFullPath));
    CoreStandartLibrary::provideAddress("find_device_fullpath", entryAddress(findDeviceFullPath));
    CoreStandartLibrary::provideAddress("begin_raw_command_interface", entryAddress(beginRawCommandInterface));
    CoreStandartLibrary::provideAddress("try_get_raw_response_interface", entryAddress(tryGetRawResponseInterface));
}

// The wrapper's caches live for the whole process.
void endProtocolRun() {}
