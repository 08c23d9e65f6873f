// An automation client on its own apartment thread: VelmarObject through the
// class factory, an advised sink, the fake runtime server on 127.0.0.1, and
// the events pumped with VcomPumpMessages.
#include "GrpcFakeServer.h"
#include "ModuleHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Read by the runtime at start-up.
extern "C" const char* __tsan_default_options()
{
    // The two strings are joined at compile time, so the macro has to expand to a string literal.
    return "suppressions=" CONNECTOR_TSAN_SUPPRESSIONS;
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds. An upper limit that only a failing wait uses up.
constexpr int Wait = 15000;

// One event as received, with its arguments already turned into text, so that nothing in it points
// into the caller's parameters after Invoke returns.
struct Event {
    DISPID id;
    std::vector<std::string> args; // in parameter order
};

// A client's sink of _IVelmarObjectEvents; runs on the client's thread only.
class Sink final : public IDispatch
{
public:
    std::vector<Event> events;
    // Runs inside Invoke, after the event has been recorded, so a test can call back into the
    // object while it is still firing.
    std::function<void(const Event&)> onEvent;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__IVelmarObjectEvents)
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Event e{id, {}};
        // DISPPARAMS holds the arguments last first, so counting down restores the parameter
        // order: with two arguments the loop visits 1, then 0. The decrement inside the test keeps
        // the unsigned index from wrapping when there are none.
        for (UINT i = p->cArgs; i-- > 0;) {
            const VARIANT& v = p->rgvarg[i];
            // A null BSTR stands for the empty string and has length 0. Types other than string
            // and VT_I4 appear as "?", so an unexpected one fails the comparison in the test.
            e.args.push_back(v.vt == VT_BSTR ? narrow(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)))
                                             : v.vt == VT_I4 ? std::to_string(v.lVal) : "?");
        }
        events.push_back(e);
        if (onEvent)
            onEvent(e);
        return S_OK;
    }
    size_t count(DISPID id) const
    {
        size_t n = 0;
        for (const Event& e : events)
            n += e.id == id;
        return n;
    }
    // The first reference belongs to the Client that has the sink as a member, which is why
    // Release never deletes.
    ULONG refs = 1;
};

// Runs the thread's queue until done holds or ms pass.
bool pumpUntil(const std::function<bool()>& done, int ms = Wait)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The condition is checked before the deadline, so one that already holds succeeds without
    // pumping, and one met by the last pump still counts.
    while (!done()) {
        // Worked out anew each round, because a pump can return before its time is up; the total
        // wait stays at about ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        VcomPumpMessages(unsigned(left));
    }
    return true;
}

// One VelmarObject with its sink advised.
struct Client {
    Sink sink; // outlives the object, which releases it last
    vcom::ComPtr<IVelmarObject> object;
    // A second interface of the same object. Both pointers have to be reset before the object can
    // go.
    vcom::ComPtr<ITagConnector> tags;
    DWORD cookie = 0;

    // The sink is advised before any start, so no event can be missed. A failed ASSERT only leaves
    // this method, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    void make()
    {
        ASSERT_EQ(ModuleApi::shared().create(CLSID_VelmarObject, IID_IVelmarObject, object.out()), S_OK);
        ASSERT_EQ(object->QueryInterface(IID_ITagConnector, tags.outVoid()), S_OK);
        vcom::ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.outVoid()), S_OK);
        vcom::ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID__IVelmarObjectEvents, point.out()), S_OK);
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    // The records of the oldest batch as (unique, value text) pairs; false when none.
    bool fetch(std::vector<std::pair<ULONG, unsigned long long>>& out)
    {
        out.clear();
        // If the call left the count alone, -1 would skip the loop and the result would be false.
        LONG n = -1;
        TComTagRefference2* records = nullptr;
        EXPECT_EQ(tags->GetChangedTags(5, &n, &records), S_OK);
        for (LONG i = 0; i < n; ++i) {
            const VARIANT value = recordValue(records[i]);
            EXPECT_EQ(value.vt, VT_UI8);
            // Entry 10 of the conversion's TypeOfKind is TYPE_UINT64, in keeping with the VT_UI8
            // value.
            EXPECT_EQ(records[i].TagType, 10);
            out.push_back({records[i].Unique, value.ullVal});
            // The caller owns the records: each value is cleared first, then the array that holds
            // them is freed.
            VariantClear(&records[i].Value);
        }
        CoTaskMemFree(records);
        return n > 0;
    }
    bool write(LONG unique, VARIANT value)
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that was never written
        // counts as a failed write. The HRESULT is S_OK in both cases.
        VARIANT_BOOL ok = 7;
        EXPECT_EQ(tags->WriteTag(unique, value, &ok), S_OK);
        return ok == VARIANT_TRUE;
    }
};

VARIANT i4(LONG v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

HRESULT addAddress(IVelmarObject* o, const char* ip)
{
    // An input BSTR stays the caller's, and b frees it when the function returns.
    vcom::Bstr b(u16(ip).c_str());
    return o->AddPLC_IP(b.get());
}

class ConnectorClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ModuleApi::shared().handle);
        // Each test opens an apartment on its thread and TearDown closes it. Clients are locals of
        // the test body, so their objects are released while it is still open.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }

    std::unique_ptr<GrpcFakeServer> fake(const QStringList& options)
    {
        auto server = std::make_unique<GrpcFakeServer>(options, 90, QStringLiteral(CLIENT_TEST_DATA "/client_runtime.yaml"));
        QString error;
        if (!server->start(&error)) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded here and the test checks the pointer.
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return server;
    }
    std::vector<QJsonObject> writes(GrpcFakeServer& server)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& call : server.requests()) {
            // The server records its other calls too; only the writes matter to the tests.
            if (call.value(QStringLiteral("method")).toString().endsWith(QLatin1String("/SetTags")))
                out.push_back(call);
        }
        return out;
    }
};

TEST_F(ConnectorClient, EventsBatchesAndAWriteFromInsideOnConnect)
{
    auto server = fake({QStringLiteral("--burst"), QStringLiteral("5"), QStringLiteral("--batch"), QStringLiteral("3")});
    ASSERT_TRUE(server);
    Client c;
    ASSERT_NO_FATAL_FAILURE(c.make());
    Clock::duration writeTook{};
    bool written = false;
    c.sink.onEvent = [&](const Event& e) {
        // Only the first connect event triggers the write: a duration other than zero marks it as
        // done.
        if (e.id != 1 || writeTook != Clock::duration{})
            return;
        const auto started = Clock::now();
        // The write re-enters the object on the thread that is still delivering its event. The
        // time limit checked later shows that it does not wait for that delivery to finish.
        written = c.write(7, i4(5));
        writeTook = Clock::now() - started;
    };
    ASSERT_EQ(addAddress(c.object.get(), "127.0.0.1"), S_OK);
    ASSERT_EQ(c.object->SetCorbaInitPort(server->port()), S_OK);
    ASSERT_EQ(c.object->StartPLCConnection(), S_OK);

    // Five batches give five change events (3). With the connect event (1) ahead of them, at least
    // six are expected below.
    ASSERT_TRUE(pumpUntil([&] { return c.sink.count(3) >= 5; })) << c.sink.events.size();
    ASSERT_GE(c.sink.events.size(), 6u);
    EXPECT_EQ(c.sink.events[0].id, 1);
    EXPECT_EQ(c.sink.events[0].args, std::vector<std::string>{"127.0.0.1"});
    for (const Event& e : c.sink.events) {
        if (e.id == 3)
            EXPECT_EQ(e.args, std::vector<std::string>{"1"});
    }
    EXPECT_TRUE(written);
    EXPECT_LT(writeTook, std::chrono::seconds(1));

    // the batches oldest first: one running counter over unique 1..3
    std::vector<std::pair<ULONG, unsigned long long>> batch;
    unsigned long long counter = 0;
    for (int b = 0; b < 5; ++b) {
        ASSERT_TRUE(c.fetch(batch)) << b;
        ASSERT_EQ(batch.size(), 3u);
        for (ULONG u = 1; u <= 3; ++u) {
            EXPECT_EQ(batch[u - 1].first, u);
            // The first batch holds 1, 2, 3, the second 4, 5, 6 and the fifth 13, 14, 15, so a
            // lost, repeated or swapped batch breaks the count.
            EXPECT_EQ(batch[u - 1].second, ++counter);
        }
    }
    // With the queue drained, a fetch yields no records and raises no further change event.
    EXPECT_FALSE(c.fetch(batch));
    EXPECT_EQ(c.sink.count(3), 5u);

    const std::vector<QJsonObject> sent = writes(*server);
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject tag = sent[0].value(QStringLiteral("request")).toObject().value(QStringLiteral("tags")).toArray().at(0).toObject();
    EXPECT_EQ(tag.value(QStringLiteral("unique")).toInt(), 7);
    // The client wrote a VT_I4, yet the value goes out as a 64-bit float, whose text for 5.0 is
    // "5" without a decimal point.
    EXPECT_EQ(tag.value(QStringLiteral("type")).toString(), QStringLiteral("TYPE_FLOAT64"));
    EXPECT_EQ(tag.value(QStringLiteral("value")).toString(), QStringLiteral("5"));
    EXPECT_EQ(tag.value(QStringLiteral("quality")).toInt(), 192);
    EXPECT_TRUE(tag.value(QStringLiteral("time_invalid")).toBool());

    server->stop();
    // The loss is reported as event 2 with the address and a reason, and it too arrives only while
    // this thread pumps.
    ASSERT_TRUE(pumpUntil([&] { return c.sink.count(2) >= 1; }));
    const Event& gone = c.sink.events.back();
    EXPECT_EQ(gone.args, (std::vector<std::string>{"127.0.0.1", "connection lost or redundance status changed"}));
    // After the loss a write fails through its result; the call itself still succeeds.
    EXPECT_FALSE(c.write(7, i4(6)));
}

TEST_F(ConnectorClient, TwoObjectsShareTheConnection)
{
    auto server = fake({QStringLiteral("--burst"), QStringLiteral("2"), QStringLiteral("--batch"), QStringLiteral("1")});
    ASSERT_TRUE(server);
    Client a, b, idle;
    ASSERT_NO_FATAL_FAILURE(a.make());
    ASSERT_NO_FATAL_FAILURE(b.make());
    ASSERT_NO_FATAL_FAILURE(idle.make());
    // every creation empties the address list: the address goes in after the last
    ASSERT_EQ(addAddress(a.object.get(), "127.0.0.1"), S_OK);
    ASSERT_EQ(a.object->SetCorbaInitPort(server->port()), S_OK);
    ASSERT_EQ(a.object->StartPLCConnection(), S_OK);
    // The connection is already being set up by a, but b must still get a connect event and the
    // batches of its own.
    ASSERT_EQ(b.object->StartPLCConnection(), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return a.sink.count(3) >= 2 && b.sink.count(3) >= 2; }));
    EXPECT_EQ(a.sink.count(1), 1u);
    EXPECT_EQ(b.sink.count(1), 1u);

    // a second start counts once: no second event, no second user
    ASSERT_EQ(a.object->StartPLCConnection(), S_OK);
    // a never-started object leaves the connection alone when it goes
    idle.object.reset();
    idle.tags.reset();
    // A successful write shows that a's connection outlived the idle object.
    EXPECT_TRUE(a.write(3, i4(1)));

    // Marks where the earlier events end, so that the checks below see only what b's release
    // caused.
    const size_t before = a.sink.events.size();
    b.object.reset();
    b.tags.reset();
    // Releasing b, which had started, makes the shared connection drop and come back. The new
    // connection sends its own burst of two, which makes four change events in all.
    ASSERT_TRUE(pumpUntil([&] { return a.sink.count(1) >= 2 && a.sink.count(3) >= 4; }));
    std::vector<Event> after(a.sink.events.begin() + long(before), a.sink.events.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].id, 2);
    EXPECT_EQ(after[0].args, (std::vector<std::string>{"127.0.0.1", "connection error"}));
    EXPECT_EQ(after[1].id, 1);
    // the idle object's release and the second start raised nothing
    EXPECT_EQ(a.sink.count(2), 1u);
    EXPECT_EQ(a.sink.count(1), 2u);
    // one change event per batch, also after the second start
    EXPECT_EQ(a.sink.count(3), 4u);
    // The sink is a member of the client and not of the object, so it can still be read after the
    // object has gone.
    EXPECT_EQ(idle.sink.events.size(), 0u);
    std::vector<std::pair<ULONG, unsigned long long>> batch;
    int batches = 0;
    while (a.fetch(batch))
        ++batches;
    // Nothing was fetched until now: the two batches from before the reconnect are still queued
    // along with the two after it.
    EXPECT_EQ(batches, 4);
}

TEST_F(ConnectorClient, SettingsReachTheEngine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString old = QDir::currentPath();
    // The switch file and the log are both found through the current directory, so the test moves
    // into an empty folder of its own. The empty switch file is there before the client is
    // created.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    QFile switchFile(QStringLiteral("VelmarConnector.lg"));
    ASSERT_TRUE(switchFile.open(QIODevice::WriteOnly));
    switchFile.close();

    Client c;
    ASSERT_NO_FATAL_FAILURE(c.make());
    // A null address is accepted but adds nothing, as the empty list in the log line shows. The
    // starts below therefore have nothing to connect to.
    EXPECT_EQ(c.object->AddPLC_IP(nullptr), S_OK);
    ASSERT_EQ(c.object->SetCorbaInitPort(1), S_OK);
    const struct {
        VARIANT_BOOL flag;
        const char* logged;
    } cases[] = {{VARIANT_TRUE, "masterOnly=yes"}, {0, "masterOnly=no"}, {1, "masterOnly=yes"}};
    for (const auto& k : cases) {
        ASSERT_EQ(c.object->ConnectToMasterOnly(k.flag), S_OK);
        ASSERT_EQ(c.object->StartPLCConnection(), S_OK);
        ASSERT_EQ(c.object->StopPLCConnection(), S_OK);
    }
    // not connected: the write fails at the result only
    EXPECT_FALSE(c.write(1, i4(1)));
    c.object.reset();
    c.tags.reset();

    QFile logFile(QStringLiteral("VelmarConnector.log"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray text = logFile.readAll();
    // The current directory belongs to the whole process, so it is put back before the temporary
    // folder is removed and the next test runs.
    QDir::setCurrent(old);
    int from = 0;
    for (const auto& k : cases) {
        const QByteArray line = QByteArray("Start: port 1, ") + k.logged + ", IPs [<EMPTY - nothing to connect to>]";
        // The search goes on from just after the previous hit. Without that, the third case would
        // match the line of the first, since both read masterOnly=yes. After a miss the position
        // stays, so the remaining cases are still checked.
        const int at = text.indexOf(line, from);
        EXPECT_GE(at, 0) << line.constData() << "\n" << text.constData();
        from = at < 0 ? from : at + 1;
    }
}

TEST_F(ConnectorClient, VtableAndDispatchPaths)
{
    Client c;
    ASSERT_NO_FATAL_FAILURE(c.make());
    vcom::Bstr ident(u"Tag.1");
    // Both methods have the same signature and are called through the vtable. They succeed but
    // leave the result alone, which the odd starting value 7 makes visible.
    for (auto method : {&ITagConnector::SubscribeOnTag, &ITagConnector::UnsubscribeTag}) {
        VARIANT_BOOL untouched = 7;
        EXPECT_EQ((c.tags.get()->*method)(1, ident.get(), &untouched), S_OK);
        EXPECT_EQ(untouched, 7);
    }

    // Invoke: arguments last first, results in the result VARIANT
    auto invoke = [&](IDispatch* d, DISPID id, std::vector<VARIANT> args, VARIANT* result) {
        // args is a copy, so its storage can be handed over as the non-const argument array. The
        // call passes no named arguments.
        DISPPARAMS p = {args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
        return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, result, nullptr, nullptr);
    };
    VARIANT name;
    name.vt = VT_BSTR;
    // Only borrowed from ident, which frees the string; clearing name as well would free it twice.
    name.bstrVal = ident.get();
    VARIANT result;
    VariantInit(&result);
    // The tag number is the first parameter and so stands last. Unlike the direct call above, the
    // call through Invoke is expected to yield a definite VARIANT_FALSE.
    EXPECT_EQ(invoke(c.tags.get(), 1, {name, i4(1)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    VariantClear(&result);
    EXPECT_EQ(invoke(c.tags.get(), 6, {i4(5), i4(1)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    LONG count = -1;
    VARIANT records;
    VariantInit(&records);
    VARIANT countRef, recordsRef;
    // Output parameters travel as VT_BYREF variants that point at the test's locals. A count that
    // goes from -1 to 0 shows that the call wrote through the pointer.
    countRef.vt = VT_BYREF | VT_I4;
    countRef.plVal = &count;
    recordsRef.vt = VT_BYREF | VT_VARIANT;
    recordsRef.pvarVal = &records;
    EXPECT_EQ(invoke(c.tags.get(), 5, {recordsRef, countRef, i4(1)}, nullptr), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(invoke(c.object.get(), 3, {i4(1)}, nullptr), S_OK);
    EXPECT_EQ(invoke(c.object.get(), 9, {}, nullptr), DISP_E_MEMBERNOTFOUND);

    // the object answers its own events only; the aggregated connector's point stays hidden
    vcom::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(c.object->QueryInterface(IID_IConnectionPointContainer, container.outVoid()), S_OK);
    vcom::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__ITagConnectorEvents, point.out()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVelmarObjectEvents, point.out()), S_OK);
    // Knows nothing but IUnknown, so Advise has to refuse it. The reference counts are fixed
    // numbers because the object lives on the stack.
    struct Deaf final : IUnknown {
        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            *ppv = riid == IID_IUnknown ? this : nullptr;
            return *ppv ? S_OK : E_NOINTERFACE;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } deaf;
    DWORD cookie = 9;
    EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
    // The first call releases the client's sink, leaving only the client's own reference, and the
    // second finds the cookie no longer in use.
    EXPECT_EQ(point->Unadvise(c.cookie), S_OK);
    EXPECT_EQ(point->Unadvise(c.cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(c.sink.refs, 1u);
    // the object's identity and its aggregated connector's
    vcom::ComPtr<IUnknown> a, b;
    ASSERT_EQ(c.object->QueryInterface(IID_IUnknown, a.outVoid()), S_OK);
    ASSERT_EQ(c.tags->QueryInterface(IID_IUnknown, b.outVoid()), S_OK);
    // COM takes two interface pointers for the same object when their IUnknown pointers are equal,
    // so the aggregated connector has to answer with the outer object's.
    EXPECT_EQ(a.get(), b.get());
}

} // namespace
