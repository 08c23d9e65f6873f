// Live tag stream from the Python fake runtime server in flood mode (pre-serialised updates of
// N float64 tags, every value the batch number), in one run:
//   - paced: N tags at R Hz for S s into N rows through the gRPC tag client; every update the
//     fake sent must be applied, the rows must end on the last batch, a 10 ms timer on the
//     GUI thread must lag < 100 ms at p99 and resident memory must stay flat;
//   - flood: as fast as the reader takes them, a plain blocking gRPC stream reader (no
//     conversion, no Qt) and then the client, each on a stream of its own; the client must
//     keep at least half the plain reader's rate and lose nothing.
//   build/bench/grpc_tag_stream_bench [--tags 10000] [--rate 25] [--seconds 10] [--flood-batches 300]

#include "DataObject.h"
#include "GrpcBench.h"
#include "GrpcTagProtocol.h"
#include "ProcessMemory.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace grpcbench;
namespace proto = velmar::scadaserver::proto;

struct Options
{
    int tags = 10000;
    double rate = 25;
    double seconds = 10;
    int floodBatches = 300;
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
    r.tags = (long long)lineField(line, "tags");
    r.batches = (long long)lineField(line, "batches");
    r.seconds = std::max(0.0, lineField(line, "seconds"));
    return r;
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
    double rate() const { return seconds > 0 ? tags / seconds : 0; }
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

// Rows 1..n of one device table, counting what the client applies.
class CountingRows : public DataInterface
{
public:
    explicit CountingRows(int n)
    {
        rows.reserve(n);
        for (int unique = 1; unique <= n; ++unique) {
            DataObject row;
            row.row = unique - 1;
            row.unique = unique;
            row.owner = this;
            rows.append(row);
            rowByUnique.insert(unique, unique - 1);
        }
    }

    void dataChanged(const DataObject& row) override
    {
        ++applied;
        // the flood sends the tags in unique order: the last one closes a batch
        if (row.unique == rows.size()) {
            batchEnds.push_back(Clock::now());
            if (batchEnds.size() == 1)
                firstBatchKiB = residentKiB();
            if (applied >= expected && done)
                done();
        }
    }

    bool allHold(int batch)
    {
        QMutexLocker lock(&mutex);
        return std::all_of(rows.begin(), rows.end(), [&](const DataObject& row) {
            bool ok = false;
            return row.value.toString().toDouble(&ok) == batch && ok;
        });
    }

    long long applied = 0;
    long long expected = 0;
    std::vector<Clock::time_point> batchEnds;
    long firstBatchKiB = -1;
    std::function<void()> done;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

struct ClientResult : StreamResult
{
    double lagP50 = 0, lagP99 = 0, lagMax = 0;   // ms
    long rssStartKiB = -1, rssEndKiB = -1, rssMaxKiB = -1;
};

// The gRPC tag client on this (the GUI) thread, into n rows, until `expected` tag updates were
// applied or timeoutS passed; a 10 ms timer measures how late the GUI thread serves it.
ClientResult readThroughClient(int port, int n, long long expected, int lastBatch, double timeoutS)
{
    ClientResult r;
    CountingRows rows(n);
    QEventLoop loop;
    rows.expected = expected;
    rows.done = [&] { loop.quit(); };

    std::vector<double> lags;
    lags.reserve(size_t(timeoutS * 100) + 16);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    Clock::time_point previous = Clock::now();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (!rows.batchEnds.empty())
            lags.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - previous).count() - 10));
        previous = now;
    });
    QTimer memory;
    memory.setInterval(1000);
    QObject::connect(&memory, &QTimer::timeout, [&] { r.rssMaxKiB = std::max(r.rssMaxKiB, residentKiB()); });
    QTimer::singleShot(int(timeoutS * 1000), &loop, &QEventLoop::quit);

    GrpcTagProtocol client;
    QObject::connect(&client, &GrpcTagProtocol::errorOccurred,
                     [&](const QString& text) { r.error = text.toStdString(); });
    client.setPort(port);
    client.setDataInterface(&rows);
    probe.start();
    memory.start();
    client.connectSocket(QStringLiteral("127.0.0.1"));
    if (rows.applied < expected)
        loop.exec();
    r.rssEndKiB = residentKiB();
    probe.stop();
    client.disconnectSockets();

    r.tags = rows.applied;
    r.batches = long(rows.batchEnds.size());
    if (!rows.batchEnds.empty())
        r.seconds = secondsSince(rows.batchEnds.front(), rows.batchEnds.back());
    r.lastValuesRight = rows.allHold(lastBatch);
    if (r.tags < expected && r.error.empty())
        r.error = "timed out";
    r.rssStartKiB = rows.firstBatchKiB;
    r.rssMaxKiB = std::max(r.rssMaxKiB, r.rssEndKiB);
    r.lagP50 = percentile(lags, 0.50);
    r.lagP99 = percentile(lags, 0.99);
    r.lagMax = lags.empty() ? 0 : *std::max_element(lags.begin(), lags.end());
    return r;
}

void printStream(const char* what, const StreamResult& r, const FakeReport& fake)
{
    std::printf("  %-8s received %10lld  fake sent %10lld in %7.3f s  %s  %12.0f tag updates/s\n", what, r.tags,
                fake.tags, fake.seconds, r.lastValuesRight ? "last batch right" : "LAST BATCH WRONG", r.rate());
    if (!r.error.empty())
        std::printf("  %-8s stream ended early: %s\n", what, r.error.c_str());
}

void printClient(const ClientResult& r)
{
    std::printf("  %-8s GUI timer lag p50 %.2f ms  p99 %.2f ms  max %.2f ms;  RSS %ld KiB at the first batch,"
                " %ld KiB at the end, %ld KiB at most\n", "", r.lagP50, r.lagP99, r.lagMax, r.rssStartKiB,
                r.rssEndKiB, r.rssMaxKiB);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const Options o = parse(argc, argv);
    std::printf("grpc_tag_stream_bench: %d float64 tags per update, %d cores\n", o.tags, cores());

    // paced
    const int pacedBatches = std::max(1, int(o.rate * o.seconds + 0.5));
    const long long pacedExpected = (long long)o.tags * (pacedBatches + 1);
    GrpcFakeServer pacedFake(floodArgs(o, pacedBatches, o.rate), o.seconds + 120);
    if (!startFake(pacedFake))
        return 2;
    std::printf("paced, %d batches at %g Hz after the initial values:\n", pacedBatches, o.rate);
    const ClientResult paced = readThroughClient(pacedFake.port(), o.tags, pacedExpected, pacedBatches, o.seconds + 30);
    const FakeReport pacedSent = fakeReport(pacedFake);
    printStream("client", paced, pacedSent);
    printClient(paced);
    pacedFake.stop();

    // flood
    GrpcFakeServer floodFake(floodArgs(o, o.floodBatches, 0), 600);
    if (!startFake(floodFake))
        return 2;
    const long long floodExpected = (long long)o.tags * (o.floodBatches + 1);
    std::printf("flood, %d batches after the initial values, one stream after the other:\n", o.floodBatches);
    const StreamResult raw = readRaw(floodFake.port(), floodExpected, o.floodBatches);
    const FakeReport rawSent = fakeReport(floodFake);
    printStream("plain", raw, rawSent);
    const ClientResult flood = readThroughClient(floodFake.port(), o.tags, floodExpected, o.floodBatches, 300);
    const FakeReport floodSent = fakeReport(floodFake);
    printStream("client", flood, floodSent);
    printClient(flood);

    const double offered = o.tags * o.rate;
    const long rssGrowth = paced.rssEndKiB - paced.rssStartKiB;
    const bool pacedWhole = paced.tags == pacedExpected && pacedSent.tags == pacedExpected && paced.lastValuesRight;
    const bool pacedRate = paced.rate() >= offered;
    const bool lagMet = paced.lagP99 < 100;
    const bool rssFlat = paced.rssStartKiB > 0 && rssGrowth <= std::max(16L * 1024, paced.rssStartKiB / 10);
    const bool rawWhole = raw.tags == floodExpected && rawSent.tags == floodExpected && raw.lastValuesRight;
    const bool floodWhole = flood.tags == floodExpected && floodSent.tags == floodExpected && flood.lastValuesRight;
    const double ratio = raw.rate() > 0 ? flood.rate() / raw.rate() : 0;
    std::printf("paced: %s, %.0f tag updates/s applied (target >= %.0f), lag p99 %.2f ms (target < 100),"
                " RSS %+ld KiB (%s)\n", pacedWhole ? "none lost" : "LOSS", paced.rate(), offered, paced.lagP99,
                rssGrowth, rssFlat ? "flat" : "GROWS");
    std::printf("flood: %s, client/plain rate %.2f (target >= 0.50)\n",
                floodWhole && rawWhole ? "none lost" : "LOSS", ratio);
    const bool met = pacedWhole && pacedRate && lagMet && rssFlat && rawWhole && floodWhole && ratio >= 0.5;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
