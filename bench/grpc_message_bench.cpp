// Message stream from the Python fake runtime server in flood mode: pre-serialised DELTA events
// over N uids, round after round, as fast as the reader takes them for S seconds, in one run:
//   - a plain blocking gRPC reader (no maps, no Qt); the fake's count must arrive whole and the
//     last event must be the one the count implies;
//   - the gRPC message client on the GUI thread into N rows, on a stream of its own: it must take
//     at least 0.8 of the plain reader's events/s, after the last flush every row must show the
//     last event sent for its uid, no flush may hold the rows' lock 20 ms or more, and ackAll of
//     the N unacknowledged messages must finish within its deadline with N items at the fake.
//   build/bench/grpc_message_bench [--uids 10000] [--seconds 10]

#include "DataObject.h"
#include "GrpcBench.h"
#include "GrpcMessageProtocol.h"

#include "LIBS/idl/Generated/messages.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace grpcbench;
namespace mp = velmar::messages::proto;

struct Options
{
    int uids = 10000;
    double seconds = 10;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--uids")
            o.uids = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--seconds")
            o.seconds = std::max(0.1, std::atof(argv[i + 1]));
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    return o;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// What the fake says of one flood stream.
struct FakeReport
{
    long long events = -1;
    double seconds = 0;
};

FakeReport fakeReport(GrpcFakeServer& fake, int ms)
{
    const QByteArray line = fake.waitForLine("FLOOD ", ms);
    return {(long long)lineField(line, "events"), std::max(0.0, lineField(line, "seconds"))};
}

// The last event of a flood of `events` over `uids`: its uid and round.
struct LastEvent
{
    int uid = 0;
    long long round = 0;
};

LastEvent lastOf(long long events, int uids)
{
    if (events <= 0)
        return {};
    return {int((events - 1) % uids) + 1, (events - 1) / uids + 1};
}

// One stream's figures on the reading side.
struct StreamResult
{
    long long events = 0;
    double seconds = 0;      // from the call to the last event
    double cpuSeconds = 0;   // of this process, over the same span
    bool lastRight = false;
    std::string error;

    double rate() const { return seconds > 0 ? events / seconds : 0; }
    double cpuPerEventUs() const { return events > 0 ? cpuSeconds * 1e6 / events : 0; }
};

// The plain reader: one event object, a count and the last event; until the fake's count came.
StreamResult readRaw(GrpcFakeServer& fake, const Options& o, FakeReport* sent)
{
    StreamResult r;
    auto stub = mp::MessageService::NewStub(
        grpc::CreateChannel(fake.address(), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    mp::SubscribeRequest request;
    request.set_client_name("grpc_message_bench");
    std::atomic<long long> received{0};
    mp::MessageEvent last;
    Clock::time_point lastAt;
    const Clock::time_point start = Clock::now();
    const double cpuStart = processCpuSeconds();
    auto reader = stub->Subscribe(&context, request);
    std::thread reading([&] {
        long long n = 0;
        while (reader->Read(&last)) {
            lastAt = Clock::now();
            received.store(++n, std::memory_order_release);
        }
    });
    *sent = fakeReport(fake, int(o.seconds * 1000) + 60000);
    // the reader may be behind the fake by what the transport holds
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (received.load(std::memory_order_acquire) < sent->events && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    context.TryCancel();
    reading.join();
    // the wait after the last event costs next to nothing
    const double cpuEnd = processCpuSeconds();
    const grpc::Status status = reader->Finish();
    r.events = received;
    r.seconds = secondsSince(start, lastAt);
    r.cpuSeconds = cpuEnd - cpuStart;
    const LastEvent expected = lastOf(sent->events, o.uids);
    r.lastRight = r.events == sent->events && last.message().uid() == expected.uid
                  && last.message().context_size() == 1
                  && last.message().context(0).value().f() == double(expected.round);
    if (r.events < sent->events)
        r.error = "stream ended at " + std::to_string(r.events) + ": " + status.error_message();
    return r;
}

void printStream(const char* what, const StreamResult& r, const FakeReport& fake)
{
    std::printf("  %-7s received %10lld  fake sent %10lld in %7.3f s (%9.0f/s)  %s  %10.0f events/s"
                "  %.2f us CPU per event\n", what, r.events, fake.events, fake.seconds,
                fake.seconds > 0 ? fake.events / fake.seconds : 0.0,
                r.lastRight ? "last event right" : "LAST EVENT WRONG", r.rate(), r.cpuPerEventUs());
    if (!r.error.empty())
        std::printf("  %-7s %s\n", what, r.error.c_str());
}

// The round of the last event for `uid` in a flood of `events` over `uids`; 0 for none.
long long lastRoundOf(int uid, long long events, int uids)
{
    return events / uids + (uid <= events % uids ? 1 : 0);
}

// Rows 1..n of one message table; times how long each flush holds the lock, from its first row
// to its last (a flush announces its rows in one go on the GUI thread).
class FlushRows : public DataInterface
{
public:
    explicit FlushRows(int n)
    {
        rows.reserve(n);
        for (int uid = 1; uid <= n; ++uid) {
            DataObject row;
            row.row = uid - 1;
            row.unique = uid;
            row.owner = this;
            rows.append(row);
            rowByUnique.insert(uid, uid - 1);
        }
    }

    void dataChanged(const DataObject&) override
    {
        const Clock::time_point now = Clock::now();
        if (!open) {
            open = true;
            first = now;
            // runs once the flush has returned
            QMetaObject::invokeMethod(qApp, [this] { close(); }, Qt::QueuedConnection);
        }
        last = now;
        ++announced;
    }

    // True when every row shows the last event sent for its uid.
    bool allShow(long long events)
    {
        QMutexLocker lock(&mutex);
        const int n = rows.size();
        return std::all_of(rows.begin(), rows.end(), [&](const DataObject& row) {
            const long long round = lastRoundOf(row.unique, events, n);
            if (round == 0)
                return row.quality.isEmpty();
            return row.value.toString() == QStringLiteral("round = ") + QString::number(round)
                   && row.quality == (round % 2 ? QLatin1String("Active") : QLatin1String("Inactive"))
                   && !row.time.isEmpty();
        });
    }

    long long announced = 0;
    int flushes = 0;
    double longestMs = 0;
    long long longestRows = 0;

private:
    void close()
    {
        open = false;
        ++flushes;
        const double ms = std::chrono::duration<double, std::milli>(last - first).count();
        if (ms > longestMs) {
            longestMs = ms;
            longestRows = announced - rowsBefore;
        }
        rowsBefore = announced;
    }

    bool open = false;
    Clock::time_point first, last;
    long long rowsBefore = 0;
};

// The application, timing every timer event of one object: the client's flush tick, whole.
class TimingApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != timed || event->type() != QEvent::Timer)
            return QCoreApplication::notify(receiver, event);
        const Clock::time_point start = Clock::now();
        const bool result = QCoreApplication::notify(receiver, event);
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return result;
    }

    QObject* timed = nullptr;
    double longestMs = 0;
};

struct ClientResult : StreamResult
{
    int flushes = 0;
    double lockMs = 0;        // longest span of a flush's rows
    long long lockRows = 0;   // rows of that flush
    double tickMs = 0;        // longest flush tick, whole
    double ackMs = 0;
    QString ackText;
    long long ackItems = -1, ackAccepted = -1;
};

// The message client on this (the GUI) thread into the rows, until every row shows the last
// event the fake sent; then ackAll.
ClientResult readThroughClient(TimingApp& app, GrpcFakeServer& fake, const Options& o, FakeReport* sent)
{
    ClientResult r;
    FlushRows rows(o.uids);
    GrpcMessageProtocol client;
    client.port = fake.port();
    client.setDataInterface(&rows);
    QObject::connect(&client, &GrpcMessageProtocol::streamEvent, [&](const QString& text) { r.ackText = text; });
    app.timed = client.findChild<QTimer*>();

    QEventLoop loop;
    Clock::time_point doneAt;
    QTimer poll;
    poll.setInterval(10);
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(int(o.seconds) + 120);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sent->events < 0) {
            *sent = fakeReport(fake, 0);
        } else {
            // the stream's tail, without waiting for the next tick
            client.flushChanges();
            if (rows.allShow(sent->events)) {
                doneAt = Clock::now();
                r.lastRight = true;
                loop.quit();
            }
        }
        if (Clock::now() > giveUp)
            loop.quit();
    });
    sent->events = -1;
    const Clock::time_point start = Clock::now();
    const double cpuStart = processCpuSeconds();
    client.connectSocket(QStringLiteral("127.0.0.1"));
    poll.start();
    loop.exec();
    poll.stop();
    const double cpuEnd = processCpuSeconds();
    // drain what the last poll posted
    QCoreApplication::processEvents();

    r.events = r.lastRight ? sent->events : 0;
    r.seconds = r.lastRight ? secondsSince(start, doneAt) : 0;
    r.cpuSeconds = cpuEnd - cpuStart;
    if (!r.lastRight)
        r.error = sent->events < 0 ? "the fake gave no count" : "the rows never showed the last events";
    r.flushes = rows.flushes;
    r.lockMs = rows.longestMs;
    r.lockRows = rows.longestRows;
    r.tickMs = app.longestMs;
    app.timed = nullptr;

    r.ackText.clear();
    const Clock::time_point ackStart = Clock::now();
    client.ackAll();
    r.ackMs = std::chrono::duration<double, std::milli>(Clock::now() - ackStart).count();
    const QByteArray ack = fake.waitForLine("ACK ", 10000);
    r.ackItems = (long long)lineField(ack, "items");
    r.ackAccepted = (long long)lineField(ack, "accepted");
    client.disconnectSockets();
    return r;
}

QStringList floodArgs(const Options& o)
{
    return {QStringLiteral("--flood-messages"), QString::number(o.uids),
            QStringLiteral("--flood-seconds"), QString::number(o.seconds)};
}

} // namespace

int main(int argc, char** argv)
{
    TimingApp app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const Options o = parse(argc, argv);
    std::printf("grpc_message_bench: DELTA events over %d uids for %g s per stream, %d cores\n", o.uids,
                o.seconds, cores());

    GrpcFakeServer rawFake(floodArgs(o), o.seconds + 120);
    if (!startFake(rawFake))
        return 2;
    FakeReport rawSent;
    const StreamResult raw = readRaw(rawFake, o, &rawSent);
    printStream("plain", raw, rawSent);
    rawFake.stop();

    GrpcFakeServer clientFake(floodArgs(o), o.seconds + 120);
    if (!startFake(clientFake))
        return 2;
    FakeReport clientSent;
    const ClientResult client = readThroughClient(app, clientFake, o, &clientSent);
    printStream("client", client, clientSent);
    std::printf("  %-7s %d flushes; longest holds the rows' lock %.2f ms (%lld rows), longest tick %.2f ms\n", "",
                client.flushes, client.lockMs, client.lockRows, client.tickMs);
    std::printf("  %-7s ackAll %.0f ms: \"%s\"; fake counted %lld items, %lld accepted\n", "", client.ackMs,
                client.ackText.toUtf8().constData(), client.ackItems, client.ackAccepted);
    clientFake.stop();

    const double ratio = raw.rate() > 0 ? client.rate() / raw.rate() : 0;
    const long long ackExpected = std::min<long long>(o.uids, clientSent.events);
    const QString ackText = QStringLiteral("Квитирование: отправлено %1, принято %1, отклонено 0").arg(ackExpected);
    const bool rawWhole = raw.events == rawSent.events && raw.lastRight;
    const bool ackMet = client.ackText == ackText && client.ackMs < 5000 && client.ackItems == ackExpected
                        && client.ackAccepted == ackExpected;
    std::printf("client/plain rate %.2f (target >= 0.80), CPU per event %.2f (client/plain);"
                " rows %s; lock %.2f ms (target < 20); ackAll %s\n", ratio,
                raw.cpuPerEventUs() > 0 ? client.cpuPerEventUs() / raw.cpuPerEventUs() : 0.0,
                client.lastRight ? "right" : "WRONG", client.lockMs, ackMet ? "right" : "WRONG");
    const bool met = rawWhole && client.lastRight && ratio >= 0.8 && client.lockMs < 20 && ackMet;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
