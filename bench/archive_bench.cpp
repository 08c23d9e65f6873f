// Configuration archive export of a project with N compiled modules of M MB
// each, against `zip -r -6 -X` of the same files in the same run; then
// crcFile of a large file against Python's zlib.crc32 over the same file.
// Wall times, best of the runs (zip runs as a child process). The exit code
// is 1 when the export takes more than 1.5 times zip's time or crcFile
// stays under 300 MB/s.
//   build-*/bench/archive_bench [--modules 200] [--mb 1] [--crc-mb 500] [--runs 3]

#include "BenchOptions.h"

#include <archive/Checksum.h>
#include <manager/ConfigurationManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Takes each Qt message and drops it, whatever its type. The bench's own errors go through fprintf
// to stderr and so still appear.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// True only when the file opened and took the whole array. Truncate clears what an earlier file of
// that name held, so a shorter text leaves no old tail behind.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Listing-like text with random operands: compresses about as well as a
// real compiled module, neither trivially nor not at all.
QByteArray moduleContent(std::mt19937& random, qint64 size)
{
    static const char* const ops[] = {"LOAD", "STORE", "ADD", "MUL", "JMPC", "CALL", "RET", "PUSH", "CMP", "CAST"};
    // Both bounds are inclusive, so 0 to 9 covers exactly the ten entries of ops. Adding or
    // removing a mnemonic means changing this range too, or the index would run past the array or
    // miss entries.
    std::uniform_int_distribution<int> op(0, 9);
    std::uniform_int_distribution<int> operand(0, 65535);
    QByteArray out;
    // The loop stops after the line that reaches size, so it overshoots by less than one line. A
    // line such as "00001f STORE 65535,ffff" is at most 24 bytes with its newline while the
    // counter has six hex digits, so the 64 spare bytes avoid a reallocation. The size has to fit
    // an int.
    out.reserve(int(size) + 64);
    int line = 0;
    while (out.size() < size) {
        out += QByteArray::number(line++, 16).rightJustified(6, '0');
        out += ' ';
        out += ops[op(random)];
        out += ' ';
        out += QByteArray::number(operand(random));
        out += ',';
        out += QByteArray::number(operand(random), 16);
        out += '\n';
    }
    // Cuts the last line where needed, so the module has exactly the size asked for.
    out.truncate(int(size));
    return out;
}

// Writes one configuration file and, for each module, a small YAML document in scripts and a large
// .ubjson file in scripts/DOF. Returns false at the first file that cannot be written, leaving the
// earlier ones in place.
bool makeProject(const QString& folder, int modules, int megabytes)
{
    QDir project(folder);
    // Creates the project folder and scripts on the way to DOF. It has to come first, because
    // opening a QFile for writing does not create missing folders.
    if (!project.mkpath(QStringLiteral("scripts/DOF")))
        return false;
    if (!writeFile(folder + QStringLiteral("/configuration.qelcfg-yaml"),
                   "configuration: \n  children: []\nPrjDesc: \"Archive bench\"\n"))
        return false;
    // The fixed seed gives the same project on each invocation, so times stay comparable. One
    // generator runs on through all modules, so their contents differ from each other.
    std::mt19937 random(4711);
    for (int i = 0; i < modules; ++i) {
        const QString name = QStringLiteral("lib%1").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray document = "id: " + name.toUtf8() + "\nscript:\n  text: \"\"\n  type: st\n";
        if (!writeFile(folder + QStringLiteral("/scripts/") + name + QStringLiteral(".yaml"), document))
            return false;
        // The module size is widened to 64 bits before the shift: 1 MB becomes 1048576 bytes.
        if (!writeFile(folder + QStringLiteral("/scripts/DOF/DOF_") + name + QStringLiteral(".ubjson"),
                       moduleContent(random, qint64(megabytes) << 20)))
            return false;
    }
    return true;
}

// zip's best wall time in seconds; negative on failure.
double zipSeconds(const QString& project, const QString& target, int runs)
{
    // Negative means that no run has finished yet. The first time replaces it, and later ones only
    // if they are lower.
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        // zip -r adds to an existing archive: start from none.
        QFile::remove(target);
        QProcess zip;
        // zip runs inside the project so that the relative names given below resolve and are
        // stored as such, for example scripts/lib000.yaml.
        zip.setWorkingDirectory(project);
        QElapsedTimer timer;
        timer.start();
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"),
                                          QStringLiteral("-X"), target, QStringLiteral("configuration.qelcfg-yaml"),
                                          QStringLiteral("scripts")});
        // The wait also returns false when zip could not be started or takes longer than ten
        // minutes. One failed run gives up the whole measurement.
        if (!zip.waitForFinished(600000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
            std::fprintf(stderr, "zip: %s\n", zip.readAllStandardError().constData());
            return -1;
        }
        const double spent = timer.nsecsElapsed() / 1e9;
        best = best < 0 ? spent : std::min(best, spent);
    }
    return best;
}

// Python's best time for zlib.crc32 over the file read in 1 MB pieces.
double pythonCrcSeconds(const QString& file, int runs)
{
    // The script takes its own times, so starting the interpreter and importing modules stay out
    // of the figure. It prints the checksum and the best time on one line, separated by a space.
    const QString script = QStringLiteral(
        "import sys, time, zlib\n"
        "best = None\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter()\n"
        "    crc = 0\n"
        "    with open(sys.argv[1], 'rb') as f:\n"
        "        while True:\n"
        "            piece = f.read(1 << 20)\n"
        "            if not piece:\n"
        "                break\n"
        "            crc = zlib.crc32(piece, crc)\n"
        "    t = time.perf_counter() - t\n"
        "    best = t if best is None else min(best, t)\n"
        "print(crc, best)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file, QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "python: %s\n", python.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    // Only the time is used. Output that does not split into two parts counts as a failure.
    return parts.size() == 2 ? parts.at(1).toDouble() : -1;
}

// Generates one megabyte of text and writes it repeatedly with a changed start, which is far
// quicker than generating each megabyte anew.
bool writeLargeFile(const QString& path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937 random(815);
    const QByteArray piece = moduleContent(random, qint64(1) << 20);
    for (int i = 0; i < megabytes; ++i) {
        // Each megabyte differs a little, so no two pieces are the same.
        QByteArray chunk = piece;
        // Writing to chunk detaches it from piece, which stays as generated. The two bytes hold
        // the piece number, low byte first: piece 258 starts with 2 and 1. The numbers repeat only
        // after 65536 pieces.
        chunk[0] = char(i);
        chunk[1] = char(i >> 8);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    const int modules = countOption(args, "modules", 200);
    const int megabytes = countOption(args, "mb", 1);
    const int crcMegabytes = countOption(args, "crc-mb", 500);
    const int runs = countOption(args, "runs", 3);

    // Holds the project, both archives and the large file, and is deleted with them when main
    // returns.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    // The manager reads "protocols/" of the data folder: an empty one.
    qputenv("QEL_ZOD_HOME", QFile::encodeName(folder.path()));
    const QString project = folder.filePath(QStringLiteral("project"));
    if (!makeProject(project, modules, megabytes)) {
        std::fprintf(stderr, "cannot write the project\n");
        return 2;
    }

    ConfigurationManager manager;
    // Opening the project lies outside the timed part, so the figure is for the export alone.
    if (!manager.openConfig(project)) {
        std::fprintf(stderr, "cannot open the project\n");
        return 2;
    }
    const QString archive = folder.filePath(QStringLiteral("configuration.zip"));
    double best = -1;
    int values = 0;
    for (int run = 0; run < runs; ++run) {
        // A fresh list for each run, so the count printed later is that of one export and not a
        // sum over the runs.
        QList<quint32> checksums;
        QElapsedTimer timer;
        timer.start();
        if (!manager.exportToArchive(archive, checksums, false)) {
            std::fprintf(stderr, "the export failed\n");
            return 2;
        }
        const double spent = timer.nsecsElapsed() / 1e9;
        best = best < 0 ? spent : std::min(best, spent);
        values = checksums.size();
    }
    const qint64 archiveSize = QFileInfo(archive).size();
    const QString zipArchive = folder.filePath(QStringLiteral("zip.zip"));
    const double zip = zipSeconds(project, zipArchive, runs);
    // Catches the negative failure value and also keeps the division below from a zero divisor.
    if (zip <= 0)
        return 2;
    const double ratio = best / zip;
    std::printf("archive export of %d modules of %d MB: %.3f s (%d checksums, %.1f MB); zip -r -6 -X: %.3f s "
                "(%.1f MB); ratio %.2f (limit 1.50)\n",
                modules, megabytes, best, values, archiveSize / 1048576.0, zip,
                QFileInfo(zipArchive).size() / 1048576.0, ratio);

    const QString large = folder.filePath(QStringLiteral("large.bin"));
    if (!writeLargeFile(large, crcMegabytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(large));
        return 2;
    }
    double crcBest = -1;
    quint32 crc = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The value is printed in the result line but not compared with Python's; only the speed
        // is judged.
        crc = crcFile(large);
        const double spent = timer.nsecsElapsed() / 1e9;
        crcBest = crcBest < 0 ? spent : std::min(crcBest, spent);
    }
    const double python = pythonCrcSeconds(large, runs);
    if (python <= 0)
        return 2;
    // A megabyte here is 1048576 bytes, as written by writeLargeFile: 500 MB in 1.25 s gives 400
    // MB/s.
    const double crcRate = crcMegabytes / crcBest;
    std::printf("crcFile of %d MB: %.3f s, %.0f MB/s (0x%08X, limit 300 MB/s); python3 zlib.crc32: %.3f s, "
                "%.0f MB/s\n",
                crcMegabytes, crcBest, crcRate, crc, python, crcMegabytes / python);
    // Exactly 1.5 still passes: 3.0 s against zip's 2.0 s gives 0. Python's speed is for
    // information, though a failed Python run has already ended the bench with 2, like the other
    // setup failures.
    return ratio > 1.5 || crcRate < 300 ? 1 : 0;
}
