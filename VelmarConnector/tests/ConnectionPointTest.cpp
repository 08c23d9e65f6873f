// Connection points and apartments of the COM layer.
#include "Apartment.h"
#include "Bstr.h"
#include "ConnectionPoint.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr IID DIID_TestEvents = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// A container with one point; counts its references.
struct Container final : IConnectionPointContainer {
    // Starts at 1 for the test's own hold. Release never deletes, since the container lives on the
    // stack, so a count back at 1 shows that every reference taken was returned.
    ULONG refs = 1;
    vcom::ConnectionPoint<DIID_TestEvents> point{this};
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override
    {
        return vcom::findConnectionPoint(point, riid, out);
    }
};

// A sink that records the calls it gets; answers the event interface unless told not to.
struct Sink final : IDispatch {
    int id;
    bool answersEvents;
    // Shared by all sinks of a test, so that it records the order of calls across them; it has to
    // outlive the last call.
    std::vector<std::pair<int, DISPID>>* calls;
    ULONG refs = 1;
    ULONG refsDuringCall = 0;
    Sink(int id, std::vector<std::pair<int, DISPID>>* calls, bool answers = true)
        : id(id), answersEvents(answers), calls(calls)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // With answersEvents false the sink still answers as IDispatch, so a refusal by Advise can
        // only come from the missing event interface.
        if (riid == IID_IUnknown || riid == IID_IDispatch || (answersEvents && riid == DIID_TestEvents)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO* e,
                   UINT* argErr) override
    {
        // These checks fix what the point passes on every call: a null IID as IDispatch requires,
        // a plain method call, and no room for exception or argument error details.
        EXPECT_EQ(riid, IID_NULL);
        EXPECT_EQ(lcid, LOCALE_USER_DEFAULT);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(argErr, nullptr);
        EXPECT_EQ(p->cNamedArgs, 0u);
        // Sampled inside the call, because an extra reference held by the caller is gone again
        // once fire returns.
        refsDuringCall = refs;
        calls->push_back({id, member});
        return E_FAIL; // ignored by the point
    }
};

TEST(ConnectionPointTest, CookiesGrowAndFreedSlotsAreReused)
{
    Container c;
    std::vector<std::pair<int, DISPID>> calls;
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<DWORD> cookies;
    for (int i = 0; i < 9; ++i) {
        sinks.push_back(std::make_unique<Sink>(i, &calls));
        DWORD cookie = 0;
        ASSERT_EQ(c.point.Advise(sinks.back().get(), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    // Cookies count up from 1, which leaves 0 free to mean no connection. Nine connections are
    // expected to leave 16 slots.
    EXPECT_EQ(cookies, (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(c.point.slotCount(), 16u);
    // One reference is the test's and one is the connection's.
    EXPECT_EQ(sinks[0]->refs, 2u);

    EXPECT_EQ(c.point.Unadvise(3), S_OK);
    EXPECT_EQ(sinks[2]->refs, 1u);
    EXPECT_EQ(c.point.Unadvise(7), S_OK);
    // error codes: unknown, freed, zero and out-of-range cookies
    for (DWORD bad : {3u, 0u, 17u, 100u})
        EXPECT_EQ(c.point.Unadvise(bad), CONNECT_E_NOCONNECTION) << bad;

    Sink late(42, &calls);
    DWORD cookie = 0;
    ASSERT_EQ(c.point.Advise(&late, &cookie), S_OK);
    // Freed slots are filled lowest first, 3 and then 7. The same sink may be advised twice and
    // then holds two separate connections.
    EXPECT_EQ(cookie, 3u);
    ASSERT_EQ(c.point.Advise(&late, &cookie), S_OK);
    EXPECT_EQ(cookie, 7u);

    Sink deaf(99, &calls, false);
    EXPECT_EQ(c.point.Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
    // The variable still held 7 from the call before, so the zero shows that a failed Advise
    // resets it. The count of 1 below shows it also left no reference behind.
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(deaf.refs, 1u);

    // firing: cookie order, a reference held during each call, failures ignored
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 1;
    c.point.fire(3, &arg, 1);
    std::vector<int> order;
    for (auto& call : calls)
        order.push_back(call.first);
    // Ids start at 0 and cookies at 1, so the late sink appears where ids 2 and 6 were, in the
    // slots of cookies 3 and 7. Every sink returned E_FAIL, and the round still went on to the
    // last.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 42, 3, 4, 5, 42, 7, 8}));
    // The test's, the connection's and one more for the call, which keeps a sink alive if it is
    // disconnected while its handler runs.
    EXPECT_EQ(sinks[0]->refsDuringCall, 3u);
    EXPECT_EQ(sinks[0]->refs, 2u);

    c.point.unadviseAll();
    for (auto& s : sinks)
        EXPECT_EQ(s->refs, 1u);
    // Both of its connections must have been released to get back to 1.
    EXPECT_EQ(late.refs, 1u);
}

TEST(ConnectionPointTest, ContainerAnswersOnlyItsEventInterface)
{
    Container c;
    IConnectionPoint* p = nullptr;
    EXPECT_EQ(c.FindConnectionPoint(IID_IDispatch, &p), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(c.FindConnectionPoint(DIID_TestEvents, &p), S_OK);
    // A reference to the point is counted on its container, which therefore cannot go away while a
    // client holds the point.
    EXPECT_EQ(c.refs, 2u);
    IID iid{};
    EXPECT_EQ(p->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_TestEvents);
    IConnectionPointContainer* back = nullptr;
    EXPECT_EQ(p->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, &c);
    back->Release();
    p->Release();
    EXPECT_EQ(c.refs, 1u);
}

TEST(ApartmentTest, CallsRunInOrderOnTheOwningThread)
{
    // Taken on this thread before the producer starts, as current() ties the apartment to the
    // thread that calls it.
    vcom::Apartment apartment = vcom::Apartment::current();
    const std::thread::id self = std::this_thread::get_id();
    std::vector<int> ran;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(apartment.post([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), self);
                // No lock is needed: the calls run on the thread that also reads the vector.
                ran.push_back(i);
            }));
    });
    while (ran.size() < 100)
        ASSERT_GT(VcomPumpMessages(10000), 0u);
    producer.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_EQ(VcomPumpMessages(0), 0u);
}

TEST(ApartmentTest, LeavingTheApartmentDropsQueuedAndLaterCalls)
{
    std::atomic<int> dropped{0};
    std::atomic<int> ran{0};
    // Counts its own destruction, which shows when the closure holding it is discarded.
    struct Counted {
        std::atomic<int>* dropped;
        ~Counted() { ++*dropped; }
    };
    vcom::Apartment apartment;
    std::thread owner([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        apartment = vcom::Apartment::current();
        std::shared_ptr<Counted> token(new Counted{&dropped});
        apartment.post([token, &ran] { ++ran; });
        // The queued call now holds the last reference, so the destructor can run only when that
        // call goes away.
        token.reset();
        CoUninitialize();
    });
    owner.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(dropped.load(), 1);
    // The apartment value outlives its thread, and post reports by its result that nobody will run
    // the call.
    EXPECT_FALSE(apartment.post([&ran] { ++ran; }));
    EXPECT_EQ(ran.load(), 0);
}

} // namespace
