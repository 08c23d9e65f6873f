// The live tag list under a flood, side by side in one run:
//   - plain: a Python grpcio client (live_list_client.py) reads the fake runtime server's flood of
//     N distinct float64 tags for S seconds; the number of batches it read sizes the next flood;
//   - buffer: the gRPC tag client into a kind 1 protocol data buffer bound to an N-row tag table
//     shown in a plain table view offscreen (the list's write path without the list);
//   - list: the same flood into the live tag list itself, bound to a controller with the N-row tag
//     table, shown offscreen, "VelmarConnect" checked;
//   each: every tag must end on the last batch, the rows written per second must reach 0.8x the
//   plain client's tag rate, a 10 ms probe timer must lag p99 <= 50 ms and max <= 250 ms;
//   - producers: two threads push R updates/s in all (over the N tags) into a kind 1 buffer for
//     S seconds; the rows pending in the buffer must stay within the distinct tags, resident
//     memory flat, and the table must end on every tag's last value. The flush intervals are
//     reported.
//   build/bench/live_list_bench [--tags 100000] [--seconds 10] [--rate 100000]
//                               [--only plain,buffer,list,producers] [--batches 35 (without plain)]

#include "BenchOptions.h"
#include "DataObject.h"
#include "DataProtocolWrap.h"
#include "GrpcBench.h"
#include "GrpcTagProtocol.h"
#include "LiveListBenchFixture.h"
#include "PrivateNetwork.h"
#include "ProcessMemory.h"
#include "TagsListOwner.h"
#include "TagsListWidget.h"
#include "TableViewCSV.h"

#include <ConnectCheckBox.h>

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QMutexLocker>
#include <QProcess>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace grpcbench;

struct Options
{
    int tags = 100000;
    double seconds = 10;
    int rate = 100000;
    // without the plain client's run: the flood's batches after the initial values
    int batches = 35;
    QStringList only;

    bool runs(const char* part) const { return only.isEmpty() || only.contains(QLatin1String(part)); }
};

Options parse(const QStringList& args)
{
    Options o;
    o.tags = countOption(args, "tags", o.tags);
    o.seconds = std::max(0.5, textOption(args, "seconds", QStringLiteral("10")).toDouble());
    o.rate = countOption(args, "rate", o.rate);
    o.batches = countOption(args, "batches", o.batches);
    const QString only = textOption(args, "only");
    if (!only.isEmpty())
        o.only = only.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return o;
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// How late a 10 ms timer on the GUI thread fires, while it runs.
class LagProbe
{
public:
    LagProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const double lag = std::max(0.0, msBetween(m_previous, now) - 10);
            if (m_lags.empty() || lag > max())
                m_worstAt = msBetween(m_started, m_previous);
            m_lags.push_back(lag);
            m_previous = now;
        });
    }
    void start()
    {
        m_lags.clear();
        m_previous = m_started = Clock::now();
        m_timer.start();
    }
    // When the worst lag began, in ms since the start.
    double worstAt() const { return m_worstAt; }
    void stop() { m_timer.stop(); }
    double p99() const { return percentile(m_lags, 0.99); }
    double max() const { return m_lags.empty() ? 0 : *std::max_element(m_lags.begin(), m_lags.end()); }
    bool met() const { return !m_lags.empty() && p99() <= 50 && max() <= 250; }

private:
    QTimer m_timer;
    Clock::time_point m_started;
    Clock::time_point m_previous;
    double m_worstAt = 0;
    std::vector<double> m_lags;
};

// ---- plain client ---------------------------------------------------------------------------

struct PlainResult
{
    long long tags = 0;
    long long batches = 0;
    double seconds = 0;
    bool whole = false;
    double rate() const { return seconds > 0 ? double(tags) / seconds : 0; }
};

bool runPlain(int port, double seconds, PlainResult& r)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(SCADA_PYTHON),
                 {QStringLiteral(LIVE_LIST_CLIENT_PY), QStringLiteral("--target"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--py-path"),
                  QStringLiteral(VELMAR_PROTO_PY_DIR), QStringLiteral("--seconds"), QString::number(seconds)});
    if (!client.waitForFinished(int(seconds * 1000) + 120000)) {
        std::fprintf(stderr, "the Python client did not finish\n");
        client.kill();
        client.waitForFinished();
        return false;
    }
    QByteArray line;
    for (const QByteArray& l : client.readAllStandardOutput().split('\n')) {
        if (l.startsWith("CLIENT "))
            line = l.trimmed();
    }
    if (line.isEmpty()) {
        std::fprintf(stderr, "the Python client gave no report\n");
        return false;
    }
    r.tags = (long long)lineField(line, "tags");
    r.batches = (long long)lineField(line, "batches");
    r.seconds = lineField(line, "seconds");
    r.whole = lineField(line, "whole") == 1 && (long long)lineField(line, "distinct") > 0;
    return true;
}

// ---- the flood into a table -----------------------------------------------------------------

// Counts the paints of a view's viewport and the time they take.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    double ms = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        // the paint itself, timed: the filter sends it on and swallows the original
        m_inside = true;
        const Clock::time_point start = Clock::now();
        QCoreApplication::sendEvent(watched, event);
        ms += msBetween(start, Clock::now());
        m_inside = false;
        ++paints;
        return true;
    }

private:
    bool m_inside = false;
};

// One flood run's figures on the table side.
struct TableResult
{
    long long tags = 0;      // tag updates of the flood, the initial values among them
    long long written = 0;
    double seconds = 0;      // first row written to the last
    bool whole = false;      // every row holds the last batch
    bool shown = false;      // and the view's model shows it
    double lagP99 = 0, lagMax = 0;
    bool lagMet = false;
    long rssMaxKiB = -1;
    int paints = 0;
    double paintMs = 0;
    std::string error;
    double rate() const { return seconds > 0 ? double(written) / seconds : 0; }
};

// Counts the rows written and keeps the time of the first and the last.
struct WriteCounter
{
    long long written = 0;
    Clock::time_point first, last;
    void count()
    {
        last = Clock::now();
        if (written++ == 0)
            first = last;
    }
};

double cellNumber(const DeviceTableRowPtr& row, const QString& column)
{
    bool ok = false;
    const double value = row ? row->valueByName(column).toVariant().toString().toDouble(&ok) : NAN;
    return ok ? value : NAN;
}

// Every row of the table holds `batch` in its gRPC value column.
bool tableHolds(DeviceTable* table, int rows, double batch)
{
    static const QString column = QStringLiteral("tagsync_value");
    if (!table || table->rowCount() != rows)
        return false;
    for (int i = 0; i < rows; ++i) {
        if (cellNumber(table->row(i), column) != batch)
            return false;
    }
    return true;
}

// Every row the view's model shows displays `batch` in the value column (the model's columns are
// the table's).
bool viewShows(QAbstractItemModel* model, int column, int rows, double batch)
{
    if (column < 0 || model->rowCount() != rows)
        return false;
    for (int i = 0; i < rows; ++i) {
        bool ok = false;
        if (model->index(i, column).data(Qt::DisplayRole).toString().toDouble(&ok) != batch || !ok)
            return false;
    }
    return true;
}

// Runs the event loop until every row holds the last batch or the time is up; probes the lag and
// the resident memory meanwhile. `pending` tells whether writes are still on their way.
void waitForLastBatch(TableResult& r, DeviceTable* table, int rows, double lastBatch, double timeoutS,
                      const std::function<bool()>& pending, LagProbe& probe)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(100);
    bool done = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        r.rssMaxKiB = std::max(r.rssMaxKiB, residentKiB());
        // the last row first: the whole scan only once the flood is through
        if (pending() || cellNumber(table->row(rows - 1), QStringLiteral("tagsync_value")) != lastBatch)
            return;
        if (tableHolds(table, rows, lastBatch)) {
            done = true;
            loop.quit();
        }
    });
    QTimer::singleShot(int(timeoutS * 1000), &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    probe.stop();
    r.whole = done;
    if (!done)
        r.error = "timed out before every row held the last batch";
}

// The list's write path without the list: a plain view over the tag model, repainted when the
// buffer asks.
class ViewOwner : public TagsListOwner
{
public:
    ViewOwner(TagListModel* tags, MessageListModel* messages, QTableView* view)
        : m_tags(tags), m_messages(messages), m_view(view) {}
    TagListModel* tagListModel() const override { return m_tags; }
    MessageListModel* messageListModel() const override { return m_messages; }
    void valueChanged(int, int) override { writes.count(); }
    void setLoadLabel(const QString&, const QString&) override {}
    void setUpdateLabel(const QString& text) override
    {
        if (onFlush)
            onFlush(text);
    }
    void repaintTagView() override
    {
        if (m_view)
            m_view->viewport()->update();
    }

    WriteCounter writes;
    std::function<void(const QString&)> onFlush;

private:
    TagListModel* m_tags;
    MessageListModel* m_messages;
    QTableView* m_view;
};

TableResult runBuffer(LiveProject& project, int port, int batches, double timeoutS)
{
    TableResult r;
    QTableView view;
    view.setModel(project.tags());
    view.horizontalHeader()->setStretchLastSection(false);
    view.verticalHeader()->setDefaultSectionSize(18);
    view.resize(1200, 800);
    view.show();
    ViewOwner owner(project.tags(), project.messages(), &view);
    PaintCounter painted;
    view.viewport()->installEventFilter(&painted);
    DataProtocolWrap wrap(&owner, 1);
    wrap.tableChanged();
    if (wrap.rows.size() != project.rowCount()) {
        r.error = "the buffer found no rows";
        return r;
    }
    GrpcTagProtocol client;
    QObject::connect(&client, &GrpcTagProtocol::errorOccurred,
                     [&](const QString& text) { r.error = text.toStdString(); });
    client.setPort(port);
    client.setDataInterface(&wrap);
    LagProbe probe;
    probe.start();
    client.connectSocket(QStringLiteral("127.0.0.1"));
    waitForLastBatch(r, wrap.deviceTable(), project.rowCount(), batches, timeoutS,
                     [&] { return wrap.pendingWrites() > 0; }, probe);
    client.disconnectSockets();
    r.written = owner.writes.written;
    r.tags = (long long)project.rowCount() * (batches + 1);
    r.seconds = msBetween(owner.writes.first, owner.writes.last) / 1000;
    r.shown = r.whole && viewShows(view.model(), project.valueColumn(), project.rowCount(), batches);
    r.paints = painted.paints;
    r.paintMs = painted.ms;
    r.lagP99 = probe.p99();
    r.lagMax = probe.max();
    r.lagMet = probe.met();
    return r;
}

// The live tag list, counting the rows its gRPC buffer writes.
class CountingList : public TagsListWidget
{
public:
    void valueChanged(int row, int kind) override
    {
        if (kind == 1)
            writes.count();
        TagsListWidget::valueChanged(row, kind);
    }
    WriteCounter writes;
};

// The gRPC client's port is fixed in the list: the fake listens on it in this process's own
// network namespace.
TableResult runList(LiveProject& project, int batches, double timeoutS)
{
    TableResult r;
    QComboBox ip;
    ip.addItem(QStringLiteral("127.0.0.1"));
    QComboBox port104;
    QSpinBox interrogation;
    QCheckBox syncTime;
    CountingList list;
    list.setIpSelector(&ip);
    list.setPortSelector104(&port104);
    list.setInterrogationSpin(&interrogation);
    list.setSyncTimeBox(&syncTime);
    list.setConfigurationItem(project.controller());
    list.startMonitoring();
    // as the host does once the controller's tables are there
    list.startTableChanges();
    list.resize(1400, 900);
    list.show();
    DataProtocolWrap* buffer = list.buffer(2);
    {
        QEventLoop bound;
        QTimer check;
        check.setInterval(10);
        QObject::connect(&check, &QTimer::timeout, [&] {
            QMutexLocker lock(&buffer->mutex);
            if (buffer->rows.size() == project.rowCount())
                bound.quit();
        });
        QTimer::singleShot(30000, &bound, &QEventLoop::quit);
        check.start();
        bound.exec();
    }
    if (buffer->rows.size() != project.rowCount()) {
        r.error = "the list's gRPC buffer found no rows";
        return r;
    }
    PaintCounter painted;
    list.tagView()->viewport()->installEventFilter(&painted);
    LagProbe probe;
    probe.start();
    list.velmarGrpcBox()->setChecked(true);
    waitForLastBatch(r, project.tags()->deviceTable(), project.rowCount(), batches, timeoutS,
                     [&] { return buffer->pendingWrites() > 0; }, probe);
    r.written = list.writes.written;
    r.tags = (long long)project.rowCount() * (batches + 1);
    r.seconds = msBetween(list.writes.first, list.writes.last) / 1000;
    r.shown = r.whole && viewShows(list.tagView()->model(), project.valueColumn(), project.rowCount(), batches);
    r.lagP99 = probe.p99();
    r.lagMax = probe.max();
    r.lagMet = probe.met();
    r.paints = painted.paints;
    r.paintMs = painted.ms;
    list.stopMonitoring();
    return r;
}

void printTable(const char* what, const TableResult& r, const PlainResult& plain)
{
    const double ratio = plain.rate() > 0 ? r.rate() / plain.rate() : 0;
    std::printf("  %-9s %11lld rows written in %7.3f s  %10.0f rows/s  (%.2fx plain)  %s%s\n", what, r.written,
                r.seconds, r.rate(), ratio, r.whole ? "every tag on the last batch" : "LAST BATCH MISSING",
                r.whole ? (r.shown ? ", shown" : ", NOT SHOWN") : "");
    // later rows of a tag replace earlier ones not yet written: the flood's tags over the same time
    const double delivered = r.seconds > 0 ? double(r.tags) / r.seconds : 0;
    std::printf("  %-9s %11lld tag updates of the flood taken in, %10.0f tags/s  (%.2fx plain)\n", "", r.tags,
                delivered, plain.rate() > 0 ? delivered / plain.rate() : 0);
    std::printf("  %-9s probe lag p99 %.1f ms  max %.1f ms (%s);  RSS at most %ld KiB;  %d view paints, %.1f ms"
                " in all\n", "", r.lagP99, r.lagMax, r.lagMet ? "met" : "MISSED", r.rssMaxKiB, r.paints, r.paintMs);
    if (!r.error.empty())
        std::printf("  %-9s %s\n", "", r.error.c_str());
}

bool tableMet(const TableResult& r, const PlainResult& plain)
{
    // without the plain client's run the rate is not judged
    return r.whole && r.shown && r.lagMet && (plain.rate() == 0 || r.rate() >= 0.8 * plain.rate());
}

// ---- producer threads -----------------------------------------------------------------------

struct ProducerResult
{
    long long pushed = 0;
    double seconds = 0;
    long rssAfterFirstSecondKiB = -1, rssMaxKiB = -1, rssEndKiB = -1;
    int pendingMax = 0;
    long long written = 0;
    bool whole = false;
    double lagP99 = 0, lagMax = 0, lagWorstAt = 0;
    // per flush: ms since the run started, rows taken, the interval after it
    struct Flush { double at; int rows; int interval; };
    std::vector<Flush> flushes;
};

// Two threads, each pushing rate/2 updates a second over all tags (the second half a round
// behind the first), under the interface lock as the clients do.
ProducerResult runProducers(LiveProject& project, int rate, double seconds)
{
    ProducerResult r;
    ViewOwner owner(project.tags(), project.messages(), nullptr);
    DataProtocolWrap wrap(&owner, 1);
    wrap.tableChanged();
    const int tags = wrap.rows.size();
    const Clock::time_point started = Clock::now();
    owner.onFlush = [&](const QString& text) {
        // "Update: <ms>ms (<n> tags)"
        const int open = text.indexOf(QLatin1Char('('));
        r.flushes.push_back({msBetween(started, Clock::now()), text.mid(open + 1).section(QLatin1Char(' '), 0, 0).toInt(),
                             wrap.flushInterval()});
    };

    std::atomic<bool> stop{false};
    std::atomic<long long> pushed{0};
    auto produce = [&](int offset) {
        const double perSecond = rate / 2.0;
        const Clock::time_point begin = Clock::now();
        long long sent = 0;
        DataObject update;
        update.type = QStringLiteral("FLOAT64");
        update.quality = QStringLiteral("GOOD");
        while (!stop.load(std::memory_order_relaxed)) {
            const long long due = (long long)(perSecond * std::chrono::duration<double>(Clock::now() - begin).count());
            // behind the pace the backlog is long: the stop is looked at on the way
            for (; sent < due && (sent % 1024 != 0 || !stop.load(std::memory_order_relaxed)); ++sent) {
                update.unique = int((sent + offset) % tags) + 1;
                update.value = double(sent);
                update.time = QString::number(sent);
                wrap.applyUpdate(update);
            }
            // pacing of a producer thread, not a wait on the GUI
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pushed += sent;
    };

    LagProbe probe;
    QEventLoop loop;
    QTimer sample;
    sample.setInterval(50);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const long rss = residentKiB();
        r.rssMaxKiB = std::max(r.rssMaxKiB, rss);
        if (r.rssAfterFirstSecondKiB < 0 && msBetween(started, Clock::now()) >= 1000)
            r.rssAfterFirstSecondKiB = rss;
        r.pendingMax = std::max(r.pendingMax, wrap.pendingWrites());
    });
    probe.start();
    sample.start();
    std::thread first(produce, 0);
    std::thread second(produce, tags / 2);
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    first.join();
    second.join();
    r.seconds = msBetween(started, Clock::now()) / 1000;
    r.pushed = pushed;

    // Drained: the table holds every tag's last row.
    QEventLoop drain;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        r.pendingMax = std::max(r.pendingMax, wrap.pendingWrites());
        if (wrap.pendingWrites() > 0)
            return;
        QMutexLocker lock(&wrap.mutex);
        DeviceTable* table = wrap.deviceTable();
        r.whole = true;
        for (int i = 0; i < tags && r.whole; ++i) {
            const QVariant& last = wrap.rows.at(i).value;
            const double shown = cellNumber(table->row(i), QStringLiteral("tagsync_value"));
            r.whole = last.isValid() ? shown == last.toDouble() : std::isnan(shown);
        }
        if (r.whole)
            drain.quit();
    });
    QTimer::singleShot(30000, &drain, &QEventLoop::quit);
    check.start();
    drain.exec();
    probe.stop();
    sample.stop();
    r.rssEndKiB = residentKiB();
    r.written = owner.writes.written;
    r.lagP99 = probe.p99();
    r.lagMax = probe.max();
    r.lagWorstAt = probe.worstAt();
    return r;
}

void printProducers(const ProducerResult& r, int tags)
{
    std::printf("  %lld updates pushed in %.2f s (%.0f/s), %lld rows written, %s\n", r.pushed, r.seconds,
                r.seconds > 0 ? double(r.pushed) / r.seconds : 0, r.written,
                r.whole ? "every tag on its last value" : "LAST VALUES MISSING");
    std::printf("  rows pending at most %d (distinct tags %d); RSS %ld KiB after 1 s, %ld KiB at most, %ld KiB at the"
                " end; probe lag p99 %.1f ms  max %.1f ms (at %.0f ms)\n", r.pendingMax, tags,
                r.rssAfterFirstSecondKiB, r.rssMaxKiB, r.rssEndKiB, r.lagP99, r.lagMax, r.lagWorstAt);
    std::printf("  flushes %zu; interval trajectory (ms since start: rows taken -> next interval):\n",
                r.flushes.size());
    // the first ones, then one in ten
    std::string line;
    for (size_t i = 0; i < r.flushes.size(); ++i) {
        if (i >= 12 && i % 10 != 0 && i + 1 != r.flushes.size())
            continue;
        char piece[64];
        std::snprintf(piece, sizeof piece, " %.0f:%d->%d", r.flushes[i].at, r.flushes[i].rows, r.flushes[i].interval);
        line += piece;
        if (line.size() > 90) {
            std::printf("   %s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        std::printf("   %s\n", line.c_str());
}

bool producersMet(const ProducerResult& r, int tags)
{
    const long growth = r.rssMaxKiB - r.rssAfterFirstSecondKiB;
    // a few hundred bytes a tag at most beyond what the first second held
    return r.whole && r.pendingMax <= tags && r.rssAfterFirstSecondKiB > 0 && growth <= std::max(32L * 1024, long(tags) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: the fakes listen in a network namespace of their own.
    const std::string network = enterPrivateNetwork();
    if (!network.empty()) {
        std::fprintf(stderr, "%s\n", network.c_str());
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const Options o = parse(app.arguments());
    std::printf("live_list_bench: %d distinct float64 tags, %.1f s floods, %d cores\n", o.tags, o.seconds, cores());

    Clock::time_point built = Clock::now();
    LiveProject project(o.tags);
    std::printf("fixture: %d-row tag table built in %.2f s, RSS %ld KiB\n", project.rowCount(),
                msBetween(built, Clock::now()) / 1000, residentKiB());
    if (!project.uniquesInOrder()) {
        std::fprintf(stderr, "the tag table's unique numbers are not 1..%d (row 0: %d, last: %d)\n", o.tags,
                     project.tags()->deviceTable()->row(0)->valueByName(QStringLiteral("unique")).toVariant().toInt(),
                     project.tags()->deviceTable()->row(o.tags - 1)->valueByName(QStringLiteral("unique")).toVariant().toInt());
        return 2;
    }

    bool met = true;
    PlainResult plain;
    if (o.runs("plain")) {
        // sized far beyond what any reader takes in the time: the reader stops
        GrpcFakeServer fake({QStringLiteral("--flood-tags"), QString::number(o.tags),
                             QStringLiteral("--flood-batches"), QStringLiteral("100000")}, o.seconds + 120);
        if (!startFake(fake) || !runPlain(fake.port(), o.seconds, plain))
            return 2;
        std::printf("flood, as fast as the reader takes it:\n");
        std::printf("  %-9s %11lld tags read in %7.3f s  %10.0f tags/s  %lld batches  %s\n", "plain", plain.tags,
                    plain.seconds, plain.rate(), plain.batches,
                    plain.whole ? "every tag on the last batch" : "LAST BATCH MISSING");
        met = met && plain.whole;
    }
    // the same number of batches as the plain client read, after the initial values
    const int batches = plain.batches > 0 ? int(std::max<long long>(1, plain.batches - 1)) : o.batches;
    if (o.runs("buffer")) {
        GrpcFakeServer fake({QStringLiteral("--flood-tags"), QString::number(o.tags),
                             QStringLiteral("--flood-batches"), QString::number(batches)}, o.seconds * 10 + 120);
        if (!startFake(fake))
            return 2;
        project.clearLiveColumns();
        const TableResult r = runBuffer(project, fake.port(), batches, o.seconds * 10 + 60);
        printTable("buffer", r, plain);
        met = met && tableMet(r, plain);
    }
    if (o.runs("list")) {
        GrpcFakeServer fake({QStringLiteral("--flood-tags"), QString::number(o.tags),
                             QStringLiteral("--flood-batches"), QString::number(batches)}, o.seconds * 10 + 120);
        fake.setListenAddress(QStringLiteral("127.0.0.1"), 50051);
        if (!startFake(fake))
            return 2;
        const TableResult r = runList(project, batches, o.seconds * 10 + 60);
        printTable("list", r, plain);
        met = met && tableMet(r, plain);
    }
    if (o.runs("producers")) {
        std::printf("two producer threads into a kind 1 buffer, %d updates/s in all for %.1f s:\n", o.rate,
                    o.seconds);
        project.clearLiveColumns();
        const ProducerResult r = runProducers(project, o.rate, o.seconds);
        printProducers(r, o.tags);
        met = met && producersMet(r, o.tags);
    }
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
