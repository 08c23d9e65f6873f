/*
 * Turns protocol, interface and device names into integer ids and forwards calls on those ids to
 * CORBA objects. GetProtocol waits for a registry entry and connects to it, while FindInterface
 * and FindDevice ask the parent object; all three cache what they find. The other calls look the
 * id up in the maps and use the object stored there. Entries are never removed here, so an id
 * keeps its meaning once given. Apart from ConnectProtocol, the methods let CORBA exceptions
 * through to the caller, which can log them with reportCallFailure.
 */
#include "io/ScriptProtocolWraper.h"
#include "io/ProtocolRegistry.h"

#include "LogContext.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <regex>
#include <thread>

// One connected protocol. It enters the protocols map only after ConnectProtocol has succeeded, so
// code that finds it there uses object without a nil check.
struct ScriptProtocolWraper::ProtocolDef
{
    std::string ior;
    std::string name;
    VELMAR_ORB::VelmarProtocols_var object = VELMAR_ORB::VelmarProtocols::_nil();
    // Keyed by lower-cased name and kept per protocol, so equal interface names under two
    // protocols get separate ids.
    std::map<std::string, std::int32_t> interfaceIds;
};

struct ScriptProtocolWraper::InterfaceDef
{
    // Lower-cased device names of this interface; the ids lead into the wrapper's common devices
    // map.
    std::map<std::string, std::int32_t> deviceIds;
    VELMAR_ORB::VelmarInterface_var object;
};

struct ScriptProtocolWraper::DeviceDef
{
    VELMAR_ORB::VelmarDevice_var object;
};

struct ScriptProtocolWraper::Orb
{
    // Stays nil until the first ConnectProtocol, which uses that to decide whether the ORB must be
    // initialised.
    CORBA::ORB_var orb = CORBA::ORB::_nil();
};

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Decimal, read like atoi: a text that is no number gives 0.
long long waitMilliseconds()
{
    const char* text = std::getenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS");
    // Unset means 3000 ms. "250ms" gives 250, and a negative number is kept, which WaitForProtocol
    // treats as no waiting.
    if (!text)
        return 3000;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    // Brings the value into int range: 99999999999 becomes 2147483647.
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

bool isCorbaReference(const std::string& ior)
{
    // A search with rfind from position 0 can match only at the start, so this is a prefix test,
    // and letter case counts.
    return ior.rfind("IOR:", 0) == 0 || ior.rfind("corbaloc:", 0) == 0;
}

} // namespace

ScriptProtocolWraper& ScriptProtocolWraper::instance(std::int32_t registry)
{
    // Built on the first call and shared from then on. registry takes effect only in that call; a
    // different number passed later is ignored.
    static ScriptProtocolWraper wraper(registry);
    return wraper;
}

// Creates an empty ORB holder and the log; no server is contacted until a protocol is requested.
ScriptProtocolWraper::ScriptProtocolWraper(std::int32_t registry)
    : orb(std::make_shared<Orb>()),
      log(std::make_shared<LogContext>(&LogContext::defaultContext(), "ScriptProtocolWraper")),
      registry(registry)
{
}

ScriptProtocolWraper::~ScriptProtocolWraper() = default;

void ScriptProtocolWraper::setCallTimeout(std::chrono::milliseconds timeout)
{
    // Counts for references obtained from now on. Those already cached keep the limit they were
    // given by limitCalls.
    callTimeout = timeout;
}

void ScriptProtocolWraper::reportCallFailure()
{
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type.
        // Without an active exception this would end the process, so call it only from a catch
        // block. The handlers go from the derived class to the base, or TRANSIENT would be
        // reported as a plain system exception.
        throw;
    } catch (const CORBA::TRANSIENT&) {
        LogLine(log.get(), 7) << "Caught system exception TRANSIENT -- unable to contact the server.";
    } catch (const CORBA::SystemException& e) {
        LogLine(log.get(), 7) << "Caught a CORBA::" << e._name();
    } catch (const CORBA::Exception& e) {
        LogLine(log.get(), 7) << "Caught CORBA::Exception: " << e._name();
    } catch (const omniORB::fatalException& e) {
        LogLine(log.get(), 7) << "Caught omniORB::fatalException:  file: " << e.file() << "  line: " << e.line()
                              << "  mesg: " << e.errmsg();
    } catch (...) {
        LogLine(log.get(), 7) << "Unknown Corba Exception : ";
    }
}

namespace {

// Every reference the wrapper calls through gets the call time-out.
template <class Ref> void limitCalls(Ref reference, std::chrono::milliseconds timeout)
{
    // The lower bound is 1 because omniORB reads 0 as no time-out being set; the upper bound is
    // the largest 32-bit value.
    if (!CORBA::is_nil(reference))
        omniORB::setClientCallTimeout(reference, CORBA::ULong(std::clamp<long long>(timeout.count(), 1, 0xFFFFFFFFLL)));
}

} // namespace

// Polls the registry until the name has a usable reference or the wait is over. On true ior holds
// the reference; on false it is empty.
bool ScriptProtocolWraper::WaitForProtocol(const std::string& name, std::string& grpcEndpoint, std::string& ior)
{
    const long long wait = waitMilliseconds();
    // insert reports true only the first time a name is seen. Later requests take one look and
    // return at once without a log line, so a script that keeps asking for an absent protocol is
    // held up only once.
    const bool first = waitedProtocols.insert(name).second;
    const auto start = std::chrono::steady_clock::now();
    // A negative wait counts as 0. The steady clock keeps the deadline unaffected by changes of
    // the system time.
    const auto deadline = start + std::chrono::milliseconds(std::max(wait, 0LL));
    bool slept = false;
    bool reportedForeign = false;
    grpcEndpoint.clear();
    for (;;) {
        // Opened afresh on each round, since the server may create or fill the table during the
        // wait.
        ior = ProtocolRegistry::find(name);
        // An entry of another kind is treated as absent, so polling goes on in case it is
        // replaced. It is logged once per call and not on every round.
        if (!ior.empty() && !isCorbaReference(ior)) {
            if (!reportedForeign)
                LogLine(log.get(), 3) << "Protocol '" << name << "' registry entry is no CORBA IOR (IOR: or corbaloc:): ignored";
            reportedForeign = true;
            ior.clear();
        }
        if (!grpcEndpoint.empty() || !ior.empty()) {
            if (slept) {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                LogLine(log.get(), 6) << "Protocol '" << name << "' registered after " << elapsed.count() << " ms wait";
            }
            return true;
        }
        if (!first)
            return false;
        // Tested after the lookup, so even a wait of 0 gets one look. With 3000 ms and pauses of
        // 100 ms there are about 30 rounds.
        if (wait < 1 || std::chrono::steady_clock::now() >= deadline) {
            LogLine(log.get(), 4) << "Protocol '" << name << "' not registered (no gRPC endpoint / CORBA IOR) after "
                                  << wait << " ms - returning -1";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        slept = true;
    }
}

// Catches and logs its own exceptions. GetProtocol therefore only sees false and the failure isn't
// reported a second time further up.
bool ScriptProtocolWraper::ConnectProtocol(ProtocolDef& protocol)
{
    LogLine(log.get(), 7) << "ScriptProtocolWraper::GetInterface()";
    try {
        // omniORB hands back the process's ORB when there already is one.
        if (CORBA::is_nil(orb->orb)) {
            int argc = 1;
            char program[] = "ScriptProtocolWraper";
            char* argv[] = {program, nullptr};
            orb->orb = CORBA::ORB_init(argc, argv);
        }
        CORBA::Object_var object = orb->orb->string_to_object(protocol.ior.c_str());
        // The limit must be set before _narrow, which may have to ask the server for the object's
        // type, as with a corbaloc reference. The narrowed reference is a new one and gets its own
        // limit below.
        limitCalls(object.in(), callTimeout);
        protocol.object = VELMAR_ORB::VelmarProtocols::_narrow(object.in());
        // _narrow gives nil when the object exists but isn't a VelmarProtocols.
        if (CORBA::is_nil(protocol.object.in())) {
            LogLine(log.get(), 3) << "ScriptProtocolWraper::ConnectProtocol CORBA  VelmarProtocols is not find ";
            return false;
        }
        limitCalls(protocol.object.in(), callTimeout);
        return true;
    } catch (...) {
        reportCallFailure();
        return false;
    }
}

std::int32_t ScriptProtocolWraper::GetProtocol(const std::string& name)
{
    // Protocol names are matched with their letter case, unlike interface and device names.
    const auto known = protocolIds.find(name);
    if (known != protocolIds.end())
        return known->second;
    auto protocol = std::make_shared<ProtocolDef>();
    protocol->name = name;
    std::string grpcEndpoint;
    if (!WaitForProtocol(name, grpcEndpoint, protocol->ior))
        return -1;
    // Nothing is stored on failure, so the next request tries again, though without the first
    // request's wait.
    if (protocol->ior.empty() || !ConnectProtocol(*protocol))
        return -1;
    const std::int32_t id = ++lastProtocolId;
    protocols[id] = protocol;
    protocolIds[name] = id;
    return id;
}

std::int32_t ScriptProtocolWraper::FindInterface(std::int32_t protocolId, const std::string& name)
{
    const auto it = protocols.find(protocolId);
    if (it == protocols.end())
        return -1;
    ProtocolDef& protocol = *it->second;
    // The lower-cased name is both the cache key and what the server is asked for, so "Main" and
    // "MAIN" share one id.
    const std::string key = lowerCased(name);
    const auto known = protocol.interfaceIds.find(key);
    if (known != protocol.interfaceIds.end())
        return known->second;
    // If this call throws or gives nil, no id is used up and nothing is cached, so a later request
    // asks the server again.
    VELMAR_ORB::VelmarInterface_var reference = protocol.object->GetInterfaceById(key.c_str());
    if (CORBA::is_nil(reference.in()))
        return -1;
    limitCalls(reference.in(), callTimeout);
    auto def = std::make_shared<InterfaceDef>();
    // _retn passes ownership to def and leaves reference empty, so the time-out has to be set
    // before this line.
    def->object = reference._retn();
    const std::int32_t id = ++lastInterfaceId;
    interfaces[id] = def;
    protocol.interfaceIds[key] = id;
    return id;
}

std::int32_t ScriptProtocolWraper::GetInterfaceCount(std::int32_t protocolId)
{
    const auto it = protocols.find(protocolId);
    if (it == protocols.end())
        return -1;
    return it->second->object->GetInterfacesCount();
}

std::int32_t ScriptProtocolWraper::GetInterfaceByIndex(std::int32_t protocolId, std::int32_t index)
{
    const auto it = protocols.find(protocolId);
    if (it == protocols.end())
        return -1;
    VELMAR_ORB::VelmarInterface_var reference = it->second->object->GetInterface(index);
    if (CORBA::is_nil(reference.in()))
        return -1;
    // This reference is used only to read the name, but that is a remote call too and needs the
    // limit.
    limitCalls(reference.in(), callTimeout);
    CORBA::String_var name = reference->GetInterfaceLogName();
    // Going through the name gives an interface the same id whether it was found by index or by
    // name.
    return FindInterface(protocolId, name.in() ? name.in() : "");
}

std::string ScriptProtocolWraper::GetInterfaceName(std::int32_t interfaceId)
{
    const auto it = interfaces.find(interfaceId);
    // Empty text covers an unknown id as well as an empty name; callers that must tell them apart
    // check hasInterface first.
    if (it == interfaces.end() || CORBA::is_nil(it->second->object.in()))
        return std::string();
    CORBA::String_var name = it->second->object->GetInterfaceLogName();
    return lowerCased(name.in() ? name.in() : "");
}

std::int32_t ScriptProtocolWraper::FindInterfaceFullPath(const std::string& path)
{
    // The whole path must match and neither part may contain a slash: "a/b" passes, while "a/b/c"
    // and "a/" are refused.
    static const std::regex form("([^/]+)/([^/]+)");
    std::smatch parts;
    if (!std::regex_match(path, parts, form)) {
        std::cout << "GetDevice error parse=" << path << std::endl;
        return -1;
    }
    const std::int32_t protocolId = GetProtocol(parts[1].str());
    if (protocolId == -1)
        return -1;
    return FindInterface(protocolId, parts[2].str());
}

bool ScriptProtocolWraper::IsPauseInterface(std::int32_t interfaceId)
{
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end())
        return false;
    // The server keeps a running state, the opposite of pause, so the value is inverted here and
    // in SetPauseInterface. An unknown id reads as not paused.
    return !it->second->object->IsRunning();
}

void ScriptProtocolWraper::SetPauseInterface(std::int32_t interfaceId, bool pause)
{
    const auto it = interfaces.find(interfaceId);
    if (it != interfaces.end())
        it->second->object->SetState(!pause);
}

bool ScriptProtocolWraper::SetSpecCommandInterface(std::int32_t interfaceId, std::int32_t command)
{
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end())
        return false;
    return it->second->object->SetSpecCommand(command);
}

bool ScriptProtocolWraper::BeginRawCommandInterface(std::int32_t interfaceId, const std::uint8_t* bytes,
                                                    std::uint32_t size)
{
    if (interfaceId == -1 || !bytes || size == 0)
        return false;
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end() || CORBA::is_nil(it->second->object.in()))
        return false;
    VELMAR_ORB::BinaryBuffer payload;
    // Setting the length allocates the sequence's buffer, so it must come before the copy.
    payload.length(size);
    std::memcpy(payload.get_buffer(), bytes, size);
    return it->second->object->BeginRawCommand(payload);
}

std::int32_t ScriptProtocolWraper::TryGetRawResponseInterface(std::int32_t interfaceId, std::uint8_t* buffer,
                                                              std::int32_t capacity)
{
    if (interfaceId == -1 || !buffer || capacity <= 0)
        return 3;
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end() || CORBA::is_nil(it->second->object.in()))
        return 3;
    // Starts as the failure state and is handed to the call, which reports the actual state
    // through it.
    CORBA::Long state = 3;
    VELMAR_ORB::BinaryBuffer_var response = it->second->object->TryGetRawResponse(state);
    if (response.operator->()) {
        // Copies no more than the buffer holds: of a 300-byte response, a capacity of 256 receives
        // the first 256. The count isn't passed back, as the return value is the state.
        const CORBA::ULong count = std::min<CORBA::ULong>(CORBA::ULong(capacity), response->length());
        if (count > 0)
            std::memcpy(buffer, response->get_buffer(), count);
    }
    return state;
}

std::int32_t ScriptProtocolWraper::FindDevice(std::int32_t interfaceId, const std::string& name)
{
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end())
        return -1;
    InterfaceDef& interface = *it->second;
    // Works like FindInterface, with the cache held by the interface: the same device name under
    // two interfaces gives two ids.
    const std::string key = lowerCased(name);
    const auto known = interface.deviceIds.find(key);
    if (known != interface.deviceIds.end())
        return known->second;
    VELMAR_ORB::VelmarDevice_var reference = interface.object->GetDeviceById(key.c_str());
    if (CORBA::is_nil(reference.in()))
        return -1;
    limitCalls(reference.in(), callTimeout);
    auto def = std::make_shared<DeviceDef>();
    def->object = reference._retn();
    const std::int32_t id = ++lastDeviceId;
    devices[id] = def;
    interface.deviceIds[key] = id;
    return id;
}

std::int32_t ScriptProtocolWraper::GetDeviceCount(std::int32_t interfaceId)
{
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end())
        return -1;
    return it->second->object->GetDeviceCount();
}

std::int32_t ScriptProtocolWraper::GetDeviceByIndex(std::int32_t interfaceId, std::int32_t index)
{
    const auto it = interfaces.find(interfaceId);
    if (it == interfaces.end())
        return -1;
    VELMAR_ORB::VelmarDevice_var reference = it->second->object->GetDevice(index);
    if (CORBA::is_nil(reference.in()))
        return -1;
    limitCalls(reference.in(), callTimeout);
    CORBA::String_var name = reference->GetDeviceLogName();
    // As with interfaces, the index is turned into a name so that each way of asking ends at the
    // same cached id.
    return FindDevice(interfaceId, name.in() ? name.in() : "");
}

std::string ScriptProtocolWraper::GetDeviceName(std::int32_t deviceId)
{
    const auto it = devices.find(deviceId);
    if (it == devices.end() || CORBA::is_nil(it->second->object.in()))
        return std::string();
    CORBA::String_var name = it->second->object->GetDeviceLogName();
    return lowerCased(name.in() ? name.in() : "");
}

std::int32_t ScriptProtocolWraper::FindDeviceFullPath(const std::string& path)
{
    // Only the device part may contain slashes: "p/i/a/b" gives protocol p, interface i and device
    // a/b.
    static const std::regex form("([^/]+)/([^/]+)/(.+)");
    std::smatch parts;
    if (!std::regex_match(path, parts, form)) {
        std::cout << "GetDevice error parse=" << path << std::endl;
        return -1;
    }
    std::cout << "GetDevice allStr=" << path << " protocol=" << parts[1].str() << " interface=" << parts[2].str()
              << " device=" << parts[3].str() << std::endl;
    // The path is resolved step by step and the first failure ends it with -1. Ids found before
    // that stay cached and serve later calls.
    const std::int32_t protocolId = GetProtocol(parts[1].str());
    if (protocolId == -1)
        return -1;
    const std::int32_t interfaceId = FindInterface(protocolId, parts[2].str());
    if (interfaceId == -1)
        return -1;
    return FindDevice(interfaceId, parts[3].str());
}

std::int32_t ScriptProtocolWraper::SetTaskDevice(std::int32_t deviceId, const std::string& command)
{
    const auto it = devices.find(deviceId);
    if (it == devices.end() || CORBA::is_nil(it->second->object.in()))
        return -1;
    return std::int32_t(it->second->object->SetTask(command.c_str()));
}

void ScriptProtocolWraper::AddUShortValueDevice(std::int32_t deviceId, std::uint16_t value)
{
    const auto it = devices.find(deviceId);
    if (it == devices.end())
        return;
    CORBA::Any any;
    // The cast fixes the type stored in the Any as unsigned short rather than some other integer
    // type.
    any <<= CORBA::UShort(value);
    it->second->object->AddValue(any);
}

void ScriptProtocolWraper::AddUShortEmptyValueDevice(std::int32_t deviceId, std::int32_t count)
{
    const auto it = devices.find(deviceId);
    // An id that isn't in the map is ignored without a log line, as in the other device calls that
    // return nothing.
    if (it != devices.end())
        it->second->object->AddEmptyValue(count);
}

void ScriptProtocolWraper::ClearAllValuesDevice(std::int32_t deviceId)
{
    const auto it = devices.find(deviceId);
    if (it != devices.end())
        it->second->object->ClearValues();
}

std::uint16_t ScriptProtocolWraper::GetResultUShortValueDevice(std::int32_t deviceId, std::int32_t index)
{
    const auto it = devices.find(deviceId);
    if (it == devices.end())
        return 65535;
    CORBA::Any_var result = it->second->object->GetResult(index);
    CORBA::UShort value = 0;
    // The extraction succeeds only if the Any holds exactly an unsigned short; a long with the
    // value 5 gives 65535, not 5.
    if (!(result.in() >>= value))
        return 65535;
    return value;
}

bool ScriptProtocolWraper::IsPauseDevice(std::int32_t deviceId)
{
    const auto it = devices.find(deviceId);
    if (it == devices.end())
        return false;
    // Inverted for the same reason as for interfaces: the device reports running, the script asks
    // for paused.
    return !it->second->object->IsRunning();
}

void ScriptProtocolWraper::SetPauseDevice(std::int32_t deviceId, bool pause)
{
    const auto it = devices.find(deviceId);
    if (it != devices.end())
        it->second->object->SetState(!pause);
}
