// Differential corpus: every script under native/programs runs in-process
// (scriptfe run) and must print exactly what its twin, the same program in C
// (clang-14 -O2) or Pascal (fpc -O2), prints.

#include "ChildProcess.h"
#include "CorpusOutput.h"
#include "FolderFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

const QString kPrograms = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/programs");

struct DifferentialCorpusTest : ::testing::TestWithParam<std::string>
{
    QTemporaryDir dir;
};

TEST_P(DifferentialCorpusTest, PrintsWhatItsTwinPrints)
{
    ASSERT_TRUE(dir.isValid());
    const QString name = QString::fromStdString(GetParam());

    std::string why;
    bool skip = false;
    const QString twin = buildCorpusTwin(kPrograms, name, dir.path(), why, &skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_FALSE(twin.isEmpty()) << why;

    const ProcessOutcome expected = runProcess(twin, {});
    ASSERT_EQ(expected.exitCode, 0) << "twin failed: " << expected.err.toStdString();
    ASSERT_FALSE(expected.out.isEmpty()) << "twin printed nothing";

    const ProcessOutcome actual =
        runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), kPrograms + "/" + name + ".st"});
    EXPECT_EQ(actual.exitCode, 0) << actual.err.toStdString();
    // As std::string, so that gtest prints a line diff.
    EXPECT_EQ(actual.out.toStdString(), expected.out.toStdString())
        << name.toStdString() << ".st (left) against its twin (right): " << firstDifference(actual.out, expected.out, "script")
        << "\n--- messages\n"
        << actual.err.toStdString();
}

// The test is named after the script (characters gtest refuses become "_").
std::string caseName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, DifferentialCorpusTest, ::testing::ValuesIn(corpusProgramNames(kPrograms)), caseName);

// Every script has exactly one twin, and every twin its script.
TEST(DifferentialCorpus, EveryScriptHasOneTwin)
{
    const QDir programs(kPrograms);
    ASSERT_TRUE(programs.exists());
    const QStringList scripts = programs.entryList({QStringLiteral("*.st")}, QDir::Files);
    EXPECT_FALSE(scripts.isEmpty());
    EXPECT_EQ(corpusTwinProblems(kPrograms), "");
}

} // namespace
