// IEC 104 test master and protocol data buffer under a controlled station's
// spontaneous streams, with the Qt event loop running:
//   build/bench/iec104_bench [--seconds 20] [--rate 10000] [--max-asdus 300000] [--rows 10000]
//       [--loop-timeout 0.001] [--max-loop-timeout 0]
//
// The C station (iec104_twin) pushes M_ME_NC single, M_ME_NC SQ=1 x 10 and
// M_ME_TF SQ=0 x 10, together --rate ASDUs per second. Every element
// carries its stream's counter, so the bench proves that each ASDU arrived
// decoded and in order; the station's log gives each ASDU's send time and
// the acknowledgements it received. Then a max-rate run of the same streams
// against the twin's own controlling-station loop.

#include "BenchOptions.h"
#include "DataProtocolWrap.h"
#include "LiveTableFixture.h"
#include "TagsListOwner.h"

#include <IEC104MasterProtocol.h>

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One stream the station is told to send: ASDU type, first object address, elements per ASDU and
// the SQ bit. The same four values build the station's arguments, map received addresses back to a
// stream and recognise its frames in the station's log, so a change here reaches all three.
struct Stream {
    int type;
    int ioa;
    int objects;
    int sq;
};

// M_ME_NC single, M_ME_NC SQ=1 x 10, M_ME_TF SQ=0 x 10.
const Stream kStreams[] = {{13, 1, 1, 0}, {13, 1000, 10, 1}, {36, 2000, 10, 0}};
// Must equal the length of kStreams: it bounds the loops over that table, sizes the per-stream
// arrays and divides the total rate and ASDU count among the streams.
constexpr int kStreamCount = 3;
constexpr int kW = 8; // the master's w: acknowledgement_id of iec104MasterSettings

// Wall time rather than a monotonic clock, because these times are subtracted from the send times
// that another process, the station, wrote to its log.
double wallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Nearest-rank percentile on a sorted copy, so the caller's order is kept. For 200 values and p =
// 0.99 the index is int(0.99 * 199 + 0.5) = 197. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The stream an address belongs to and the element's place in its ASDU.
bool locate(int address, int& stream, int& offset)
{
    // The address ranges are half-open and do not overlap: 1, 1000 to 1009 and 2000 to 2009.
    // Address 2004 gives stream 2, offset 4; an address outside them returns false and leaves both
    // outputs untouched.
    for (int s = 0; s < kStreamCount; ++s)
        if (address >= kStreams[s].ioa && address < kStreams[s].ioa + kStreams[s].objects) {
            stream = s;
            offset = address - kStreams[s].ioa;
            return true;
        }
    return false;
}

// Stands in for the application's window: it hands the models to the buffer and records each row
// write with its time. The pointers are not owned, and wrap must be set before the first
// valueChanged, which dereferences it.
class BenchOwner : public TagsListOwner
{
public:
    TagListModel* tags = nullptr;
    MessageListModel* messages = nullptr;
    DataProtocolWrap* wrap = nullptr;
    // Row written: (row, value, wall time).
    struct Write {
        int row;
        double value;
        double at;
    };
    std::vector<Write> writes;

    TagListModel* tagListModel() const override { return tags; }
    MessageListModel* messageListModel() const override { return messages; }
    // Reads the value back from the device table instead of trusting the notification, so a
    // recorded write shows what the row really holds. The time is taken after that read.
    void valueChanged(int row, int) override
    {
        const QVariant value =
            wrap->deviceTable()->row(row)->valueByName(QStringLiteral("protocol_104_value")).toVariant();
        writes.push_back({row, value.toDouble(), wallNow()});
    }
    void setLoadLabel(const QString&, const QString&) override {}
    void setUpdateLabel(const QString&) override {}
    void repaintTagView() override {}
};

// Checks every decoded element on the master's loop thread.
struct Checker {
    std::mutex lock;
    // Last value seen at each address; an address that is absent has not reported yet.
    std::map<int, double> last;
    long elements[kStreamCount] = {0, 0, 0};
    long outOfOrder = 0;
    long foreign = 0;
    double firstAt = 0;
    double lastAt = 0;
    // Atomic so that the waiting loop in runThroughMaster can look at it without taking the lock.
    std::atomic<long> total{0};

    void take(int address, const QVariant& value)
    {
        std::lock_guard<std::mutex> guard(lock);
        int stream = 0;
        int offset = 0;
        // An address outside the streams is counted apart and touches neither the order check nor
        // the totals.
        if (!locate(address, stream, offset)) {
            ++foreign;
            return;
        }
        const double v = value.toDouble();
        auto it = last.find(address);
        // An element's first value must be its offset, and each later one grows by the stream's
        // elements per ASDU. Address 1003 therefore has to deliver 3, 13, 23 and so on; a lost,
        // repeated or swapped ASDU breaks the step.
        const double expected = it == last.end() ? offset : it->second + kStreams[stream].objects;
        if (v != expected)
            ++outOfOrder;
        // Stored even after a mismatch, so that one gap counts once per element. If 33 follows 13,
        // that is one error, and the 43 after it is in order again.
        last[address] = v;
        ++elements[stream];
        const double now = wallNow();
        // total is raised only at the end of this method, so it is still 0 for the first accepted
        // element, and that one sets the start of the rate measurement.
        if (total == 0)
            firstAt = now;
        lastAt = now;
        ++total;
    }
    // Converts elements to ASDUs stream by stream, and the integer division leaves out an ASDU
    // still arriving: 25 elements of a 10-element stream count as 2.
    long asdus() const
    {
        long n = 0;
        for (int s = 0; s < kStreamCount; ++s)
            n += elements[s] / kStreams[s].objects;
        return n;
    }
};

// What the station's own log says of a run. In sent, a time of 0 means that no send was logged for
// that index.
struct StationLog {
    // Send time of each ASDU of each stream, by ASDU index.
    std::vector<double> sent[kStreamCount];
    long iFrames = 0;
    long sFrames = 0;
    int largestAckStep = 0;
    QStringList errors;
};

// Parses the log as one JSON object per line. A file that cannot be opened gives an empty log, and
// then no write can be matched to a send time.
StationLog readStationLog(const QString& path)
{
    StationLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    // -1 means no S frame yet; the first one only sets the base for the steps that follow.
    int lastNr = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        const QString event = r.value(QStringLiteral("event")).toString();
        // The master disconnects before the station is stopped, so "peer closed" is the normal end
        // of a run; any other reason for closing is kept as an error.
        if (event == QLatin1String("error") || (event == QLatin1String("closed")
                                                 && r.value(QStringLiteral("reason")).toString() != QLatin1String("peer closed")))
            log.errors.append(r.value(QStringLiteral("reason")).toString());
        const QString frame = r.value(QStringLiteral("frame")).toString();
        if (event == QLatin1String("rx") && frame == QLatin1String("S")) {
            const int nr = r.value(QStringLiteral("nr")).toInt();
            // Sequence numbers are 15 bits wide and wrap at 32768. From 32764 to 4 the step is (4
            // - 32764 + 32768) % 32768 = 8, not a negative number.
            if (lastNr >= 0)
                log.largestAckStep = std::max(log.largestAckStep, (nr - lastNr + 32768) % 32768);
            lastNr = nr;
            ++log.sFrames;
        }
        if (event != QLatin1String("tx") || frame != QLatin1String("I") || !r.contains(QStringLiteral("first")))
            continue;
        ++log.iFrames;
        const QByteArray apdu = QByteArray::fromHex(r.value(QStringLiteral("hex")).toString().toLatin1());
        // The fixed part of a frame is 15 bytes: 6 of control information, 6 of ASDU header and 3
        // of the first object address. Anything shorter cannot be indexed below.
        if (apdu.size() < 15)
            continue;
        const int type = quint8(apdu[6]);
        // The top bit of the qualifier byte is SQ; the lower seven hold the number of objects.
        const int sq = quint8(apdu[7]) >> 7;
        // The object address is little-endian: bytes E8 03 00 give 232 + 3 * 256 = 1000.
        const int ioa = quint8(apdu[12]) | quint8(apdu[13]) << 8 | quint8(apdu[14]) << 16;
        for (int s = 0; s < kStreamCount; ++s)
            if (kStreams[s].type == type && kStreams[s].sq == sq && kStreams[s].ioa == ioa) {
                // "first" is the counter of the ASDU's first element, so dividing by the elements
                // per ASDU gives its index: 120 in a 10-element stream is ASDU 12.
                const long index = long(r.value(QStringLiteral("first")).toDouble()) / kStreams[s].objects;
                // Grows the list up to this index; skipped places hold 0, which the latency
                // calculation passes over.
                if (long(log.sent[s].size()) <= index)
                    log.sent[s].resize(index + 1, 0);
                log.sent[s][index] = r.value(QStringLiteral("t")).toDouble();
            }
    }
    return log;
}

// Owns one station process. The destructor stops it, so an early return from a run leaves no
// station behind.
struct Twin {
    QProcess process;
    int port = 0;

    bool start(const QString& program, const QStringList& streams, const QString& log)
    {
        // Port 0 lets the system pick a free port; the station prints the one it got, and start
        // reads it from there.
        QStringList args{QStringLiteral("station"), QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--once"), QStringLiteral("--log"), log};
        for (const QString& s : streams)
            args << QStringLiteral("--stream") << s;
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Output may come in pieces, so it is gathered until a whole line is there, for about 10
        // seconds at most.
        while (!out.contains('\n') && timer.elapsed() < 10000) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        // The port is the text after the last colon. Text that is not a number converts to 0,
        // which makes start report failure.
        port = out.mid(out.lastIndexOf(':') + 1).trimmed().toInt();
        return port > 0;
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asks first and kills only after 5 seconds. Both paths wait for the process, because the
        // caller reads its log next.
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ~Twin() { stop(); }
};

// Splits the rate and the count evenly over the streams. A rate of 0 is passed on as 0 and is what
// the max-rate runs use.
QStringList streamSpecs(double rate, long asdus)
{
    QStringList specs;
    for (int s = 0; s < kStreamCount; ++s)
        specs << QStringLiteral("type=%1,ioa=%2,objects=%3,sq=%4,rate=%5,count=%6")
                     .arg(kStreams[s].type)
                     .arg(kStreams[s].ioa)
                     .arg(kStreams[s].objects)
                     .arg(kStreams[s].sq)
                     .arg(rate / kStreamCount)
                     .arg(asdus / kStreamCount);
    return specs;
}

struct RunResult {
    bool ok = false;
    long asdus = 0;
    long expectedAsdus = 0;
    long outOfOrder = 0;
    double rate = 0;
    std::vector<double> latencyMs;
    std::vector<double> lagMs;
    StationLog station;
    QStringList masterErrors;
    long writes = 0;
};

// One run of the streams through the master and the buffer into the table.
RunResult runThroughMaster(const QString& twin, const QString& dir, double rate, long asdus, int rows,
                           double timeLimit, double loopTimeout)
{
    RunResult result;
    // Rounded down the way streamSpecs rounds each stream's count: 200000 becomes 66666 * 3 =
    // 199998. Without this the run would wait for ASDUs that are not sent.
    result.expectedAsdus = asdus / kStreamCount * kStreamCount;
    UniqueIdPool pool;
    TagListModel tags(true, &pool);
    MessageListModel messages(&pool);
    addTagRows(tags, rows);
    messages.deviceTable()->insertRow(-1);
    BenchOwner owner;
    owner.tags = &tags;
    owner.messages = &messages;
    DataProtocolWrap wrap(&owner, 0);
    // The owner and the buffer point at each other, so this link can only be made once both exist,
    // and it has to be there before any row write is reported.
    owner.wrap = &wrap;
    wrap.tableChanged();
    // The stream addresses on rows spread over the table.
    std::map<int, int> addressOfRow;
    {
        QMutexLocker lock(&wrap.mutex);
        int index = 0;
        for (const Stream& s : kStreams)
            for (int o = 0; o < s.objects; ++o, ++index) {
                // With 10000 rows the 21 addresses land on 13, 480, 947 and so on up to 9353, all
                // different. The reverse map holds one address per row, so two addresses on one
                // row would leave only the later one for the latency calculation.
                const int row = int((long(index) * 467 + 13) % rows);
                wrap.rowByAddress.insert(s.ioa + o, row);
                addressOfRow[row] = s.ioa + o;
            }
    }

    // Counts runs across calls, so that each run reads its own log and not that of an earlier one.
    static int run = 0;
    const QString log = dir + QStringLiteral("/station-%1.jsonl").arg(++run);
    Twin station;
    if (!station.start(twin, streamSpecs(rate, asdus), log)) {
        std::fprintf(stderr, "the C station did not start\n");
        return result;
    }

    Checker checker;
    IEC104MasterProtocol master;
    // A direct connection runs the check on the emitting thread, as each element is decoded. A
    // queued one would go through the event loop and add its delays to the measured rate. This is
    // also why Checker takes a lock.
    QObject::connect(&master, &IEC104MasterProtocol::asduRecieved, &master,
                     [&checker](int address, QVariant value, bool, QString) { checker.take(address, value); },
                     Qt::DirectConnection);
    std::mutex logLock;
    QObject::connect(&master, &IEC104MasterProtocol::logMessage, &master,
                     [&](QString text) {
                         // The first letter is left out so that "Error" and "error" both match.
                         // One matching message is enough to fail the run.
                         if (text.contains(QLatin1String("rror")) || text.contains(QLatin1String("roken"))
                             || text.contains(QLatin1String("cknowledgement"))) {
                             std::lock_guard<std::mutex> guard(logLock);
                             result.masterErrors.append(text);
                         }
                     },
                     Qt::DirectConnection);
    master.setSettings(iec104MasterSettings(station.port, loopTimeout));
    master.setDataInterface(&wrap);
    master.setInterrogationPeriod(0);

    // Event-loop lag: how late a 10 ms timer fires.
    QElapsedTimer lagClock;
    lagClock.start();
    qint64 lastTick = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = lagClock.nsecsElapsed();
        // The first tick only sets the base. After that the lag is the gap less the 10 ms period:
        // 13.5 ms between ticks is a lag of 3.5 ms, and a tick that comes early counts as 0.
        if (lastTick)
            result.lagMs.push_back(std::max<qint64>(0, now - lastTick - 10000000) / 1e6);
        lastTick = now;
    });
    probe.start(10);

    master.connectToDevice();
    QElapsedTimer clock;
    clock.start();
    // Ends when all expected ASDUs are in or the time limit passes; a run cut short then fails on
    // its count. The test of total makes the loop wait for a first element even if the expected
    // count is 0.
    while (checker.total.load() == 0 || checker.asdus() < result.expectedAsdus) {
        if (clock.elapsed() > timeLimit * 1000)
            break;
        // The wait has to keep handling events, since the lag probe fires from this same loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The last rows reach the table.
    QElapsedTimer drain;
    drain.start();
    // Runs for more than 400 ms even if nothing is pending at first sight, and stops after 3
    // seconds if writes remain.
    while (drain.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (wrap.pendingWrites() == 0 && drain.elapsed() > 400)
            break;
    }
    probe.stop();
    // The order matters: disconnecting first lets the station log a close by its peer, and
    // stopping it next means its log is finished before it is read.
    master.disconnectFromDevice(false);
    station.stop();

    {
        std::lock_guard<std::mutex> guard(checker.lock);
        result.asdus = checker.asdus();
        result.outOfOrder = checker.outOfOrder;
        // n ASDUs span n - 1 intervals, so 11 of them in one second are 10 per second. With no
        // time between first and last the rate stays 0.
        if (checker.lastAt > checker.firstAt)
            result.rate = double(result.asdus - 1) / (checker.lastAt - checker.firstAt);
    }
    result.station = readStationLog(log);
    for (const BenchOwner::Write& w : owner.writes) {
        const auto it = addressOfRow.find(w.row);
        int stream = 0;
        int offset = 0;
        if (it == addressOfRow.end() || !locate(it->second, stream, offset))
            continue;
        // Turns a written value back into its ASDU: 123 at address 1003 has offset 3, and (123 -
        // 3) / 10 = 12. The write is then compared with the send time of ASDU 12 in that stream.
        const long index = (long(w.value) - offset) / kStreams[stream].objects;
        // A write without a logged send time, such as a value from before the stream began, gives
        // no latency sample.
        if (index < 0 || index >= long(result.station.sent[stream].size()) || result.station.sent[stream][index] == 0)
            continue;
        result.latencyMs.push_back((w.at - result.station.sent[stream][index]) * 1000);
    }
    result.writes = long(owner.writes.size());
    // A paced run holds its rate: a master that acknowledges too slowly
    // holds the station back at its k window.
    const bool paced = rate <= 0 || result.rate >= 0.95 * rate;
    // Every condition has to hold. At 10000 ASDU/s a paced run must reach 9500, while a run with
    // rate 0 has no such floor; an acknowledgement step may be as large as w but not larger.
    result.ok = result.asdus == result.expectedAsdus && result.outOfOrder == 0 && result.station.errors.isEmpty()
                && result.masterErrors.isEmpty() && result.station.largestAckStep <= kW && paced;
    return result;
}

// The yardstick for the max-rate run: the same streams, count and w, but received by the twin's
// own master. Returns 0 if either process fails to do its part, and main then takes the ratio as 0
// and reports failure.
double twinMasterRate(const QString& twin, const QString& dir, long asdus)
{
    Twin station;
    if (!station.start(twin, streamSpecs(0, asdus), dir + QStringLiteral("/station-twin.jsonl")))
        return 0;
    QProcess master;
    master.start(twin, {QStringLiteral("master"), QStringLiteral("--port"), QString::number(station.port),
                        QStringLiteral("--count"), QString::number(asdus / kStreamCount * kStreamCount),
                        QStringLiteral("--w"), QString::number(kW)});
    if (!master.waitForFinished(120000))
        return 0;
    const QByteArray out = master.readAllStandardOutput().trimmed();
    // The summary is the last line of the output. If there is only one line, lastIndexOf gives -1
    // and the whole text is parsed.
    const QJsonObject summary = QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object();
    std::printf("twin master: %s\n", out.constData());
    return summary.value(QStringLiteral("rate")).toDouble();
}

void print(const char* name, const RunResult& r)
{
    std::printf("%s: %s, ASDUs %ld of %ld, out of order %ld, rate %.0f ASDU/s, table writes %ld\n", name,
                r.ok ? "ok" : "FAILED", r.asdus, r.expectedAsdus, r.outOfOrder, r.rate, r.writes);
    std::printf("  station: %ld I frames, %ld S frames received, largest acknowledgement step %d (w = %d), errors: %s\n",
                r.station.iFrames, r.station.sFrames, r.station.largestAckStep, kW,
                r.station.errors.isEmpty() ? "none" : qPrintable(r.station.errors.join(QStringLiteral("; "))));
    std::printf("  master errors: %s\n",
                r.masterErrors.isEmpty() ? "none" : qPrintable(r.masterErrors.mid(0, 5).join(QStringLiteral("; "))));
    std::printf("  send-to-row-write latency: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu writes)\n",
                percentile(r.latencyMs, 0.5), percentile(r.latencyMs, 0.99),
                r.latencyMs.empty() ? 0 : *std::max_element(r.latencyMs.begin(), r.latencyMs.end()),
                r.latencyMs.size());
    std::printf("  event-loop lag: p99 %.1f ms, max %.1f ms (%zu samples)\n", percentile(r.lagMs, 0.99),
                r.lagMs.empty() ? 0 : *std::max_element(r.lagMs.begin(), r.lagMs.end()), r.lagMs.size());
}

// The fallback applies only when the option is absent; text that is not a number converts to 0.
double option(const QStringList& args, const char* name, double fallback)
{
    const QString text = textOption(args, name);
    return text.isNull() ? fallback : text.toDouble();
}

} // namespace

// The master traces every element; a terminal would set the pace.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietDebug);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double seconds = option(args, "seconds", 20);
    const double rate = option(args, "rate", 10000);
    const long maxAsdus = long(option(args, "max-asdus", 300000));
    const int rows = int(option(args, "rows", 10000));
    // The master's loop period in seconds: the meta-definition's default for
    // the paced run, and none (the loop never pauses) for the max-rate run,
    // which is also run with the paced run's period for comparison.
    const double loopTimeout = option(args, "loop-timeout", 0.001);
    const double maxLoopTimeout = option(args, "max-loop-timeout", 0);
    const QString twin = QStringLiteral(IEC104_TWIN);
    // Holds the station logs of all runs and is removed with them when main returns.
    QTemporaryDir dir;

    std::printf("cores online: %d, load: ", QThread::idealThreadCount());
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("%s", load.readAll().constData());
    std::printf("\n");

    std::printf("paced run: %.0f ASDU/s for %.0f s, master loop period %.4f s\n", rate, seconds, loopTimeout);
    // The limit leaves 30 seconds beyond the nominal sending time for connecting and catching up.
    const RunResult paced =
        runThroughMaster(twin, dir.path(), rate, long(rate * seconds), rows, seconds + 30, loopTimeout);
    print("paced run", paced);
    // The runs follow one another, each with a station of its own that is stopped before the next
    // starts, so they do not compete for the processor.
    const RunResult periodic = runThroughMaster(twin, dir.path(), 0, maxAsdus, rows, 120, loopTimeout);
    std::printf("max-rate run, master loop period %.4f s\n", loopTimeout);
    print("max-rate run", periodic);
    const RunResult fast = runThroughMaster(twin, dir.path(), 0, maxAsdus, rows, 120, maxLoopTimeout);
    std::printf("max-rate run, master loop period %.4f s\n", maxLoopTimeout);
    print("max-rate run", fast);
    const double twinRate = twinMasterRate(twin, dir.path(), maxAsdus);
    // Only the run with the max-rate loop period is held against the twin; the other run's ratio
    // is just printed.
    const double ratio = twinRate > 0 ? fast.rate / twinRate : 0;
    std::printf("max rate: master and buffer %.0f ASDU/s (loop period %.4f s: %.0f ASDU/s, ratio %.2f), twin's own "
                "loop %.0f ASDU/s, ratio %.2f (needs >= 0.80)\n",
                fast.rate, loopTimeout, periodic.rate, twinRate > 0 ? periodic.rate / twinRate : 0, twinRate, ratio);
    // Latency is judged on the paced run alone, with a limit of 50 ms at the 99th percentile.
    const bool latencyOk = percentile(paced.latencyMs, 0.99) <= 50;
    std::printf("verdict: paced %s, latency p99 %s, max rate %s\n", paced.ok ? "ok" : "FAILED",
                latencyOk ? "ok" : "FAILED", ratio >= 0.8 ? "ok" : "FAILED");
    // The exit code also needs the periodic max-rate run to be complete and in order, which the
    // verdict line above does not show.
    return paced.ok && periodic.ok && fast.ok && latencyOk && ratio >= 0.8 ? 0 : 1;
}
