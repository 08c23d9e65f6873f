/*
 * Makes a separate child program crash on purpose, one mode per run, and checks the exit code, the
 * log file and the output it leaves behind. The fixture gives each test a private folder with a
 * copy of the program; crash() runs that copy, and the free helpers then split the log into lines
 * and pick apart the header and the stack entries. The faults happen in the child, so the test
 * process outlives them. Reports are appended to the log, so a test with several crashes must
 * remove it between runs or search from the earlier length.
 */
#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <vector>
#include <string>

namespace {

// A file that can't be opened gives the same empty string as an empty file, so callers that need a
// report must check for content.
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
    // The search resumes one character after each hit, so overlapping matches count too: "aaa"
    // holds "aa" twice.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// Digits must be lower case, and a bare "0x" is refused.
bool isHex(const std::string& text)
{
    return text.size() > 2 && startsWith(text, "0x")
        && text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// Takes the text between "thread=" (7 characters) and the line end: "thread=42\n" gives "42".
// Without a line end the length is huge and substr() cuts it at the end of the text.
std::string threadOf(const std::string& childOut)
{
    const size_t at = childOut.find("thread=");
    return at == std::string::npos ? std::string() : childOut.substr(at + 7, childOut.find('\n', at) - at - 7);
}

// The report line: "*** UNHANDLED EXCEPTION code=<8 hex digits> addr=<pointer> thread=<id>".
struct Header
{
    std::string code;
    std::string addr;
    std::string thread;
};

bool parseHeader(const std::string& line, Header& h)
{
    std::istringstream in(line);
    std::string stars, unhandled, exception, code, addr, thread;
    in >> stars >> unhandled >> exception >> code >> addr >> thread;
    // The stream is at its end only if nothing follows the sixth word, so trailing text, even a
    // single blank, makes the line fail.
    if (stars != "***" || unhandled != "UNHANDLED" || exception != "EXCEPTION" || !in.eof())
        return false;
    if (!startsWith(code, "code=") || !startsWith(addr, "addr=") || !startsWith(thread, "thread="))
        return false;
    // The fields are stored before the last check, so h may be changed even when the result is
    // false.
    h = {code.substr(5), addr.substr(5), thread.substr(7)};
    return h.code.size() == 8 && (h.addr == "(nil)" || isHex(h.addr));
}

// A stack line: "#<n> 0x<address> <symbol>+0x<offset> (<module>)"; returns the address.
bool isFrameNaming(const std::string& line, const std::string& function, std::string* address = nullptr)
{
    std::istringstream in(line);
    std::string number, addr, symbol;
    in >> number >> addr >> symbol;
    // The function name may sit anywhere inside the third word, so a decorated symbol matches as
    // well. Text after the next blank is not searched.
    if (number.size() < 2 || number[0] != '#' || !isHex(addr) || symbol.find(function) == std::string::npos)
        return false;
    if (address)
        *address = addr;
    return true;
}

// Each test runs its own copy of the child program, so that the exception
// log, which lies next to the program file, starts empty.
class CrashHandlerTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the paths
    // and the copied program.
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
        // Keeps the fallback log inside the test's own folder, where two tests look for it as
        // exceptions.log.
        env.insert(QStringLiteral("TMPDIR"), temp);
        // Leave the fatal signals to the handler under test when the
        // program is built with the address sanitizer.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                                  "handle_abort=0:detect_leaks=0"));
        return runChild(program, {QString::fromLatin1(mode)}, env);
    }

    // Owns everything the test creates: the folder goes with the fixture, and the program copy and
    // logs with it.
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
        // Without this, front() and the header count below would see the reports of earlier modes.
        QFile::remove(logPath);
        const ChildResult r = crash(c.mode);
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.crashed) << "ended by a signal instead of the handler's exit";
        EXPECT_EQ(r.exitCode, 255) << r.err; // exit code -1

        const std::vector<std::string> log = linesOf(readText(logPath));
        ASSERT_FALSE(log.empty());
        Header h;
        ASSERT_TRUE(parseHeader(log.front(), h)) << log.front();
        char code[16];
        // The code is the signal number as eight upper-case hex digits: SIGSEGV, 11, becomes
        // "0000000B".
        std::snprintf(code, sizeof code, "%08X", unsigned(c.signalNumber));
        EXPECT_EQ(h.code, code);
        EXPECT_EQ(h.thread, threadOf(r.out));
        int headers = 0;
        int naming = 0;
        for (const std::string& line : log) {
            headers += startsWith(line, "*** UNHANDLED EXCEPTION");
            naming += isFrameNaming(line, c.function);
        }
        EXPECT_EQ(headers, 1);
        // One function can fill several stack entries, as recursion does, so only a lower bound is
        // checked.
        EXPECT_GE(naming, 1) << readText(logPath);
        // The report also reaches the standard error stream.
        EXPECT_NE(r.err.find("*** UNHANDLED EXCEPTION code="), std::string::npos);
    }
}

TEST_F(CrashHandlerTest, MainThreadFaultNamesTheFaultingInstruction)
{
    const ChildResult r = crash("null");
    const std::vector<std::string> log = linesOf(readText(logPath));
    ASSERT_GE(log.size(), 2u);
    Header h;
    ASSERT_TRUE(parseHeader(log[0], h)) << log[0];
    // The first stack entry is the faulting function at that very address.
    std::string first;
    ASSERT_TRUE(startsWith(log[1], "#0 ")) << log[1];
    ASSERT_TRUE(isFrameNaming(log[1], "crashByNullPointer", &first)) << log[1];
    // Compared as text, so both places must write the address in the same form.
    EXPECT_EQ(first, h.addr);
}

TEST_F(CrashHandlerTest, UncaughtExceptionNamesTypeAndText)
{
    const ChildResult r = crash("throw");
    const std::string log = readText(logPath);
    // The whole log is searched, so the test does not fix which line carries the type or the
    // message.
    EXPECT_NE(log.find("std::runtime_error"), std::string::npos) << log;
    EXPECT_NE(log.find("boom in crashByThrow"), std::string::npos) << log;
}

TEST_F(CrashHandlerTest, SimultaneousFaultsGiveOneUnbrokenReport)
{
    // How two threads collide depends on timing, so one good run proves little; the log is removed
    // each time to judge every run alone.
    for (int run = 0; run < 5; ++run) {
        QFile::remove(logPath);
        const ChildResult r = crash("twothreads");
        EXPECT_EQ(r.exitCode, 255);
        const std::vector<std::string> log = linesOf(readText(logPath));
        ASSERT_FALSE(log.empty());
        Header h;
        EXPECT_TRUE(parseHeader(log.front(), h)) << log.front();
        for (size_t i = 1; i < log.size(); ++i)
            EXPECT_TRUE(startsWith(log[i], "#")) << "lines of two reports mixed: " << log[i];
    }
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
    // The search starts where the first report ended, so only the appended part can match; 6 is
    // SIGABRT.
    EXPECT_NE(both.find("code=00000006", first.size()), std::string::npos);
}

TEST_F(CrashHandlerTest, PreviousHandlerIsCalledAfterTheReport)
{
    // The child installs its own handler, then the crash handler twice.
    const ChildResult r = crash("chain");
    // 7 instead of the 255 seen elsewhere shows that the handler's usual exit did not end the
    // process. The single header below shows that installing twice does not report twice.
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.out.find("previous handler ran"), std::string::npos);
    EXPECT_EQ(countOf(readText(logPath), "*** UNHANDLED EXCEPTION code=0000000B"), 1);
}

TEST_F(CrashHandlerTest, UnwritableProgramFolderFallsBackToTempFolder)
{
    // A folder in the log file's place makes it impossible to open, even for root.
    ASSERT_TRUE(QDir().mkpath(logPath));
    const ChildResult r = crash("null");
    // The exit code is the same as when the log lies beside the program.
    EXPECT_EQ(r.exitCode, 255);
    const std::string log = readText(temp + QStringLiteral("/exceptions.log"));
    EXPECT_EQ(countOf(log, "*** UNHANDLED EXCEPTION code=0000000B"), 1) << r.err;
    EXPECT_NE(log.find("crashByNullPointer"), std::string::npos);
}

TEST_F(CrashHandlerTest, CleanExitWritesNothing)
{
    const ChildResult r = crash("clean");
    EXPECT_EQ(r.exitCode, 0);
    // Existence is tested, not content, so even an empty log in either place fails the test.
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/exceptions.log")));
}
