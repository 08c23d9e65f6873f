// The script corpus in data/scripts through the test driver: every NAME.st
// is parsed with "scriptfe parse"; its tree document must equal NAME.yaml and
// its messages NAME.err (a missing file means no output).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

// The directory macro must expand to a string literal, since it is joined to "/scripts" at compile
// time.
const QString kScripts = QStringLiteral(SCADA_TEST_DATA_DIR "/scripts");

struct ScriptRun
{
    // Stays at -1 when the driver does not start, crashes or runs out of time; this matches
    // neither 0 nor 1, so the test fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ScriptRun runDriver(const QString &dir, const QStringList &args)
{
    QProcess driver;
    // The driver runs inside the script folder, so scripts can be passed by bare file name.
    driver.setWorkingDirectory(dir);
    driver.start(QStringLiteral(SCRIPTFE_PATH), args);
    ScriptRun run;
    if (!driver.waitForFinished(60000) || driver.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = driver.exitCode();
    run.out = driver.readAllStandardOutput();
    run.err = driver.readAllStandardError();
    return run;
}

QByteArray fileOrEmpty(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ScriptCorpus, TreesAndMessagesMatchTheExpectedFiles)
{
    const QStringList scripts = QDir(kScripts).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    // Without a lower bound, a wrong or empty folder would leave the loop nothing to do and the
    // test would pass.
    ASSERT_GE(scripts.size(), 10);
    for (const QString &script : scripts) {
        SCOPED_TRACE(script.toStdString());
        // chopped(3) removes ".st", so "a.st" leads to "a.err" and "a.yaml".
        const QString base = kScripts + QLatin1Char('/') + script.chopped(3);
        const ScriptRun run = runDriver(kScripts, {QStringLiteral("parse"), script});
        const QByteArray expectedErr = fileOrEmpty(base + QStringLiteral(".err"));
        EXPECT_EQ(run.err, expectedErr);
        EXPECT_EQ(run.out, fileOrEmpty(base + QStringLiteral(".yaml")));
        // Failure is read from the expected messages, not from the run. Messages without "Error: "
        // or the driver's own prefix still call for exit code 0.
        const bool failed = expectedErr.contains("Error: ") || expectedErr.startsWith("scriptfe: ");
        EXPECT_EQ(run.exitCode, failed ? 1 : 0);
        // Error scripts are named so.
        EXPECT_EQ(failed, script.startsWith(QLatin1String("error_")) || script.startsWith(QLatin1String("no_document")));
    }
}

TEST(ScriptCorpus, TokensListNumberNamePositionAndValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("t.st")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x := 'a\nb' + 16#FF;\r\n  [y] <<= @z $");
    // Closing writes out the buffered text before the driver opens the file.
    f.close();
    const ScriptRun run = runDriver(dir.path(), {QStringLiteral("tokens"), QStringLiteral("t.st")});
    EXPECT_EQ(run.exitCode, 0);
    // The string runs over a line break, which is printed as "\n" to keep one token per line; the
    // plus after it is therefore at 2:4. EOF has an empty value, which leaves a blank at the end
    // of its line.
    EXPECT_EQ(run.out, QByteArray("1 ident 1:1 x\n"
                                  "93 LET 1:3 :=\n"
                                  "2 string 1:6 'a\\nb'\n"
                                  "89 PLUS 2:4 +\n"
                                  "8 hexcon 2:6 16#FF\n"
                                  "9 semicol 2:11 ;\n"
                                  "156 \"[\" 3:3 [\n"
                                  "1 ident 3:4 y\n"
                                  "157 \"]\" 3:5 ]\n"
                                  "99 LETSHR 3:7 <<=\n"
                                  "159 \"@\" 3:11 @\n"
                                  "1 ident 3:12 z\n"
                                  "161 ??? 3:14 $\n"
                                  "0 EOF 3:15 \n"));
    EXPECT_TRUE(run.err.isEmpty());
}

} // namespace
