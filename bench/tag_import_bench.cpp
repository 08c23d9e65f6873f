// Imports a tag file of N entries into the master table of an IEC 104
// master device (load and append, as "Import tags" does) and, in the same
// run, times PyYAML's C loader (yaml.CSafeLoader) on the same file. Both
// are CPU times of their process, best of the runs; the exit code is 1
// when the import takes more than twice PyYAML's time.
//   build-*/bench/tag_import_bench [--entries 50000] [--runs 3]

#include "BenchClock.h"
#include "BenchOptions.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <tags/TagFiles.h>

#include <ExtQVariant.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

ExtQVariant tagFile(int entries)
{
    static const char* const types[] = {"bool", "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    ExtQVariant document;
    document.makeList();
    for (int i = 0; i < entries; ++i) {
        ExtQVariant entry;
        entry["_use"] = ExtQVariant(i % 7 != 0);
        // Every tenth name repeats an earlier one, so renaming is exercised.
        entry["name"] = ExtQVariant(QStringLiteral("tag_%1").arg(i % 10 == 9 ? i / 2 : i));
        entry["comment"] = ExtQVariant(QStringLiteral("Сигнал %1 шкафа %2").arg(i).arg(i / 100));
        entry["address"] = ExtQVariant(1000 + i);
        entry["ext_type"] = ExtQVariant(types[i % 8]);
        entry["access_mode"] = ExtQVariant(i % 3 == 0 ? 1 : 0);
        document.append(entry);
    }
    return document;
}

// PyYAML's best CPU time over the runs, in seconds; negative on failure.
double pyyamlSeconds(const QString& file, int runs)
{
    const QString script = QStringLiteral(
        "import sys, time, yaml\n"
        "best = None\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    with open(sys.argv[1], encoding='utf-8') as f:\n"
        "        t = time.process_time()\n"
        "        d = yaml.load(f, Loader=yaml.CSafeLoader)\n"
        "        t = time.process_time() - t\n"
        "    best = t if best is None else min(best, t)\n"
        "print(len(d), best)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file, QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "python: %s\n", python.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    return parts.size() == 2 ? parts.at(1).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    const int entries = countOption(args, "entries", 50000);
    const int runs = countOption(args, "runs", 3);

    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    // The manager reads "protocols/" of the data folder: an empty one.
    qputenv("QEL_ZOD_HOME", QFile::encodeName(folder.path()));
    ConfigurationManager manager;
    TreeModelConfiguration* model = manager.configurationModel();
    ConfigurationItem* plc = model->insertItem(QStringLiteral("plc"), 1, nullptr);
    plc->setValue(QStringLiteral("id"), QStringLiteral("plc1"));
    ConfigurationItem* protocol = model->insertItem(QStringLiteral("IEC104_m"), 2, plc);
    protocol->setupNew(QStringLiteral("IEC104_m"), QStringLiteral("IEC104_m"), QStringLiteral("IEC104_m"));
    ConfigurationItem* line = model->insertItem(QStringLiteral("IEC104_m"), 3, protocol);
    line->setupNew(QStringLiteral("i1"), QStringLiteral("i1"), QStringLiteral("IEC104_m"));

    const QString file = folder.filePath(QStringLiteral("tags.yaml"));
    if (!TagFiles::save(tagFile(entries), file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 2;
    }

    double best = -1;
    int appended = 0;
    for (int run = 0; run < runs; ++run) {
        ConfigurationItem* device = model->insertItem(QStringLiteral("IEC104_m-confTpl"), 4, line);
        device->setupNew(QStringLiteral("d%1").arg(run + 1), QString(), QStringLiteral("IEC104_m"));
        DeviceTableModel* master = device->tableModel(0);
        if (!master) {
            std::fprintf(stderr, "the device has no master table\n");
            return 2;
        }
        const double start = cpuSeconds();
        ExtQVariant document;
        if (!TagFiles::load(file, document)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 2;
        }
        appended = TagFiles::appendToMaster(*master, document);
        const double spent = cpuSeconds() - start;
        best = best < 0 ? spent : std::min(best, spent);
        QCoreApplication::processEvents();
    }

    const double python = pyyamlSeconds(file, runs);
    if (python <= 0) {
        std::fprintf(stderr, "PyYAML timing failed\n");
        return 2;
    }
    const double ratio = best / python;
    std::printf("tag import of %d entries (%d rows appended): %.3f s CPU; PyYAML CSafeLoader: %.3f s CPU; "
                "ratio %.2f\n",
                entries, appended, best, python, ratio);
    return ratio > 2.0 ? 1 : 0;
}
