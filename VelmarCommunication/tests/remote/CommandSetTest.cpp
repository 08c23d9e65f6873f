/*
 * Pins the fixed list of remote commands that VelmarCommandContainer offers: titles, shell text
 * per init-system kind, placeholder names, substitution and the wording of checked results. Each
 * test builds its own container, takes entries with commands(position) and compares what they
 * return with literal text; no command is run. Entries are addressed by position number, so a
 * reordered list breaks most of the tests. Only the last test installs a translator; the others
 * expect the English source texts.
 */
#include "VelmarCommunicationResources.h"
#include "remote/RemoteCommand.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTranslator>

namespace {

// Expected content of one entry; byKind is indexed by the same number that commandFor() takes.
struct CommandRow
{
    int position;
    const char* title;
    // Command text for init-system kinds 0 to 4.
    const char* byKind[5];
};

// Kinds 0 to 3 get this text for the logs entry; it has no placeholders, so log values leave it
// unchanged.
const char* const kLogsPlain = "echo 'Supported only SystemD machines';";
// The double quotes keep a time such as 2024-03-01 11:00:00, which has a blank in it, one shell
// word.
const char* const kLogsSystemd =
    "journalctl _COMM=scadaserver  -p warning --since=\"$SINCE\" --until=\"$UNTIL\" | tail -n $COUNT";
// Ends in one blank, which the comparison keeps. The && prints the 1 only when killall succeeds,
// and the result check looks for that 1.
const char* const kKill = "killall -9 scadaserver && echo '1' ";
const char* const kReboot = "reboot && echo '1'";

const CommandRow kCommandRows[] = {
    {0, "Check Velmar run", {"ps -ef | grep scadaserver | grep -v grep -c", "ps -ef | grep scadaserver | grep -v grep -c",
                             "ps -ef | grep scadaserver | grep -v grep -c", "ps -ef | grep scadaserver | grep -v grep -c",
                             "ps -ef | grep scadaserver | grep -v grep -c"}},
    {1, "View logs", {kLogsPlain, kLogsPlain, kLogsPlain, kLogsPlain, kLogsSystemd}},
    {2, "Stop Velmar", {kKill, kKill, kKill, "/etc/init.d/SCADAServer stop && echo '1'", "service scada stop && echo '1'"}},
    {3, "Start Velmar",
     {kReboot, kReboot, kReboot, "/etc/init.d/SCADAServer start && echo '1'", "service scada start && echo '1' "}},
    {4, "Restart device",
     {"reboot && echo '1'  ", "reboot && echo '1'  ", "reboot && echo '1'  ", "reboot && echo '1'  ",
      "reboot && echo '1'  "}},
    {5, "Get system time", {"date +%s", "date +%s", "date +%s", "date +%s", "date +%s"}},
    {6, "Set system time",
     {"date +%s -s @$STAMP", "date +%s -s @$STAMP", "date +%s -s @$STAMP", "date +%s -s @$STAMP",
      "date +%s -s @$STAMP"}},
    {7, "Custom", {"$CUSTOM", "$CUSTOM", "$CUSTOM", "$CUSTOM", "$CUSTOM"}},
    {8, "Download file", {"", "", "", "", ""}},
    {9, "Upload file", {"", "", "", "", ""}},
    {10, "Get fatal logs",
     {"cat $HOME/crash.log", "cat $HOME/crash.log", "cat $HOME/crash.log", "cat $HOME/crash.log",
      "cat $HOME/crash.log"}},
    {11, "Clear fatal logs",
     {"rm $HOME/crash.log && echo '1'", "rm $HOME/crash.log && echo '1'", "rm $HOME/crash.log && echo '1'",
      "rm $HOME/crash.log && echo '1'", "rm $HOME/crash.log && echo '1'"}},
};

// Every title and the exact bytes per init-system kind, trailing blanks included.
TEST(CommandSet, TitlesAndCommandBytesPerInitSystem)
{
    VelmarCommandContainer container;
    // Fatal, because a shorter list would make the loop compare empty entries, and a longer one
    // would hold entries the table does not cover.
    ASSERT_EQ(container.count(), 12);
    for (const CommandRow& row : kCommandRows) {
        const RemoteCommand entry = container.commands(row.position);
        EXPECT_EQ(entry.title, QString::fromUtf8(row.title)) << row.position;
        for (int kind = 0; kind < 5; ++kind)
            EXPECT_EQ(entry.commandFor(kind).toStdString(), std::string(row.byKind[kind]))
                << row.title << " kind " << kind;
        // An unknown kind falls back to the default text.
        EXPECT_EQ(entry.commandFor(7), entry.commandFor(0)) << row.title;
    }
}

TEST(CommandSet, PositionOutsideTheListIsAnEmptyEntry)
{
    VelmarCommandContainer container;
    // The valid positions are 0 to 11, so -1 and 12 are the nearest ones outside and 1000 lies far
    // beyond.
    for (int position : {-1, 12, 1000}) {
        const RemoteCommand entry = container.commands(position);
        EXPECT_TRUE(entry.title.isEmpty());
        EXPECT_TRUE(entry.command.isEmpty());
        EXPECT_TRUE(entry.placeholders(4).isEmpty());
        EXPECT_FALSE(bool(entry.resultCheck));
        EXPECT_EQ(entry.checkResult(QStringLiteral(" x\n")), QStringLiteral(" x\n"));
    }
}

TEST(CommandSet, PlaceholdersInOrderOfOccurrence)
{
    VelmarCommandContainer container;
    struct Case
    {
        int position;
        int kind;
        QStringList names;
    };
    // Only kind 4 of the logs entry has placeholders, hence empty lists for kinds 3 and 0. Entry 0
    // has no dollar sign and entry 8 has no text at all.
    const Case cases[] = {
        {1, 4, {"SINCE", "UNTIL", "COUNT"}},
        {1, 3, {}},
        {1, 0, {}},
        {6, 2, {"STAMP"}},
        {7, 0, {"CUSTOM"}},
        {10, 1, {"HOME"}},
        {11, 4, {"HOME"}},
        {0, 4, {}},
        {8, 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(container.commands(c.position).placeholders(c.kind), c.names) << c.position << " kind " << c.kind;
    // Duplicates stay; a match is searched again from one past its start.
    EXPECT_EQ(RemoteCommand("$A$B x $A", "t").placeholders(0), (QStringList{"A", "B", "A"}));
    EXPECT_EQ(RemoteCommand("$$A", "t").placeholders(0), (QStringList{"A"}));
}

TEST(CommandSet, SubstitutionFollowsKeyOrder)
{
    VelmarCommandContainer container;
    // QVariantMap iterates in ascending key order, whatever the order in the braces. COUNT is a
    // number and has to come out as the text 100.
    const QVariantMap logValues{{"COUNT", 100}, {"SINCE", "2024-03-01 11:00:00"}, {"UNTIL", "2024-03-01 12:00:00"}};
    EXPECT_EQ(container.commands(1).substitute(logValues, 4),
              QStringLiteral("journalctl _COMM=scadaserver  -p warning --since=\"2024-03-01 11:00:00\" "
                             "--until=\"2024-03-01 12:00:00\" | tail -n 100"));
    EXPECT_EQ(container.commands(1).substitute(logValues, 3), QString::fromUtf8(kLogsPlain));
    // No HOME key: the placeholder stays.
    EXPECT_EQ(container.commands(10).substitute(QVariantMap{{"COUNT", 1}}, 0), QStringLiteral("cat $HOME/crash.log"));
    // COUNT comes before COUNTER and takes its prefix.
    const RemoteCommand both("a $COUNTER b $COUNT", "t");
    // The COUNT pass changes both places, so no $COUNTER is left for the second pass and 9 appears
    // nowhere.
    EXPECT_EQ(both.substitute(QVariantMap{{"COUNT", "7"}, {"COUNTER", "9"}}, 0), QStringLiteral("a 7ER b 7"));
    // Case-sensitive names; the custom text goes in raw.
    EXPECT_EQ(container.commands(7).substitute(QVariantMap{{"custom", "x"}}, 0), QStringLiteral("$CUSTOM"));
    // Unlike HOME, this value gets no quotes or escapes, because it is the whole command and not
    // one word of it.
    EXPECT_EQ(container.commands(7).substitute(QVariantMap{{"CUSTOM", "ls; echo $(id) 'a'"}}, 0),
              QStringLiteral("ls; echo $(id) 'a'"));
}

// HOME is one single-quoted shell word whatever the folder holds.
TEST(CommandSet, HomeGoesInSingleQuoted)
{
    VelmarCommandContainer container;
    struct Case
    {
        QString home;
        QString get;
        QString clear;
    };
    // Inside single quotes a shell takes blanks, semicolons and $(x) literally. A single quote
    // cannot be escaped there, so it closes the word, adds an escaped quote and opens the word
    // again: it's becomes 'it'\''s', with the backslash doubled in the C++ literal.
    const Case cases[] = {
        {"/opt/velmar", "cat '/opt/velmar'/crash.log", "rm '/opt/velmar'/crash.log && echo '1'"},
        {"/opt/my dir", "cat '/opt/my dir'/crash.log", "rm '/opt/my dir'/crash.log && echo '1'"},
        {"/opt/a;reboot", "cat '/opt/a;reboot'/crash.log", "rm '/opt/a;reboot'/crash.log && echo '1'"},
        {"/opt/it's", "cat '/opt/it'\\''s'/crash.log", "rm '/opt/it'\\''s'/crash.log && echo '1'"},
        {"/opt/$(x)", "cat '/opt/$(x)'/crash.log", "rm '/opt/$(x)'/crash.log && echo '1'"},
        // The panel has taken one trailing slash off already.
        {"/opt/velmar/", "cat '/opt/velmar/'/crash.log", "rm '/opt/velmar/'/crash.log && echo '1'"},
        {"", "cat ''/crash.log", "rm ''/crash.log && echo '1'"},
    };
    for (const Case& c : cases) {
        const QVariantMap values{{"HOME", c.home}};
        EXPECT_EQ(container.commands(10).substitute(values, 0), c.get) << c.home.toStdString();
        EXPECT_EQ(container.commands(11).substitute(values, 4), c.clear) << c.home.toStdString();
    }
}

TEST(CommandSet, ResultChecks)
{
    VelmarCommandContainer container;
    // Read once and used for both the clock case and its answer, so a second that passes during
    // the test changes nothing.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString nowText = QDateTime::fromSecsSinceEpoch(now).toString("yyyy-MM-dd hh:mm:ss");
    struct Case
    {
        int position;
        QString output;
        QString answer;
    };
    // In the first two groups the last non-blank line decides: warning followed by 3 means
    // running, while 1 followed by an rm message is not done. For the running check, text that is
    // no number counts as zero, but -1 and blank output come back unchanged. The clock leaves 0, 1
    // and 4294967296 (2 to the power of 32) as they are. The crash log answer needs truly empty
    // output; a lone line break is not enough.
    const Case cases[] = {
        // Running count.
        {0, "2\n", "Yes, running"},
        {0, "warning\n\n  3  \n\n", "Yes, running"},
        {0, "0\n", "No, stopped"},
        {0, "grep: bad\n", "No, stopped"},
        {0, "-1\n", "-1\n"},
        {0, "", ""},
        {0, " \n \n", " \n \n"},
        // Done marker, on every entry that has it.
        {2, "1\n", "Result ok."},
        {3, "stopping\nwaiting\n1\n\n", "Result ok."},
        {4, " 1 ", "Result ok."},
        {11, "1", "Result ok."},
        {2, "scadaserver: no process found\n", "scadaserver: no process found\n"},
        {11, "1\nrm: cannot remove\n", "1\nrm: cannot remove\n"},
        {3, "", ""},
        {4, "\n\n", "\n\n"},
        // Clock.
        {5, QString::number(now) + "\n", nowText},
        {5, "1\n", "1\n"},
        {5, "0\n", "0\n"},
        {5, "date: bad\n", "date: bad\n"},
        {5, "4294967296\n", "4294967296\n"},
        {5, "", ""},
        // Crash log.
        {10, "", "No crashes exists."},
        {10, "\n", "\n"},
        {10, "  ", "  "},
        {10, "fault at 0x0\n", "fault at 0x0\n"},
        // No check: unchanged.
        {1, "", ""},
        {7, " out \n", " out \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(container.commands(c.position).checkResult(c.output), c.answer)
            << c.position << " [" << c.output.toStdString() << "]";
}

// Titles and answers are translated once, when the container is built.
TEST(CommandSet, RussianTextsTakenAtConstruction)
{
    // Has to come first: the translation is loaded from a resource path, the one starting with a
    // colon.
    registerVelmarCommunicationResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/VelmarCommunication/VelmarCommunication.qm")));
    QCoreApplication::installTranslator(&translator);
    VelmarCommandContainer russian;
    // Removed before the checks, so Russian text below can only come from strings stored in the
    // container, and later tests get the English source texts again.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(russian.commands(0).title, QString::fromUtf8("Проверить, запущен ли Velmar"));
    EXPECT_EQ(russian.commands(11).title, QString::fromUtf8("Очистить аварийный журнал"));
    EXPECT_EQ(russian.commands(0).checkResult("1\n"), QString::fromUtf8("Да, запущен"));
    EXPECT_EQ(russian.commands(10).checkResult(""), QString::fromUtf8("Аварийных журналов не найдено."));
    EXPECT_EQ(russian.commands(2).checkResult("1"), QString::fromUtf8("Результат успешен."));
}

} // namespace
