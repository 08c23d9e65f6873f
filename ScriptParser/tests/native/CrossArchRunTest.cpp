// The differential corpus (programs/*.st) on i686, ARM (soft-float EABI) and
// ARM64: scriptfe ir for the arch, llc-14 with the driver's settings, linked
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

std::vector<std::string> corpusScripts()
{
    std::vector<std::string> names;
    const QStringList files = QDir(corpusFolder()).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names.push_back(file.toStdString());
    return names;
}

// The IR name of the main body: the program's name in lower case.
QString mainBodyName(const QByteArray& script)
{
    const QRegularExpression program(QStringLiteral("^\\s*PROGRAM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                     QRegularExpression::MultilineOption |
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = program.match(QString::fromUtf8(script));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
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
    const QString missing = missingTools(*arch, {QStringLiteral("llc-14"), QStringLiteral("llvm-objcopy-14")});
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();

    const QString script = corpusFolder() + QLatin1Char('/') + scriptName;
    const QString body = mainBodyName(readTestFile(script));
    ASSERT_FALSE(body.isEmpty()) << "no PROGRAM in " << scriptName.toStdString();

    const ProcessOutcome reference = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), script});
    ASSERT_EQ(reference.exitCode, 0) << "scriptfe run (x86-64) failed:\n" << reference.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome ir = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                         {QStringLiteral("ir"), script, QStringLiteral("--arch"),
                                          QString::fromLatin1(arch->arch)});
    ASSERT_EQ(ir.exitCode, 0) << ir.err.toStdString();
    const QString listing = dir.filePath(QStringLiteral("script.ll"));
    ASSERT_TRUE(writeTestFile(listing, ir.out));

    const QString object = dir.filePath(QStringLiteral("script.o"));
    QStringList llcArgs{QStringLiteral("-O2"), QStringLiteral("-relocation-model=static"),
                        QStringLiteral("-mtriple=") + QString::fromLatin1(arch->triple),
                        QStringLiteral("-filetype=obj"), QStringLiteral("-o"), object, listing};
    if (arch->largeCode)
        llcArgs.prepend(QStringLiteral("-code-model=large"));
    const ProcessOutcome compiled = runProcess(QStringLiteral("llc-14"), llcArgs);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err.toStdString();

    // The entries whose C library namesakes differ, and the main body (it may
    // be called main), get the stub's and the driver's names.
    const ProcessOutcome renamed = runProcess(
        QStringLiteral("llvm-objcopy-14"),
        {QStringLiteral("--redefine-sym"), QStringLiteral("abs=stubrt_abs"), QStringLiteral("--redefine-sym"),
         QStringLiteral("log=stubrt_log"), QStringLiteral("--redefine-sym"), QStringLiteral("trunc=stubrt_trunc"),
         QStringLiteral("--redefine-sym"), body + QStringLiteral("=scriptfe_main_body"), object});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();

    const QString driver = dir.filePath(QStringLiteral("driver.c"));
    ASSERT_TRUE(writeTestFile(driver, "extern void scriptfe_main_body(void);\n"
                                      "int main(void) { scriptfe_main_body(); return 0; }\n"));
    const QString program = dir.filePath(QStringLiteral("script"));
    const ProcessOutcome linked = linkForArch(*arch, {driver, stubRuntimeSource(), object}, program);
    ASSERT_EQ(linked.exitCode, 0) << linked.err.toStdString();

    const ProcessOutcome ran = runForArch(*arch, program);
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), reference.out.toStdString())
        << "script " << scriptName.toStdString() << " on " << arch->arch << " (right: x86-64 scriptfe run)";
}

std::string caseName(const ::testing::TestParamInfo<CrossCase>& info)
{
    std::string name = std::get<0>(info.param);
    name = name.substr(0, name.size() - 3) + "_" + std::get<1>(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CrossArchRunTest,
                         ::testing::Combine(::testing::ValuesIn(corpusScripts()),
                                            ::testing::Values(std::string("x86"), std::string("arm"),
                                                              std::string("arm64"))),
                         caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrossArchRunTest);

} // namespace
