// Project harness for tests and benchmarks; not installed. Creates, opens,
// validates and saves project folders through the configuration manager,
// prints a project's runtime form, writes the protocol documentation, packs a
// project into a configuration archive and unpacks one, and writes a
// controller's runtime export.
// The data folder is QEL_ZOD_HOME when set, else this program's folder.

#include <ExpressionScannerImpl.h>
#include <GeneratedScriptsCompilerImpl.h>
#include <ModuleReader.h>
#include <ProjectScripts.h>
#include <ScriptObjectDeclarations.h>
#include <archive/ArchiveUnpack.h>
#include <manager/ConfigurationManager.h>
#include <items/ConfigurationItem.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <script/PascalWrapper.h>

#include <ExtQVariant.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Messages go to standard error, so that standard output carries nothing but results that a test
// can capture, such as the runtime form or the checksum list.
void printError(const QString& text)
{
    std::fprintf(stderr, "cfgproject: %s\n", text.toLocal8Bit().constData());
}

// Receives the manager's Message signal. A lower number is more severe: severity 4 is printed, 5
// is dropped. Severity 3 with the message "x" and the extra "y" prints "[3] x (y)".
void forwardMessage(const QString& message, const QString& extra, int severity)
{
    // Down to the warnings, among them those of documents that read otherwise than YAML says.
    if (severity > 4)
        return;
    // The message is filled in last and the extra is appended as a string of its own, so a "%1"
    // inside the message text stays as it is.
    QString line = QStringLiteral("[%1] %2").arg(severity).arg(message);
    if (!extra.isEmpty())
        line += QStringLiteral(" (%1)").arg(extra);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Returns the exit code 1, so main() can end with "return usage()". The text is itself a printf
// format, which is why the percent sign of 0x%%08X is doubled.
int usage()
{
    std::fprintf(stderr,
                 "usage: cfgproject resave <project folder>\n"
                 "       cfgproject runtime-form <project folder>\n"
                 "       cfgproject new <project folder> <description>\n"
                 "       cfgproject open-save <project folder>\n"
                 "       cfgproject validate <project folder>\n"
                 "       cfgproject docs <output folder>\n"
                 "       cfgproject unpack <archive> <folder>\n"
                 "       cfgproject archive <project folder> <zip>\n"
                 "         (prints the checksum list, one value a line as 0x%%08X)\n"
                 "       cfgproject compile <project folder>\n"
                 "         (compiles the library scripts, then every item script, as the script editor does)\n"
                 "       cfgproject export <project folder> <controller> <folder> <options>\n"
                 "         (controller: its id path, e.g. /plc1; options: the export bits, 0x.. allowed)\n");
    return 1;
}

// Writes by length, so zero bytes inside the data pass through. The flush makes a full disk or a
// closed pipe show up here, while the exit code can still report it.
bool writeOut(const QByteArray& bytes)
{
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return written == size_t(bytes.size()) && std::fflush(stdout) == 0;
}

// One tab-separated line per finding: level, node, subobject, param, text.
QByteArray notificationLines(const ValidationNotices& notices)
{
    QByteArray out;
    for (const ValidationNotice& n : notices) {
        QStringList fields{QString::number(n.level), n.node, n.subobject, n.param, n.text};
        for (QString& field : fields) {
            // Separators inside a field would break the line format, so they turn into blanks:
            // "a<tab>b<CR><LF>c" becomes "a b c". A finding thus stays on one line with five
            // fields.
            field.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            field.remove(QLatin1Char('\r'));
        }
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

// Expects the folder as the absolute path made in run(). When opening fails, the manager's project
// path tells the two cases apart: if it is not this folder, the project file could not be read and
// openFailure() gives the reason; if it is, the project was taken on but loaded in part.
bool openProject(ConfigurationManager& manager, const QString& folder)
{
    if (manager.openConfig(folder))
        return true;
    const QString file = folder + QLatin1Char('/') + manager.projectFileName();
    if (manager.projectPath() != folder)
        printError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(file), manager.openFailure()));
    else
        printError(QStringLiteral("%1 did not load completely").arg(QDir::toNativeSeparators(file)));
    return false;
}

// Needs an opened project. The option word and the controller are checked before anything is
// exported, and a failure prints its reason and returns 1.
int exportController(ConfigurationManager& manager, const QString& controllerPath, const QString& folder,
                     const QString& optionsText)
{
    bool ok = false;
    // Base 0 lets the prefix choose the number system: "0x10" is 16, "16" is 16, and "010" is read
    // as octal 8. Text that is no number, or one beyond 32 bits, clears `ok`.
    const quint32 options = optionsText.toUInt(&ok, 0);
    if (!ok) {
        printError(QStringLiteral("'%1' is not an option word").arg(optionsText));
        return 1;
    }
    // The leading slash is optional for the caller: "plc1" and "/plc1" name the same controller.
    const QString path = controllerPath.startsWith(QLatin1Char('/')) ? controllerPath : QLatin1Char('/') + controllerPath;
    ConfigurationItem* controller = manager.configurationModel()->baseItem()->findByPath(path);
    // A path can also lead to the root or to an item below a controller; kind 1 is the controller,
    // and other kinds are refused.
    if (!controller || controller == manager.configurationModel()->baseItem() || controller->kind() != 1) {
        printError(QStringLiteral("no controller '%1'").arg(controllerPath));
        return 1;
    }
    if (!manager.exportConfiguration(QFileInfo(folder).absoluteFilePath(), controller, options)) {
        printError(QStringLiteral("the export of %1 failed: %2").arg(path, manager.exportFailure()));
        return 1;
    }
    return 0;
}

// One line per script on standard output: "<item path>: compiled", or the
// item path and the errors.
int compileScripts(ConfigurationManager& manager)
{
    bool written = true;
    const bool all = ProjectScripts::compileAll(manager, [&written](const QString& path, bool compiled, const QString& text) {
        const QString line = compiled ? QStringLiteral("%1: compiled").arg(path)
                                      : QStringLiteral("%1: not compiled: %2").arg(path, text);
        // writeOut() stands first in the condition, so later lines are still attempted after a
        // failed one, while `written` stays false once it has become false.
        written = writeOut((line + QLatin1Char('\n')).toUtf8()) && written;
    });
    // Exit code 0 needs both: the compile run reported success and the output lines reached
    // standard output.
    return all && written ? 0 : 1;
}

// Runs one command and returns the exit code. It relies on main() having checked the number of
// arguments, as args.at() is called here without a test. "docs" and "new" return before a project
// is opened; the other commands open it first, and those without a branch of their own, open-save
// and resave, end in the save at the bottom.
int run(const QString& command, const QStringList& args)
{
    // The callbacks installed below capture this local by reference, so they can be used only
    // until run() returns.
    ConfigurationManager manager;
    // The project's script object, as the main window makes it.
    manager.setScriptObject(std::make_shared<PascalWrapper>([&manager] { return manager.projectPath(); }));
    // Connected before the project is opened, so that messages raised while loading are printed
    // too.
    QObject::connect(&manager, &ConfigurationManager::Message, &forwardMessage);
    // The script toolchain as the configurator installs it: script objects
    // see the built-in functions, generated programs compile, script holders
    // read the project's compiled modules.
    ScriptObjectDeclarations::install(&manager);
    ExpressionScannerImpl::install();
    GeneratedScriptsCompilerImpl::install();
    ModuleReader::install([&manager] { return manager.projectPath(); });
    // There is no user to ask here, so a deletion question from the templates model is answered
    // with false.
    manager.templatesModel()->setDeletionConfirmation([](const QString&, const QStringList&) { return false; });

    if (command == QLatin1String("docs"))
        return manager.writeDocs(QFileInfo(args.at(0)).absoluteFilePath(), false) ? 0 : 1;

    // Made absolute once, against the working directory; openProject() compares the manager's
    // project path with this string.
    const QString folder = QFileInfo(args.at(0)).absoluteFilePath();
    if (command == QLatin1String("new")) {
        // mkpath() also succeeds for a folder that exists, so "new" does not refuse one.
        if (!QDir().mkpath(folder)) {
            printError(QStringLiteral("cannot create '%1'").arg(QDir::toNativeSeparators(folder)));
            return 1;
        }
        manager.setProject(args.at(1), folder, true);
        return manager.saveConfig() ? 0 : 1;
    }

    // Tested ahead of opening, so a mistyped path gets a message of its own instead of one about
    // an unreadable project file.
    if (!QFileInfo(folder).isDir()) {
        printError(QStringLiteral("'%1' is not a folder").arg(QDir::toNativeSeparators(folder)));
        return 1;
    }
    if (!openProject(manager, folder))
        return 1;

    if (command == QLatin1String("runtime-form")) {
        QByteArray bytes;
        manager.configurationModel()->exportConfigToBuffer(&bytes, manager.projectDescription());
        if (!writeOut(bytes)) {
            printError(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("archive")) {
        QList<quint32> checksums;
        const QString zip = QFileInfo(args.at(1)).absoluteFilePath();
        if (!manager.exportToArchive(zip, checksums, false)) {
            printError(QStringLiteral("cannot write the archive %1").arg(QDir::toNativeSeparators(zip)));
            return 1;
        }
        QByteArray lines;
        // Eight upper-case digits after a lower-case "0x": the checksum 48879 is printed as
        // 0x0000BEEF.
        for (const quint32 checksum : qAsConst(checksums))
            lines += "0x" + QByteArray::number(checksum, 16).toUpper().rightJustified(8, '0') + '\n';
        if (!writeOut(lines)) {
            printError(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("export"))
        return exportController(manager, args.at(1), args.at(2), args.at(3));
    if (command == QLatin1String("compile"))
        return compileScripts(manager);
    if (command == QLatin1String("validate")) {
        // Prints the notifications as they stand after opening. Findings do not change the exit
        // code: it is 0 with or without them, and 1 only when the output cannot be written.
        if (!writeOut(notificationLines(manager.notifications()->notifications))) {
            printError(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        return 0;
    }
    // resave also writes the templates back, in the same save as the
    // project; a project without device templates has no folder for them.
    const bool withTemplates =
        command == QLatin1String("resave") && QFileInfo(folder + QStringLiteral("/devices")).isDir();
    return manager.saveConfig(withTemplates) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    // The number of arguments after the command word. An unknown command also gets 1 here and is
    // turned away by the list below.
    const int wanted = command == QLatin1String("export")                                       ? 4
                       : command == QLatin1String("new") || command == QLatin1String("archive") ? 2
                                                                                                : 1;
    static const QStringList commands{QStringLiteral("resave"),    QStringLiteral("runtime-form"),
                                      QStringLiteral("new"),       QStringLiteral("open-save"),
                                      QStringLiteral("validate"),  QStringLiteral("docs"),
                                      QStringLiteral("archive"),   QStringLiteral("export"),
                                      QStringLiteral("compile")};
    // Handled apart from run(), as unpacking needs no project or manager object, just the limits
    // from the settings file.
    if (command == QLatin1String("unpack")) {
        if (args.size() != 2)
            return usage();
        QString why;
        if (unpackToFolder(args.at(0), args.at(1),
                           ArchiveLimits::fromSettings(QString::fromLatin1(ConfigurationManager::SettingsFile)), &why))
            return 0;
        printError(QStringLiteral("cannot unpack %1: %2").arg(QDir::toNativeSeparators(args.at(0)), why));
        return 1;
    }
    if (!commands.contains(command) || args.size() != wanted)
        return usage();
    return run(command, args);
}
