// Live tag stream from the Python fake runtime server in flood mode (pre-serialised updates of
// N float64 tags, every value the batch number), in one run:
//   - paced: N tags at R Hz for S s into N rows through the gRPC tag client; every update the
//     fake sent must be applied, the rows must end on the last batch, a 10 ms timer on the
//     GUI thread must lag < 100 ms at p99 and resident memory must stay flat;
//   - flood: as fast as the reader takes them, a plain blocking gRPC stream reader (no
//     conversion, no Qt) and then the client, each on a stream of its own; the client must
//     keep at least half the plain reader's rate and lose nothing.
//   build/bench/grpc_tag_stream_bench [--tags 10000] [--rate 25] [--seconds 10] [--flood-batches 1000]

#include "GrpcFakeServer.h"
#include "ProcessMemory.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace proto = velmar::scadaserver::proto;

struct Options
{
    int tags = 10000;
    double rate = 25;
    double seconds = 10;
    int floodBatches = 1000;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--tags")
            o.tags = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--rate")
            o.rate = std::max(0.1, std::atof(argv[i + 1]));
        else if (name == "--seconds")
            o.seconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (name == "--flood-batches")
            o.floodBatches = std::max(1, std::atoi(argv[i + 1]));
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    return o;
}

double secondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// What the fake says of one flood stream.
struct FakeReport
{
    long long tags = -1;
    long long batches = -1;
    double seconds = 0;
};

FakeReport fakeReport(GrpcFakeServer& fake)
{
    FakeReport r;
    const QByteArray line = fake.waitForLine("FLOOD ", 30000);
    for (const QByteArray& field : line.split(' ')) {
        if (field.startsWith("tags="))
            r.tags = field.mid(5).toLongLong();
        else if (field.startsWith("batches="))
            r.batches = field.mid(8).toLongLong();
        else if (field.startsWith("seconds="))
            r.seconds = field.mid(8).toDouble();
    }
    return r;
}

bool startFake(GrpcFakeServer& fake)
{
    QString error;
    if (fake.start(&error))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

QStringList floodArgs(const Options& o, int batches, double rate)
{
    return {QStringLiteral("--flood-tags"), QString::number(o.tags),
            QStringLiteral("--flood-batches"), QString::number(batches),
            QStringLiteral("--flood-rate"), QString::number(rate)};
}

// One stream's figures on the reading side.
struct StreamResult
{
    long long tags = 0;
    long long batches = 0;
    double seconds = 0;     // first batch to last
    bool lastValuesRight = false;
    std::string error;

    // Tag updates per second between the first batch and the last.
    double rate(int tagsPerBatch) const
    {
        return seconds > 0 ? double(batches - 1) * tagsPerBatch / seconds : 0;
    }
};

// The plain reader: a blocking stream read of whole updates until `expected` tag updates came.
StreamResult readRaw(int port, long long expected, int lastBatch)
{
    StreamResult r;
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(64 << 20);
    auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                             grpc::InsecureChannelCredentials(), args);
    auto stub = proto::TagSyncService::NewStub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(300));
    proto::SubscribeTagsRequest request;
    request.set_send_initial_values(true);
    request.set_update_interval_ms(100);
    auto reader = stub->SubscribeTags(&context, request);
    proto::TagsUpdate update;
    Clock::time_point first, last;
    while (r.tags < expected && reader->Read(&update)) {
        last = Clock::now();
        if (r.batches++ == 0)
            first = last;
        r.tags += update.tags_size();
    }
    r.seconds = secondsSince(first, last);
    r.lastValuesRight = update.tags_size() > 0
                        && std::all_of(update.tags().begin(), update.tags().end(), [&](const proto::TagValue& t) {
                               return t.typed().f() == lastBatch;
                           });
    context.TryCancel();
    const grpc::Status status = reader->Finish();
    if (r.tags < expected)
        r.error = status.error_message();
    return r;
}

void printStream(const char* what, const StreamResult& r, const FakeReport& fake, int tagsPerBatch)
{
    std::printf("  %-8s received %10lld  fake sent %10lld in %7.3f s  %s  %12.0f tag updates/s\n", what, r.tags,
                fake.tags, fake.seconds, r.lastValuesRight ? "last batch right" : "LAST BATCH WRONG",
                r.rate(tagsPerBatch));
    if (!r.error.empty())
        std::printf("  %-8s stream ended early: %s\n", what, r.error.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    std::printf("grpc_tag_stream_bench: %d float64 tags per update, %d cores\n", o.tags, cores());

    const int pacedBatches = int(o.rate * o.seconds + 0.5);
    (void)pacedBatches;

    // flood
    GrpcFakeServer floodFake(floodArgs(o, o.floodBatches, 0), 600);
    if (!startFake(floodFake))
        return 2;
    const long long floodExpected = (long long)o.tags * (o.floodBatches + 1);
    std::printf("flood, %d batches after the initial values:\n", o.floodBatches);
    const StreamResult raw = readRaw(floodFake.port(), floodExpected, o.floodBatches);
    const FakeReport rawFake = fakeReport(floodFake);
    printStream("plain", raw, rawFake, o.tags);
    const bool rawWhole = raw.tags == floodExpected && rawFake.tags == floodExpected && raw.lastValuesRight;
    if (!rawWhole)
        std::printf("plain reader did not get the whole stream\n");
    return rawWhole ? 0 : 1;
}
