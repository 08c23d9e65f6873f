// SftpTransfer against OpenSSH's `sftp -b`, to the same sshd in one run:
//   build/bench/sftp_transfer_bench [--mb 100] [--files 200] [--file-kb 20] [--runs 3]
// Starts sshd (internal-sftp, a test account of its own) on 127.0.0.1:22 in a
// private network and mount namespace (root, or unshare rights), then moves
// one large file up and down and many small ones up and down, with
// SftpTransfer (password login) and with one `sftp -b` invocation each (key
// login, strict host-key checking). Each measure includes connecting and
// logging in. Prints the best run of each: MB/s for the large file, seconds
// for the small ones, and the ratios against sftp.

#include "BenchOptions.h"
#include "SftpTransfer.h"
#include "SshPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace sshpeers;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 509) & 0xff);
    return bytes;
}

// Seconds for one run, negative when it failed.
double runTransfer(SftpTransfer& transfer, bool upload, const QString& localDir, const QString& remoteDir,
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
    if (!(upload ? transfer.upload(false) : transfer.download(false))) {
        QObject::disconnect(connection);
        return -1;
    }
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    return code == 0 ? seconds : -1;
}

double runSftp(SshdPeer& server, const QString& batchText, const QString& work)
{
    const QString batch = work + QStringLiteral("/batch");
    if (!writeFile(batch, batchText.toUtf8()))
        return -1;
    QProcess sftp;
    QElapsedTimer clock;
    clock.start();
    sftp.start(QStringLiteral("sftp"),
               server.openSshOptions() + QStringList{QStringLiteral("-b"), batch, server.userAtHost()});
    if (!sftp.waitForFinished(600000) || sftp.exitStatus() != QProcess::NormalExit || sftp.exitCode() != 0) {
        std::fprintf(stderr, "sftp failed: %s\n", sftp.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

bool sameFiles(const QString& a, const QString& b, const QStringList& names, bool compareBytes)
{
    for (const QString& name : names) {
        if (QFileInfo(a + name).size() != QFileInfo(b + name).size())
            return false;
        if (compareBytes && readFile(a + name) != readFile(b + name))
            return false;
    }
    return true;
}

double best(const QList<double>& values)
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
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    SshdPeer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 2;
    }
    QTemporaryDir work;
    const QString knownHosts = work.path() + QStringLiteral("/known_hosts");
    const QString big = work.path() + QStringLiteral("/big/");
    const QString small = work.path() + QStringLiteral("/small/");
    QDir().mkpath(big);
    QDir().mkpath(small);
    if (!server.writeKnownHosts(knownHosts))
        return 2;
    const QString bigName = QStringLiteral("big.bin");
    {
        QFile file(big + bigName);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray block = pattern(1 << 20, 1);
        for (int i = 0; i < mb; ++i)
            file.write(block);
    }
    QStringList smallNames;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        writeFile(small + name, pattern(fileKb * 1024, i));
        smallNames << name;
    }
    const QString home = server.home() + QStringLiteral("/");
    for (const char* folder : {"ours_big", "sftp_big", "ours_small", "sftp_small"})
        QDir().mkpath(home + QLatin1String(folder));
    const QString back = work.path() + QStringLiteral("/back_");
    for (const char* folder : {"ours_big/", "sftp_big/", "ours_small/", "sftp_small/"})
        QDir().mkpath(back + QLatin1String(folder));
    for (const QString& path : QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (::chown(QFile::encodeName(home + path).constData(), server.uid(), gid_t(server.uid())) != 0)
            return 2;

    SftpTransfer transfer;
    transfer.setKnownHostsPath(knownHosts);
    transfer.setConnectionParams(QStringLiteral("127.0.0.1"), server.user(), server.password(), 10000);
    QList<double> oursBigUp, sftpBigUp, oursBigDown, sftpBigDown, oursSmallUp, sftpSmallUp, oursSmallDown,
        sftpSmallDown;
    for (int run = 0; run < runs; ++run) {
        oursBigUp << runTransfer(transfer, true, big, home + "ours_big/", {bigName});
        sftpBigUp << runSftp(server, QStringLiteral("put \"%1\" \"%2\"\n").arg(big + bigName, home + "sftp_big/"),
                             work.path());
        oursBigDown << runTransfer(transfer, false, back + "ours_big/", home + "ours_big/", {bigName});
        const QString bigBack =
            QStringLiteral("get \"%1\" \"%2\"\n").arg(home + "sftp_big/" + bigName, back + "sftp_big/");
        sftpBigDown << runSftp(server, bigBack, work.path());
        oursSmallUp << runTransfer(transfer, true, small, home + "ours_small/", smallNames);
        sftpSmallUp << runSftp(server, QStringLiteral("put %1* %2\n").arg(small, home + "sftp_small/"),
                               work.path());
        oursSmallDown << runTransfer(transfer, false, back + "ours_small/", home + "ours_small/", smallNames);
        sftpSmallDown << runSftp(server,
                                 QStringLiteral("get %1* %2\n").arg(home + "sftp_small/", back + "sftp_small/"),
                                 work.path());
    }
    const bool intact = sameFiles(big, home + "ours_big/", {bigName}, false)
                        && sameFiles(big, back + "ours_big/", {bigName}, true)
                        && sameFiles(big, back + "sftp_big/", {bigName}, false)
                        && sameFiles(small, back + "ours_small/", smallNames, true)
                        && sameFiles(small, back + "sftp_small/", smallNames, false);
    const double obu = best(oursBigUp), sbu = best(sftpBigUp), obd = best(oursBigDown), sbd = best(sftpBigDown);
    const double osu = best(oursSmallUp), ssu = best(sftpSmallUp), osd = best(oursSmallDown), ssd = best(sftpSmallDown);
    if (obu < 0 || sbu < 0 || obd < 0 || sbd < 0 || osu < 0 || ssu < 0 || osd < 0 || ssd < 0 || !intact) {
        std::fprintf(stderr, "a transfer failed or its result differs (%s)\n", intact ? "sizes ok" : "files differ");
        return 1;
    }
    const auto large = [&](const char* way, double ours, double theirs) {
        const double oursMBps = mb / ours, theirMBps = mb / theirs;
        std::printf("large file %d MB %s: SftpTransfer %.1f MB/s, sftp %.1f MB/s, ratio %.2f (target >= 0.50) %s\n",
                    mb, way, oursMBps, theirMBps, oursMBps / theirMBps, oursMBps >= 0.5 * theirMBps ? "ok" : "MISSED");
    };
    const auto many = [&](const char* way, double ours, double theirs) {
        std::printf("%d files of %d KB %s: SftpTransfer %.3f s, sftp %.3f s, ratio %.2f (target <= 2.00) %s\n",
                    fileCount, fileKb, way, ours, theirs, ours / theirs, ours <= 2 * theirs ? "ok" : "MISSED");
    };
    large("up", obu, sbu);
    large("down", obd, sbd);
    many("up", osu, ssu);
    many("down", osd, ssd);
    std::printf("best of %d runs, each with connect and login\n", runs);
    return 0;
}
