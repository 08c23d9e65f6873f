// Opens generated scripts of N lines (setText up to the first paint) and types
// 200 keys in the middle of the text (time per key up to the repaint, 95th
// percentile), in the script editor with the script lexer and, in the same
// run, in a bare QsciScintilla with QsciLexerPascal and the same margin,
// fold, brace and autocompletion settings. Times are the thread's CPU time.
// Each figure is given as the median and the minimum of the runs; the check
// uses the minimum, the run least disturbed by other work on the machine.
// Then "Check syntax" of the script editor window on generated programs:
// wall time from the click until the progress dialog has closed, against
// PascalWrapper::compile of the same records in the same run (the peer);
// the window must stay within 1.15x the peer plus 150 ms.
//   build/bench/script_editor_bench [--lines 10000,50000] [--runs 5] [--keys 200]
//                                   [--compile-lines 1000,10000] [--compile-runs 3]

#include "BenchClock.h"
#include "BenchOptions.h"

#include "ExpressionDialog.h"
#include "ScriptLexer.h"
#include "ScriptRedactorSci.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"
#include "scripts/ScriptTextInterface.h"

#include <ExtQVariant.h>

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString script(int lines)
{
    QString text;
    text.reserve(lines * 40);
    text += QStringLiteral("program bench;\nvar\n  counter : int32_t;\n  total : float64;\nend_var\n");
    int line = 5;
    for (int block = 0; line < lines - 1; ++block) {
        switch (block % 6) {
        case 0: text += QStringLiteral("if counter > %1 then\n  total := total + %1.5; // step\nend_if;\n").arg(block); line += 3; break;
        case 1: text += QStringLiteral("(* block %1 comment *)\n").arg(block); line += 1; break;
        case 2: text += QStringLiteral("for counter := 0 to %1 do\n  writeln('value ', counter);\nend_for;\n").arg(block); line += 3; break;
        case 3: text += QStringLiteral("{ note %1 } total := $%2;\n").arg(block).arg(block & 0xff, 0, 16); line += 1; break;
        case 4: text += QStringLiteral("while total < %1 do total := total * 2; end_while;\n").arg(block); line += 1; break;
        default: text += QStringLiteral("counter := counter + 1;\n"); line += 1; break;
        }
    }
    text += QStringLiteral("end_program\n");
    return text;
}

// The editor settings the script editor makes, on a bare QsciScintilla.
void configurePeer(QsciScintilla& e)
{
    e.setMarginType(2, QsciScintilla::NumberMargin);
    e.setMarginLineNumbers(2, true);
    e.setMarginsBackgroundColor(QColor("gainsboro"));
    e.setMarginsForegroundColor(QColor(90, 90, 90));
    e.setMarginWidth(1, 14);
    e.setMarginWidth(2, 38);
    e.setBraceMatching(QsciScintilla::SloppyBraceMatch);
    e.setMatchedBraceBackgroundColor(Qt::yellow);
    e.setUnmatchedBraceForegroundColor(Qt::blue);
    e.setFolding(QsciScintilla::CircledTreeFoldStyle, 3);
    e.setAutoIndent(true);
    e.setAutoCompletionSource(QsciScintilla::AcsAll);
    e.setAutoCompletionThreshold(1);
    e.setCaretLineVisible(true);
}

struct Figures
{
    double openMs = 0;
    double keyP95Ms = 0;
};

// Keys typed: letters (autocompletion runs on each), spaces, operators, Enter.
const char kTyped[] = "total := counter + abc;\n";

Figures measure(QsciScintilla& editor, const QString& text, int keys)
{
    Figures f;
    const double t0 = cpuMs();
    editor.setText(text);
    editor.viewport()->repaint();
    f.openMs = cpuMs() - t0;

    editor.setCursorPosition(editor.lines() / 2, 0);
    editor.viewport()->repaint();
    std::vector<double> perKey;
    perKey.reserve(keys);
    for (int i = 0; i < keys; ++i) {
        const char c = kTyped[i % (sizeof(kTyped) - 1)];
        const double k0 = cpuMs();
        if (c == '\n')
            QTest::keyClick(&editor, Qt::Key_Return);
        else
            QTest::keyClick(&editor, c);
        editor.viewport()->repaint();
        perKey.push_back(cpuMs() - k0);
    }
    std::sort(perKey.begin(), perKey.end());
    f.keyP95Ms = perKey[std::min(perKey.size() - 1, size_t(perKey.size() * 0.95))];
    if (editor.isListActive())
        editor.cancelList();
    return f;
}

// One editor of either kind in a window of its own, measured once.
bool runSide(bool ours, const QString& text, int keys, Figures* out)
{
    // Inside the offscreen screen (800x600): QScintilla's completion list
    // looks up the screen under the caret and needs one there.
    QWidget window;
    window.setGeometry(0, 0, 640, 480);
    std::unique_ptr<QsciLexer> lexer;
    std::unique_ptr<QsciScintilla> editor;
    if (ours) {
        lexer = std::make_unique<ScriptLexer>();
        auto e = std::make_unique<ScriptRedactorSci>(nullptr, nullptr, &window);
        e->setUtf8(true);
        e->setDarkTheme(false);
        e->setLexer(lexer.get());
        editor = std::move(e);
    } else {
        lexer = std::make_unique<QsciLexerPascal>();
        editor = std::make_unique<QsciScintilla>(&window);
        editor->setUtf8(true);
        configurePeer(*editor);
        editor->setLexer(lexer.get());
    }
    editor->resize(window.size());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "window not exposed\n");
        return false;
    }
    editor->setFocus();
    *out = measure(*editor, text, keys);
    editor->setLexer(nullptr);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// ---- Check syntax through the window ----------------------------------------

QString program(int lines)
{
    QString text = QStringLiteral("PROGRAM bench\nVAR\n  x : int32;\n  y : float64;\nEND_VAR\n");
    for (int line = 6; line < lines; ++line) {
        if (line % 3 == 0)
            text += QStringLiteral("  y := y * 0.5 + %1.25;\n").arg(line);
        else
            text += QStringLiteral("  x := x + %1;\n").arg(line);
    }
    text += QStringLiteral("END_PROGRAM\n");
    return text;
}

class BenchScript : public QObject, public ScriptTextInterface
{
public:
    explicit BenchScript(QString body) : body(std::move(body)) {}
    ~BenchScript() override
    {
        for (ScriptTextListener* listener : QList<ScriptTextListener*>(listeners))
            listener->scriptDestroyed(this);
    }
    QString text() const override { return body; }
    QString editorText() const override { return body; }
    QString displayName() const override { return QStringLiteral("bench"); }
    void setText(const QString& text) override { body = text; }
    void prepareCompile() override {}
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener* editor) override { listeners.append(editor); }
    void removeListener(ScriptTextListener* editor) override { listeners.removeAll(editor); }

    QString body;
    QList<ScriptTextListener*> listeners;
};

std::unique_ptr<PascalWrapper> compilerIn(const QString& folder)
{
    auto compiler = std::make_unique<PascalWrapper>(
        [folder] { return folder; },
        [](CodeMessageList* messages, ExternalRegistry* registry) {
            return std::make_unique<CodeGeneratorLLVM>(messages, registry);
        });
    compiler->addFunctionSignatures(functionSignatureCatalog(), QString());
    ExtQVariant params;
    params["extraParams"]["arch"] = ExtQVariant("x86_64");
    compiler->setTargetParams(params);
    return compiler;
}

// The records the window's compile builds for one script.
ExtQVariant recordsOf(const QString& text, const QString& scriptId)
{
    ExtQVariant record;
    record["text"] = lowerOutsideQuotes(text);
    record["textSRC"] = text;
    record["scriptId"] = scriptId;
    record["uncompiledChanges"] = QStringLiteral("1");
    ExtQVariant records;
    records.makeList().append(record);
    return records;
}

// Milliseconds of one Check syntax click, or -1 when it did not end in "All correct".
double windowCompileMs(ExpressionDialog& window)
{
    QElapsedTimer timer;
    timer.start();
    window.checkSyntaxButton->click();
    // The click returns once the progress dialog has closed.
    const double ms = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    const int count = window.messagesList->count();
    if (count == 0 || !window.messagesList->item(count - 1)->text().startsWith(QStringLiteral("All correct"))) {
        std::fprintf(stderr, "window compile: %s (first: %s)\n",
                     count ? qPrintable(window.messagesList->item(count - 1)->text()) : "no summary",
                     count ? qPrintable(window.messagesList->item(0)->text()) : "");
        return -1;
    }
    return ms;
}

double directCompileMs(PascalWrapper& compiler, const ExtQVariant& records)
{
    QElapsedTimer timer;
    timer.start();
    const bool built = compiler.compile(records);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!built) {
        std::fprintf(stderr, "direct compile failed: %s\n", qPrintable(compiler.buildError()));
        return -1;
    }
    return ms;
}

// Prints the figures of each size; false when the window is too slow or a
// compile failed.
bool runWindowCompile(const QList<int>& sizes, int runs)
{
    QTemporaryDir project;
    if (!project.isValid())
        return false;
    bool ok = true;
    std::printf("\n%8s  %-18s %18s\n", "lines", "check syntax", "wall ms med/min");
    for (int lines : sizes) {
        const QString text = program(lines);
        BenchScript script(text);
        std::unique_ptr<PascalWrapper> windowCompiler = compilerIn(project.path());
        std::unique_ptr<PascalWrapper> peerCompiler = compilerIn(project.path());
        ExpressionDialog window(false);
        window.setPascalWrapper(windowCompiler.get());
        window.setRemoteTargets(QStringLiteral("bench"), {}, 0);
        window.setEditedScript(&script);
        window.showEditor();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        const ExtQVariant records = recordsOf(text, QStringLiteral("bench"));

        std::vector<double> ours, peer;
        for (int run = 0; run < runs; ++run) {
            for (int side = 0; side < 2; ++side) {
                const bool windowSide = (side + run) % 2 == 0;
                const double ms = windowSide ? windowCompileMs(window) : directCompileMs(*peerCompiler, records);
                if (ms < 0)
                    return false;
                (windowSide ? ours : peer).push_back(ms);
            }
        }
        window.close();
        const double o = minimum(ours), p = minimum(peer);
        std::printf("%8d  %-18s %8.1f /%8.1f\n", lines, "window", median(ours), o);
        std::printf("%8d  %-18s %8.1f /%8.1f\n", lines, "PascalWrapper", median(peer), p);
        std::printf("%8d  %-18s %8.2f /%8.2f\n", lines, "ratio", median(ours) / median(peer), o / p);
        if (o > p * 1.15 + 150)
            ok = false;
    }
    std::printf("%s\n", ok ? "window within 1.15x of the direct compile + 150 ms"
                           : "window SLOWER than 1.15x of the direct compile + 150 ms");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = countOption(args, "runs", 5);
    const int keys = countOption(args, "keys", 200);
    QList<int> sizes;
    for (const QString& n : textOption(args, "lines", QStringLiteral("10000,50000")).split(QLatin1Char(',')))
        sizes << std::max(10, n.toInt());

    // Fonts, lexer tables and the completion popup are set up on first use.
    Figures warmUp;
    if (!runSide(true, script(200), 20, &warmUp) || !runSide(false, script(200), 20, &warmUp))
        return 2;

    bool ok = true;
    std::printf("%8s  %-18s %18s %18s\n", "lines", "editor", "open ms med/min", "key p95 ms med/min");
    for (int lines : sizes) {
        const QString text = script(lines);
        std::vector<double> ourOpen, ourKey, peerOpen, peerKey;
        for (int run = 0; run < runs; ++run) {
            // Alternate the order so neither side always runs on a warm heap.
            for (int side = 0; side < 2; ++side) {
                const bool ours = (side + run) % 2 == 0;
                Figures f;
                if (!runSide(ours, text, keys, &f))
                    return 2;
                (ours ? ourOpen : peerOpen).push_back(f.openMs);
                (ours ? ourKey : peerKey).push_back(f.keyP95Ms);
            }
        }
        const double oOpen = minimum(ourOpen), oKey = minimum(ourKey);
        const double pOpen = minimum(peerOpen), pKey = minimum(peerKey);
        std::printf("%8d  %-18s %8.2f /%8.2f %8.3f /%8.3f\n", lines, "ScriptRedactorSci",
            median(ourOpen), oOpen, median(ourKey), oKey);
        std::printf("%8d  %-18s %8.2f /%8.2f %8.3f /%8.3f\n", lines, "QsciScintilla",
            median(peerOpen), pOpen, median(peerKey), pKey);
        std::printf("%8d  %-18s %8.2f /%8.2f %8.2f /%8.2f\n", lines, "ratio",
            median(ourOpen) / median(peerOpen), oOpen / pOpen, median(ourKey) / median(peerKey), oKey / pKey);
        // A small absolute allowance keeps sub-millisecond noise from deciding.
        if (oOpen > pOpen * 1.25 + 0.5 || oKey > pKey * 1.25 + 0.05)
            ok = false;
        if (lines >= 50000 && median(ourOpen) >= 500)
            ok = false;
    }
    std::printf("%s\n", ok ? "within 1.25x of the peer" : "SLOWER than 1.25x of the peer (or 50k open >= 500 ms)");

    QList<int> compileSizes;
    for (const QString& n : textOption(args, "compile-lines", QStringLiteral("1000,10000")).split(QLatin1Char(',')))
        compileSizes << std::max(10, n.toInt());
    if (!runWindowCompile(compileSizes, countOption(args, "compile-runs", 3)))
        ok = false;
    return ok ? 0 : 1;
}
