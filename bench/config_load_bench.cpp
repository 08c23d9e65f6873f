// Loads a generated project (one controller, modbus_m devices with master
// tables spread over several interfaces, one IEC104_s device whose slave
// table binds every master row) and compares the full load, device lists
// included, with a plain yaml-cpp parse of the same file. Then the same with
// twice the devices, a second device-list refresh and a save. Times are the
// process's CPU time; each size runs in a child process of its own.
//   build-*/bench/config_load_bench [--devices 2000] [--rows 100] [--interfaces 8] [--repeat 3] [--sections]
//       [--single] (only the given size)
//       [--write FOLDER] (only writes the project into FOLDER, e.g. for cfgproject resave:
//                         --devices 10000 --rows 100 gives the 1M-row project of 98 MB)

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchTables.h"

#include <ExtQVariant.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <manager/ConfigurationManager.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <registry/TreeItemConfigManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>

namespace {

struct Shape
{
    int devices = 2000;
    int rows = 100;
    int interfaces = 8;
};

// The project document: configuration/children = [plc1].
ExtQVariant project(const Shape& shape)
{
    static const char* types[] = {"int16", "uint16", "float", "bool"};
    ExtQVariant modbus;
    modbus["id"] = "modbus_m";
    modbus["protocol"] = "modbus_m";
    ExtQVariant& interfaces = modbus["children"];
    interfaces.makeList();
    ExtQVariant slaveRows = benchTable({"_use", "_conf", "name", "adress1"});
    QList<ExtQVariant>& bindings = slaveRows["rows"].makeList();
    bindings.reserve(shape.devices * shape.rows);
    for (int i = 0; i < shape.interfaces; ++i) {
        ExtQVariant iface;
        iface["id"] = ExtQVariant(QStringLiteral("i%1").arg(i + 1));
        iface["protocol"] = "modbus_m";
        iface["children"].makeList();
        interfaces.append(iface);
    }
    for (int d = 0; d < shape.devices; ++d) {
        const int i = d % shape.interfaces;
        const QString id = QStringLiteral("dev%1").arg(d + 1);
        ExtQVariant device;
        device["id"] = ExtQVariant(id);
        device["title"] = ExtQVariant(QStringLiteral("Device %1").arg(d + 1));
        device["device"] = "_";
        device["protocol"] = "modbus_m";
        device["params"]["main"]["address"] = ExtQVariant(d % 247 + 1);
        ExtQVariant master = benchTable({"_use", "name", "datatype", "adress", "function", "comment"});
        QList<ExtQVariant>& rows = master["rows"].makeList();
        rows.reserve(shape.rows);
        const QString reference = QStringLiteral("/plc1/modbus_m/i%1/%2%table-master").arg(i + 1).arg(id);
        for (int r = 0; r < shape.rows; ++r) {
            const QString name = QStringLiteral("s%1").arg(r, 3, 10, QLatin1Char('0'));
            rows.append(benchRow({ExtQVariant(true), ExtQVariant(name), ExtQVariant(types[r % 4]),
                                  ExtQVariant(40001 + r), ExtQVariant(3),
                                  ExtQVariant(QStringLiteral("signal %1").arg(r))}));
            bindings.append(benchRow({ExtQVariant(true), ExtQVariant(reference), ExtQVariant(name),
                                      ExtQVariant(d * shape.rows + r + 1)}));
        }
        device["table-master"] = master;
        interfaces.itemList[i]["children"].append(device);
    }

    ExtQVariant slave;
    slave["id"] = "s1";
    slave["device"] = "";
    slave["protocol"] = "IEC104_s";
    slave["table-slave"] = slaveRows;
    ExtQVariant slaveIface;
    slaveIface["id"] = "i1";
    slaveIface["protocol"] = "IEC104_s";
    slaveIface["children"].append(slave);
    ExtQVariant iec;
    iec["id"] = "IEC104_s";
    iec["protocol"] = "IEC104_s";
    iec["children"].append(slaveIface);

    ExtQVariant plc;
    plc["id"] = "plc1";
    plc["plc"] = "plc";
    plc["children"].append(modbus);
    plc["children"].append(iec);

    ExtQVariant doc;
    doc["configuration"]["children"].append(plc);
    doc["PrjDesc"] = "generated";
    return doc;
}

struct Figures
{
    double yamlCpp = 0;
    double parse = 0;
    double tree = 0;
    double firstRefresh = 0; // the refresh inside the load
    double refresh = 0;      // a second one
    double save = 0;
    double documentWrite = 0; // our bare write of the saved tree
    int tags = 0;
    double megabytes = 0;
};

// Start of the template look-up and end of the linking of the last refresh.
double sectionStart = 0;
double sectionEnd = 0;
// With --sections: CPU seconds per profiler section (inclusive), per phase.
bool traceSections = false;
QMap<QString, double> sectionTotals;
QMap<QString, QList<double>> openSections;

// The load opens tens of thousands of sections; reading the process clock
// costs a system call, so it is read only for the sections measured.
void sectionBegins(const QString& section)
{
    const bool start = section == QLatin1String("templates");
    if (!start && !traceSections)
        return;
    const double now = cpuSeconds();
    if (start)
        sectionStart = now;
    if (traceSections)
        openSections[section].append(now);
}

void sectionEnds(const QString& section)
{
    const bool end = section == QLatin1String("refreshDeviceLists(PLC)");
    if (!end && !traceSections)
        return;
    const double now = cpuSeconds();
    if (end)
        sectionEnd = now;
    if (traceSections && !openSections[section].isEmpty())
        sectionTotals[section] += now - openSections[section].takeLast();
}

void printSections(const char* phase)
{
    if (!traceSections)
        return;
    std::printf("  sections of %s:\n", phase);
    for (auto it = sectionTotals.cbegin(); it != sectionTotals.cend(); ++it)
        std::printf("    %-40s %8.3f s\n", qPrintable(it.key()), it.value());
    sectionTotals.clear();
}

void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

Figures measure(ConfigurationManager& manager, const Shape& shape, const QString& folder, int repeat)
{
    const QString path = QDir(folder).filePath(QStringLiteral("configuration.qelcfg-yaml"));
    project(shape).save(path, ExtQVariant::BySuffix);

    Figures best;
    for (int run = 0; run < repeat; ++run) {
        Figures f;
        f.megabytes = QFileInfo(path).size() / 1e6;
        double start = cpuSeconds();
        {
            YAML::Node parsed = YAML::LoadFile(path.toStdString());
            f.yamlCpp = cpuSeconds() - start;
            if (!parsed["configuration"])
                std::fprintf(stderr, "yaml-cpp read nothing\n");
        }
        // The allocator merges the chunks of yaml-cpp's freed tree only at
        // its next large request, which would charge our parse with them:
        // merged here (a mallopt begins with that), the memory kept as it is.
        mallopt(M_MXFAST, 64 * int(sizeof(size_t)) / 4);

        auto model = std::make_unique<TreeModelConfiguration>(nullptr, nullptr, nullptr);
        model->definitions = manager.itemConfigManager();
        start = cpuSeconds();
        ExtQVariant doc;
        if (!doc.load(path, ExtQVariant::BySuffix))
            std::fprintf(stderr, "load of %s failed\n", qPrintable(path));
        f.parse = cpuSeconds() - start;
        QString description;
        const double treeStart = cpuSeconds();
        sectionTotals.clear();
        if (!model->load(doc, description, true))
            std::fprintf(stderr, "tree load reported a failure\n");
        f.tree = cpuSeconds() - treeStart;
        printSections("the load");
        // The first refresh: its look-up and linking sections, and its type
        // refresh, which costs the same every time and is measured again here.
        const double linking = sectionEnd - sectionStart;
        start = cpuSeconds();
        model->baseItem()->refreshAllTypes();
        f.firstRefresh = linking + (cpuSeconds() - start);

        ConfigurationItem* plc = model->baseItem()->childAt(0);
        f.tags = plc ? plc->attached<TagListModel>()->deviceTable()->rowCount() : 0;

        start = cpuSeconds();
        model->refreshAllDeviceLists();
        f.refresh = cpuSeconds() - start;
        printSections("the second refresh");

        start = cpuSeconds();
        if (!model->saveToFile(QDir(folder).filePath(QStringLiteral("saved.qelcfg-yaml")), description))
            std::fprintf(stderr, "save failed\n");
        f.save = cpuSeconds() - start;
        {
            ExtQVariant saved;
            if (!saved.load(QDir(folder).filePath(QStringLiteral("saved.qelcfg-yaml")), ExtQVariant::BySuffix))
                std::fprintf(stderr, "the saved project does not load\n");
            start = cpuSeconds();
            if (!saved.save(QDir(folder).filePath(QStringLiteral("rewritten.qelcfg-yaml")), ExtQVariant::BySuffix))
                std::fprintf(stderr, "the document write failed\n");
            f.documentWrite = cpuSeconds() - start;
        }

        // Other work on the machine only ever adds time: the least of each
        // figure over the runs is the closest to the cost itself.
        if (run == 0) {
            best = f;
            continue;
        }
        if (f.parse + f.tree < best.parse + best.tree) {
            best.parse = f.parse;
            best.tree = f.tree;
            best.firstRefresh = f.firstRefresh;
        }
        best.yamlCpp = std::min(best.yamlCpp, f.yamlCpp);
        best.refresh = std::min(best.refresh, f.refresh);
        best.save = std::min(best.save, f.save);
        best.documentWrite = std::min(best.documentWrite, f.documentWrite);
    }
    if (best.tags != shape.devices * shape.rows)
        std::fprintf(stderr, "tag list holds %d rows, expected %d\n", best.tags, shape.devices * shape.rows);
    return best;
}

void print(const Shape& shape, const Figures& f)
{
    const double load = f.parse + f.tree;
    std::printf("%5d devices x %d rows (%.1f MB): yaml-cpp %7.2f s | load %7.2f s (parse %.2f + tree %.2f) "
                "= %.2fx yaml-cpp | 1st refresh %.3f s, 2nd %.3f s | save %.2f s = %.2fx document write %.2f s\n",
                shape.devices, shape.rows, f.megabytes, f.yamlCpp, load, f.parse, f.tree,
                f.yamlCpp > 0 ? load / f.yamlCpp : 0.0, f.firstRefresh, f.refresh, f.save,
                f.documentWrite > 0 ? f.save / f.documentWrite : 0.0, f.documentWrite);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    setItemProfileHooks(sectionBegins, sectionEnds);
    Shape shape;
    int repeat = 3;
    const QStringList args = app.arguments();
    shape.devices = countOption(args, "devices", shape.devices);
    shape.rows = countOption(args, "rows", shape.rows);
    shape.interfaces = countOption(args, "interfaces", shape.interfaces);
    repeat = countOption(args, "repeat", repeat);
    traceSections = args.contains(QLatin1String("--sections"));
    const QString writeFolder = textOption(args, "write");
    if (!writeFolder.isEmpty()) {
        QDir().mkpath(writeFolder);
        const QString path = QDir(writeFolder).filePath(QStringLiteral("configuration.qelcfg-yaml"));
        if (!project(shape).save(path, ExtQVariant::BySuffix)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        return 0;
    }

    // Each size runs in a process of its own: a heap that held the larger
    // tree before would slow the next one down.
    if (args.contains(QLatin1String("--child"))) {
        QTemporaryDir folder;
        // The manager reads "protocols/" of the data folder.
        qputenv("QEL_ZOD_HOME", QFile::encodeName(folder.path()));
        ConfigurationManager manager;
        const Figures f = measure(manager, shape, folder.path(), repeat);
        print(shape, f);
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%5d devices: peak RSS %ld MB\n", shape.devices, usage.ru_maxrss / 1024);
        std::printf("FIGURES %f %f %f %f %f %f %f\n", f.yamlCpp, f.parse, f.tree, f.firstRefresh, f.refresh, f.save,
                    f.documentWrite);
        return 0;
    }
    auto run = [&](int devices) {
        QStringList childArgs = args.mid(1);
        const int at = childArgs.indexOf(QLatin1String("--devices"));
        if (at >= 0)
            childArgs.erase(childArgs.begin() + at, childArgs.begin() + std::min(at + 2, int(childArgs.size())));
        childArgs << QStringLiteral("--devices") << QString::number(devices) << QStringLiteral("--child");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        child.waitForFinished(-1);
        Figures f;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("FIGURES ")) {
                if (!line.isEmpty())
                    std::printf("%s\n", line.constData());
                continue;
            }
            const QList<QByteArray> v = line.mid(8).split(' ');
            if (v.size() == 7) {
                f.yamlCpp = v[0].toDouble();
                f.parse = v[1].toDouble();
                f.tree = v[2].toDouble();
                f.firstRefresh = v[3].toDouble();
                f.refresh = v[4].toDouble();
                f.save = v[5].toDouble();
                f.documentWrite = v[6].toDouble();
            }
        }
        if (child.exitCode() != 0 || f.tree <= 0)
            std::fprintf(stderr, "run with %d devices failed\n", devices);
        return f;
    };
    const Figures single = run(shape.devices);
    if (args.contains(QLatin1String("--single")))
        return 0;
    const Figures twice = run(shape.devices * 2);

    const double load1 = single.parse + single.tree;
    const double load2 = twice.parse + twice.tree;
    std::printf("load / yaml-cpp: %.2f (target <= 1): %s\n", load1 / single.yamlCpp,
                load1 <= single.yamlCpp ? "met" : "missed");
    std::printf("2x devices / 1x: %.2f (target <= 2.3): %s\n", load2 / load1, load2 <= 2.3 * load1 ? "met" : "missed");
    std::printf("2nd refresh / 1st: %.1f%% (target < 10%%): %s\n", 100.0 * single.refresh / single.firstRefresh,
                single.refresh < 0.1 * single.firstRefresh ? "met" : "missed");
    // The full load: the document and the tree, whose load ends with the
    // first device-list refresh (its linking sections and type refresh are
    // inside the tree figure; "1st refresh" measures them again).
    const double full1 = load1;
    const double full2 = load2;
    std::printf("full load / yaml-cpp: %.2f, / document load: %.1f | save / document write: %.2f\n",
                full1 / single.yamlCpp, single.parse > 0 ? full1 / single.parse : 0.0,
                single.documentWrite > 0 ? single.save / single.documentWrite : 0.0);
    std::printf("2x devices / 1x: full load %.2f, refresh %.2f, save %.2f\n", full2 / full1,
                single.refresh > 0 ? twice.refresh / single.refresh : 0.0, single.save > 0 ? twice.save / single.save : 0.0);
    return 0;
}
