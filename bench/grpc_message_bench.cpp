// Message stream from the Python fake runtime server in flood mode: pre-serialised DELTA events
// over N uids, round after round, as fast as the reader takes them for S seconds, read by a plain
// blocking gRPC reader (no maps, no Qt); the fake's count must arrive whole and the last event
// must be the one the count implies.
//   build/bench/grpc_message_bench [--uids 10000] [--seconds 10]

#include "GrpcBench.h"

#include "LIBS/idl/Generated/messages.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>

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

QStringList floodArgs(const Options& o)
{
    return {QStringLiteral("--flood-messages"), QString::number(o.uids),
            QStringLiteral("--flood-seconds"), QString::number(o.seconds)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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

    const bool met = raw.events == rawSent.events && raw.lastRight;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
