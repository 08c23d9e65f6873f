// Import of an existing workstation installation: the channel-server files
// written from N TS and N TI rows (one section, the Iec104_clnt and Glimra
// clients), then "Import existing config" on a window holding the same rows
// with their workstation ids cleared, against Python's configparser reading
// the ini files the import opens (Iec104_clnt.ini, OSTRELChanelServer.ini,
// Glimra.ini) in the same run. CPU and wall seconds (best of the
// runs), peak RSS. Exit code 1 when the import takes more CPU time than
// configparser or an id was not restored.
//   build/bench/wks_import_bench [--rows 50000] [--runs 3]

#include "BenchClock.h"
#include "BenchOptions.h"

#include <ChannelServerConfig.h>
#include <FolderInput.h>
#include <MainWindowARM.h>
#include <TableTab.h>
#include <WksZodStartup.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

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

int restoredIds(const DeviceTable& table)
{
    const int column = table.columnIndex(QStringLiteral("arm_id"));
    int n = 0;
    for (int i = 0; i < table.rowCount(); ++i)
        n += table.row(i)->value(column).scalarText().isEmpty() ? 0 : 1;
    return n;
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

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = countOption(args, "rows", 50000);
    const int runs = countOption(args, "runs", 3);

    QTemporaryDir home;
    QDir::setCurrent(home.path());
    const QString folder = home.filePath(QStringLiteral("scada"));
    QDir().mkpath(folder);
    const ChannelServerInput input = installation(rows, folder);
    const ChannelServerExportResult written = exportChannelServerConfig(input);
    if (written.status != ChannelServerExportStatus::Saved) {
        std::fprintf(stderr, "export failed\n");
        return 1;
    }

    registerWksModules();
    MainWindowARM window;
    window.scadaFolderInput->setText(folder);
    fillSignals(window.tsTab->model->table, input.ts);
    fillSignals(window.tiTab->model->table, input.ti);
    const long rssBefore = peakRssKb();

    Timing best{1e9, 1e9};
    bool complete = true;
    for (int run = 0; run < runs; ++run) {
        clearIds(window.tsTab->model->table);
        clearIds(window.tiTab->model->table);
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        QMetaObject::invokeMethod(&window, "importExisting", Qt::DirectConnection);
        best.cpu = std::min(best.cpu, cpuSeconds() - cpu);
        best.wall = std::min(best.wall, wall.elapsed() / 1e3);
        complete = complete && restoredIds(window.tsTab->model->table) == rows
                   && restoredIds(window.tiTab->model->table) == rows;
    }
    const double python = configParserSeconds(folder, runs);

    std::printf("rows: %d TS + %d TI, runs: %d\n", rows, rows, runs);
    std::printf("importExisting: %.3f s CPU, %.3f s wall\n", best.cpu, best.wall);
    std::printf("configparser read of the same ini files: %.3f s CPU\n", python);
    if (python > 0)
        std::printf("ratio: %.2fx (limit 1.0x)\n", best.cpu / python);
    std::printf("peak RSS: %ld MB after filling the tables, %ld MB at the end\n", rssBefore / 1024,
                peakRssKb() / 1024);
    std::printf("ids restored: %s\n", complete ? "all" : "NOT ALL");
    return complete && python > 0 && best.cpu <= python ? 0 : 1;
}
