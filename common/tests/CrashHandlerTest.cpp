#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

namespace {

std::string readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    return f.readAll().toStdString();
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string threadOf(const std::string& childOut)
{
    std::smatch m;
    return std::regex_search(childOut, m, std::regex("thread=(\\d+)")) ? m[1].str() : std::string();
}

// Each test runs its own copy of the child program, so that the exception
// log, which lies next to the program file, starts empty.
class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath(QStringLiteral("crash_child"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(COMMON_CRASH_CHILD), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        temp = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        logPath = program + QStringLiteral(".exp.log");
    }

    ChildResult crash(const char* mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp);
        // Leave the fatal signals to the handler under test when the
        // program is built with the address sanitizer.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                                  "handle_abort=0:detect_leaks=0"));
        return runChild(program, {QString::fromLatin1(mode)}, env);
    }

    QTemporaryDir dir;
    QString program;
    QString temp;
    QString logPath;
};

} // namespace

TEST_F(CrashHandlerTest, FatalFaultsAreLoggedWithStackAndEndTheProcess)
{
    struct Case
    {
        const char* mode;
        int signalNumber;
        const char* function; // must be named by a stack entry
    };
    const Case cases[] = {
        {"null", SIGSEGV, "crashByNullPointer"},
        {"thread", SIGSEGV, "crashByNullPointer"},
        {"fpe", SIGFPE, "crashByDivision"},
        {"abort", SIGABRT, "crashByAbort"},
        {"throw", SIGABRT, "crashByThrow"},
        {"overflow", SIGSEGV, "crashByRecursion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QFile::remove(logPath);
        const ChildResult r = crash(c.mode);
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.crashed) << "ended by a signal instead of the handler's exit";
        EXPECT_EQ(r.exitCode, 255) << r.err; // exit code -1

        const std::string log = readText(logPath);
        char code[16];
        std::snprintf(code, sizeof code, "%08X", unsigned(c.signalNumber));
        const std::regex header(std::string("^\\*\\*\\* UNHANDLED EXCEPTION code=") + code
                                + " addr=(0x[0-9a-f]+|\\(nil\\)) thread=" + threadOf(r.out) + "\n");
        EXPECT_TRUE(std::regex_search(log, header)) << log;
        EXPECT_EQ(countOf(log, "*** UNHANDLED EXCEPTION"), 1) << log;
        const std::regex frame(std::string("\n#[0-9]+ 0x[0-9a-f]+ [^\n]*") + c.function + "[^\n]*\n");
        EXPECT_TRUE(std::regex_search(log, frame)) << log;
        // The report also reaches the standard error stream.
        EXPECT_NE(r.err.find("*** UNHANDLED EXCEPTION code="), std::string::npos);
    }
}

TEST_F(CrashHandlerTest, MainThreadFaultNamesTheFaultingInstruction)
{
    const ChildResult r = crash("null");
    const std::string log = readText(logPath);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("addr=(0x[0-9a-f]+)"))) << log;
    // The first stack entry is the faulting function at that very address.
    EXPECT_TRUE(std::regex_search(log, std::regex("\n#0 " + m[1].str() + " [^\n]*crashByNullPointer"))) << log;
}

TEST_F(CrashHandlerTest, UncaughtExceptionNamesTypeAndText)
{
    const ChildResult r = crash("throw");
    const std::string log = readText(logPath);
    EXPECT_NE(log.find("std::runtime_error"), std::string::npos) << log;
    EXPECT_NE(log.find("boom in crashByThrow"), std::string::npos) << log;
}

TEST_F(CrashHandlerTest, SecondCrashIsAppended)
{
    crash("null");
    const std::string first = readText(logPath);
    ASSERT_EQ(countOf(first, "*** UNHANDLED EXCEPTION"), 1);
    crash("abort");
    const std::string both = readText(logPath);
    EXPECT_EQ(both.compare(0, first.size(), first), 0) << "the first report was not kept";
    EXPECT_EQ(countOf(both, "*** UNHANDLED EXCEPTION"), 2);
    EXPECT_NE(both.find("code=00000006", first.size()), std::string::npos);
}

TEST_F(CrashHandlerTest, PreviousHandlerIsCalledAfterTheReport)
{
    // The child installs its own handler, then the crash handler twice.
    const ChildResult r = crash("chain");
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.out.find("previous handler ran"), std::string::npos);
    EXPECT_EQ(countOf(readText(logPath), "*** UNHANDLED EXCEPTION code=0000000B"), 1);
}

TEST_F(CrashHandlerTest, UnwritableProgramFolderFallsBackToTempFolder)
{
    // A folder in the log file's place makes it impossible to open, even for root.
    ASSERT_TRUE(QDir().mkpath(logPath));
    const ChildResult r = crash("null");
    EXPECT_EQ(r.exitCode, 255);
    const std::string log = readText(temp + QStringLiteral("/exceptions.log"));
    EXPECT_EQ(countOf(log, "*** UNHANDLED EXCEPTION code=0000000B"), 1) << r.err;
    EXPECT_NE(log.find("crashByNullPointer"), std::string::npos);
}

TEST_F(CrashHandlerTest, CleanExitWritesNothing)
{
    const ChildResult r = crash("clean");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/exceptions.log")));
}
