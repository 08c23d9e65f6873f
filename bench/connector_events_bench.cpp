// The whole event path of the COM tag connector against a Python grpcio client of the same
// stream, in one run. The fake runtime server sends a burst of N pre-serialised updates of M
// tags whose values are one running counter; a VelmarObject made through the class factory
// takes them through the engine, queues each batch and posts OnChangeTags to this thread's
// apartment; the pumped sink fetches the batch with GetChangedTags, checks the counter and
// frees the records. Then a Python client reads the same burst. The sink must get at least 4x
// the client's tags per second, with no batch dropped and no counter gap. A second, paced run
// (the fake's flood mode at a fixed rate) gives the delay from the fake's schedule to the sink,
// above the smallest delay seen.
//   build/bench/connector_events_bench [--burst 2000] [--batch 1000] [--rate 200] [--paced 600]

#include "Bstr.h"
#include "ConnectorTypes.h"
#include "GrpcBench.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

using namespace grpcbench;

// OnChangeTags: fetch, check, free. Runs on the pumping thread only.
class Sink final : public IDispatch
{
public:
    ITagConnector* tags = nullptr;
    std::function<void(const TComTagRefference2*, LONG)> onBatch;
    std::uint64_t events = 0;
    std::uint64_t connects = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__IVelmarObjectEvents)
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == 1)
            ++connects;
        if (id != 3)
            return S_OK;
        ++events;
        LONG n = 0;
        TComTagRefference2* records = nullptr;
        if (SUCCEEDED(tags->GetChangedTags(1, &n, &records)) && records) {
            if (onBatch)
                onBatch(records, n);
            for (LONG i = 0; i < n; ++i)
                VariantClear(&records[i].Value);
            CoTaskMemFree(records);
        }
        return S_OK;
    }
};

std::uint64_t valueOf(const TComTagRefference2& r)
{
    VARIANT v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + offsetof(TComTagRefference2, Value), sizeof v);
    if (v.vt == VT_UI8)
        return v.ullVal;
    VARIANT d;
    VariantInit(&d);
    return SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)) && d.dblVal >= 0 ? std::uint64_t(d.dblVal) : 0;
}

// A VelmarObject with the sink advised, started against the fake.
struct Connection {
    IVelmarObject* object = nullptr;
    ITagConnector* tags = nullptr;
    bool open(Sink& sink, int port)
    {
        IClassFactory* f = nullptr;
        if (FAILED(DllGetClassObject(CLSID_VelmarObject, IID_IClassFactory, reinterpret_cast<void**>(&f))))
            return false;
        HRESULT hr = f->CreateInstance(nullptr, IID_IVelmarObject, reinterpret_cast<void**>(&object));
        f->Release();
        if (FAILED(hr) || FAILED(object->QueryInterface(IID_ITagConnector, reinterpret_cast<void**>(&tags))))
            return false;
        sink.tags = tags;
        IConnectionPointContainer* c = nullptr;
        IConnectionPoint* p = nullptr;
        DWORD cookie = 0;
        if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&c))))
            return false;
        hr = c->FindConnectionPoint(DIID__IVelmarObjectEvents, &p);
        c->Release();
        if (FAILED(hr) || FAILED(p->Advise(&sink, &cookie)))
            return false;
        p->Release();
        vcom::Bstr ip(u"127.0.0.1");
        return SUCCEEDED(object->AddPLC_IP(ip.get())) && SUCCEEDED(object->SetCorbaInitPort(port))
               && SUCCEEDED(object->StartPLCConnection());
    }
    ~Connection()
    {
        if (tags)
            tags->Release();
        if (object)
            object->Release();
    }
};

bool pumpUntil(const std::function<bool()>& done, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        VcomPumpMessages(100);
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int burst = 2000;
    int batch = 1000;
    int rate = 200;
    int paced = 600;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--burst")
            burst = value;
        else if (name == "--batch")
            batch = value;
        else if (name == "--rate")
            rate = value;
        else if (name == "--paced")
            paced = value;
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    const std::uint64_t total = std::uint64_t(burst) * std::uint64_t(batch);
    std::printf("connector_events_bench: burst %d updates x batch %d tags = %llu tags, %d cores\n", burst, batch,
                (unsigned long long)total, cores());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // 1. the burst through the whole path
    GrpcFakeServer fake({QStringLiteral("--burst"), QString::number(burst), QStringLiteral("--batch"),
                         QString::number(batch)},
                        1200);
    if (!startFake(fake))
        return 1;
    Sink sink;
    std::uint64_t expected = 1, seen = 0, gaps = 0, batches = 0;
    Clock::time_point first, last;
    sink.onBatch = [&](const TComTagRefference2* r, LONG n) {
        if (batches++ == 0)
            first = Clock::now();
        for (LONG i = 0; i < n; ++i) {
            const std::uint64_t v = valueOf(r[i]);
            if (v != expected)
                ++gaps;
            expected = v + 1;
        }
        seen += std::uint64_t(n);
        last = Clock::now();
    };
    double sinkSeconds = 0;
    std::uint64_t sinkEvents = 0;
    {
        Connection connection;
        if (!connection.open(sink, fake.port())) {
            std::fprintf(stderr, "cannot make or start the VelmarObject\n");
            return 1;
        }
        if (!pumpUntil([&] { return seen >= total; }, 600))
            std::fprintf(stderr, "the sink saw %llu of %llu tags\n", (unsigned long long)seen,
                         (unsigned long long)total);
        sinkSeconds = secondsSince(first, last);
        sinkEvents = sink.events;
        connection.object->StopPLCConnection();
    }
    VcomPumpMessages(0);
    const QByteArray burstLine = fake.waitForLine("BURST ", 10000);

    const QByteArray clientLine = runBurstClient(fake.address(), total);
    if (clientLine.isEmpty())
        return 1;
    const double pySeen = lineField(clientLine, "tags");
    const double pySeconds = lineField(clientLine, "seconds");
    const double pyGaps = lineField(clientLine, "gaps");
    fake.stop();
    std::printf("burst done: sink %llu tags, python %.0f tags\n", (unsigned long long)seen, pySeen);

    // 2. paced batches: arrival against the fake's schedule
    GrpcFakeServer pacedFake({QStringLiteral("--flood-tags"), QStringLiteral("10"), QStringLiteral("--flood-batches"),
                              QString::number(paced), QStringLiteral("--flood-rate"), QString::number(rate)},
                             1200);
    if (!startFake(pacedFake))
        return 1;
    Sink pacedSink;
    std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals;
    pacedSink.onBatch = [&](const TComTagRefference2* r, LONG n) {
        // the flood's values do not survive as numbers: batches are counted in arrival order,
        // the initial values first
        if (n > 0)
            arrivals.push_back({std::uint64_t(arrivals.size()), Clock::now()});
    };
    {
        Connection connection;
        if (!connection.open(pacedSink, pacedFake.port()))
            return 1;
        if (!pumpUntil([&] { return !arrivals.empty() && arrivals.back().first >= std::uint64_t(paced); }, 120))
            std::fprintf(stderr, "paced: %zu batches, %llu events, last value %llu\n", arrivals.size(),
                         (unsigned long long)pacedSink.events,
                         arrivals.empty() ? 0ull : (unsigned long long)arrivals.back().first);
        connection.object->StopPLCConnection();
    }
    VcomPumpMessages(0);
    std::vector<double> offsets;
    Clock::time_point origin{};
    for (const auto& a : arrivals) {
        if (a.first == 0)
            continue; // initial values, before the schedule
        if (origin == Clock::time_point{})
            origin = a.second;
        offsets.push_back(secondsSince(origin, a.second) - double(a.first - 1) / rate);
    }
    const double least = offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end());
    for (double& o : offsets)
        o = (o - least) * 1e3;

    const double sinkRate = sinkSeconds > 0 ? double(seen) / sinkSeconds : 0;
    const double pyRate = pySeconds > 0 ? pySeen / pySeconds : 0;
    std::printf("fake:   %s\n", burstLine.constData());
    std::printf("sink:   %llu tags in %llu batches (%llu events) in %.3f s = %.0f tags/s, %.0f events/s, gaps %llu\n",
                (unsigned long long)seen, (unsigned long long)batches, (unsigned long long)sinkEvents, sinkSeconds,
                sinkRate, sinkSeconds > 0 ? double(sinkEvents) / sinkSeconds : 0.0, (unsigned long long)gaps);
    std::printf("python: %.0f tags in %.3f s = %.0f tags/s, gaps %.0f\n", pySeen, pySeconds, pyRate, pyGaps);
    std::printf("paced:  %zu batches at %d/s; delay above the least, ms: p50 %.2f p99 %.2f max %.2f\n",
                offsets.size(), rate, percentile(offsets, 0.5), percentile(offsets, 0.99), percentile(offsets, 1.0));
    const double ratio = pyRate > 0 ? sinkRate / pyRate : 0;
    std::printf("sink / python: %.2fx (needed >= 4x)\n", ratio);
    const bool ok = seen == total && batches == std::uint64_t(burst) && gaps == 0 && pySeen == double(total)
                    && pyGaps == 0 && ratio >= 4;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    CoUninitialize();
    return ok ? 0 : 1;
}
