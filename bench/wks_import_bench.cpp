// Import of an existing workstation installation: the channel-server files
// written from N TS and N TI rows (one section, the Iec104_clnt and Glimra
// clients), then "Import existing config" on a window holding the same rows
// with their workstation ids cleared, against Python's configparser reading
// the ini files the import opens (Iec104_clnt.ini, OSTRELChanelServer.ini,
// Glimra.ini) in the same run, once after each import run, so both sides
// meet the same load. Then the remap of F scheme folders with R references
// each against a struct re-implementation of the same remap
// (wks_scheme_remap.py), both outputs byte-compared. CPU and wall seconds
// (best of the runs), peak RSS. Exit code 1 when the import takes more CPU
// time than configparser, the remap more than 0.2x Python's, an id was not
// restored, the client ini's signal groups read from its bytes differ from
// QSettings' or the remapped files differ.
//   build/bench/wks_import_bench [--rows 50000] [--runs 3] [--folders 200] [--refs 250] [--remap-only]
// --remap-only skips the import (for profiling the remap alone).

#include "BenchClock.h"
#include "BenchOptions.h"

#include <ChannelServerConfig.h>
#include <FileBytes.h>
#include <FolderInput.h>
#include <PlainIniGroups.h>
#include <MainWindowARM.h>
#include <SchemeFiles.h>
#include <SchemeRemap.h>
#include <TableTab.h>
#include <WksZodStartup.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

double systemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

ChannelServerInput installation(int rows, const QString& folder)
{
    ChannelServerInput input;
    input.scadaFolder = folder;
    input.sections.append({QStringLiteral("S1"), QStringLiteral("Section 1")});
    input.devices.append({true, QStringLiteral("/P/d1"), QStringLiteral("S1")});
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i + 1);
        input.ts.append({true, n, QStringLiteral("/P/d1"), QStringLiteral("5"), QStringLiteral("ts_") + n,
                         QStringLiteral("ts ") + n});
        input.ti.append({true, QString::number(rows + i + 1), QStringLiteral("/P/d1"), QStringLiteral("6"),
                         QStringLiteral("ti_") + n, QStringLiteral("ti ") + n});
    }
    ChannelServerInput::Client iec;
    iec.serverName = iec.name = QStringLiteral("Iec104_clnt");
    iec.exeName = QStringLiteral("Iec104_clnt.exe");
    iec.iniText = QStringLiteral("[IPList]\r\nip1=10.0.0.1\r\n[main]\r\nPort=2404");
    ChannelServerInput::Client glimra;
    glimra.serverName = glimra.name = QStringLiteral("Glimra");
    glimra.exeName = QStringLiteral("Glimra.exe");
    glimra.iniText = QStringLiteral("[SETTING]\r\nINTEGRAL_COUNT=1\r\n[param0]\r\ntitle=x");
    input.clients = {iec, glimra};
    return input;
}

void fillSignals(DeviceTable& table, const QList<ChannelServerInput::Signal>& rows)
{
    for (const ChannelServerInput::Signal& s : rows) {
        const DeviceTableRowPtr row = table.insertRow(table.rowCount());
        row->setValueByName(QStringLiteral("_use"), true);
        row->setValueByName(QStringLiteral("address104"), s.address104);
        row->setValueByName(QStringLiteral("station104"), s.station104);
    }
}

void clearIds(DeviceTable& table)
{
    for (int i = 0; i < table.rowCount(); ++i)
        table.row(i)->setValueByName(QStringLiteral("arm_id"), QString());
}

// Rows whose workstation id is the one the installation was exported with.
int restoredIds(const DeviceTable& table, const QList<ChannelServerInput::Signal>& rows)
{
    const int column = table.columnIndex(QStringLiteral("arm_id"));
    int n = 0;
    for (int i = 0; i < table.rowCount() && i < rows.size(); ++i)
        n += table.row(i)->value(column).scalarText() == rows.at(i).armId ? 1 : 0;
    return n;
}

// Whether the plain ini reader takes the client ini and lists its signal
// groups as QSettings does: the import reads them that way.
const char* plainReadAgrees(const QString& path)
{
    const QStringList groups{QStringLiteral("TI"), QStringLiteral("TS")};
    QByteArray bytes;
    QVector<QVector<IniEntry>> plain;
    if (!readFileBytes(path, &bytes) || !readPlainIniGroups(bytes, groups, &plain))
        return "NOT PLAIN";
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("Windows-1251");
    for (int g = 0; g < groups.size(); ++g) {
        if (settingsGroupEntries(settings, groups.at(g)) != plain.at(g))
            return "DIFFER";
    }
    return "identical";
}

// configparser over the ini files the import opens, CPU seconds of the
// reading alone (best of the runs); negative when Python fails.
double configParserSeconds(const QString& folder, int runs)
{
    const char* script = R"PY(
import configparser, os, sys, time
folder, runs = sys.argv[1], int(sys.argv[2])
best = None
for _ in range(runs):
    start = time.process_time()
    for name in ('Iec104_clnt.ini', 'OSTRELChanelServer.ini', 'Glimra.ini'):
        p = configparser.ConfigParser(interpolation=None, strict=False, delimiters=('=',),
                                      comment_prefixes=(';',))
        p.optionxform = str
        with open(os.path.join(folder, name), encoding='cp1251', newline='') as f:
            p.read_file(f)
    spent = time.process_time() - start
    best = spent if best is None else min(best, spent)
print(best)
)PY";
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON), {QStringLiteral("-c"), QLatin1String(script), folder,
                                                 QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", python.readAllStandardError().constData());
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

// The reference of slot i of a folder: mostly a known TS/TI key, some "0",
// some keys without an address or without a binding id (log lines).
QString schemeReference(int folder, int i, int rows)
{
    const int n = (folder * 7919 + i * 104729) % rows + 1;
    if (i % 25 == 0)
        return QStringLiteral("0");
    if (i % 50 == 1)
        return QStringLiteral("TS.unknown_") + QString::number(n);
    if (i % 50 == 2)
        return QStringLiteral("TI.unbound_") + QString::number(n);
    return (i % 2 ? QStringLiteral("TS.ts_") : QStringLiteral("TI.ti_")) + QString::number(n);
}

SchemeRemapTables schemeTables(int rows)
{
    SchemeRemapTables t;
    for (int n = 1; n <= rows; ++n) {
        t.addressByKey.insert(QStringLiteral("ts_") + QString::number(n), n);
        t.addressByKey.insert(QStringLiteral("ti_") + QString::number(n), rows + n);
        t.addressByKey.insert(QStringLiteral("unbound_") + QString::number(n), 3 * rows + n);
        t.bindingIdByAddress.insert(n, QStringLiteral("bind-ts-") + QString::number(n));
        t.bindingIdByAddress.insert(rows + n, QStringLiteral("bind-ti-") + QString::number(n));
    }
    t.prepare();
    return t;
}

// Half the references in cxema.slt (records of five), half in cxema.tc
// (records of one item of five), with pairs, kind -3 extras and trailers.
bool writeSchemeFolder(const QString& path, int folder, int refs, int rows)
{
    SlotFile slot;
    slot.header = "SLT scheme " + QByteArray::number(folder) + "\r\n";
    TcFile tc;
    tc.header = "TC scheme\n";
    tc.leading = folder;
    tc.trailer = QByteArray("\x01\x02tail", 6);
    for (int i = 0; i < refs; i += 5) {
        QStringList texts;
        for (int k = i; k < std::min(refs, i + 5); ++k)
            texts.append(schemeReference(folder, k, rows));
        if ((i / 5) % 2 == 0) {
            SlotRecord r;
            r.headA = i;
            r.headB = -i;
            r.headC = folder;
            r.headD = 7;
            r.pairs = {{1, 2}, {i, -1}};
            r.kind = i % 3 == 0 ? SlotRecord::kKindWithExtras : 1;
            r.kindArg = 4;
            r.extraA = 11;
            r.extraB = 12;
            r.refs = texts;
            slot.records.append(r);
        } else {
            TcRecord r;
            r.headA = i;
            r.headB = folder;
            r.text = QStringLiteral("Caption \u00e9 ") + QString::number(i);
            r.items.append({texts, 5, -5});
            tc.records.append(r);
        }
    }
    return QDir().mkpath(path) && saveFileBytes(path + QStringLiteral("/cxema.slt"), writeSlotFile(slot))
           && saveFileBytes(path + QStringLiteral("/cxema.tc"), writeTcFile(tc));
}

const QStringList kSchemeFiles{QStringLiteral("cxema.slt"), QStringLiteral("cxema.tc"),
                               QStringLiteral("cxema.slt.bkp"), QStringLiteral("cxema.tc.bkp")};

bool copySchemeFolders(const QString& from, const QString& to)
{
    for (const QString& name : QDir(from).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QDir().mkpath(to + QLatin1Char('/') + name))
            return false;
        for (const QString& file : kSchemeFiles.mid(0, 2))
            if (!QFile::copy(from + QLatin1Char('/') + name + QLatin1Char('/') + file,
                             to + QLatin1Char('/') + name + QLatin1Char('/') + file))
                return false;
    }
    return true;
}

// Names of the folders whose files (with backups) differ between the trees.
QStringList differingFolders(const QString& a, const QString& b)
{
    QStringList out;
    for (const QString& name : QDir(a).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : kSchemeFiles) {
            QByteArray x;
            QByteArray y;
            const QString rel = QLatin1Char('/') + name + QLatin1Char('/') + file;
            if (!readFileBytes(a + rel, &x) || !readFileBytes(b + rel, &y) || x != y) {
                out.append(name);
                break;
            }
        }
    return out;
}

bool writeTablesFile(const QString& path, const SchemeRemapTables& t)
{
    QByteArray out;
    for (auto it = t.addressByKey.cbegin(); it != t.addressByKey.cend(); ++it)
        out += "k\t" + it.key().toUtf8() + '\t' + QByteArray::number(it.value()) + '\n';
    for (auto it = t.bindingIdByAddress.cbegin(); it != t.bindingIdByAddress.cend(); ++it)
        out += "b\t" + QByteArray::number(it.key()) + '\t' + it.value().toUtf8() + '\n';
    return saveFileBytes(path, out);
}

// CPU and system seconds of the best run; negative when Python fails.
std::pair<double, double> pythonRemapSeconds(const QString& pristine, const QString& work, const QString& tables,
                                         int runs)
{
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON), {QStringLiteral(SCHEME_REMAP_PY), pristine, work, tables,
                                                 QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", python.readAllStandardError().constData());
        return {-1, -1};
    }
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    return {out.value(0).toDouble(), out.value(1).toDouble()};
}

struct RemapResult
{
    Timing ours{1e9, 1e9};
    double oursSystem = 0;
    double python = -1;
    double pythonSystem = 0;
    bool same = false;
    bool changed = false;
};

RemapResult benchRemap(const QString& home, int folders, int refs, int rows, int runs)
{
    RemapResult result;
    const QString pristine = home + QStringLiteral("/schemes");
    // A fresh folder per run on both sides: creating files where many were
    // just deleted makes the file system's inode search far slower.
    const QString ours = home + QStringLiteral("/DATA-ours-");
    const QString theirs = home + QStringLiteral("/DATA-python-");
    for (int f = 0; f < folders; ++f)
        if (!writeSchemeFolder(pristine + QStringLiteral("/S%1").arg(f, 4, 10, QLatin1Char('0')), f, refs, rows))
            return result;
    const SchemeRemapTables tables = schemeTables(rows);
    const QString tablesPath = home + QStringLiteral("/tables.txt");
    if (!writeTablesFile(tablesPath, tables))
        return result;

    for (int run = 0; run < runs; ++run) {
        if (!copySchemeFolders(pristine, ours + QString::number(run)))
            return result;
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        const double system = systemSeconds();
        const QList<WksLogLine> log = remapSchemeFolders(ours + QString::number(run), tables);
        if (cpuSeconds() - cpu < result.ours.cpu) {
            result.ours.cpu = cpuSeconds() - cpu;
            result.oursSystem = systemSeconds() - system;
        }
        result.ours.wall = std::min(result.ours.wall, wall.elapsed() / 1e3);
        if (log.isEmpty())
            return result;
    }
    std::tie(result.python, result.pythonSystem) = pythonRemapSeconds(pristine, theirs, tablesPath, runs);
    const QString last = QString::number(runs - 1);
    const QStringList differ = differingFolders(ours + last, theirs + last);
    for (const QString& name : differ.mid(0, 5))
        std::fprintf(stderr, "remapped files differ: %s\n", qPrintable(name));
    result.same = differ.isEmpty() && QDir(ours + last).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == folders;
    QByteArray before;
    QByteArray after;
    result.changed = readFileBytes(pristine + QStringLiteral("/S0000/cxema.tc"), &before)
                     && readFileBytes(ours + last + QStringLiteral("/S0000/cxema.tc"), &after) && before != after;
    return result;
}

// importExisting against configparser; false when it is slower or an id
// was not restored.
bool benchImport(const QString& home, int rows, int runs)
{
    const QString folder = home + QStringLiteral("/scada");
    QDir().mkpath(folder);
    const ChannelServerInput input = installation(rows, folder);
    const ChannelServerExportResult written = exportChannelServerConfig(input);
    if (written.status != ChannelServerExportStatus::Saved) {
        std::fprintf(stderr, "export failed\n");
        return false;
    }

    registerWksModules();
    MainWindowARM window;
    window.scadaFolderInput->setText(folder);
    fillSignals(window.tsTab->model->table, input.ts);
    fillSignals(window.tiTab->model->table, input.ti);
    const long rssBefore = peakRssKb();

    Timing best{1e9, 1e9};
    bool complete = true;
    double python = 1e9;
    for (int run = 0; run < runs; ++run) {
        clearIds(window.tsTab->model->table);
        clearIds(window.tiTab->model->table);
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        QMetaObject::invokeMethod(&window, "importExisting", Qt::DirectConnection);
        best.cpu = std::min(best.cpu, cpuSeconds() - cpu);
        best.wall = std::min(best.wall, wall.elapsed() / 1e3);
        complete = complete && restoredIds(window.tsTab->model->table, input.ts) == rows
                   && restoredIds(window.tiTab->model->table, input.ti) == rows;
        // One configparser read after each run: on a shared machine both
        // sides then meet the same load, each best of as many runs.
        const double read = configParserSeconds(folder, 1);
        python = python < 0 || read < 0 ? -1 : std::min(python, read);
    }
    const long rssImport = peakRssKb();
    const char* const plainRead = plainReadAgrees(folder + QStringLiteral("/Iec104_clnt.ini"));

    std::printf("rows: %d TS + %d TI, runs: %d\n", rows, rows, runs);
    std::printf("importExisting: %.3f s CPU, %.3f s wall\n", best.cpu, best.wall);
    std::printf("configparser read of the same ini files: %.3f s CPU\n", python);
    if (python > 0)
        std::printf("ratio: %.2fx (limit 1.0x)\n", best.cpu / python);
    std::printf("peak RSS: %ld MB after filling the tables, %ld MB after the import\n", rssBefore / 1024,
                rssImport / 1024);
    std::printf("ids restored: %s\n", complete ? "all" : "NOT ALL");
    std::printf("signal groups read from the bytes and by QSettings: %s\n", plainRead);

    return complete && python > 0 && best.cpu <= python && plainRead == std::string("identical");
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = countOption(args, "rows", 50000);
    const int runs = countOption(args, "runs", 3);
    const int folders = countOption(args, "folders", 200);
    const int refs = countOption(args, "refs", 250);
    const bool remapOnly = args.contains(QStringLiteral("--remap-only"));

    QTemporaryDir home;
    QDir::setCurrent(home.path());
    bool importOk = true;
    if (!remapOnly)
        importOk = benchImport(home.path(), rows, runs);
    const RemapResult remap = benchRemap(home.path(), folders, refs, rows, runs);
    std::printf("scheme remap: %d folders x %d references\n", folders, refs);
    std::printf("remapSchemeFolders: %.3f s CPU (%.3f s system), %.3f s wall\n", remap.ours.cpu,
                remap.oursSystem, remap.ours.wall);
    std::printf("Python struct remap: %.3f s CPU (%.3f s system)\n", remap.python, remap.pythonSystem);
    if (remap.python > 0)
        std::printf("ratio: %.2fx (limit 0.2x)\n", remap.ours.cpu / remap.python);
    std::printf("remapped files: %s\n", !remap.changed ? "UNCHANGED" : remap.same ? "identical to Python's" : "DIFFER");
    std::printf("peak RSS at the end: %ld MB\n", peakRssKb() / 1024);
    const bool remapOk = remap.same && remap.changed && remap.python > 0 && remap.ours.cpu <= 0.2 * remap.python;
    return importOk && remapOk ? 0 : 1;
}
