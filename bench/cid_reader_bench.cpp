// SCL reading of the CID import against lxml and xmllint on the same files.
//   build/bench/cid_reader_bench [--sizes 1,10,50] [--runs 3]
// Generates SCL files of about 1, 10 and 50 MB, then for each file times
// CIDReader::read, read + build + collectTags, lxml.etree.iterparse (end
// events, each LN cleared, in a child /usr/bin/python3) and
// `xmllint --stream --noout`. Best of the runs, CPU time of the work itself.
// Goals: read of 50 MB within 1.5x lxml's time; read + build + collect of
// 10 MB within 2 s. Exit code 1 when a goal is missed.

#include "BenchClock.h"
#include "CIDFileModel.h"
#include "CIDReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

// Prints three values that main picks by position: best CPU seconds, number of elements, and peak
// memory in KB. The suffix tests match names with a namespace, such as "{...}LN", and the plain
// names match files without one. Clearing those elements frees their content during the walk.
const char *lxmlWalk =
    "import resource, sys, time\n"
    "from lxml import etree\n"
    "best = None\n"
    "for _ in range(int(sys.argv[2])):\n"
    "    t = time.process_time()\n"
    "    n = 0\n"
    "    for ev, el in etree.iterparse(sys.argv[1], events=('end',), resolve_entities=False, no_network=True):\n"
    "        n += 1\n"
    "        if el.tag.endswith('}LN') or el.tag.endswith('}LN0') or el.tag in ('LN', 'LN0'):\n"
    "            el.clear()\n"
    "    s = time.process_time() - t\n"
    "    best = s if best is None else min(best, s)\n"
    "print(best, n, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n";

// This is the high-water mark of the whole process and never falls. With sizes in rising order
// each row shows its own file's peak; a small file after a large one would show the large one's.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<double> sizes{1, 10, 50};
    int runs = 3;
    const QStringList args = app.arguments();
    // An option counts only when a value follows it. The inner ++i steps over that value, and
    // unknown arguments are skipped.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--sizes") {
            sizes.clear();
            for (const QString &s : args.at(++i).split(','))
                sizes << s.toDouble();
        } else if (args.at(i) == "--runs") {
            runs = std::max(1, args.at(++i).toInt());
        }
    }
    QTemporaryDir dir;
    const QString generator = QStringLiteral(SCADA_SOURCE_DIR "/CIDParser/tests/peers/scl_generate.py");
    bool ok = true;
    std::printf("%8s %10s %12s %14s %12s %12s %12s %10s\n", "MB", "DAIs", "read ms", "read+tree ms", "lxml ms",
                "xmllint ms", "read/lxml", "peak KB");
    for (double mb : sizes) {
        const QString file = dir.filePath(QString("scl_%1.cid").arg(mb));
        if (QProcess::execute("/usr/bin/python3", {generator, "--size", QString::number(mb), file}) != 0) {
            std::fprintf(stderr, "cannot generate %s\n", qPrintable(file));
            return 2;
        }
        // The generator only approximates the requested size, so the table shows the real one. The
        // goals below go by the requested size.
        const double realMb = QFileInfo(file).size() / 1048576.0;

        double readMs = 1e30;
        double allMs = 1e30;
        int dais = 0;
        for (int r = 0; r < runs; ++r) {
            // Each pass gets a new reader, so no run starts with the results of the one before.
            CIDReader reader;
            double t = cpuMs();
            reader.read(file);
            readMs = std::min(readMs, cpuMs() - t);

            // A second reader reads the file again, so this time covers the whole way from file to
            // tags and not just what follows the read.
            CIDReader reader2;
            CIDFileModel model(&reader2);
            t = cpuMs();
            reader2.read(file);
            model.build();
            // Checking the top-level rows is part of the timed work, and it has to come before
            // collectTags.
            for (int i = 0; i < model.rowCount(); ++i)
                model.setData(model.index(i, 0), Qt::Checked, Qt::CheckStateRole);
            const QSet<QString> reports(reader2.reportIds.begin(), reader2.reportIds.end());
            const QList<CIDTagInfo> tags = model.collectTags(reports);
            allMs = std::min(allMs, cpuMs() - t);
            dais = tags.size();
        }
        const long ourPeak = peakKb();

        QProcess lxml;
        lxml.start("/usr/bin/python3", {"-c", lxmlWalk, file, QString::number(runs)});
        lxml.waitForFinished(-1);
        const QList<QByteArray> lx = lxml.readAllStandardOutput().trimmed().split(' ');
        const double lxmlMs = lx.value(0).toDouble() * 1000;

        // Unlike the other columns this is wall time in whole milliseconds and includes starting
        // the process. No goal depends on it.
        double xmllintMs = 1e30;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer wall;
            wall.start();
            QProcess::execute("xmllint", {"--stream", "--noout", file});
            xmllintMs = std::min(xmllintMs, double(wall.elapsed()));
        }
        // Below 1 means faster than lxml: 900 ms against 600 ms gives 1.5, which is still within
        // the goal. The test avoids dividing by zero.
        const double ratio = lxmlMs > 0 ? readMs / lxmlMs : 0;
        std::printf("%8.1f %10d %12.0f %14.0f %12.0f %12.0f %12.2f %10ld   (lxml peak %s KB)\n", realMb, dais,
                    readMs, allMs, lxmlMs, xmllintMs, ratio, ourPeak, lx.value(2).constData());
        if (mb >= 50 && ratio > 1.5) {
            std::printf("  goal missed: read of %.0f MB takes %.2fx lxml's time (at most 1.5x)\n", mb, ratio);
            ok = false;
        }
        // The 2 s goal covers sizes from 10 up to but not including 50 MB, and the lxml goal
        // starts at 50. A 1 MB file is only reported.
        if (mb >= 10 && mb < 50 && allMs > 2000) {
            std::printf("  goal missed: read + tree + collect of %.0f MB takes %.0f ms (at most 2000)\n", mb, allMs);
            ok = false;
        }
        // Shows each row before the next, possibly much longer, size begins.
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
