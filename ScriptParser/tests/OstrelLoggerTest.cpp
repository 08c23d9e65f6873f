/*
 * Checks a logger that writes one file per day: opening it creates the folder, removes old day
 * files and writes a separator and a start line, then each message adds a line, and destroying the
 * logger adds the exit line. The tests run it on a temporary folder and read the files back as
 * text, cutting off the time of each line because it is not predictable. Opening has to come
 * before the first message, and the exit line can be read only after the logger is gone, hence the
 * inner blocks. Except for one test, the moment of opening is passed in, so file names and cutoffs
 * do not depend on the clock.
 */
#include "log/OstrelLogger.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Noon and not midnight, because the retention tests depend on where the cutoff falls within the
// day.
const QDateTime Noon16Dec(QDate(2026, 12, 16), QTime(12, 0));
const QString Separator = QStringLiteral("-------------------------------------");
// "hh:mm:ss LEVEL message[ (extra)]"
const QRegularExpression LineShape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.{8}) (.*)$"));

class OstrelLoggerTest : public ::testing::Test
{
protected:
    // The slash at the end is needed, as file names are appended to the folder directly. The
    // folder does not exist until openLog creates it.
    QString folder() const { return dir.path() + QStringLiteral("/logs/"); }
    QString dayFile(const QDateTime& now = Noon16Dec) const
    {
        return folder() + now.date().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
    }

    QString readAll(const QString& path) const
    {
        QFile file(path);
        // A file that can't be opened reads as empty text, so a missing log shows up as a failed
        // comparison in the test.
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // The lines of the day file (split on CR LF; a lone LF stays inside a line).
    QStringList lines(const QDateTime& now = Noon16Dec) const
    {
        QStringList result = readAll(dayFile(now)).split(QStringLiteral("\r\n"));
        // The CR LF at the end of the file yields an empty last part, which is not a line. The
        // empty first part stays, because the file begins with CR LF.
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    // The text after the time of a line; empty when the line has another shape.
    static QString afterTime(const QString& line)
    {
        const QRegularExpressionMatch match = LineShape.match(line);
        // The time takes eight characters and the space one, so the level starts at index 9.
        return match.hasMatch() ? line.mid(9) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(OstrelLoggerTest, OpenWritesSeparatorAndStartLineIntoTheDayFile)
{
    OstrelLogger logger;
    EXPECT_FALSE(logger.isOpen());
    EXPECT_TRUE(logger.fileName().isEmpty());
    logger.openLog(folder(), 7, Noon16Dec);

    ASSERT_TRUE(logger.isOpen());
    EXPECT_EQ(logger.fileName(), folder() + QStringLiteral("2026_12_16.log"));
    const QString text = readAll(dayFile());
    ASSERT_TRUE(text.startsWith(QStringLiteral("\r\n") + Separator + QStringLiteral("\r\n"))) << qPrintable(text);
    const QStringList all = lines();
    // The empty line, the separator and the start line; the messages of a test therefore begin at
    // index 3.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(afterTime(all[2]), QStringLiteral("DEBUG(7) Program started"));
}

TEST_F(OstrelLoggerTest, OpenCreatesMissingParentFolders)
{
    // Three levels are missing, so creating only the last folder would not be enough.
    const QString nested = dir.path() + QStringLiteral("/a/b/c/");
    OstrelLogger logger;
    logger.openLog(nested, 7, Noon16Dec);
    EXPECT_TRUE(QFileInfo::exists(nested + QStringLiteral("2026_12_16.log")));
}

TEST_F(OstrelLoggerTest, LineLayoutBySeverityAndExtraText)
{
    struct Case
    {
        QString message;
        QString extra;
        int severity;
        QString expected; // the line after the time
    };
    // Severities outside 0 to 7 are written as INFO (6), as 9 and -1 show. An empty extra text
    // adds no brackets, and an empty message still leaves the space after the level.
    const std::vector<Case> cases = {
        {QStringLiteral("plain"), QString(), 6, QStringLiteral("INFO (6) plain")},
        {QStringLiteral("with extra"), QStringLiteral("x/y"), 3, QStringLiteral("ERROR(3) with extra (x/y)")},
        {QStringLiteral("emergency"), QString(), 0, QStringLiteral("EMERG(0) emergency")},
        {QStringLiteral("alert"), QString(), 1, QStringLiteral("ALERT(1) alert")},
        {QStringLiteral("critical"), QString(), 2, QStringLiteral("CRITL(2) critical")},
        {QStringLiteral("warning"), QString(), 4, QStringLiteral("WARNG(4) warning")},
        {QStringLiteral("notice"), QString(), 5, QStringLiteral("NOTIC(5) notice")},
        {QStringLiteral("debug"), QString(), 7, QStringLiteral("DEBUG(7) debug")},
        {QStringLiteral("too high"), QString(), 9, QStringLiteral("INFO (6) too high")},
        {QStringLiteral("negative"), QString(), -1, QStringLiteral("INFO (6) negative")},
        {QStringLiteral("Привет, журнал"), QStringLiteral("ошибка"), 6,
         QStringLiteral("INFO (6) Привет, журнал (ошибка)")},
        {QString(), QString(), 6, QStringLiteral("INFO (6) ")},
    };
    OstrelLogger logger;
    logger.openLog(folder(), 7, Noon16Dec);
    for (const Case& c : cases)
        logger.LogMessage(c.message, c.extra, c.severity);

    const QStringList all = lines();
    // The logger is still open, so there is no exit line yet: 3 opening lines and 12 messages make
    // 15.
    ASSERT_EQ(all.size(), 3 + int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(afterTime(all[3 + int(i)]), cases[i].expected) << "case " << i;
    // CR LF after every line, and nothing else between them.
    EXPECT_FALSE(readAll(dayFile()).contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
}

TEST_F(OstrelLoggerTest, ExitLineTellsWhetherAnEmergencyWasLogged)
{
    for (const bool emergency : {false, true}) {
        // A folder for each pass, so the last line of the file belongs to this run alone; lines()
        // can't be used, as it reads the fixture's folder.
        QTemporaryDir own;
        const QString logs = own.path() + QStringLiteral("/");
        {
            // The block ends the logger's life before the file is read, because the exit line is
            // written on destruction.
            OstrelLogger logger;
            logger.openLog(logs, 7, Noon16Dec);
            logger.LogMessage(QStringLiteral("before"), QString(), 3);
            if (emergency)
                logger.LogMessage(QStringLiteral("disk gone"), QString(), 0);
            // An ordinary message after the emergency must not clear the mark: severity 0 counts
            // until the logger ends, while the error before it has no effect.
            logger.LogMessage(QStringLiteral("after"));
            EXPECT_EQ(logger.isCleanExit(), !emergency);
        }
        QFile file(logs + QStringLiteral("2026_12_16.log"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList all = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        EXPECT_EQ(afterTime(all.last()), emergency ? QStringLiteral("DEBUG(7) Program exited abnormally")
                                                   : QStringLiteral("DEBUG(7) Program exited normally"));
    }
}

TEST_F(OstrelLoggerTest, MessagesBeforeOpenAreDropped)
{
    {
        OstrelLogger logger;
        // Severity 0 is chosen so that the test also catches a logger that drops the text but
        // remembers the emergency.
        logger.LogMessage(QStringLiteral("too early"), QStringLiteral("x"), 0);
        logger.openLog(folder(), 7, Noon16Dec);
    }
    const QString text = readAll(dayFile());
    EXPECT_FALSE(text.contains(QStringLiteral("too early")));
    // The dropped emergency does not mark the exit.
    EXPECT_TRUE(text.contains(QStringLiteral("Program exited normally")));
    // The early message must not have started a file of its own either.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(OstrelLoggerTest, UnopenableDayFileLosesLinesQuietly)
{
    // The folder path is taken by a plain file: nothing can be created below it.
    QFile blocker(dir.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    OstrelLogger logger;
    logger.openLog(folder(), 7, Noon16Dec);
    EXPECT_FALSE(logger.isOpen());
    // With no file open the call must simply return. The blocker is read back to show that nothing
    // was written into it.
    logger.LogMessage(QStringLiteral("lost"));
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), QByteArray("not a folder"));
}

TEST_F(OstrelLoggerTest, RetentionRemovesOnlyOldDayFiles)
{
    struct Entry
    {
        QString name;
        bool folder;
        bool kept;
    };
    // Opened on 16 December at 12:00 keeping 7 days: the cutoff is 9 December 12:00.
    const std::vector<Entry> entries = {
        {QStringLiteral("2026_12_09.log"), false, false},
        {QStringLiteral("2026_12_10.log"), false, true},
        {QStringLiteral("2026_12_01.log"), false, false},
        {QStringLiteral("2025_12_31.log"), false, false},
        {QStringLiteral("2026_12_09.txt"), false, false}, // the base name is what counts
        {QStringLiteral("2026_12_17.log"), false, true},
        {QStringLiteral("2026_12_09.log.bak"), false, true},
        {QStringLiteral("2026_1_9.log"), false, true},
        {QStringLiteral("2026_13_01.log"), false, true},
        {QStringLiteral("2026-12-01.log"), false, true},
        {QStringLiteral("notes.log"), false, true},
        {QStringLiteral("2026_12_01"), false, false},
        {QStringLiteral("2026_12_02.log"), true, true}, // folders are never removed
        {QStringLiteral("2026_12_03"), true, true},
    };
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const Entry& e : entries) {
        if (e.folder) {
            // The inner folder makes it possible to see that the contents are left alone too, not
            // just the folder itself.
            ASSERT_TRUE(QDir(folder()).mkpath(e.name + QStringLiteral("/inner")));
            continue;
        }
        QFile file(folder() + e.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\r\n");
    }

    OstrelLogger logger;
    logger.openLog(folder(), 7, Noon16Dec);
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(folder() + e.name), e.kept) << qPrintable(e.name);
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("2026_12_03/inner")));
}

TEST_F(OstrelLoggerTest, RetentionCutoffFollowsTheDaysKept)
{
    struct Case
    {
        int days;
        QStringList kept;
    };
    // Opened at noon: the cutoff falls at noon, so the day file of the cutoff
    // day (taken at 00:00) goes too.
    const std::vector<Case> cases = {
        {1, {QStringLiteral("2026_12_16")}},
        {0, {QStringLiteral("2026_12_16")}},
        {2, {QStringLiteral("2026_12_15"), QStringLiteral("2026_12_16")}},
        {3, {QStringLiteral("2026_12_14"), QStringLiteral("2026_12_15"), QStringLiteral("2026_12_16")}},
    };
    for (const Case& c : cases) {
        QTemporaryDir own;
        const QString logs = own.path() + QStringLiteral("/");
        // Six files, from 16 back to 11 December, so in each case there are some to remove.
        for (int back = 0; back <= 5; ++back) {
            QFile file(logs + QDate(2026, 12, 16).addDays(-back).toString(QStringLiteral("yyyy_MM_dd"))
                       + QStringLiteral(".log"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        OstrelLogger logger;
        logger.openLog(logs, c.days, Noon16Dec);
        QStringList left;
        // The names have fixed widths from year to day, so sorting by name is sorting by date and
        // matches the order of the expected lists.
        for (const QFileInfo& info : QDir(logs).entryInfoList(QDir::Files, QDir::Name))
            left << info.completeBaseName();
        // Joined into one std::string, so that a failure prints readable names.
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), c.kept.join(QLatin1Char(' ')).toStdString())
            << "days " << c.days;
    }
}

TEST_F(OstrelLoggerTest, SecondOpenOnTheSameDayAppends)
{
    {
        OstrelLogger first;
        first.openLog(folder(), 7, Noon16Dec);
        first.LogMessage(QStringLiteral("first run"));
    }
    {
        OstrelLogger second;
        // An hour later is still the same date, so the second logger gets the same file name and
        // must add to the file instead of emptying it.
        second.openLog(folder(), 7, Noon16Dec.addSecs(3600));
        second.LogMessage(QStringLiteral("second run"));
    }
    const QString text = readAll(dayFile());
    // One separator and one exit line for each run; the order of the two messages shows that the
    // second run was added at the end.
    EXPECT_EQ(text.count(Separator), 2);
    EXPECT_LT(text.indexOf(QStringLiteral("first run")), text.indexOf(QStringLiteral("second run")));
    EXPECT_EQ(text.count(QStringLiteral("Program exited normally")), 2);
}

TEST_F(OstrelLoggerTest, OpenWithoutMomentUsesToday)
{
    // The date is taken before and after opening, as midnight may pass in between; either one is
    // accepted as the file name.
    const QDate before = QDate::currentDate();
    OstrelLogger logger;
    logger.openLog(folder(), 7);
    const QDate after = QDate::currentDate();
    const QString name = QFileInfo(logger.fileName()).fileName();
    EXPECT_TRUE(name == before.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log")
                || name == after.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log"))
        << qPrintable(name);
}

TEST_F(OstrelLoggerTest, LinesFromSeveralThreadsStayWhole)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 400;
    // Long lines make it more likely that writes without a lock would mix visibly.
    const QString padding(200, QLatin1Char('z'));
    auto logger = std::make_unique<OstrelLogger>();
    logger->openLog(folder(), 7, Noon16Dec);

    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference and outlives them, as they are joined below.
        writers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                logger->LogMessage(QStringLiteral("t%1 m%2 %3").arg(t).arg(i).arg(padding),
                                   QStringLiteral("extra %1").arg(t), i % 8);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // Only after the joins, since no thread may still be logging when the logger is destroyed.
    // This also writes the exit line.
    logger.reset();

    const QStringList all = lines();
    // 3 opening lines, 8 * 400 = 3200 messages and the exit line, 3204 in all; a lost or split
    // line changes the count.
    ASSERT_EQ(all.size(), 3 + Threads * PerThread + 1);
    // One digit is enough for the thread number, as there are 8 threads. It stands at the start
    // and in the extra text, so a line joined from two threads shows two different numbers.
    const QRegularExpression whole(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d [A-Z ]{5}\\(\\d\\) t(\\d) m(\\d+) z{200} \\(extra (\\d)\\)$"));
    // The message number expected next from each thread. Threads may take turns in any order, but
    // within one thread the numbers must rise by one.
    std::vector<int> next(Threads, 0);
    for (int i = 3; i < 3 + Threads * PerThread; ++i) {
        const QRegularExpressionMatch match = whole.match(all[i]);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(all[i]);
        const int thread = match.captured(1).toInt();
        ASSERT_EQ(match.captured(3).toInt(), thread);
        // Each thread's lines keep their order.
        EXPECT_EQ(match.captured(2).toInt(), next[thread]++);
    }
    // The severities run from 0 to 7 through i % 8, so emergencies are among the messages and the
    // exit counts as abnormal.
    EXPECT_EQ(afterTime(all.last()), QStringLiteral("DEBUG(7) Program exited abnormally"));
}

} // namespace
