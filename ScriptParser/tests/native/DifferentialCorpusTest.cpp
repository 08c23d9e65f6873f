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

bool executable(const QString& path)
{
    return QFileInfo(path).isExecutable();
}

struct DifferentialCorpusTest : ::testing::TestWithParam<std::string>
{
    QTemporaryDir dir;

    // Builds the twin; the path of the program, or an empty text with the
    // reason in `why`. `skip` is set when the compiler is not installed.
    QString buildTwin(const QString& name, std::string& why, bool& skip)
    {
        const QString c = kPrograms + "/" + name + ".c";
        const QString pas = kPrograms + "/" + name + ".pas";
        const QString exe = dir.filePath(name);
        ProcessOutcome r;
        if (QFileInfo::exists(c)) {
            const QString clang = QStringLiteral("/usr/bin/clang-14");
            if (!executable(clang)) {
                skip = true;
                why = "clang-14 is not installed";
                return {};
            }
            r = runProcess(clang, {QStringLiteral("-O2"), QStringLiteral("-o"), exe, c, QStringLiteral("-lm")});
        } else if (QFileInfo::exists(pas)) {
            const QString fpc = QStringLiteral("/usr/bin/fpc");
            if (!executable(fpc)) {
                skip = true;
                why = "fpc is not installed";
                return {};
            }
            // Units and objects go to the temporary folder, never next to the source.
            r = runProcess(fpc, {QStringLiteral("-O2"), QStringLiteral("-v0"), "-FU" + dir.path(),
                                 "-o" + exe, pas});
        } else {
            why = "no twin " + name.toStdString() + ".c or .pas";
            return {};
        }
        if (r.exitCode != 0 || !executable(exe)) {
            why = "twin does not build:\n" + r.out.toStdString() + r.err.toStdString();
            return {};
        }
        return exe;
    }
};

TEST_P(DifferentialCorpusTest, PrintsWhatItsTwinPrints)
{
    ASSERT_TRUE(dir.isValid());
    const QString name = QString::fromStdString(GetParam());

    std::string why;
    bool skip = false;
    const QString twin = buildTwin(name, why, skip);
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
    for (const QString& script : scripts) {
        const QString base = QFileInfo(script).completeBaseName();
        const bool c = programs.exists(base + ".c");
        const bool pas = programs.exists(base + ".pas");
        EXPECT_TRUE(c != pas) << base.toStdString() << ": needs exactly one twin";
    }
    for (const QString& twin : programs.entryList({QStringLiteral("*.c"), QStringLiteral("*.pas")}, QDir::Files))
        EXPECT_TRUE(programs.exists(QFileInfo(twin).completeBaseName() + ".st"))
            << twin.toStdString() << " has no script";
}

} // namespace
