/*
 * Checks where Qt messages end up. The trace handler writes to QELCfg.log and standard output, and
 * its tests call it directly in a folder of their own; the redirect handler passes messages to the
 * logger behind the day's run log. The install tests build a window, send probe messages through
 * Qt and then read both files to see which handler was active. Handler and logger are shared by
 * the whole process, so these tests close the window before they read the run log. The last test
 * follows profiler sections along the same route.
 */
#include "WindowFixture.h"

#include <items/ItemProfiling.h>
#include <log/OstrelLogger.h>
#include <log/Profiler.h>

#include <QDate>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty text, so checks that something was not logged also
// hold when no file was created. Reading without the Text flag keeps the "\r\n" endings that the
// run log checks look for.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The day's run log of a working folder.
QString runLogText(const ScopedWorkingFolder& home)
{
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
    return readText(home.filePath(QStringLiteral("logs/") + name));
}

// Returns void because ASSERT_TRUE requires it; a failure leaves this helper but not the calling
// test. An existing file is truncated.
void touch(const QString& path, const QByteArray& content = QByteArray())
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Date and time with milliseconds, as the trace file has them. It carries no anchor, so each
// pattern adds its own. Run log lines start with a shorter time and do not use it.
const QString Stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

// The trace handler called directly, as Qt calls it, in a private working folder.
class TraceHandlerTest : public ::testing::Test
{
protected:
    QString traceText() const { return readText(home.filePath(QStringLiteral("QELCfg.log"))); }

    // gtest creates a new fixture object for each test, so each one starts in a new folder.
    ScopedWorkingFolder home;
};

TEST_F(TraceHandlerTest, LinePatternByMessageType)
{
    struct Case
    {
        QtMsgType type;
        QString pattern; // after the time
    };
    // The debug line has a colon directly after the time, the other types only a space.
    const std::vector<Case> cases = {
        {QtDebugMsg, QStringLiteral(": Debug: ")},
        {QtInfoMsg, QStringLiteral(" Info: ")},
        {QtWarningMsg, QStringLiteral(" Warning: ")},
        {QtCriticalMsg, QStringLiteral(" Critical: ")},
    };
    const QMessageLogContext context("src/place.cpp", 42, "void f(int)", "default");

    testing::internal::CaptureStdout();
    // The text holds "%1" and a bare "%" to show that the message is written as it is and not
    // treated as a format.
    for (const Case& c : cases)
        MainWindowQEL::messageHandler(c.type, context, QStringLiteral("text %1 100%"));
    const QString out = QString::fromUtf8(testing::internal::GetCapturedStdout().c_str());

    const QStringList lines = traceText().split(QLatin1Char('\n'));
    // Each line ends with a newline, so splitting the four lines gives five parts, the last one
    // empty.
    ASSERT_EQ(lines.size(), int(cases.size()) + 1) << qPrintable(traceText());
    EXPECT_TRUE(lines.last().isEmpty());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Only the type part is escaped by code; the text and the place are escaped by hand. For a
        // warning the line must read: time, " Warning: text %1 100% (src/place.cpp:42, void
        // f(int))".
        const QRegularExpression shape(QLatin1Char('^') + Stamp + QRegularExpression::escape(cases[i].pattern)
                                       + QStringLiteral("text %1 100% \\(src/place\\.cpp:42, void f\\(int\\)\\)$"));
        EXPECT_TRUE(shape.match(lines[int(i)]).hasMatch()) << qPrintable(lines[int(i)]);
    }
    // The same lines reach standard output.
    EXPECT_EQ(out, traceText());
}

TEST_F(TraceHandlerTest, EmptyContextEndsWithZeroLine)
{
    MainWindowQEL::messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("bare"));
    EXPECT_TRUE(traceText().endsWith(QStringLiteral(": Debug: bare (:0, )\n"))) << qPrintable(traceText());
}

TEST_F(TraceHandlerTest, TraceFileIsUtf8AndAppended)
{
    // The earlier line must survive in front of the new one, which shows that the handler does not
    // truncate the file.
    touch(home.filePath(QStringLiteral("QELCfg.log")), "earlier line\n");
    MainWindowQEL::messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("Проект сохранён ✓"));
    const QString text = traceText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("earlier line\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" Warning: Проект сохранён ✓ (:0, )\n"))) << qPrintable(text);
}

TEST_F(TraceHandlerTest, UnwritableTraceFileStillReachesStdout)
{
    // A folder in the way of the trace file.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("QELCfg.log")));
    testing::internal::CaptureStdout();
    MainWindowQEL::messageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("still shown"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Critical: still shown (:0, )\n"), std::string::npos) << out;
}

TEST_F(TraceHandlerTest, FatalLineIsWrittenBeforeTheAbort)
{
    // Forked in place: a re-executed child would write into a working folder
    // of its own.
    const std::string style = testing::FLAGS_gtest_death_test_style;
    testing::FLAGS_gtest_death_test_style = "fast";
    // The empty pattern accepts whatever the child prints. The handler runs only in the child, so
    // the parent finds exactly one line in the file, and it must have been written before the
    // process died.
    EXPECT_DEATH(MainWindowQEL::messageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("last words")), "");
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + Stamp + QStringLiteral(" Fatal: last words \\(:0, \\)\n$"))
                    .match(traceText())
                    .hasMatch())
        << qPrintable(traceText());
    // The style is a global flag of gtest, so it is put back for the tests that follow.
    testing::FLAGS_gtest_death_test_style = style;
}

TEST(RunLogHandler, DropsMessagesWithoutLogger)
{
    // The premise: no window is alive, so there is no logger. The call below passes simply by
    // returning.
    ASSERT_EQ(MainWindowQEL::runLogger(), nullptr);
    MainWindowQEL::debugRedirectHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("nowhere"));
}

// Which handler the window installs, seen from where a probe message lands.
using MessageHandlerInstall = WindowTest;

TEST_F(MessageHandlerInstall, MarkerArgumentAndSettingChooseTheHandler)
{
    struct Case
    {
        const char* what;
        bool marker;
        QStringList arguments;
        QVariant setting; // debugRedirect in Doziridizovo.ini; invalid for none
        bool toTrace;
        bool toRunLog;
    };
    // The argument or a true setting selects the run log, even with the marker present. The marker
    // alone selects the trace file. A false setting leaves the marker in force and does not cancel
    // the argument.
    const std::vector<Case> cases = {
        {"nothing", false, {}, QVariant(), false, false},
        {"marker", true, {}, QVariant(), true, false},
        {"argument", false, {QStringLiteral("-debugRedirect")}, QVariant(), false, true},
        {"marker and argument", true, {QStringLiteral("-debugRedirect")}, QVariant(), false, true},
        {"setting", false, {}, true, false, true},
        {"marker and setting", true, {}, true, false, true},
        {"setting off", true, {}, false, true, false},
        {"argument beats setting off", false, {QStringLiteral("-debugRedirect")}, false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        home.reset(); // the old folder puts the current folder back first
        home = std::make_unique<ScopedWorkingFolder>();
        if (c.marker)
            touch(home->filePath(QStringLiteral("QEL-CFG_llvm.lg")), "ignored");
        // An invalid variant leaves the key out altogether, which is a different case from storing
        // false.
        if (c.setting.isValid()) {
            // Destroyed at the end of the block, which writes the file before build() reads it.
            QSettings ini(home->filePath(QStringLiteral("Doziridizovo.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("debugRedirect"), c.setting);
        }
        build(c.arguments);
        // The counter gives each case its own text, and the Cyrillic word shows that the encoding
        // survives the way to the file.
        const QString probe = QStringLiteral("probe %1 Журнал").arg(++n);
        qWarning().noquote() << probe;
        // Closes the window before the files are read, so that the run log is complete and the
        // next message meets the restored handler.
        window.reset();
        const QString after = QStringLiteral("after close %1").arg(n);
        qWarning().noquote() << after;

        const QString trace = readText(home->filePath(QStringLiteral("QELCfg.log")));
        const QString runLog = runLogText(*home);
        EXPECT_EQ(trace.contains(probe), c.toTrace) << c.what;
        // The tag and the line ending are part of the search, so the probe must be the whole
        // message of its line.
        EXPECT_EQ(runLog.contains(QStringLiteral(" DEBUG(7) ") + probe + QStringLiteral("\r\n")), c.toRunLog)
            << c.what << "\n" << qPrintable(runLog);
        // Closing puts the previous handler back and forgets the logger.
        EXPECT_FALSE(trace.contains(after)) << c.what;
        EXPECT_FALSE(runLog.contains(after)) << c.what;
        EXPECT_EQ(MainWindowQEL::runLogger(), nullptr) << c.what;
        // The logger goes last, after the handler is gone.
        EXPECT_TRUE(runLog.endsWith(QStringLiteral(" DEBUG(7) Program exited normally\r\n")))
            << c.what << "\n" << qPrintable(runLog.right(300));
    }
}

TEST_F(MessageHandlerInstall, RedirectedLinesFromSeveralThreadsStayWhole)
{
    constexpr int Threads = 6;
    constexpr int PerThread = 300;
    build({QStringLiteral("-debugRedirect")});
    ASSERT_NE(MainWindowQEL::runLogger(), nullptr);

    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([t] {
            // Long lines make it more likely that writes which are not serialised would mix
            // visibly.
            const QString padding(120, QLatin1Char('q'));
            for (int i = 0; i < PerThread; ++i)
                qDebug().noquote() << QStringLiteral("thread%1 line%2 %3").arg(t).arg(i).arg(padding);
        });
    }
    // All writers must be finished before the window, and the logger with it, goes away.
    for (std::thread& writer : writers)
        writer.join();
    window.reset();

    const QRegularExpression whole(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d DEBUG\\(7\\) thread(\\d) line(\\d+) q{120}$"));
    // The number expected next from each thread. Lines of different threads may alternate, but
    // each thread's own must run 0, 1, 2 without a gap or a repeat.
    std::vector<int> next(Threads, 0);
    int seen = 0;
    for (const QString& line : runLogText(*home).split(QStringLiteral("\r\n"))) {
        // Skips lines the program writes itself, such as the closing one, and the empty part after
        // the last line ending.
        if (!line.contains(QStringLiteral("thread")))
            continue;
        const QRegularExpressionMatch match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[thread]++);
        ++seen;
    }
    // 6 threads with 300 lines each make 1800; a loss at the end of a thread's output would show
    // only here.
    EXPECT_EQ(seen, Threads * PerThread);
}

// The item operations time their sections with the profiler the window wires
// in, and a report reaches the run log through the redirect handler.
TEST_F(MessageHandlerInstall, ItemSectionsReachTheProfilerAndTheRunLog)
{
    build({QStringLiteral("-debugRedirect")});
    // Drops sections timed while the window was being built, so that the counts below are exact.
    itemProfileReset();
    {
        // The scopes are named so that they last until the end of the block; all three have ended
        // before the report is made. The two nested ones share a name and count as one entry with
        // "(2)".
        ItemProfileScope outer(QStringLiteral("removeRow"));
        ItemProfileScope inner(QStringLiteral("removeRow"));
        ItemProfileScope other(QStringLiteral("DeviceTableModel::reValidate"));
    }
    const QString report = profileReportText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[DeviceTableModel::reValidate\\]:\\d+ ms \\(1\\), "
                                                  "\\[removeRow\\]:\\d+ ms \\(2\\)$"))
                    .match(report)
                    .hasMatch())
        << qPrintable(report);

    // No section runs between taking the text above and this call, so the logged line must repeat
    // it exactly, times included.
    itemProfileReport();
    itemProfileReset();
    window.reset();
    const QString runLog = runLogText(*home);
    EXPECT_TRUE(runLog.contains(QStringLiteral(" DEBUG(7) profiling: ") + report + QStringLiteral("\r\n")))
        << qPrintable(runLog);
    EXPECT_TRUE(profileReportText().isEmpty());
}

} // namespace
