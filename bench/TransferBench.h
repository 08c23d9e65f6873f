#pragma once

// What the transfer benches share: their sizes, one timed transfer, the best
// of the runs, the files they move and the lines they print.

#include "AbstractTransfer.h"
#include "BenchOptions.h"
#include "PrivateNetwork.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <string>

// --mb (one large file), --files and --file-kb (many small ones), --runs.
struct TransferBenchSizes
{
    int mb = 0;
    int fileCount = 0;
    int fileKb = 0;
    int runs = 0;
};

// Reads the sizes, moves into a network namespace of the bench's own (the
// servers listen on fixed ports), mutes Qt's messages (the clients' debug
// lines would be timed along) and starts the server; false, with the reason
// on stderr, when any of it fails.
template <typename Server>
bool startTransferBench(const QStringList& args, int defaultMb, Server& server, TransferBenchSizes* sizes)
{
    sizes->mb = countOption(args, "mb", defaultMb);
    sizes->fileCount = countOption(args, "files", 200);
    sizes->fileKb = countOption(args, "file-kb", 20);
    sizes->runs = countOption(args, "runs", 3);
    const std::string failure = enterPrivateNetwork();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return false;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (server.start())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(server.error()));
    return false;
}

// Seconds for one upload or download, connecting and logging in included;
// negative when it does not start, fails or outlasts timeoutMs. The finish
// code goes to *code when asked for.
inline double timedTransfer(AbstractTransfer& transfer, bool upload, const QString& localDir,
                            const QString& remoteDir, const QStringList& names, int timeoutMs = 600000,
                            int* code = nullptr)
{
    transfer.setTargetDir(localDir, remoteDir);
    transfer.setFiles(names);
    int finish = -1;
    QEventLoop loop;
    QObject::connect(&transfer, &AbstractTransfer::done, &loop, [&](int c) {
        finish = c;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (upload ? transfer.upload(false) : transfer.download(false))
        loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (code)
        *code = finish;
    return finish == 0 ? seconds : -1;
}

// The shortest of the times; negative when any run failed.
inline double bestSeconds(const QList<double>& values)
{
    double result = -1;
    for (double v : values) {
        if (v < 0)
            return -1;
        if (result < 0 || v < result)
            result = v;
    }
    return result;
}

// The large file of --mb MiB; the bytes come from pattern(size, seed).
inline bool writeLargeFile(const QString& path, const TransferBenchSizes& sizes, QByteArray (*pattern)(int, int))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block = pattern(1 << 20, 1);
    for (int i = 0; i < sizes.mb; ++i)
        if (file.write(block) != block.size())
            return false;
    return true;
}

// The --files small files of --file-kb KiB in dir; their names, none when one
// cannot be written.
inline QStringList writeSmallFiles(const QString& dir, const TransferBenchSizes& sizes,
                                   QByteArray (*pattern)(int, int))
{
    QStringList names;
    for (int i = 0; i < sizes.fileCount; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(dir + name);
        const QByteArray bytes = pattern(sizes.fileKb * 1024, i);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QStringList();
        names << name;
    }
    return names;
}

// "large file <mb> MB[ <way>]: <ours> .. MB/s, <theirs> .. MB/s, ratio .. (target >= ..) ok|MISSED"
inline void printLargeFile(const TransferBenchSizes& sizes, const char* way, const char* ours, double oursSeconds,
                           const char* theirs, double theirSeconds, double minRatio)
{
    const double oursMBps = sizes.mb / oursSeconds;
    const double theirMBps = sizes.mb / theirSeconds;
    std::printf("large file %d MB%s%s: %s %.1f MB/s, %s %.1f MB/s, ratio %.2f (target >= %.2f) %s\n", sizes.mb,
                *way ? " " : "", way, ours, oursMBps, theirs, theirMBps, oursMBps / theirMBps, minRatio,
                oursMBps >= minRatio * theirMBps ? "ok" : "MISSED");
}

// "<n> files of <kb> KB[ <way>]: <ours> .. s, <theirs> .. s, ratio .. (target <= ..) ok|MISSED"
inline void printManyFiles(const TransferBenchSizes& sizes, const char* way, const char* ours, double oursSeconds,
                           const char* theirs, double theirSeconds, double maxRatio)
{
    std::printf("%d files of %d KB%s%s: %s %.3f s, %s %.3f s, ratio %.2f (target <= %.2f) %s\n", sizes.fileCount,
                sizes.fileKb, *way ? " " : "", way, ours, oursSeconds, theirs, theirSeconds,
                oursSeconds / theirSeconds, maxRatio, oursSeconds <= maxRatio * theirSeconds ? "ok" : "MISSED");
}
