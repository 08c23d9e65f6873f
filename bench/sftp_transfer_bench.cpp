// SftpTransfer against OpenSSH's `sftp -b`, to the same sshd in one run:
//   build/bench/sftp_transfer_bench [--mb 100] [--files 200] [--file-kb 20] [--runs 3]
// Starts sshd (internal-sftp, a test account of its own) on 127.0.0.1:22 in a
// private network and mount namespace (root, or unshare rights), then moves
// one large file up and down and many small ones up and down, with
// SftpTransfer (password login) and with one `sftp -b` invocation each (key
// login, strict host-key checking). Each measure includes connecting and
// logging in. Prints the best run of each: MB/s for the large file, seconds
// for the small ones, and the ratios against sftp.

#include "SftpTransfer.h"
#include "SshPeers.h"
#include "TransferBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace sshpeers;

namespace {

double runSftp(SshdPeer& server, const QString& batchText, const QString& work)
{
    const QString batch = work + QStringLiteral("/batch");
    // The batch file is written before the clock starts, so only the sftp process is timed, from
    // its start through login and transfer to its exit.
    if (!writeFile(batch, batchText.toUtf8()))
        return -1;
    QProcess sftp;
    QElapsedTimer clock;
    clock.start();
    sftp.start(QStringLiteral("sftp"),
               server.openSshOptions() + QStringList{QStringLiteral("-b"), batch, server.userAtHost()});
    // In batch mode sftp stops at the first failing command and exits with a non-zero code, so a
    // failed put or get shows up here. A client that cannot be started makes waitForFinished
    // return false.
    if (!sftp.waitForFinished(600000) || sftp.exitStatus() != QProcess::NormalExit || sftp.exitCode() != 0) {
        std::fprintf(stderr, "sftp failed: %s\n", sftp.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// a and b are joined directly to each name, so both must end in a slash. Sizes are compared first,
// which avoids reading files that already differ.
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TransferBenchSizes sizes;
    // Declared before the transfer object, so it is destroyed after it and the server object
    // outlives its client.
    SshdPeer server;
    if (!startTransferBench(app.arguments(), 100, server, &sizes))
        return 2;
    QTemporaryDir work;
    const QString knownHosts = work.path() + QStringLiteral("/known_hosts");
    // The closing slash matters: file names are appended directly, and the batch commands build
    // their wildcard as this path plus an asterisk.
    const QString big = work.path() + QStringLiteral("/big/");
    const QString small = work.path() + QStringLiteral("/small/");
    QDir().mkpath(big);
    QDir().mkpath(small);
    if (!server.writeKnownHosts(knownHosts))
        return 2;
    const QString bigName = QStringLiteral("big.bin");
    const QStringList smallNames = writeSmallFiles(small, sizes, &pattern);
    // A list shorter than the requested count means that some small files were not written. Setup
    // failures return 2, failed transfers 1.
    if (!writeLargeFile(big + bigName, sizes, &pattern) || smallNames.size() != sizes.fileCount)
        return 2;
    const QString home = server.home() + QStringLiteral("/");
    // The server's files are reachable locally, so the target folders are made directly. Each
    // client gets its own, which keeps one client's files from hiding a failure of the other.
    for (const char* folder : {"ours_big", "sftp_big", "ours_small", "sftp_small"})
        QDir().mkpath(home + QLatin1String(folder));
    // A name prefix and not a folder: adding "ours_big/" gives back_ours_big/ inside the work
    // folder.
    const QString back = work.path() + QStringLiteral("/back_");
    for (const char* folder : {"ours_big/", "sftp_big/", "ours_small/", "sftp_small/"})
        QDir().mkpath(back + QLatin1String(folder));
    // The folders were created by this process, so they are handed to the login account, which has
    // to write into them. Hidden folders are not listed and keep their owner.
    for (const QString& path : QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (::chown(QFile::encodeName(home + path).constData(), server.uid(), gid_t(server.uid())) != 0)
            return 2;

    SftpTransfer transfer;
    transfer.setKnownHostsPath(knownHosts);
    transfer.setConnectionParams(QStringLiteral("127.0.0.1"), server.user(), server.password(), 10000);
    QList<double> oursBigUp, sftpBigUp, oursBigDown, sftpBigDown, oursSmallUp, sftpSmallUp, oursSmallDown,
        sftpSmallDown;
    for (int run = 0; run < sizes.runs; ++run) {
        // The flag selects upload (true) or download (false); the local folder comes before the
        // remote one in both directions.
        oursBigUp << timedTransfer(transfer, true, big, home + "ours_big/", {bigName});
        sftpBigUp << runSftp(server, QStringLiteral("put \"%1\" \"%2\"\n").arg(big + bigName, home + "sftp_big/"),
                             work.path());
        // Downloads read what the same client has just uploaded, so each upload has to come before
        // its download.
        oursBigDown << timedTransfer(transfer, false, back + "ours_big/", home + "ours_big/", {bigName});
        const QString bigBack =
            QStringLiteral("get \"%1\" \"%2\"\n").arg(home + "sftp_big/" + bigName, back + "sftp_big/");
        sftpBigDown << runSftp(server, bigBack, work.path());
        oursSmallUp << timedTransfer(transfer, true, small, home + "ours_small/", smallNames);
        // The wildcard moves the whole folder with one command in one session, so login is paid
        // once and not per file.
        sftpSmallUp << runSftp(server, QStringLiteral("put %1* %2\n").arg(small, home + "sftp_small/"),
                               work.path());
        oursSmallDown << timedTransfer(transfer, false, back + "ours_small/", home + "ours_small/", smallNames);
        sftpSmallDown << runSftp(server,
                                 QStringLiteral("get %1* %2\n").arg(home + "sftp_small/", back + "sftp_small/"),
                                 work.path());
    }
    // Runs after the last round, so it checks the files that round left behind. The SftpTransfer
    // copies that came back are compared byte by byte with the source, which covers upload and
    // download together; the sftp copies are compared by size.
    const bool intact = sameFiles(big, home + "ours_big/", {bigName}, false)
                        && sameFiles(big, back + "ours_big/", {bigName}, true)
                        && sameFiles(big, back + "sftp_big/", {bigName}, false)
                        && sameFiles(small, back + "ours_small/", smallNames, true)
                        && sameFiles(small, back + "sftp_small/", smallNames, false);
    const double obu = bestSeconds(oursBigUp), sbu = bestSeconds(sftpBigUp);
    const double obd = bestSeconds(oursBigDown), sbd = bestSeconds(sftpBigDown);
    const double osu = bestSeconds(oursSmallUp), ssu = bestSeconds(sftpSmallUp);
    const double osd = bestSeconds(oursSmallDown), ssd = bestSeconds(sftpSmallDown);
    // One negative time among the eight is enough to fail, and then no figures are printed.
    if (obu < 0 || sbu < 0 || obd < 0 || sbd < 0 || osu < 0 || ssu < 0 || osd < 0 || ssd < 0 || !intact) {
        std::fprintf(stderr, "a transfer failed or its result differs (%s)\n", intact ? "sizes ok" : "files differ");
        return 1;
    }
    printLargeFile(sizes, "up", "SftpTransfer", obu, "sftp", sbu, 0.5);
    printLargeFile(sizes, "down", "SftpTransfer", obd, "sftp", sbd, 0.5);
    printManyFiles(sizes, "up", "SftpTransfer", osu, "sftp", ssu, 2.0);
    printManyFiles(sizes, "down", "SftpTransfer", osd, "sftp", ssd, 2.0);
    std::printf("best of %d runs, each with connect and login\n", sizes.runs);
    // Reached whenever the transfers succeeded and the files match, whatever the ratios printed
    // above.
    return 0;
}
