#pragma once

// Golden listings of the VM back end. A case is a pair of files in a folder:
//   <name>.st   the script
//   <name>.lst  what `scriptfe vm <name>.st` prints on standard output,
//               followed, when the compile reports anything, by a line
//               "# messages" and the standard error lines.
// The expected text is written by hand; lines are compared after dropping
// trailing blanks and carriage returns, and a mismatch names the first
// differing line.

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace GoldenListing {

inline QString goldenDir(const char* sub)
{
    return QStringLiteral(SCADA_TEST_DATA_DIR "/vm/") + QLatin1String(sub);
}

// Base names (without .st) of the cases in dir that have both files, sorted.
inline QStringList caseNames(const QString& dir)
{
    QStringList names;
    const QStringList scripts = QDir(dir).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& script : scripts) {
        const QString base = QFileInfo(script).completeBaseName();
        if (QFile::exists(dir + QLatin1Char('/') + base + QStringLiteral(".lst")))
            names << base;
    }
    return names;
}

inline QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Lines without trailing blanks; trailing empty lines dropped.
inline QStringList normalizedLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        while (!line.isEmpty() && (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\r'))))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct VmRun
{
    ProcessOutcome child; // exitCode -1: did not start, timed out or crashed
    QString listing; // stdout, then "# messages" and stderr when there is any
};

inline VmRun runVm(const QString& scriptPath, const QStringList& extraArgs = {})
{
    VmRun run;
    run.child = runProcess(QStringLiteral(SCRIPTFE_PATH), QStringList{QStringLiteral("vm"), scriptPath} + extraArgs);
    run.listing = QString::fromUtf8(run.child.out);
    const QString err = QString::fromUtf8(run.child.err);
    if (!err.trimmed().isEmpty()) {
        if (!run.listing.isEmpty() && !run.listing.endsWith(QLatin1Char('\n')))
            run.listing += QLatin1Char('\n');
        run.listing += QStringLiteral("# messages\n") + err;
    }
    return run;
}

// Compares actual with expected line by line; the failure shows the first
// differing line and the whole actual text.
inline ::testing::AssertionResult sameListing(const QString& expected, const QString& actual)
{
    const QStringList want = normalizedLines(expected);
    const QStringList got = normalizedLines(actual);
    const int n = qMax(want.size(), got.size());
    for (int i = 0; i < n; ++i) {
        const QString w = i < want.size() ? want[i] : QStringLiteral("<end>");
        const QString g = i < got.size() ? got[i] : QStringLiteral("<end>");
        if (w != g) {
            return ::testing::AssertionFailure()
                   << "line " << (i + 1) << "\n  expected: " << w.toStdString() << "\n  actual:   "
                   << g.toStdString() << "\nwhole actual text:\n"
                   << got.join(QLatin1Char('\n')).toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs one case of dir and checks it: no crash, the listing as expected.
inline void checkCase(const QString& dir, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    const QString base = dir + QLatin1Char('/') + name;
    const VmRun run = runVm(base + QStringLiteral(".st"));
    ASSERT_NE(run.child.exitCode, -1) << run.child.err.toStdString();
    EXPECT_TRUE(sameListing(readText(base + QStringLiteral(".lst")), run.listing));
}

} // namespace GoldenListing
