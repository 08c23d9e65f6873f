/*
 * Compiles small C sources with clang-14 into module documents, loads and links them, and calls
 * the resulting machine code directly through function pointers. Each test builds libraries before
 * the module that names them, then runs loadAndLink, which leaves the loader ready for symbol
 * lookups and keeps the printed text for checks and failure messages. The results show that calls,
 * data, strings, jump tables and cross-library symbols were bound to the right addresses.
 */
#include "DOFLoader.h"

#include "FdCapture.h"
#include "NativeFixtures.h"
#include "ProcMaps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

namespace {

class NativeLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (NativeFixtures::clang().isEmpty())
            GTEST_SKIP() << "clang-14 is not installed";
    }

    void build(const char* source, const char* name, const QList<QByteArray>& libraries = {},
               const QByteArray& mainFunc = {})
    {
        QString error;
        ASSERT_TRUE(NativeFixtures::build(dir.path(), source, name, error, libraries, mainFunc))
            << error.toStdString();
    }

    // Link runs only when Load succeeded, because of the short-circuit. Stdout is captured around
    // both, so a failing test can print what the loader reported.
    bool loadAndLink(const char* name)
    {
        FdCapture capture(stdout);
        const bool ok = loader.Load(QFile::encodeName(dir.path()), QByteArray("DOF_") + name + ".ubjson")
            && loader.Link();
        output = capture.finish();
        return ok;
    }

    // Gives null for a name absent from the global symbols, and calling that would crash the test
    // process. The cast cannot check the signature, so F has to match the C source.
    template <typename F>
    F function(const char* name)
    {
        const auto it = loader.globalSymbols.find(name);
        return it == loader.globalSymbols.end() ? nullptr : reinterpret_cast<F>(it->second.offsetAddr);
    }

    QTemporaryDir dir;
    DOFLoader loader{0, nullptr};
    QByteArray output;
};

TEST_F(NativeLinkTest, RuntimeCallsDataAndStrings)
{
    build("calls.c", "calls", {}, "main");
    ASSERT_TRUE(loadAndLink("calls")) << output.constData();
    auto divide = function<long long (*)(long long, long long)>("divide");
    auto text = function<const char* (*)(int)>("text");
    ASSERT_TRUE(divide && text);
    // Division truncates toward zero, so 100 / 7 gives 14 and -100 / 7 gives -14. The added term
    // is 5 until the module's main runs and 7 afterwards, which shows that a change made by main
    // is seen by a later call.
    EXPECT_EQ(divide(100, 7), 14 + 5);
    EXPECT_EQ(divide(-100, 7), -14 + 5);
    EXPECT_STREQ(text(1), "Hello, loader");
    EXPECT_STREQ(text(0), "literal");
    function<int (*)()>("main")();
    EXPECT_EQ(divide(100, 7), 14 + 7);

    auto greet = function<void (*)(int)>("greet");
    ASSERT_TRUE(greet);
    FdCapture capture(stdout);
    greet(42);
    EXPECT_EQ(capture.finish(), "Hello, loader42true0.5\nno line end");

    EXPECT_EQ(loader.pmain, loader.globalSymbols.at("main").offsetAddr);
    EXPECT_EQ(loader.mainModuleBase, reinterpret_cast<std::uintptr_t>(loader.modules[0]->codeMemory.data()));
    EXPECT_TRUE(output.endsWith("pmain=" + QByteArray::number(qulonglong(loader.pmain), 16) + "\n"));
    EXPECT_EQ(ProcMaps::permissionsAt(loader.modules[0]->codeMemory.data()), "r-xp");
    EXPECT_FALSE(ProcMaps::anyWritableExecutable());
}

TEST_F(NativeLinkTest, SwitchJumpTableInRodata)
{
    build("switch.c", "switch");
    ASSERT_TRUE(loadAndLink("switch")) << output.constData();
    auto table = function<int (*)(int, int)>("table");
    ASSERT_TRUE(table);
    const int expected[] = {3 * 9 + 1, 9 ^ 0x55, 9 - 17, 81, 9 / 7, 9 << 3, ~9, -1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(table(k, 9), expected[k]) << k;
    EXPECT_TRUE(output.endsWith("\npmain=0\n")) << output.constData();
}

TEST_F(NativeLinkTest, LibrariesCallingEachOther)
{
    build("ping.c", "ping");
    build("pong.c", "pong");
    build("pingpong.c", "pingpong", {"ping", "pong"}, "main");
    ASSERT_TRUE(loadAndLink("pingpong")) << output.constData();
    auto ping = function<int (*)(int)>("ping");
    auto pong = function<int (*)(int)>("pong");
    ASSERT_TRUE(ping && pong);
    EXPECT_EQ(ping(0), 100);
    EXPECT_EQ(ping(3), 200 + 10 + 1 + 10 + 1 - 10);
    EXPECT_EQ(pong(2), 200 + 1 + 10);
}

TEST_F(NativeLinkTest, DiamondLaterLibraryWins)
{
    build("diamond_d.c", "d");
    build("diamond_b.c", "b", {"d"});
    build("diamond_c.c", "c", {"d"});
    build("diamond_a.c", "a", {"b", "c"});
    ASSERT_TRUE(loadAndLink("a")) << output.constData();
    // d is loaded once for b and once for c, giving d, b, d, c, a. Index 2 is therefore the second
    // copy of d.
    ASSERT_EQ(loader.modules.size(), 5u);
    EXPECT_EQ(function<int (*)()>("sum")(), 2003);
    // Pass one visits the last-loaded copy of d first, so its definition stays.
    const auto secondD = reinterpret_cast<std::uintptr_t>(loader.modules[2]->codeMemory.data());
    EXPECT_EQ(loader.globalSymbols.at("base_value").offsetAddr, secondD);
}

} // namespace
