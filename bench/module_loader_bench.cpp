// Load + Link + PrepareMemory of compiled x86-64 modules, against dlopen
// (RTLD_NOW) + dlsym of the same objects linked by `ld -shared`.
// Cases: a 100 KB module with 5 libraries, a 1 MB module with 50k
// relocations. Targets: 30 ms and 100 ms, and within 50x of dlopen.
//   build/bench/module_loader_bench [--runs 5]
// Needs clang-14 and ld; the modules are made by scriptfe elf2dof.

#include "BenchClock.h"

#include "DOFLoader.h"

#include "ExtQVariant.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Blocks until the tool ends, for up to ten minutes. A timeout, a crash and a non-zero exit code
// all count as failure, and the tool's stderr is shown only then.
bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.toLocal8Bit().constData(),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// functions functions of calls calls each, named prefix<i>; callees from
// the module itself and from the named other prefixes.
std::string source(const std::string& prefix, int functions, int calls, const std::vector<std::string>& others)
{
    std::string out;
    // Prototypes for the module's own functions come first, because a body may call a function
    // that is defined further down.
    for (int i = 0; i < functions; ++i)
        out += "int " + prefix + std::to_string(i) + "(int x);\n";
    // Of each other module only function 0 is declared, as it is the only one called across
    // modules.
    for (const std::string& other : others)
        out += "int " + other + "0(int x);\n";
    for (int i = 0; i < functions; ++i) {
        // Each call passes a larger x and values above 3 return at once, so the recursion in the
        // generated code has an end.
        out += "int " + prefix + std::to_string(i) + "(int x) { if (x > 3) return x; return 0";
        for (int k = 0; k < calls; ++k) {
            // When there are other modules, every fifth call leaves the module. With 20 calls and
            // five prefixes, k = 0, 5, 10 and 15 call function 0 of others[0] to others[3].
            const bool external = !others.empty() && k % 5 == 0;
            // The multipliers spread the callees over the module: with 40 functions, i = 2 and k =
            // 1 give (14 + 13 + 1) % 40, so function 2 calls function 28 there.
            const std::string callee = external ? others[std::size_t(k / 5) % others.size()] + "0"
                                                : prefix + std::to_string((i * 7 + k * 13 + 1) % functions);
            out += " + " + callee + "(x + " + std::to_string(k + 1) + ")";
        }
        out += "; }\n";
    }
    return out;
}

// One generated module. The names in libraries must belong to modules placed earlier in the same
// list, because buildModules reads their saved documents when it reaches this one.
struct Module
{
    std::string name;
    std::string text;
    std::vector<std::string> libraries;
};

// Takes each module from C text to an object, then through elf2dof to a document, and finally
// links the same objects into one shared library. Both loaders are therefore measured on identical
// machine code. The first failing step ends the whole build.
bool buildModules(const QString& folder, const std::vector<Module>& modules, const QString& soPath)
{
    const QString clang = QStandardPaths::findExecutable("clang-14");
    if (clang.isEmpty()) {
        std::fprintf(stderr, "clang-14 is not installed\n");
        return false;
    }
    QStringList objects;
    for (const Module& m : modules) {
        const QString c = folder + "/" + QString::fromStdString(m.name) + ".c";
        QFile file(c);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(m.text.data(), qint64(m.text.size()));
        file.close();
        const QString object = folder + "/" + QString::fromStdString(m.name) + ".o";
        // The large code model without position independence makes calls go through full 64-bit
        // absolute addresses, so each call to a named function needs a relocation that the loader
        // must fill in.
        if (!run(clang, {"--target=x86_64-unknown-linux-gnu", "-mcmodel=large", "-fno-pic", "-ffreestanding",
                         "-fno-asynchronous-unwind-tables", "-fno-zero-initialized-in-bss", "-O1", "-c", c, "-o",
                         object}))
            return false;
        objects << object;
        const QString dof = "DOF_" + QString::fromStdString(m.name);
        if (!run(SCRIPTFE_PATH, {"elf2dof", object, folder + "/project", dof}))
            return false;
        ExtQVariant doc;
        if (!doc.load(folder + "/project/scripts/DOF/" + dof + ".yaml"))
            return false;
        // The dependency list is added by hand after the conversion. Each entry carries the
        // CompileTime read from the library's own document, so the two values agree.
        if (!m.libraries.empty()) {
            ExtQVariant& deps = doc["LibDependense"];
            deps.makeList();
            for (const std::string& library : m.libraries) {
                ExtQVariant lib;
                if (!lib.load(folder + "/DOF_" + QString::fromStdString(library) + ".yaml"))
                    return false;
                ExtQVariant entry;
                entry["ident"] = ExtQVariant(QString::fromStdString(library));
                entry["compileTime"] = lib.value("CompileTime");
                deps.append(entry);
            }
        }
        // The YAML copy is what later modules read for their dependencies; the UBJSON copy is the
        // file that the timed load opens.
        if (!doc.save(folder + "/" + dof + ".yaml") || !doc.save(folder + "/" + dof + ".ubjson"))
            return false;
    }
    // The objects hold absolute addresses inside their code, which ld may refuse in a shared
    // library; "-z notext" allows them as run-time relocations that dlopen then has to apply.
    return run("ld", QStringList{"-shared", "-z", "notext", "-o", soPath} + objects);
}

// Median of runs, CPU milliseconds.
template <typename F>
double median(int runs, F&& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        // One failed run ends the measurement with -1, a value no real time can take, so callers
        // test for a negative result.
        if (!body())
            return -1;
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is the third smallest time; with an even number, such as 4, it is the upper
    // of the two middle ones.
    return times[times.size() / 2];
}

// A new loader for each call keeps runs independent. Its destructor runs before the return, so the
// cost of tearing it down is part of the measured time.
bool loadModule(const QByteArray& folder, const QByteArray& file)
{
    DOFLoader loader(0, nullptr);
    return loader.Load(folder, file) && loader.Link() && loader.PrepareMemory();
}

// RTLD_NOW resolves all symbols during dlopen, which matches the work Link and PrepareMemory are
// timed for. The library is closed again so that the next run has to map and relocate it anew.
bool openShared(const QByteArray& path, const std::vector<std::string>& symbols)
{
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    bool ok = true;
    for (const std::string& s : symbols)
        ok = ok && dlsym(handle, s.c_str());
    dlclose(handle);
    return ok;
}

// One line of the result table. The last entry of modules is the one the loader is asked for;
// those before it are its libraries.
struct Case
{
    const char* what;
    std::vector<Module> modules;
    double limitMs;
};

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop stops before the last argument, so a trailing --runs without a value is
        // ignored. Text that is no number becomes 0 and is raised to 1.
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
    }

    std::vector<Case> cases;
    {
        Case small{"100 KB module, 5 libraries", {}, 30};
        std::vector<std::string> libs;
        for (int l = 0; l < 5; ++l) {
            const std::string name = "lib" + std::to_string(l);
            small.modules.push_back({name, source(name + "_f", 40, 6, {}), {}});
            libs.push_back(name);
        }
        std::vector<std::string> prefixes;
        for (const std::string& l : libs)
            prefixes.push_back(l + "_f");
        // This module must come last: its libraries need finished documents first, and main loads
        // modules.back().
        small.modules.push_back({"small", source("s", 250, 20, prefixes), libs});
        cases.push_back(small);
    }
    // 2500 functions with 20 calls each give the 50,000 call sites of this case.
    cases.push_back({"1 MB module, 50k relocations", {{"big", source("b", 2500, 20, {}), {}}}, 100});

    bool allMet = true;
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString so = dir.path() + "/lib.so";
        if (!buildModules(dir.path(), c.modules, so))
            return 1;
        std::vector<std::string> symbols;
        // One function per module is looked up, always its number 0, for example "lib3_f0" for the
        // fourth library.
        for (const Module& m : c.modules)
            symbols.push_back(m.name == "big" ? "b0" : m.name == "small" ? "s0" : m.name + "_f0");
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray file = "DOF_" + QByteArray::fromStdString(c.modules.back().name) + ".ubjson";

        // The loader's messages are not what is measured.
        std::fflush(stdout);
        // The order matters. Flushing before the switch keeps earlier results out of /dev/null,
        // and flushing again before stdout is restored keeps the loader's buffered text from
        // appearing in the report.
        const int saved = dup(1);
        FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        const double loaderMs = median(runs, [&] { return loadModule(folder, file); });
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::fclose(null);
        const double dlopenMs = median(runs, [&] { return openShared(QFile::encodeName(so), symbols); });
        if (loaderMs < 0 || dlopenMs < 0) {
            std::fprintf(stderr, "%s: the module did not load\n", c.what);
            return 1;
        }
        const double ratio = dlopenMs > 0 ? loaderMs / dlopenMs : 0;
        const bool met = loaderMs <= c.limitMs && ratio <= 50;
        allMet = allMet && met;
        std::printf("%-32s loader %8.2f ms (target %.0f)  dlopen %7.2f ms  ratio %5.1f (target 50)  %s\n", c.what,
                    loaderMs, c.limitMs, dlopenMs, ratio, met ? "met" : "MISSED");
    }
    // The exit code tells a missed target (2) from a build or load that failed (1).
    return allMet ? 0 : 2;
}
