#pragma once

// The one connection of the connector's process to a controller's runtime server:
// address cycling, the liveness watch, the tag stream and tag writes.

#include "CMutexRW.h"
#include "PushedRecords.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace boost {
class thread;
}

// Calls the slots in connection order while every result so far is true; false
// when no slot is connected.
template <typename T>
struct combineResultANDGrpc
{
    typedef T result_type;

    template <typename InputIterator>
    T operator()(InputIterator first, InputIterator last) const
    {
        if (first == last)
            return T(false);
        T result = *first;
        for (++first; result && first != last; ++first)
            result = *first;
        return result;
    }
};

class GrpcMainObjectSingleton
{
public:
    enum ConnectionState : int { Disconnected = 0, Connected = 1 };

    using ConnectedSignal = boost::signals2::signal<bool(const std::string &), combineResultANDGrpc<bool>>;
    using DisconnectedSignal = boost::signals2::signal<void(const std::string &, const std::string &)>;
    using TagsSignal = boost::signals2::signal<void(const std::vector<Velmar::TTag> &)>;
    using ConnectedSlot = std::function<bool(const std::string &)>;
    using DisconnectedSlot = std::function<void(const std::string &, const std::string &)>;
    using TagsSlot = std::function<void(const std::vector<Velmar::TTag> &)>;

    static GrpcMainObjectSingleton &instance();

    GrpcMainObjectSingleton(const GrpcMainObjectSingleton &) = delete;
    GrpcMainObjectSingleton &operator=(const GrpcMainObjectSingleton &) = delete;

    void AddIPToConnectionList(const std::string &ip);
    void ClearIPToConnectionList();
    void ConnectToMasterOnly(bool masterOnly);
    void SetPort(std::int32_t port);
    void AddRef();
    void RemoveRef();

    void Start(const ConnectedSlot &onConnected, const DisconnectedSlot &onDisconnected,
               boost::signals2::connection &connectedConnection,
               boost::signals2::connection &disconnectedConnection);
    void Stop();

    boost::signals2::connection SubscribeOnNewItem(const TagsSlot &onTags);

    // Sends the values; false with the reason in error on failure. Runs the server
    // call without the engine lock.
    bool SetTags(const std::vector<Velmar::TTag> &tags, std::string &error);

    // Ends the current connection. For callers outside the engine: takes the lock.
    void disconnect(const std::string &reason);

#ifdef VELMAR_ENGINE_TEST_RESET
    // Back to the state of a new engine (stopped, no addresses, no slots): lets one
    // test process run several scenarios.
    void resetForTests();
#endif

private:
    struct Connection;
    struct StreamShare;

    GrpcMainObjectSingleton();
    ~GrpcMainObjectSingleton();

    boost::signals2::connection SubscribeOnConnect(const ConnectedSlot &slot);
    boost::signals2::connection SubscribeOnDisconnect(const DisconnectedSlot &slot);
    // The engine's own callers hold the lock.
    void disconnectLocked(const std::string &reason);
    bool connectTo(const std::string &ip);
    bool checkConnection();
    void controlCycle(std::uint64_t controlEpoch);
    void startStreamWorker();
    void stopLocked(OstrelCore::CMutexLockRW &guard);
    void stopControlThread(OstrelCore::CMutexLockRW &guard);
    static void streamWorkerLoop(std::shared_ptr<StreamShare> share);

    ConnectedSignal connectedSignal;
    DisconnectedSignal disconnectedSignal;
    TagsSignal tagsSignal;
    // channel and both stubs of the current connection (or of a failed attempt)
    std::unique_ptr<Connection> connection;
    std::int32_t port = 50051;
    std::atomic<bool> masterOnly{false};
    bool stopRequested = false;
    std::int32_t userCount = 0;
    bool running = false;
    ConnectionState state = Disconnected;
    std::string currentIp;
    std::string serverVersion;
    std::set<std::string> ipList;
    std::set<std::string>::iterator ipCursor;
    OstrelCore::CMutexRW lock;
    std::shared_ptr<boost::thread> controlThread;
    std::shared_ptr<boost::thread> streamThread;
    // The open stream's context, its stop flag and its epoch, shared with the stream
    // thread; a new one for every connection.
    std::shared_ptr<StreamShare> stream;
    // Bumped by every connection and every disconnect; a stream thread raises
    // tagsSignal only while its epoch is the live one.
    std::shared_ptr<std::atomic<std::uint64_t>> liveEpoch;
    // Bumped by Stop: a control thread that outlived the wait ends at its next cycle.
    std::uint64_t controlEpoch = 0;
};
