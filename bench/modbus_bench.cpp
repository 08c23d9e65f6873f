// The Modbus emulators against libmodbus's and pymodbus's own sides, in one run:
// - slave: a libmodbus master reading 10 holding registers back to back from our slave and
//   from a libmodbus server (1 and 8 connections: rate and p99), and a pymodbus master doing
//   the same against our slave and pymodbus's server;
// - master: the master emulator's repeat loop (1000 requests, 1 ms period, log view on)
//   against the libmodbus server next to a libmodbus master loop with the same pause.
// Prints the cores it ran on.
//   build/bench/modbus_bench [--seconds 10] [--connections 1,8] [--requests 1000]

#include "BenchOptions.h"
#include "ConnectCheckBox.h"
#include "ModbusEmulatorWidget.h"
#include "ModbusRegisterModel.h"
#include "ModbusServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Binding to port 0 lets the system pick an unused port. The probe closes when it goes out of
// scope, which frees the number for the caller to bind; nothing reserves it in between.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Proves that a server accepts connections by making one, retrying for about 15 seconds. Each
// attempt uses a new socket that is dropped at the end of its round, so no connection stays behind
// to disturb the runs.
bool waitListening(std::uint16_t port)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Reads the affinity mask of the process, not the number of cores in the machine, so a run pinned
// to cores 0 and 2 prints "2 cores (0,2)". A failed query prints "?".
QString cpuList()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("?");
    QStringList cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set))
            cpus << QString::number(i);
    }
    return QStringLiteral("%1 cores (%2)").arg(cpus.size()).arg(cpus.join(QLatin1Char(',')));
}

struct Result
{
    double rate = 0; // requests per second, all connections together
    int p99us = 0;   // worst p99 of the connections
    bool ok = true;
};

// Runs one master process per connection and merges their answers. Each process is expected to
// print "ok <rate> <p99>"; rates are summed and the largest p99 is kept, so two masters giving
// 5000/80 and 4000/120 yield 9000 and 120. One failed master clears ok but the others are still
// collected.
Result runMasters(const QString &program, const QStringList &prefix, std::uint16_t port, int connections,
                  int seconds, const QString &jobFolder)
{
    // Opening for writing truncates the file, so successive runs in the same folder reuse the
    // name. It must be closed before the masters start, or they could read it before the buffered
    // line reaches the disk.
    QFile jobs(jobFolder + QStringLiteral("/timed.txt"));
    jobs.open(QIODevice::WriteOnly);
    // The duration goes out in milliseconds: 10 seconds gives "timed 1 0 10 10000".
    jobs.write(QStringLiteral("timed 1 0 10 %1\n").arg(seconds * 1000).toUtf8());
    jobs.close();
    std::vector<std::unique_ptr<QProcess>> masters;
    // All the processes are started before the first wait, so that their measuring periods overlap
    // and the server really sees the connections at the same time.
    for (int i = 0; i < connections; ++i) {
        masters.emplace_back(new QProcess);
        masters.back()->start(program, prefix + QStringList{QStringLiteral("127.0.0.1"), QString::number(port),
                                                            jobs.fileName()});
    }
    Result r;
    for (auto &m : masters) {
        // The extra 60 seconds cover start-up and shutdown around the measured period. Waiting one
        // by one costs little, since the other masters go on running meanwhile.
        if (!m->waitForFinished((seconds + 60) * 1000)) {
            // The second wait lets the killed process end before its QProcess is destroyed.
            m->kill();
            m->waitForFinished();
            r.ok = false;
            continue;
        }
        const QStringList f = QString::fromUtf8(m->readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (f.size() != 3 || f[0] != QLatin1String("ok")) {
            std::fprintf(stderr, "master: %s\n", qPrintable(f.join(QLatin1Char(' '))));
            r.ok = false;
            continue;
        }
        r.rate += f[1].toDouble();
        r.p99us = std::max(r.p99us, f[2].toInt());
    }
    return r;
}

// Starts a server peer that prints its port on its first line and ends when stdin closes.
std::uint16_t startPeer(QProcess &p, const QString &program, const QStringList &args)
{
    // The peer's stderr passes straight through to the bench's own, while its stdout stays
    // readable here for the port line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted(20000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    // Waits in 200 ms slices until a whole line has arrived, since a single ready signal may bring
    // only part of it. After 20 seconds the loop gives up.
    while (!p.canReadLine() && clock.elapsed() < 20000)
        p.waitForReadyRead(200);
    const QString line = QString::fromUtf8(p.readLine()).trimmed();
    // The port is the last word of the line, so "listening 5020" and "5020" both give 5020. An
    // empty line or a last word that is no number gives 0, which main takes as a failed start.
    return static_cast<std::uint16_t>(line.split(QLatin1Char(' ')).last().toUInt());
}

// Closing the write channel gives the peer end of file on its stdin, its signal to leave. One that
// is still running after 10 seconds is killed, so the bench cannot hang here.
void stop(QProcess &p)
{
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
}

// The master emulator's repeat loop of requests reads of 10 holding registers;
// requests per second, or 0 when it could not connect.
double masterLoop(std::uint16_t port, int requests)
{
    ModbusEmulatorWidget w;
    const ModbusEmulatorWidget::Controls &ui = w.controls();
    ui.autoSend->setChecked(false);
    ui.addressEdit->setText(QStringLiteral("127.0.0.1:%1").arg(port));
    ui.connectSwitch->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    // No event loop is running at this point, so the connection only makes progress while this
    // loop processes events. The socket pointer is tested first on each round because it may still
    // be null.
    while ((!w.socket() || w.socket()->state() != QAbstractSocket::ConnectedState) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!w.socket() || w.socket()->state() != QAbstractSocket::ConnectedState)
        return 0;
    ui.repeatCount->setValue(requests);
    ui.repeatPeriod->setValue(1);
    // A Modbus TCP frame: transaction 0, protocol 0, 6 bytes to follow, unit 1, function 3 (read
    // holding registers), start address 0 and count 0x000a, which is 10 registers.
    ui.commandEdit->setText(QStringLiteral("00 00 00 00 00 06 01 03 00 00 00 0a"));
    // An empty log makes the later count of "RX: " lines cover this run alone; clearing comes
    // before the clock restarts, so it is not part of the measured time.
    ui.logView->clear();
    clock.restart();
    w.runSendLoop();
    const double elapsed = clock.elapsed() / 1000.0;
    const int lines = ui.logView->toPlainText().count(QStringLiteral("RX: "));
    // A rate is given only when the number of logged answers equals the number of requests; lost
    // or surplus answers turn the result into 0, which main counts as a failed run.
    if (lines != requests) {
        std::fprintf(stderr, "master emulator: %d answers of %d\n", lines, requests);
        return 0;
    }
    // The elapsed time includes the pauses between requests: 1000 requests in 1.25 s give 800 per
    // second.
    return requests / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // Lets the bench run without a display, yet respects a platform chosen by the caller. It has
    // to be set before QApplication is constructed, because the platform plugin is loaded there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = countOption(args, "seconds", 10);
    const int requests = std::min(1000, countOption(args, "requests", 1000));
    QList<int> connectionCounts;
    for (const QString &c : textOption(args, "connections", QStringLiteral("1,8")).split(QLatin1Char(',')))
        connectionCounts << std::max(1, c.toInt());
    std::printf("modbus_bench: %s, %u hardware threads, %d s per run\n", qPrintable(cpuList()),
                std::thread::hardware_concurrency(), seconds);

    const std::uint16_t ourPort = freePort();
    ModbusServer slave;
    auto registers = std::make_shared<ModbusRegisterModel>();
    registers->resetRows(100);
    slave.setDeviceModel(registers, ourPort, 1);
    slave.startServer(ourPort, false, QStringLiteral("127.0.0.1"));

    QProcess libServer;
    const std::uint16_t libPort = startPeer(libServer, QStringLiteral(MODBUS_BENCH_LIBMODBUS_SERVER), {});
    QProcess pyServer;
    const std::uint16_t pyPort = startPeer(pyServer, QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral(VELMARCOMMUNICATION_PEERS "/pymodbus_server_peer.py")});
    // The peers report a failed start as port 0, while our own slave is checked by connecting to
    // it. Nothing is measured unless all three are up.
    if (!waitListening(ourPort) || !libPort || !pyPort) {
        std::fprintf(stderr, "a server did not start\n");
        return 1;
    }

    QTemporaryDir dir;
    bool ok = true;
    const QString libClient = QStringLiteral(MODBUS_BENCH_LIBMODBUS_CLIENT);
    std::printf("\n%-44s %12s %9s %12s %9s %7s\n", "libmodbus master, read_registers(0, 10)", "slave req/s", "p99 us",
                "libmodbus/s", "p99 us", "ratio");
    for (int connections : connectionCounts) {
        const Result ours = runMasters(libClient, {}, ourPort, connections, seconds, dir.path());
        const Result lib = runMasters(libClient, {}, libPort, connections, seconds, dir.path());
        // A reference rate of 0 would divide by zero; the ratio then becomes 0 and the target
        // shows as missed.
        const double ratio = lib.rate > 0 ? ours.rate / lib.rate : 0;
        const double target = connections == 1 ? 0.8 : 1.0;
        const bool pass = ours.ok && lib.ok && ratio >= target && ours.p99us <= 1000;
        // Only completed runs count towards the exit code. A missed target changes the printed
        // word but still lets the bench return 0.
        ok = ok && ours.ok && lib.ok;
        std::printf("%-44s %12.0f %9d %12.0f %9d %7.2f  (target >= %.1f, p99 <= 1000 us: %s)\n",
                    qPrintable(QStringLiteral("  %1 connection(s)").arg(connections)), ours.rate, ours.p99us, lib.rate,
                    lib.p99us, ratio, target, pass ? "met" : "missed");
    }

    const QStringList py{QStringLiteral(VELMARCOMMUNICATION_PEERS "/modbus_client.py")};
    const Result ours = runMasters(QStringLiteral("/usr/bin/python3"), py, ourPort, 1, seconds, dir.path());
    const Result theirs = runMasters(QStringLiteral("/usr/bin/python3"), py, pyPort, 1, seconds, dir.path());
    const double ratio = theirs.rate > 0 ? ours.rate / theirs.rate : 0;
    ok = ok && ours.ok && theirs.ok;
    std::printf("\n%-44s %12s %9s %12s %9s %7s\n", "pymodbus master, read_holding_registers", "slave req/s", "p99 us",
                "pymodbus/s", "p99 us", "ratio");
    std::printf("%-44s %12.0f %9d %12.0f %9d %7.2f  (target >= 0.9: %s)\n", "  1 connection", ours.rate, ours.p99us,
                theirs.rate, theirs.p99us, ratio, ratio >= 0.9 ? "met" : "missed");

    // The master emulator's loop against a libmodbus master loop, both with a 1 ms pause.
    QFile loopJob(dir.path() + QStringLiteral("/loop.txt"));
    loopJob.open(QIODevice::WriteOnly);
    loopJob.write(QStringLiteral("loop 1 0 10 %1 1000\n").arg(requests).toUtf8());
    loopJob.close();
    QProcess libLoop;
    libLoop.start(libClient, {QStringLiteral("127.0.0.1"), QString::number(libPort), loopJob.fileName()});
    // The libmodbus loop has to finish before the emulator's loop starts, so that the two do not
    // compete for the same server and cores.
    libLoop.waitForFinished(120000);
    const QStringList f = QString::fromUtf8(libLoop.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    // Anything other than three words starting with "ok", including no output after a timeout,
    // becomes a rate of 0 and makes the exit code 1.
    const double libRate = f.size() == 3 && f[0] == QLatin1String("ok") ? f[1].toDouble() : 0;
    const double emulatorRate = masterLoop(libPort, requests);
    const double loopRatio = libRate > 0 ? emulatorRate / libRate : 0;
    ok = ok && libRate > 0 && emulatorRate > 0;
    std::printf("\n%-44s %12s %12s %7s\n", "master loop, 1 ms period, libmodbus server", "emulator/s", "libmodbus/s",
                "ratio");
    std::printf("%-44s %12.0f %12.0f %7.2f  (target >= 0.9: %s)\n",
                qPrintable(QStringLiteral("  %1 requests, log view on").arg(requests)), emulatorRate, libRate,
                loopRatio, loopRatio >= 0.9 ? "met" : "missed");

    stop(libServer);
    stop(pyServer);
    slave.stopServers();
    return ok ? 0 : 1;
}
