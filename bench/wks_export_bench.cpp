// The workstation configurator's exports and update on generated projects.
//
// Export: a workstation project of N telesignals, N telemeasurements and M
// messages over D devices (sections, the clients Iec104_clnt, Corba_clnt,
// OstrelOPCClient and Glimra) is loaded into the window; the channel-server
// export plus the Glimra export are timed (wall) against Python reading the
// same files back (configparser for the ini files, PyYAML's CSafeLoader for
// Glimra.yaml), in the same run.
//
// Update: a QEL-ZOD project of R tag-list rows (modbus devices, an IEC 104
// server device mirroring every row) fills the empty window tables; then the
// same file is rewritten with a tenth of the devices and the update runs
// again, removing nine tenths of the rows. Both with the profiler sections.
//
// Each phase runs in a process of its own, so the peak RSS is the phase's.
//   build/bench/wks_export_bench [--ts 50000] [--ti 50000] [--messages 20000] [--devices 200]
//       [--rows 100000] [--runs 3] [--phase export|update] [--keep FOLDER]

#include "BenchOptions.h"
#include "BenchTables.h"

#include "GlimraExport.h"
#include "MainWindowARM.h"
#include "TableTab.h"
#include "WksZodStartup.h"

#include <ExtQVariant.h>
#include <FolderInput.h>
#include <log/Profiler.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <views/UserPrompts.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

// Sizes of the generated projects; main() overrides each default with the option of the same name.
// ts, ti and messages shape only the export, rows only the update, and devices and runs serve both
// phases.
struct Shape
{
    int ts = 50000;
    int ti = 50000;
    int messages = 20000;
    int devices = 200;
    int rows = 100000;
    int runs = 3;
};

// Devices are dealt out by number modulo these counts, so sections S1 to S20 and PLC1 and PLC2
// must be written with the same counts for the references in the devices table to resolve.
const int kSections = 20;
const int kPlcs = 2;
const int kOpcRows = 100;

// Debug and info messages are dropped; warnings and worse go to stderr, so stdout holds only the
// figures.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is a high-water mark for the whole
// life of this process, so generating the project text counts too, while child processes do not
// (RUSAGE_SELF).
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A write that takes fewer bytes than given counts as a failure, just like a file that does not
// open.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- export ----

QString devicePath(int d)
{
    // The dev number alone makes the path unique; the PLC and interface parts repeat. For d = 9
    // this gives /PLC2/modbus_m/i2/dev10. The tag, message and devices tables all call this, so
    // their plc_device texts match exactly.
    return QStringLiteral("/PLC%1/modbus_m/i%2/dev%3").arg(d % kPlcs + 1).arg(d % 8 + 1).arg(d + 1);
}

// One tag table of the project: rows spread evenly over the devices, every
// tenth one unused, unique 104 addresses from base.
void tagRows(QByteArray& out, const char* key, const char* prefix, int count, int devices, int base, bool ti)
{
    // The table is plain YAML text, so the cells of a row must follow the order of cols. tag_type
    // is added here and at the end of each row under the same ti test; changing one without the
    // other shifts or loses a column.
    out += "  " + QByteArray(key) + ":\n    cols: [_use, arm_id, plc_device, plc_name, arm_comment, address104, "
                                    "station104, rw_mode" + (ti ? ", tag_type" : "") + "]\n    rows:\n";
    for (int i = 0; i < count; ++i) {
        // Row i belongs to device i % devices, so neighbouring rows belong to different devices
        // and devices must not be zero. With 200 devices and base 1, row 19 is ts_19 of dev20:
        // unused, address 20, station 20, rw_mode 0.
        const int d = i % devices;
        const QByteArray name = prefix + QByteArray::number(i);
        out += "      - [" + QByteArray(i % 10 == 9 ? "false" : "true") + ", " + name + ", \"" +
               devicePath(d).toUtf8() + "\", " + name + ", \"Сигнал " + QByteArray::number(i) + " устройства " +
               QByteArray::number(d + 1) + "\", " + QByteArray::number(base + i) + ", " +
               QByteArray::number(d % 250 + 1) + ", " + QByteArray::number(i % 7 == 0 ? 1 : 0) +
               (ti ? ", float32" : "") + "]\n";
    }
}

// Writes the project by hand instead of saving it from the window, so loading it exercises the
// window's own reader. The same Shape gives the same bytes each time, which keeps runs comparable.
QByteArray workstationProject(const Shape& shape)
{
    QByteArray out = "folder: \"\"\nmainConfiguration: \"\"\nextraConfigurations: []\ntables:\n";
    tagRows(out, "ts", "ts_", shape.ts, shape.devices, 1, false);
    // The ti addresses start at 100001 while the ts ones run from 1 to shape.ts, so the two ranges
    // stay apart as long as ts is at most 100000.
    tagRows(out, "ti", "ti_", shape.ti, shape.devices, 100001, true);
    out += "  messages:\n    cols: [_use, arm_id, plc_device, plc_name, arm_comment, message_format_act, "
           "message_format_deact, group_act, group_deact, db_save_archive, can_deactivated, activate_ack, "
           "deactivate_ack, activate_log, deactivate_log]\n    rows:\n";
    // Unlike the tags, every message is in use. The two groups cycle with periods 5 and 3: message
    // 7 belongs to dev8 with group_act 2 and group_deact 1. Of the flags only deactivate_ack is
    // false.
    for (int i = 0; i < shape.messages; ++i) {
        const QByteArray name = "mes_" + QByteArray::number(i);
        out += "      - [true, " + name + ", \"" + devicePath(i % shape.devices).toUtf8() + "\", " + name +
               ", \"Сообщение " + QByteArray::number(i) + "\", \"%s сработал\", \"%s вернулся\", " +
               QByteArray::number(i % 5) + ", " + QByteArray::number(i % 3) +
               ", true, true, true, false, true, true]\n";
    }
    out += "  devices:\n    cols: [_use, arm_section, plc, plc_device, title]\n    rows:\n";
    // The plc cell repeats the PLC part of devicePath(d), both from d % kPlcs. Device 21 (d = 20)
    // wraps round to section S1 and sits on PLC1.
    for (int d = 0; d < shape.devices; ++d) {
        out += "      - [true, S" + QByteArray::number(d % kSections + 1) + ", PLC" +
               QByteArray::number(d % kPlcs + 1) + ", \"" + devicePath(d).toUtf8() + "\", \"Присоединение " +
               QByteArray::number(d + 1) + "\"]\n";
    }
    out += "  sections:\n    cols: [id, title]\n    rows:\n";
    for (int s = 0; s < kSections; ++s)
        out += "      - [S" + QByteArray::number(s + 1) + ", \"Секция " + QByteArray::number(s + 1) + "\"]\n";
    out += "  plcs:\n    cols: [_use, plc, mainIP, resvIP, mainDB]\n    rows:\n";
    // Both addresses and the database entry come from the same p; the reserve address differs from
    // the main one only in its third octet, and mainDB starts with the main address.
    for (int p = 0; p < kPlcs; ++p) {
        out += "      - [true, PLC" + QByteArray::number(p + 1) + ", \"10.0.0." + QByteArray::number(p + 1) +
               "\", \"10.0.1." + QByteArray::number(p + 1) + "\", \"10.0.0." + QByteArray::number(p + 1) +
               ";5432;scada;arm;pw\"]\n";
    }
    out += "  opc_ts:\n    cols: [opc_address, scada_id, comment, type]\n    rows:\n";
    for (int i = 0; i < kOpcRows; ++i) {
        out += "      - [\"Dev.Tag" + QByteArray::number(i) + "\", opc" + QByteArray::number(i) + ", \"OPC " +
               QByteArray::number(i) + "\", " + (i % 2 ? "float" : "bool") + "]\n";
    }
    // In a raw string the \n sequences reach the YAML as a backslash and an n; the YAML reader
    // turns them into line breaks because the values are in double quotes. The leading spaces are
    // YAML nesting and must not be re-indented.
    out += R"(main:
  disableChannelServerInPANVIS: false
  clients:
    - name: Iec104_clnt
      params:
        "": {ServerName: Iec104_clnt, Name: "IEC 104", ExeName: "Iec104_clnt.exe", AutoLoad: true, TimeOut: 1000}
      text: "[Main]\n\nPort=2404"
    - name: Corba_clnt
      params:
        "": {ServerName: Corba_clnt, Name: CORBA, ExeName: "Corba_clnt.exe", AutoLoad: true, TimeOut: 1000}
      text: ""
    - name: OstrelOPCClient
      params:
        "": {ServerName: OstrelOPCClient, Name: OPC, ExeName: "OstrelOPCClient.exe", AutoLoad: true, TimeOut: 1000}
      text: ""
    - name: Glimra
      params:
        "": {ServerName: Glimra, Name: Glimra, ExeName: "Glimra.exe", AutoLoad: true, TimeOut: 1000}
      text: "[Glimra]\nMode=1"
)";
    return out;
}

// Reads every ini file of the folder with configparser and Glimra.yaml with
// CSafeLoader; prints the seconds of the reads alone (start-up and imports
// left out) and what it read.
const char* const kReadBack = R"PY(
import configparser, json, os, sys, time
import yaml
folder = sys.argv[1]
names = sorted(os.listdir(folder))
start = time.perf_counter()
keys = 0
for name in names:
    if not name.endswith('.ini'):
        continue
    p = configparser.ConfigParser(interpolation=None, strict=False, delimiters=('=',),
                                  comment_prefixes=(';',))
    p.optionxform = str
    with open(os.path.join(folder, name), encoding='cp1251', newline='') as f:
        p.read_file(f)
    keys += sum(len(p[s]) for s in p.sections())
ini = time.perf_counter() - start
with open(os.path.join(folder, 'Glimra.yaml'), 'rb') as f:
    doc = yaml.load(f, Loader=yaml.CSafeLoader)
seconds = time.perf_counter() - start
print(json.dumps({'seconds': seconds, 'ini': ini, 'keys': keys,
                  'yamlMembers': len(doc) if isinstance(doc, dict) else -1}))
)PY";

// Seconds of one run. cfg and glimra are wall time measured here, python is wall time the child
// measured itself.
struct ExportFigures
{
    double cfg = 0;
    double glimra = 0;
    double python = 0;
};

// Loads the project once, then exports it shape.runs times from the same window into the same
// folder. An unwritable project or a failed read-back ends the phase with 1; a missed target or an
// export that did not save is printed and does not by itself change the result.
int runExport(const Shape& shape, const QString& root)
{
    const QString project = QDir(root).filePath(QStringLiteral("bench.wkscfg-yaml"));
    const QString scada = QDir(root).filePath(QStringLiteral("scada"));
    QDir().mkpath(scada);
    if (!writeFile(project, workstationProject(shape))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(project));
        return 1;
    }
    auto window = std::make_unique<MainWindowARM>();
    QElapsedTimer timer;
    timer.start();
    window->setConfigPath(project);
    window->loadCfg();
    // The Glimra export below takes its folder from this input and the Python reader lists the
    // same folder, so it has to be set before the first run.
    window->scadaFolderInput->setText(scada);
    // Fetched after loading and passed to each Glimra export. value() gives a null pointer for an
    // unknown key, so the four names printed below must exist in the window; their row counts show
    // that the project was really read.
    const QMap<QString, TableTab*> tables = window->tables();
    std::printf("export: project %.1f MB loaded in %.2f s: ts %d, ti %d, messages %d, devices %d rows\n",
                QFileInfo(project).size() / 1e6, timer.elapsed() / 1e3, tables.value("ts")->model->table.rowCount(),
                tables.value("ti")->model->table.rowCount(), tables.value("messages")->model->table.rowCount(),
                tables.value("devices")->model->table.rowCount());

    QList<ExportFigures> runs;
    for (int run = 0; run < shape.runs; ++run) {
        ExportFigures f;
        timer.restart();
        // exportCfg is called by name through the meta-object. The direct connection runs it to
        // its end in this thread before returning, so the timer covers the whole export. A false
        // result means that no matching method was found and the time below measures nothing.
        if (!QMetaObject::invokeMethod(window.get(), "exportCfg", Qt::DirectConnection))
            std::fprintf(stderr, "exportCfg not invoked\n");
        f.cfg = timer.nsecsElapsed() / 1e9;
        // Restarted so that each export has its own figure; their sum is what is compared with
        // Python.
        timer.restart();
        const GlimraExportResult glimra = exportGlimraConfig(window->scadaFolderInput->path(), tables,
                                                             window->maxMessagesGlimra->value(),
                                                             window->maxMessagesPanvis->value(), *window->glimraConfig);
        f.glimra = timer.nsecsElapsed() / 1e9;
        if (glimra.status != GlimraExportStatus::Saved)
            std::fprintf(stderr, "Glimra export did not save\n");

        QProcess python;
        // The child gets the script on its command line and the folder as sys.argv[1]. It times
        // its own reads, so the wait here, which has no time limit, does not enter the figure.
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(kReadBack), scada});
        python.waitForFinished(-1);
        const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        // The empty-object test also catches a python3 that never started and output that is not
        // JSON. A missing Glimra.yaml makes the script raise and arrives here through the exit
        // code.
        if (python.exitCode() != 0 || read.isEmpty()) {
            std::fprintf(stderr, "the read-back failed: %s\n", python.readAllStandardError().constData());
            return 1;
        }
        f.python = read.value(QStringLiteral("seconds")).toDouble();
        const double ours = f.cfg + f.glimra;
        const double ini = read.value(QStringLiteral("ini")).toDouble();
        // seconds covers both readers and ini only the first, so the YAML share is the difference.
        // With 6 s for the ini files, 10 s in all and 4 s for our exports, the line shows 6 and 4
        // for the readers, ratio 0.40 and met.
        std::printf("export run %d: exportCfg %.3f s + exportGlimra %.3f s = %.3f s | Python read-back %.3f s "
                    "(configparser %.3f s, CSafeLoader %.3f s; %d ini keys, %d yaml members) | ratio %.2f "
                    "(target <= 0.5): %s\n",
                    run + 1, f.cfg, f.glimra, ours, f.python, ini, f.python - ini,
                    read.value(QStringLiteral("keys")).toInt(),
                    read.value(QStringLiteral("yamlMembers")).toInt(), ours / f.python,
                    ours <= 0.5 * f.python ? "met" : "missed");
        runs.append(f);
    }
    std::printf("export files:\n");
    qint64 total = 0;
    // Listed after the last run, so these are the sizes that run left behind. Subfolders are not
    // entered.
    for (const QFileInfo& file : QDir(scada).entryInfoList(QDir::Files, QDir::Name)) {
        std::printf("  %-28s %10lld bytes\n", qPrintable(file.fileName()), file.size());
        total += file.size();
    }
    std::printf("  %-28s %10lld bytes\n", "(all)", total);
    std::printf("export: peak RSS %ld MB\n", peakRssMb());
    return 0;
}

// ---- update ----

// One controller: `devices` modbus devices of `perDevice` rows on eight
// interfaces (bool and float alternating) and an IEC 104 server device
// mirroring every row with its own address. With a step above 1 only the
// first pair (one bool, one float) of every step pairs of each device is
// written (same names, so the same keys).
ExtQVariant mainConfiguration(int devices, int perDevice, int step = 1)
{
    const int interfaceCount = 8;
    ExtQVariant modbus;
    modbus["id"] = "modbus_m";
    modbus["title"] = "MODBUS";
    modbus["protocol"] = "modbus_m";
    // The interfaces, and later their devices, are added through this reference, so modbus must
    // stay in place until the device loop ends and goes into the PLC only after it.
    ExtQVariant& interfaces = modbus["children"];
    interfaces.makeList();
    for (int i = 0; i < interfaceCount; ++i) {
        ExtQVariant iface;
        iface["id"] = ExtQVariant(QStringLiteral("i%1").arg(i + 1));
        iface["title"] = ExtQVariant(QStringLiteral("Line %1").arg(i + 1));
        iface["protocol"] = "modbus_m";
        iface["children"].makeList();
        interfaces.append(iface);
    }
    // The rows appended to mirrored below must keep this column order: _conf takes the reference
    // to the device's table and name the row's name in it.
    ExtQVariant mirror = benchTable({"_use", "_conf", "name", "comment", "adress1", "ext_type"});
    QList<ExtQVariant>& mirrored = mirror["rows"].makeList();
    mirrored.reserve(devices * perDevice);
    // Each pass builds one device with its own master table and adds the matching rows to the
    // shared mirror, so the mirror lists whole devices one after another.
    for (int d = 0; d < devices; ++d) {
        const int i = d % interfaceCount;
        const QString id = QStringLiteral("dev%1").arg(d + 1);
        ExtQVariant device;
        device["id"] = ExtQVariant(id);
        device["title"] = ExtQVariant(QStringLiteral("Feeder %1").arg(d + 1));
        device["device"] = "_";
        device["protocol"] = "modbus_m";
        // Stays within 1 to 247, the slave addresses Modbus allows. Device 248 gets address 1
        // again but sits on i8, not i1; since 8 and 247 have no common factor, an address first
        // repeats on one interface after 1976 devices.
        device["params"]["main"]["address"] = ExtQVariant(d % 247 + 1);
        ExtQVariant master = benchTable({"_use", "name", "datatype", "adress", "function", "comment"});
        QList<ExtQVariant>& rows = master["rows"].makeList();
        rows.reserve(perDevice);
        // Must spell the ids given to the PLC, the protocol, the interface and the device, then %
        // and the table key. For d = 9 it is /PLC1/modbus_m/i2/dev10%table-master. The last % is
        // no arg() marker, as no digit follows it, and stays as it is.
        const QString reference = QStringLiteral("/PLC1/modbus_m/i%1/%2%table-master").arg(i + 1).arg(id);
        for (int r = 0; r < perDevice; ++r) {
            // r / 2 is the pair number. With step 10 the rows 0, 1, 20, 21, 40, 41 and so on
            // remain, so 500 rows shrink to 50 in runs of two, with gaps of eighteen between them.
            if (step > 1 && r / 2 % step != 0)
                continue;
            // Built from r and not from a count of written rows, so row 20 is s020 in the full and
            // in the thinned file alike.
            const QString name = QStringLiteral("s%1").arg(r, 3, 10, QLatin1Char('0'));
            // Even rows are bool with datatype 0, odd rows float32 with datatype 5; the master and
            // the mirror row must agree on this.
            const bool binary = r % 2 == 0;
            rows.append(benchRow({ExtQVariant(true), ExtQVariant(name), ExtQVariant(binary ? 0 : 5),
                                  ExtQVariant(r + 1), ExtQVariant(3),
                                  ExtQVariant(QStringLiteral("Signal %1 of %2").arg(r).arg(id))}));
            // The address counts over all devices as if no row were skipped: d = 3, r = 20 with
            // 500 rows a device gives 1521. It is therefore unique, and a row that survives the
            // switch keeps its address.
            mirrored.append(benchRow({ExtQVariant(true), ExtQVariant(reference), ExtQVariant(name),
                                      ExtQVariant(QString()), ExtQVariant(d * perDevice + r + 1),
                                      ExtQVariant(binary ? QStringLiteral("bool") : QStringLiteral("float32"))}));
        }
        device["table-master"] = master;
        // Interfaces were appended in order, so index i is the one with id i + 1, the same number
        // the reference above uses.
        interfaces.itemList[i]["children"].append(device);
    }

    ExtQVariant hmi;
    hmi["id"] = "d1";
    hmi["title"] = "Panel";
    hmi["protocol"] = "IEC104_s";
    // IEC 104 uses two octets for the station and three for the object address. The mirror needs
    // the third: its addresses reach 100000 by default, and two octets end at 65535.
    hmi["params"]["main"]["station_address_size"] = ExtQVariant(2);
    hmi["params"]["main"]["object_address_size"] = ExtQVariant(3);
    hmi["table-slave"] = mirror;
    ExtQVariant hmiIface;
    hmiIface["id"] = "i1";
    hmiIface["title"] = "HMI link";
    hmiIface["protocol"] = "IEC104_s";
    hmiIface["children"].append(hmi);
    ExtQVariant iec;
    iec["id"] = "IEC104_s";
    iec["title"] = "IEC 104 server";
    iec["protocol"] = "IEC104_s";
    iec["children"].append(hmiIface);

    ExtQVariant plc;
    plc["id"] = "PLC1";
    plc["title"] = "Substation";
    plc["plc"] = "plc";
    plc["params"]["main"]["ip"] = "10.0.0.1";
    plc["children"].append(modbus);
    plc["children"].append(iec);

    ExtQVariant doc;
    doc["configuration"]["children"].append(plc);
    doc["PrjDesc"] = "generated";
    return doc;
}

// The profiler report is "[name]:12 ms (1), ..." on one line: the four
// sections, one a line.
void printSections(const QString& report)
{
    // Captures the name, the milliseconds and the count, so "[PLC update]:120 ms (1)" is printed
    // as "120 ms (1)". Static, so the pattern is compiled once.
    static const QRegularExpression entry(QStringLiteral("\\[([^\\]]+)\\]:(\\d+) ms \\((\\d+)\\)"));
    QMap<QString, QString> found;
    for (auto it = entry.globalMatch(report); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.insert(m.captured(1), m.captured(2) + QStringLiteral(" ms (") + m.captured(3) + QLatin1Char(')'));
    }
    // A section absent from the report is shown as (missing) instead of being left out, so a
    // renamed or unreached section is noticed. Other sections in the report are ignored.
    for (const char* section : {"MainWindowARM::updateFromPLCConfig", "PLC update", "ARM removeRows", "resetState"}) {
        std::printf("    %-38s %s\n", section,
                    qPrintable(found.value(QLatin1String(section), QStringLiteral("(missing)"))));
    }
}

// The first used row's 104 address: the mirror was read.
QString firstAddress(MainWindowARM& window, const char* name)
{
    // Refers to the table inside the window's model, not to the map of tabs. An empty table gives
    // an empty text, since first() may not be called on an empty list.
    const DeviceTable& table = window.tables().value(QLatin1String(name))->model->table;
    return table.rowCount() ? table.rows().first()->valueByName(QStringLiteral("address104")).scalar.toString()
                            : QString();
}

int rowsOf(MainWindowARM& window, const char* name)
{
    return window.tables().value(QLatin1String(name))->model->table.rowCount();
}

// For each run and each kind of switch: write the full file, fill a new window from it, overwrite
// the file with the reduced one and update the same window again. Only an unwritable file makes
// the phase return 1.
int runUpdate(const Shape& shape, const QString& root)
{
    // Whole rows per device, at least one, so the real total can differ from --rows: 1000 rows
    // over 300 devices become 3 each, 900 in all. The defaults give 500.
    const int perDevice = std::max(1, shape.rows / shape.devices);
    const int kept = std::max(1, shape.devices / 10);
    const QString folder = QDir(root).filePath(QStringLiteral("main"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("configuration.qelcfg-yaml"));

    // Two switches that each remove nine tenths of the rows: whole devices
    // (a few long runs of neighbouring rows), and nine rows in ten of every
    // device (thousands of short runs).
    const struct
    {
        const char* name;
        int devices;
        // With the defaults both switches leave 10000 of 100000 rows: 20 devices of 500, or 200
        // devices of 50. Equal totals let the two times be compared by how the removed rows are
        // scattered.
        int step;
    } switches[] = {{"devices removed", kept, 1}, {"rows removed in every device", shape.devices, 10}};
    for (int run = 0; run < shape.runs; ++run) {
        for (const auto& change : switches) {
            // Written anew for each switch, because the previous one left the reduced file at this
            // path.
            if (!mainConfiguration(shape.devices, perDevice).save(path, ExtQVariant::BySuffix)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            // The full file is the same for each switch and run, so its size is printed once; step
            // 1 picks out the first switch.
            if (run == 0 && change.step == 1)
                std::printf("update: main configuration %.1f MB, %d rows\n", QFileInfo(path).size() / 1e6,
                            shape.devices * perDevice);
            // A new window has empty tables, so the first update measures a pure fill and the
            // second, on the same window, the removal.
            auto window = std::make_unique<MainWindowARM>();
            QElapsedTimer timer;
            timer.start();
            if (!QMetaObject::invokeMethod(window.get(), "updateFromPLCConfig", Qt::DirectConnection,
                                           Q_ARG(QString, path)))
                std::fprintf(stderr, "updateFromPLCConfig not invoked\n");
            // Read before the report is built and printed, so that work stays out of the figure.
            const double full = timer.nsecsElapsed() / 1e9;
            std::printf("update run %d: full %.3f s (ts %d, ti %d, devices %d; first ts address %s)\n", run + 1, full,
                        rowsOf(*window, "ts"), rowsOf(*window, "ti"), rowsOf(*window, "devices"),
                        qPrintable(firstAddress(*window, "ts")));
            printSections(profileReportText());

            // perDevice stays that of the full file even when fewer devices are written, since the
            // mirror addresses depend on it.
            if (!mainConfiguration(change.devices, perDevice, change.step).save(path, ExtQVariant::BySuffix)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            // Restarted only after the file is saved, so generating and writing it is not counted
            // as update time.
            timer.restart();
            QMetaObject::invokeMethod(window.get(), "updateFromPLCConfig", Qt::DirectConnection, Q_ARG(QString, path));
            const double reduced = timer.nsecsElapsed() / 1e9;
            std::printf("update run %d: after the switch (%s) %.3f s (ts %d, ti %d, devices %d) = %.2f of the full "
                        "run\n",
                        run + 1, change.name, reduced, rowsOf(*window, "ts"), rowsOf(*window, "ti"),
                        rowsOf(*window, "devices"), reduced / full);
            printSections(profileReportText());
        }
    }
    std::printf("update: peak RSS %ld MB\n", peakRssMb());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when constructed, so this has to come first. A value
    // already set is kept, which allows a run with visible windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    // Each line as it comes, also into a file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    Shape shape;
    shape.ts = countOption(args, "ts", shape.ts);
    shape.ti = countOption(args, "ti", shape.ti);
    shape.messages = countOption(args, "messages", shape.messages);
    shape.devices = countOption(args, "devices", shape.devices);
    shape.rows = countOption(args, "rows", shape.rows);
    shape.runs = countOption(args, "runs", shape.runs);
    const QString phase = textOption(args, "phase");

    // Without --phase this process only starts itself once per phase. The children get the option
    // and so take the path below instead of starting more children. A failed phase does not stop
    // the next one, but makes the exit code 1.
    if (phase.isEmpty()) {
        int failures = 0;
        for (const char* each : {"export", "update"}) {
            QProcess child;
            // The children write straight to this process's stdout and stderr, so their figures
            // appear as they come.
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            // mid(1) drops the program name; the user's own options are passed on to both phases.
            child.start(QCoreApplication::applicationFilePath(),
                        args.mid(1) + QStringList{QStringLiteral("--phase"), QLatin1String(each)});
            child.waitForFinished(-1);
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::fprintf(stderr, "the %s phase failed\n", each);
                ++failures;
            }
        }
        return failures ? 1 : 0;
    }

    registerWksModules();
    // Deleted with its contents when main() returns. Files written under --keep stay, and the
    // phases can share that folder because export uses bench.wkscfg-yaml and scada, update uses
    // main.
    QTemporaryDir temporary;
    const QString keep = textOption(args, "keep");
    // Made absolute before the working folder changes below; a relative --keep would otherwise be
    // resolved against the new folder.
    const QString root = keep.isEmpty() ? temporary.path() : QDir(keep).absolutePath();
    QDir().mkpath(root);
    // DoziridizovoARM.ini lands in the working folder.
    QDir::setCurrent(root);
    // Nobody is there to click: message boxes are printed to stderr and answered with Ok, and file
    // choices return an empty path.
    UserPrompts::setBoxHandler([](const UserPrompts::Box& box) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
        return QMessageBox::Ok;
    });
    UserPrompts::setFileHandler([](const UserPrompts::FileChoice&) { return QString(); });
    // Any phase name other than export runs the update.
    const int result = phase == QLatin1String("export") ? runExport(shape, root) : runUpdate(shape, root);
    std::fflush(stdout);
    return result;
}
