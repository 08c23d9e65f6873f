// Preprocesses, parses and compiles into a linked VM program generated
// scripts of 10,000 and 100,000 lines and, in the same run, has Free Pascal
// compile Pascal twins of the same size to assembler (fpc -s); prints lines
// per second for both and the growth from the small to the large script.
// Then times three shapes that punish non-linear lowering: one expression of
// 1,000 terms, IF statements nested as deep as the parser allows (198), and
// 2,000 TYPE classes.
//
//   script_vm_bench [--lines 10000,100000] [--runs 3]
// Exit code 1 when a target is missed: at least twice fpc's lines per second
// on each size, time(large) / time(small) <= 12 for a tenfold size, the
// expression and the nesting under 100 ms each, the classes under 1 s.
#include "BenchOptions.h"

#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Must equal the number of lines in the script routine and in its Pascal twin, since both
// generators compute their filler from it.
constexpr int kLinesPerRoutine = 10;

QString generateScript(int lines)
{
    QString text;
    // Four lines are held back from the division, and the lower bound of 1 keeps the modulo below
    // from dividing by zero. For 10000 lines this gives 9996 / 10 = 999 routines.
    const int routines = std::max(1, (lines - 4) / kLinesPerRoutine);
    for (int n = 0; n < routines; ++n) {
        text += QStringLiteral("FUNCTION F%1 : INT\n"
                               "VAR_INPUT a : INT; b : LREAL; END_VAR\n"
                               "VAR i, s : INT; END_VAR\n"
                               "FOR i := 1 TO a DO\n"
                               "    s := s + i * 2 - a;\n"
                               "    IF (s > 100) AND (a < 5) THEN s := 0; ELSE s := s MOD 7; END_IF;\n"
                               "END_FOR;\n"
                               "WHILE s > 0 DO s := s - 1; END_WHILE; // count down\n"
                               "F%1 := s + 255;\n"
                               "END_FUNCTION\n")
                    .arg(n);
    }
    text += QStringLiteral("PROGRAM Main\nVAR x : INT; END_VAR\n");
    // The offset of 3 stands for the two lines that open the program and the one that closes it.
    // With 999 routines i runs from 9993 to 9999, and 9990 + 2 + 7 + 1 gives 10000 lines. The
    // modulo keeps each call on a function that exists: 9993 % 999 calls F3.
    for (int i = routines * kLinesPerRoutine + 3; i < lines; ++i)
        text += QStringLiteral("x := F%1(a := 1, b := 2.5);\n").arg(i % routines);
    text += QStringLiteral("END_PROGRAM\n");
    return text;
}

QString generatePascal(int lines)
{
    QString text = QStringLiteral("program Bench;\n");
    const int routines = std::max(1, (lines - 4) / kLinesPerRoutine);
    for (int n = 0; n < routines; ++n) {
        // Pascal does not initialise local variables, so s is set on the begin line, which keeps
        // the routine at ten lines.
        text += QStringLiteral("function F%1(a: longint; b: double): longint;\n"
                               "var i, s: longint;\n"
                               "begin s := 0;\n"
                               "  for i := 1 to a do begin\n"
                               "    s := s + i * 2 - a;\n"
                               "    if (s > 100) and (a < 5) then s := 0 else s := s mod 7;\n"
                               "  end;\n"
                               "  while s > 0 do s := s - 1; { count down }\n"
                               "  F%1 := s + 255;\n"
                               "end;\n")
                    .arg(n);
    }
    text += QStringLiteral("var x: longint;\nbegin\n");
    // One more fixed line than in the script, the program heading, so the offset is 4. For 10000
    // lines that leaves 6 calls: 1 + 9990 + 2 + 6 + 1 = 10000.
    for (int i = routines * kLinesPerRoutine + 4; i < lines; ++i)
        text += QStringLiteral("x := F%1(1, 2.5);\n").arg(i % routines);
    text += QStringLiteral("end.\n");
    return text;
}

// Counts line ends, so a last line without one would be missed; the generated texts all end in a
// newline.
int lineCount(const QString& text)
{
    return int(text.count(QLatin1Char('\n')));
}

// Seconds for preprocess, parse, compile and link (freeing the tree and the
// program afterwards is not counted); -1 when the script had errors. The
// times to the end of preprocess and of parse go to phases when given.
struct Phases
{
    // Both times run from the same start and are cumulative. With 0.02 here, 0.05 in parsed and
    // 0.12 in total, parsing took 0.03 s and compile plus link 0.07 s.
    double preprocessed = 0;
    double parsed = 0;
};

double compileOnce(const QString& text, Phases* phases = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    // One list is handed to the preprocessor, scanner, parser and generator, so a single error
    // count at the end covers every stage.
    CodeMessageList messages;
    PascalLike::Preprocessor preprocessor;
    PascalLike::Scanner scanner;
    scanner.setMessageList(&messages);
    scanner.text = preprocessor.preprocess(text, &messages);
    if (phases)
        phases->preprocessed = timer.nsecsElapsed() / 1e9;
    // The preprocess mark is already taken, so this reset counts as parse time.
    scanner.reset();
    PascalLike::Parser parser(&scanner, &messages);
    parser.parse();
    if (phases)
        phases->parsed = timer.nsecsElapsed() / 1e9;
    // Declared outside the block below because the registry and the generator are destroyed at its
    // end, while the results are still needed.
    double seconds = 0;
    bool linked = false;
    {
        ExternalRegistry externals;
        CodeGenerator generator(&messages, &externals);
        linked = generator.compileProgram(parser.result);
        // Read inside the block, before the closing brace runs the destructors, to keep teardown
        // out of the figure.
        seconds = timer.nsecsElapsed() / 1e9;
    }
    parser.result.clear();
    // Both conditions count: a program that linked is still rejected if any stage reported an
    // error. The loop skips messages of other severities and prints just the first error.
    if (!linked || messages.errorCount() != 0) {
        for (const AST::CodeMessage& m : messages.messages()) {
            if (m.severity == AST::CodeMessage::Error) {
                std::fprintf(stderr, "generated script has errors: %s\n", m.toString(true).toUtf8().constData());
                break;
            }
        }
        return -1;
    }
    return seconds;
}

double fpcOnce(const QString& dir, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QProcess fpc;
    fpc.setWorkingDirectory(dir);
    fpc.start(QStringLiteral("fpc"), {QStringLiteral("-s"), QStringLiteral("-v0"), QStringLiteral("-FE") + dir, path});
    // A compiler that cannot be started also ends here, since waitForFinished then returns false.
    // The limit is fifteen minutes.
    if (!fpc.waitForFinished(900000) || fpc.exitStatus() != QProcess::NormalExit || fpc.exitCode() != 0) {
        std::fprintf(stderr, "fpc failed: %s\n", fpc.readAllStandardOutput().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

struct SizeFigures
{
    int scriptLines = 0;
    int pascalLines = 0;
    // Above any real time, so the first run is always taken as the best one and its phases are
    // stored with it.
    double ours = 1e30;
    Phases oursPhases; // of the best run
    double fpc = 1e30;
};

// Declares the x and b that the shape bodies use. The body must end in a newline, because
// END_PROGRAM is appended directly to it.
QString programOf(const QString& declarations, const QString& body)
{
    return declarations + QStringLiteral("PROGRAM Main\nVAR x : INT; b : BOOL; END_VAR\n") + body
           + QStringLiteral("END_PROGRAM\n");
}

QString longExpression(int terms)
{
    // The x on the right is the first term, so the loop adds terms - 1 more. The text begins x :=
    // x + x + x - 3 + x + x - 6, all in one statement.
    QString e = QStringLiteral("x := x");
    for (int i = 1; i < terms; ++i)
        e += (i % 3 == 0) ? QStringLiteral(" - %1").arg(i) : QStringLiteral(" + x");
    return programOf(QString(), e + QStringLiteral(";\n"));
}

QString deepIfs(int depth)
{
    QString body;
    // Each IF opens inside the branch of the one before, and the innermost branch stays empty.
    // Depth 2 gives "IF b THEN x := 0;", "IF b THEN" and then two END_IF lines.
    for (int i = 0; i < depth; ++i)
        body += i + 1 < depth ? QStringLiteral("IF b THEN x := %1;\n").arg(i) : QStringLiteral("IF b THEN\n");
    for (int i = 0; i < depth; ++i)
        body += QStringLiteral("END_IF;\n");
    return programOf(QString(), body);
}

// Each class has its own TYPE block with one field and one method that reads it. The program body
// is a single assignment, so nearly all the work lies in the declarations.
QString manyClasses(int count)
{
    QString types;
    for (int i = 0; i < count; ++i) {
        types += QStringLiteral("TYPE C%1 : CLASS\n"
                                "    v : INT := %1;\n"
                                "    FUNCTION Get : INT\n"
                                "        Get := v;\n"
                                "    END_FUNCTION\n"
                                "END_CLASS END_TYPE\n")
                     .arg(i);
    }
    return programOf(types, QStringLiteral("x := 1;\n"));
}

// Gives up at the first failed run, so a negative result means that no best time is available.
double bestOf(const QString& text, int runs)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const double s = compileOnce(text);
        if (s < 0)
            return -1;
        best = std::min(best, s);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = countOption(args, "runs", 3);
    QList<int> sizes;
    for (const QString& n : textOption(args, "lines", QStringLiteral("10000,100000")).split(QLatin1Char(','))) {
        // Text that is not a number converts to 0 and is dropped along with sizes that are too
        // small: "10000,abc,5" keeps only 10000. The order given is kept, and the growth check
        // below compares neighbours in that order.
        if (n.toInt() >= 20)
            sizes << n.toInt();
    }
    if (sizes.isEmpty()) {
        std::fputs("usage: script_vm_bench [--lines N[,N...] (each >= 20)] [--runs R]\n", stderr);
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    bool ok = true;
    QList<SizeFigures> figures;
    for (const int lines : sizes) {
        SizeFigures f;
        const QString script = generateScript(lines);
        const QString pascal = generatePascal(lines);
        // The rates use lines counted in the generated texts, each side with its own count,
        // instead of the requested size.
        f.scriptLines = lineCount(script);
        f.pascalLines = lineCount(pascal);
        const QString pasPath = dir.filePath(QStringLiteral("twin%1.pas").arg(lines));
        QFile pas(pasPath);
        if (!pas.open(QIODevice::WriteOnly))
            return 1;
        pas.write(pascal.toUtf8());
        pas.close();
        for (int r = 0; r < runs; ++r) {
            Phases phases;
            const double s = compileOnce(script, &phases);
            const double p = fpcOnce(dir.path(), pasPath);
            if (s < 0 || p < 0)
                return 1;
            // This test must come before f.ours is lowered. After the update s could no longer be
            // smaller, and the phases would never be stored.
            if (s < f.ours)
                f.oursPhases = phases;
            f.ours = std::min(f.ours, s);
            f.fpc = std::min(f.fpc, p);
        }
        const double oursRate = f.scriptLines / f.ours;
        const double fpcRate = f.pascalLines / f.fpc;
        std::printf("%d lines, best of %d runs:\n", f.scriptLines, runs);
        std::printf("  parse + VM compile + link: %.3f s, %.0f lines/s\n", f.ours, oursRate);
        // The three parts add up to f.ours because the phases come from that same run.
        std::printf("    of which preprocess %.3f s, parse %.3f s, compile + link %.3f s\n",
                    f.oursPhases.preprocessed, f.oursPhases.parsed - f.oursPhases.preprocessed,
                    f.ours - f.oursPhases.parsed);
        std::printf("  fpc -s on the Pascal twin (%d lines): %.3f s, %.0f lines/s\n", f.pascalLines, f.fpc, fpcRate);
        std::printf("  ratio to fpc: %.2f (target >= 2)\n", oursRate / fpcRate);
        // A missed target is only remembered, so the remaining sizes and shapes are still measured
        // and printed.
        ok = ok && oursRate >= 2 * fpcRate;
        figures << f;
    }
    // With a single size there is no pair to compare and the loop does not run. For 10000 and
    // 100000 lines the ratio is 10, so the allowed growth is 12.
    for (int i = 1; i < figures.size(); ++i) {
        const double growth = figures[i].ours / figures[i - 1].ours;
        const double sizeRatio = double(figures[i].scriptLines) / figures[i - 1].scriptLines;
        std::printf("time(%d) / time(%d) = %.2f for %.1f times the lines (target <= %.1f)\n", figures[i].scriptLines,
                    figures[i - 1].scriptLines, growth, sizeRatio, 1.2 * sizeRatio);
        ok = ok && growth <= 1.2 * sizeRatio;
    }

    struct Shape
    {
        const char* name;
        QString text;
        // In seconds, as returned by bestOf; only the printout converts to milliseconds.
        double limit;
    };
    const Shape shapes[] = {
        {"expression of 1,000 terms", longExpression(1000), 0.1},
        // 198 IF statements is the deepest nesting the parser takes: its limit of 200 levels
        // counts the condition's expression and primary too.
        {"IF nested 198 deep", deepIfs(198), 0.1},
        {"2,000 TYPE classes", manyClasses(2000), 1.0},
    };
    for (const Shape& shape : shapes) {
        const double s = bestOf(shape.text, runs);
        // A shape that fails to compile counts as a missed target but does not stop the others,
        // unlike a failure in the size loop, which ends the program.
        if (s < 0) {
            std::printf("%s: compile failed\n", shape.name);
            ok = false;
            continue;
        }
        std::printf("%s: %.1f ms (target < %.0f ms)\n", shape.name, s * 1e3, shape.limit * 1e3);
        ok = ok && s < shape.limit;
    }
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
