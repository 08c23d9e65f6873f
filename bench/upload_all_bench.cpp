// Upload of all configurations against the same work done by hand, in one run:
//   build/bench/upload_all_bench [--controllers 4] [--nodes 92] [--runs 3] [--via-panel]
// Builds a project of N controllers with a reserve each (logic nodes make an
// export of about 200 files), compiles its scripts with cfgproject, starts
// two vsftpd in a private network namespace (master 127.0.0.1, reserve
// 127.0.0.2), then times, alternately:
//  - the window's "Upload all configurations" (--via-panel: the command
//    strips' export and transfer, the steps it runs);
//  - `cfgproject export` of every target plus one `curl -T` per target.
// Prints every run, the best of each and the ratio (target <= 1.3).

#include "CommandWidget.h"
#include "FtpPeers.h"
#include "MainWindowQEL.h"
#include "QelZodStartup.h"
#include "TransferBench.h"

#include <FtpProgressDialog.h>
#include <ProcessFlags.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <views/UserPrompts.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <pwd.h>
#include <unistd.h>

using namespace ftppeers;

namespace {

const QString kSample = QStringLiteral(SCADA_SOURCE_DIR "/samples/project");
const QString kCfgProject = QStringLiteral(CFGPROJECT_PATH);

// A file that cannot be opened reads as an empty string. writeProject has no separate check for
// that: itemRange then finds no controller in the text and returns false.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders first and truncates an existing file. Success is judged in UTF-8
// bytes, since the character count would differ as soon as the text holds a non-ASCII character.
bool writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The lines from the list item holding "<indent>id: <id>" (its "- " line
// before it) up to the next item of the same depth or a shallower line.
bool itemRange(const QStringList& lines, const QString& indent, const QString& id, int* from, int* to)
{
    // indexOf compares whole lines, so "id: plc1" does not match a line "id: plc10". The test for
    // at < 1 covers both no match (-1) and a match on the very first line, which has no "- " line
    // before it.
    const int at = lines.indexOf(indent + QStringLiteral("id: ") + id);
    if (at < 1)
        return false;
    *from = at - 1;
    // The dash stands two columns left of the item's keys: an indent of six spaces gives four
    // spaces and "- ".
    const QString dash = indent.left(indent.size() - 2) + QStringLiteral("- ");
    int end = at + 1;
    // Nested lines start with the same indent and so stay in the range, and blank lines are kept
    // too. The range is half open: *to is the first line after the item, or lines.size() when the
    // item is the last.
    while (end < lines.size() && !lines.at(end).startsWith(dash)
           && (lines.at(end).startsWith(indent) || lines.at(end).trimmed().isEmpty()))
        ++end;
    *to = end;
    return true;
}

// The sample's controller N times, each with its first logic node copied
// to `nodes` nodes and with master and reserve on the two FTP servers.
bool writeProject(const QString& folder, int controllers, int nodes)
{
    for (QDirIterator it(kSample, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString target = folder + QLatin1Char('/') + QDir(kSample).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so the folder must not already hold these files; main
        // passes one inside a new temporary folder.
        if (!QFile::copy(path, target))
            return false;
    }
    const QString configPath = folder + QStringLiteral("/configuration.qelcfg-yaml");
    // Line ends are unified before splitting because itemRange and the id test below compare whole
    // lines, and a trailing carriage return would make them miss.
    QStringList lines = readText(configPath).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    int plcFrom = 0, plcTo = 0;
    if (!itemRange(lines, QStringLiteral("      "), QStringLiteral("plc1"), &plcFrom, &plcTo))
        return false;
    // From here on the node's range counts from the start of this list, not from the start of the
    // file.
    const QStringList plc = lines.mid(plcFrom, plcTo - plcFrom);
    int nodeFrom = 0, nodeTo = 0;
    if (!itemRange(plc, QStringLiteral("          "), QStringLiteral("n1"), &nodeFrom, &nodeTo))
        return false;
    const QStringList node = plc.mid(nodeFrom, nodeTo - nodeFrom);

    QStringList generated;
    for (int k = 1; k <= controllers; ++k) {
        // The copy is put together in file order: the controller up to the end of n1, then the
        // generated nodes, then whatever followed n1.
        QStringList copy = plc.mid(0, nodeTo);
        // Numbering starts at 3, so 92 nodes mean 90 added copies, n3 to n92, and a value below 3
        // adds none.
        for (int n = 3; n <= nodes; ++n) {
            const QString id = QStringLiteral("n%1").arg(n);
            // The line is taken by value, so the edits below leave the template node unchanged for
            // the next copy.
            for (QString line : node) {
                if (line == QLatin1String("          id: n1"))
                    line = QStringLiteral("          id: ") + id;
                // This must run while the text still says plc1. For n = 3 it gives "scriptId:
                // plc1n3", which the renaming below turns into "scriptId: plc2n3" for the second
                // controller.
                line.replace(QStringLiteral("scriptId: plc1n1"), QStringLiteral("scriptId: plc1") + id);
                copy << line;
            }
        }
        copy << plc.mid(nodeTo);
        const QString name = QStringLiteral("plc%1").arg(k);
        for (QString& line : copy) {
            // Renames the controller wherever its id occurs in a line, including the script ids
            // made above. It comes first because the upload path replacement below searches for
            // the new name. The replacements match literal text, quotes included, so the sample
            // has to keep these exact spellings; a line without the text passes through unchanged.
            line.replace(QStringLiteral("plc1"), name);
            // Addresses of their own (validation wants them unique), uploads to the two servers.
            line.replace(QStringLiteral("ip: \"10.0.0.1\""), QStringLiteral("ip: \"10.0.0.%1\"").arg(k));
            line.replace(QStringLiteral("ip_master_for_upload: \"0.0.0.0\""),
                         QStringLiteral("ip_master_for_upload: \"127.0.0.1\""));
            line.replace(QStringLiteral("ip_reserv_for_upload: \"0.0.0.0\""),
                         QStringLiteral("ip_reserv_for_upload: \"127.0.0.2\""));
            // Turns the relative upload path into one that starts at the server's root:
            // "../upload/plc2/ becomes "/upload/plc2/. These are the folders that main empties
            // before each run and counts afterwards.
            line.replace(QStringLiteral("\"../upload/") + name + QLatin1Char('/'), QStringLiteral("\"/upload/") + name + QLatin1Char('/'));
            line.replace(QStringLiteral("uploadRegime: 0"), QStringLiteral("uploadRegime: 1"));
            line.replace(QStringLiteral("reservedIP: \"10.0.0.2\""), QStringLiteral("reservedIP: \"10.0.1.%1\"").arg(k));
            line.replace(QStringLiteral("ftpRegime: 3"), QStringLiteral("ftpRegime: 0"));
            // The anonymous login matches the folder owner set in freshRemoteBase.
            line.replace(QStringLiteral("configFtpUser: scada"), QStringLiteral("configFtpUser: anonymous"));
        }
        generated << copy;
    }
    // Everything before and after the sample's controller is kept, so only its own list item is
    // replaced by the N copies.
    lines = lines.mid(0, plcFrom) + generated + lines.mid(plcTo);
    return writeText(configPath, lines.join(QLatin1Char('\n')));
}

// Returns true only for a normal exit with code 0 within ten minutes. The output pointer is
// optional and is filled on failure as well.
bool runTool(const QStringList& arguments, QString* output = nullptr)
{
    QProcess tool;
    // Merged channels put the tool's error text into the same string, so the failure message below
    // can show it.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(kCfgProject, arguments);
    const bool ok = tool.waitForFinished(600000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    const QString text = QString::fromLocal8Bit(tool.readAll());
    if (output)
        *output = text;
    // Only the last 2000 characters are shown, where a long run's error normally stands.
    if (!ok)
        std::fprintf(stderr, "cfgproject %s failed:\n%s\n", qPrintable(arguments.join(' ')), qPrintable(text.right(2000)));
    return ok;
}

// need_update last, as the strip hands it over.
QStringList uploadOrder(const QString& folder)
{
    // The order is left as the file system gives it, since only the place of need_update matters.
    // If that file is absent, removeOne returns false and nothing is appended.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    if (names.removeOne(QStringLiteral("need_update")))
        names.append(QStringLiteral("need_update"));
    return names;
}

// Both folders must end in a slash: file names are appended directly to localDir, and curl adds
// the local file name to the URL only when the URL ends in one.
bool curlUpload(const QString& host, const QString& localDir, const QString& remoteDir)
{
    QStringList paths;
    for (const QString& name : uploadOrder(localDir))
        paths << localDir + name;
    QProcess curl;
    // The braces are curl's own list syntax, so one process sends all files in the given order and
    // can reuse its connection. "-P -" selects active mode with the address of the control
    // connection, and "--ftp-create-dirs" makes the missing remote folders. Silent mode with "-S"
    // still reports errors.
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"), QStringLiteral("-"),
                                                   QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"),
                                                   QStringLiteral("{") + paths.join(',') + QStringLiteral("}"),
                                                   QStringLiteral("ftp://") + host + remoteDir});
    const bool ok = curl.waitForFinished(600000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return ok;
}

// Every target exported by cfgproject into a numbered folder and sent by curl.
double byHand(const QString& project, int controllers, const QString& stage)
{
    // Old exports are removed before the clock starts, so the clean-up is not part of the time.
    QDir(stage).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    for (int k = 1; k <= controllers; ++k) {
        for (bool reserve : {false, true}) {
            // Folders are numbered across all controllers: 0 and 1 are plc1's master and reserve,
            // 2 and 3 those of plc2. main counts folder 0 to learn how many files a target should
            // receive.
            const QString folder = stage + QStringLiteral("/%1/").arg(n++);
            // The value is 5 for a master and 7 for its reserve.
            const int flags = 1 | 4 | (reserve ? 2 : 0);
            if (!runTool({QStringLiteral("export"), project, QStringLiteral("/plc%1").arg(k), folder,
                          QString::number(flags)}))
                return -1;
            // A separate "byhand" branch on the server keeps these files out of the plcN folders,
            // so the count in main sees only what the window or the strips have sent.
            const QString remote = QStringLiteral("/upload/byhand/plc%1/Configure/").arg(k);
            if (!curlUpload(reserve ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"), folder, remote))
                return -1;
        }
    }
    return clock.nsecsElapsed() / 1e9;
}

// Closes the upload's progress dialog once it offers Close alone.
void closeFinishedDialogs()
{
    // The dialog is looked up among the top-level widgets because uploadAll hands out no pointer
    // to it. The timer in main calls this every 5 ms while an event loop runs.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<FtpProgressDialog*>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
        auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("stopButton"));
        // Both buttons must exist and be in their final state. While Stop is still enabled the
        // dialog is left alone, so a running transfer is not cut short.
        if (close && stop && close->isEnabled() && !stop->isEnabled())
            close->click();
    }
}

// The strips' own steps: every export into a numbered folder, then every
// transfer under one dialog.
double viaPanels(MainWindowQEL& window, int controllers, const QString& stage)
{
    QDir(stage).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    // The two lists run in parallel: owners[i] is the panel that supplied targets[i], and that
    // same panel must export and transfer it.
    QList<CommandWidget::UploadTarget> targets;
    QList<CommandWidget*> owners;
    ConfigurationItem* base = window.configurationManager()->configurationModel()->baseItem();
    for (int k = 1; k <= controllers; ++k) {
        // The result is used without a null test, so the open project must contain plc1 to plcN,
        // which writeProject has generated.
        CommandWidget* panel = base->findByPath(QStringLiteral("/plc%1").arg(k))->attached<CommandWidget>();
        panel->readUploadParams();
        QObject::connect(panel, qOverload<QString, QString, int>(&CommandWidget::Message), panel,
                         [](const QString& text, const QString&, int severity) {
                             if (severity <= 3)
                                 std::fprintf(stderr, "%s\n", qPrintable(text));
                         }, Qt::UniqueConnection);
        for (const CommandWidget::UploadTarget& target : panel->uploadTargets()) {
            targets << target;
            owners << panel;
        }
    }
    // All exports finish before the first transfer, and one failure ends the run with -1 before
    // anything is sent. The index i becomes the folder number, as in byHand.
    for (int i = 0; i < targets.size(); ++i)
        if (!owners[i]->exportConfiguration(targets[i], stage + QLatin1Char('/'), i))
            return -1;
    FtpProgressDialog dialog;
    QObject::connect(&dialog, &FtpProgressDialog::Message, [](const QString& text, const QString&, int severity) {
        if (severity <= 4)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QEventLoop loop;
    for (int i = 0; i < targets.size(); ++i) {
        // True only for the final transfer: with four controllers and their reserves there are
        // eight targets, and it is set at i = 7.
        dialog.setLastTransfer(i == targets.size() - 1);
        if (!owners[i]->runTransfer(targets[i], loop, dialog))
            return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// The result is always a time, never -1, because nothing is read back from uploadAll. An upload
// that fell short shows up in main's file count instead.
double viaWindow(MainWindowQEL& window)
{
    QElapsedTimer clock;
    clock.start();
    window.uploadAll();
    return clock.nsecsElapsed() / 1e9;
}

// An empty folder that the anonymous FTP account may write.
bool freshRemoteBase(const QString& folder)
{
    QDir(folder).removeRecursively();
    // getpwnam returns null when there is no "ftp" account, so the pointer is tested before use.
    // The folder has to exist before chown, and handing it to another user needs root or the
    // matching capability; without that the function returns false.
    const passwd* account = ::getpwnam("ftp");
    return QDir().mkpath(folder) && account
           && ::chown(QFile::encodeName(folder).constData(), account->pw_uid, account->pw_gid) == 0;
}

// A folder that does not exist counts as 0 files, so a target whose "Configure" was never made is
// reported as incomplete.
int filesBelow(const QString& folder)
{
    int count = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int controllers = countOption(args, "controllers", 4);
    const int nodes = countOption(args, "nodes", 92);
    const int runs = countOption(args, "runs", 3);
    const bool panels = args.contains(QStringLiteral("--via-panel"));

    // The servers and the child processes started later inherit this network, so it must be
    // entered before any of them starts.
    const std::string failure = enterPrivateNetwork();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 2;
    }
    VsftpdPeer master;
    VsftpdPeer reserve;
    // curlUpload's URLs name no port, so both servers answer on FTP's default port and differ only
    // in their address, which must be set before start().
    reserve.setListenAddress(QStringLiteral("127.0.0.2"));
    if (!master.start() || !reserve.start()) {
        std::fprintf(stderr, "vsftpd: %s %s\n", qPrintable(master.error()), qPrintable(reserve.error()));
        return 2;
    }

    // Declared before the window, so it is destroyed after it, and the project folder is still
    // there while the window closes.
    QTemporaryDir work;
    const QString home = work.path() + QStringLiteral("/home");
    const QString project = work.path() + QStringLiteral("/project");
    QDir().mkpath(home);
    // Set before the first cfgproject call, since child processes inherit the environment as it is
    // when they start.
    qputenv("QEL_ZOD_HOME", QFile::encodeName(home));
    QDir::setCurrent(home);
    if (!writeProject(project, controllers, nodes)) {
        std::fprintf(stderr, "the project could not be made from %s\n", qPrintable(kSample));
        return 2;
    }
    // Scripts are compiled once here, outside both timings.
    if (!runTool({QStringLiteral("compile"), project}))
        return 2;

    // Silences Qt's own log output from here on. The bench's messages go through fprintf and still
    // appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    registerModules();
    MainWindowQEL window(nullptr, QStringList());
    if (!window.configurationManager()->openConfig(project)) {
        std::fprintf(stderr, "the project does not open\n");
        return 2;
    }
    ftpExportState = true;
    ftpOnlyLocal = false;
    // Nobody is there to answer, so each box is logged and answered with Yes; an unanswered one
    // would hold up the run.
    UserPrompts::setBoxHandler([](const UserPrompts::Box& box) {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        return QMessageBox::Yes;
    });
    UserPrompts::setDialogHandler([](QDialog&) { return int(QDialog::Accepted); });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closeFinishedDialogs);
    // The timer fires only while this thread runs an event loop. byHand blocks in waitForFinished
    // and is not disturbed by it.
    closer.start(5);

    const QString stage = work.path() + QStringLiteral("/stage");
    QList<double> ours, theirs;
    int exported = 0;
    bool complete = true;
    for (int run = 0; run < runs; ++run) {
        theirs << byHand(project, controllers, stage);
        // Has to be read before the strips' run, which deletes the stage folder and fills it
        // again. The first target's count is taken as the number expected from every target.
        exported = filesBelow(stage + QStringLiteral("/0"));
        // The controllers' base folders exist, as on a controller; the transfer makes "Configure/".
        for (const QString& area : {master.uploadArea(), reserve.uploadArea()})
            for (int k = 1; k <= controllers; ++k)
                if (!freshRemoteBase(area + QStringLiteral("/plc%1").arg(k)))
                    return 2;
        // The remote folders were emptied just before this, outside the timing, so files of an
        // earlier run cannot make up for missing ones.
        ours << (panels ? viaPanels(window, controllers, stage) : viaWindow(window));
        for (const QString& area : {master.uploadArea(), reserve.uploadArea()})
            for (int k = 1; k <= controllers; ++k) {
                const int arrived = filesBelow(area + QStringLiteral("/plc%1/Configure").arg(k));
                if (arrived != exported) {
                    std::fprintf(stderr, "%s/plc%d: %d files\n", qPrintable(area), k, arrived);
                    complete = false;
                }
            }
        std::printf("run %d: %s %.3f s, cfgproject export + curl -T %.3f s\n", run + 1,
                    panels ? "command strips" : "uploadAll", ours.last(), theirs.last());
        std::fflush(stdout);
    }
    const double best = bestSeconds(ours);
    const double base = bestSeconds(theirs);
    std::printf("%d controllers with reserves, %d targets of %d files each%s\n", controllers, 2 * controllers, exported,
                complete ? "" : " (INCOMPLETE: not every target received every file)");
    // Failed runs carry -1 and are sorted out here, before the ratio is formed.
    if (best < 0 || base < 0) {
        std::printf("a run failed\n");
        return 1;
    }
    // For example, 2.5 s against 2.0 s gives 1.25 and "ok", while 2.8 s gives 1.40 and "MISSED".
    // An incomplete upload is "MISSED" whatever its ratio.
    std::printf("best: %s %.3f s, cfgproject export + curl -T %.3f s, ratio %.2f (target <= 1.30) %s\n",
                panels ? "command strips" : "uploadAll", best, base, best / base,
                complete && best <= 1.3 * base ? "ok" : "MISSED");
    // A missed ratio shows only in the printed text and still exits with 0. Code 1 stands for a
    // failed run, 2 for a failed preparation.
    return 0;
}
