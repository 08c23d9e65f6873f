#pragma once

// Start-up helpers shared by the test peers: option parsing, an ORB bound to
// one loopback endpoint, the INS POA for corbaloc keys, and the time limit.

#include <omniORB4/BiDirPolicy.h>
#include <omniORB4/CORBA.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace CorbaPeer {

// "--name value" pairs; a repeated name keeps every value.
class Options
{
public:
    Options(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg.rfind("--", 0) != 0) {
                std::fprintf(stderr, "unexpected argument: %s\n", arg.c_str());
                std::exit(2);
            }
            std::string value;
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                value = argv[++i];
            m_values.emplace(arg.substr(2), value);
        }
    }

    bool has(const std::string& name) const { return m_values.count(name) != 0; }

    std::string text(const std::string& name, const std::string& fallback = std::string()) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? fallback : it->second;
    }

    long number(const std::string& name, long fallback) const
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return fallback;
        char* end = nullptr;
        const long value = std::strtol(it->second.c_str(), &end, 10);
        if (it->second.empty() || *end != '\0') {
            std::fprintf(stderr, "--%s needs a number\n", name.c_str());
            std::exit(2);
        }
        return value;
    }

    std::vector<std::string> all(const std::string& name) const
    {
        std::vector<std::string> out;
        auto range = m_values.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            out.push_back(it->second);
        return out;
    }

private:
    std::multimap<std::string, std::string> m_values;
};

// Never read the machine's omniORB.cfg: the peer's behaviour must not depend on it.
inline void isolateConfig()
{
    if (!std::getenv("OMNIORB_CONFIG"))
        setenv("OMNIORB_CONFIG", "/dev/null", 1);
}

// ORB_init with the given command line (the program name first).
inline CORBA::ORB_ptr initOrbWith(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return CORBA::ORB_init(argc, argv.data());
}

// An ORB that listens on one loopback address only (port 0: any free port),
// accepts bidirectional GIOP from clients that offer it, and bounds its own
// calls.
inline CORBA::ORB_ptr initOrb(const char* program, long port, const std::string& host = "127.0.0.1")
{
    isolateConfig();
    const std::string endpoint = "giop:tcp:" + host + ":" + (port > 0 ? std::to_string(port) : std::string());
    return initOrbWith({
        program,
        "-ORBendPoint", endpoint,
        "-ORBacceptBiDirectionalGIOP", "1",
        "-ORBserverTransportRule", "* unix,tcp,bidir",
        "-ORBclientCallTimeOutPeriod", "5000",
        "-ORBconnectionWatchPeriod", "0",
    });
}

// A child POA of `root`, under `manager`, whose servants take callbacks over
// the client's own connection (bidirectional GIOP).
inline PortableServer::POA_ptr createBidirPoa(CORBA::ORB_ptr orb, PortableServer::POA_ptr root,
                                              PortableServer::POAManager_ptr manager, const char* name)
{
    CORBA::PolicyList policies;
    policies.length(1);
    CORBA::Any both;
    both <<= BiDirPolicy::BOTH;
    policies[0] = orb->create_policy(BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE, both);
    return root->create_POA(name, manager, policies);
}

inline std::atomic<bool>& stopRequested()
{
    static std::atomic<bool> flag{false};
    return flag;
}

inline void onSignal(int)
{
    stopRequested() = true;
}

// Blocks until the time limit passes or SIGTERM/SIGINT arrives.
inline void waitForEnd(long lifetimeSeconds)
{
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
    while (!stopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Event lines on stdout are what the tests read; flush each one.
inline void report(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline std::string exceptionName(const CORBA::Exception& e)
{
    return e._name();
}

} // namespace CorbaPeer
