// Loads generated device-table documents (YAML) into ExtQVariant and writes
// them back as YAML and UBJSON; loads the same files with yaml-cpp and, when
// built with it, libfyaml. Every measurement runs in a child process of its
// own so that peak memory (VmHWM) belongs to that measurement alone; times
// are CPU seconds, the best of --runs runs.
//
//   document_bench [--rows 100000,500000] [--runs 3] [--dir DIR]
#include "BenchClock.h"
#include "ExtQVariant.h"
#include "ProcessMemory.h"
#include "platform/LargePages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <yaml-cpp/yaml.h>

#ifdef SCADA_HAVE_LIBFYAML
#include <libfyaml.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/mman.h>

namespace {

// The kernel keeps this mark per process and it never falls, so the figure also holds what was
// freed earlier and what the process needed to start. That start-up share is what the "empty"
// measurement finds.
long peakKb()
{
    return statusKiB("VmHWM");
}

// A project file with one device whose master table has the given rows.
void generate(const QString& path, int rows)
{
    // Each reference taken into the document is finished with before the document gets its next
    // key.
    ExtQVariant doc;
    doc["id"] = "plc1";
    doc["title"] = "Контроллер 1";
    doc["protocol"] = "modbus_tcp_m";
    ExtQVariant& params = doc["params"];
    params["ip"] = "192.168.0.10";
    params["port"] = 502;
    params["timeoutMs"] = 1000;
    ExtQVariant& table = doc["table-master"];
    table.setListMembers("cols", "rows");
    const char* cols[] = {"name", "title", "type", "addr", "func", "_use", "k", "group", "period"};
    for (const char* c : cols)
        table["cols"].append(ExtQVariant(c));
    QList<ExtQVariant>& list = table["rows"].makeList();
    list.reserve(rows);
    static const char* types[] = {"int16", "uint16", "float", "bool"};
    for (int r = 0; r < rows; ++r) {
        ExtQVariant row;
        // The cells follow the order of cols, so a column added there needs a cell at the same
        // position here and a larger reserve. Row 5, for example, becomes tag000005, its title,
        // uint16, 40006, 3, true, 0.5, G5, 100.
        QList<ExtQVariant>& cells = row.makeList();
        cells.reserve(9);
        cells.append(ExtQVariant(QString("tag%1").arg(r, 6, 10, QChar('0'))));
        cells.append(ExtQVariant(QString("Сигнал %1").arg(r)));
        cells.append(ExtQVariant(types[r % 4]));
        // The address repeats after 20000 rows: row 19999 gets 60000 and row 20000 gets 40001
        // again. Only the name and the title differ in every row.
        cells.append(ExtQVariant(40001 + r % 20000));
        cells.append(ExtQVariant(3));
        cells.append(ExtQVariant(r % 7 != 0));
        cells.append(ExtQVariant(0.5));
        cells.append(ExtQVariant(QString("G%1").arg(r % 16)));
        cells.append(ExtQVariant(100));
        list.append(row);
    }
    doc.save(path, ExtQVariant::Yaml);
}

// Has the method names of QElapsedTimer but counts processor time, so waiting for the disk or for
// other processes is left out. Without a call to start, the elapsed time counts from the zero of
// the CPU clock.
class CpuTimer
{
public:
    void start() { begin = cpuSeconds(); }
    qint64 nsecsElapsed() const { return qint64((cpuSeconds() - begin) * 1e9); }

private:
    double begin = 0;
};

// One measurement: CPU seconds, peak in KiB, and the bytes of the file or memory handled. It stays
// all zero when the measurement fails, which is why the reports test for seconds above zero before
// dividing by them.
struct Result {
    double seconds = 0;
    long peak = 0;
    qint64 bytes = 0;
};

// Child side: one measurement, printed as "seconds peakKb bytes".
int runChild(const QString& what, const QString& path)
{
    Result r;
    CpuTimer timer;
    // Returns without the result line, so this is for calling by hand and not through measure.
    // "generate-500" writes 500 rows, plain "generate" 100000, and both leave the .ubjson file
    // beside the YAML, where ours-load-ubjson looks for it.
    if (what.startsWith("generate")) { // generate or generate-<rows>: a file to look at
        generate(path, what.section('-', 1).isEmpty() ? 100000 : what.section('-', 1).toInt());
        ExtQVariant doc;
        doc.load(path);
        doc.save(path + ".ubjson", ExtQVariant::Ubjson);
        return 0;
    }
    if (what == "ours-load") {
        timer.start();
        ExtQVariant doc;
        if (!doc.load(path, ExtQVariant::Yaml))
            return 2;
        // The clock is read while the tree is still alive, so freeing it is not part of the load
        // time. The other loaders are timed the same way.
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(path).size();
        // A load that reports success but yields no rows would look very fast; exit code 3 makes
        // measure reject it.
        if (doc.value("table-master").value("rows").size() == 0)
            return 3;
    } else if (what == "yamlcpp-load") {
        timer.start();
        // LoadFile throws on a file it cannot read or parse. Nothing catches that here, so the
        // child ends without a result line and measure counts the run as failed.
        YAML::Node doc = YAML::LoadFile(path.toStdString());
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(path).size();
        if (doc["table-master"]["rows"].size() == 0)
            return 3;
#ifdef SCADA_HAVE_LIBFYAML
    } else if (what == "libfyaml-load") {
        const QByteArray file = QFile::encodeName(path);
        fy_parse_cfg cfg{};
        cfg.flags = fy_parse_cfg_flags(FYPCF_DEFAULT_DOC);
        timer.start();
        fy_document* doc = fy_document_build_from_file(&cfg, file.constData());
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(path).size();
        if (!doc)
            return 2;
        fy_node* rows = fy_node_by_path(fy_document_root(doc), "/table-master/rows", FY_NT, FYNWF_DONT_FOLLOW);
        if (!rows || fy_node_sequence_item_count(rows) == 0)
            return 3;
        // This branch prints its own line because the document has to be destroyed by hand. The
        // line must keep the same three fields as the one at the end of the function.
        r.peak = peakKb();
        fy_document_destroy(doc);
        std::printf("%.6f %ld %lld\n", r.seconds, r.peak, static_cast<long long>(r.bytes));
        return 0;
#endif
    } else if (what == "ours-write-yaml" || what == "ours-write-ubjson") {
        ExtQVariant doc;
        // The load comes before the clock starts, so the time is that of the save alone. The peak
        // still includes the loaded tree.
        if (!doc.load(path, ExtQVariant::Yaml))
            return 2;
        const bool yaml = what == "ours-write-yaml";
        const QString out = path + (yaml ? ".out.yaml" : ".out.ubjson");
        timer.start();
        if (!doc.save(out, yaml ? ExtQVariant::Yaml : ExtQVariant::Ubjson))
            return 2;
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(out).size();
        QFile::remove(out);
    } else if (what == "empty") {
        // Nothing: the peak of the process itself.
    } else if (what.startsWith("fresh-")) {
        // fresh-<huge|small>-<kB>: writes that much fresh memory, a byte per
        // 4 KB, in 2 MB or 4 KB pages; what the kernel's zeroing costs alone.
        const bool huge = what.section('-', 1, 1) == "huge";
        // The name carries the size in KiB: "fresh-huge-2048" asks for 2048 << 10 = 2097152 bytes.
        const size_t size = size_t(what.section('-', 2).toLongLong()) << 10;
        timer.start();
        char* block = static_cast<char*>(mapLargePages(size, huge));
        if (!block)
            return 2;
        // Where the system gives large pages to every mapping, the small case would get them too.
        // The advice has to come before the first write, since that is when the kernel picks the
        // page size.
        if (!huge)
            madvise(block, size, MADV_NOHUGEPAGE);
        // The first write to a page makes the kernel supply and zero it. With 4 KB pages each step
        // does so, with 2 MB pages only one step in 512.
        for (size_t i = 0; i < size; i += 4096)
            block[i] = 1;
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = qint64(size);
    } else if (what == "ours-load-ubjson") {
        // Binary form of the same document, made once outside the timing.
        const QString bin = path + ".ubjson";
        timer.start();
        ExtQVariant doc;
        if (!doc.load(bin, ExtQVariant::Ubjson))
            return 2;
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(bin).size();
    } else {
        // Unknown measurement name. Code 2 stands for a failed load, save or mapping, and 3 for a
        // document without rows.
        return 1;
    }
    r.peak = peakKb();
    std::printf("%.6f %ld %lld\n", r.seconds, r.peak, static_cast<long long>(r.bytes));
    return 0;
}

// Runs the measurement in one child after another and keeps the fastest run whole, with its own
// peak and byte count. At the first failure it stops and returns the best so far, which is all
// zero if the first run failed.
Result measure(const QString& what, const QString& path, int runs)
{
    Result best;
    // Best of the runs for the time; the peak is the same every run.
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--child", what, path});
        // No time limit: a large document can take longer than the 30 seconds QProcess waits by
        // default.
        child.waitForFinished(-1);
        // "0.412000 81920 5242880" splits into three parts. A child that crashed or printed
        // nothing fails the count even where its exit code says little.
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || parts.size() != 3) {
            std::fprintf(stderr, "%s failed (%d)\n", qPrintable(what), child.exitCode());
            return best;
        }
        Result r{parts[0].toDouble(), parts[1].toLong(), parts[2].toLongLong()};
        // The first run is taken unconditionally, because best starts at 0 seconds and no run
        // could beat that.
        if (i == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Must come before the option parsing, as measure starts this same program with exactly these
    // three arguments.
    if (args.size() == 4 && args[1] == "--child")
        return runChild(args[2], args[3]);

    QList<int> rowCounts = {100000, 500000};
    QString dirPath;
    int runs = 3;
    // Options are read as pairs of name and value. A last option without a value is ignored, and
    // so is a pair with an unknown name.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows") {
            rowCounts.clear();
            for (const QString& n : args[i + 1].split(','))
                rowCounts.append(n.toInt());
        } else if (args[i] == "--runs") {
            // At least one run, also for text that is not a number, which toInt turns into 0.
            runs = qMax(1, args[i + 1].toInt());
        } else if (args[i] == "--dir") {
            dirPath = args[i + 1];
        }
    }
    QTemporaryDir tmp;
    if (dirPath.isEmpty())
        dirPath = tmp.path();

    QStringList measurements = {"ours-load", "yamlcpp-load", "ours-load-ubjson", "ours-write-yaml",
                                "ours-write-ubjson"};
#ifdef SCADA_HAVE_LIBFYAML
    measurements.insert(2, "libfyaml-load");
#endif
    QMap<QString, QList<Result>> results;
    for (int rows : rowCounts) {
        const QString path = QDir(dirPath).filePath(QString("devices-%1.yaml").arg(rows));
        generate(path, rows);
        ExtQVariant doc;
        doc.load(path);
        doc.save(path + ".ubjson", ExtQVariant::Ubjson);
        std::printf("%d rows: %.1f MB YAML, %.1f MB UBJSON\n", rows, QFileInfo(path).size() / 1e6,
                    QFileInfo(path + ".ubjson").size() / 1e6);
        for (const QString& what : measurements) {
            const Result r = measure(what, path, runs);
            // A failed measurement is appended too, as zeros, so that index i in each of these
            // lists belongs to rowCounts[i].
            results[what].append(r);
            std::printf("  %-18s %8.3f s CPU %8.1f MB/s  peak %7.1f MB\n", qPrintable(what), r.seconds,
                        r.seconds > 0 ? r.bytes / 1e6 / r.seconds : 0.0, r.peak / 1024.0);
        }
        QFile::remove(path);
        QFile::remove(path + ".ubjson");
        // The fresh memory the binary load takes (tree and file), written
        // with no work at all: a load cannot be faster than this.
        const Result empty = measure("empty", path, 1);
        // With a load peak of 90000 KiB and 12000 KiB for the empty process, 78000 KiB are left to
        // write. This needs the ubjson result of the same size, so it follows the loop over the
        // measurements.
        const long freshKb = results["ours-load-ubjson"].last().peak - empty.peak;
        for (const char* pages : {"huge", "small"}) {
            if (freshKb <= 0)
                break; // the binary load failed: nothing to compare with
            const QString what = QString("fresh-%1-%2").arg(pages).arg(freshKb);
            const Result r = measure(what, path, runs);
            // The key leaves out the size, so fresh-huge-78000 and the entry for the next row
            // count land in one list.
            results[QString("fresh-") + pages].append(r);
            std::printf("  %-18s %8.3f s CPU for %.1f MB of fresh memory in %s pages\n", qPrintable(what.section('-', 0, 1)),
                        r.seconds, freshKb / 1024.0, std::strcmp(pages, "huge") == 0 ? "2 MB" : "4 KB");
        }
    }
    if (rowCounts.size() == 2) {
        // With 100000 and 500000 rows the scale is 5. Times of 0.40 s and 2.20 s are a ratio of
        // 5.5, printed as 1.10, or 10 % worse than linear.
        const double scale = double(rowCounts[1]) / rowCounts[0];
        std::printf("linearity (time ratio / size ratio %.0f; 1.00 is linear):\n", scale);
        for (const QString& what : measurements) {
            const QList<Result>& r = results[what];
            if (r.size() == 2 && r[0].seconds > 0)
                std::printf("  %-18s %.2f\n", qPrintable(what), r[1].seconds / r[0].seconds / scale);
        }
        const QList<Result>& ours = results["ours-load"];
        const QList<Result>& theirs = results["yamlcpp-load"];
        // Without libfyaml this lookup gives an empty list, and the size checks below then leave
        // its figures out.
        const QList<Result>& fy = results["libfyaml-load"];
        const QList<Result>& binary = results["ours-load-ubjson"];
        for (int i = 0; i < 2; ++i) {
            if (ours[i].seconds <= 0)
                continue;
            std::printf("%d rows: YAML load %.1fx faster than yaml-cpp", rowCounts[i],
                        theirs[i].seconds / ours[i].seconds);
            if (fy.size() == 2)
                std::printf(", %.1fx faster than libfyaml", fy[i].seconds / ours[i].seconds);
            if (binary.size() == 2 && binary[i].seconds > 0)
                std::printf("; UBJSON load %.1fx faster than our YAML load", ours[i].seconds / binary[i].seconds);
            std::printf("; peak %.2fx of yaml-cpp's\n", double(ours[i].peak) / theirs[i].peak);
            const QList<Result>& huge = results["fresh-huge"];
            const QList<Result>& small = results["fresh-small"];
            // The fresh lists are shorter when a binary load failed, and index i would then no
            // longer match the row count.
            if (fy.size() == 2 && huge.size() == 2 && small.size() == 2) {
                // The divisor 24 is 8 times 3: if libfyaml takes 2.4 s, the two goals are 0.3 s
                // and 0.1 s. A goal below the fresh memory time is out of reach with pages of that
                // size.
                std::printf("  fresh memory of the binary load alone: %.3f s (2 MB pages), %.3f s (4 KB pages);"
                            " a YAML load 8x faster than libfyaml takes %.3f s, a binary load 3x faster than that"
                            " %.3f s\n",
                            huge[i].seconds, small[i].seconds, fy[i].seconds / 8, fy[i].seconds / 24);
            }
        }
    }
    return 0;
}
