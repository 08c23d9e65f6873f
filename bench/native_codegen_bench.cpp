// The native code generator's code and compile driver, x86-64, in process:
//  1. the kernels of native_codegen/kernels.st (an int32 LCG loop, a float64
//     cubic through sqrt, a bubble sort of 4000 int32, a 64x64 int32 matrix
//     product) built by emitModule, against their C twins (kernels.c) built
//     by clang-14 -O2; both objects are loaded with RuntimeDyld beside the C
//     stub runtime, run the same work and must agree on the checksum. Then the
//     same kernels with the lowered IR promoted to registers, and with LLVM's
//     -O2 IR pipeline, ahead of the driver (which runs its own pipeline
//     after them).
//  2. without target: a bool-heavy loop (against C), text concatenation
//     (time, peak RSS), a method updating three fields with and without the
//     tag_touch instrumentation; with targets: the statement cost of a
//     concatenation, a long text's assignment, a comparison and len against C
//     twins (within 3x), and the concatenation's peak RSS after 10^4 and 10^6
//     statements (at most 16 MB apart).
//  3. compile time of generated 1k-, 10k- and 50k-line scripts, as routines of
//     200 statements and as one main body: parse, compileProgram, emitModule
//     and its document build, against llc-14 -O2 on the module's IR listing;
//     each case in a fresh process of this program (--compile-case).
//  4. RSS after N compiles of the kernels (compile, emitModule, releaseModule)
//     against RSS after the first.
//
//   native_codegen_bench [--quick] [--runs R] [--lines 1000,10000,50000] [--compiles 100]
// --quick: small sizes and few runs, a few seconds (the ctest smoke run).
// Prints PASS or FAIL per target and exits 0 whatever the figures; exit
// status 1 only when the bench itself cannot run (a build or load failure, a
// checksum that differs between the script and C).
#include "BenchClock.h"
#include "BenchOptions.h"
#include "FdCapture.h"
#include "LoadedObject.h"
#include "ProcessMemory.h"
#include "StubRuntime.h"
#include "native_codegen/ScriptBuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures natively generated script code against C twins, in time and memory, and the time needed
// to compile it against llc-14. One settings object from the command line goes through the
// sections; the loaded kernel objects feed the speed and text sections, whose results gather in a
// figures struct that the closing summary prints again. main stops with exit status 1 at the first
// section that returns false, while a missed target only prints FAIL. Order matters: the kernel
// section measures the bool loop that the next section reports. Work that needs a process of its
// own runs in a forked child or in a fresh start of this program.
extern char** environ;

namespace {

// Defaults of a full run. parseSettings overwrites them from the command line; main fills in work,
// clang and llc afterwards, so no section may run before that.
struct Settings
{
    bool quick = false;
    // Makes compileRuns() use the given number for every script size instead of choosing one by
    // line count.
    bool runsGiven = false;
    int runs = 5;
    int compileRuns = 3; // with --runs: the runs of every compile-time build
    int compiles = 100;
    // Requested sizes, each at least 100 when given by --lines. A generated script can come out
    // shorter or longer, so the tables print its counted lines instead.
    QList<int> lines{1000, 10000, 50000};
    QString clang;
    QString llc;
    QString work; // scratch folder
    // Has the form LINES,shape,RUNS. When it is not empty, main runs this one case instead of the
    // sections.
    QString compileCase; // a section 3 case process
};

// ---- Process figures ----

// A "Vm..." line of /proc/self/status in kB; -1 when missing.
// Resets VmHWM to the current RSS; false when the kernel does not allow it.
bool resetPeakRss()
{
    // The kernel takes a 5 written to this file as the request to reset the peak; other values ask
    // for other things.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The divisor is a double to keep the fraction: 1536 kB gives 1.5.
double mb(long kb)
{
    return kb / 1024.0;
}

// What a child run sends back.
struct ChildFigures
{
    // inChild sends this struct through a pipe as raw bytes, so its fields must stay plain values:
    // a pointer or a Qt container would mean nothing in the parent.
    double cpuMs = 0;
    std::int64_t checksum = 0;
    // Taken just before the work; peakKb minus this is what the work added.
    long rssBeforeKb = 0;
    long peakKb = 0;
    // When false, peakKb may be a peak from before the work, and the printed row says so.
    bool peakReset = false;
};

// Runs work in a forked child, so what it allocates does not stay in the
// bench process; false when the child did not report.
bool inChild(const std::function<void(ChildFigures&)>& work, ChildFigures& figures)
{
    // The child fills a struct of its own and writes it into the pipe; the parent reads it into
    // figures and then reaps the child.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    // fork copies unwritten stdio buffers as well. Emptying them first keeps the same text from
    // coming out twice should the child flush.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // The child never returns from this branch: it leaves through _exit, which runs no destructors
    // or exit handlers and flushes no stdio, so nothing the parent owns is torn down twice.
    if (child == 0) {
        ::close(pipeEnds[0]);
        ChildFigures own;
        work(own);
        // The struct is far smaller than the size up to which a pipe write stays in one piece, so
        // the parent's single read gets it whole.
        const ssize_t written = ::write(pipeEnds[1], &own, sizeof own);
        ::_exit(written == ssize_t(sizeof own) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own write end by now. Without that, a child that died before
    // writing would leave this read waiting forever; as it is, the read returns 0 and the size
    // test below fails.
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], &figures, sizeof figures)) < 0 && errno == EINTR) {
    }
    ::close(pipeEnds[0]);
    // The child is reaped even after a short read, so it does not stay behind as a zombie.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A whole struct, a normal exit and status 0 are all required; a child killed by a signal
    // fails the second test even if its figures arrived.
    return got == ssize_t(sizeof figures) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A tool run as a child: CPU (user + system) and wall milliseconds; false
// when it did not start or failed.
bool runTool(const QString& program, const QStringList& arguments, StepTime& time, QString& error)
{
    // Owns the encoded strings that argv points into, so it has to live until the spawn call has
    // returned.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    QElapsedTimer wall;
    wall.start();
    pid_t child = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so program must be a path; main gets
    // the one for llc from findExecutable.
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        error = QStringLiteral("cannot start ") + program;
        return false;
    }
    int status = 0;
    struct rusage usage
    {
    };
    // wait4 returns the resource usage of this one child, where getrusage for children would add
    // up every child reaped so far. A wait interrupted by a signal is repeated.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            error = QStringLiteral("lost ") + program;
            return false;
        }
    }
    time.wall = wall.nsecsElapsed() / 1e6;
    // Seconds times 1e3 and microseconds divided by 1e3 both give milliseconds: 2 s and 500000 us
    // make 2000 + 500 = 2500.
    time.cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program + QStringLiteral(" failed");
        return false;
    }
    return true;
}

// An unreadable file and an empty one both give an empty text; loadKernels treats either as an
// error.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The result is always false, so a caller can report and give up in one return statement.
bool fail(const QString& text)
{
    std::printf("ERROR: %s\n", text.toUtf8().constData());
    return false;
}

const char* verdict(bool met)
{
    return met ? "PASS" : "FAIL";
}

// ---- 1 and 2: kernels ----

using IntKernel = std::int64_t (*)(std::int32_t);
using FloatKernel = double (*)(std::int32_t);

// One benchmark function. The name is the symbol looked up in the C object and in the script
// object alike, and the tables below fill the fields by position, so their order counts.
struct Kernel
{
    const char* name;
    const char* work;    // what one run does, for the table
    bool floating;       // returns float64
    std::int32_t arg;    // argument of each call (a seed counts up from it)
    int calls;           // calls per run
    // With arg 1 and 10 calls the seeds run from 1 to 10; without it every call gets the same
    // argument.
    bool seeded;         // arg + call index per call
};

// One run of the kernel in an object: CPU ms and the checksum of its calls
// (float results added, integer results added modulo 2^64).
struct KernelRun
{
    double ms = 0;
    // For a float kernel this is the bit pattern of value, not a sum, so that comparePair can
    // compare both kinds as integers.
    std::int64_t bits = 0;
    double value = 0;
};

// The object must hold kernel.name with the signature that kernel.floating selects, as the entry
// is cast and called directly. loadKernels checks the names beforehand through needFunctions.
KernelRun runKernel(const LoadedObject& object, const Kernel& kernel)
{
    KernelRun run;
    void* entry = object.symbol(kernel.name);
    // Started after the symbol lookup, so only the calls and their summing are timed.
    const double start = cpuMs();
    if (kernel.floating) {
        const auto f = reinterpret_cast<FloatKernel>(entry);
        for (int c = 0; c < kernel.calls; ++c)
            run.value += f(kernel.seeded ? kernel.arg + c : kernel.arg);
        // memcpy reads the double's bytes as an integer without breaking the aliasing rules.
        // Comparing bits makes even a difference in the last place count.
        std::memcpy(&run.bits, &run.value, sizeof run.bits);
    } else {
        const auto f = reinterpret_cast<IntKernel>(entry);
        // Unsigned, because its overflow wraps by definition, while overflow of a signed sum would
        // be undefined.
        std::uint64_t sum = 0;
        for (int c = 0; c < kernel.calls; ++c)
            sum += std::uint64_t(f(kernel.seeded ? kernel.arg + c : kernel.arg));
        run.bits = std::int64_t(sum);
        run.value = double(run.bits);
    }
    run.ms = cpuMs() - start;
    return run;
}

// 17 significant digits are enough to tell any two doubles apart, so float checksums that differ
// also print differently.
QString checksumText(const Kernel& kernel, const KernelRun& run)
{
    return kernel.floating ? QString::number(run.value, 'g', 17) : QString::number(run.bits);
}

struct Pair
{
    // Far above any real time, so the first measured run replaces it through std::min.
    double cMs = 1e300;
    double scriptMs = 1e300;
    // The last run of each side, kept for its checksum; the times to report are cMs and scriptMs.
    KernelRun c;
    KernelRun script;
    bool agree = false;
    // Above 1 the script is slower: 30 ms against 20 ms of C gives 1.5.
    double ratio() const { return scriptMs / cMs; }
};

// Best of runs, the two sides taking turns.
Pair comparePair(const LoadedObject& c, const LoadedObject& script, const Kernel& kernel, int runs)
{
    Pair pair;
    pair.agree = true;
    // Alternating inside each round lets a change in the machine's load hit both sides alike,
    // where one block of runs per side would skew the ratio.
    for (int r = 0; r < runs; ++r) {
        const KernelRun cr = runKernel(c, kernel);
        const KernelRun sr = runKernel(script, kernel);
        // One differing round settles it: later rounds cannot turn the flag back to true.
        pair.agree = pair.agree && cr.bits == sr.bits;
        pair.c = cr;
        pair.script = sr;
        // Each side keeps its own minimum, so the two times of a pair may come from different
        // rounds.
        pair.cMs = std::min(pair.cMs, cr.ms);
        pair.scriptMs = std::min(pair.scriptMs, sr.ms);
    }
    return pair;
}

// Reports the first missing name, so that a gap ends in a message here and not in a call through a
// null pointer in runKernel.
bool needFunctions(const LoadedObject& object, const char* side, const std::vector<const char*>& names)
{
    for (const char* name : names) {
        if (!object.symbol(name))
            return fail(QStringLiteral("%1 object has no function %2").arg(QLatin1String(side), QLatin1String(name)));
    }
    return true;
}

// Compiles the text and loads the object straight from memory. The result stays with the caller,
// which later prints figures from it such as the pass times and the number of instrumented stores.
bool buildScriptObject(ScriptBuilder& builder, const QString& text, const BuildOptions& options, LoadedObject& object,
                       BuildResult& result)
{
    if (!builder.build(text, QStringLiteral("kernels"), options, result))
        return fail(QStringLiteral("kernels.st: ") + result.error);
    QString error;
    if (!object.load(result.object, error))
        return fail(QStringLiteral("kernels.st object: ") + error);
    return true;
}

bool buildCObject(const Settings& settings, LoadedObject& object)
{
    // Unlike the script's object, the C one goes through a file in the scratch folder and is read
    // back for loading.
    const QString objectPath = settings.work + QStringLiteral("/kernels_c.o");
    QProcess clang;
    clang.start(settings.clang, {QStringLiteral("-O2"), QStringLiteral("-fPIE"), QStringLiteral("-c"),
                                 QStringLiteral(NATIVE_BENCH_KERNELS "/kernels.c"), QStringLiteral("-o"), objectPath});
    // waitForFinished returns false when clang did not start or is still running after 120000 ms,
    // two minutes; a compile error shows in the exit code instead.
    if (!clang.waitForFinished(120000) || clang.exitStatus() != QProcess::NormalExit || clang.exitCode() != 0)
        return fail(QStringLiteral("clang-14 on kernels.c: ") + QString::fromLocal8Bit(clang.readAllStandardError()));
    QFile file(objectPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + objectPath);
    QString error;
    if (!object.load(file.readAll(), error))
        return fail(QStringLiteral("kernels.c object: ") + error);
    return true;
}

struct KernelFigures
{
    // In the order of kernelTable. main's summary names the entries by index from a list of its
    // own, so the two orders must match.
    QList<Pair> pairs;
    double geomean = 0;
    double worst = 0;
    // This list and the next hold one entry more than pairs: the bool loop comes last, at index 4.
    QList<double> promoted; // ratio with IrPasses::Mem2Reg
    QList<double> optimised; // ratio with IrPasses::O2
    double boolRatio = 0;
    Pair bools;
    // Holds measured values only when textsRan is true.
    ChildFigures texts;
    int textStatements = 0;
    bool textsRan = false;
    double fieldsOnNs = 0;
    double fieldsOffNs = 0;
    long long touches = 0;
    // Stays at -1 until untargetedSection has both builds to take the counts from.
    int instrumentedOn = -1;
    int instrumentedOff = -1;
};

// lcg and poly get their size as the argument of a single call, while bubblesort and matmul get a
// seed and are called repeatedly.
std::vector<Kernel> kernelTable(bool quick)
{
    // Sizes give some 50 to 150 ms of C per run on a desktop core.
    return {
        {"lcg", quick ? "2M steps" : "50M steps", false, quick ? 2000000 : 50000000, 1, false},
        {"poly", quick ? "1M points" : "20M points", true, quick ? 1000000 : 20000000, 1, false},
        {"bubblesort", quick ? "1 sort" : "10 sorts", false, 1, quick ? 1 : 10, true},
        {"matmul", quick ? "10 products" : "300 products", false, 1, quick ? 10 : 300, true},
    };
}

// kernels.st as the driver builds it and kernels.c, loaded.
struct KernelObjects
{
    QString text;
    // Also used by the later sections for variants of the same script with other options.
    ScriptBuilder builder;
    BuildResult built;
    LoadedObject script;
    LoadedObject c;
};

// Each step prints its own error and the && chain stops at the first failure, so the caller only
// has to pass the false on.
bool loadKernels(const Settings& settings, KernelObjects& objects)
{
    objects.text = readText(QStringLiteral(NATIVE_BENCH_KERNELS "/kernels.st"));
    if (objects.text.isEmpty())
        return fail(QStringLiteral("cannot read kernels.st"));
    // texts and fields are asked of the script alone: no section compares them with a C twin.
    return buildScriptObject(objects.builder, objects.text, BuildOptions(), objects.script, objects.built)
           && buildCObject(settings, objects.c)
           && needFunctions(objects.script, "script",
                            {"lcg", "poly", "bubblesort", "matmul", "bools", "texts", "fields", "textconcat",
                             "textassign", "textcompare", "textlength"})
           && needFunctions(objects.c, "C",
                            {"lcg", "poly", "bubblesort", "matmul", "bools", "textconcat", "textassign", "textcompare",
                             "textlength"});
}

// Kept out of kernelTable, so the bool loop enters neither the geometric mean nor the highest
// ratio, which are judged against targets. Two sections call this and so agree on the size.
Kernel boolKernel(bool quick)
{
    return {"bools", quick ? "2M steps" : "50M steps", false, quick ? 2000000 : 50000000, 1, false};
}

bool kernelSection(const Settings& settings, KernelObjects& objects, KernelFigures& figures)
{
    ScriptBuilder& builder = objects.builder;
    const QString& text = objects.text;
    const LoadedObject& script = objects.script;
    const LoadedObject& c = objects.c;

    const std::vector<Kernel> kernels = kernelTable(settings.quick);
    std::printf("\n1. Generated code against clang-14 -O2 C, best of %d runs (CPU ms, this thread)\n", settings.runs);
    std::printf("   %-11s %-13s %10s %10s %7s  %s\n", "kernel", "work", "C", "script", "ratio", "checksum (both)");
    // The geometric mean is the exponential of the mean logarithm. Ratios of 2 and 0.5 average to
    // 1 this way, where the arithmetic mean would give 1.25.
    double logSum = 0;
    bool agree = true;
    for (const Kernel& kernel : kernels) {
        const Pair pair = comparePair(c, script, kernel, settings.runs);
        figures.pairs << pair;
        logSum += std::log(pair.ratio());
        figures.worst = std::max(figures.worst, pair.ratio());
        std::printf("   %-11s %-13s %10.1f %10.1f %6.2fx  %s%s\n", kernel.name, kernel.work, pair.cMs, pair.scriptMs,
                    pair.ratio(), checksumText(kernel, pair.script).toUtf8().constData(),
                    pair.agree ? "" : (" DIFFERS, C: " + checksumText(kernel, pair.c)).toUtf8().constData());
        // A mismatch is only remembered here, so the rows of all kernels are printed before the
        // section fails.
        agree = agree && pair.agree;
    }
    figures.geomean = std::exp(logSum / double(kernels.size()));
    std::printf("   geometric mean ratio %.2fx (target <= 2.5x): %s\n", figures.geomean, verdict(figures.geomean <= 2.5));
    std::printf("   highest ratio %.2fx (target <= 5x per kernel): %s\n", figures.worst, verdict(figures.worst <= 5));
    if (!agree)
        return fail(QStringLiteral("the script and its C twin disagree"));

    // The same lowering with IR passes ahead of the unchanged driver.
    std::printf("   The same IR with passes ahead of the driver (ratio to C):\n");
    std::printf("   %-11s %10s %10s %10s\n", "kernel", "as built", "+mem2reg", "+O2 IR");
    LoadedObject promoted;
    LoadedObject optimised;
    BuildResult promotedBuild;
    BuildResult optimisedBuild;
    // Both variants start from the default options and change only the passes, so a difference in
    // the ratios comes from the IR passes.
    BuildOptions promote;
    promote.passes = IrPasses::Mem2Reg;
    BuildOptions optimise;
    optimise.passes = IrPasses::O2;
    if (!buildScriptObject(builder, text, promote, promoted, promotedBuild)
        || !buildScriptObject(builder, text, optimise, optimised, optimisedBuild))
        return false;
    const Kernel bools = boolKernel(settings.quick);
    // Measured here and kept in figures.bools; untargetedSection prints and checks it without
    // running it again.
    figures.bools = comparePair(c, script, bools, settings.runs);
    // The bool loop must be appended last: the index test below tells the table's kernels from it
    // by position.
    std::vector<Kernel> diagnosed = kernels;
    diagnosed.push_back(bools);
    for (size_t k = 0; k < diagnosed.size(); ++k) {
        const Kernel& kernel = diagnosed[k];
        // The as-built ratio is not measured again: indexes 0 to 3 come from the table above,
        // index 4 from the bool pair.
        const Pair& pair = k < kernels.size() ? figures.pairs[int(k)] : figures.bools;
        // Each against C runs of its own: the machine's load drifts.
        const Pair p = comparePair(c, promoted, kernel, settings.runs);
        const Pair o = comparePair(c, optimised, kernel, settings.runs);
        figures.promoted << p.ratio();
        figures.optimised << o.ratio();
        // A differing checksum of a variant is shown in its row but does not fail the section,
        // unlike one of the plain build above.
        std::printf("   %-11s %9.2fx %9.2fx %9.2fx%s\n", kernel.name, pair.ratio(), p.ratio(), o.ratio(),
                    p.agree && o.agree ? "" : "  (checksum differs)");
    }
    std::printf("   (mem2reg took %.1f ms, the O2 pipeline %.1f ms of CPU for kernels.st)\n", promotedBuild.passes.cpu,
                optimisedBuild.passes.cpu);
    return true;
}

// ---- 2: texts ----

// Statement cost of the text work against its C twins (target: within 3x), and the peak RSS of
// the concatenation loop after 10^4 and 10^6 statements, each in a fresh child (target: the
// longer run at most 16 MB above the shorter).
bool textSection(const Settings& settings, KernelObjects& objects)
{
    // The argument of a text kernel is its number of statements, by which the costs below are
    // divided. Comparison and length run four times as many as the other two.
    const int n = settings.quick ? 20000 : 1000000;
    const Kernel kernels[] = {
        {"textconcat", "s := s + 'ab' + i", false, n, 1, false},
        {"textassign", "s := <200 chars>", false, n, 1, false},
        {"textcompare", "s = t (46 chars)", false, 4 * n, 1, false},
        {"textlength", "len(s) (200 chars)", false, 4 * n, 1, false},
    };
    std::printf("   texts against C (snprintf, memcpy, strlen, strcmp), best of %d runs:\n", settings.runs);
    std::printf("   %-12s %-20s %10s %10s %8s %8s %7s\n", "kernel", "statement", "statements", "C us", "script us",
                "", "ratio");
    bool agree = true;
    double worst = 0;
    for (const Kernel& kernel : kernels) {
        const Pair pair = comparePair(objects.c, objects.script, kernel, settings.runs);
        // Milliseconds times 1e3 are microseconds: 50 ms over 1000000 statements is 0.05 us each.
        const double perC = pair.cMs * 1e3 / kernel.arg;
        const double perScript = pair.scriptMs * 1e3 / kernel.arg;
        worst = std::max(worst, pair.ratio());
        std::printf("   %-12s %-20s %10d %10.4f %9.4f %8s %6.2fx%s\n", kernel.name, kernel.work, kernel.arg, perC,
                    perScript, "", pair.ratio(), pair.agree ? "" : "  (checksum DIFFERS from C)");
        agree = agree && pair.agree;
    }
    std::printf("   highest ratio %.2fx (target <= 3x per statement): %s\n", worst, verdict(worst <= 3));
    if (!agree)
        return fail(QStringLiteral("texts: the script and its C twin disagree"));

    std::printf("   peak RSS of \"s := s + 'ab' + i\" (s restarted every 100), fresh child each:\n");
    // The first size is the same in both modes, as the closing line names 10^4 as its base; only
    // the longer run shrinks with --quick.
    const int sizes[] = {10000, settings.quick ? 100000 : 1000000};
    long growth[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const Kernel concat{"textconcat", "", false, sizes[k], 1, false};
        ChildFigures figures;
        // fork gives the child a copy of the loaded object, so it can call the kernel at once.
        // Each size gets its own child, so the memory of the first run cannot count in the second.
        const bool ran = inChild(
            [&](ChildFigures& own) {
                // The order is needed: lower the peak, note the current RSS, run, then read the
                // peak. A later reset would lose the peak the run reached.
                own.peakReset = resetPeakRss();
                own.rssBeforeKb = statusKiB("VmRSS");
                const KernelRun run = runKernel(objects.script, concat);
                own.cpuMs = run.ms;
                own.checksum = run.bits;
                own.peakKb = statusKiB("VmHWM");
            },
            figures);
        if (!ran)
            return fail(QStringLiteral("texts: the child run failed"));
        // The child starts with the memory it inherits from the bench, so only the rise above that
        // belongs to the loop.
        growth[k] = figures.peakKb - figures.rssBeforeKb;
        std::printf("   %9d statements: %.1f ms, peak RSS +%.1f MB%s\n", sizes[k], figures.cpuMs, mb(growth[k]),
                    figures.peakReset ? "" : " (peak not reset: process peak)");
    }
    // Both values are in kB, so 16 MB is 16 * 1024. Memory kept per statement would show here: 100
    // bytes each over the 990000 extra statements of a full run come to about 94 MB.
    std::printf("   %d statements against 10^4: %+.1f MB (target <= 16 MB): %s\n", sizes[1], mb(growth[1] - growth[0]),
                verdict(growth[1] - growth[0] <= 16 * 1024));
    return true;
}

// The text kernels built for arm64 (scriptfe native, the cross C compiler, the C stub runtime) and
// run under qemu-aarch64: the same figures; skipped when a tool is missing.
void textSectionArm64(const Settings& settings)
{
#ifdef SCRIPTFE_PATH
    // Nothing in this section fails the bench: a missing tool or a failed step prints a line and
    // returns, and the caller goes on.
    const QString sysroot = QStringLiteral("/usr/aarch64-linux-gnu");
    QStringList missing;
    // All missing items are gathered before giving up, so one message names everything there is to
    // install.
    for (const char* tool : {"aarch64-linux-gnu-gcc", "qemu-aarch64", "llvm-objcopy-14"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    }
    if (!QFileInfo(sysroot).isDir())
        missing << sysroot;
    if (!missing.isEmpty()) {
        std::printf("   arm64 under qemu-aarch64: skipped, not installed: %s\n", missing.join(", ").toUtf8().constData());
        return;
    }
    const QString folder = settings.work + QStringLiteral("/arm64");
    QDir().mkpath(folder);
    // Runs one tool to its end, for at most 600000 ms, ten minutes. When out is not null it
    // receives the standard output even after a failure; of the error output the first 400 bytes
    // are printed.
    auto run = [](const QString& program, const QStringList& arguments, QByteArray* out) {
        QProcess process;
        process.start(program, arguments);
        const bool done = process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
                          && process.exitCode() == 0;
        if (out)
            *out = process.readAllStandardOutput();
        if (!done)
            std::printf("   arm64: %s failed: %s\n", program.toUtf8().constData(),
                        process.readAllStandardError().left(400).constData());
        return done;
    };
    const QString kernels = QStringLiteral(NATIVE_BENCH_KERNELS);
    const QString object = folder + QStringLiteral("/kernels_st.o");
    const QString cObject = folder + QStringLiteral("/kernels_c.o");
    const QString driver = folder + QStringLiteral("/texts_driver");
    // Macros such as -Dlcg=c_lcg rename the C twins as they are compiled. Script and C functions
    // can then be linked into one program without clashing, under the c_ names that the driver
    // declares.
    QStringList prefixed;
    for (const char* name : {"lcg", "poly", "bubblesort", "matmul", "bools", "textconcat", "textassign", "textcompare",
                             "textlength"})
        prefixed << QStringLiteral("-D%1=c_%1").arg(QLatin1String(name));
    // Each step needs the output of the one before, and || stops at the first failure. The
    // script's main is renamed because the driver brings its own, and abs, log and trunc are
    // renamed so that they bind to the stub runtime's functions and not to those of the C library.
    if (!run(QStringLiteral(SCRIPTFE_PATH),
             {"native", kernels + "/kernels.st", "--arch", "arm64", "--project", folder + "/project", "--keep-object",
              object},
             nullptr)
        || !run("llvm-objcopy-14",
                {"--redefine-sym", "abs=stubrt_abs", "--redefine-sym", "log=stubrt_log", "--redefine-sym",
                 "trunc=stubrt_trunc", "--redefine-sym", "main=kernels_main_body", object},
                nullptr)
        || !run("aarch64-linux-gnu-gcc", QStringList{"-O2", "-c", kernels + "/kernels.c", "-o", cObject} + prefixed,
                nullptr)
        || !run("aarch64-linux-gnu-gcc",
                {"-O2", "-no-pie", "-fno-pie", "-w", "-o", driver, kernels + "/texts_driver.c", cObject,
                 QStringLiteral(NATIVE_BENCH_STUB_SOURCE), object, "-lm"},
                nullptr))
        return;
    // -L tells qemu where to look for the arm64 dynamic loader and libraries, which the host's own
    // folders do not hold.
    const QStringList qemu{"-L", sysroot, driver};
    const int n = settings.quick ? 20000 : 1000000;
    QByteArray out;
    // n is the count for concatenation and assignment; the driver itself multiplies it by 4 for
    // comparison and length, as textSection does.
    if (!run("qemu-aarch64", qemu + QStringList{"compare", QString::number(settings.runs), QString::number(n)}, &out))
        return;
    std::printf("   arm64 under qemu-aarch64, best of %d runs (process CPU, emulated):\n", settings.runs);
    std::printf("   %-12s %10s %10s %9s %8s %7s\n", "kernel", "statements", "C us", "script us", "", "ratio");
    double worst = 0;
    // A row has five fields: name, statements, C ns, script ns and the agree flag. The empty piece
    // after the last newline has only one and is skipped.
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 5)
            continue;
        const double statements = f[1].toDouble();
        // Both fields are totals over the same number of statements, so their quotient is already
        // the ratio per statement.
        const double ratio = f[3].toDouble() / f[2].toDouble();
        worst = std::max(worst, ratio);
        // Nanoseconds divided by 1e3 and by the count give microseconds per statement: 4000000 ns
        // over 20000 statements is 0.2 us.
        std::printf("   %-12s %10d %10.4f %9.4f %8s %6.2fx%s\n", f[0].constData(), int(statements),
                    f[2].toDouble() / 1e3 / statements, f[3].toDouble() / 1e3 / statements, "", ratio,
                    f[4] == "1" ? "" : "  (checksum DIFFERS from C)");
    }
    std::printf("   highest ratio %.2fx (target <= 3x per statement): %s\n", worst, verdict(worst <= 3));
    long peak[2] = {0, 0};
    const int sizes[] = {10000, settings.quick ? 100000 : 1000000};
    for (int k = 0; k < 2; ++k) {
        // Every size starts a new qemu process, so the peak of the short run cannot carry over
        // into the long one.
        if (!run("qemu-aarch64", qemu + QStringList{"rss", QString::number(sizes[k])}, &out))
            return;
        // The driver prints "rss", the peak in kB and a checksum; field 1 is the peak. A missing
        // field would read as 0.
        peak[k] = out.split(' ').value(1).toLong();
        std::printf("   %9d statements: peak RSS %.1f MB (qemu and the program)\n", sizes[k], mb(peak[k]));
    }
    // The peaks include the emulator itself. Subtracting one from the other takes out what both
    // runs have in common.
    std::printf("   %d statements against 10^4: %+.1f MB (target <= 16 MB): %s\n", sizes[1], mb(peak[1] - peak[0]),
                verdict(peak[1] - peak[0] <= 16 * 1024));
#else
    (void)settings;
#endif
}

// ---- 2 ----

bool untargetedSection(const Settings& settings, KernelObjects& objects, KernelFigures& figures)
{
    const LoadedObject& script = objects.script;
    const Kernel bools = boolKernel(settings.quick);
    std::printf("\n2. Without target, best of %d runs\n", settings.runs);
    // These are the figures kernelSection has already taken, so that section must have run first.
    figures.boolRatio = figures.bools.ratio();
    std::printf("   bool-heavy loop, %s: C %.1f ms, script %.1f ms, ratio %.2fx, checksum %s%s\n", bools.work,
                figures.bools.cMs, figures.bools.scriptMs, figures.boolRatio,
                checksumText(bools, figures.bools.script).toUtf8().constData(),
                figures.bools.agree ? "" : " DIFFERS from C");
    if (!figures.bools.agree)
        return fail(QStringLiteral("bools: the script and its C twin disagree"));

    const Kernel texts{"texts", "", false, settings.quick ? 2000 : 10000, 1, false};
    figures.textStatements = texts.arg;
    auto textRun = [&](ChildFigures& own) {
        own.peakReset = resetPeakRss();
        own.rssBeforeKb = statusKiB("VmRSS");
        const KernelRun run = runKernel(script, texts);
        own.cpuMs = run.ms;
        own.checksum = run.bits;
        own.peakKb = statusKiB("VmHWM");
    };
    // A failed child does not end the section: a line is printed here, and main leaves the row out
    // of its summary.
    figures.textsRan = inChild(textRun, figures.texts);
    if (figures.textsRan) {
        std::printf("   text concatenation, %d x \"s := s + 'ab' + i\" (s restarted past 1000 characters): %.1f ms, "
                    "%.2f us per statement, peak RSS +%.1f MB%s, checksum %lld\n"
                    "      (one text per statement, given back at its end; the stub reserves 64 KiB per text)\n",
                    texts.arg, figures.texts.cpuMs, figures.texts.cpuMs * 1e3 / texts.arg,
                    mb(figures.texts.peakKb - figures.texts.rssBeforeKb),
                    figures.texts.peakReset ? "" : " (peak not reset: process peak)",
                    static_cast<long long>(figures.texts.checksum));
    } else {
        std::printf("   text concatenation: the child run failed\n");
    }

    if (!textSection(settings, objects))
        return false;
    textSectionArm64(settings);

    // The method's three field stores go through self: instrumented.
    const Kernel fields{"fields", "", false, settings.quick ? 2000000 : 50000000, 1, false};
    LoadedObject untouched;
    BuildResult untouchedBuild;
    // The second build differs from the loaded one in this option alone, so the gap between their
    // times is the cost of the instrumentation.
    BuildOptions noTouch;
    noTouch.tagTouch = false;
    if (!buildScriptObject(objects.builder, objects.text, noTouch, untouched, untouchedBuild))
        return false;
    figures.instrumentedOn = objects.built.instrumented;
    figures.instrumentedOff = untouchedBuild.instrumented;
    KernelRun once;
    KernelRun plain;
    {
        // The stub records the creation of every class local on stdout.
        FdCapture records(stdout);
        // The stub's count is a running total, so it is read before and after exactly one run; the
        // timing rounds below would add their own calls.
        const long long touchesBefore = stub_tag_touch_count();
        once = runKernel(script, fields);
        figures.touches = stub_tag_touch_count() - touchesBefore;
        plain = runKernel(untouched, fields);
        double on = 1e300;
        double off = 1e300;
        // Again the two builds take turns, and each keeps its own minimum.
        for (int r = 0; r < settings.runs; ++r) {
            on = std::min(on, runKernel(script, fields).ms);
            off = std::min(off, runKernel(untouched, fields).ms);
        }
        // Milliseconds times 1e6 are nanoseconds: 100 ms over 50000000 calls is 2 ns per call.
        figures.fieldsOnNs = on * 1e6 / fields.arg;
        figures.fieldsOffNs = off * 1e6 / fields.arg;
    }
    // Printed after the block, as within it the line would go into the capture with the stub's
    // records. The last figure spreads the extra time over the tag_touch calls: 3 ns more per call
    // with three touches each is 1 ns per touch. The std::max keeps a count of zero from dividing.
    std::printf("   method updating 3 fields, %d calls: with tag_touch %.2f ns per call (%d stores instrumented, "
                "%lld tag_touch calls in one run), without %.2f ns per call (%d instrumented): +%.0f%%, %.2f ns per "
                "tag_touch call%s\n",
                fields.arg, figures.fieldsOnNs, figures.instrumentedOn, figures.touches, figures.fieldsOffNs,
                figures.instrumentedOff, (figures.fieldsOnNs / figures.fieldsOffNs - 1) * 100,
                (figures.fieldsOnNs - figures.fieldsOffNs) * fields.arg / std::max(1LL, figures.touches),
                once.bits == plain.bits ? "" : " (checksums differ)");
    // fail() runs only when the checksums differ, and its false is then the section's result.
    return once.bits == plain.bits || fail(QStringLiteral("fields: the two builds disagree"));
}

// ---- 3: compile time ----

// One statement per line, five kinds in turn.
QString statementLine(int n)
{
    // The lines use a, x, y, i and f, so the surrounding routine or program has to declare all
    // five.
    switch (n % 5) {
    case 0:
        // The constant changes with n so that the lines are not all alike: n = 10 gives x := x + a
        // * 11 - 7.
        return QStringLiteral("x := x + a * %1 - 7;\n").arg(n % 97 + 1);
    case 1:
        return QStringLiteral("IF x > %1 THEN x := x - %1; END_IF;\n").arg(1000 + n % 13);
    case 2:
        // n % 11 + 2 lies between 2 and 12, so the divisor is never zero.
        return QStringLiteral("y := y + x mod %1;\n").arg(n % 11 + 2);
    case 3:
        return QStringLiteral("f := f * 0.5 + x;\n");
    default:
        return QStringLiteral("FOR i := 1 TO 3 DO y := y + i; END_FOR;\n");
    }
}

// Also the stride of the statement numbers: routine r starts at statement r * 200, so the
// numbering runs on from one routine to the next.
const int kRoutineStatements = 200;

// About lines lines: routines of 200 statements called from the main body,
// or every statement in the main body.
QString generatedScript(int lines, bool routines)
{
    QString text;
    int written = 0;
    // Counts newlines and not calls, since one piece may hold several lines; the loop that fills a
    // single main body stops by this count.
    auto add = [&](const QString& line) {
        text += line;
        written += int(line.count(QLatin1Char('\n')));
    };
    const QString locals = QStringLiteral("VAR\n  x : int32;\n  y : int32;\n  i : int32;\n  f : float64;\nEND_VAR\n");
    if (routines) {
        const int perRoutine = kRoutineStatements + 12;
        // For 1000 lines this is 994 / 213 = 4 routines. Each takes 213 lines and one call in the
        // main body, and the program's frame takes 5, so the text has 4 * 214 + 5 = 861 lines. A
        // small size still gets one routine.
        const int count = std::max(1, (lines - 6) / (perRoutine + 1));
        for (int r = 0; r < count; ++r) {
            add(QStringLiteral("FUNCTION F%1 : int32\nVAR_INPUT\n  a : int32;\nEND_VAR\n").arg(r) + locals);
            add(QStringLiteral("x := a;\n"));
            for (int s = 0; s < kRoutineStatements; ++s)
                add(statementLine(r * kRoutineStatements + s));
            add(QStringLiteral("Result := x + y;\nEND_FUNCTION\n"));
        }
        add(QStringLiteral("PROGRAM Main\nVAR\n  r : int32;\nEND_VAR\n"));
        for (int r = 0; r < count; ++r)
            add(QStringLiteral("r := r + F%1(r);\n").arg(r));
        add(QStringLiteral("END_PROGRAM\n"));
        return text;
    }
    add(QStringLiteral("PROGRAM Main\nVAR\n  a : int32;\n  x : int32;\n  y : int32;\n  i : int32;\n  f : float64;\n"
                       "END_VAR\na := 3;\n"));
    // Stops one line short to leave room for END_PROGRAM. For 1000 lines, the 9 lines above are
    // followed by 990 statements and the closing line.
    for (int s = 0; written < lines - 1; ++s)
        add(statementLine(s));
    add(QStringLiteral("END_PROGRAM\n"));
    return text;
}

struct CompileFigures
{
    int lines = 0;
    bool routines = false;
    BuildResult best; // fastest driver run
    // Starts above any real time, so the first llc run is always taken.
    StepTime llc{1e300, 1e300};
    // Compares CPU time, not wall time; the fastest run of each side may come from different
    // rounds.
    double ratio() const { return best.driver.cpu / llc.cpu; }
};

// Small builds vary most on a busy machine; a 50k-line one takes minutes.
int compileRuns(const Settings& settings, int lines)
{
    // A number given with --runs wins over the choice by size, even for the largest scripts.
    if (settings.runsGiven)
        return settings.compileRuns;
    if (lines >= 50000)
        return 1;
    // 1000 lines get 9 runs, or 3 with --quick; 10000 lines get 3 either way.
    return lines <= 2000 ? (settings.quick ? 3 : 9) : 3;
}

// One size and shape, best of runs, in this process.
bool measureCompile(const Settings& settings, int lines, bool routines, int runs, CompileFigures& figures)
{
    ScriptBuilder builder;
    figures.routines = routines;
    const QString text = generatedScript(lines, routines);
    figures.lines = int(text.count(QLatin1Char('\n')));
    const QString listing = settings.work + QStringLiteral("/generated.ll");
    // Makes the first build win the comparison below, whatever it took.
    figures.best.driver.cpu = 1e300;
    for (int r = 0; r < runs; ++r) {
        BuildOptions options;
        // Asks for a separate timing of the document build, which compileSection subtracts to get
        // its codegen column.
        options.timeDocument = true;
        // One listing is enough, as the text is the same in every round; llc reads that file each
        // time.
        if (r == 0)
            options.listingPath = listing;
        BuildResult result;
        if (!builder.build(text, QStringLiteral("generated"), options, result))
            return fail(QStringLiteral("%1-line script: %2").arg(figures.lines).arg(result.error));
        // The whole result is taken along with the fastest driver time, so parse, lower and
        // document belong to that same run and are not minima of their own.
        if (result.driver.cpu < figures.best.driver.cpu)
            figures.best = result;
        StepTime llc;
        QString error;
        // llc compiles the listing of the module just built, so both sides work on the same IR.
        const QStringList arguments{QStringLiteral("-O2"),
                                    QStringLiteral("-filetype=obj"),
                                    QStringLiteral("-mtriple=x86_64-unknown-linux-gnu"),
                                    QStringLiteral("-code-model=large"),
                                    QStringLiteral("-relocation-model=static"),
                                    listing,
                                    QStringLiteral("-o"),
                                    settings.work + QStringLiteral("/generated_llc.o")};
        if (!runTool(settings.llc, arguments, llc, error))
            return fail(error);
        if (llc.cpu < figures.llc.cpu)
            figures.llc = llc;
    }
    return true;
}

// The figures line a case process prints, and its reading.
QByteArray caseLine(const CompileFigures& f)
{
    // The word "case" and nine values, separated by spaces. readCaseLine takes them by position,
    // so the two must change together. Times keep six significant digits: 12345.678 is sent as
    // 12345.7.
    const BuildResult& b = f.best;
    return QStringLiteral("case %1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(f.lines)
        .arg(b.parse.cpu)
        .arg(b.lower.cpu)
        .arg(b.driver.cpu)
        .arg(b.document.cpu)
        .arg(f.llc.cpu)
        .arg(b.driverRemarks)
        .arg(b.builderLines)
        .arg(b.instrumented)
        .toUtf8();
}

bool readCaseLine(const QByteArray& output, CompileFigures& f)
{
    // Takes the first line that starts with "case" and has ten fields, so anything else on the
    // child's standard output is passed over.
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> v = line.split(' ');
        if (v.size() != 10 || v[0] != "case")
            continue;
        // The shape is not part of the line, so the caller has to set routines itself; the wall
        // times are not sent either.
        f.lines = v[1].toInt();
        f.best.parse.cpu = v[2].toDouble();
        f.best.lower.cpu = v[3].toDouble();
        f.best.driver.cpu = v[4].toDouble();
        f.best.document.cpu = v[5].toDouble();
        f.llc.cpu = v[6].toDouble();
        f.best.driverRemarks = v[7].toInt();
        f.best.builderLines = v[8].toInt();
        f.best.instrumented = v[9].toInt();
        return true;
    }
    return false;
}

// Every case in a fresh process of this program, as llc-14 gets one: after
// a large build the heap left behind slows the next one's codegen.
bool compileSection(const Settings& settings, QList<CompileFigures>& all)
{
    std::printf("\n3. Compile time, best of the runs, each size and shape in a fresh process (CPU ms; llc-14 as a\n"
                "   child: user + system)\n");
    std::printf("   %-22s %8s %8s %9s %9s %9s %9s %8s %6s %4s\n", "script", "parse", "lower", "emitMod", "codegen",
                "DOF build", "llc-14", "ratio", "", "runs");
    for (const int lines : settings.lines) {
        for (const bool routines : {true, false}) {
            const int runs = compileRuns(settings, lines);
            QProcess child;
            // The child's errors go straight to the bench's own stderr, while its standard output
            // is kept for readCaseLine.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The path of the running program is absolute, so it still holds after main has
            // changed the current folder. The child makes a scratch folder of its own and looks up
            // the tools itself.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--compile-case"),
                         QStringLiteral("%1,%2,%3").arg(lines).arg(routines ? "routines" : "main").arg(runs)});
            CompileFigures figures;
            figures.routines = routines;
            // -1 waits without a limit, as QProcess would otherwise give up after 30 seconds and
            // the largest builds take longer.
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
                || !readCaseLine(child.readAllStandardOutput(), figures))
                return fail(QStringLiteral("the compile-time run of %1 lines failed").arg(lines));
            const BuildResult& b = figures.best;
            const QString name = QStringLiteral("%1 lines, %2").arg(figures.lines).arg(routines ? "routines" : "main body");
            std::printf("   %-22s %8.1f %8.1f %9.1f %9.1f %9.1f %9.1f %7.2fx %6s %4d\n", name.toUtf8().constData(),
                        b.parse.cpu, b.lower.cpu, b.driver.cpu, b.driver.cpu - b.document.cpu, b.document.cpu,
                        figures.llc.cpu, figures.ratio(), verdict(figures.ratio() <= 1.3), runs);
            // Shows each row as soon as it is measured, also when the output goes into a file or a
            // pipe.
            std::fflush(stdout);
            all << figures;
        }
    }
    // Maxima over all cases and not sums, since the text below speaks of lines per build.
    int remarks = 0;
    int builderLines = 0;
    for (const CompileFigures& f : all) {
        remarks = std::max(remarks, f.best.driverRemarks);
        builderLines = std::max(builderLines, f.best.builderLines);
    }
    std::printf("   emitModule wrote up to %d lines per build to stdout (module builder) and %d \"remark:\" lines to\n"
                "   stderr (captured, not shown; their time is part of emitModule).\n", builderLines, remarks);
    std::printf("   emitModule = verify, tag_touch instrumentation, codegen and the DOF build; codegen = emitModule - DOF\n"
                "   build, which is timed as a second DOFBuilder::build of the same object. Target: emitModule <= 1.3x\n"
                "   llc-14 -O2 -filetype=obj -code-model=large -relocation-model=static on the IR listing.\n");
    return true;
}

// --compile-case LINES,routines|main,RUNS: one case, its figures on stdout.
int compileCase(const Settings& settings, const QString& spec)
{
    // Returns the exit status of the process: 2 for a malformed spec, 1 for a failed build, 0 with
    // the figures printed.
    const QStringList parts = spec.split(QLatin1Char(','));
    // toInt gives 0 for text that is no number, so such a part fails the same range tests.
    if (parts.size() != 3 || parts[0].toInt() < 100 || parts[2].toInt() < 1)
        return 2;
    CompileFigures figures;
    // Any shape other than "routines" is measured as one main body.
    if (!measureCompile(settings, parts[0].toInt(), parts[1] == QLatin1String("routines"), parts[2].toInt(), figures))
        return 1;
    std::printf("%s\n", caseLine(figures).constData());
    return 0;
}

// ---- 4: RSS over repeated compiles ----

struct RssFigures
{
    int compiles = 0;
    long firstKb = 0;
    long tenthKb = 0;
    long lastKb = 0;
    // Counted from the first compile, so what a process allocates once for its first build does
    // not appear as growth.
    double growthMb() const { return mb(lastKb - firstKb); }
};

bool rssSection(const Settings& settings, RssFigures& figures)
{
    const QString text = readText(QStringLiteral(NATIVE_BENCH_KERNELS "/kernels.st"));
    // A single builder serves all compiles, so whatever it kept from each of them would add up in
    // the RSS.
    ScriptBuilder builder;
    figures.compiles = settings.compiles;
    for (int i = 1; i <= settings.compiles; ++i) {
        // Lives for one pass only, so finished objects do not pile up in the loop and pass for
        // growth.
        BuildResult result;
        if (!builder.build(text, QStringLiteral("kernels"), BuildOptions(), result))
            return fail(QStringLiteral("kernels.st, compile %1: %2").arg(i).arg(result.error));
        if (i == 1)
            figures.firstKb = statusKiB("VmRSS");
        // With fewer than ten compiles this is the last one: for 5 it reads the RSS after the
        // fifth.
        if (i == std::min(10, settings.compiles))
            figures.tenthKb = statusKiB("VmRSS");
    }
    figures.lastKb = statusKiB("VmRSS");
    std::printf("\n4. (run before 3, while the heap is small) RSS over %d compiles of kernels.st (compileProgram, emitModule, releaseModule; one generator)\n",
                figures.compiles);
    // A verdict needs at least 100 compiles, so the 20 of --quick print the growth without judging
    // it.
    std::printf("   after the first %.1f MB, after the %dth %.1f MB, after the last %.1f MB: growth %.2f MB "
                "(target <= 5 MB after 100): %s\n",
                mb(figures.firstKb), std::min(10, settings.compiles), mb(figures.tenthKb), mb(figures.lastKb),
                figures.growthMb(), figures.compiles >= 100 ? verdict(figures.growthMb() <= 5) : "not judged (fewer than 100)");
    return true;
}

bool parseSettings(const QStringList& args, Settings& settings)
{
    settings.quick = args.contains(QStringLiteral("--quick"));
    // The small defaults are set before the options are read, so an explicit option still wins:
    // --quick --runs 3 makes 3 runs.
    if (settings.quick) {
        settings.runs = 1;
        settings.compiles = 20;
        settings.lines = {1000};
    }
    settings.runsGiven = args.contains(QStringLiteral("--runs"));
    settings.runs = countOption(args, "runs", settings.runs);
    // Reads the same --runs option a second time, because its fallback differs from that of the
    // kernel runs.
    settings.compileRuns = countOption(args, "runs", settings.compileRuns);
    settings.compiles = countOption(args, "compiles", settings.compiles);
    settings.compileCase = textOption(args, "compile-case");
    const QString lines = textOption(args, "lines");
    if (!lines.isNull()) {
        settings.lines.clear();
        for (const QString& n : lines.split(QLatin1Char(','))) {
            // Also refuses text that is no number, which toInt turns into 0.
            if (n.toInt() < 100)
                return false;
            settings.lines << n.toInt();
        }
    }
    // A second pass, only to refuse unknown words. It starts after the program's name and steps
    // over the word that follows an option with a value.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool valued = a == QLatin1String("--runs") || a == QLatin1String("--lines")
                            || a == QLatin1String("--compiles") || a == QLatin1String("--compile-case");
        if (valued)
            ++i;
        else if (a != QLatin1String("--quick"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before app.arguments() and before applicationFilePath(), with which compileSection
    // starts its children.
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!parseSettings(app.arguments(), settings)) {
        std::fputs("usage: native_codegen_bench [--quick] [--runs R] [--lines N[,N...] (each >= 100)] [--compiles N]\n",
                   stderr);
        return 2;
    }
    // Removes the folder when main returns, so it is declared here to outlast every section that
    // writes there.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fputs("native_codegen_bench: no scratch folder\n", stderr);
        return 1;
    }
    settings.work = work.path();
    // The driver may leave its object file in the current folder.
    QDir::setCurrent(settings.work);
    settings.clang = QStandardPaths::findExecutable(QStringLiteral("clang-14"));
    settings.llc = QStandardPaths::findExecutable(QStringLiteral("llc-14"));
    if (settings.clang.isEmpty() || settings.llc.isEmpty()) {
        std::printf("ERROR: clang-14 and llc-14 are needed (packages clang-14, llvm-14)\n");
        return 1;
    }
    // A case process leaves here, after the same setup as a full run but before the banner and the
    // sections.
    if (!settings.compileCase.isEmpty())
        return compileCase(settings, settings.compileCase);
    std::printf("native_codegen_bench%s: x86-64, in process; script objects from CodeGeneratorLLVM::emitModule\n",
                settings.quick ? " --quick" : "");

    KernelFigures kernels;
    RssFigures rss;
    QList<CompileFigures> compiles;
    bool ran = false;
    {
        // The inner block destroys the loaded objects and their builder before the RSS section
        // takes its first reading.
        KernelObjects objects;
        ran = loadKernels(settings, objects) && kernelSection(settings, objects, kernels)
              && untargetedSection(settings, objects, kernels);
    }
    // The RSS section goes first, while the heap is still small; after a failure neither of the
    // two runs.
    ran = ran && rssSection(settings, rss) && compileSection(settings, compiles);
    if (!ran)
        return 1;

    std::printf("\nSummary%s\n", settings.quick ? " (quick run: small sizes, few runs)" : "");
    // Must list the kernels in the order of kernelTable, as the loop below pairs names and figures
    // by index.
    const char* names[] = {"lcg", "poly", "bubblesort", "matmul"};
    for (int k = 0; k < kernels.pairs.size(); ++k)
        std::printf("   %-40s %6.2fx  (+mem2reg %.2fx, +O2 IR %.2fx)\n",
                    (QStringLiteral("time ratio to C, ") + QLatin1String(names[k])).toUtf8().constData(),
                    kernels.pairs[k].ratio(), kernels.promoted.value(k), kernels.optimised.value(k));
    std::printf("   %-40s %6.2fx  target <= 2.5x  %s\n", "geometric mean", kernels.geomean,
                verdict(kernels.geomean <= 2.5));
    std::printf("   %-40s %6.2fx  target <= 5x    %s\n", "highest kernel ratio", kernels.worst,
                verdict(kernels.worst <= 5));
    // Index 4 is the bool loop, which kernelSection appends after the four kernels of the table.
    std::printf("   %-40s %6.2fx  (+mem2reg %.2fx, +O2 IR %.2fx)\n", "bool-heavy loop, time ratio to C", kernels.boolRatio,
                kernels.promoted.value(4), kernels.optimised.value(4));
    if (kernels.textsRan)
        std::printf("   %-40s %6.2f us, peak RSS +%.1f MB\n", "text concatenation per statement",
                    kernels.texts.cpuMs * 1e3 / kernels.textStatements,
                    mb(kernels.texts.peakKb - kernels.texts.rssBeforeKb));
    std::printf("   %-40s %6.2f ns with tag_touch, %.2f ns without\n", "method updating 3 fields, per call",
                kernels.fieldsOnNs, kernels.fieldsOffNs);
    for (const CompileFigures& c : compiles)
        std::printf("   %-40s %6.2fx  target <= 1.3x  %s  (lower %.0f ms, emitModule %.0f ms, DOF %.0f ms, llc %.0f ms)\n",
                    QStringLiteral("emitModule/llc, %1 lines %2")
                        .arg(c.lines)
                        .arg(c.routines ? "routines" : "main")
                        .toUtf8()
                        .constData(),
                    c.ratio(), verdict(c.ratio() <= 1.3), c.best.lower.cpu, c.best.driver.cpu, c.best.document.cpu,
                    c.llc.cpu);
    std::printf("   %-40s %6.2f MB target <= 5 MB   %s\n",
                QStringLiteral("RSS growth over %1 compiles").arg(rss.compiles).toUtf8().constData(), rss.growthMb(),
                rss.compiles >= 100 ? verdict(rss.growthMb() <= 5) : "not judged");
    return 0;
}
