// The slave emulator under load: N pymodbus masters read and write one device
// while this (GUI) thread generates random values, edits cells through the tag
// table, and adds and replaces devices, with the log signal delivered queued.
// Meant for ThreadSanitizer builds; exits non-zero when a master failed.
//
//   modbus_slave_stress [--clients 4] [--seconds 20] [--repeat 400]

#include "ModbusRegisterModel.h"
#include "ModbusServer.h"
#include "ModbusTagsModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

// Binds a device model to a free port, starts the masters on one shared job file, changes the
// models until time is up or the masters have ended, then counts their output lines to choose the
// exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int clients = 4;
    int seconds = 20;
    int repeat = 400;
    const QStringList args = app.arguments();
    // A value is the argument after its option, so the loop stops one short of the end and an
    // option in last place is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--clients"))
            clients = args[i + 1].toInt();
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--repeat"))
            repeat = args[i + 1].toInt();
    }

    std::uint16_t port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // which frees the number for the server.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    ModbusServer server;
    auto registers = std::make_shared<ModbusRegisterModel>();
    registers->relayDelayedChanges();
    registers->resetRows(1000);
    ModbusTagsModel tags(registers);
    for (int i = 0; i < 20; ++i) {
        ModbusTagsModel::Tag t;
        t.address = static_cast<std::uint16_t>(i * 4);
        t.type = static_cast<std::uint16_t>(1 + i % 4);
        t.size = 2;
        t.bit = i % 5 == 0 ? 3 : -1;
        tags.appendTag(t);
    }
    server.setDeviceModel(registers, port, 1);
    // Changed on this thread only: the queued connection delivers to the receiver, which lives
    // here, while events are processed.
    long logged = 0;
    QObject receiver;
    QObject::connect(&server, &ModbusServer::modbusLogMessage, &receiver,
                     [&logged](int, int, const QByteArray &rx, const QByteArray &tx) { logged += rx.size() + tx.size(); },
                     Qt::QueuedConnection);
    server.startServer(port, false, QStringLiteral("127.0.0.1"));
    QElapsedTimer wait;
    wait.start();
    while (server.listeningPort(port) == 0 && wait.elapsed() < 10000)
        QThread::msleep(10);

    QTemporaryDir dir;
    QFile jobs(dir.filePath(QStringLiteral("jobs.txt")));
    jobs.open(QIODevice::WriteOnly);
    for (int i = 0; i < repeat; ++i) {
        // Eight jobs per repetition, the factor 8 in the exit check: 4 clients with 400
        // repetitions must give 12800 answers.
        jobs.write("rh 1 0 100\nri 1 10 20\nrc 1 0 200\nwr 1 5 7\nwrs 1 30 1 2 3 4\nwcs 1 8 1 0 1 1\nrh 2 0 5\nrh 3 0 5\n");
    }
    jobs.close();
    std::vector<std::unique_ptr<QProcess>> masters;
    for (int i = 0; i < clients; ++i) {
        masters.emplace_back(new QProcess);
        masters.back()->start(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(VELMARCOMMUNICATION_PEERS "/modbus_client.py"), QStringLiteral("127.0.0.1"),
                               QString::number(port), jobs.fileName()});
    }

    // The fixed seed repeats the same sequence of rows and values in each run; the interleaving
    // with the masters still varies.
    QRandomGenerator gen(7303);
    QElapsedTimer clock;
    clock.start();
    long rounds = 0;
    std::vector<std::shared_ptr<ModbusRegisterModel>> extra;
    bool running = true;
    while (running && clock.elapsed() < seconds * 1000) {
        registers->generateValues(true);
        for (int k = 0; k < 50; ++k) {
            const int row = int(gen.bounded(1000u));
            registers->setData(registers->index(row, int(gen.bounded(4u))), int(gen.bounded(65536u)), Qt::EditRole);
            tags.setData(tags.index(int(gen.bounded(20u)), 5), QVariantList{int(gen.bounded(65536u)), 1}, Qt::EditRole);
        }
        // Devices 2 and 3 come and go (replaced, as the panel leaves them bound).
        auto device = std::make_shared<ModbusRegisterModel>();
        device->resetRows(10);
        // Even rounds replace device 2, odd rounds device 3.
        server.setDeviceModel(device, port, 2 + int(rounds % 2));
        extra.push_back(device);
        // Once there are five, this thread drops its reference to the oldest model, so old devices
        // are released during the load.
        if (extra.size() > 4)
            extra.erase(extra.begin());
        // Delivers the queued log signals and lets the process objects notice that a master has
        // ended.
        app.processEvents();
        ++rounds;
        running = false;
        for (auto &m : masters)
            running = running || m->state() != QProcess::NotRunning;
    }
    int failed = 0;
    long answers = 0;
    for (auto &m : masters) {
        if (!m->waitForFinished(60000))
            m->kill();
        const QList<QByteArray> lines = m->readAllStandardOutput().split('\n');
        for (const QByteArray &l : lines) {
            // Both prefixes count as answers. Other text is a failure, and the empty piece after
            // the last newline is neither.
            if (l.startsWith("ok") || l.startsWith("exc 2"))
                ++answers;
            else if (!l.isEmpty())
                ++failed;
        }
    }
    app.processEvents();
    std::printf("rounds %ld, answers %ld, failed %d, logged bytes %ld\n", rounds, answers, failed, logged);
    // The total matters too: a master that was killed or never started may print no failure line,
    // but its answers are missing.
    return failed == 0 && answers == long(clients) * repeat * 8 ? 0 : 1;
}
