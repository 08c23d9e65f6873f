// The program QEL-ZOD as a process: start on a project and close on SIGTERM,
// the one-shot documentation options without a display.

#include "WindowFixture.h"

#include <ChildProcess.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <sys/types.h>

namespace {

const QString kProgram = QStringLiteral(QEL_ZOD_PROGRAM);

// The environment of a run in its own working folder; without a display
// unless a platform is given.
QProcessEnvironment programEnvironment(const QString& home, const QString& platform = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("QEL_ZOD_HOME"), home);
    return environment;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything the run logs below the folder hold.
QByteArray runLogs(const QString& home)
{
    QByteArray all;
    QDirIterator it(home + QStringLiteral("/logs"), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext())
        all += readAll(it.next());
    return all;
}

class ProgramProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << kProgram.toStdString();
    }

    QString path(const QString& name) const { return home.filePath(name); }

    QTemporaryDir home;
};

} // namespace

// SIGTERM and SIGHUP close the window as a system shutdown does.
TEST_F(ProgramProcess, OpensTheProjectAndEndsNormallyOnTerminationSignals)
{
    for (const int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const QString run = path(QStringLiteral("run%1").arg(signalNumber));
        const QString project = run + QStringLiteral("/project");
        ASSERT_TRUE(QDir().mkpath(run));
        ASSERT_TRUE(copyRecursively(QStringLiteral(SCADA_SAMPLE_PROJECT), project));
        const QString file = project + QStringLiteral("/configuration.qelcfg-yaml");

        QProcess program;
        program.setProcessEnvironment(programEnvironment(run, QStringLiteral("offscreen")));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(kProgram, {QStringLiteral("-open"), file});
        ASSERT_TRUE(program.waitForStarted(30000));

        // The project is being opened once its line reaches the day's log.
        const QDeadlineTimer deadline(120000);
        bool loading = false;
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            if (runLogs(run).contains("Loading config from")) {
                loading = true;
                break;
            }
            program.waitForFinished(50); // returns at once if the program ends
        }
        ASSERT_TRUE(loading) << "log so far:\n" << runLogs(run).toStdString();
        EXPECT_TRUE(runLogs(run).contains(QDir::toNativeSeparators(file).toUtf8()));

        ASSERT_EQ(::kill(pid_t(program.processId()), signalNumber), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Every line on the terminal is a message in the trace pattern.
        const QRegularExpression traceLine(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(: Debug| Info| Warning| Critical| Fatal): .* \\(.*:\\d+, .*\\)$"));
        const QStringList lines = QString::fromUtf8(program.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            EXPECT_TRUE(traceLine.match(line).hasMatch()) << line.toStdString();
        // Closed through the window: its settings were written.
        EXPECT_TRUE(QFileInfo::exists(run + QStringLiteral("/Doziridizovo.ini")));
        // The project was opened from the copy, not changed.
        EXPECT_EQ(readAll(file), readAll(QStringLiteral(SCADA_SAMPLE_PROJECT "/configuration.qelcfg-yaml")));
    }
}

TEST_F(ProgramProcess, WithoutDisplayANormalStartPointsToAVirtualOne)
{
    const ProcessOutcome r = runProcess(kProgram, {}, programEnvironment(home.path()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("xvfb-run")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Doziridizovo.ini"))));
}

TEST_F(ProgramProcess, GenerateDocsWithoutDisplayLeavesTheSettingsAlone)
{
    // No settings file: none is created.
    ProcessOutcome r = runProcess(kProgram, {QStringLiteral("-generateDocs")}, programEnvironment(home.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* name : {"docs/modbus_m.html", "docs/IEC104_s.html", "docs/bootstrap.min.css",
                             "docs/glyphicons-halflings.png"})
        EXPECT_GT(QFileInfo(path(QLatin1String(name))).size(), 0) << name;
    EXPECT_TRUE(readAll(path(QStringLiteral("docs/modbus_m.html"))).contains("<html"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Doziridizovo.ini"))));
    // The run still opened the day's log.
    EXPECT_FALSE(runLogs(home.path()).isEmpty());

    // An existing one stays as it was, byte for byte.
    const QByteArray settings = "[MainWindow]\r\ndebugRedirect=false\r\n\r\n[General]\r\nshowDeprecated=true\r\n";
    {
        QFile file(path(QStringLiteral("Doziridizovo.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    const QDateTime modified = QFileInfo(path(QStringLiteral("Doziridizovo.ini"))).lastModified();
    r = runProcess(kProgram, {QStringLiteral("-reg"), QStringLiteral("-generateDocs")}, programEnvironment(home.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(path(QStringLiteral("Doziridizovo.ini"))), settings);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("Doziridizovo.ini"))).lastModified(), modified);
}

TEST_F(ProgramProcess, GenerateDocsGroupFillsTheGroupFolders)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("docs/DeviceTable"))));
    // A display platform asked for without a display: the one-shot run goes offscreen all the same.
    const ProcessOutcome r = runProcess(kProgram, {QStringLiteral("-generateDocsGroup")},
                                        programEnvironment(home.path(), QStringLiteral("xcb")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_GT(QFileInfo(path(QStringLiteral("docs/modbus_m.html"))).size(), 0);
    EXPECT_GT(QFileInfo(path(QStringLiteral("docs/DeviceTable/modbus_m.html"))).size(), 0);
}

TEST_F(ProgramProcess, GenerateDocsThatCannotWriteEndsWithOne)
{
    // A file where the documentation folder should be.
    {
        QFile blocker(path(QStringLiteral("docs")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const ProcessOutcome r = runProcess(kProgram, {QStringLiteral("-generateDocs")}, programEnvironment(home.path()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("QEL-ZOD: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("docs")) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("docs"))).isFile());
}

// A relative project path names the file from the folder the program was
// started in, not from the working folder the start-up moves to.
TEST_F(ProgramProcess, RelativeOpenPathStartsAtTheShellFolder)
{
    const QString shell = path(QStringLiteral("shell"));
    ASSERT_TRUE(QDir().mkpath(shell));
    ASSERT_TRUE(copyRecursively(QStringLiteral(SCADA_SAMPLE_PROJECT), shell + QStringLiteral("/project")));

    QProcess program;
    QProcessEnvironment environment = programEnvironment(home.path(), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SCADA_EXIT_AFTER_START"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(shell);
    program.start(kProgram, {QStringLiteral("-open"), QStringLiteral("project/configuration.qelcfg-yaml")});
    ASSERT_TRUE(program.waitForStarted(30000));
    ASSERT_TRUE(program.waitForFinished(120000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QByteArray logs = runLogs(home.path());
    EXPECT_TRUE(logs.contains("Loading config from")) << logs.toStdString();
    EXPECT_TRUE(logs.contains("shell/project")) << logs.toStdString();
}

// The start-up timing hook: with "1" the program ends by itself once the
// window is up and the project open; any other value keeps it running.
TEST_F(ProgramProcess, ExitAfterStartEndsAfterTheProjectIsOpen)
{
    const QString project = path(QStringLiteral("project"));
    ASSERT_TRUE(copyRecursively(QStringLiteral(SCADA_SAMPLE_PROJECT), project));
    const QString file = project + QStringLiteral("/configuration.qelcfg-yaml");

    QProcessEnvironment environment = programEnvironment(home.path(), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SCADA_EXIT_AFTER_START"), QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    const ProcessOutcome r = runProcess(kProgram, {QStringLiteral("-open"), file}, environment);
    const qint64 startMs = clock.elapsed();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(runLogs(home.path()).contains("Loading config from"));

    environment.insert(QStringLiteral("SCADA_EXIT_AFTER_START"), QStringLiteral("0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(kProgram, {QStringLiteral("-open"), file});
    ASSERT_TRUE(program.waitForStarted(30000));
    // Still running well past the time the run with "1" took to end.
    EXPECT_FALSE(program.waitForFinished(int(std::max<qint64>(2 * startMs, 1000))));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
}
