// A peer that speaks the runtime server's wire forms loosely, to show how
// the generated code handles values and requests a correct peer never sends.
//
//   corba_wire_twin_peer --serve [--lifetime-s S]
//     Serves objects under the real repository ids of SCADAServer,
//     VelmarDevice and VelmarInterface on an ephemeral 127.0.0.1 port and
//     prints "IOR <name> <ior>" for scada0, scada1, scada2 (redundancy status
//     answered as that raw number), device and interface, then "READY".
//     device: SetTask answers the task text read as a number; GetResult(i)
//     answers an unsigned short 2*i; AddValue prints its value.
//     interface: GetDevice answers nil; GetDeviceById("dev1") the device,
//     any other id nil; TryGetRawResponse answers the bytes of the last
//     BeginRawCommand reversed, and their count as the state.
//
//   corba_wire_twin_peer --call IOR --scenario S [--scenario S]...
//     Sends dynamic requests to the object and prints "RESULT <S>: ok",
//     "RESULT <S>: <system exception name>" or "RESULT <S>: true|false".
//     Scenarios: "op NAME" (NAME with an empty tag list), "push-one",
//     "push-count N" (only a count, no elements), "message-state N" (two
//     messages, the second with state N), "message-op NAME", "is_a ID".

#include "corba_wire_twin.hh"
#include "corba_peer_common.h"

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace {

using CorbaPeer::report;

class LooseScadaServerImpl : public POA_VelmarWireTwin::LooseScadaServer
{
public:
    explicit LooseScadaServerImpl(CORBA::ULong status)
        : m_status(status)
    {
    }
    CORBA::ULong GetRedundanceStatus() override { return m_status; }
    CORBA::Boolean CheckIsAlive() override { return true; }

private:
    CORBA::ULong m_status;
};

class LooseDeviceImpl : public POA_VelmarWireTwin::LooseDevice
{
public:
    CORBA::ULong SetTask(const char* task) override { return static_cast<CORBA::ULong>(std::strtoul(task, nullptr, 10)); }

    void AddValue(const CORBA::Any& value) override
    {
        CORBA::UShort us = 0;
        report((value >>= us) ? "AddValue ushort " + std::to_string(us) : std::string("AddValue other"));
    }

    CORBA::Any* GetResult(CORBA::Long index) override
    {
        auto* result = new CORBA::Any;
        *result <<= static_cast<CORBA::UShort>(2 * index);
        return result;
    }
};

class LooseInterfaceImpl : public POA_VelmarWireTwin::LooseInterface
{
public:
    explicit LooseInterfaceImpl(CORBA::Object_ptr device)
        : m_device(CORBA::Object::_duplicate(device))
    {
    }

    CORBA::Object_ptr GetDevice(CORBA::Long) override { return CORBA::Object::_nil(); }

    CORBA::Object_ptr GetDeviceById(const char* id) override
    {
        return std::string(id) == "dev1" ? CORBA::Object::_duplicate(m_device) : CORBA::Object::_nil();
    }

    CORBA::Boolean BeginRawCommand(const VelmarWireTwin::Bytes& command) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = command;
        return command.length() > 0;
    }

    void TryGetRawResponse(VelmarWireTwin::Bytes_out response, CORBA::Long& state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        response = new VelmarWireTwin::Bytes;
        const CORBA::ULong n = m_last.length();
        response->length(n);
        for (CORBA::ULong i = 0; i < n; ++i)
            (*response)[i] = m_last[n - 1 - i];
        state = static_cast<CORBA::Long>(n);
    }

private:
    CORBA::Object_var m_device;
    std::mutex m_mutex;
    VelmarWireTwin::Bytes m_last;
};

CORBA::Object_ptr activate(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant)
{
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    servant->_remove_ref();
    return poa->id_to_reference(id);
}

void printIor(CORBA::ORB_ptr orb, const char* name, CORBA::Object_ptr obj)
{
    CORBA::String_var ior = orb->object_to_string(obj);
    report(std::string("IOR ") + name + " " + ior.in());
}

int serve(CORBA::ORB_ptr orb, const CorbaPeer::Options& options)
{
    CORBA::Object_var rootObj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(rootObj);
    for (CORBA::ULong status = 0; status < 3; ++status) {
        CORBA::Object_var scada = activate(root, new LooseScadaServerImpl(status));
        printIor(orb, ("scada" + std::to_string(status)).c_str(), scada);
    }
    CORBA::Object_var device = activate(root, new LooseDeviceImpl);
    printIor(orb, "device", device);
    CORBA::Object_var iface = activate(root, new LooseInterfaceImpl(device));
    printIor(orb, "interface", iface);
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    report("READY");
    CorbaPeer::waitForEnd(options.number("lifetime-s", 60));
    return 0;
}

VelmarWireTwin::TagList oneTag()
{
    VelmarWireTwin::TagList tags;
    tags.length(1);
    tags[0].TimeStamp = 1;
    tags[0].NA = false;
    tags[0].Unique = 77;
    tags[0].Quality = 0xC0;
    tags[0].InputType = 0;
    tags[0].Type = 7;
    tags[0].Value <<= static_cast<CORBA::Long>(5);
    return tags;
}

VelmarWireTwin::LooseMessages twoMessages(CORBA::ULong secondState)
{
    VelmarWireTwin::LooseMessages messages;
    messages.length(2);
    for (CORBA::ULong i = 0; i < 2; ++i) {
        messages[i].Unique = i + 1;
        messages[i].State = i == 0 ? 0 : secondState;
        messages[i].TimeStamp = 10;
        messages[i].SRCTimeStamp = 9;
    }
    return messages;
}

// Runs one scenario; the answer is the text after "RESULT <scenario>: ".
std::string runScenario(CORBA::Object_ptr target, const std::string& scenario)
{
    std::istringstream words(scenario);
    std::string verb, argument;
    words >> verb >> argument;
    try {
        if (verb == "is_a")
            return target->_is_a(argument.c_str()) ? "true" : "false";

        CORBA::Request_var request;
        if (verb == "op") {
            request = target->_request(argument.c_str());
            request->add_in_arg() <<= VelmarWireTwin::TagList();
        } else if (verb == "push-one") {
            request = target->_request("onNewTags");
            request->add_in_arg() <<= oneTag();
        } else if (verb == "push-count") {
            request = target->_request("onNewTags");
            request->add_in_arg() <<= static_cast<CORBA::ULong>(std::strtoul(argument.c_str(), nullptr, 10));
        } else if (verb == "message-state") {
            request = target->_request("OnNewMessage");
            request->add_in_arg() <<= twoMessages(static_cast<CORBA::ULong>(std::strtoul(argument.c_str(), nullptr, 10)));
        } else if (verb == "message-op") {
            request = target->_request(argument.c_str());
            request->add_in_arg() <<= twoMessages(0);
        } else {
            return "unknown scenario";
        }
        request->set_return_type(CORBA::_tc_void);
        request->invoke();
        CORBA::Exception* failure = request->env()->exception();
        return failure ? std::string(failure->_name()) : std::string("ok");
    } catch (const CORBA::Exception& e) {
        return e._name();
    }
}

int call(CORBA::ORB_ptr orb, const CorbaPeer::Options& options)
{
    CORBA::Object_var target = orb->string_to_object(options.text("call").c_str());
    for (const auto& scenario : options.all("scenario"))
        report("RESULT " + scenario + ": " + runScenario(target, scenario));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CorbaPeer::Options options(argc, argv);
    if (options.has("serve") == options.has("call")) {
        std::fprintf(stderr, "usage: %s --serve | --call IOR --scenario S...\n", argv[0]);
        return 2;
    }
    try {
        CORBA::ORB_var orb = CorbaPeer::initOrb(argv[0], 0);
        const int code = options.has("serve") ? serve(orb, options) : call(orb, options);
        orb->destroy();
        return code;
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "corba_wire_twin_peer: CORBA exception %s\n", e._name());
        return 1;
    }
}
