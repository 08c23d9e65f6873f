// Preprocesses, scans and parses a generated script of N lines (default
// 100000) and, in the same run, has gcc check a C file of the same number of
// lines with -fsyntax-only; prints lines per second for both.
//
//   script_parser_bench [--lines N] [--runs R]
#include "ast/CodeMessageList.h"
#include "parser/ParseRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Both generators depend on their routine template holding exactly this many lines. Adding or
// removing a line break in a template without changing this number makes the text longer or
// shorter than requested.
constexpr int kLinesPerRoutine = 10;

QString generateScript(int lines)
{
    QString text;
    // Three lines are held back for the opening line, the closing line and at least one call
    // between them. For 100000 lines this gives 99997 / 10 = 9999 routines, which fill 99990
    // lines.
    const int routines = (lines - 3) / kLinesPerRoutine;
    for (int n = 0; n < routines; ++n) {
        text += QStringLiteral(
                    "FUNCTION F%1 : INT\n"
                    "VAR_INPUT a : INT; b : REAL; END_VAR\n"
                    "VAR i, s : INT := 0; END_VAR\n"
                    "FOR i := 1 TO a DO\n"
                    "    s := s + i * 2 - (b / 3);\n"
                    "    IF s > 100 AND a < 5 THEN s := 0; ELSE s := s mod 7; END_IF;\n"
                    "END_FOR;\n"
                    "WHILE s > 0 DO s := s - 1; END_WHILE; // count down\n"
                    "F%1 := s + 16#FF;\n"
                    "END_FUNCTION\n")
                    .arg(n);
    }
    text += QStringLiteral("PROGRAM Main\n");
    // Starting 2 past the routine lines accounts for the PROGRAM and END_PROGRAM lines. With 9999
    // routines i runs from 99992 to 99999, so 8 calls bring the total to 100000. The calls name
    // F0, so at least one routine must exist.
    for (int i = routines * kLinesPerRoutine + 2; i < lines; ++i)
        text += QStringLiteral("x := F0(a := 1, b := 2.5);\n");
    text += QStringLiteral("END_PROGRAM\n");
    return text;
}

// Uses the same split as generateScript, so both texts have the same number of lines and main can
// divide both times by one count.
QString generateC(int lines)
{
    QString text;
    const int routines = (lines - 3) / kLinesPerRoutine;
    for (int n = 0; n < routines; ++n) {
        // Only %1 is a place marker for arg(); the space in "s % 7" keeps the modulo from being
        // read as one.
        text += QStringLiteral(
                    "int F%1(int a, double b)\n"
                    "{\n"
                    "    int i = 0, s = 0;\n"
                    "    for (i = 1; i <= a; i++) {\n"
                    "        s = s + i * 2 - (int)(b / 3);\n"
                    "        if (s > 100 && a < 5) { s = 0; } else { s = s % 7; }\n"
                    "    }\n"
                    "    while (s > 0) { s = s - 1; } /* count down */\n"
                    "    return s + 0xFF;\n"
                    "}\n")
                    .arg(n);
    }
    text += QStringLiteral("int main(void) { int x = 0;\n");
    for (int i = routines * kLinesPerRoutine + 2; i < lines; ++i)
        text += QStringLiteral("x = F0(1, 2.5);\n");
    text += QStringLiteral("return x; }\n");
    return text;
}

// Seconds for one front-end pass; -1 when the script did not parse cleanly.
double parseOnce(const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    const PascalLike::Preprocessor preprocessor;
    PascalLike::ParseRun run(text, &preprocessor);
    // The result is cleared before the clock is read, so the time includes releasing it.
    run.parser.result.clear();
    const CodeMessageList &messages = run.messages;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (messages.errorCount() != 0) {
        std::fprintf(stderr, "generated script has errors: %s\n",
                     messages.messages().first().toString(true).toUtf8().constData());
        return -1;
    }
    return seconds;
}

double gccOnce(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QProcess gcc;
    gcc.start(QStringLiteral("gcc"), {QStringLiteral("-fsyntax-only"), QStringLiteral("-w"), path});
    // waitForFinished also returns false when gcc could not be started or runs longer than ten
    // minutes. The time therefore covers process start as well as the check itself.
    if (!gcc.waitForFinished(600000) || gcc.exitStatus() != QProcess::NormalExit || gcc.exitCode() != 0) {
        std::fprintf(stderr, "gcc failed: %s\n", gcc.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    int lines = 100000;
    int runs = 3;
    // Options are read as name and value pairs. A name without a value at the end is ignored, and
    // text that is not a number becomes 0, which the range check below rejects.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    if (lines < 20 || runs < 1) {
        std::fputs("usage: script_parser_bench [--lines N>=20] [--runs R>=1]\n", stderr);
        return 2;
    }

    const QString script = generateScript(lines);
    QTemporaryDir dir;
    const QString cPath = dir.filePath(QStringLiteral("same_size.c"));
    QFile c(cPath);
    if (!dir.isValid() || !c.open(QIODevice::WriteOnly))
        return 1;
    c.write(generateC(lines).toUtf8());
    c.close();

    // A start value above any real time, so the first run always replaces it.
    double bestParse = 1e30;
    double bestGcc = 1e30;
    for (int r = 0; r < runs; ++r) {
        // Both sides are timed in each round, so a change in the machine's load tends to reach
        // both.
        const double p = parseOnce(script);
        const double g = gccOnce(cPath);
        if (p < 0 || g < 0)
            return 1;
        bestParse = qMin(bestParse, p);
        bestGcc = qMin(bestGcc, g);
    }
    std::printf("lines: %d (script %d characters), best of %d runs\n", lines, int(script.size()), runs);
    std::printf("script front end (preprocess, scan, parse): %.3f s, %.0f lines/s\n", bestParse, lines / bestParse);
    std::printf("gcc -fsyntax-only on C of the same lines:    %.3f s, %.0f lines/s\n", bestGcc, lines / bestGcc);
    return 0;
}
