// VelmarConfigure::ReadYaml and a walk over every node through
// IDispatch::Invoke (each scalar read as text and as a double), against
// PyYAML's CSafeLoader loading the same generated file in the same run.
// build/bench/com_config_reader_bench [--mb 10] [--runs 3]
#include "Bstr.h"
#include "ConnectorTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// Declared here and called directly, so the class factory comes straight from the linked code
// without COM registration.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

struct Counts {
    long nodes = 0;
    long scalars = 0;
    double sum = 0;
};

// Takes the arguments in reading order and reverses them, since Invoke expects the last one first:
// {key, child} is passed as child, key. No result variant is passed, so callers receive values
// only through by-reference arguments.
HRESULT call(IDispatch* d, DISPID id, std::vector<VARIANT> args)
{
    std::reverse(args.begin(), args.end());
    DISPPARAMS p = {args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
    return d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
}

// Wraps the address of a caller's variable, which must outlive the call. The vt has to match the
// type of p, as nothing checks it.
template <class T>
VARIANT ref(VARTYPE vt, T* p)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_BYREF | vt);
    v.byref = p;
    return v;
}

// Visits a node and everything below it, one recursion level for each level of nesting. The caller
// keeps ownership of n, while each child received here is released after its visit.
void walk(IDispatch* n, Counts& c)
{
    ++c.nodes;
    VARIANT_BOOL isList = 0, isMap = 0;
    call(n, 1, {ref(VT_BOOL, &isList)});
    call(n, 2, {ref(VT_BOOL, &isMap)});
    if (isList) {
        call(n, 4, {});
        // Ends on a failed call or a null child. The pointer is cleared between rounds, so a call
        // that leaves it untouched ends the loop instead of presenting a released child again.
        for (IDispatch* child = nullptr; SUCCEEDED(call(n, 3, {ref(VT_DISPATCH, &child)})) && child; child = nullptr) {
            walk(child, c);
            child->Release();
        }
    } else if (isMap) {
        call(n, 6, {});
        for (;;) {
            // Both start as null in each round. The key is freed before going down, so a deep walk
            // does not hold the keys of its ancestors.
            BSTR key = nullptr;
            IDispatch* child = nullptr;
            if (FAILED(call(n, 7, {ref(VT_BSTR, &key), ref(VT_DISPATCH, &child)})) || !child)
                break;
            SysFreeString(key);
            walk(child, c);
            child->Release();
        }
    } else {
        // The results of the two reads are not checked: a text that was not set stays null, which
        // SysFreeString accepts, and a number that was not set adds 0 to the sum.
        BSTR s = nullptr;
        double d = 0;
        call(n, 12, {ref(VT_BSTR, &s)});
        call(n, 11, {ref(VT_R8, &d)});
        SysFreeString(s);
        ++c.scalars;
        c.sum += d;
    }
}

// Writes sections of up to 200 records until the byte count is reached, so the file ends with a
// whole record and is slightly larger than asked. Each record makes 9 nodes, 7 of them scalars:
// the map, five plain values, the limits list and its two numbers. Record 1 of section 0 has
// address 7, scale 1.001 and limits [-1, 3].
void generate(const std::string& path, size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    size_t written = 0;
    // A record takes roughly 120 bytes, well within the buffer, so the length snprintf returns is
    // also the number of bytes to write.
    char line[256];
    for (int s = 0; written < bytes; ++s) {
        int n = std::snprintf(line, sizeof line, "section%d:\n", s);
        out.write(line, n);
        written += size_t(n);
        for (int i = 0; i < 200 && written < bytes; ++i) {
            n = std::snprintf(line, sizeof line,
                              "  - name: tag_%d_%d\n    address: %d\n    scale: %d.%03d\n    enabled: true\n"
                              "    text: \"value %d\"\n    limits: [%d, %d]\n",
                              s, i, i * 7, i % 100, i % 1000, i, -i, i * 3);
            out.write(line, n);
            written += size_t(n);
        }
    }
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv)
{
    size_t mb = 10;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb"))
            mb = size_t(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/com_config_reader_benchXXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string path = std::string(dir) + "/config.yaml";
    generate(path, mb * 1024 * 1024);

    vcom::ComPtr<IClassFactory> f;
    if (FAILED(DllGetClassObject(CLSID_VelmarConfigure, IID_IClassFactory, f.outVoid())))
        return 1;
    double best = 1e9;
    Counts counts;
    for (int r = 0; r < runs; ++r) {
        vcom::ComPtr<IDispatch> conf;
        if (FAILED(f->CreateInstance(nullptr, IID_IDispatch, conf.outVoid())))
            return 1;
        // Widening byte by byte is enough because the path is plain ASCII.
        std::u16string wide(path.begin(), path.end());
        vcom::Bstr p(wide.c_str());
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        // The variant only borrows the string. p stays the owner and must live until the call
        // returns, so the variant is not cleared.
        arg.bstrVal = p.get();
        // Creating the object lies before the timed part, which covers reading the file and the
        // whole walk.
        auto t0 = std::chrono::steady_clock::now();
        if (FAILED(call(conf.get(), 1, {arg})))
            return 1;
        IDispatch* root = nullptr;
        call(conf.get(), 4, {ref(VT_DISPATCH, &root)});
        // Reset for each run, so the printed counts describe one walk.
        counts = Counts();
        walk(root, counts);
        root->Release();
        best = std::min(best, seconds(t0, std::chrono::steady_clock::now()));
    }

    const std::string script = "import sys, time, yaml\n"
                               "best = 1e9\n"
                               "for _ in range(int(sys.argv[2])):\n"
                               "    t = time.perf_counter()\n"
                               "    with open(sys.argv[1], 'rb') as f:\n"
                               "        yaml.load(f, Loader=yaml.CSafeLoader)\n"
                               "    best = min(best, time.perf_counter() - t)\n"
                               "print(best)\n";
    const std::string scriptPath = std::string(dir) + "/load.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptPath) << script;
    std::string cmd = "/usr/bin/python3 " + scriptPath + " " + path + " " + std::to_string(runs);
    FILE* py = popen(cmd.c_str(), "r");
    // Zero stands for no figure from Python; the ratio is then printed as 0 and the exit code is
    // 2.
    double pyBest = 0;
    if (!py || std::fscanf(py, "%lf", &pyBest) != 1)
        pyBest = 0;
    if (py)
        pclose(py);

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("file: %zu MB, %ld nodes, %ld scalars\n", mb, counts.nodes, counts.scalars);
    std::printf("ReadYaml + Invoke walk: %.3f s (best of %d)\n", best, runs);
    std::printf("PyYAML CSafeLoader:     %.3f s (best of %d)\n", pyBest, runs);
    std::printf("ratio: %.3f (target <= 0.5)\n", pyBest > 0 ? best / pyBest : 0.0);
    std::printf("peak RSS: %.1f MB\n", double(ru.ru_maxrss) / 1024.0);
    // Both files go first, since rmdir removes only an empty folder.
    std::remove(scriptPath.c_str());
    std::remove(path.c_str());
    rmdir(dir);
    // Passes only with a Python time and at most half of it: 0.4 s against 1.0 s gives 0, 0.6 s
    // gives 2.
    return pyBest > 0 && best <= 0.5 * pyBest ? 0 : 2;
}
