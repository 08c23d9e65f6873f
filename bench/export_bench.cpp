// Runtime export of one controller with D devices of R tag rows each (no
// expressions), against our own full project save of the same project and
// PyYAML's C dumper writing the same documents' YAML in the same run. Wall
// and CPU seconds of exportConfiguration and of the save, peak RSS after the
// open and at the end, and the dumper's time (best of the runs each). The
// exit code is 1 when the export takes more than 5 s or more than 1.5 times
// the save, the peak RSS passes 1 GB or the export is slower than the
// dumper. --no-dumper leaves the dumper out; --keep <folder> writes the
// project and the export there and keeps them.
//   build-*/bench/export_bench [--devices 200] [--rows 500] [--runs 3] [--no-dumper] [--keep <folder>]

#include "BenchClock.h"
#include "BenchOptions.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// A project in the saved form: one controller, one analog-input protocol,
// interfaces of 20 devices, each device with rows of its own types.
QByteArray projectText(int devices, int rows)
{
    static const char* const types[] = {"bool", "int16", "int32", "float32", "float64"};
    QByteArray out;
    out += "configuration: \n  children: \n    - \n      id: plc1\n      title: Bench\n      device: ~\n"
           "      protocol: ~\n      plc: plc\n      children: \n        - \n          id: analogInp_m\n"
           "          title: Inputs\n          device: ~\n          protocol: analogInp_m\n          plc: ~\n"
           "          children: \n";
    const int perInterface = 20;
    for (int d = 0; d < devices; ++d) {
        if (d % perInterface == 0) {
            out += "            - \n              id: i" + QByteArray::number(d / perInterface + 1)
                + "\n              title: Line\n              device: ~\n              protocol: analogInp_m\n"
                  "              plc: ~\n              enabled: true\n              children: \n";
        }
        out += "                - \n                  id: dev" + QByteArray::number(d + 1)
            + "\n                  title: Device\n                  device: _\n                  protocol: analogInp_m\n"
              "                  plc: ~\n                  enabled: true\n                  params: \n"
              "                    main: {port_id: \"AI"
            + QByteArray::number(d + 1)
            + "\", KTU: 1}\n                  \"table-master\": \n"
              "                    cols: [_use, name, number, datatype, linear_a, linear_b]\n"
              "                    rows: \n";
        for (int r = 0; r < rows; ++r) {
            out += "                      - [true, s" + QByteArray::number(r) + ", " + QByteArray::number(r) + ", "
                + types[r % 5] + ", 1, 0]\n";
        }
    }
    out += "      params: \n        main: {ip: \"127.0.0.1\", ip_alternative: \"0.0.0.0\"}\n"
           "        communication: {reservedIP: \"127.0.0.2\", reservedPort: 10100, tagSyncEnabled: true, "
           "tagSyncPort: 10101, messagesPort: 10002}\n"
           "        extraParams: {arch: x86_64, maxStringSize: 256}\n      enabled: true\n"
           "PrjDesc: \"Export bench\"\n";
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The kernel's peak mark starts again from the present size, so that the
// next reading is the peak of what runs from here; false where it cannot.
bool restartPeakRss()
{
    QFile marks(QStringLiteral("/proc/self/clear_refs"));
    return marks.open(QIODevice::WriteOnly) && marks.write("5") == 1;
}

// The best wall and CPU seconds of runs calls; false at the first failed one.
template <typename Step>
bool bestOf(int runs, Timing& best, Step step)
{
    best = Timing{1e30, 1e30};
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        if (!step())
            return false;
        best.wall = std::min(best.wall, wall.nsecsElapsed() / 1e9);
        best.cpu = std::min(best.cpu, cpuSeconds() - cpu0);
    }
    return true;
}

// Loads every YAML document of the folder once, then dumps them all with
// the C dumper per run; prints the best run's seconds.
const char* const dumperScript = R"(
import glob, os, sys, time, yaml
docs = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.yaml"))):
    with open(path) as f:
        docs.append(yaml.load(f, Loader=yaml.CBaseLoader))
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    for doc in docs:
        yaml.dump(doc, Dumper=yaml.CDumper, default_flow_style=False, allow_unicode=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.6f" % best)
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    const int devices = countOption(args, "devices", 200);
    const int rows = countOption(args, "rows", 500);
    const int runs = countOption(args, "runs", 3);

    QTemporaryDir temporary;
    const QString kept = textOption(args, "keep");
    const QDir root(kept.isEmpty() ? temporary.path() : QDir(kept).absolutePath());
    const QString project = root.filePath(QStringLiteral("project"));
    if ((kept.isEmpty() && !temporary.isValid()) || !QDir().mkpath(project)
        || !writeFile(project + QStringLiteral("/configuration.qelcfg-yaml"), projectText(devices, rows))) {
        std::fprintf(stderr, "export_bench: cannot write the project\n");
        return 1;
    }
    // No local meta-definitions: the data folder is empty.
    qputenv("QEL_ZOD_HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());

    ConfigurationManager manager;
    QElapsedTimer loadTimer;
    loadTimer.start();
    if (!manager.openConfig(project)) {
        std::fprintf(stderr, "export_bench: cannot open the project\n");
        return 1;
    }
    ConfigurationItem* controller = manager.configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"));
    if (!controller) {
        std::fprintf(stderr, "export_bench: no controller\n");
        return 1;
    }

    const double loadSeconds = loadTimer.nsecsElapsed() / 1e9;
    const double openRss = peakRssMb();
    std::printf("export_bench: project opened in %.3f s, peak RSS %.1f MB\n", loadSeconds, openRss);
    const bool restarted = restartPeakRss();
    std::fflush(stdout);
    const QString out = root.filePath(QStringLiteral("out"));
    Timing best;
    if (!bestOf(runs, best, [&] { return manager.exportConfiguration(out, controller, 0); })) {
        std::fprintf(stderr, "export_bench: the export failed\n");
        return 1;
    }
    // The peak of the open stays the process's peak when the exports stay below it.
    const double exportRss = peakRssMb();
    const double rss = restarted ? std::max(openRss, exportRss) : exportRss;
    Timing save;
    if (!bestOf(runs, save, [&] { return manager.saveConfig(); })) {
        std::fprintf(stderr, "export_bench: the save failed\n");
        return 1;
    }

    const bool timeOk = best.wall <= 5.0;
    const bool rssOk = rss <= 1024.0;
    const double ratio = save.wall > 0 ? best.wall / save.wall : 0.0;
    const bool ratioOk = ratio <= 1.5;
    std::printf("export_bench: %d devices x %d rows, best of %d runs\n", devices, rows, runs);
    std::printf("  exportConfiguration   %8.3f s wall  %8.3f s CPU   (target <= 5 s)      %s\n", best.wall, best.cpu,
                timeOk ? "PASS" : "FAIL");
    std::printf("  project save          %8.3f s wall  %8.3f s CPU   export/save %.2f (target <= 1.5)  %s\n",
                save.wall, save.cpu, ratio, ratioOk ? "PASS" : "FAIL");
    std::printf("  peak RSS              %8.1f MB                     (target <= 1024 MB)  %s\n", rss,
                rssOk ? "PASS" : "FAIL");
    if (restarted)
        std::printf("  peak RSS of the exports alone %8.1f MB (the open's: %.1f MB)\n", exportRss, openRss);
    std::fflush(stdout);
    const bool ok = timeOk && rssOk && ratioOk;
    if (args.contains(QStringLiteral("--no-dumper")))
        return ok ? 0 : 1;

    qint64 yamlBytes = 0;
    for (const QFileInfo& file : QDir(out).entryInfoList({QStringLiteral("*.yaml")}, QDir::Files))
        yamlBytes += file.size();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(dumperScript), out, QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "export_bench: the PyYAML run failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const double dumper = python.readAllStandardOutput().trimmed().toDouble();
    const bool dumperOk = best.wall <= dumper;
    std::printf("  PyYAML CDumper, same YAML (%.1f MB) %8.3f s   export/dumper %.2f  %s\n", yamlBytes / 1048576.0,
                dumper, dumper > 0 ? best.wall / dumper : 0.0, dumperOk ? "PASS" : "FAIL");
    return ok && dumperOk ? 0 : 1;
}
