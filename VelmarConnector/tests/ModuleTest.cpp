// The module as a client sees it: its exports, class objects, creation
// rules, interfaces and lock count.
#include "ModuleHarness.h"

#include "ServerObject.h"

#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>

namespace {

// An outer object of an aggregate: answers IUnknown only and counts references.
class Outer final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // The null test has to come first because the next step stores through ppv. A refused
        // interface then leaves null behind, not a stale pointer.
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // Plain counting with no delete at zero, so an Outer can live on the stack and refs can still
    // be read after the last Release. It starts at 1, so balanced use brings it back to 1.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// Lists the dynamic symbols that the library defines with nm and compares the names as a set.
// Equality works both ways: a missing entry point fails, and so does an internal symbol that
// becomes visible.
TEST(ModuleTest, OnlyTheFiveEntryPointsAreExported)
{
    int status = 0;
    std::string out = runCommand(std::string("nm -D --defined-only ") + VELMAR_CONNECTOR_SO, &status);
    ASSERT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // nm puts the name last, after the address and the type letter, so the text behind the
        // last space is the symbol. A line without a space is skipped.
        size_t cut = line.rfind(' ');
        if (cut != std::string::npos)
            names.insert(line.substr(cut + 1));
    }
    std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllInstall", "DllRegisterServer",
                                      "DllUnregisterServer"};
    EXPECT_EQ(names, expected) << out;
}

struct CodeCase {
    const char* what;
    std::function<HRESULT(const ModuleApi&)> call;
    HRESULT expected;
};

// Runs a table of small calls and compares their result codes. The rows make their own factories
// and objects and drop them before returning, so the order of the rows does not matter.
TEST(ModuleTest, CreationAndDispatchCodes)
{
    const ModuleApi& api = ModuleApi::shared();
    ASSERT_TRUE(api.handle);
    const GUID unknownClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto factory = [&api](REFCLSID c, IClassFactory** f) { return api.getClassObject(c, IID_IClassFactory, (void**)f); };
    // Hands a class factory to f and keeps it alive until f returns. If the class object cannot be
    // had, its failure code becomes the result of the row, so f is not called with a null factory.
    auto withFactory = [factory](REFCLSID c, std::function<HRESULT(IClassFactory*)> f) {
        vcom::ComPtr<IClassFactory> cf;
        HRESULT hr = factory(c, cf.out());
        return FAILED(hr) ? hr : f(cf.get());
    };
    auto withConfigure = [&api](std::function<HRESULT(IVelmarConfigure*)> f) {
        vcom::ComPtr<IVelmarConfigure> c;
        HRESULT hr = api.create(CLSID_VelmarConfigure, IID_IVelmarConfigure, c.out());
        return FAILED(hr) ? hr : f(c.get());
    };
    // The rows capture this object by reference, so it has to be declared before the table and
    // outlive the loop that runs it.
    Outer outer;
    // Two rows check more than the returned code. The roster row starts p at 1 and answers
    // E_UNEXPECTED if p is not cleared, so it passes only with a null result. The LockServer row
    // returns the second code only when the first was S_OK, so both calls must succeed, and the
    // lock is taken back in the same row.
    const CodeCase cases[] = {
        {"class object into a null pointer", [&](const ModuleApi& a) { return a.getClassObject(CLSID_VelmarConfigure, IID_IClassFactory, nullptr); }, E_POINTER},
        {"class not in the roster", [&](const ModuleApi& a) { void* p = (void*)1; HRESULT hr = a.getClassObject(unknownClass, IID_IClassFactory, &p); return p ? E_UNEXPECTED : hr; }, CLASS_E_CLASSNOTAVAILABLE},
        {"class object as IUnknown", [&](const ModuleApi& a) { vcom::ComPtr<IUnknown> u; return a.getClassObject(CLSID_ConfTreeNode, IID_IUnknown, u.outVoid()); }, S_OK},
        {"class object asked for IDispatch", [&](const ModuleApi& a) { vcom::ComPtr<IUnknown> u; return a.getClassObject(CLSID_ConfTreeNode, IID_IDispatch, u.outVoid()); }, E_NOINTERFACE},
        {"CreateInstance into a null pointer", [&](const ModuleApi&) { return withFactory(CLSID_VelmarConfigure, [](IClassFactory* f) { return f->CreateInstance(nullptr, IID_IVelmarConfigure, nullptr); }); }, E_POINTER},
        {"aggregation asking for another interface", [&](const ModuleApi&) { return withFactory(CLSID_VelmarConfigure, [&](IClassFactory* f) { void* p = nullptr; return f->CreateInstance(&outer, IID_IVelmarConfigure, &p); }); }, CLASS_E_NOAGGREGATION},
        {"TagConnector without an outer object", [&](const ModuleApi&) { return withFactory(CLSID_TagConnector, [](IClassFactory* f) { void* p = nullptr; return f->CreateInstance(nullptr, IID_ITagConnector, &p); }); }, E_FAIL},
        {"MessageConnector without an outer object", [&](const ModuleApi&) { return withFactory(CLSID_MessageConnector, [](IClassFactory* f) { void* p = nullptr; return f->CreateInstance(nullptr, IID_IUnknown, &p); }); }, E_FAIL},
        {"TagConnector aggregated", [&](const ModuleApi&) { return withFactory(CLSID_TagConnector, [&](IClassFactory* f) { vcom::ComPtr<IUnknown> u; return f->CreateInstance(&outer, IID_IUnknown, u.outVoid()); }); }, S_OK},
        {"MessageConnector aggregated", [&](const ModuleApi&) { return withFactory(CLSID_MessageConnector, [&](IClassFactory* f) { vcom::ComPtr<IUnknown> u; return f->CreateInstance(&outer, IID_IUnknown, u.outVoid()); }); }, S_OK},
        {"LockServer", [&](const ModuleApi&) { return withFactory(CLSID_ConfTreeNode, [](IClassFactory* f) { HRESULT a = f->LockServer(TRUE); HRESULT b = f->LockServer(FALSE); return a == S_OK ? b : a; }); }, S_OK},
        {"GetTypeInfoCount into null", [&](const ModuleApi&) { return withConfigure([](IVelmarConfigure* c) { return c->GetTypeInfoCount(nullptr); }); }, E_POINTER},
        {"GetTypeInfo(1)", [&](const ModuleApi&) { return withConfigure([](IVelmarConfigure* c) { ITypeInfo* t = nullptr; return c->GetTypeInfo(1, 0, &t); }); }, DISP_E_BADINDEX},
        {"GetTypeInfo(0) gives a view", [&](const ModuleApi&) { return withConfigure([](IVelmarConfigure* c) {
             vcom::ComPtr<ITypeInfo> t;
             HRESULT hr = c->GetTypeInfo(0, 0, t.out());
             if (FAILED(hr))
                 return hr;
             vcom::Bstr name, doc;
             // Member 2 is the DISPID of GetCountSections. Both strings go into Bstr holders,
             // which own them, and the help context and help file are declined with null.
             hr = t->GetDocumentation(2, name.out(), doc.out(), nullptr, nullptr);
             return SUCCEEDED(hr) && name.str() == u"GetCountSections" && doc.str() == u"Получить количество секций в конфигурации" ? S_OK : E_FAIL; }); }, S_OK},
        {"GetRootNode into null", [&](const ModuleApi&) { return withConfigure([](IVelmarConfigure* c) { return c->GetRootNode(nullptr); }); }, E_POINTER},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(c.call(api), c.expected) << c.what;
    // The aggregated rows have released their inner objects by now, so a count other than 1 means
    // that a reference on the outer object was leaked or released twice.
    EXPECT_EQ(outer.refs, 1u);
}

TEST(ModuleTest, TypeInfoCountIsOne)
{
    vcom::ComPtr<IConfTreeNode> n;
    ASSERT_EQ(ModuleApi::shared().create(CLSID_ConfTreeNode, IID_IConfTreeNode, n.out()), S_OK);
    // Starts at a value the call should not give, so an S_OK that writes nothing is noticed.
    UINT count = 7;
    EXPECT_EQ(n->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

// Checks for both creatable reader classes which interfaces they answer and which they refuse.
// Each class has to refuse the interface of the other, which would catch a mixed-up interface
// table.
TEST(ModuleTest, QueryInterfaceTables)
{
    const ModuleApi& api = ModuleApi::shared();
    struct Row {
        const CLSID* clsid;
        const IID* own;
        const IID* foreign;
    };
    const Row rows[] = {{&CLSID_VelmarConfigure, &IID_IVelmarConfigure, &IID_IConfTreeNode},
                        {&CLSID_ConfTreeNode, &IID_IConfTreeNode, &IID_IVelmarConfigure}};
    for (const Row& r : rows) {
        vcom::ComPtr<IUnknown> unk;
        ASSERT_EQ(api.create(*r.clsid, IID_IUnknown, unk.out()), S_OK);
        const std::pair<const IID*, HRESULT> answers[] = {
            {&IID_IUnknown, S_OK}, {&IID_IDispatch, S_OK}, {r.own, S_OK}, {r.foreign, E_NOINTERFACE},
            {&IID_ISupportErrorInfo, E_NOINTERFACE}, {&IID_IConnectionPointContainer, E_NOINTERFACE},
            {&IID_IClassFactory, E_NOINTERFACE}, {&IID_IVelmarObject, E_NOINTERFACE}};
        for (const auto& a : answers) {
            vcom::ComPtr<IUnknown> p;
            EXPECT_EQ(unk->QueryInterface(*a.first, p.outVoid()), a.second);
            if (a.second == S_OK) {
                // Every interface leads back to the same identity.
                vcom::ComPtr<IUnknown> back;
                ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.outVoid()), S_OK);
                EXPECT_EQ(back.get(), unk.get());
            } else {
                // A refused query must leave null, or the ComPtr would release a reference it was
                // not given.
                EXPECT_FALSE(p);
            }
        }
        EXPECT_EQ(unk->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    }
}

// Follows the counts of an aggregate with raw pointers, so each release happens at a known point.
// The outer count goes from 1 to 2 with the IDispatch query and to 3 with the identity query, then
// back to 2 and 1 with the two releases.
TEST(ModuleTest, AggregatedObjectsDelegateToTheirOuterObject)
{
    const ModuleApi& api = ModuleApi::shared();
    for (const CLSID* clsid : {&CLSID_VelmarConfigure, &CLSID_ConfTreeNode}) {
        Outer outer;
        IUnknown* inner = nullptr;
        ASSERT_EQ(api.create(*clsid, IID_IUnknown, &inner, &outer), S_OK);
        ASSERT_TRUE(inner);
        // The creator gets the inner object's own IUnknown. If it got the outer one, it would have
        // no way to release the inner object.
        EXPECT_NE(inner, &outer);
        IDispatch* disp = nullptr;
        ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
        EXPECT_EQ(outer.refs, 2u); // the interface's reference is the outer object's
        IUnknown* identity = nullptr;
        ASSERT_EQ(disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, &outer);
        // identity and disp go before inner, because inner holds the object that disp points into.
        // With inner released first, disp would be used after its object was gone.
        identity->Release();
        disp->Release();
        EXPECT_EQ(outer.refs, 1u);
        inner->Release();
    }
}

TEST(ModuleTest, LockCountDecidesUnloading)
{
    const ModuleApi& api = ModuleApi::shared();
    // The library is shared by the whole test process, so this also fails when an earlier test has
    // left an object or a lock behind.
    ASSERT_EQ(api.canUnloadNow(), S_OK);
    vcom::ComPtr<IClassFactory> f;
    ASSERT_EQ(api.getClassObject(CLSID_VelmarConfigure, IID_IClassFactory, f.outVoid()), S_OK);
    EXPECT_EQ(api.canUnloadNow(), S_FALSE) << "a held class factory";
    vcom::ComPtr<IVelmarConfigure> c;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IVelmarConfigure, c.outVoid()), S_OK);
    // The lock is taken before the factory is released, so the next check sees the object and the
    // lock without the factory.
    ASSERT_EQ(f->LockServer(TRUE), S_OK);
    f.reset();
    EXPECT_EQ(api.canUnloadNow(), S_FALSE) << "an object and a server lock";
    vcom::ComPtr<IConfTreeNode> node;
    ASSERT_EQ(c->GetRootNode(node.out()), S_OK);
    c.reset();
    // The lock was set through a factory that is gone by now. Taking it back through a new one
    // works because the count belongs to the module, not to a single factory.
    ASSERT_EQ(api.getClassObject(CLSID_VelmarConfigure, IID_IClassFactory, f.outVoid()), S_OK);
    ASSERT_EQ(f->LockServer(FALSE), S_OK);
    f.reset();
    EXPECT_EQ(api.canUnloadNow(), S_FALSE) << "a node handed out";
    // The node is the last thing held: its reader, both factories and the lock are gone. Releasing
    // it has to bring the count to zero.
    node.reset();
    EXPECT_EQ(api.canUnloadNow(), S_OK);
}

TEST(ModuleTest, FailedInitialisationRefusesClassObjects)
{
    // A copy loads as a module of its own, with its own static initialisation.
    QTemporaryDir dir;
    std::string copy = dir.filePath("libVelmarConnectorCopy.so").toStdString();
    ASSERT_TRUE(QFile::copy(VELMAR_CONNECTOR_SO, QString::fromStdString(copy)));
    // The variable has to be set before the load, since static initialisation runs inside dlopen.
    // It is removed straight after, so that libraries loaded later in this process are not
    // affected.
    setenv("VELMAR_CONNECTOR_FAIL_INIT", "1", 1);
    ModuleApi api;
    bool loaded = api.load(copy.c_str());
    unsetenv("VELMAR_CONNECTOR_FAIL_INIT");
    ASSERT_TRUE(loaded) << dlerror();
    // A non-null start value shows that the refused call clears the result.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(api.getClassObject(CLSID_VelmarConfigure, IID_IClassFactory, &p), E_UNEXPECTED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(api.getClassObject(CLSID_VelmarConfigure, IID_IClassFactory, nullptr), E_POINTER);
    dlclose(api.handle);
}

// A class that exists only inside an aggregate.
class AggregateOnly : public vcom::ObjectRoot, public IUnknown
{
public:
    // Neither method adds a reference. findInterface answers null for every request, so IUnknown
    // is the one interface this class has to offer.
    IUnknown* identity() { return this; }
    IUnknown* findInterface(REFIID) { return nullptr; }
};

TEST(ModuleTest, AggregationOnlyClassNeedsAnOuterObject)
{
    // The factory is built directly in the test program, without going through the loaded library.
    // The expected lock counts are therefore those of the test's own copy of the count: 1 while
    // the inner object lives and 0 after its release, although the factory is still held.
    auto* factory = new vcom::ClassFactory(vcom::createAggregatedOnly<AggregateOnly>);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_TRUE(inner);
    EXPECT_EQ(vcom::moduleLockCount(), 1);
    inner->Release();
    EXPECT_EQ(vcom::moduleLockCount(), 0);
    factory->Release();
}

} // namespace
