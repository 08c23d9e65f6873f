// ScriptVm against the reference interpreter (tests/peers/vm_reference.py):
// every program of the script corpus (ScriptParser/tests/data/vm/golden,
// vm/meaning and backends) and random generated programs, compiled once to
// the image form of `scriptfe vm --image` and run by both. The words each
// printed, the error lines (runtime errors and linker lines) and how the run
// ended must be the same.
// CTest runs a fixed-seed slice of generated programs;
// SCRIPT_VM_DIFFERENTIAL_PROGRAMS=N runs N (SCRIPT_VM_DIFFERENTIAL_SEED picks
// the seed).

#include "ChildProcess.h"
#include "CorpusOutput.h"
#include "RandomScriptPrograms.h"
#include "ScriptVm.h"
#include "VmDifferentialRuns.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const QString kCorpusRoot = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/data/");

TEST(VmDifferentialTest, CorpusProgramsRunAlikeOnBothMachines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int compared = 0;
    for (const char* folder : {"vm/golden", "vm/meaning", "backends"}) {
        const QString path = kCorpusRoot + QLatin1String(folder);
        for (const std::string& name : corpusProgramNames(path)) {
            const QString script = path + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".st");
            const std::string difference = VmDifferentialRuns::difference(script, dir.path());
            EXPECT_EQ(difference, "") << folder << "/" << name;
            ++compared;
        }
    }
    EXPECT_GE(compared, 30);
}

TEST(VmDifferentialTest, GeneratedProgramsRunAlikeOnBothMachines)
{
    const char* countText = std::getenv("SCRIPT_VM_DIFFERENTIAL_PROGRAMS");
    const char* seedText = std::getenv("SCRIPT_VM_DIFFERENTIAL_SEED");
    const int programs = countText ? std::atoi(countText) : 48;
    const unsigned long long seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20261220ULL;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int batches = RandomScriptPrograms::compareBatches(
        seed, programs, dir.path(),
        [&](const QString& script) { return VmDifferentialRuns::difference(script, dir.path()); });
    RecordProperty("programs", programs);
    std::printf("%d generated programs in %d batches compared (seed %llu)\n", programs, batches, seed);
}

} // namespace
