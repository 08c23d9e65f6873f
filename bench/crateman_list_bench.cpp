// The package list of Crateman against the repository stand-in
// (Crateman/tests/peers/crateman_repository.py on 127.0.0.1, a free port):
// a list of many packages with dependency chains through the request, the
// merge and the rebuild; then a batch of downloads through the list widget
// against one curl fetching the same files one after another with the same
// form fields (connection kept, one process).
//   build/bench/crateman_list_bench [--packages 5000] [--chain 20]
//     [--downloads 200] [--kb 100] [--runs 1]

#include "BenchOptions.h"
#include "CratemanTestSupport.h"

#include <PackageListModel.h>
#include <PackageListWidget.h>
#include <definitions/TreeItemConfig.h>
#include <CratemanMain.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Packages 1..count in chains of chainLength: each depends on the next.
QJsonObject chainedList(int count, int chainLength, int fileBase)
{
    QList<QJsonObject> items;
    for (int id = 1; id <= count; ++id) {
        const bool last = id % chainLength == 0 || id == count;
        const QString version = QStringLiteral("2017-%1-01 12:00:00").arg(1 + id % 12, 2, 10, QLatin1Char('0'));
        items.append(cratemanItem(id, QStringLiteral("pkg%1").arg(id), version, fileBase + id, QStringLiteral("zip"),
                                  last ? QList<int>{} : QList<int>{id + 1}));
    }
    return cratemanList(items);
}

// Waits in the event loop as the program does: a poll with a sleep between
// tries would leave each of a request's hand-overs between the threads
// waiting for the sleep to end, and measure that instead of the downloads.
bool waitResult(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then, so the deadline holds without events.
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerCratemanModules();
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int packages = countOption(args, "packages", 5000);
    const int chain = countOption(args, "chain", 20);
    const int downloads = countOption(args, "downloads", 200);
    const int kb = countOption(args, "kb", 100);
    const int runs = countOption(args, "runs", 1);

    CratemanScratch scratch;
    CratemanRepository repository;
    if (!repository.start()) {
        std::fprintf(stderr, "repository: %s\n", qPrintable(repository.error()));
        return 1;
    }
    NetworkClient client;
    client.setRepositoryUrl(repository.url());
    client.setCredentials(QStringLiteral("bench@example.org"), QStringLiteral("bench"));
    ExtQVariant tables;
    tables.load(QStringLiteral(":/Crateman/tables.yaml"));
    TreeItemConfig definition;
    definition.loadDefinition(tables, QStringLiteral("package"), {}, {}, 0, QString());

    // List: request, merge, rebuild.
    repository.setList(chainedList(packages, chain, 100000));
    for (int run = 0; run < runs; ++run) {
        PackageListModel model(&definition);
        QElapsedTimer timer;
        timer.start();
        QVariant result;
        bool done = false;
        client.sendRequest(QStringLiteral("packageListUser"), {}, [&](const NetworkResult& reply) {
            result = reply.result;
            done = reply.ok;
        });
        if (!waitResult([&] { return done; }, 120000)) {
            std::fprintf(stderr, "list request failed\n");
            return 1;
        }
        const double request = elapsedMs(timer);
        timer.restart();
        model.mergePackageList(ExtQVariant::fromVariant(result));
        const double merge = elapsedMs(timer);
        timer.restart();
        model.buildRows();
        const double rebuild = elapsedMs(timer);
        timer.restart();
        model.buildRows();
        const double again = elapsedMs(timer);
        std::printf("list of %d packages (chains of %d): request %.1f ms, merge %.1f ms, rebuild %.1f ms, "
                    "second rebuild %.1f ms%s\n",
                    model.rowCount(), chain, request, merge, rebuild, again, rebuild < 50 ? "" : "  (over 50 ms)");
    }

    // Downloads through the widget, then curl.
    const QByteArray body(kb * 1024, 'd');
    QList<QJsonObject> items;
    for (int i = 1; i <= downloads; ++i) {
        repository.putFile(i, body);
        items.append(cratemanItem(i, QStringLiteral("dl%1").arg(i), "2017-03-01 12:00:00", i));
    }
    repository.setList(cratemanList(items));
    for (int run = 0; run < runs; ++run) {
        QDir(scratch.home() + QStringLiteral("/packages")).removeRecursively();
        PackageListWidget widget(&client, &definition);
        bool listed = false;
        widget.refreshPackageList();
        listed = waitResult([&] { return widget.model()->rowCount() == downloads; }, 60000);
        if (!listed) {
            std::fprintf(stderr, "download list failed\n");
            return 1;
        }
        bool finished = false;
        QObject::connect(&widget, &PackageListWidget::progress,
                         [&](int val, int max) { finished = max > 0 && val == max; });
        QElapsedTimer timer;
        timer.start();
        widget.downloadUpdates();
        if (!waitResult([&] { return finished; }, 600000)) {
            std::fprintf(stderr, "downloads did not finish\n");
            return 1;
        }
        const double ours = downloads / (timer.nsecsElapsed() / 1e9);

        // The client alone, one download after the other.
        timer.restart();
        int completed = 0;
        std::function<void()> next = [&]() {
            client.downloadFile(scratch.path(QStringLiteral("direct.bin")), 1 + completed % downloads,
                                [&](const NetworkResult&) {
                                    if (++completed < downloads)
                                        next();
                                });
        };
        next();
        waitResult([&] { return completed == downloads; }, 600000);
        const double direct = downloads / (timer.nsecsElapsed() / 1e9);
        std::printf("the same downloads through the repository client alone: %.1f files/s\n", direct);


        QStringList curlArgs{QStringLiteral("-s"), QStringLiteral("-f")};
        for (int i = 1; i <= downloads; ++i) {
            if (i > 1)
                curlArgs << QStringLiteral("--next") << QStringLiteral("-s") << QStringLiteral("-f");
            curlArgs << QStringLiteral("-F") << QStringLiteral("act=fileDownload") << QStringLiteral("-F")
                     << QStringLiteral("id=%1").arg(i) << QStringLiteral("-F") << QStringLiteral("l=bench@example.org")
                     << QStringLiteral("-F") << QStringLiteral("p=bench") << QStringLiteral("-o")
                     << scratch.path(QStringLiteral("curl-%1.bin").arg(i)) << repository.url();
        }
        timer.restart();
        QProcess curl;
        curl.start(QStringLiteral("curl"), curlArgs);
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        const double theirs = downloads / (timer.nsecsElapsed() / 1e9);
        std::printf("%d downloads of %d KB: widget %.1f files/s, curl %.1f files/s, ratio %.2f%s\n", downloads, kb,
                    ours, theirs, ours / theirs, ours >= 0.8 * theirs ? "" : "  (below 0.8)");
    }
    return 0;
}
