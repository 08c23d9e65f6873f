// The back ends agree: every program of tests/data/backends prints exactly
// what its twin (C through clang-14 -O2, or Pascal through fpc -O2) prints,
// through the native back end on x86-64 in-process (scriptfe run), on i686,
// ARM and ARM64 under qemu-user, and through the VM back end (scriptfe vm
// --image, run by tests/peers/vm_reference.py).
// The native runs must match byte for byte. The VM writes every value
// followed by a blank and floats with 15 digits, so its output matches when
// each line has the same blank-separated words, numbers equal by value; the
// programs keep their words apart with blanks and print floats that six
// digits show exactly.

#include "BackEndRuns.h"
#include "CorpusOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using BackEndRuns::runOn;
using BackEndRuns::sameWord;

const QString kPrograms = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/data/backends");

// Where a program runs: "native-<arch>" or "vm".
const std::vector<std::string> kBackEnds = {"native-x86_64", "native-x86", "native-arm", "native-arm64", "vm"};

// Empty when the two outputs have the same words, else the first line that
// differs.
std::string wordDifference(const QByteArray& actual, const QByteArray& twin)
{
    const OutputWords a = outputWords(actual);
    const OutputWords b = outputWords(twin);
    const int n = std::max(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const QList<QByteArray> left = i < a.size() ? a[i] : QList<QByteArray>{"<end of output>"};
        const QList<QByteArray> right = i < b.size() ? b[i] : QList<QByteArray>{"<end of output>"};
        bool same = left.size() == right.size();
        for (int k = 0; same && k < left.size(); ++k)
            same = sameWord(left[k], right[k]);
        if (!same)
            return "line " + std::to_string(i + 1) + ": back end '" + left.join(' ').toStdString() + "' / twin '" +
                   right.join(' ').toStdString() + "'";
    }
    return {};
}

struct TwinOutput
{
    bool built = false;
    std::string why; // when not built
    QByteArray out;
};

// Twins are built and run once per program for all back ends.
class Twins
{
public:
    const TwinOutput& output(const QString& name)
    {
        auto it = cache.find(name);
        if (it == cache.end())
            it = cache.insert(name, run(name));
        return it.value();
    }

private:
    TwinOutput run(const QString& name)
    {
        TwinOutput twin;
        if (!dir.isValid()) {
            twin.why = "no temporary folder";
            return twin;
        }
        const QString exe = buildCorpusTwin(kPrograms, name, dir.path(), twin.why);
        if (exe.isEmpty())
            return twin;
        const ProcessOutcome ran = runProcess(exe, {});
        if (ran.exitCode != 0 || ran.out.isEmpty()) {
            twin.why = "twin failed or printed nothing: " + ran.err.toStdString();
            return twin;
        }
        twin.built = true;
        twin.out = ran.out;
        return twin;
    }

    QTemporaryDir dir;
    QMap<QString, TwinOutput> cache;
};

Twins& twins()
{
    static Twins instance;
    return instance;
}

using AgreementCase = std::tuple<std::string, std::string>; // program, back end

class BackEndAgreementTest : public ::testing::TestWithParam<AgreementCase>
{
};

TEST_P(BackEndAgreementTest, PrintsWhatTheTwinPrints)
{
    const QString name = QString::fromStdString(std::get<0>(GetParam()));
    const std::string backEnd = std::get<1>(GetParam());
    const QString script = kPrograms + "/" + name + ".st";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProcessOutcome actual;
    std::string skipped;
    if (!runOn(backEnd, script, dir.path(), actual, skipped))
        GTEST_SKIP() << skipped;

    const TwinOutput& twin = twins().output(name);
    ASSERT_TRUE(twin.built) << twin.why;
    EXPECT_EQ(actual.exitCode, 0) << actual.err.toStdString();
    if (backEnd == "vm") {
        const std::string difference = wordDifference(actual.out, twin.out);
        EXPECT_TRUE(difference.empty()) << name.toStdString() << ".st through the VM against its twin: "
                                        << difference << "\n--- output\n"
                                        << actual.out.toStdString() << "--- messages\n"
                                        << actual.err.toStdString();
        return;
    }
    // As std::string, so that gtest prints a line diff.
    EXPECT_EQ(actual.out.toStdString(), twin.out.toStdString())
        << name.toStdString() << ".st through " << backEnd << " (left) against its twin (right): "
        << firstDifference(actual.out, twin.out, "back end") << "\n--- messages\n"
        << actual.err.toStdString();
}

std::string caseName(const ::testing::TestParamInfo<AgreementCase>& info)
{
    std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, BackEndAgreementTest,
                         ::testing::Combine(::testing::ValuesIn(corpusProgramNames(kPrograms)), ::testing::ValuesIn(kBackEnds)),
                         caseName);

// The corpus holds the programs of the issue, each with exactly one twin.
TEST(BackEndAgreement, EveryProgramHasOneTwin)
{
    const QDir programs(kPrograms);
    ASSERT_TRUE(programs.exists());
    const QStringList scripts = programs.entryList({QStringLiteral("*.st")}, QDir::Files);
    for (const char* required : {"widening", "folding", "recursion", "valueparams", "maxmin", "stringfunc",
                                 "resultassign", "narrowpromotion", "arithfunctions", "booltext", "logicalops",
                                 "divisionedge"})
        EXPECT_TRUE(scripts.contains(QLatin1String(required) + QStringLiteral(".st"))) << required;
    EXPECT_EQ(corpusTwinProblems(kPrograms), "");
}

// A zero divisor held in a variable ends the run with the same runtime error
// on every back end, after what the program printed before it.
struct ZeroDivisor
{
    const char* name;
    const char* declarations;
    const char* operation;
};

const ZeroDivisor kZeroDivisors[] = {
    {"int8_div", "a : int8; z : int8;", "a := a div z;"},
    {"uint16_mod", "a : uint16; z : uint16;", "a := a mod z;"},
    {"int32_div", "a : int32; z : int32;", "a := a div z;"},
    {"uint32_mod", "a : uint32; z : uint32;", "a := a mod z;"},
    {"int64_div", "a : int64; z : int64;", "a := a div z;"},
    {"uint64_mod", "a : uint64; z : uint64;", "a := a mod z;"},
};

using ZeroDivisorCase = std::tuple<ZeroDivisor, std::string>;

class ZeroDivisorTest : public ::testing::TestWithParam<ZeroDivisorCase>
{
};

TEST_P(ZeroDivisorTest, EndsTheRunWithTheRuntimeError)
{
    const ZeroDivisor& c = std::get<0>(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.path() + QStringLiteral("/zero.st");
    ASSERT_TRUE(writeTestFile(script, QByteArray("PROGRAM Zero\nVAR ") + c.declarations +
                                          " END_VAR\na := 7;\nz := 0;\nWRITELN('before ', a);\n" + c.operation +
                                          "\nWRITELN('after ', a);\nEND_PROGRAM\n"));
    ProcessOutcome outcome;
    std::string skipped;
    if (!runOn(std::get<1>(GetParam()), script, dir.path(), outcome, skipped))
        GTEST_SKIP() << skipped;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_EQ(wordDifference(outcome.out, "before 7\n"), "") << outcome.out.toStdString();
    EXPECT_TRUE(outcome.err.contains("Runtime error:Division by zero.")) << outcome.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ZeroDivisorTest,
                         ::testing::Combine(::testing::ValuesIn(kZeroDivisors), ::testing::ValuesIn(kBackEnds)),
                         [](const ::testing::TestParamInfo<ZeroDivisorCase>& info) {
                             std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                                std::get<1>(info.param);
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
