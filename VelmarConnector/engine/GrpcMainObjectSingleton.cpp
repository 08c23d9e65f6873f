/*
 * Keeps one gRPC connection to a server taken in turn from an address set, passes its tag updates
 * to signal slots and sends tag writes. Start launches a control thread that, about every half
 * second, tries the next address or probes the current server; each accepted connection gets a
 * second thread that reads the tag stream. The control thread holds the engine lock for its whole
 * cycle, server calls and slots included, while the stream thread works from its own share without
 * that lock. Both threads are waited for with a time limit, and epoch counters make a late one end
 * by itself.
 */
#include "GrpcMainObjectSingleton.h"

#include "ConnectorLog.h"
#include "TagValueConversion.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace proto = velmar::scadaserver::proto;

// Dropped as a whole on disconnect. The channel is shared, so a stream thread or a SetTags call
// that still holds it can finish with it afterwards.
struct GrpcMainObjectSingleton::Connection
{
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<proto::TagSyncService::Stub> tagSyncStub;
    std::unique_ptr<proto::VelmarManagerService::Stub> managerStub;
};

// What a stream thread owns: its own share of the channel and its own stub, so that it
// never reads the engine's members; the context of its open call, published under a
// mutex of its own so that a cancel never meets a context that is going away.
struct GrpcMainObjectSingleton::StreamShare
{
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<proto::TagSyncService::Stub> stub;
    // The value liveEpoch had when this share was made; a different value there means the
    // connection is over.
    std::uint64_t epoch = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> liveEpoch;
    // Not owned: points at the engine's tagsSignal and is used only right after live() has held.
    TagsSignal *tags = nullptr;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    grpc::ClientContext *context = nullptr;

    // False once this connection has ended, even when its disconnect gave up waiting.
    bool live() const { return !stop.load() && liveEpoch->load() == epoch; }

    // Setting stop under the mutex closes two gaps: the worker either sees stop before it
    // publishes a context or has published one that gets cancelled here, and it cannot miss the
    // wake-up between testing stop and going to sleep.
    void cancel()
    {
        std::lock_guard<std::mutex> guard(mutex);
        stop = true;
        if (context)
            context->TryCancel();
        wake.notify_all();
    }
};

namespace {

const char *const ReasonConnectFailed = "connect failed or not master";
const char *const ReasonLost = "connection lost or redundance status changed";
const char *const ReasonConnectionError = "connection error";
const char *const ReasonInternal = "internal error";

// A gRPC deadline is an absolute time, so it is computed right before each call. Without one, a
// silent server could hold the control thread, and with it the engine lock, indefinitely.
std::chrono::system_clock::time_point deadlineIn(int seconds)
{
    return std::chrono::system_clock::now() + std::chrono::seconds(seconds);
}

// The message part may come from the server, so callers pass the result through connectorLogSafe
// before logging it.
std::string statusText(const grpc::Status &status)
{
    return "grpc code " + std::to_string(int(status.error_code())) + " ("
           + status.error_message() + ")";
}

// Releases a thread pointer; a thread that still runs goes on detached.
void releaseThread(std::shared_ptr<boost::thread> &thread)
{
    if (thread && thread->joinable())
        thread->detach();
    thread.reset();
}

} // namespace

GrpcMainObjectSingleton &GrpcMainObjectSingleton::instance()
{
    static GrpcMainObjectSingleton engine;
    return engine;
}

GrpcMainObjectSingleton::GrpcMainObjectSingleton()
    : liveEpoch(std::make_shared<std::atomic<std::uint64_t>>(0))
{
    // A cursor at end() means there is no address to try; controlCycle makes no attempt then.
    ipCursor = ipList.end();
}

GrpcMainObjectSingleton::~GrpcMainObjectSingleton()
{
    try {
        OstrelCore::CMutexLockRW guard(&lock);
        guard.lock();
        // The control thread goes first, or it could connect again after the disconnect below.
        // stopControlThread needs a non-null thread.
        if (controlThread)
            stopControlThread(guard);
        disconnectLocked(ReasonConnectionError);
    } catch (...) {
    }
}

void GrpcMainObjectSingleton::AddIPToConnectionList(const std::string &ip)
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    ipList.insert(ip);
    // An engine already running with an empty list thus starts connecting at its next cycle.
    if (ipCursor == ipList.end())
        ipCursor = ipList.begin();
    connectorLog("IP added to connection list: " + ip + " (total " + std::to_string(ipList.size()) + ")");
}

void GrpcMainObjectSingleton::ClearIPToConnectionList()
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    ipList.clear();
    // clear() invalidates the cursor. An open connection is not ended here; it lasts until a check
    // fails or someone disconnects.
    ipCursor = ipList.end();
}

void GrpcMainObjectSingleton::ConnectToMasterOnly(bool value)
{
    // Atomic, so no lock is taken. A live connection is affected too: after a change to true, the
    // next check drops a server that is not master.
    masterOnly = value;
}

void GrpcMainObjectSingleton::SetPort(std::int32_t value)
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    // Used from the next connection attempt on; an open connection keeps its old port.
    port = value;
}

void GrpcMainObjectSingleton::AddRef()
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    ++userCount;
}

void GrpcMainObjectSingleton::RemoveRef()
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    if (--userCount > 0)
        return;
    // A call without a matching AddRef would leave -1; back at 0, the next AddRef counts from 1
    // again.
    userCount = 0;
    if (!running)
        return;
    // Stop takes the lock itself, so it is released first.
    guard.unlock();
    Stop();
}

boost::signals2::connection GrpcMainObjectSingleton::SubscribeOnConnect(const ConnectedSlot &slot)
{
    return connectedSignal.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection GrpcMainObjectSingleton::SubscribeOnDisconnect(const DisconnectedSlot &slot)
{
    return disconnectedSignal.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection GrpcMainObjectSingleton::SubscribeOnNewItem(const TagsSlot &onTags)
{
    return tagsSignal.connect(onTags, boost::signals2::at_back);
}

void GrpcMainObjectSingleton::Start(const ConnectedSlot &onConnected, const DisconnectedSlot &onDisconnected,
                                    boost::signals2::connection &connectedConnection,
                                    boost::signals2::connection &disconnectedConnection)
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    // Both slots are connected before the control thread exists, so the first connection cannot
    // pass them by.
    connectedConnection = SubscribeOnConnect(onConnected);
    disconnectedConnection = SubscribeOnDisconnect(onDisconnected);
    if (!running) {
        running = true;
        ipCursor = ipList.begin();
        std::string list;
        for (auto it = ipList.begin(); it != ipList.end(); ++it)
            list += (it == ipList.begin() ? "" : ", ") + *it;
        if (list.empty())
            list = "<EMPTY - nothing to connect to>";
        connectorLog("Start: port " + std::to_string(port) + ", masterOnly=" + (masterOnly ? "yes" : "no")
                     + ", IPs [" + list + "]");
        stopRequested = false;
        // Copied under the lock and handed to the thread by value; once stopControlThread raises
        // the member, the thread's copy no longer matches.
        const std::uint64_t epoch = controlEpoch;
        controlThread = std::make_shared<boost::thread>([this, epoch] { controlCycle(epoch); });
        return;
    }
    // The signal for the current connection was raised before this subscriber came, so only its
    // own slot is called. A refusal ends the connection for all subscribers.
    if (state == Connected && !onConnected(currentIp))
        disconnectLocked(ReasonConnectionError);
}

void GrpcMainObjectSingleton::Stop()
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    stopLocked(guard);
}

void GrpcMainObjectSingleton::stopLocked(OstrelCore::CMutexLockRW &guard)
{
    running = false;
    // Stays set while stopControlThread has the lock released, so a cycle that gets in meanwhile
    // returns at once.
    stopRequested = true;
    if (controlThread)
        stopControlThread(guard);
    disconnectLocked(ReasonConnectionError);
    stopRequested = false;
}

// The caller holds the lock on entry and again on return, but not in between, so engine state read
// before the call may have changed after it.
void GrpcMainObjectSingleton::stopControlThread(OstrelCore::CMutexLockRW &guard)
{
    // A thread that outlives the wait sees its epoch gone at its next cycle and ends.
    ++controlEpoch;
    // Moving the pointer out leaves the member null, so a second stop that gets the lock during
    // the wait finds no thread to stop.
    std::shared_ptr<boost::thread> thread = std::move(controlThread);
    thread->interrupt();
    // The interruption reaches the thread in its sleep only; one that is waiting for
    // the lock gets it now, sees the new epoch and ends at once.
    guard.unlock();
    // A cycle can spend about 2 + 2 seconds in server calls and 5 more waiting for the stream
    // thread, plus the time of the slots.
    if (!thread->try_join_for(boost::chrono::seconds(20)))
        std::fprintf(stderr, "GrpcMainObjectSingleton::Stop: control thread did not exit in 20s\n");
    guard.lock();
    releaseThread(thread);
}

void GrpcMainObjectSingleton::disconnect(const std::string &reason)
{
    OstrelCore::CMutexLockRW guard(&lock);
    guard.lock();
    disconnectLocked(reason);
}

// Needs the engine lock, under which the slots run too. It also cleans up after a failed attempt,
// when the state is still Disconnected; slots then hear nothing.
void GrpcMainObjectSingleton::disconnectLocked(const std::string &reason)
{
    if (state != Disconnected) {
        connectorLog("disconnected from " + currentIp + ": " + reason);
        disconnectedSignal(currentIp, reason);
    }
    // Comes before the wait, so a stream thread that outlasts the 5 seconds still finds live()
    // false and raises no further tags.
    ++*liveEpoch;
    if (stream)
        stream->cancel();
    if (streamThread) {
        // A tag slot runs on the stream thread and may call disconnect; the thread must not wait
        // for itself.
        if (streamThread->joinable() && streamThread->get_id() != boost::this_thread::get_id())
            streamThread->try_join_for(boost::chrono::seconds(5));
        releaseThread(streamThread);
    }
    // The thread holds its own reference to the share, so a detached one can go on using it.
    stream.reset();
    connection.reset();
    state = Disconnected;
}

bool GrpcMainObjectSingleton::connectTo(const std::string &ip)
{
    // The cursor moves on before the attempt, whatever its outcome. With A and B in the list, A is
    // tried first, then B after A fails or is lost, then A again.
    if (ipCursor != ipList.end()) {
        ++ipCursor;
        if (ipCursor == ipList.end())
            ipCursor = ipList.begin();
    }
    currentIp = ip;
    const std::string target = ip + ":" + std::to_string(port);
    connection = std::make_unique<Connection>();
    // Creating a channel does not wait for a connection; GetVersion below is the first call that
    // shows whether the server answers.
    connection->channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
    connection->tagSyncStub = proto::TagSyncService::NewStub(connection->channel);
    connection->managerStub = proto::VelmarManagerService::NewStub(connection->channel);

    grpc::ClientContext versionContext;
    versionContext.set_deadline(deadlineIn(2));
    proto::GetVersionResponse version;
    grpc::Status status = connection->managerStub->GetVersion(&versionContext, proto::GetVersionRequest(), &version);
    if (!status.ok()) {
        connectorLog("connect attempt " + target + " FAILED: GetVersion " + connectorLogSafe(statusText(status)));
        return false;
    }
    serverVersion = version.version();
    // Version "2.1" with build date "May 5" becomes "2.1 (May 5)"; an empty date or one equal to
    // the version adds nothing.
    if (!version.build_date().empty() && version.build_date() != version.version())
        serverVersion += " (" + version.build_date() + ")";

    // Read once, so the check and the log text agree even if the setting changes meanwhile.
    const bool master = masterOnly;
    if (master) {
        grpc::ClientContext redundanceContext;
        redundanceContext.set_deadline(deadlineIn(2));
        proto::RedundanceStatusReply redundance;
        status = connection->tagSyncStub->GetRedundanceStatus(&redundanceContext, proto::RedundanceStatusRequest(),
                                                              &redundance);
        if (!status.ok()) {
            connectorLog("connect attempt " + target + " FAILED: GetRedundanceStatus "
                         + connectorLogSafe(statusText(status)));
            return false;
        }
        // Handled like a failed attempt: controlCycle drops the connection and tries the next
        // address after its pause.
        if (!redundance.is_master()) {
            connectorLog("connect attempt " + target + " SKIPPED: server is not master (Velmar "
                         + connectorLogSafe(serverVersion) + ")");
            return false;
        }
    }
    connectorLog("connected to " + target + " (Velmar " + connectorLogSafe(serverVersion) + (master ? ", master)" : ")"));
    return true;
}

// One failed or late answer is enough to return false; there is no retry, and controlCycle then
// disconnects and moves on to the next address.
bool GrpcMainObjectSingleton::checkConnection()
{
    if (!connection || !connection->managerStub)
        return false;
    grpc::ClientContext versionContext;
    versionContext.set_deadline(deadlineIn(2));
    proto::GetVersionResponse version;
    if (!connection->managerStub->GetVersion(&versionContext, proto::GetVersionRequest(), &version).ok())
        return false;
    if (!masterOnly)
        return true;
    // A ClientContext serves a single call, so the second request needs a new one.
    grpc::ClientContext redundanceContext;
    redundanceContext.set_deadline(deadlineIn(2));
    proto::RedundanceStatusReply redundance;
    if (!connection->tagSyncStub->GetRedundanceStatus(&redundanceContext, proto::RedundanceStatusRequest(), &redundance)
             .ok())
        return false;
    return redundance.is_master();
}

void GrpcMainObjectSingleton::controlCycle(std::uint64_t epoch)
{
    for (;;) {
        OstrelCore::CMutexLockRW guard(&lock);
        // Held for the whole cycle, so Stop, SetTags and the setters that lock can wait as long as
        // its server calls and slots take.
        guard.lock();
        // Stop may have given up on this thread while it waited for the lock
        if (stopRequested || epoch != controlEpoch)
            return;
        try {
            if (state == Disconnected && ipCursor != ipList.end()) {
                const std::string ip = *ipCursor;
                bool accepted = connectTo(ip);
                if (accepted) {
                    // Set before the slots are asked, so that if one refuses, disconnectLocked
                    // raises the disconnect signal and the slots that had accepted hear of it. The
                    // stream is already open by then: tags can arrive while connect slots still
                    // run.
                    state = Connected;
                    startStreamWorker();
                    accepted = connectedSignal(currentIp);
                }
                if (!accepted)
                    disconnectLocked(ReasonConnectFailed);
            } else if (state == Connected && !checkConnection()) {
                disconnectLocked(ReasonLost);
            }
            if (boost::this_thread::interruption_requested()) {
                disconnectLocked(ReasonConnectionError);
                return;
            }
        } catch (const boost::thread_interrupted &) {
            // This handler must stay ahead of the catch-all, which would take the interruption for
            // an error and keep the loop going.
            return;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "GrpcMainObjectSingleton::controlCycle exception: %s\n", e.what());
            try {
                // An exception, for example from a slot, costs the connection but not the thread.
                // The inner try is there because the disconnect slots run here and may throw as
                // well.
                disconnectLocked(ReasonInternal);
            } catch (...) {
            }
        } catch (...) {
            std::fprintf(stderr, "GrpcMainObjectSingleton::controlCycle unknown exception\n");
            try {
                disconnectLocked(ReasonInternal);
            } catch (...) {
            }
        }
        guard.unlock();
        try {
            // Sleeps without the lock so that other callers get their turn. An interruption cuts
            // the sleep short.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(500));
        } catch (const boost::thread_interrupted &) {
            return;
        }
    }
}

void GrpcMainObjectSingleton::startStreamWorker()
{
    if (!connection || !connection->tagSyncStub)
        return;
    auto share = std::make_shared<StreamShare>();
    share->channel = connection->channel;
    share->stub = proto::TagSyncService::NewStub(share->channel);
    share->liveEpoch = liveEpoch;
    // On a new engine the first connection gets epoch 1, its disconnect raises the counter to 2
    // and the next connection gets 3, so no two shares have the same epoch.
    share->epoch = ++*liveEpoch;
    share->tags = &tagsSignal;
    stream = share;
    // The lambda copies the shared pointer, which keeps the share alive after the engine resets
    // its own.
    streamThread = std::make_shared<boost::thread>([share] { streamWorkerLoop(share); });
}

void GrpcMainObjectSingleton::streamWorkerLoop(std::shared_ptr<StreamShare> share)
{
    auto unpublish = [&share] {
        std::lock_guard<std::mutex> guard(share->mutex);
        share->context = nullptr;
    };
    try {
        while (share->live()) {
            grpc::ClientContext context;
            {
                std::lock_guard<std::mutex> guard(share->mutex);
                // Tested again under the mutex: a cancel that came after live() found no context
                // to cancel, and the stream would open regardless.
                if (share->stop)
                    break;
                share->context = &context;
            }
            proto::SubscribeTagsRequest request;
            // Asked for on every reopening, not only on the first, since values may have changed
            // while no stream was open.
            request.set_send_initial_values(true);
            request.set_update_interval_ms(100);
            std::unique_ptr<grpc::ClientReader<proto::TagsUpdate>> reader = share->stub->SubscribeTags(&context, request);
            proto::TagsUpdate update;
            // Read blocks until an update arrives or the call ends; TryCancel from another thread
            // makes it return false.
            while (share->live() && reader->Read(&update)) {
                std::vector<Velmar::TTag> batch;
                batch.reserve(std::size_t(update.tags_size()));
                for (const proto::TagValue &tag : update.tags())
                    batch.push_back(VelmarEngine::fromTagValue(tag));
                // The connection may have ended while Read was waiting or the batch was being
                // built, hence the second test. Updates without tags raise no signal.
                if (!batch.empty() && share->live())
                    (*share->tags)(batch);
            }
            // The context is a local of this pass, so its pointer is withdrawn before the pass
            // ends and destroys it.
            unpublish();
            // a reader that stopped early would otherwise wait for the server's end
            context.TryCancel();
            // The status is not used: the stream is reopened whatever ended it, and the control
            // thread's check decides whether the connection is lost.
            reader->Finish();
            std::unique_lock<std::mutex> guard(share->mutex);
            // Keeps half a second between reopenings; cancel ends the wait early, and the
            // predicate ignores spurious wake-ups.
            if (share->wake.wait_for(guard, std::chrono::milliseconds(500), [&share] { return share->stop.load(); }))
                break;
        }
    } catch (const std::exception &e) {
        unpublish();
        std::fprintf(stderr, "GrpcMainObjectSingleton::streamWorkerLoop exception: %s\n", e.what());
    } catch (...) {
        unpublish();
        std::fprintf(stderr, "GrpcMainObjectSingleton::streamWorkerLoop unknown exception\n");
    }
}

bool GrpcMainObjectSingleton::SetTags(const std::vector<Velmar::TTag> &tags, std::string &error)
{
    error.clear();
    // Nothing to send counts as success, even without a connection.
    if (tags.empty())
        return true;
    std::shared_ptr<grpc::Channel> channel;
    std::string ip;
    {
        // The lock covers only the copies. The shared channel stays valid if the engine
        // disconnects during the call, and the control thread is not held up by it.
        OstrelCore::CMutexLockRW guard(&lock);
        guard.lock();
        if (state != Connected || !connection || !connection->channel) {
            error = "not connected to Velmar";
            connectorLog("SetTags FAILED: " + error);
            return false;
        }
        channel = connection->channel;
        ip = currentIp;
    }
    std::unique_ptr<proto::TagSyncService::Stub> stub = proto::TagSyncService::NewStub(channel);
    proto::SetTagsRequest request;
    std::string list;
    std::string text;
    for (const Velmar::TTag &tag : tags) {
        VelmarEngine::toTagValue(tag, *request.add_tags(), &text);
        if (!list.empty())
            list += ',';
        // Tags with Unique 7 and 8 are listed as "7=...,8=...", each with the text toTagValue
        // produced.
        list += std::to_string(tag.Unique) + "=" + text;
    }
    list = connectorLogSafe(list);

    grpc::ClientContext context;
    context.set_deadline(deadlineIn(5));
    proto::SetTagsResponse response;
    const grpc::Status status = stub->SetTags(&context, request, &response);
    // A write can fail in two ways: the call itself fails, or it succeeds and the server's
    // response reports failure, which is handled further down.
    if (!status.ok()) {
        error = statusText(status);
        connectorLog("SetTags [" + list + "] to " + ip + " FAILED: " + connectorLogSafe(error));
        return false;
    }
    if (response.success()) {
        connectorLog("SetTags [" + list + "] to " + ip + " OK");
        return true;
    }
    // The caller gets the server's text unchanged; only the logged copy is escaped. "denied" with
    // failed ids 7 and 9 becomes "denied (failed unique: 7,9)".
    error = response.error_message();
    if (response.failed_unique_ids_size() > 0) {
        error += " (failed unique: ";
        for (int i = 0; i < response.failed_unique_ids_size(); ++i) {
            if (i > 0)
                error += ',';
            error += std::to_string(response.failed_unique_ids(i));
        }
        error += ')';
    }
    connectorLog("SetTags [" + list + "] to " + ip + " FAILED: " + connectorLogSafe(error));
    return false;
}

#ifdef VELMAR_ENGINE_TEST_RESET
void GrpcMainObjectSingleton::resetForTests()
{
    {
        OstrelCore::CMutexLockRW guard(&lock);
        guard.lock();
        // Stops before clearing, because the disconnect still reports currentIp. The epochs are
        // not reset, so a thread left from an earlier scenario stays outdated.
        stopLocked(guard);
        ipList.clear();
        ipCursor = ipList.end();
        port = 50051;
        userCount = 0;
        currentIp.clear();
        serverVersion.clear();
    }
    masterOnly = false;
    connectedSignal.disconnect_all_slots();
    disconnectedSignal.disconnect_all_slots();
    tagsSignal.disconnect_all_slots();
}
#endif
