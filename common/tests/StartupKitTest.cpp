// The start-up kit, through a child program (common/tests/helpers/
// startup_kit_child.cpp) copied into a temporary folder that is also its
// working folder, so its program folder, log file and crash log lie there.

#include "StartupKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaults are what a test sees when the child never starts: exit code -1, which fails every
// check for 0 or 1. A child killed after the time limit has both timedOut and crashed set, since
// on Unix death by a signal counts as a crash.
struct KitRun
{
    bool crashed = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Google Test builds a new fixture object for each test, so each one gets an empty folder and its
// own copy of the child, and no log file carries over from one test to the next.
class StartupKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The copy's name matters: without another argv[0] or KIT_NAME the tests expect "child" as
        // program name and "child.log" as log file.
        program = dir.filePath(QStringLiteral("child"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(COMMON_STARTUP_KIT_CHILD), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Runs the child in the folder; argv0, when given, replaces argv[0] (through bash's exec -a).
    KitRun run(const QStringList& arguments, const QString& mode = QString(), const QString& name = QString(),
               const QString& argv0 = QString(), const QString& workDir = QString())
    {
        // Both KIT_ variables are set even when empty, so that values from the tester's own
        // environment can't reach the child.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIT_MODE"), mode);
        env.insert(QStringLiteral("KIT_NAME"), name);
        // In a build with AddressSanitizer its own signal handlers would take the faults before
        // the kit's handlers or the default action, and a leak report would change the exit code
        // and the error text. This replaces any options already set.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                                  "handle_abort=0:detect_leaks=0"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir.isEmpty() ? dir.path() : workDir);
        // The check is for null, not empty: an empty argv[0] is a real case, used by the last row
        // of the argv[0] test, and must go through bash.
        if (argv0.isNull()) {
            process.start(program, arguments);
        } else {
            // After -c and its script, bash takes the next word as $0 and the rest as $@, so argv0
            // becomes the new name and the program with its arguments the command. Because exec
            // replaces the shell, the exit code and any fatal signal are the child's own.
            process.start(QStringLiteral("/bin/bash"),
                          QStringList{QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" \"$@\""), argv0, program}
                              + arguments);
        }
        KitRun r;
        if (!process.waitForStarted(30000))
            return r;
        // The child gets an end of file on its standard input instead of waiting for text that
        // never comes.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000)) {
            r.timedOut = true;
            process.kill();
            // The second wait collects the killed child, so that its exit status and the output so
            // far can be read below.
            process.waitForFinished();
        }
        r.crashed = process.exitStatus() == QProcess::CrashExit;
        r.exitCode = process.exitCode();
        r.out = process.readAllStandardOutput().toStdString();
        r.err = process.readAllStandardError().toStdString();
        return r;
    }

    // Bytes are read without text translation, so the tests can check "\r\n" exactly. The marker
    // for a missing file keeps it apart from an empty one.
    std::string file(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    // Opening for writing cuts an existing file to nothing, and leaving the function closes the
    // file, so the bytes are in place before a child starts. A failed assertion only leaves this
    // helper; the test that called it runs on with the failure recorded.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Only plain files that aren't hidden are listed; folders are left out.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString program;
};

struct OptionCase
{
    QStringList arguments;
    const char* levels; // default, net, net-a after start-up
    std::vector<const char*> plain;
    const char* again; // results of parseLogOptions(argument, false), one per argument
};

TEST_F(StartupKit, LogOptionsAndPlainArguments)
{
    // A first argument such as "5" or "5=abc" sets the default level, while "8" stays a plain
    // argument and the level stays 4. A context without a level or with "12" gets 4 even if the
    // default is 2. For "x" the level is 72, the code of 'x' less that of '0' (120 - 48). In the
    // last row net-a keeps its own 7 although net is set to 1 after it, and only "=x" is left as
    // plain, with an empty name.
    const OptionCase cases[] = {
        {{"5"}, "5,5,5", {}, "0"},
        {{"5=abc"}, "5,5,5", {}, "0"},
        {{"8"}, "4,4,4", {"8|"}, "1"},
        {{"--log-net=6"}, "4,6,6", {}, "0"},
        {{"2", "--log-net"}, "2,4,4", {}, "00"},
        {{"2", "--log-net=12"}, "2,4,4", {}, "00"},
        {{"--log-net=x"}, "4,72,72", {}, "0"},
        {{"--log-=3"}, "3,3,3", {}, "0"},
        {{"mode=a=b"}, "4,4,4", {"mode|a=b"}, "1"},
        {{"x--log-a=2"}, "4,4,4", {"x--log-a|2"}, "1"},
        {{"--log-net-a=7", "--log-net=1", "0=9", "=x"}, "0,1,7", {"|x"}, "0001"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const KitRun r = run(c.arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The newline in front ties the match to the start of a line, so the child must print at
        // least one line before the levels.
        EXPECT_NE(r.out.find(std::string("\nlevels=") + c.levels + "\n"), std::string::npos) << r.out;
        std::string plain;
        for (const char* p : c.plain)
            plain += std::string("plain=") + p + "\n";
        std::string gotPlain;
        std::string again;
        // Walks the output line by line and keeps the order. For a last line without a newline,
        // end is npos: substr then takes the rest, and at is set to the size to end the loop. The
        // "again=" results are joined into one string, so four arguments give a text such as
        // "0001".
        for (size_t at = 0; at < r.out.size();) {
            const size_t end = r.out.find('\n', at);
            const std::string line = r.out.substr(at, end - at);
            if (line.compare(0, 6, "plain=") == 0)
                gotPlain += line + "\n";
            if (line.compare(0, 6, "again=") == 0)
                again += line.substr(6);
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        EXPECT_EQ(gotPlain, plain);
        EXPECT_EQ(again, c.again);
        // Parsing again without keeping stores nothing more.
        EXPECT_NE(r.out.find("plainCount=" + std::to_string(c.plain.size()) + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(StartupKit, ProgramAndLogFileNamesComeFromArgv0)
{
    struct Case
    {
        const char* argv0;
        const char* name;
        const char* programName;
        const char* logFile;
    };
    // A name passed in decides both results. Otherwise they differ: with the forward-slash path
    // the program name keeps ".exe" but the log file drops it. Only the last ending is cut, so
    // "Wavepull.new.exe" gives "Wavepull.new.log", and an empty argv[0] gives just ".log".
    const Case cases[] = {
        {"C:\\tools\\Wavepull.exe", "", "Wavepull", "Wavepull.log"},
        {"./bin/Wavepull.exe", "", "Wavepull.exe", "Wavepull.log"},
        {"Wavepull.new.exe", "", "Wavepull.new", "Wavepull.new.log"},
        {"C:\\tools\\Wavepull.exe", "Tool", "Tool", "Tool.log"},
        {"", "", "", ".log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        const QString logFile = QString::fromLatin1(c.logFile);
        // The log file has to exist beforehand, as the kit doesn't create one (see the next test).
        // Its old text must be gone afterwards, because the whole content is compared below.
        writeFile(logFile, "old content\r\nof an earlier run\r\n");
        const KitRun r = run({QStringLiteral("8")}, QString(), QString::fromLatin1(c.name), QString::fromLatin1(c.argv0));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("name=") + c.programName + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("folder=" + dir.path().toStdString() + "/\n"), std::string::npos) << r.out;
        const std::string expected = std::string("Starting logging!\r\nmy arguments: (\"") + c.argv0 + "\", \"8\")\r\n";
        // Each inserted backslash pushes the original one place on, so the search resumes two
        // places later; one place later it would find the same backslash again and never end.
        // "C:\tools" becomes "C:\\tools".
        std::string expectedQuoted = expected;
        // QDebug escapes the backslashes of the argument list.
        for (size_t at = expectedQuoted.find('\\'); at != std::string::npos; at = expectedQuoted.find('\\', at + 2))
            expectedQuoted.insert(at, 1, '\\');
        EXPECT_EQ(file(logFile), expectedQuoted);
        // Removed before the folder is listed, so the list shows only what else the run left
        // behind, and the next row starts clean.
        QFile::remove(dir.filePath(logFile));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("child")}) << "no other file appears";
    }
}

TEST_F(StartupKit, WithoutALogFileNothingIsWritten)
{
    const KitRun r = run({QStringLiteral("--log-net=7")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(entries(), QStringList{QStringLiteral("child")});
    EXPECT_EQ(r.err, "");
}

TEST_F(StartupKit, QtMessagesAndTextsGoToTheLogFile)
{
    writeFile(QStringLiteral("child.log"), "old");
    const KitRun r = run({}, QStringLiteral("log"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole file is compared, which checks the order of the lines and rules out extra ones.
    // With no argv0 given, argv[0] is the full path the child was started with.
    EXPECT_EQ(file(QStringLiteral("child.log")),
              "Starting logging!\r\nmy arguments: (\"" + program.toStdString() + "\")\r\na warning\r\nplain text\r\n");
}

TEST_F(StartupKit, LogWriterTakesProgramNameAndCrashLogFolder)
{
    // Run from another folder: the crash log still lies beside the program.
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    // The null argv0 keeps the direct start; it is passed only to reach the working folder
    // parameter behind it.
    const KitRun r = run({}, QStringLiteral("lines"), QStringLiteral("Tool"), QString(), work);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(countOf(r.err, ": Tool: "), 1) << r.err;
    EXPECT_LT(r.err.find(": Tool: "), r.err.find("default severe"));
    // Only the default context's lines carry the name.
    const size_t net = r.err.find("net: net severe");
    ASSERT_NE(net, std::string::npos) << r.err;
    // If the net line is the first, rfind gives npos, and adding 1 wraps it to 0, the start of the
    // text.
    const size_t lineStart = r.err.rfind('\n', net) + 1;
    EXPECT_EQ(r.err.substr(lineStart, net - lineStart).find("Tool"), std::string::npos);
    const std::string crash = file(QStringLiteral("crash.log"));
    // The crash log takes severe lines from both contexts, each one once.
    EXPECT_EQ(countOf(crash, "default severe\r\n"), 1) << crash;
    EXPECT_EQ(countOf(crash, "net severe\r\n"), 1) << crash;
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("/crash.log")));
}

TEST_F(StartupKit, TerminationSetsBothFlagsAndLogsOnce)
{
    // The line is at level 4: the default threshold shows it, level 3 hides it.
    struct Case
    {
        QStringList arguments;
        int lines;
    };
    const Case cases[] = {{{}, 1}, {{QStringLiteral("3")}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const KitRun r = run(c.arguments, QStringLiteral("signals"));
        ASSERT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        // The flags must be set in both cases: hiding the log line must not change how termination
        // is handled.
        EXPECT_EQ(r.out, "received=1 stop=1\n");
        // The spelling is the one the child logs, so the searches have to keep it. Together the
        // three counts show that there is one such line, with the program name in front and the
        // full text at its end.
        EXPECT_EQ(countOf(r.err, "recieved"), c.lines) << r.err;
        EXPECT_EQ(countOf(r.err, ": child: "), c.lines) << r.err;
        EXPECT_EQ(countOf(r.err, ": recieved sigterm.\n"), c.lines) << r.err;
        EXPECT_EQ(entries(), QStringList{QStringLiteral("child")}) << "level 4 stays out of the crash log";
    }
}

TEST_F(StartupKit, FaultLogsAndExitsWithOne)
{
    const KitRun r = run({}, QStringLiteral("segv"));
    // The handler ends the process by a normal exit with code 1, so the run must not look like
    // death by a signal.
    ASSERT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    // Nothing may follow "faulting": the code after the fault must not run.
    EXPECT_EQ(r.out, "faulting\n");
    EXPECT_EQ(countOf(r.err, ": child: "), 1) << r.err;
    EXPECT_NE(r.err.find(": recieved sigsegv.\n"), std::string::npos) << r.err;
    // Level 1 reaches the crash log in the program folder.
    const std::string crash = file(QStringLiteral("crash.log"));
    EXPECT_NE(crash.find(": child: "), std::string::npos) << crash;
    EXPECT_NE(crash.find(": recieved sigsegv.\r\n"), std::string::npos) << crash;
}

TEST_F(StartupKit, FaultAfterTerminationStillEndsTheProcess)
{
    const KitRun r = run({}, QStringLiteral("term-segv"));
    // Checked apart from crashed, because a child killed at the time limit would count as crashed
    // as well and so hide an endless loop.
    EXPECT_FALSE(r.timedOut) << "the fault must not return to the faulting code for ever";
    // Unlike the fault alone, which exits with 1, a fault after termination ends the process by
    // the signal itself and adds no second log line.
    EXPECT_TRUE(r.crashed) << "exit code " << r.exitCode << "\n" << r.err;
    EXPECT_EQ(countOf(r.err, "recieved"), 1) << r.err;
    EXPECT_NE(r.err.find("recieved sigterm."), std::string::npos) << r.err;
}

// The kit owns the order of its application object and Qt's own statics: a program that forgets
// shutdownApplication still ends cleanly, whichever way it leaves.
TEST_F(StartupKit, LeavingWithoutShutdownEndsCleanly)
{
    for (const char* mode : {"return", "exit", "quick-exit"}) {
        SCOPED_TRACE(mode);
        // The file is emptied for each mode, so a line left by the mode before can't satisfy the
        // last check.
        writeFile(QStringLiteral("child.log"), QByteArray());
        const KitRun r = run({}, QString::fromLatin1(mode));
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "leaving\n");
        EXPECT_EQ(countOf(r.err, "recieved"), 0) << r.err;
        EXPECT_EQ(file(QStringLiteral("crash.log")), "<missing>");
        // The line logged just before leaving must have reached the file although nothing shut the
        // logging down.
        EXPECT_NE(file(QStringLiteral("child.log")).find("leaving without shutdown\r\n"), std::string::npos);
    }
}

TEST(StartupKitValues, DoubleSetTexts)
{
    // Texts carry six significant digits, so 1234567 becomes 1.23457e+06. A QSet has no fixed
    // order, hence the sort before the comparison.
    QStringList texts = doubleSetToStringList(QSet<double>{0.5, 1234567});
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("0.5"), QStringLiteral("1.23457e+06")}));
    EXPECT_TRUE(doubleSetToStringList(QSet<double>()).isEmpty());
}

TEST(StartupKitValues, HashFollowsTheValueNotItsAddress)
{
    const std::vector<double> a{0.0, 1.0, -2.5, 1e300, 123456.789};
    const std::vector<double> b(a.begin(), a.end()); // the same values elsewhere
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(valueHash(a[i]), valueHash(b[i])) << a[i];
    // The two zeros differ in their sign bit but compare equal, and equal keys must have equal
    // hashes or a hash table would miss them.
    EXPECT_EQ(valueHash(0.0), valueHash(-0.0));
    QSet<std::uint32_t> distinct;
    for (double v : a)
        distinct.insert(valueHash(v));
    // Five different values must give five hashes, which a constant hash would fail. It holds for
    // this sample and is no promise for all doubles.
    EXPECT_EQ(distinct.size(), int(a.size()));
}

} // namespace
