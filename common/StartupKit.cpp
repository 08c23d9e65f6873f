/*
 * Sets up a program's name, folder, log file, log levels and signal handling, and keeps the
 * results in file-level state that the getters read. initStartupLogging comes first: it fixes the
 * name, makes sure there is a Qt application object, opens the log and then feeds the arguments to
 * parseLogOptions. Qt messages and writeLogText meet in writeLogBytes, the one writer of the log
 * file. Signals take a separate path that avoids allocation: refreshSignalText publishes a
 * prepared block, and onSignal formats its line from that with write(2).
 */
#include "StartupKit.h"

#include "LogContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

std::string g_programName;
std::string g_programFolder;
int g_argc = 0; // QCoreApplication keeps a reference to it
std::unique_ptr<QCoreApplication> g_application;
// Null unless initStartupLogging could open the file; writeLogBytes then does nothing.
std::unique_ptr<QFile> g_logFile;
// Runs parallel to g_plainValues: the same index in both belongs to one argument, so they must
// grow and shrink together.
std::vector<std::string> g_plainNames;
std::vector<std::string> g_plainValues;

// Set by the first signal that has a reaction and never cleared; later signals find it set and do
// nothing.
std::atomic<bool> g_signalReceived{false};
std::atomic<bool> g_stopRequested{false};

const char kOptionPrefix[] = "--log-";
constexpr size_t kOptionPrefixLength = sizeof kOptionPrefix - 1;

// What the signal handler needs, prepared outside it: the handler itself only
// reads these, formats digits and calls write(2).
struct SignalText
{
    char programName[256] = {};
    size_t programNameLength = 0;
    // Stays empty when the path does not fit, which turns the crash log off.
    char crashLogPath[4096] = {};
    long utcOffsetSeconds = 0;
    LogContext* context = nullptr;
};

std::atomic<const SignalText*> g_signalText{nullptr};

// Builds a fresh block from the current name and folder, so it has to run again whenever either
// changes.
void refreshSignalText()
{
    auto* text = new SignalText; // never freed: a handler may still read the old one
    text->programNameLength = std::min(g_programName.size(), sizeof text->programName - 1);
    std::memcpy(text->programName, g_programName.data(), text->programNameLength);
    const std::string crashLog = g_programFolder + "crash.log";
    if (crashLog.size() < sizeof text->crashLogPath)
        std::memcpy(text->crashLogPath, crashLog.c_str(), crashLog.size() + 1);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        text->utcOffsetSeconds = local.tm_gmtoff;
    text->context = &LogContext::defaultContext();
    // Published last, once each field is filled, so a handler sees either the old block or the
    // complete new one.
    g_signalText = text;
}

// A fixed-size line assembled without allocation.
struct SignalLine
{
    char bytes[1024];
    size_t length = 0;

    // Text beyond the 1024 bytes is dropped silently, so a long line is cut rather than
    // overrunning the buffer.
    void add(const char* text, size_t n)
    {
        for (size_t i = 0; i < n && length < sizeof bytes; ++i)
            bytes[length++] = text[i];
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    // Fills from the right and yields exactly the given number of digits: (7, 2) gives "07", (123,
    // 2) gives "23". The value must not be negative, and digits may not exceed the buffer's 24.
    void addNumber(long value, int digits)
    {
        char buffer[24];
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            buffer[i] = char('0' + value % 10);
        add(buffer, size_t(digits));
    }
};

// "yyyy-MM-dd hh:mm:ss.zzz" of the local time, from the offset taken outside
// the handler.
void addStamp(SignalLine& line, long utcOffsetSeconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 second becomes
    // day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const long long z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1,
    // month 1 and, with the January correction, year 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long day = long(doy - (153 * mp + 2) / 5 + 1);
    const long month = long(mp < 10 ? mp + 3 : mp - 9);
    const long year = long(yoe + era * 400 + (month <= 2 ? 1 : 0));
    line.addNumber(year, 4);
    line.add("-");
    line.addNumber(month, 2);
    line.add("-");
    line.addNumber(day, 2);
    line.add(" ");
    line.addNumber(long(rest / 3600), 2);
    line.add(":");
    line.addNumber(long(rest / 60 % 60), 2);
    line.add(":");
    line.addNumber(long(rest % 60), 2);
    line.add(".");
    line.addNumber(long(now.tv_nsec / 1000000), 3);
}

// The default context's line as the log writer would put it on the console
// and, for severe levels, into the crash log.
void writeSignalLine(int level, const char* message)
{
    const SignalText* text = g_signalText.load();
    // A lower level is more severe: a line passes when its level is at or below the threshold.
    if (!text || !text->context || level > text->context->threshold.load())
        return;
    SignalLine console;
    addStamp(console, text->utcOffsetSeconds);
    console.add(": ");
    console.add(text->programName, text->programNameLength);
    console.add(": ");
    addStamp(console, text->utcOffsetSeconds);
    console.add(": ");
    console.add(message);

    // A copy takes the newline, because the crash log reuses the bare text with "\r\n" around it.
    SignalLine out = console;
    out.add("\n");
    (void)!::write(STDERR_FILENO, out.bytes, out.length);

    if (level > text->context->crashThreshold.load() || !text->crashLogPath[0])
        return;
    SignalLine crash;
    addStamp(crash, text->utcOffsetSeconds);
    crash.add("\r\n");
    crash.add(console.bytes, console.length);
    crash.add("\r\n");
    const int fd = ::open(text->crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, crash.bytes, crash.length);
        ::close(fd);
    }
}

bool isExactDigit(const std::string& text)
{
    return text.size() == 1 && text[0] >= '0' && text[0] <= '7';
}

// A path with a slash keeps its extension, one without loses it: "/opt/tool.exe" gives "tool.exe",
// "C:\bin\tool.exe" gives "tool". A null argv0 gives an empty name.
std::string nameFromArgv0(const char* argv0)
{
    const std::string path = argv0 ? argv0 : "";
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        return path.substr(slash + 1);
    std::string name = path;
    const size_t backslash = name.rfind('\\');
    if (backslash != std::string::npos)
        name = name.substr(backslash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Removes ".exe" wherever it occurs, not just at the end: "a.exe.b" becomes "a.b.log".
std::string logFileName(std::string name)
{
    for (size_t at = name.find(".exe"); at != std::string::npos; at = name.find(".exe", at))
        name.erase(at, 4);
    return name + ".log";
}

void writeLogBytes(const QByteArray& bytes)
{
    // A failing write must not come back here as a Qt warning about itself.
    static thread_local bool writing = false;
    if (!g_logFile || !g_logFile->isOpen() || writing)
        return;
    writing = true;
    g_logFile->write(bytes);
    g_logFile->write("\r\n", 2);
    // Flushed per line because onSignal may leave through _exit, which would lose buffered text.
    g_logFile->flush();
    writing = false;
}

} // namespace

void initStartupLogging(int argc, char** argv, const std::string& name)
{
    g_programName = !name.empty() ? name : nameFromArgv0(argc > 0 && argv ? argv[0] : nullptr);

    g_argc = argc;
    if (!QCoreApplication::instance()) {
        g_application = std::make_unique<QCoreApplication>(g_argc, argv);
        // The kit's statics outlive Qt's, which the application object still needs when it goes:
        // registered after Qt's, this runs before them when main returns without shutdownApplication.
        static const bool registered = std::atexit(&shutdownApplication) == 0;
        (void)registered;
    }

    // The log is opt-in: exists() is tested before open, which would otherwise create the file.
    // Earlier content is truncated.
    auto file = std::make_unique<QFile>(QString::fromLocal8Bit(logFileName(g_programName).c_str()));
    // A file that is there but cannot be written leaves Qt's messages where they were.
    if (file->exists() && file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        g_logFile = std::move(file);
        qInstallMessageHandler(&logMessageHandler);
        writeLogBytes("Starting logging!");
        qDebug() << "my arguments:" << QCoreApplication::arguments();
    }

    // Needs the application object made above. The trailing slash lets refreshSignalText append
    // "crash.log" directly.
    g_programFolder = (QCoreApplication::applicationDirPath() + QStringLiteral("/")).toUtf8().toStdString();
    LogContext::setProgramIdentity(g_programName, g_programFolder);
    refreshSignalText();

    // The application object may have taken arguments of its own out of argv.
    const int remaining = g_application ? g_argc : argc;
    for (int i = 1; i < remaining && argv; ++i) {
        if (argv[i])
            parseLogOptions(argv[i], true);
    }
}

// May run twice, by hand and again at exit, since resetting an empty pointer does nothing. The
// application goes first so that messages from its destruction still find the log open.
void shutdownApplication()
{
    g_application.reset();
    g_logFile.reset();
}

void installSignalHandlers()
{
    if (!g_signalText.load())
        refreshSignalText();
    struct Entry
    {
        int signalNumber;
        bool fault;
    };
    const Entry entries[] = {{SIGTERM, false}, {SIGINT, false}, {SIGSEGV, true},
                             {SIGABRT, true},  {SIGFPE, true},  {SIGILL, true}};
    for (const Entry& entry : entries) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        // A fault signal reverts to its default action once caught, while stop signals keep
        // reaching onSignal.
        action.sa_flags = entry.fault ? SA_RESETHAND : 0;
        sigaction(entry.signalNumber, &action, nullptr);
    }
}

void onSignal(int signalNumber)
{
    struct Reaction
    {
        int signalNumber;
        bool stop;
        int level;
        const char* message;
    };
    static const Reaction reactions[] = {
        {SIGTERM, true, 4, "recieved sigterm."}, {SIGINT, true, 4, "recieved sigint."},
        {SIGABRT, false, 1, "recieved sigabrt."}, {SIGFPE, false, 4, "recieved sigfpe."},
        {SIGILL, false, 1, "recieved sigill."},   {SIGSEGV, false, 1, "recieved sigsegv."},
    };
    const Reaction* reaction = nullptr;
    for (const Reaction& r : reactions) {
        if (r.signalNumber == signalNumber)
            reaction = &r;
    }
    if (!reaction) {
        if (g_signalReceived.load())
            return;
        ::_exit(1);
    }
    // Only one signal gets past this exchange. A memory fault after a stop signal returns here,
    // the faulting instruction runs again, and the restored default action ends the process.
    if (g_signalReceived.exchange(true))
        return;
    if (reaction->stop)
        g_stopRequested = true;
    writeSignalLine(reaction->level, reaction->message);
    // _exit skips atexit handlers and static destructors, which must not run from inside a signal
    // handler.
    if (!reaction->stop)
        ::_exit(1);
}

bool signalReceived()
{
    return g_signalReceived.load();
}

bool stopRequested()
{
    return g_stopRequested.load();
}

std::string programName()
{
    return g_programName;
}

std::string programFolder()
{
    return g_programFolder;
}

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Returns true for a plain argument and false for a log option. "5" sets level 5 under the empty
// name, "--log-net=6" sets 6 for "net", and "host=a=b" splits at the first equals sign into "host"
// and "a=b".
bool parseLogOptions(const char* argument, bool keep)
{
    const std::string text = argument ? argument : "";
    std::string name = text;
    std::string value;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
        name = text.substr(0, equals);
        value = text.substr(equals + 1);
    }

    if (isExactDigit(name)) {
        setLogLevelByName(name[0] - '0', std::string());
        LogContext::defaultContext().lookupLevel();
        return false;
    }
    if (name.compare(0, kOptionPrefixLength, kOptionPrefix) == 0) {
        // A missing value, or one longer than a character, falls back to level 4.
        const int level = value.size() == 1 ? value[0] - '0' : 4;
        setLogLevelByName(level, name.substr(kOptionPrefixLength));
        LogContext::defaultContext().lookupLevel();
        return false;
    }
    if (keep) {
        g_plainNames.push_back(name);
        g_plainValues.push_back(value);
    }
    return true;
}

// Hands out the list itself, so a caller's changes last; removing an entry means removing its
// value too.
std::vector<std::string>& plainArgumentNames()
{
    return g_plainNames;
}

std::vector<std::string>& plainArgumentValues()
{
    return g_plainValues;
}

void writeLogText(const void*, const char* text)
{
    writeLogBytes(QByteArray(text ? text : ""));
}

void logMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    writeLogBytes(message.toUtf8());
}

// The order follows the set's hashing and is not sorted. Numbers get Qt's default six significant
// digits, so 1234567 becomes "1.23457e+06".
QStringList doubleSetToStringList(QSet<double> values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value);
    return texts;
}

std::uint32_t valueHash(double value)
{
    if (value == 0.0)
        value = 0.0; // -0.0 equals 0.0 and must hash alike
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Folds the high bits into the low ones, because small whole numbers have zeros in the low
    // half: 1.0 is 0x3FF0000000000000 and hashes to 0x7FE00000.
    return std::uint32_t((bits >> 31) ^ bits) ^ 0u;
}
