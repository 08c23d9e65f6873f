// The differential corpus (programs/*.st) on i686, ARM (soft-float EABI) and
// ARM64: the compile driver's object for the arch (scriptfe native), linked
// -no-pie with the runtime stub and run under qemu. The output must equal the
// in-process x86-64 run (scriptfe run) of the same script.

#include "CrossToolchain.h"
#include "FolderFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

namespace {

QString corpusFolder()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/programs");
}

// Runs while gtest registers the suite, before any test body, so it can't assert. A missing or
// empty folder yields an empty list and thus no cases. Sorting by name keeps the case order
// stable.
std::vector<std::string> corpusScripts()
{
    std::vector<std::string> names;
    const QStringList files = QDir(corpusFolder()).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names.push_back(file.toStdString());
    return names;
}

using CrossCase = std::tuple<std::string, std::string>; // script, arch

class CrossArchRunTest : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(CrossArchRunTest, PrintsWhatTheX86_64RunPrints)
{
    const QString scriptName = QString::fromStdString(std::get<0>(GetParam()));
    const CrossArch* arch = findCrossArch(QString::fromStdString(std::get<1>(GetParam())));
    ASSERT_NE(arch, nullptr);
    // llvm-objcopy-14 is named here because buildScriptForArch runs it, while missingTools adds
    // just the arch's own compiler, emulator and sysroot.
    const QString missing = missingTools(*arch, {QStringLiteral("llvm-objcopy-14")});
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();

    const QString script = corpusFolder() + QLatin1Char('/') + scriptName;
    // The symbol that buildScriptForArch renames for its C driver: "PROGRAM Foo" gives "foo".
    const QString body = mainBodyName(readTestFile(script));
    ASSERT_FALSE(body.isEmpty()) << "no PROGRAM in " << scriptName.toStdString();

    const ProcessOutcome reference = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), script});
    ASSERT_EQ(reference.exitCode, 0) << "scriptfe run (x86-64) failed:\n" << reference.err.toStdString();

    // Each case needs its own folder, since the work files have fixed names such as script.o and
    // driver.c.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("script"));
    // The 1 makes the driver call the main body once. The returned text is the error, so empty
    // means success.
    const QString built = buildScriptForArch(*arch, script, body, 1, dir.path(), program);
    ASSERT_TRUE(built.isEmpty()) << built.toStdString();

    const ProcessOutcome ran = runForArch(*arch, program);
    // Not fatal, so the outputs are still compared after a bad exit.
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), reference.out.toStdString())
        << "script " << scriptName.toStdString() << " on " << arch->arch << " (right: x86-64 scriptfe run)";
}

std::string caseName(const ::testing::TestParamInfo<CrossCase>& info)
{
    std::string name = std::get<0>(info.param);
    // Dropping 3 characters relies on the *.st filter: "a-b.st" on "arm" becomes "a-b_arm", then
    // "a_b_arm" below. Names must stay unique, so scripts can't differ in punctuation alone.
    name = name.substr(0, name.size() - 3) + "_" + std::get<1>(info.param);
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// Pairs each script with each arch, so 2 scripts give 6 cases. The arch strings must match
// crossArches; x86_64 is left out as the reference.
INSTANTIATE_TEST_SUITE_P(Corpus, CrossArchRunTest,
                         ::testing::Combine(::testing::ValuesIn(corpusScripts()),
                                            ::testing::Values(std::string("x86"), std::string("arm"),
                                                              std::string("arm64"))),
                         caseName);
// Without this, gtest reports a failure when the corpus yields no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrossArchRunTest);

} // namespace
