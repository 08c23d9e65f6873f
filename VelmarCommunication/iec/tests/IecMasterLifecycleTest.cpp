// Settings, teardown and thread behaviour of the IEC 104 test master.

#include "IecStation.h"
#include "IecTestSupport.h"

#include <CEchoSlave.h>
#include <CMaster104.h>

#include <QElapsedTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A record without an "event" string gives an empty text and simply does not match.
bool isEvent(const QJsonObject &r, const char *event)
{
    return r.value(QStringLiteral("event")).toString() == QLatin1String(event);
}

// A listener on 127.0.0.1 whose accept queue is full: further connects hang.
class FullListener
{
public:
    // Nothing ever accepts here. With a backlog of 0 the first clients fill the queue, and a later
    // connect gets no answer until its own timeout.
    FullListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the kernel choose a free one; getsockname then writes it into the
        // same structure, which the clients below use as their target.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // The sockets are non-blocking because a blocking connect would hang this constructor as
        // soon as the queue is full.
        for (int i = 0; i < 4; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(c, F_SETFL, O_NONBLOCK);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
            // Kept open until the destructor, since the pending connections are what keeps the
            // queue full.
            m_clients.push_back(c);
        }
    }
    ~FullListener()
    {
        for (int c : m_clients)
            ::close(c);
        ::close(m_fd);
    }
    int port = 0;

private:
    int m_fd = -1;
    std::vector<int> m_clients;
};

} // namespace

TEST(IecMasterSettings, SequenceModulusFromMaxId)
{
    // A usable max_id gives max_id + 1, so 100 gives 101 and 2, the smallest taken here, gives 3.
    // A missing, too small, too large or non-numeric value falls back to 32768 and is logged. The
    // logged flag tells 32767 from 40000, which end in the same modulus.
    struct Case
    {
        QVariant maxId;
        int modulus;
        bool logged;
    } cases[] = {
        {QVariant(), 32768, true},      {QVariant(32767), 32768, false}, {QVariant(100), 101, false},
        {QVariant(2), 3, false},        {QVariant(1), 32768, true},      {QVariant(0), 32768, true},
        {QVariant(40000), 32768, true}, {QVariant("x"), 32768, true},    {QVariant("7"), 8, false},
    };
    for (const Case &c : cases) {
        // A fresh capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        CapturedLog log("settings", 4);
        QMap<QString, QVariant> s;
        // An invalid variant stands for a missing key, so nothing is put in the map.
        if (c.maxId.isValid())
            s[QStringLiteral("max_id")] = c.maxId;
        EXPECT_EQ(IEC104MasterProtocol::sequenceModulus(s, &log.context), c.modulus) << c.maxId.toString().toStdString();
        EXPECT_EQ(log.capture->contains("max_id", 4), c.logged) << c.maxId.toString().toStdString();
    }
}

TEST(IecMasterLifecycle, EmptySettingsDoNothing)
{
    IEC104MasterProtocol m;
    m.connectToDevice();
    // Without settings no master is created, and the two calls that follow have to cope with its
    // absence.
    EXPECT_EQ(m.master(), nullptr);
    m.sendTelecontrol(1, QStringLiteral("TC_SC_NA"), true, 0);
    m.deleteObjects();
}

TEST(IecMasterLifecycle, DeleteObjectsReturnsQuicklyDuringConnectAndReadWait)
{
    FullListener hanging;
    IecStation station({});
    ASSERT_TRUE(station.started());
    // The two places where the loop thread can be blocked when teardown starts: inside a connect
    // that gets no answer, and waiting for data on an open link.
    struct Case
    {
        const char *name;
        int port;
        bool connected;
    } cases[] = {{"a 30 s connect", hanging.port, false}, {"the read wait of a quiet line", station.port(), true}};
    for (const Case &c : cases) {
        // Declared before the master, because the direct slot writes it for as long as the master
        // lives. It latches: a later "down" does not clear an earlier "up".
        std::atomic<bool> up{false};
        IEC104MasterProtocol m;
        auto settings = masterSettings(c.port);
        // Far above the 1500 ms limit below, so a quick return cannot come from the connect timing
        // out by itself.
        settings[QStringLiteral("connection_timeout")] = 30.0;
        m.setSettings(settings);
        m.setInterrogationPeriod(100);
        QObject::connect(&m, &IEC104MasterProtocol::connectionState, &m, [&](bool s) { up = up || s; },
                         Qt::DirectConnection);
        m.connectToDevice();
        if (c.connected) {
            ASSERT_TRUE(waitUntil([&] { return m.endPoint()->isStarted(); })) << c.name;
        } else {
            // Give the connect time to be under way.
            waitUntil([&] { return up.load(); }, 600);
            EXPECT_FALSE(up) << "the full listener accepted the connection";
        }
        QElapsedTimer t;
        t.start();
        m.deleteObjects();
        EXPECT_LT(t.elapsed(), 1500) << c.name;
        EXPECT_EQ(m.master(), nullptr);
    }
}

// More commands than k: the rest waits for the acknowledgement instead of
// being refused; a link error drops what is still queued.
TEST(IecMasterLifecycle, CommandBurstWaitsForTheWindow)
{
    IecStation station({QStringLiteral("--no-ack")});
    auto settings = masterSettings(station.port());
    // This is k: of the four commands two may be unacknowledged on the line, and the other two
    // have to stay queued.
    settings[QStringLiteral("acknowledgement_fail_id")] = 2;
    // The station never acknowledges, so after one second the master gives up the link, and that
    // drops the two queued commands.
    settings[QStringLiteral("acknowledgement_fail_timeout")] = 1.0;
    auto log = boost::make_shared<LogCapture>();
    IEC104MasterProtocol m;
    m.setSettings(settings);
    m.setInterrogationPeriod(100);
    m.connectToDevice();
    m.logContext()->setLevel(3);
    m.logContext()->setPlugin(log);
    ASSERT_TRUE(waitUntil([&] { return m.endPoint() && m.endPoint()->isStarted(); }));
    for (int i = 0; i < 4; ++i)
        m.sendTelecontrol(10 + i, QStringLiteral("TC_SC_NA"), true, 0);
    EXPECT_EQ(station.waitFor([](const QJsonObject &r) { return IecStation::rxType(r) == 45; }, 2).size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return log->contains("No acknowledgement recieved"); }));
    // This text would mean that a command beyond the window was tried and refused instead of
    // waiting.
    EXPECT_FALSE(log->contains("Send attempt failed"));
    // Waiting for the second connection gives dropped commands a chance to show up on the new
    // link; the count of type 45 must still be 2 after it.
    EXPECT_GE(station.waitFor([](const QJsonObject &r) { return isEvent(r, "connected"); }, 2).size(), 2u);
    EXPECT_EQ(m.endPoint()->queuedCommands(), 0);
    EXPECT_EQ(station.countOf([](const QJsonObject &r) { return IecStation::rxType(r) == 45; }), 2);
}

// A send that fails while the queue drains reports a link error, and that
// drops the queue: the drain must not hold the queue's lock then.
TEST(IecMasterLifecycle, SendFailureDuringDrainDoesNotDeadlock)
{
    iec::iec104::CMaster104::Settings s;
    s.address = "127.0.0.1";
    iec::iec104::CMaster104 master(s);
    master.loop.Stop(); // the waits after the link error return at once
    IEC104MasterProtocol owner;
    CEchoSlave slave(&owner, &master, 1, master.library, false);
    // There is no link that could confirm the start of data transfer, so the state is set by hand
    // to let the drain try a write.
    slave.NotifyTransmissionState(true);
    // Two commands, so that one is still queued when the write of the first fails and the link
    // error has something to drop.
    slave.Telecontrol(5, QStringLiteral("TC_SC_NA"), true, 0);
    slave.Telecontrol(6, QStringLiteral("TC_SC_NA"), true, 0);
    // Shared with the thread by value, because a blocked thread is detached and may outlive this
    // function.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread drain([&slave, done] {
        slave.sendTC(); // no connection: the write fails
        *done = true;
    });
    const bool finished = waitUntil([&] { return done->load(); }, 5000);
    if (!finished) {
        // Joining a blocked thread would hang the test run, and destroying a joinable std::thread
        // terminates the process.
        drain.detach();
        FAIL() << "the drain is blocked on its own queue lock";
    }
    drain.join();
    EXPECT_EQ(master.physical->state(), iec::CPhysicalLayer::LinkError);
    EXPECT_EQ(slave.queuedCommands(), 0);
}

// Connect, commands and disconnect from the GUI thread while the loop runs
// (run under ThreadSanitizer as well).
TEST(IecMasterLifecycle, ConnectCommandDisconnectCycles)
{
    IecStation station({QStringLiteral("--stream"), QStringLiteral("type=13 ioa=1 objects=3 rate=500 count=0")});
    QMap<int, int> map{{1, 0}, {2, 1}, {3, 2}};
    RowSink rows(3, map);
    IEC104MasterProtocol m;
    m.setSettings(masterSettings(station.port()));
    m.setDataInterface(&rows);
    m.setInterrogationPeriod(1);
    std::atomic<int> values{0};
    QObject::connect(&m, &IEC104MasterProtocol::asduRecieved, &m, [&](int, QVariant, bool, QString) { ++values; },
                     Qt::DirectConnection);
    for (int cycle = 0; cycle < 4; ++cycle) {
        // The counter runs on over all cycles, so each one measures from its own start.
        const int before = values;
        // The station serves one master at a time: it has to see the last one go.
        ASSERT_TRUE(waitUntil([&] {
            // Both counts are zero before the first cycle, so that one starts at once.
            return station.countOf([](const QJsonObject &r) { return isEvent(r, "closed"); })
                   == station.countOf([](const QJsonObject &r) { return isEvent(r, "connected"); });
        }));
        m.connectToDevice();
        // Sent without waiting for the link, so the commands may have to queue until data transfer
        // is started.
        for (int i = 0; i < 20; ++i)
            m.sendTelecontrol(100 + i, QStringLiteral("TC_SE_NC"), i * 0.5, 0);
        ASSERT_TRUE(waitUntil([&] { return values > before + 30; })) << cycle;
        // The queue must be empty before the disconnect, or commands could be lost and the total
        // of 4 x 20 = 80 at the end would not be reached.
        ASSERT_TRUE(waitUntil([&] { return m.endPoint()->queuedCommands() == 0; })) << cycle;
        // Cycles 0 and 2 pass true, 1 and 3 pass false, so both ways of disconnecting are followed
        // by a teardown and a new connect.
        m.disconnectFromDevice(cycle % 2 == 0);
        m.deleteObjects();
    }
    EXPECT_GT(rows.changeCount(), 0);
    EXPECT_GE(station.countOf([](const QJsonObject &r) { return IecStation::rxType(r) == 50; }), 80);
}

TEST(IecMasterLifecycle, SecondEndApplicationDoesNotRebind)
{
    iec::iec104::CMaster104::Settings s;
    s.address = "127.0.0.1";
    iec::iec104::CMaster104 master(s);
    IEC104MasterProtocol owner;
    // The first one built on a master registers itself there and in its three layers. The second
    // must leave all four pointers alone, or the callbacks would move to it.
    CEchoSlave first(&owner, &master, 1, master.library, false);
    CEchoSlave second(&owner, &master, 1, master.library, false);
    EXPECT_EQ(master.endApplication, &first);
    EXPECT_EQ(master.physical->endApplication, &first);
    EXPECT_EQ(master.channel->endApplication, &first);
    EXPECT_EQ(master.application->endApplication, &first);
}
