// Upload over FTP through FtpTransfer against curl, to vsftpd in one run:
//   build/bench/ftp_transfer_bench [--mb 100] [--files 200] [--file-kb 20] [--runs 3]
// Starts vsftpd (active mode only, anonymous write area) on 127.0.0.1:21 in a
// private network namespace (root, or unshare rights), then uploads one large
// file and many small ones with FtpTransfer and with one `curl -T` invocation
// each in active mode. Prints the best run of each: MB/s for the large file,
// seconds for the small ones, and the ratios against curl.

#include "BenchOptions.h"
#include "FtpPeers.h"
#include "FtpTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace ftppeers;

namespace {

FILE* out = stdout;

void muteQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Seconds for one upload, negative when it failed.
double uploadWithTransfer(FtpTransfer& transfer, const QString& localDir, const QString& remoteDir,
                          const QStringList& names)
{
    transfer.setTargetDir(localDir, remoteDir);
    transfer.setFiles(names);
    int code = -1;
    QEventLoop loop;
    const auto connection = QObject::connect(&transfer, &AbstractTransfer::done, [&](int c) {
        code = c;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    if (!transfer.upload(false)) {
        QObject::disconnect(connection);
        return -1;
    }
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    return code == 0 ? seconds : -1;
}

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

double best(const QList<double>& values)
{
    double result = -1;
    for (double v : values)
        if (v > 0 && (result < 0 || v < result))
            result = v;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mb = countOption(args, "mb", 100);
    const int fileCount = countOption(args, "files", 200);
    const int fileKb = countOption(args, "file-kb", 20);
    const int runs = countOption(args, "runs", 3);

    const std::string net = enterPrivateNetwork();
    if (!net.empty()) {
        std::fprintf(stderr, "%s\n", net.c_str());
        return 2;
    }
    muteQtMessages();
    VsftpdPeer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 2;
    }
    QTemporaryDir work;
    const QString local = work.path() + QStringLiteral("/local/");
    QDir().mkpath(local);
    const QString bigName = QStringLiteral("big.bin");
    {
        QFile big(local + bigName);
        if (!big.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray block = pattern(1 << 20, 1);
        for (int i = 0; i < mb; ++i)
            big.write(block);
    }
    QStringList small;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        writeFile(local + name, pattern(fileKb * 1024, i));
        small << name;
    }

    FtpTransfer transfer;
    transfer.setConnectionParams(QStringLiteral("127.0.0.1"), QStringLiteral("anonymous"), QString(), 10000);
    QList<double> oursBig, curlBig, oursSmall, curlSmall;
    bool intact = true;
    for (int run = 0; run < runs; ++run) {
        oursBig << uploadWithTransfer(transfer, local, QStringLiteral("/upload/ours_big/"), {bigName});
        curlBig << uploadWithCurl(local, QStringLiteral("/upload/curl_big/"), {bigName});
        oursSmall << uploadWithTransfer(transfer, local, QStringLiteral("/upload/ours_small/"), small);
        curlSmall << uploadWithCurl(local, QStringLiteral("/upload/curl_small/"), small);
        intact = intact && sameSizes(local, server.uploadArea() + "/ours_big/", {bigName})
                 && sameSizes(local, server.uploadArea() + "/ours_small/", small)
                 && sameSizes(local, server.uploadArea() + "/curl_small/", small);
    }
    const double ob = best(oursBig), cb = best(curlBig), os = best(oursSmall), cs = best(curlSmall);
    if (ob < 0 || cb < 0 || os < 0 || cs < 0 || !intact) {
        std::fprintf(stderr, "an upload failed (ours %.3f/%.3f s, curl %.3f/%.3f s, sizes %s)\n", ob, os, cb, cs,
                     intact ? "ok" : "differ");
        return 1;
    }
    const double oursMBps = mb / ob;
    const double curlMBps = mb / cb;
    std::fprintf(out, "large file %d MB: FtpTransfer %.1f MB/s, curl %.1f MB/s, ratio %.2f (target >= 0.70) %s\n", mb,
                 oursMBps, curlMBps, oursMBps / curlMBps, oursMBps >= 0.7 * curlMBps ? "ok" : "MISSED");
    std::fprintf(out, "%d files of %d KB: FtpTransfer %.3f s, curl %.3f s, ratio %.2f (target <= 1.50) %s\n",
                 fileCount, fileKb, os, cs, os / cs, os <= 1.5 * cs ? "ok" : "MISSED");
    std::fprintf(out, "best of %d runs\n", runs);
    return 0;
}
