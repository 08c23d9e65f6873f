// Two figures of the workstation configurator WKS-ZOD, each against a
// yardstick measured in the same run:
// 1. Start-up: WKS-ZOD and QEL-ZOD each started offscreen --runs times (after
//    one untimed start each), alternating, on a small project, up to the end
//    of their first event-loop pass after showing the window
//    (SCADA_EXIT_AFTER_START=1). Medians of wall and CPU time (user + system
//    of the child); WKS-ZOD's CPU median must be at most 0.7x QEL-ZOD's (CPU,
//    since the machine may be busy with other work; wall printed beside).
// 2. Project load: MainWindowARM::loadCfg of a generated project with --ti
//    and --ts rows (cols/rows layout, as the window saves it) against
//    PyYAML's CSafeLoader loading the same file; each side in a child process
//    of its own, --load-runs loads each, medians compared on CPU time (wall
//    printed too); loadCfg must take at most 1.0x. Peak RSS of both reported.
//   build/bench/wks_startup_bench [--runs 10] [--ti 50000] [--ts 50000] [--load-runs 3]
//       [--only startup|load] [--keep FOLDER] (writes the files into FOLDER and keeps them)
//       [--child-load FILE --load-runs N] (the loadCfg side alone, as the bench runs it)

#include "BenchClock.h"
#include "BenchOptions.h"

#include <ExtQVariant.h>
#include <GlimraConfig.h>
#include <MainWindowARM.h>
#include <ProcessMemory.h>
#include <TableTab.h>
#include <WksZodStartup.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

// Start-up figures come from runChild, which spawns a program, waits for it and takes CPU time and
// peak memory from the kernel's record of that child. Load figures come from two children that
// print one line per load and a closing line, which parseLoadOutput turns into LoadFigures. One of
// these children is this same binary started with --child-load, so main handles that option before
// any other work. Both parts use writeProject to build their project file in a shared folder. Each
// returns 0 within its limit, 1 when no valid measurement was made and 2 when the limit was
// missed; main exits with the larger value.
extern char** environ;

namespace {

const char* const WksProgram = WKS_ZOD_PROGRAM;
const char* const QelProgram = QEL_ZOD_PROGRAM;
// The path is joined by adjacent string literals, so SCADA_SOURCE_DIR has to expand to a quoted
// literal, not to a variable.
const char* const SampleProject = SCADA_SOURCE_DIR "/samples/project";

// Reads the monotonic clock, which setting the system time does not move. The value has no meaning
// as a date; only the difference of two readings does.
double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Takes its own copy because sorting would otherwise reorder the caller's runs, which are also
// printed in run order. An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3,
// 4 and gives (2 + 3) / 2 = 2.5. An empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString fixedFormat(const std::vector<double>& values, double scale, const char* unit)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v * scale, 'f', 0);
    return parts.join(QLatin1Char(' ')) + QLatin1Char(' ') + QLatin1String(unit);
}

// One finished child: wall time from spawn to its end, its CPU time and
// peak resident memory.
struct ChildRun
{
    // True only for a child that ended by itself with code 0; a failed spawn or wait leaves the
    // defaults in place.
    bool ok = false;
    // Stays -1 when the child could not be started or waited for, and is set to -1 when a signal
    // ended it.
    int exitCode = -1;
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
};

// The argv or envp form of the texts, which must outlive it.
std::vector<char*> nullTerminated(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    // data() gives a writable pointer into the array's own buffer, hence the non-const reference.
    // The texts must not be changed while the pointers are in use.
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    // posix_spawn receives no element count; it finds the end of argv and envp by this null
    // pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program with the environment's additions and without a display,
// its output discarded unless it fails.
ChildRun runChild(const QString& program, const QStringList& arguments, const QStringList& environment,
                  const QString& logPath)
{
    // The program path is the first argument as well as the file to execute, so argv[0] serves
    // both in the spawn call. posix_spawn does not search PATH, so it has to be a real path.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv = nullTerminated(argBytes);

    std::vector<QByteArray> envBytes;
    // Each name ends in "=" so that only that exact variable matches, not a longer name that
    // begins the same way. QT_QPA_PLATFORM is removed here too and reaches the child only if the
    // caller adds it.
    const QStringList dropped = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        bool drop = false;
        for (const QString& d : dropped)
            drop = drop || entry.startsWith(d);
        // An inherited value of a variable that is about to be added is dropped, so the name
        // occurs once in the child's environment: "SCADA_EXIT_AFTER_START=1" is cut to
        // "SCADA_EXIT_AFTER_START=" and compared with the entry's start. Additions must contain
        // "=", since without it the prefix would be empty and match every entry.
        for (const QString& add : environment)
            drop = drop || entry.startsWith(add.left(add.indexOf(QLatin1Char('=')) + 1));
        // The original bytes are passed on, not the decoded text, so an entry that does not
        // convert cleanly still reaches the child unchanged.
        if (!drop)
            envBytes.push_back(*e);
    }
    for (const QString& add : environment)
        envBytes.push_back(add.toLocal8Bit());
    std::vector<char*> envp = nullTerminated(envBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(logPath);
    // The file is truncated on each start, so it holds the output of the latest run under that
    // path only.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open: the actions run in the order added, and descriptor 1 must already be
    // the log when 2 is made a copy of it. The other way round, stderr would go to the bench's own
    // stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    ChildRun run;
    pid_t pid = 0;
    // Taken after the arguments and environment are built, so preparing them does not count as
    // start-up time.
    const double start = wallSeconds();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so anything but 0 means there is no child to
    // wait for.
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 hands back the usage of this one child. getrusage with RUSAGE_CHILDREN would add up
    // all children waited for so far, and its peak memory would be the largest among them.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wall = wallSeconds() - start;
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    // Linux reports ru_maxrss in KiB, so no conversion is needed.
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.ok = run.exitCode == 0;
    return run;
}

// Returns at most the last 2000 bytes, where the reason for a failure is likely to be, or an empty
// text when the file cannot be opened.
QString logText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(2000)) : QString();
}

// ---- the generated project ----

// Definition file of each table key, where the two differ.
QString definitionName(const QString& key)
{
    if (key == QLatin1String("mess_dict"))
        return QStringLiteral("mes_dict");
    if (key == QLatin1String("messtype"))
        return QStringLiteral("mestype");
    return key;
}

// Reads the ids from the table definition in the program's resources, in definition order; that
// order becomes the "cols" list and the order of the cells in each row. A definition that does not
// load gives an empty list, which writeProject checks for on the ti table.
QStringList columnIds(const QString& key)
{
    ExtQVariant definition;
    QStringList ids;
    if (!definition.load(QStringLiteral(":/WKS_CFG/tables/%1.yaml").arg(definitionName(key)), ExtQVariant::Yaml))
        return ids;
    for (const ExtQVariant& column : definition.items())
        ids << column.value(QStringLiteral("id")).scalarText();
    return ids;
}

// A cell of a ti or ts row: n counts the table's rows, 100 signals per device.
ExtQVariant signalCell(const QString& column, const QString& kind, int n)
{
    // Row 250 of ti falls on device 2 as signal ti_50, so its arm_id is
    // "plc1_modbus_m_i2_dev2@ti_50", its plc_unique 251, its address104 1250 and its station104 1
    // + 2 % 4 = 3. The values depend only on column, kind and n, so each run generates the same
    // cells.
    const int device = n / 100;
    const QString name = QStringLiteral("%1_%2").arg(kind).arg(n % 100);
    if (column == QLatin1String("_use"))
        return ExtQVariant(n % 17 != 0);
    if (column == QLatin1String("arm_id"))
        return ExtQVariant(QStringLiteral("plc1_modbus_m_i%1_dev%2@%3").arg(device % 8).arg(device).arg(name));
    if (column == QLatin1String("plc_device"))
        return ExtQVariant(QStringLiteral("plc1/modbus_m/i%1/dev%2").arg(device % 8).arg(device));
    if (column == QLatin1String("plc_name"))
        return ExtQVariant(name);
    if (column == QLatin1String("plc_unique"))
        return ExtQVariant(n + 1);
    if (column == QLatin1String("arm_comment"))
        return ExtQVariant(QStringLiteral("Ток фазы A, фидер %1").arg(device));
    if (column == QLatin1String("address104"))
        return ExtQVariant(1000 + n);
    if (column == QLatin1String("station104"))
        return ExtQVariant(1 + device % 4);
    if (column == QLatin1String("db_save_archive"))
        return ExtQVariant(n % 3 == 0);
    if (column == QLatin1String("rw_mode"))
        return ExtQVariant(n % 2);
    if (column == QLatin1String("tag_type"))
        return ExtQVariant(13);
    // Columns without a rule still get a cell; leaving one out would shift the later cells of the
    // row under the wrong columns.
    return ExtQVariant(QString());
}

// The project document with ti and ts rows, every other table empty, the
// members in the order the window writes them.
ExtQVariant generatedProject(int tiRows, int tsRows)
{
    static const QStringList keys = {"JournalCtrl", "asue", "devices", "mess_dict", "messages", "messtype",
                                     "opc_ts", "plcs", "sections", "ti", "ts"};
    ExtQVariant doc;
    doc[QStringLiteral("folder")] = ExtQVariant(QStringLiteral("/opt/scada/"));
    doc[QStringLiteral("mainConfiguration")] = ExtQVariant(QString());
    doc[QStringLiteral("extraConfigurations")].makeList();
    // This refers into doc and is used only in the loop below, before doc gets its next member.
    ExtQVariant& tables = doc[QStringLiteral("tables")];
    for (const QString& key : keys) {
        const QStringList cols = columnIds(key);
        ExtQVariant& table = tables[key];
        table[QStringLiteral("cols")] = ExtQVariant::fromStringList(cols);
        QList<ExtQVariant>& rows = table[QStringLiteral("rows")].makeList();
        // Tables other than ti and ts get their column list and an empty row list.
        const int count = key == QLatin1String("ti") ? tiRows : key == QLatin1String("ts") ? tsRows : 0;
        rows.reserve(count);
        for (int n = 0; n < count; ++n) {
            ExtQVariant row;
            QList<ExtQVariant>& cells = row.makeList();
            // Walks the same list that was written as "cols", so cell i of a row always belongs to
            // column i.
            for (const QString& col : cols)
                cells.append(signalCell(col, key, n));
            rows.append(row);
        }
    }
    doc[QStringLiteral("MaximumJournalSizeGlimra")] = ExtQVariant(1000);
    doc[QStringLiteral("MaximumJournalSizePanvis")] = ExtQVariant(100);
    doc[QStringLiteral("IEC104s_HMI_ActiveIndex")] = ExtQVariant(0);
    doc[QStringLiteral("IEC104s_HMI")] = ExtQVariant(QString());
    {
        // The Glimra section is produced by GlimraConfig itself: it loads an empty tree and saves
        // what it then holds, so the section's layout is not spelled out a second time here.
        GlimraConfig page;
        page.loadFromTree(ExtQVariant::sharedEmpty());
        page.saveToTree(doc[QStringLiteral("Glimra")]);
    }
    ExtQVariant& main = doc[QStringLiteral("main")];
    main[QStringLiteral("disableChannelServerInPANVIS")] = ExtQVariant(false);
    main[QStringLiteral("clients")].makeList();
    return doc;
}

// Builds the whole document in memory and saves it, printing the reason on failure. The document
// is freed on return, before any child is started.
bool writeProject(const QString& path, int tiRows, int tsRows)
{
    const ExtQVariant doc = generatedProject(tiRows, tsRows);
    // Without columns each row would be an empty list, yet Python's row count would still match
    // the expected one, and the bench would time a file with no cells in it. The ti table stands
    // in for the others in this check.
    if (doc.value(QStringLiteral("tables")).value(QStringLiteral("ti")).value(QStringLiteral("cols")).itemList.isEmpty()) {
        std::fprintf(stderr, "no column definitions in :/WKS_CFG/tables/\n");
        return false;
    }
    if (!doc.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// ---- 1. start-up ----

int startupBench(const QString& folder, int runs)
{
    // Each program gets a home of its own through its environment, so settings and logs stay apart
    // and the check after the runs knows where to look.
    const QString wksHome = folder + QStringLiteral("/wks");
    const QString qelHome = folder + QStringLiteral("/qel");
    QDir().mkpath(wksHome);
    QDir().mkpath(qelHome);
    const QString wksProject = wksHome + QStringLiteral("/small.wkscfg-yaml");
    if (!writeProject(wksProject, 20, 20))
        return 1;
    const QString qelProject = qelHome + QStringLiteral("/project");
    const QString qelFile = qelProject + QStringLiteral("/configuration.qelcfg-yaml");
    // The program opens a copy, not the sample in the source tree. With --keep, a copy left by an
    // earlier run is used again.
    if (!QFileInfo::exists(qelProject) && !copyRecursively(QLatin1String(SampleProject), qelProject)) {
        std::fprintf(stderr, "cannot copy the sample project\n");
        return 1;
    }

    // One side of the comparison: how to start it and its timed runs. The order in the array below
    // matters, because the ratios divide entry 0 by entry 1.
    struct Program
    {
        const char* name;
        QString path;
        QStringList arguments;
        QStringList environment;
        std::vector<ChildRun> runs;
    };
    const QStringList common = {"QT_QPA_PLATFORM=offscreen", "SCADA_EXIT_AFTER_START=1"};
    Program programs[] = {
        {"WKS-ZOD", QLatin1String(WksProgram), {"-open", wksProject}, common + QStringList{"WKS_ZOD_HOME=" + wksHome}, {}},
        {"QEL-ZOD", QLatin1String(QelProgram), {"-open", qelFile}, common + QStringList{"QEL_ZOD_HOME=" + qelHome}, {}},
    };
    // One untimed start each fills the page cache; then the two alternate
    // so that both see the same machine load.
    for (int i = -1; i < runs; ++i) {
        for (Program& p : programs) {
            const QString log = folder + QStringLiteral("/%1.out").arg(QLatin1String(p.name));
            const ChildRun run = runChild(p.path, p.arguments, p.environment, log);
            // A single failed start, the untimed one included, ends the start-up part with code 1
            // and the tail of that program's output, so no median is built from fewer runs than
            // asked for.
            if (!run.ok) {
                std::fprintf(stderr, "%s ended with %d:\n%s\n", p.name, run.exitCode, qPrintable(logText(log)));
                return 1;
            }
            if (i >= 0)
                p.runs.push_back(run);
        }
    }

    // Both opened their project: WKS-ZOD stores its path on the way out,
    // QEL-ZOD logs the load.
    QFile settings(wksHome + QStringLiteral("/DoziridizovoARM.ini"));
    const bool wksOpened = settings.open(QIODevice::ReadOnly) && settings.readAll().contains("small.wkscfg-yaml");
    QByteArray qelLog;
    for (const QFileInfo& log : QDir(qelHome + QStringLiteral("/logs")).entryInfoList({"*.log"}, QDir::Files)) {
        QFile file(log.filePath());
        if (file.open(QIODevice::ReadOnly))
            qelLog += file.readAll();
    }
    // An exit code of 0 does not show that the project was loaded, and a program that started
    // without it would have done less work than the timing is meant to cover.
    if (!wksOpened || !qelLog.contains("Loading config from")) {
        std::fprintf(stderr, "a program did not open its project (WKS-ZOD %d, QEL-ZOD %d)\n", wksOpened,
                     qelLog.contains("Loading config from"));
        return 1;
    }

    // First index is the program, second is 0 for wall and 1 for CPU time.
    double medians[2][2] = {};
    for (int k = 0; k < 2; ++k) {
        Program& p = programs[k];
        std::vector<double> wall, cpu;
        long peak = 0;
        for (const ChildRun& r : p.runs) {
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
            peak = std::max(peak, r.peakKiB);
        }
        medians[k][0] = median(wall);
        medians[k][1] = median(cpu);
        std::printf("%s start-up, %d runs: wall median %.0f ms (%s), CPU median %.0f ms, peak RSS %.1f MB\n",
                    p.name, runs, medians[k][0] * 1e3, qPrintable(fixedFormat(wall, 1e3, "ms")),
                    medians[k][1] * 1e3, peak / 1024.0);
    }
    const double wallRatio = medians[0][0] / medians[1][0];
    const double cpuRatio = medians[0][1] / medians[1][1];
    // Only CPU time decides, and the limit itself passes: medians of 350 ms and 500 ms give 0.70x.
    const bool pass = cpuRatio <= 0.7;
    std::printf("WKS-ZOD / QEL-ZOD start-up: CPU %.2fx, wall %.2fx (limit 0.7x on CPU): %s\n", cpuRatio, wallRatio,
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}

// ---- 2. project load ----

struct LoadFigures
{
    // Set only when the closing line arrived and at least one load was reported.
    bool ok = false;
    // The three lists grow together, one entry per load, in seconds.
    std::vector<double> cpu, wall, queued;
    long rows = 0;
    long peakKiB = 0;
    // Output lines of neither known form, or the child's stderr when it failed; printed when a
    // side is not ok.
    QString note;
};

// Reads the "cpu wall queued-cpu" lines and the closing "rows N peak KiB" line.
LoadFigures parseLoadOutput(const QByteArray& output)
{
    LoadFigures f;
    for (const QByteArray& line : output.split('\n')) {
        // Lines are told apart by their word count: "0.812 0.820 0.004" is one load, while "rows
        // 100000 peak 512000" is the closing line, of which words 1 and 3 are read. Both children
        // have to keep to this format.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3) {
            f.cpu.push_back(parts[0].toDouble());
            f.wall.push_back(parts[1].toDouble());
            f.queued.push_back(parts[2].toDouble());
        } else if (parts.size() >= 4 && parts[0] == "rows") {
            f.rows = parts[1].toLong();
            f.peakKiB = parts[3].toLong();
            f.ok = true;
        } else if (!line.trimmed().isEmpty()) {
            f.note += QString::fromLocal8Bit(line.trimmed()) + QLatin1Char(' ');
        }
    }
    // A closing line without any load is not a result: the median of nothing is 0 and would end up
    // in the ratio.
    f.ok = f.ok && !f.cpu.empty();
    return f;
}

// Runs all loads in one interpreter, whose start and imports lie outside the timed span; opening
// and reading the file lie inside it.
LoadFigures runPython(const QString& file, int runs)
{
    // The third figure is a fixed 0, as nothing is queued on this side, and keeps the line in the
    // form parseLoadOutput expects. Rows are counted after the clocks are read, and the document
    // is deleted before the next load, so the peak does not include two documents kept at once.
    const QString script = QStringLiteral(
        "import resource, sys, time, yaml\n"
        "path, runs = sys.argv[1], int(sys.argv[2])\n"
        "for _ in range(runs):\n"
        "    c, w = time.process_time(), time.perf_counter()\n"
        "    with open(path, 'rb') as f:\n"
        "        doc = yaml.load(f, Loader=yaml.CSafeLoader)\n"
        "    print(time.process_time() - c, time.perf_counter() - w, 0)\n"
        "    t = doc['tables']\n"
        "    rows = len(t['ti']['rows']) + len(t['ts']['rows'])\n"
        "    del doc, t\n"
        "print('rows', rows, 'peak', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file, QString::number(runs)});
    // The limit is 30 minutes in milliseconds. The wait also returns false when the interpreter
    // could not be started.
    if (!python.waitForFinished(1800000) || python.exitCode() != 0) {
        LoadFigures f;
        f.note = QString::fromLocal8Bit(python.readAllStandardError());
        return f;
    }
    return parseLoadOutput(python.readAllStandardOutput());
}

// Starts this same binary again, so the peak memory it reports is free of the project document the
// parent generated. The child inherits the platform setting that main put into the environment.
LoadFigures runLoadChild(const QString& self, const QString& file, int runs)
{
    QProcess child;
    // Messages on stderr are kept out of the figures on stdout and are shown only if the child
    // fails.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(self, {QStringLiteral("--child-load"), file, QStringLiteral("--load-runs"), QString::number(runs)});
    if (!child.waitForFinished(1800000) || child.exitCode() != 0) {
        LoadFigures f;
        f.note = QString::fromLocal8Bit(child.readAllStandardError().right(2000));
        return f;
    }
    return parseLoadOutput(child.readAllStandardOutput());
}

// The child: one window, loadCfg runs times; prints "cpu wall queued-cpu" per
// load (the last: what the load left queued for the event loop) and
// "rows <ti+ts> peak <KiB>".
int childLoad(const QString& file, int runs)
{
    QTemporaryDir home;
    QDir::setCurrent(home.path());
    registerWksModules();
    MainWindowARM window;
    window.setConfigPath(QFileInfo(file).absoluteFilePath());
    long rows = 0;
    for (int i = 0; i < runs; ++i) {
        const double cpu = cpuSeconds();
        const double wall = wallSeconds();
        // The same window loads the file again each time, so runs after the first also include
        // replacing the tables of the previous one.
        window.loadCfg();
        const double loadCpu = cpuSeconds() - cpu;
        const double loadWall = wallSeconds() - wall;
        // What the load posted (queued change reports) runs before the next.
        const double queued = cpuSeconds();
        QCoreApplication::processEvents();
        std::printf("%.6f %.6f %.6f\n", loadCpu, loadWall, cpuSeconds() - queued);
        std::fflush(stdout);
        const QMap<QString, TableTab*> tables = window.tables();
        // Overwritten on each pass, so the count after the last load is the one reported. Rows
        // piling up from load to load would exceed the expected number and be rejected by
        // loadBench.
        rows = long(tables.value(QStringLiteral("ti"))->model->rowCount()) +
               tables.value(QStringLiteral("ts"))->model->rowCount();
    }
    // VmHWM is the highest resident size of the process so far, so it covers the window and all
    // the loads, not a single one.
    std::printf("rows %ld peak %ld\n", rows, statusKiB("VmHWM"));
    return 0;
}

int loadBench(const QString& self, const QString& folder, int tiRows, int tsRows, int runs)
{
    const QString file = folder + QStringLiteral("/large.wkscfg-yaml");
    const double generate = wallSeconds();
    if (!writeProject(file, tiRows, tsRows))
        return 1;
    std::printf("generated %s: %d ti + %d ts rows, %.1f MB, %.1f s\n", qPrintable(QFileInfo(file).fileName()), tiRows,
                tsRows, QFileInfo(file).size() / 1048576.0, wallSeconds() - generate);

    // The two sides run one after the other, so they do not compete for the processor or memory.
    const LoadFigures python = runPython(file, runs);
    const LoadFigures ours = runLoadChild(self, file, runs);
    if (!python.ok || !ours.ok) {
        std::fprintf(stderr, "python: %s\nloadCfg: %s\n", qPrintable(python.note), qPrintable(ours.note));
        return 1;
    }
    // One operand is widened first so that the sum is computed as long. Comparing it with both row
    // counts keeps a side that read only part of the file from winning on time.
    const long expected = long(tiRows) + tsRows;
    if (python.rows != expected || ours.rows != expected) {
        std::fprintf(stderr, "rows read: python %ld, loadCfg %ld, expected %ld\n", python.rows, ours.rows, expected);
        return 1;
    }
    const double ourCpu = median(ours.cpu), pyCpu = median(python.cpu);
    const double ourWall = median(ours.wall), pyWall = median(python.wall);
    std::printf("loadCfg:    CPU %s, median %.0f ms, wall median %.0f ms, peak RSS %.1f MB (window included); "
                "then queued events %.0f ms CPU\n",
                qPrintable(fixedFormat(ours.cpu, 1e3, "ms")), ourCpu * 1e3, ourWall * 1e3, ours.peakKiB / 1024.0,
                median(ours.queued) * 1e3);
    std::printf("PyYAML CSafeLoader: CPU %s, median %.0f ms, wall median %.0f ms, peak RSS %.1f MB\n",
                qPrintable(fixedFormat(python.cpu, 1e3, "ms")), pyCpu * 1e3, pyWall * 1e3, python.peakKiB / 1024.0);
    // The queued events are printed above but are not part of this ratio. Medians of 900 ms and
    // 1000 ms give 0.90x, and exactly 1.0x still passes.
    const double ratio = ourCpu / pyCpu;
    const bool pass = ratio <= 1.0;
    std::printf("loadCfg / CSafeLoader: CPU %.2fx, wall %.2fx (limit 1.0x on CPU): %s\n", ratio, ourWall / pyWall,
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin on construction. A value
    // set by the caller is kept here, though the start-up children are always given offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int loadRuns = countOption(args, "load-runs", 3);
    const QString childFile = textOption(args, "child-load");
    // The child must leave here; going further would make it run the benchmarks and start children
    // of its own.
    if (!childFile.isEmpty())
        return childLoad(childFile, loadRuns);

    registerWksModules();
    const int runs = countOption(args, "runs", 10);
    const int tiRows = countOption(args, "ti", 50000);
    const int tsRows = countOption(args, "ts", 50000);
    const QString only = textOption(args, "only");
    QTemporaryDir temp;
    // Without --keep the files go to the temporary folder, which is deleted when main returns; a
    // folder given with --keep stays.
    QString folder = textOption(args, "keep");
    if (folder.isEmpty())
        folder = temp.path();
    else
        QDir().mkpath(folder);

    int result = 0;
    // The load part still runs when this one fails, and the larger code is kept: 1 from one part
    // and 2 from the other give 2.
    if (only.isEmpty() || only == QLatin1String("startup"))
        result = std::max(result, startupBench(folder, runs));
    if (only.isEmpty() || only == QLatin1String("load"))
        result = std::max(result, loadBench(QCoreApplication::applicationFilePath(), folder, tiRows, tsRows, loadRuns));
    return result;
}
