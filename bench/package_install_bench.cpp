// The package dialog's install against OpenSSH's own clients, to the same
// controller stand-in in one run:
//   build/bench/package_install_bench [--mb 50] [--files 200] [--runs 3]
// Starts the stand-in (sshd with a recorder account whose SFTP is chrooted to
// a fixture tree) in a private network and mount namespace (root, or unshare
// rights). Ours: one row through PackageInstallWidget (stop through the
// recorder, SFTP upload of every file, start). Theirs: `ssh` running the stop
// command, one `sftp -b` putting the same files, `ssh` running the start
// command. Each measure includes connecting and logging in. Prints the best
// run of each and the ratio, at most 1.2 expected.

#include "PackageInstallWidget.h"
#include "RemotePeers.h"
#include "TransferBench.h"

#include <definitions/TreeItemConfig.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>

#include <cstdio>

namespace {

// Builds one local package tree, then in each run installs it through the dialog and through the
// OpenSSH clients, each into its own remote directory, and compares the uploaded files before the
// next run starts. Both install functions return seconds, or -1 on failure. The message box
// handler and dialogInstall share one flag that is never reset, so a single box spoils every later
// dialog time as well. The exit code is 2 when setup fails, 1 when files differ, an install fails
// or the ratio is over the limit, and 0 otherwise.
const QByteArray kStop = "service scada stop && echo '1'";
const QByteArray kStart = "service scada start && echo '1' ";

// Blocks for up to 600000 ms, ten minutes. A client that cannot start, runs out of time, crashes
// or exits with a non-zero code counts as failed, and only then is its error output printed.
bool runClient(const QString &program, const QStringList &arguments)
{
    QProcess client;
    client.start(program, arguments);
    if (!client.waitForFinished(600000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), client.readAllStandardError().constData());
        return false;
    }
    return true;
}

double openSshInstall(remotepeers::ControllerPeer &peer, const QString &package, const QString &remote,
                      const QString &work)
{
    sshpeers::SshdPeer &sshd = peer.sshd();
    const QString batch = work + QStringLiteral("/batch");
    if (!sshpeers::writeFile(batch, QStringLiteral("put %1* %2\n").arg(package, remote).toUtf8()))
        return -1;
    QElapsedTimer clock;
    clock.start();
    const QStringList options = sshd.openSshOptions();
    if (!runClient(QStringLiteral("ssh"), options + QStringList{sshd.userAtHost(), QString::fromUtf8(kStop)})
        || !runClient(QStringLiteral("sftp"), options + QStringList{QStringLiteral("-b"), batch, sshd.userAtHost()})
        || !runClient(QStringLiteral("ssh"), options + QStringList{sshd.userAtHost(), QString::fromUtf8(kStart)}))
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// Only the work begun by install() is timed; building the dialog, filling the row and reading the
// local package come before the clock. The caller's message box handler sets *failed while this
// function waits, so the flag is read after the wait.
double dialogInstall(TreeItemConfig &definition, remotepeers::ControllerPeer &peer, const QString &package,
                     const QString &remote, bool *failed)
{
    PackageInstallWidget dialog(&definition);
    ExtQVariant document;
    ExtQVariant &rows = document[QStringLiteral("colsRows")];
    rows.setKind(ExtQVariant::List);
    ExtQVariant row;
    row["ip"] = QStringLiteral("127.0.0.1");
    row["_use"] = true;
    row["local_dir"] = package;
    row["remote_dir"] = remote;
    row["configFtpUser"] = peer.user();
    row["configFtpPass"] = peer.password();
    row["configFtpTimeout"] = 10000;
    row["ftpRegime"] = 2;
    row["sshRegime"] = 2;
    row["initSystem"] = 4;
    rows.append(row);
    if (!dialog.readLocalPackage(document))
        return -1;
    QElapsedTimer clock;
    clock.start();
    // The slot is found by name at run time, so the compiler will not notice if it is renamed. The
    // dialog lives in this thread, so the call is direct and the wait below begins after install()
    // has returned.
    QMetaObject::invokeMethod(&dialog, "install");
    // The install counts as finished only when both timers are off (-1), no task is queued and the
    // toolbar is enabled again. One of these alone could hold between two steps.
    const bool done = waitForCondition(
        [&] {
            return dialog.taskTimerId == -1 && dialog.finishTimerId == -1 && dialog.taskQueue.isEmpty()
                   && dialog.toolBar->isEnabled();
        },
        600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    return done && !*failed ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TransferBenchSizes sizes;
    remotepeers::ControllerPeer peer;
    if (!startTransferBench(app.arguments(), 50, peer, &sizes))
        return 2;
    bool failed = false;
    // Answers each box with Ok, so the run does not wait for a click. Any box counts as a failure,
    // whatever its text says.
    UserPrompts::setBoxHandler([&](const UserPrompts::Box &box) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(box.title), qPrintable(box.text));
        failed = true;
        return QMessageBox::Ok;
    });
    ExtQVariant tables;
    if (!tables.load(QStringLiteral(INSTALL_TABLES_YAML), ExtQVariant::BySuffix))
        return 2;
    TreeItemConfig definition;
    definition.loadDefinition(tables, QStringLiteral("install"), {}, {}, 0, QString());
    if (!peer.answer(kStop, "1\n") || !peer.answer(kStart, "1\n"))
        return 2;
    // sftp -b runs in batch mode and cannot ask about an unknown host key, so the key has to be on
    // file before the first client starts.
    if (!peer.sshd().writeKnownHosts(peer.sshd().openSshKnownHostsPath()))
        return 2;

    QTemporaryDir work;
    // The trailing slash is needed: file names are appended directly to this path, and so is the *
    // of the sftp batch.
    const QString package = work.path() + QStringLiteral("/package/");
    const qint64 total = qint64(sizes.mb) * 1024 * 1024;
    // With 50 MiB and 200 files this is 52428800 / 200 = 262144 bytes; a remainder is dropped.
    // File 0 is a short text instead of a full share, so the default package really holds 199
    // shares, 49.75 MiB.
    const int perFile = int(total / sizes.fileCount);
    for (int i = 0; i < sizes.fileCount; ++i) {
        const QString name = i == 0 ? QStringLiteral("runtime-install.txt") : QStringLiteral("part%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray bytes = i == 0 ? QByteArray("2.4.1\n") : sshpeers::pattern(perFile, i);
        if (!sshpeers::writeFile(package + name, bytes))
            return 2;
    }
    const QStringList names = QDir(package).entryList(QDir::Files);

    QList<double> ours, theirs;
    for (int run = 0; run < sizes.runs; ++run) {
        // A new directory for each run and side means that both always create files and never
        // overwrite those of an earlier run.
        const QString oursDir = QStringLiteral("/home/ours%1/").arg(run);
        const QString theirsDir = QStringLiteral("/home/theirs%1/").arg(run);
        // The directories are made by the user running the bench, so they are handed to the
        // account that uploads into them. The group gets the same number as the uid.
        for (const QString &dir : {oursDir, theirsDir})
            if (!QDir().mkpath(peer.inTree(dir))
                || ::chown(QFile::encodeName(peer.inTree(dir)).constData(), peer.sshd().uid(),
                           gid_t(peer.sshd().uid())) != 0)
                return 2;
        ours << dialogInstall(definition, peer, package, oursDir, &failed);
        theirs << openSshInstall(peer, package, theirsDir,
                                 work.path());
        // The dialog's files are compared byte for byte, those of sftp only by size. This happens
        // outside both clocks.
        for (const QString &name : names) {
            const QByteArray local = sshpeers::readFile(package + name);
            if (peer.readRemote(oursDir + name) != local || peer.readRemote(theirsDir + name).size() != local.size()) {
                std::fprintf(stderr, "run %d: %s differs\n", run, qPrintable(name));
                return 1;
            }
        }
    }
    const double o = bestSeconds(ours), t = bestSeconds(theirs);
    // Negative times must stop here: -1 / -1 would give a ratio of 1 and pass the limit.
    if (o < 0 || t < 0) {
        std::fprintf(stderr, "an install failed\n");
        return 1;
    }
    const QList<QByteArray> commands = peer.commands();
    std::printf("package of %d files, %d MiB: PackageInstallWidget %.3f s, ssh + sftp -b + ssh %.3f s, ratio %.2f "
                "(limit 1.2)\n",
                sizes.fileCount, sizes.mb, o, t, o / t);
    std::printf("best of %d runs, each with connect and login; %d recorder commands\n", sizes.runs,
                int(commands.size()));
    return o / t <= 1.2 ? 0 : 1;
}
