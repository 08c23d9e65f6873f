// The package manager's script editor, one run:
//  - colouring a 20,000-line script (ScriptHighlight::rehighlight) against
//    Pygments' Delphi lexer tokenising the same text under /usr/bin/python3;
//    target: at least 3x its lines per second;
//  - Return after "IF x THEN" in a 5,000-line script (block-end completion)
//    against a direct parse of the same text; target: within 1.2x the parse
//    plus 20 ms;
//  - the script dialog's F5 section (VmEditorBenchDialog.h).
// Times are CPU times of the measuring thread (Python: process time of the
// lexing alone), best of three. Exit code 1 when a target is missed.
//
//   vm_editor_bench [--lines 20000] [--return-lines 5000]
#include "BenchClock.h"
#include "BenchOptions.h"
#include "VmEditorBenchDialog.h"

#include "CodeBlockAutocompleter.h"
#include "ScriptHighlight.h"
#include "ScriptRedactor.h"

#include "ScriptLibrarySignatures.h"
#include "script/PascalWrapper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 3;

// A routine of ten lines with every token class, a comment, a string with
// a doubled quote and a known function name.
QString generateScript(int lines, int *ifLine = nullptr)
{
    QString text;
    const int routines = std::max(1, (lines - 4) / 10);
    for (int n = 0; n < routines; ++n) {
        text += QStringLiteral("FUNCTION F%1 : LREAL\n"
                               "VAR_INPUT a : INT; b : LREAL; END_VAR\n"
                               "VAR i : INT; s : LREAL; t : STRING; END_VAR\n"
                               "FOR i := 1 TO a DO\n"
                               "    s := s + Sin(b) * 2.5 - a; // the sum so far\n"
                               "    IF (s > 100) AND (a <= 5) THEN s := 0; ELSE t := 'it''s %1'; END_IF;\n"
                               "END_FOR;\n"
                               "WHILE s > 0 DO s := s - 1; END_WHILE;\n"
                               "F%1 := s + Sqrt(b);\n"
                               "END_FUNCTION\n")
                    .arg(n);
    }
    text += QStringLiteral("PROGRAM Main\nVAR x : BOOL; y : LREAL; END_VAR\n");
    const int body = routines * 10 + 2;
    const int middle = body + std::max(0, lines - body - 1) / 2;
    for (int i = body; i < lines - 1; ++i) {
        if (i == middle) {
            text += QStringLiteral("IF x THEN\n");
            if (ifLine)
                *ifLine = i;
        } else {
            text += QStringLiteral("y := F%1(a := 1, b := 2.5);\n").arg(i % routines);
        }
    }
    text += QStringLiteral("END_PROGRAM\n");
    return text;
}

std::unique_ptr<PascalWrapper> makeScriptObject()
{
    auto object = std::make_unique<PascalWrapper>();
    object->setCodeTarget(PascalWrapper::VmCode);
    object->addFunctionSignatures(ScriptLibrarySignatures(), QString());
    return object;
}

template<typename F>
double bestCpuMs(F &&work)
{
    double best = 1e100;
    for (int run = 0; run < kRuns; ++run) {
        const double start = cpuMs();
        work();
        best = std::min(best, cpuMs() - start);
    }
    return best;
}

// Seconds of Pygments' Delphi lexer over the file, best of three; < 0 when
// Python or Pygments cannot run.
double pygmentsSeconds(const QString &path)
{
    static const char *const program =
        "import sys, time\n"
        "from pygments.lexers import DelphiLexer\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "lexer = DelphiLexer()\n"
        "best = None\n"
        "for _ in range(3):\n"
        "    t = time.process_time()\n"
        "    n = sum(1 for _ in lexer.get_tokens(text))\n"
        "    t = time.process_time() - t\n"
        "    best = t if best is None else min(best, t)\n"
        "print(best, n)\n";
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON), {QStringLiteral("-c"), QLatin1String(program), path});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "pygments: %s\n", python.readAllStandardError().constData());
        return -1;
    }
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char(' ')).value(0).toDouble();
}

bool colouring(int lines)
{
    const QString text = generateScript(lines);
    auto object = makeScriptObject();
    QTextDocument document;
    document.setPlainText(text);
    VmEditor::ScriptHighlight highlight(&document);
    highlight.setScriptObject(object.get());
    const double ms = bestCpuMs([&] { highlight.rehighlight(); });
    const double ours = lines / (ms / 1e3);
    // A colouring that did nothing would be fast too.
    if (document.findBlockByNumber(4).layout()->formats().size() < 8) {
        std::printf("colouring %d lines: the text was not coloured\n", lines);
        return false;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.pas"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return false;
    file.close();
    const double seconds = pygmentsSeconds(path);
    if (seconds <= 0) {
        std::printf("colouring %d lines: %.1f ms (%.0f lines/s); Pygments not run\n", lines, ms, ours);
        return false;
    }
    const double theirs = lines / seconds;
    const bool met = ours >= 3 * theirs;
    std::printf("colouring %d lines: rehighlight %.1f ms (%.0f lines/s), Pygments DelphiLexer %.1f ms "
                "(%.0f lines/s): %.2fx (target >= 3x) %s\n",
                lines, ms, ours, seconds * 1e3, theirs, ours / theirs, met ? "met" : "MISSED");
    return met;
}

bool returnAfterIf(int lines)
{
    int ifLine = -1;
    const QString text = generateScript(lines, &ifLine);
    auto object = makeScriptObject();
    VmEditor::ScriptRedactor editor(object.get(), nullptr);
    editor.resize(800, 600);
    editor.show();
    editor.setPlainText(text);
    QApplication::processEvents();

    QString after;
    int added = 0;
    const double returnMs = bestCpuMs([&] {
        QTextCursor cursor(editor.document()->findBlockByNumber(ifLine));
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor.setTextCursor(cursor);
        const int before = editor.document()->blockCount();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&editor, &press);
        added = editor.document()->blockCount() - before;
        after = editor.toPlainText();
        editor.undo();
    });
    const double parseMs = bestCpuMs([&] { object->parseSource(after); });
    const double limit = 1.2 * parseMs + 20;
    const bool met = returnMs <= limit && added == 2;
    std::printf("Return after IF x THEN in %d lines: %.1f ms (%d lines added), direct parse %.1f ms: "
                "limit %.1f ms %s\n",
                lines, returnMs, added, parseMs, limit, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = textOption(args, "lines", QStringLiteral("20000")).toInt();
    const int returnLines = textOption(args, "return-lines", QStringLiteral("5000")).toInt();

    bool met = colouring(lines);
    met = returnAfterIf(returnLines) && met;
    std::printf("F5: %s\n", qPrintable(runVmEditorDialogBench()));
    std::fflush(stdout);
    return met ? 0 : 1;
}
