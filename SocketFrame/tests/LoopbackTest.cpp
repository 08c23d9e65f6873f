// A client handler and a frame service talking over 127.0.0.1 on a free port.

#include "AbstractChannel.h"
#include "LogCapture.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"
#include "TestFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace Velmar;
using namespace sftest;
using namespace std::chrono_literals;

namespace {

// Polls cond on the calling thread every 5 ms until it holds or limit runs out. The last call
// after the loop catches a change that came during the final sleep. No lock is held here, so a
// cond that reads data shared with a handler thread must lock for itself.
template <typename F>
bool waitFor(F cond, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

// Service side: echoes each frame back unchanged.
class EchoWorker : public SocketFrameHandlerTemplate<TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    // Copies only seq and payload, so a label set by the sender does not come back. The true
    // result asks for reply to be sent; Client below returns false because it has nothing to
    // answer.
    bool onMessage(TestFrame &received, TestFrame &reply) override
    {
        reply.seq = received.seq;
        reply.payload = received.payload;
        return true;
    }
};

class EchoService : public SocketFrameService
{
public:
    EchoService(SocketFrameSettings *settings, std::uint16_t port)
        : SocketFrameService(settings, port)
    {
    }
    // Stops the service here and not in a base destructor: once this body has ended, the object is
    // no longer an EchoService and a call to createHandler() from a running service would not
    // reach the override.
    ~EchoService() override { stop(); }
    // Gives the caller a new worker. Each worker holds the same settings pointer as the service,
    // so the settings object must outlive them all.
    SocketFrameHandler *createHandler() override { return new EchoWorker(m_settings); }
};

// Client side: keeps what comes back and the connection reports.
class Client : public SocketFrameHandlerTemplate<TestFrame>
{
public:
    // Installs the callback before any thread runs. It captures this and records each report with
    // its time, so the order and spacing of connects and disconnects can be checked afterwards.
    explicit Client(SocketFrameSettings *settings)
        : SocketFrameHandlerTemplate(settings)
    {
        onConnectionChanged = [this](bool connected, SocketFrameHandler *, std::uint32_t) {
            std::lock_guard<std::mutex> g(lock);
            reports.emplace_back(connected, std::chrono::steady_clock::now());
        };
    }
    // Ends the thread first, because onMessage() and the connection callback use lock, received_
    // and reports, which are destroyed right after this body.
    ~Client() override { stopThread(); }

    bool onMessage(TestFrame &received, TestFrame &) override
    {
        std::lock_guard<std::mutex> g(lock);
        received_.emplace_back(received.seq, std::vector<char>(received.payload.begin(), received.payload.end()));
        return false;
    }
    std::size_t receivedCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return received_.size();
    }
    // Looks at the latest report only, and is false before the first one. A short drop followed by
    // a reconnect can go unseen here; reportCount() counts over the whole history instead.
    bool connected()
    {
        std::lock_guard<std::mutex> g(lock);
        return !reports.empty() && reports.back().first;
    }
    int reportCount(bool connected)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto &r : reports)
            n += r.first == connected;
        return n;
    }

    // Guards received_ and reports. It is not recursive: a test that holds it to read the vectors
    // directly must not call receivedCount(), connected() or reportCount() in that scope.
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, std::vector<char>>> received_;
    std::vector<std::pair<bool, std::chrono::steady_clock::time_point>> reports;
};

// Settings with the protocol features switched on and short times: 1 ms between cycles, 300 ms
// before a retry and 200 ms between line tests. Tests change single values in their own copy.
SocketFrameSettings allSwitchesOn()
{
    SocketFrameSettings s;
    s.ackEnabled = true;
    s.lineTestEnabled = true;
    s.splitLarge = true;
    s.helloEnabled = true;
    s.typedMessages = true;
    s.handlerPause.usec = 1000;
    s.servicePause.usec = 1000;
    s.retryPause.usec = 300000;
    s.lineTestIntervalMs = 200;
    return s;
}

// Runs one echo service and makes clients for it. Members are destroyed in reverse order, so
// service goes before the logs and settings its threads use. Clients are locals declared after the
// fixture in each test, so they go before all of this.
struct Fixture
{

    // The service already runs when this returns, so its settings have to be final in s. Those of
    // the clients can still be changed through clientSettings until newClient() is called. Port 0
    // lets the system pick a free port.
    explicit Fixture(SocketFrameSettings s, std::uint16_t port = 0)
        : settings(s)
        , clientSettings(s)
        , serviceLog("svc")
        , clientLog("cli")
    {
        startService(port);
    }
    // Also used to start a second service on a known port. The assertion needs a function
    // returning void, and when it fails it leaves only this function: port keeps its old value and
    // the calling test goes on.
    void startService(std::uint16_t p)
    {
        service.reset(new EchoService(&settings, p));
        service->setLogContext(&serviceLog.context);
        service->start();
        // The service starts listening on its own thread and reports port 0 until then, so the
        // port can be read only after this wait.
        ASSERT_TRUE(waitFor([&] { return service->listeningPort() != 0; }, 5s));
        port = service->listeningPort();
    }
    // Sets the log and the target before the thread starts. The port is taken at the time of the
    // call, so a client made before a service restart finds the new service only if that one uses
    // the same port.
    std::unique_ptr<Client> newClient()
    {
        auto c = std::make_unique<Client>(&clientSettings);
        c->setLogContext(&clientLog.context);
        c->connectClient("127.0.0.1", port, 2000, false);
        c->startThread();
        return c;
    }

    SocketFrameSettings settings;       // the service's
    SocketFrameSettings clientSettings; // the clients'
    CapturedLog serviceLog;
    CapturedLog clientLog;
    std::unique_ptr<EchoService> service;
    std::uint16_t port = 0;
};

} // namespace

TEST(Loopback, LargeFrameCrossesInPartsWithinTheWindow)
{
    Fixture f(allSwitchesOn());
    auto client = f.newClient();
    ASSERT_TRUE(waitFor([&] { return client->connected(); }, 5s));

    auto *big = new TestFrame;
    big->seq = 1;
    big->label = 3;
    big->payload = patternBytes(1 << 20, 11);
    // Copied before queueFrame(), since the frame is handed over there and must not be touched by
    // the test afterwards.
    const std::vector<char> sent = big->payload;
    auto *small = new TestFrame;
    small->seq = 2;
    small->payload = patternBytes(64, 12);
    const std::vector<char> sentSmall = small->payload;
    ASSERT_TRUE(client->queueFrame(big, true, true));
    ASSERT_TRUE(client->queueFrame(small, false, true));

    ASSERT_TRUE(waitFor([&] { return client->receivedCount() >= 2; }, 15s));
    {
        std::lock_guard<std::mutex> g(client->lock);
        ASSERT_EQ(client->received_.size(), 2u);
        EXPECT_EQ(client->received_[0].first, 1u);
        EXPECT_TRUE(client->received_[0].second == sent) << "the 1 MiB frame arrived equal";
        EXPECT_EQ(client->received_[1].first, 2u);
        EXPECT_TRUE(client->received_[1].second == sentSmall);
    }
    // The big frame was queued under label 3; with its echo back, nothing under that label may
    // still be counted as waiting.
    EXPECT_EQ(client->getLabelQueueCount(3), 0);

    // Each side saw the other's hello: 8192 * 0.8.
    EXPECT_EQ(client->ackWindow, 6553u);
    // A part message is 1 kind byte + 20 header bytes + at most partSize bytes.
    const std::uint32_t oneMessage = 1 + 20 + f.settings.partSize;
    // A value above zero shows that unacknowledged bytes were counted at all. The upper bound
    // allows one message beyond the window, as a message begun just below the limit may carry the
    // count past it.
    EXPECT_GT(client->maxUnacked, 0u);
    EXPECT_LE(client->maxUnacked, client->ackWindow + oneMessage);
    int workers = 0;
    f.service->forEachWorker([&](SocketFrameHandler &w) {
        ++workers;
        EXPECT_EQ(w.ackWindow, 6553u);
        EXPECT_GT(w.maxUnacked, 0u);
        EXPECT_LE(w.maxUnacked, w.ackWindow + oneMessage);
        // Each part counts as a message of its own, so the worker must have taken at least 1 MiB
        // divided by the part size. Sending the frame whole would stay far below that.
        EXPECT_GE(w.okMessages, (1u << 20) / f.settings.partSize);
    });
    EXPECT_EQ(workers, 1);
    EXPECT_TRUE(f.serviceLog.capture->has("Recieved buffer size = 8192, _MaxS=6553", 5));
    EXPECT_TRUE(f.clientLog.capture->has("Recieved buffer size = 8192, _MaxS=6553", 5));
}

TEST(Loopback, ServiceKilledMidStreamClientReconnectsAfterRetryPause)
{
    Fixture f(allSwitchesOn());
    auto client = f.newClient();
    ASSERT_TRUE(waitFor([&] { return client->connected(); }, 5s));
    // 40 frames of 64 KiB make 2.5 MiB each way, enough that traffic is still under way when the
    // service goes after the first echo.
    for (std::uint32_t i = 0; i < 40; ++i) {
        auto *frame = new TestFrame;
        frame->seq = i;
        frame->payload = patternBytes(64 * 1024, i);
        client->queueFrame(frame, false, true);
    }
    ASSERT_TRUE(waitFor([&] { return client->receivedCount() >= 1; }, 10s));
    const std::uint16_t port = f.port;
    f.service.reset();

    const std::string message = "read/write Messages return false, waiting.127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(waitFor([&] { return f.clientLog.capture->has(message, 3); }, 5s));
    // Taken after the log line was seen by polling, so a little of the retry pause has already
    // passed. That is why the check below asks for 250 ms and not the full 300.
    const auto failedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return client->reportCount(false) >= 1; }, 5s));

    f.startService(port);
    // The first connected report came from the initial connection, so the second one is the
    // reconnect, and its time is the last entry in reports.
    ASSERT_TRUE(waitFor([&] { return client->reportCount(true) >= 2; }, 5s));
    std::chrono::steady_clock::time_point reconnectedAt;
    {
        std::lock_guard<std::mutex> g(client->lock);
        reconnectedAt = client->reports.back().second;
    }
    EXPECT_GE(reconnectedAt - failedAt, 250ms) << "the retry pause (300 ms) comes first";
    EXPECT_TRUE(waitFor([&] { return f.service->workerCount() == 1; }, 5s));
}

TEST(Loopback, ThreeClientsGetNumberedWorkers)
{
    Fixture f(allSwitchesOn());
    auto a = f.newClient();
    auto b = f.newClient();
    auto c = f.newClient();
    ASSERT_TRUE(waitFor([&] { return f.service->workerCount() == 3; }, 10s));
    std::set<std::string> names;
    f.service->forEachWorker([&](SocketFrameHandler &w) {
        ASSERT_NE(w.logContext(), nullptr);
        names.insert(w.logContext()->name());
        EXPECT_EQ(w.role, SocketFrameHandler::RoleWorker);
    });
    // The set compares names without regard to the order in which the workers are visited. A
    // number given twice would leave fewer than three entries.
    EXPECT_EQ(names, (std::set<std::string>{"MH_0 Addr=0", "MH_1 Addr=1", "MH_2 Addr=2"}));
    EXPECT_EQ(f.serviceLog.capture->count("MessageService::quant() adding new worker ", 7), 3);

    // A client that goes away is removed at a later step.
    b.reset();
    EXPECT_TRUE(waitFor([&] { return f.service->workerCount() == 2; }, 5s));
    EXPECT_TRUE(f.serviceLog.capture->has("MessageService::quant() erasing unactive worker ", 7));
}

TEST(Loopback, IdleClientIsDropped)
{
    SocketFrameSettings s = allSwitchesOn();
    s.lineTestEnabled = false; // line tests would keep the connection alive
    s.idleTimeoutMs = 300;
    Fixture f(s);
    // Works although the service is already running, because the clients have their own settings
    // copy and none has been made yet.
    f.clientSettings.idleTimeoutMs = 0; // only the worker watches for silence
    auto client = f.newClient();
    ASSERT_TRUE(waitFor([&] { return client->connected(); }, 5s));
    auto *frame = new TestFrame;
    frame->seq = 5;
    client->queueFrame(frame, false, true);
    ASSERT_TRUE(waitFor([&] { return client->receivedCount() == 1; }, 5s));
    const auto lastTraffic = std::chrono::steady_clock::now();

    // The worker hears nothing more after the frame and drops the connection.
    ASSERT_TRUE(waitFor([&] { return client->reportCount(false) >= 1; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - lastTraffic, 250ms);
    // The worker closed its channel itself and the service then removed it.
    EXPECT_TRUE(f.serviceLog.capture->has("MH_0 Addr=0: disconnecting...", 7));
    EXPECT_TRUE(waitFor([&] {
        return f.serviceLog.capture->has("MessageService::quant() erasing unactive worker ", 7);
    }, 5s));
}

TEST(Loopback, InitialFramesGoFirstOnlyWhenTheCallbackSaysSo)
{
    for (bool send : {true, false}) {
        SocketFrameSettings s = allSwitchesOn();
        // The callback fills the list in both runs and only its result differs, so the second run
        // shows that filled frames are held back on false. send is captured by value because the
        // settings are copied into the fixture.
        s.initialFrames = [send](std::list<SocketFrame *> &frames) {
            for (std::uint32_t seq : {100u, 101u}) {
                auto *f = new TestFrame;
                f->seq = seq;
                frames.push_back(f);
            }
            return send;
        };
        Fixture f(s);
        auto client = f.newClient();
        ASSERT_TRUE(waitFor([&] { return client->connected(); }, 5s));
        auto *frame = new TestFrame;
        frame->seq = 1;
        client->queueFrame(frame, false, true);
        ASSERT_TRUE(waitFor([&] { return client->receivedCount() >= (send ? 3u : 1u); }, 5s));
        // The wait above ends as soon as enough frames are in. This pause gives a surplus frame
        // time to arrive, so that the exact comparison below would notice it.
        std::this_thread::sleep_for(50ms);
        std::vector<std::uint32_t> seqs;
        {
            std::lock_guard<std::mutex> g(client->lock);
            for (const auto &r : client->received_)
                seqs.push_back(r.first);
        }
        EXPECT_EQ(seqs, send ? (std::vector<std::uint32_t>{100, 101, 1}) : (std::vector<std::uint32_t>{1}));
    }
}

TEST(Loopback, PortInUseIsReportedOnce)
{
    Fixture first(allSwitchesOn());
    SocketFrameSettings s = allSwitchesOn();
    CapturedLog log("second");
    EchoService second(&s, first.port);
    second.setLogContext(&log.context);
    second.start();
    const std::string text = "Failed to listen on *:" + std::to_string(first.port);
    ASSERT_TRUE(waitFor([&] { return log.capture->has(text, 3); }, 5s));
    std::this_thread::sleep_for(100ms); // many more steps at a 1 ms pause
    EXPECT_EQ(log.capture->count(text, 3), 1);
    EXPECT_EQ(second.listeningPort(), 0);
}

// With waitForInput a worker waits for input instead of sleeping its pause
// away: round trips take far less than one pause.
TEST(Loopback, WaitForInputAnswersWithoutWaitingOutThePause)
{
    SocketFrameSettings s;
    // A pause of 3 s makes a single slept cycle stand out in the timing. The client keeps a 1 ms
    // pause without waiting for input, so any long delay comes from the worker.
    s.handlerPause.usec = 3000000;
    s.waitForInput = true;
    Fixture f(s);
    f.clientSettings.handlerPause.usec = 1000;
    f.clientSettings.waitForInput = false;
    auto client = f.newClient();
    auto send = [&](std::uint32_t seq) {
        auto *frame = new TestFrame;
        frame->seq = seq;
        client->queueFrame(frame, false, true);
    };
    // The first cycle of the worker, before its channel is connected, still sleeps.
    send(1);
    ASSERT_TRUE(waitFor([&] { return client->receivedCount() == 1; }, 15s));
    const auto start = std::chrono::steady_clock::now();
    // One frame is under way at a time and seq 1 is already back, so the count received equals seq
    // after each echo: 2 after the first pass, 6 after the last.
    for (std::uint32_t seq = 2; seq <= 6; ++seq) {
        send(seq);
        ASSERT_TRUE(waitFor([&] { return client->receivedCount() == seq; }, 15s));
    }
    // Five round trips must fit in less than one 3 s pause; sleeping out even one of them would
    // break the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}
