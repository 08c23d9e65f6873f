/*
 * Serves a fixed tree of CORBA objects from a child process: one Protocols holds three Interface
 * objects, and each of these holds three Device objects. A static initializer looks for the
 * servant variable and, if it is set, enters serve(), which builds the tree, prints its reference
 * and stays in the ORB loop. Parents activate their children in their constructors and keep
 * references to them, from which the index and id lookups answer. Calls on different connections
 * can run at the same time, so stored values and the raw command state have mutexes.
 */
#include "ProtocolServant.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Called before a method takes its mutex, so a call that sleeps does not keep others waiting for
// the lock.
void sleepIfSlow(bool slow)
{
    if (slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(ProtocolServantSlowCallMs));
}

// Keeps the values it is sent, in order, until ClearValues; they outlive the client's connection.
class Device : public POA_VELMAR_ORB::VelmarDevice
{
public:
    Device(std::string logName, bool slow) : logName(std::move(logName)), slow(slow) {}

    char* GetDeviceLogName() override
    {
        sleepIfSlow(slow);
        // The caller of a CORBA method owns the returned string, so it gets a copy from the CORBA
        // allocator.
        return CORBA::string_dup(logName.c_str());
    }

    VELMAR_ORB::DeviceTaskState SetTask(const char* task) override
    {
        sleepIfSlow(slow);
        static const std::map<std::string, VELMAR_ORB::DeviceTaskState> states = {
            {"free", VELMAR_ORB::Free},   {"busy", VELMAR_ORB::Busy},   {"complete", VELMAR_ORB::Complete},
            {"param", VELMAR_ORB::ParamError}, {"error", VELMAR_ORB::Error}, {"timeout", VELMAR_ORB::Timeout}};
        // The match is exact: "busy" gives Busy, while "Busy" or an empty text gives Error.
        const auto it = states.find(task);
        return it == states.end() ? VELMAR_ORB::Error : it->second;
    }

    void AddValue(const CORBA::Any& value) override
    {
        sleepIfSlow(slow);
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(value);
    }

    void AddEmptyValue(CORBA::Long count) override
    {
        sleepIfSlow(slow);
        std::lock_guard<std::mutex> lock(mutex);
        // A count of zero or below adds nothing.
        for (CORBA::Long i = 0; i < count; ++i)
            values.emplace_back();
    }

    CORBA::Any* GetResult(CORBA::Long index) override
    {
        sleepIfSlow(slow);
        // The result is never null. With two stored values, index 1 gives the second, while 2 or
        // -1 gives an empty Any.
        auto* result = new CORBA::Any;
        std::lock_guard<std::mutex> lock(mutex);
        if (index == -2)
            *result <<= "text";
        else if (index >= 0 && std::size_t(index) < values.size())
            *result = values[std::size_t(index)];
        return result;
    }

    void ClearValues() override
    {
        sleepIfSlow(slow);
        std::lock_guard<std::mutex> lock(mutex);
        values.clear();
    }

    CORBA::Boolean IsRunning() override
    {
        sleepIfSlow(slow);
        return running;
    }

    void SetState(CORBA::Boolean run) override
    {
        sleepIfSlow(slow);
        running = run;
    }

private:
    std::string logName;
    bool slow;
    std::mutex mutex;
    std::vector<CORBA::Any> values;
    bool running = true;
};

// Answers by index or by lower-case id from a device list that is fixed after construction, so
// lookups need no lock.
class Interface : public POA_VELMAR_ORB::VelmarInterface
{
public:
    Interface(PortableServer::POA_ptr poa, std::string logName, bool slow) : logName(std::move(logName)), slow(slow)
    {
        // Each interface makes its own devices, so values added to "Dev1" of one do not show up in
        // another. Slowness is not inherited either: "Dev1" of the slow interface answers at once.
        for (const char* name : {"Dev1", "D/X", "slow"}) {
            auto* device = new Device(name, std::string(name) == "slow");
            PortableServer::ObjectId_var id = poa->activate_object(device);
            CORBA::Object_var object = poa->id_to_reference(id.in());
            devices.emplace_back(name, VELMAR_ORB::VelmarDevice::_narrow(object.in()));
            // The POA took its own reference on activation; dropping the creator's leaves the POA
            // as the servant's owner.
            device->_remove_ref();
        }
    }

    char* GetInterfaceLogName() override
    {
        sleepIfSlow(slow);
        return CORBA::string_dup(logName.c_str());
    }

    CORBA::Boolean IsRunning() override
    {
        sleepIfSlow(slow);
        return running;
    }

    void SetState(CORBA::Boolean run) override
    {
        sleepIfSlow(slow);
        running = run;
    }

    CORBA::Long GetDeviceCount() override
    {
        sleepIfSlow(slow);
        return CORBA::Long(devices.size());
    }

    VELMAR_ORB::VelmarDevice_ptr GetDevice(CORBA::Long index) override
    {
        sleepIfSlow(slow);
        // Only -1 is special and becomes index 1; -2 falls through to the nil answer.
        if (index == -1)
            index = 1;
        if (index < 0 || std::size_t(index) >= devices.size())
            return VELMAR_ORB::VelmarDevice::_nil();
        // The caller releases what it receives, so it gets its own reference and the stored one
        // stays valid.
        return VELMAR_ORB::VelmarDevice::_duplicate(devices[std::size_t(index)].second.in());
    }

    // The runtime server keys its devices by lower-case name.
    VELMAR_ORB::VelmarDevice_ptr GetDeviceById(const char* id) override
    {
        sleepIfSlow(slow);
        // Only the stored name is folded, not the id: "d/x" finds "D/X", but "D/X" finds nothing.
        for (auto& device : devices) {
            std::string key = device.first;
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (key == id)
                return VELMAR_ORB::VelmarDevice::_duplicate(device.second.in());
        }
        return VELMAR_ORB::VelmarDevice::_nil();
    }

    CORBA::Boolean SetSpecCommand(CORBA::Long command) override
    {
        sleepIfSlow(slow);
        return command > 0;
    }

    CORBA::Boolean BeginRawCommand(const VELMAR_ORB::BinaryBuffer& command) override
    {
        sleepIfSlow(slow);
        std::lock_guard<std::mutex> lock(mutex);
        // An empty command is refused and leaves the previous state in place.
        if (command.length() == 0)
            return false;
        state = command[0];
        return true;
    }

    VELMAR_ORB::BinaryBuffer* TryGetRawResponse(CORBA::Long& outState) override
    {
        sleepIfSlow(slow);
        auto* response = new VELMAR_ORB::BinaryBuffer;
        // The sequence must have its length before its elements are assigned; they become 0xA0 to
        // 0xA9.
        response->length(10);
        for (CORBA::ULong i = 0; i < 10; ++i)
            (*response)[i] = CORBA::Octet(0xA0 + i);
        std::lock_guard<std::mutex> lock(mutex);
        // After a command of bytes 7, 1 the state is 7, and it stays so however often it is asked
        // for.
        outState = state;
        return response;
    }

private:
    std::string logName;
    bool slow;
    std::vector<std::pair<std::string, VELMAR_ORB::VelmarDevice_var>> devices;
    std::mutex mutex;
    CORBA::Long state = 3;
    bool running = true;
};

// The root object, whose own calls never sleep. Its constructor builds the whole tree, and the
// order of names there sets the indexes.
class Protocols : public POA_VELMAR_ORB::VelmarProtocols
{
public:
    explicit Protocols(PortableServer::POA_ptr poa)
    {
        for (const char* name : {"Chan1", "CHAN2", "slow"}) {
            auto* interface = new Interface(poa, name, std::string(name) == "slow");
            PortableServer::ObjectId_var id = poa->activate_object(interface);
            CORBA::Object_var object = poa->id_to_reference(id.in());
            interfaces.emplace_back(name, VELMAR_ORB::VelmarInterface::_narrow(object.in()));
            interface->_remove_ref();
        }
    }

    CORBA::Long GetInterfacesCount() override { return CORBA::Long(interfaces.size()); }

    VELMAR_ORB::VelmarInterface_ptr GetInterface(CORBA::Long index) override
    {
        // Unlike GetDevice, -1 has no special meaning here and gives nil.
        if (index < 0 || std::size_t(index) >= interfaces.size())
            return VELMAR_ORB::VelmarInterface::_nil();
        return VELMAR_ORB::VelmarInterface::_duplicate(interfaces[std::size_t(index)].second.in());
    }

    VELMAR_ORB::VelmarInterface_ptr GetInterfaceById(const char* id) override
    {
        for (auto& interface : interfaces) {
            std::string key = interface.first;
            // As with devices, the caller must pass lower case: "chan2" finds "CHAN2". The cast
            // keeps tolower defined for bytes above 127.
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (key == id)
                return VELMAR_ORB::VelmarInterface::_duplicate(interface.second.in());
        }
        return VELMAR_ORB::VelmarInterface::_nil();
    }

private:
    std::vector<std::pair<std::string, VELMAR_ORB::VelmarInterface_var>> interfaces;
};

[[noreturn]] void serve()
{
    // The exit status stays 1 unless the ORB loop returns normally.
    int code = 1;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
        int argc = 5;
        // The endpoint leaves the port open, so the ORB picks a free one and parallel runs do not
        // collide. The arrays are writable because ORB_init may change its arguments.
        char a0[] = "protocol_servant", a1[] = "-ORBendPoint", a2[] = "giop:tcp:127.0.0.1:",
             a3[] = "-ORBthreadPerConnectionPolicy", a4[] = "1";
        char* argv[] = {a0, a1, a2, a3, a4, nullptr};
        CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
        CORBA::Object_var rootObject = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObject.in());
        auto* protocols = new Protocols(poa.in());
        PortableServer::ObjectId_var id = poa->activate_object(protocols);
        CORBA::Object_var object = poa->id_to_reference(id.in());
        protocols->_remove_ref();
        PortableServer::POAManager_var manager = poa->the_POAManager();
        // A POA manager starts out holding requests; activating it before the reference is printed
        // lets the first client call be answered.
        manager->activate();
        CORBA::String_var ior = orb->object_to_string(object.in());
        std::printf("listening %s\n", ior.in());
        // Standard output is buffered when it is a pipe, and run() blocks, so without the flush
        // the parent would wait for the line in vain.
        std::fflush(stdout);
        orb->run();
        code = 0;
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "protocol servant: %s\n", e._name());
    } catch (...) {
        std::fprintf(stderr, "protocol servant failed\n");
    }
    ::_exit(code);
}

// Runs before the tests' main when the binary is started as the servant.
[[maybe_unused]] const bool servantStarted = [] {
    // Being set is enough, whatever the value. serve() does not return, so only an ordinary test
    // run gets past this.
    if (std::getenv(ProtocolServantVariable))
        serve();
    return false;
}();

} // namespace
