/*
 * Runs compiled scripts in the test process and checks how a run ends: by returning, by a hardware
 * fault, by a runtime error, or with no main at all. The suite compiles one module; the run helper
 * loads it into a new loader, registers two native entries, chooses the main function, links,
 * prepares memory and calls RunMain. The probe entry records the state seen from inside the script
 * in a global, which a test reads afterwards.
 */
#include "DOFLoader.h"

#include "FdCapture.h"
#include "NativeFixtures.h"
#include "ProcMaps.h"
#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeError.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The starting values differ from what DuringTheRun expects, so that test fails if the script
// never calls the probe.
struct Probe
{
    bool writableExecutable = true;
    std::string guardPermissions;
    VidavEzu* current = nullptr;
    int initialised = -1;
};
Probe probe;
const std::uint8_t* probedBlock = nullptr;

void testRaise()
{
    raiseRuntimeError("index out of range");
}

void testProbe(int initialised)
{
    probe.initialised = initialised;
    probe.writableExecutable = ProcMaps::anyWritableExecutable();
    // The address 4096 bytes past the block's start is expected to lie in an inaccessible guard
    // page, which holds for a block that fills no more than one page of that size.
    probe.guardPermissions = ProcMaps::permissionsAt(probedBlock + 4096);
    probe.current = currentVidavEzu;
}

template <typename F>
RuntimeEntry testEntry(const char* name, F* f)
{
    RuntimeEntry entry;
    entry.name = name;
    entry.address = reinterpret_cast<void*>(f);
    return entry;
}

class RunTest : public ::testing::Test
{
protected:
    // Compiling is done once for the suite. Without clang, built stays false, but SetUp skips
    // before it looks at built.
    static void SetUpTestSuite()
    {
        if (NativeFixtures::clang().isEmpty())
            return;
        folder = new QTemporaryDir;
        QString error;
        built = NativeFixtures::build(folder->path(), "faults.c", "faults", error, {}, "run_null");
        if (!built)
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (NativeFixtures::clang().isEmpty())
            GTEST_SKIP() << "clang-14 is not installed";
        ASSERT_TRUE(built);
    }

    // Loads, links with mainFunc as main and runs; the run's output.
    QByteArray run(const char* mainFunc, DOFLoader::RunEnd& end)
    {
        DOFLoader loader(0, nullptr);
        // Added before Link so that the script's calls to these names can be resolved.
        loader.coreLibrary->addEntry(testEntry("test_raise", testRaise));
        loader.coreLibrary->addEntry(testEntry("test_probe", testProbe));
        FdCapture capture(stdout);
        bool ok = loader.Load(QFile::encodeName(folder->path()), "DOF_faults.ubjson");
        // Load sets mainName from the document, so this choice must follow Load. It must also come
        // before Link, which finds the address for pmain.
        loader.mainName = mainFunc;
        ok = ok && loader.Link() && loader.PrepareMemory();
        const QByteArray before = capture.finish();
        EXPECT_TRUE(ok) << before.constData();
        if (!ok)
            return QByteArray();
        probedBlock = loader.modules[0]->sections.begin()->second;
        FdCapture runCapture(stdout);
        loader.RunMain();
        end = loader.lastRunEnd;
        // Kept relative to the code base, as in the fault message, because the loader and its
        // addresses are gone once this method returns.
        mainOffset = loader.pmain - reinterpret_cast<std::uintptr_t>(loader.modules[0]->codeMemory.data());
        return runCapture.finish();
    }

    static QTemporaryDir* folder;
    static bool built;
    std::uintptr_t mainOffset = 0;
};

QTemporaryDir* RunTest::folder = nullptr;
bool RunTest::built = false;

TEST_F(RunTest, FaultsEndTheRunAndTheNextRunWorks)
{
    struct Case
    {
        const char* main;
        const char* signal;
    };
    const Case cases[] = {{"run_null", "SIGSEGV"}, {"run_div", "SIGFPE"}, {"run_guard", "SIGSEGV"}};
    for (const Case& c : cases) {
        DOFLoader::RunEnd end = DOFLoader::RunEnd::NotRun;
        const QByteArray out = run(c.main, end);
        EXPECT_EQ(end, DOFLoader::RunEnd::Fault) << c.main;
        const QByteArray prefix = QByteArray("Script fault ") + c.signal + " at DOF_faults.ubjson+0x";
        EXPECT_TRUE(out.startsWith(prefix)) << out.constData();
        // The faulting instruction lies in the function that was run.
        const qulonglong offset = out.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
        // The hex digits after the prefix give the offset within the module. The test takes 64
        // bytes as an upper bound for the length of the short function that was run.
        EXPECT_GE(offset, mainOffset) << c.main;
        EXPECT_LT(offset, mainOffset + 64) << c.main;
        EXPECT_EQ(currentVidavEzu, nullptr);
    }
    // A normal run after three faults shows that the process can still execute scripts.
    DOFLoader::RunEnd end = DOFLoader::RunEnd::NotRun;
    EXPECT_EQ(run("run_probe", end), "");
    EXPECT_EQ(end, DOFLoader::RunEnd::Returned);
}

TEST_F(RunTest, RuntimeErrorJumpsBack)
{
    DOFLoader::RunEnd end = DOFLoader::RunEnd::NotRun;
    EXPECT_EQ(run("run_raise", end), "Runtime error: index out of range\n");
    EXPECT_EQ(end, DOFLoader::RunEnd::RuntimeError);
    // Outside a run the error is an exception for the direct caller.
    EXPECT_THROW(raiseRuntimeError("outside"), std::runtime_error);
}

TEST_F(RunTest, DuringTheRun)
{
    // Another test also runs run_probe, so values left from it must not count.
    probe = Probe();
    DOFLoader::RunEnd end = DOFLoader::RunEnd::NotRun;
    run("run_probe", end);
    EXPECT_EQ(end, DOFLoader::RunEnd::Returned);
    EXPECT_FALSE(probe.writableExecutable);
    EXPECT_EQ(probe.guardPermissions, "---p");
    EXPECT_NE(probe.current, nullptr);
    // The module's initialiser ran once, before main.
    EXPECT_EQ(probe.initialised, 1);
}

TEST_F(RunTest, NoMainFunction)
{
    DOFLoader loader(0, nullptr);
    FdCapture capture(stdout);
    loader.RunMain();
    EXPECT_EQ(capture.finish(), "DOFLoader::RunMain no main function\n");
    EXPECT_EQ(loader.lastRunEnd, DOFLoader::RunEnd::NoMain);
}

} // namespace
