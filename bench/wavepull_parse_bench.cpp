// Fault-record parsing and COMTRADE writing against a Python COMTRADE reader.
//   build/bench/wavepull_parse_bench [--sizes 1,10,100,1000,5000] [--runs 3]
// For each size (KB of analog record, at least two 774-byte blocks) builds an
// analog file of blocks 10 ms apart and a discrete file of an item every 5 ms,
// then times parseAnalog + parseDiscretes + writing the .dat and .cfg, and in
// the same run Wavepull/tests/peers/comtrade_reader.py reading that pair (in
// a child /usr/bin/python3, its own CPU time). Best of the runs, CPU time.
// Goals: our rows/s at least 10x the reader's at every size; our time per row
// from 100 KB up within 2x of the smallest such figure (linear in size).
// Exit code 1 when a goal is missed.

#include "BenchClock.h"
#include "BenchOptions.h"
#include "OscRecord.h"
#include "OscSamples.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void be16(QByteArray &out, unsigned v)
{
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

void be32(QByteArray &out, std::uint32_t v)
{
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}

QByteArray configFile()
{
    QByteArray out;
    auto text = [&out](const char *t, int size) {
        QByteArray field(t);
        field.append(QByteArray(size - field.size(), '\0'));
        out += field;
    };
    text("BENCH", 22);
    be16(out, 1);
    const char *names[8] = {"Ia", "Ib", "Ic", "In", "Ua", "Ub", "Uc", "Un"};
    for (int k = 0; k < 8; ++k) {
        be16(out, k + 1);
        be32(out, 65536);
        be16(out, 0);
        be16(out, 0);
        be16(out, 1);
        be16(out, 0);
        text(names[k], 22);
        text("A", 22);
        text(k < 4 ? "A" : "kV", 4);
    }
    for (int j = 0; j < 32; ++j)
        text(j % 2 ? "Trip" : "Start", 22);
    be16(out, 50);
    return out;
}

QByteArray analogFile(int blocks)
{
    QByteArray out;
    out.reserve(blocks * 774);
    for (int b = 0; b < blocks; ++b) {
        be32(out, 1000u + 10u * static_cast<unsigned>(b));
        for (int k = 0; k < 8; ++k) {
            for (int s = 0; s < 48; ++s)
                be16(out, static_cast<unsigned>(((b * 48 + s) * 37 + k * 1000) % 20000) - 10000u);
        }
        be16(out, 0);
    }
    return out;
}

QByteArray discreteFile(int blocks)
{
    QByteArray out;
    for (int i = 0; i < blocks * 2; ++i) {
        be32(out, 1000u + 5u * static_cast<unsigned>(i));
        be32(out, static_cast<std::uint32_t>(i) * 2654435761u);
    }
    return out;
}

const char *readerTiming =
    "import sys, time\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "import comtrade_reader\n"
    "best = None\n"
    "for _ in range(int(sys.argv[3])):\n"
    "    t = time.process_time()\n"
    "    r = comtrade_reader.read_record(sys.argv[2])\n"
    "    s = time.process_time() - t\n"
    "    best = s if best is None else min(best, s)\n"
    "print(best, r['rows'])\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    const int runs = countOption(args, "runs", 3);
    std::vector<int> sizes;
    for (const QString &size : textOption(args, "sizes", QStringLiteral("1,10,100,1000,5000")).split(','))
        sizes.push_back(std::max(1, size.toInt()));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QByteArray config = configFile();
    std::printf("%10s %8s %12s %14s %14s %8s %10s\n", "analog KB", "rows", "ours ms", "ours rows/s", "reader rows/s",
                "ratio", "ns/row");
    bool goals = true;
    std::vector<double> nsPerRow;
    for (int kb : sizes) {
        const int blocks = std::max(2, kb * 1024 / 774);
        const QByteArray analog = analogFile(blocks);
        const QByteArray discrete = discreteFile(blocks);
        const QString base = dir.path() + QStringLiteral("/osc_%1").arg(kb);
        double best = 1e30;
        int rows = 0;
        // One device's record and rows serve its records one after another.
        OscRecord record;
        OscSamples samples;
        for (int run = 0; run < runs; ++run) {
            // New files each run, as every downloaded record is.
            const QString pair = run == 0 ? base : base + QStringLiteral("_%1").arg(run);
            const double t = cpuMs();
            bool ok = record.readConfig(config) && samples.parseAnalog(analog) && samples.parseDiscretes(discrete);
            ok = ok && samples.writeComtradeData(pair + ".dat", record.analogUsed)
                 && record.writeComtradeConfig(pair + ".cfg", samples.rowCount, samples.step,
                                               QStringLiteral("03/01/17,13:41:59.373000"),
                                               QStringLiteral("03/01/17,13:42:00.123000"));
            best = std::min(best, cpuMs() - t);
            if (!ok) {
                std::fprintf(stderr, "parse or write failed at %d KB\n", kb);
                return 2;
            }
            rows = samples.rowCount;
        }

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(readerTiming),
                      QStringLiteral(SCADA_SOURCE_DIR "/Wavepull/tests/peers"), base, QString::number(runs)});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            std::fprintf(stderr, "reader failed: %s\n", python.readAllStandardError().constData());
            return 2;
        }
        const QList<QByteArray> answer = python.readAllStandardOutput().trimmed().split(' ');
        const double readerSeconds = answer.value(0).toDouble();
        if (answer.value(1).toInt() != rows) {
            std::fprintf(stderr, "reader saw %d rows, we wrote %d\n", answer.value(1).toInt(), rows);
            return 2;
        }
        const double ours = rows / std::max(best / 1000.0, 1e-9);
        const double theirs = rows / std::max(readerSeconds, 1e-9);
        const double ratio = ours / theirs;
        const double perRow = best * 1e6 / rows;
        std::printf("%10d %8d %12.3f %14.0f %14.0f %8.1f %10.1f\n", kb, rows, best, ours, theirs, ratio, perRow);
        if (ratio < 10)
            goals = false;
        if (kb >= 100)
            nsPerRow.push_back(perRow);
    }
    if (!nsPerRow.empty()) {
        const auto range = std::minmax_element(nsPerRow.begin(), nsPerRow.end());
        const double spread = *range.second / *range.first;
        std::printf("time per row from 100 KB up: %.1f .. %.1f ns (spread %.2fx)\n", *range.first, *range.second,
                    spread);
        if (spread > 2)
            goals = false;
    }
    std::printf("goals %s\n", goals ? "met" : "MISSED");
    return goals ? 0 : 1;
}
