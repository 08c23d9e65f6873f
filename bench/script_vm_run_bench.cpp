// Runs six kernels as ST programs on the script VM and as Lua twins under
// lua5.4 and luajit -joff, all on one core: an int64 accumulate loop, a
// float64 loop with a multiply, a bubble sort of an int64 array, recursive
// fib(27), a Sin loop and string concatenation. Each side prints the kernel's
// result (compared) and its best CPU time of the kernel alone; the table
// gives the ratios, VM instructions per second and allocations per 10^6
// steps of a run whose stack has grown. Then the int64 kernel again with 100
// breakpoints at indexes the run never reaches and a step budget.
//
//   script_vm_run_bench [--scale F] [--runs 3] [--no-lua]
//
// Kernel sizes are multiplied by F (default 1). Exit code 1 when a result
// differs or a target is missed: over the first five kernels the geometric
// mean of VM / lua5.4 at most 1.0 with no kernel above 2.0, the geometric
// mean of VM / luajit -joff at most 3.0, breakpoints and budget at most 1.3x
// a plain run.
#include "BenchClock.h"
#include "BenchOptions.h"

#include "ScriptVm.h"
#include "VmPrograms.h"
#include "vm/HostFunctions.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Every allocation of the process passes through malloc; counted while a
// measured run is on.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long long> allocations{0};
} // namespace

extern "C" void* malloc(size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace {

struct Kernel
{
    const char* name;
    long long size;
};

// Sizes at which lua5.4 takes about a quarter of a second here.
const Kernel kKernels[] = {
    {"int_accumulate", 7500000}, {"float_multiply", 10000000}, {"bubble_sort", 2500},
    {"fib_recursive", 10},       {"sin_loop", 3000000},        {"string_concat", 1250000},
};
const int kTargetKernels = 5; // string concatenation is reported, not held to a target

const QString kKernelDir = QStringLiteral(SCADA_SOURCE_DIR "/bench/script_vm_run/");

struct VmTiming
{
    bool ok = false;
    QString result;
    double bestMs = 0;
    qint64 steps = 0;
    double allocationsPerMillion = 0;
};

// A compiled, linked kernel on its own VM.
class KernelVm
{
public:
    bool prepare(const QString& name, long long size)
    {
        QFile file(kKernelDir + name + QStringLiteral(".st"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return false;
        }
        QByteArray script = file.readAll();
        script.replace("@N@", QByteArray::number(size));
        QStringList messages;
        if (!VmPrograms::compileScript(script, vm, messages)) {
            std::fprintf(stderr, "%s does not compile:\n%s\n", qPrintable(name), qPrintable(messages.join('\n')));
            return false;
        }
        registerStandardFunctions(&vm);
        vm.packExternals(hostValues);
        errorStream.setString(&errors);
        vm.errorStream = &errorStream;
        if (!vm.linkExternals()) {
            errorStream.flush();
            std::fprintf(stderr, "%s does not link:\n%s\n", qPrintable(name), qPrintable(errors));
            return false;
        }
        vm.allocateStatics();
        return true;
    }

    // One whole run; its CPU time in ms, or a negative value when it did not end cleanly.
    double runOnce(QString& output)
    {
        output.clear();
        QTextStream out(&output);
        vm.writeStream = &out;
        vm.runState = 0;
        const double start = cpuMs();
        vm.run();
        const double ms = cpuMs() - start;
        out.flush();
        vm.writeStream = nullptr;
        errorStream.flush();
        if (vm.runState != 0 || !errors.isEmpty()) {
            std::fprintf(stderr, "run did not end cleanly: %s\n", qPrintable(errors));
            return -1;
        }
        return ms;
    }

    ScriptVm vm;

private:
    std::vector<ScriptVariant> hostValues;
    QString errors;
    QTextStream errorStream;
};

VmTiming timeVm(KernelVm& kernel, int runs)
{
    VmTiming timing;
    timing.bestMs = 1e300;
    for (int run = 0; run < runs; ++run) {
        // The first run grows the stack; allocations count from the second on.
        const bool counted = run == std::min(1, runs - 1);
        allocations = 0;
        countAllocations = counted;
        QString output;
        const double ms = kernel.runOnce(output);
        countAllocations = false;
        if (ms < 0)
            return timing;
        timing.bestMs = std::min(timing.bestMs, ms);
        timing.result = output.simplified();
        timing.steps = quint32(kernel.vm.stepCount);
        if (counted)
            timing.allocationsPerMillion = double(allocations) * 1e6 / double(std::max<qint64>(1, timing.steps));
    }
    timing.ok = true;
    return timing;
}

struct LuaTiming
{
    bool ok = false;
    QString result;
    double bestMs = 0;
};

LuaTiming timeLua(const QString& program, const QStringList& options, int cpu, const QString& name,
                  long long size, int runs)
{
    LuaTiming timing;
    QProcess process;
    QStringList arguments{QStringLiteral("-c"), QString::number(cpu), program};
    arguments << options << kKernelDir + QStringLiteral("run_kernel.lua") << kKernelDir + name + QStringLiteral(".lua")
              << QString::number(size) << QString::number(runs);
    process.start(QStringLiteral("taskset"), arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(name),
                     process.readAllStandardError().constData());
        return timing;
    }
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return timing;
    timing.result = lines[0].simplified();
    timing.bestMs = lines[1].toDouble(&timing.ok);
    return timing;
}

double geometricMean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += std::log(v);
    return values.empty() ? 0 : std::exp(sum / double(values.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double scale = textOption(args, "scale", QStringLiteral("1")).toDouble();
    const int runs = countOption(args, "runs", 3);
    const bool withLua = !args.contains(QStringLiteral("--no-lua"));

    // One core for the VM and for the Lua children alike.
    const int cpu = std::max(0, sched_getcpu());
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);

    bool failed = false;
    std::vector<double> luaRatios;
    std::vector<double> jitRatios;
    double worstLuaRatio = 0;
    std::printf("core %d, best of %d runs, CPU time of the kernel in ms\n", cpu, runs);
    std::printf("%-15s %10s %10s %10s %10s %8s %8s %10s %12s\n", "kernel", "size", "VM", "lua5.4", "luajit-joff",
                "VM/lua", "VM/jit", "Minstr/s", "allocs/1e6");
    for (int k = 0; k < int(std::size(kKernels)); ++k) {
        const Kernel& kernel = kKernels[k];
        const QString name = QString::fromLatin1(kernel.name);
        const long long size = std::max(1LL, (long long)std::llround(double(kernel.size) * scale));
        KernelVm vm;
        if (!vm.prepare(name, size))
            return 1;
        const VmTiming v = timeVm(vm, runs);
        if (!v.ok)
            return 1;
        LuaTiming lua;
        LuaTiming jit;
        if (withLua) {
            lua = timeLua(QStringLiteral("lua5.4"), {}, cpu, name, size, runs);
            jit = timeLua(QStringLiteral("luajit"), {QStringLiteral("-joff")}, cpu, name, size, runs);
            for (const LuaTiming* other : {&lua, &jit}) {
                if (!other->ok || other->result != v.result) {
                    std::fprintf(stderr, "%s: VM printed \"%s\", Lua \"%s\"\n", kernel.name, qPrintable(v.result),
                                 qPrintable(other->result));
                    failed = true;
                }
            }
        }
        const double luaRatio = lua.ok && lua.bestMs > 0 ? v.bestMs / lua.bestMs : 0;
        const double jitRatio = jit.ok && jit.bestMs > 0 ? v.bestMs / jit.bestMs : 0;
        if (k < kTargetKernels && luaRatio > 0 && jitRatio > 0) {
            luaRatios.push_back(luaRatio);
            jitRatios.push_back(jitRatio);
            worstLuaRatio = std::max(worstLuaRatio, luaRatio);
        }
        std::printf("%-15s %10lld %10.1f %10.1f %10.1f %8.2f %8.2f %10.1f %12.2f\n", kernel.name, size, v.bestMs,
                    lua.bestMs, jit.bestMs, luaRatio, jitRatio, double(v.steps) / (v.bestMs * 1e3),
                    v.allocationsPerMillion);
        std::fflush(stdout);
    }
    if (withLua && !luaRatios.empty()) {
        const double luaMean = geometricMean(luaRatios);
        const double jitMean = geometricMean(jitRatios);
        std::printf("geometric mean of the first %d: VM/lua5.4 %.2f (target <= 1.0, worst %.2f, target <= 2.0), "
                    "VM/luajit-joff %.2f (target <= 3.0)\n",
                    kTargetKernels, luaMean, worstLuaRatio, jitMean);
        failed = failed || luaMean > 1.0 || worstLuaRatio > 2.0 || jitMean > 3.0;
    }

    // The debugger's setting: breakpoints elsewhere and a budget the run never exhausts.
    const Kernel& kernel = kKernels[0];
    const long long size = std::max(1LL, (long long)std::llround(double(kernel.size) * scale));
    KernelVm plain;
    KernelVm watched;
    if (!plain.prepare(QString::fromLatin1(kernel.name), size) || !watched.prepare(QString::fromLatin1(kernel.name), size))
        return 1;
    watched.vm.breakpointsEnabled = true;
    for (int i = 0; i < 100; ++i)
        watched.vm.breakpoints.insert(qint32(watched.vm.instructions.size()) + 7 * i);
    watched.vm.runLimit = 0x7fffffff;
    // Alternated, so that a change of the machine's load hits both alike.
    double plainBest = 1e300;
    double watchedBest = 1e300;
    for (int run = 0; run < runs; ++run) {
        QString output;
        const double plainMs = plain.runOnce(output);
        const double watchedMs = watched.runOnce(output);
        if (plainMs < 0 || watchedMs < 0)
            return 1;
        plainBest = std::min(plainBest, plainMs);
        watchedBest = std::min(watchedBest, watchedMs);
    }
    const double watchedRatio = watchedBest / plainBest;
    std::printf("%s with 100 breakpoints and a step budget: %.1f ms against %.1f ms plain, %.2fx (target <= 1.3)\n",
                kernel.name, watchedBest, plainBest, watchedRatio);
    failed = failed || watchedRatio > 1.3;
    return failed ? 1 : 0;
}
