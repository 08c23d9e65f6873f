/*
 * Checks the entries that hand a script its named external and retained storage. Each call goes
 * through a function pointer taken from the entry table. The entries work on the module data that
 * currentVidavEzu points to, so the fixture sets that pointer before each test and clears it
 * afterwards, and the tests read externVariables, createdExterns and retainVariables to see what a
 * call recorded. Externals are keyed by name alone, retained variables by instance, function and
 * name, and a request with a different size raises an error.
 */
#include "EntryTable.h"
#include "VidavEzuFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using GetExternal = char*(const char*, std::int64_t);
using CheckExternal = bool(const char*, std::int64_t);
using GetRetain = char*(std::int64_t, const char*, const char*, std::int64_t);
using CheckRetain = bool(std::int64_t, const char*, const char*, std::int64_t);
using RegisterType = void(const char*, const char*, const char*, std::int32_t, std::uint64_t, std::uint64_t);

// Turns the exception into its text, so that a case can compare messages. A call that returns
// normally gives "<no error>", which matches none of the expected texts. Only runtime_error is
// caught; another type would escape to the test framework.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

class ExternEntriesTest : public VidavEzuFixture
{
protected:
    void SetUp() override
    {
        VidavEzuFixture::SetUp();
        currentVidavEzu = &vz;
    }
    void TearDown() override
    {
        // Cleared before the base teardown, in the reverse order of SetUp, so that the global does
        // not outlive the data it points to.
        currentVidavEzu = nullptr;
        VidavEzuFixture::TearDown();
    }

    EntryTable table;
    // These initialisers use table, so it has to stay declared above them. The signature given to
    // get() must match the entry, because the cast checks nothing.
    GetExternal* getExternal = table.get<GetExternal>("getexternalmemory");
    CheckExternal* checkExternal = table.get<CheckExternal>("checkfirstcreateexternalmemory");
    GetRetain* getRetain = table.get<GetRetain>("getretainmemory");
    CheckRetain* checkRetain = table.get<CheckRetain>("checkexistretainmemory");
    RegisterType* registerType = table.get<RegisterType>("registerexternaltype");
};

TEST_F(ExternEntriesTest, WithoutModuleDataTheEntriesRaise)
{
    currentVidavEzu = nullptr;
    struct Case
    {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"getexternalmemory", [&] { getExternal("x", 4); }},
        {"checkfirstcreateexternalmemory", [&] { checkExternal("x", 4); }},
        {"getretainmemory", [&] { getRetain(1, "f", "x", 4); }},
        {"checkexistretainmemory", [&] { checkRetain(1, "f", "x", 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(errorOf(c.call), std::string("No module data for ") + c.entry);
    }
    // This entry needs no module data: an exception here would fail the test.
    registerType("a", "b", "c", 1, 2, 3);
}

TEST_F(ExternEntriesTest, ExternStorageByExactName)
{
    char* a = getExternal("Counter", 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::memcmp(a, "\0\0\0\0\0\0\0\0", 8), 0);
    std::memcpy(a, "12345678", 8);
    // A repeated request returns the same address, so the bytes written above are kept. Names are
    // compared with their case, so "counter" gets a zeroed block of its own.
    EXPECT_EQ(getExternal("Counter", 8), a);
    char* lower = getExternal("counter", 8);
    EXPECT_NE(lower, a);
    EXPECT_EQ(lower[0], 0);
    EXPECT_EQ(std::memcmp(a, "12345678", 8), 0);

    ASSERT_EQ(vz.externVariables.count("Counter"), 1u);
    EXPECT_EQ(vz.externVariables["Counter"].address, reinterpret_cast<std::uintptr_t>(a));
    EXPECT_EQ(vz.externVariables["Counter"].size, 8);

    // A root variable of the module is found by its recorded name.
    vz.externVariables["root"] = {0x1234, 4};
    // The address 0x1234 is compared but never read. It shows that a recorded address is handed
    // back as it stands, with no new block.
    EXPECT_EQ(getExternal("root", 4), reinterpret_cast<char*>(0x1234));

    char* unnamed = getExternal(nullptr, 4);
    EXPECT_EQ(getExternal("", 4), unnamed);
}

TEST_F(ExternEntriesTest, ExternSizeChangeRaises)
{
    char* a = getExternal("v", 8);
    struct Case
    {
        std::int64_t size;
        const char* text;
    } cases[] = {
        {16, "Throw generated. Extern variable size is changed VarName=v prevSize=8 new size=16"},
        {4, "Throw generated. Extern variable size is changed VarName=v prevSize=8 new size=4"},
        // The low 32 bits agree; the whole size does not.
        {4294967304, "Throw generated. Extern variable size is changed VarName=v prevSize=8 new size=4294967304"},
        {-8, "Throw generated. Extern variable size is changed VarName=v prevSize=8 new size=18446744073709551608"},
    };
    // A refused request must leave the record alone: the stored size stays 8 and a matching
    // request still gets the first block. The message prints the size as unsigned, so -8 appears
    // as 2^64 - 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(errorOf([&] { getExternal("v", c.size); }), c.text);
        EXPECT_EQ(vz.externVariables["v"].size, 8);
        EXPECT_EQ(getExternal("v", 8), a);
    }

    // A size recorded from its low 32 bits is compared widened.
    getExternal("w", 4294967304);
    // 4294967304 is 2^32 + 8, so 8 is recorded. The same request then compares 8 with the full
    // 4294967304 and raises: it succeeds the first time and fails the second, while a request for
    // 8 matches.
    EXPECT_EQ(vz.externVariables["w"].size, 8);
    EXPECT_EQ(errorOf([&] { getExternal("w", 4294967304); }),
              "Throw generated. Extern variable size is changed VarName=w prevSize=8 new size=4294967304");
    EXPECT_NE(getExternal("w", 8), nullptr);
}

TEST_F(ExternEntriesTest, FirstCreateIsTrueOnceByName)
{
    EXPECT_TRUE(checkExternal("ext", 4));
    EXPECT_FALSE(checkExternal("ext", 4));
    // The size plays no part in the answer, so a known name with another size is still a repeat.
    EXPECT_FALSE(checkExternal("ext", 100));
    EXPECT_TRUE(checkExternal("Ext", 4));
    EXPECT_EQ(vz.createdExterns, (std::set<std::string>{"Ext", "ext"}));
    // It answers from its own set, not from the storage.
    getExternal("stored", 4);
    EXPECT_TRUE(checkExternal("stored", 4));
}

TEST_F(ExternEntriesTest, RetainStoragePerInstanceFunctionAndName)
{
    // Wider than 32 bits, so that a key cut to its low half would be noticed in the cases below.
    const std::int64_t self = 0x7f0000001000;
    char* base = getRetain(self, "fb", "x", 4);
    ASSERT_NE(base, nullptr);
    std::memcpy(base, "abcd", 4);
    EXPECT_EQ(getRetain(self, "fb", "x", 4), base);
    struct Case
    {
        const char* what;
        std::int64_t self;
        const char* function;
        const char* name;
    } others[] = {
        {"other instance", self + 64, "fb", "x"},
        // Two instances whose addresses share the low 32 bits.
        {"same low 32 bits", self + (std::int64_t(1) << 32), "fb", "x"},
        {"other function", self, "fb2", "x"},
        {"other name", self, "fb", "y"},
        {"name case", self, "fb", "X"},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.what);
        char* p = getRetain(c.self, c.function, c.name, 4);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, base);
        EXPECT_EQ(std::memcmp(p, "\0\0\0\0", 4), 0);
        EXPECT_EQ(getRetain(c.self, c.function, c.name, 4), p);
    }
    EXPECT_EQ(std::memcmp(base, "abcd", 4), 0);
    // The three instances are self, self + 64 and self + 2^32. The other function and the other
    // names are stored under the first instance and add nothing at this level.
    EXPECT_EQ(vz.retainVariables.size(), 3u);
    EXPECT_EQ(vz.retainVariables[std::uintptr_t(self)]["fb"]["x"].size, 4);
}

TEST_F(ExternEntriesTest, RetainSizeChangeRaises)
{
    char* p = getRetain(5, "Fn", "v", 4);
    struct Case
    {
        std::int64_t size;
        const char* text;
    } cases[] = {
        {2, "Throw generated. Retain variable size is changed VarName=v FunctionName=Fn prevSize=4 new size=2"},
        {4294967300, "Throw generated. Retain variable size is changed VarName=v FunctionName=Fn prevSize=4 new "
                     "size=4294967300"},
    };
    // 4294967300 is 2^32 + 4, which agrees with the recorded 4 in its low 32 bits and is refused
    // all the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(errorOf([&] { getRetain(5, "Fn", "v", c.size); }), c.text);
        EXPECT_EQ(getRetain(5, "Fn", "v", 4), p);
    }
}

TEST_F(ExternEntriesTest, CheckExistRetainChangesNothing)
{
    const std::int64_t self = 0x7f0000002000;
    // True means that the variable would have to be created. The question itself must not create
    // it, so the map is still empty afterwards.
    EXPECT_TRUE(checkRetain(self, "f", "v", 4));
    EXPECT_TRUE(vz.retainVariables.empty());
    getRetain(self, "f", "v", 4);
    struct Case
    {
        const char* what;
        std::int64_t self;
        const char* function;
        const char* name;
        std::int64_t size;
        bool create;
    } cases[] = {
        {"exists", self, "f", "v", 4, false},
        {"other size", self, "f", "v", 8, true},
        {"low 32 bits of size", self, "f", "v", 4294967300, true},
        {"unknown instance", self + 8, "f", "v", 4, true},
        {"same low 32 bits of self", self + (std::int64_t(1) << 32), "f", "v", 4, true},
        {"unknown function", self, "g", "v", 4, true},
        {"unknown name", self, "f", "w", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkRetain(c.self, c.function, c.name, c.size), c.create);
    }
    // A lookup that inserted on a miss, as operator[] does on a standard map, would leave extra
    // instances, functions or names behind. One of each remains, from the getRetain call.
    EXPECT_EQ(vz.retainVariables.size(), 1u);
    EXPECT_EQ(vz.retainVariables.begin()->second.size(), 1u);
    EXPECT_EQ(vz.retainVariables.begin()->second.begin()->second.size(), 1u);
}

TEST_F(ExternEntriesTest, RegisterExternalTypeDoesNothing)
{
    getExternal("kept", 4);
    registerType("t", nullptr, "x", -1, ~std::uint64_t(0), 0);
    EXPECT_EQ(vz.externVariables.size(), 1u);
    EXPECT_TRUE(vz.createdExterns.empty());
    EXPECT_TRUE(vz.retainVariables.empty());
}

} // namespace
