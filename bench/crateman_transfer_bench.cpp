// The package manager's transfers against the command-line tools, in one run:
// a download of an N MB package file from the fake repository (127.0.0.1, a
// free port) through NetworkClient and through `curl -s -F act=fileDownload
// -F id=… -o`, with the growth of the bench's peak resident memory over the
// download; then unpackArchive of a .tar.xz of N files against `tar -xJf` and
// of a zip of N small files against `unzip -q`. Best of the runs, rates in
// MB/s of the bytes moved or written. --checksum has the client check the
// download's SHA-256 as it streams, as the package manager does.
// NetworkClient's download completes only once the file is on disk (the save
// file syncs it before it replaces the target), curl's when the bytes are in
// the page cache; the download is therefore held against curl followed by
// `sync -d` of its file, and curl alone is shown beside it. The exit code is 1
// when a rate stays under 0.8 times the tool's (the synced one for the
// download), or the download grows the peak resident memory by more than 64 MB.
//   build/bench/crateman_transfer_bench [--mb 200] [--tar-mb 100] [--tar-files 1000]
//     [--zip-files 10000] [--zip-kb 4] [--runs 1] [--only download|unpack] [--checksum]

#include "BenchOptions.h"

#include <NetworkClient.h>
#include <PackageArchive.h>
#include <PeerProcess.h>
#include <ProcessMemory.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Text of random words: packs about as well as a package's files do.
QByteArray wordText(std::mt19937& random, qint64 size)
{
    static const char* const words[] = {"pump",  "valve", "tag",   "alarm", "state", "level", "flow", "set",
                                        "reset", "phase", "relay", "delay", "value", "mode",  "unit", "limit"};
    QByteArray out;
    out.reserve(int(size) + 16);
    while (out.size() < size) {
        out += words[random() % 16];
        out += random() % 8 ? ' ' : '\n';
        if (random() % 4 == 0)
            out += QByteArray::number(quint32(random() % 100000));
    }
    out.truncate(int(size));
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// Seconds of a shell command; negative when it fails.
double timedShell(const QString& script, const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(script), process.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

double rate(qint64 bytes, double seconds)
{
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

struct Row
{
    const char* what;
    double ours;  // MB/s
    double tool;  // MB/s
};

bool printRow(const Row& row)
{
    const double ratio = row.tool > 0 ? row.ours / row.tool : 0;
    std::printf("%-34s %9.1f %9.1f %7.2f%s\n", row.what, row.ours, row.tool, ratio, ratio < 0.8 ? "  < 0.8" : "");
    return ratio >= 0.8;
}

// The download half; false when it fails. row: against curl and sync, plain:
// against curl alone.
bool benchDownload(const QString& work, int mb, int runs, bool checksum, Row* row, Row* plain, long* growthKiB)
{
    const QString files = work + QStringLiteral("/files");
    QDir().mkpath(files);
    std::mt19937 random(7);
    {
        QFile file(files + QStringLiteral("/1"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < mb; ++i) {
            if (file.write(wordText(random, 1 << 20)) != (1 << 20))
                return false;
        }
    }
    const qint64 bytes = qint64(mb) << 20;
    const QByteArray expected = sha256Of(files + QStringLiteral("/1"));

    PeerProcess repository;
    if (!repository.start(peerPython(), {QStringLiteral(ZAVOREVOVI_PEERS_DIR "/fake_repository.py"),
                                         QStringLiteral("--record"), work + QStringLiteral("/record.jsonl"),
                                         QStringLiteral("--files"), files})) {
        std::fprintf(stderr, "%s\n", qPrintable(repository.error()));
        return false;
    }
    const QByteArray address = repository.readyLine().split(' ').value(1);
    const QString url = QStringLiteral("http://") + QString::fromLatin1(address) + QStringLiteral("/repo/index.php");

    NetworkClient client;
    client.setRepositoryUrl(url);
    client.setCredentials(QStringLiteral("bench@example.org"), QStringLiteral("bench"));
    double best = -1;
    double bestCurl = -1;
    double bestSynced = -1;
    const long peakBefore = statusKiB("VmHWM");
    for (int run = 0; run < runs; ++run) {
        const QString ours = work + QStringLiteral("/ours.bin");
        QFile::remove(ours);
        QEventLoop loop;
        NetworkResult outcome;
        QElapsedTimer timer;
        timer.start();
        client.downloadFile(ours, 1, [&](const NetworkResult& result) {
            outcome = result;
            loop.quit();
        }, checksum ? QString::fromLatin1(expected) : QString());
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!outcome.ok || sha256Of(ours) != expected) {
            std::fprintf(stderr, "NetworkClient download failed: %s\n", qPrintable(outcome.errorText));
            return false;
        }
        best = best < 0 ? seconds : std::min(best, seconds);
        QFile::remove(ours);

        const QString theirs = work + QStringLiteral("/curl.bin");
        const double curl = timedShell(
            QStringLiteral("curl -s -f -F act=fileDownload -F id=1 -F l=bench@example.org -F p=bench -o \"$1\" \"$2\""),
            {theirs, url});
        const double sync = curl < 0 ? -1 : timedShell(QStringLiteral("sync -d \"$1\""), {theirs});
        if (curl < 0 || sync < 0 || sha256Of(theirs) != expected)
            return false;
        bestCurl = bestCurl < 0 ? curl : std::min(bestCurl, curl);
        bestSynced = bestSynced < 0 ? curl + sync : std::min(bestSynced, curl + sync);
        QFile::remove(theirs);
    }
    *growthKiB = statusKiB("VmHWM") - peakBefore;
    *row = {"download (NetworkClient / curl+sync)", rate(bytes, best), rate(bytes, bestSynced)};
    *plain = {"download (NetworkClient / curl)", rate(bytes, best), rate(bytes, bestCurl)};
    return true;
}

// One unpack half: our unpackArchive against the tool's command.
bool benchUnpack(const QString& work, const QString& archive, qint64 bytes, const QString& toolScript, int runs,
                 const char* what, Row* row)
{
    double best = -1;
    double bestTool = -1;
    const QString ours = work + QStringLiteral("/ours");
    const QString theirs = work + QStringLiteral("/theirs");
    for (int run = 0; run < runs; ++run) {
        QDir(ours).removeRecursively();
        QElapsedTimer timer;
        timer.start();
        QStringList listed;
        if (!unpackArchive(archive, ours, &listed)) {
            std::fprintf(stderr, "unpackArchive failed on %s\n", qPrintable(archive));
            return false;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        best = best < 0 ? seconds : std::min(best, seconds);

        QDir(theirs).removeRecursively();
        QDir().mkpath(theirs);
        const double tool = timedShell(toolScript, {archive, theirs});
        if (tool < 0)
            return false;
        bestTool = bestTool < 0 ? tool : std::min(bestTool, tool);
    }
    const bool same = timedShell(QStringLiteral("diff -r -q \"$1\" \"$2\""), {ours, theirs}) >= 0;
    QDir(ours).removeRecursively();
    QDir(theirs).removeRecursively();
    if (!same) {
        std::fprintf(stderr, "%s: the unpacked trees differ\n", what);
        return false;
    }
    *row = {what, rate(bytes, best), rate(bytes, bestTool)};
    return true;
}

// An archive of count files of fileBytes each in folders sub-folders, packed
// by the shell command (run in the files' folder, the archive as $1); empty
// when it fails.
QString makeArchive(const QString& work, const QString& name, int count, qint64 fileBytes, int folders,
                    const QString& pack, std::mt19937& random)
{
    const QString source = work + QStringLiteral("/source");
    for (int i = 0; i < count; ++i) {
        if (!writeFile(source + QStringLiteral("/d%1/f%2.txt").arg(i % folders).arg(i), wordText(random, fileBytes)))
            return QString();
    }
    const QString archive = work + QLatin1Char('/') + name;
    const bool packed = timedShell(QStringLiteral("cd \"$2\" && ") + pack, {archive, source}) >= 0;
    QDir(source).removeRecursively();
    return packed ? archive : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mb = countOption(args, "mb", 200);
    const int tarMb = countOption(args, "tar-mb", 100);
    const int tarFiles = countOption(args, "tar-files", 1000);
    const int zipFiles = countOption(args, "zip-files", 10000);
    const int zipKb = countOption(args, "zip-kb", 4);
    const int runs = countOption(args, "runs", 1);
    const QString only = textOption(args, "only");
    const bool checksum = args.contains(QStringLiteral("--checksum"));
    if (!only.isNull() && only != QLatin1String("download") && only != QLatin1String("unpack")) {
        std::fprintf(stderr, "--only takes download or unpack\n");
        return 2;
    }
    qInstallMessageHandler(quiet);

    QTemporaryDir work;
    if (!work.isValid())
        return 2;
    std::printf("%-34s %9s %9s %7s\n", "", "ours MB/s", "tool MB/s", "ratio");
    bool pass = true;

    Row row{};
    if (only != QLatin1String("unpack")) {
        long growthKiB = 0;
        Row plain{};
        if (!benchDownload(work.path(), mb, runs, checksum, &row, &plain, &growthKiB))
            return 2;
        pass = printRow(row) && pass;
        printRow(plain);
        std::printf("download: %d MB, peak resident growth %ld KiB%s\n", mb, growthKiB,
                    growthKiB > 64 * 1024 ? "  > 64 MB" : "");
        pass = growthKiB <= 64 * 1024 && pass;
        QDir(work.filePath(QStringLiteral("files"))).removeRecursively();
    }
    if (only == QLatin1String("download"))
        return pass ? 0 : 1;

    std::mt19937 random(11);
    const qint64 tarBytes = qint64(tarMb) << 20;
    const QString tarArchive =
        makeArchive(work.path(), QStringLiteral("package.tar.xz"), tarFiles, tarBytes / tarFiles, 20,
                    QStringLiteral("tar -cf - . | xz -1 -T1 > \"$1\""), random);
    if (tarArchive.isEmpty()
        || !benchUnpack(work.path(), tarArchive, tarBytes, QStringLiteral("tar -xJf \"$1\" -C \"$2\""), runs,
                        "tar.xz unpack (unpackArchive / tar)", &row))
        return 2;
    pass = printRow(row) && pass;
    QFile::remove(tarArchive);

    const qint64 zipBytes = qint64(zipFiles) * zipKb * 1024;
    const QString zipArchive = makeArchive(work.path(), QStringLiteral("package.zip"), zipFiles, zipKb * 1024, 100,
                                           QStringLiteral("zip -q -r \"$1\" ."), random);
    if (zipArchive.isEmpty()
        || !benchUnpack(work.path(), zipArchive, zipBytes, QStringLiteral("unzip -q \"$1\" -d \"$2\""), runs,
                        "zip unpack (unpackArchive / unzip)", &row))
        return 2;
    pass = printRow(row) && pass;
    std::printf("tar.xz: %d files, %d MB; zip: %d files of %d KB; best of %d run(s)\n", tarFiles, tarMb, zipFiles,
                zipKb, runs);
    return pass ? 0 : 1;
}
