// Upload over FTP through FtpTransfer against curl, to vsftpd in one run:
//   build/bench/ftp_transfer_bench [--mb 100] [--files 200] [--file-kb 20] [--runs 3]
// Starts vsftpd (active mode only, anonymous write area) on 127.0.0.1:21 in a
// private network namespace (root, or unshare rights), then uploads one large
// file and many small ones with FtpTransfer and with one `curl -T` invocation
// each in active mode. Prints the best run of each: MB/s for the large file,
// seconds for the small ones, and the ratios against curl.

#include "FtpPeers.h"
#include "FtpTransfer.h"
#include "TransferBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace ftppeers;

namespace {

double uploadWithCurl(const QString& localDir, const QString& remoteDir, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << localDir + name;
    const QString files = paths.size() == 1 ? paths.first() : QStringLiteral("{") + paths.join(',') + QStringLiteral("}");
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"),
                                                   QStringLiteral("127.0.0.1"), QStringLiteral("--ftp-create-dirs"),
                                                   QStringLiteral("-T"), files,
                                                   QStringLiteral("ftp://127.0.0.1") + remoteDir});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

bool sameSizes(const QString& localDir, const QString& remoteDir, const QStringList& names)
{
    for (const QString& name : names)
        if (QFileInfo(localDir + name).size() != QFileInfo(remoteDir + name).size())
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TransferBenchSizes sizes;
    VsftpdPeer server;
    if (!startTransferBench(app.arguments(), 100, server, &sizes))
        return 2;
    QTemporaryDir work;
    const QString local = work.path() + QStringLiteral("/local/");
    QDir().mkpath(local);
    const QString bigName = QStringLiteral("big.bin");
    const QStringList small = writeSmallFiles(local, sizes, &pattern);
    if (!writeLargeFile(local + bigName, sizes, &pattern) || small.size() != sizes.fileCount)
        return 2;

    FtpTransfer transfer;
    transfer.setConnectionParams(QStringLiteral("127.0.0.1"), QStringLiteral("anonymous"), QString(), 10000);
    QList<double> oursBig, curlBig, oursSmall, curlSmall;
    bool intact = true;
    for (int run = 0; run < sizes.runs; ++run) {
        oursBig << timedTransfer(transfer, true, local, QStringLiteral("/upload/ours_big/"), {bigName});
        curlBig << uploadWithCurl(local, QStringLiteral("/upload/curl_big/"), {bigName});
        oursSmall << timedTransfer(transfer, true, local, QStringLiteral("/upload/ours_small/"), small);
        curlSmall << uploadWithCurl(local, QStringLiteral("/upload/curl_small/"), small);
        intact = intact && sameSizes(local, server.uploadArea() + "/ours_big/", {bigName})
                 && sameSizes(local, server.uploadArea() + "/ours_small/", small)
                 && sameSizes(local, server.uploadArea() + "/curl_small/", small);
    }
    const double ob = bestSeconds(oursBig), cb = bestSeconds(curlBig);
    const double os = bestSeconds(oursSmall), cs = bestSeconds(curlSmall);
    if (ob < 0 || cb < 0 || os < 0 || cs < 0 || !intact) {
        std::fprintf(stderr, "an upload failed (ours %.3f/%.3f s, curl %.3f/%.3f s, sizes %s)\n", ob, os, cb, cs,
                     intact ? "ok" : "differ");
        return 1;
    }
    printLargeFile(sizes, "", "FtpTransfer", ob, "curl", cb, 0.7);
    printManyFiles(sizes, "", "FtpTransfer", os, "curl", cs, 1.5);
    std::printf("best of %d runs\n", sizes.runs);
    return 0;
}
