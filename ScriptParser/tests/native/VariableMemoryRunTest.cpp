// Retained and external memory and array element texts, executed: the main
// body is called several times in one process (scriptfe run --calls on
// x86-64, a C driver's loop under qemu on ARM64 and ARM), so the values
// retained and external memory keep from one call to the next show.

#include "CrossToolchain.h"
#include "FolderFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

struct RunCase
{
    const char* name;
    const char* script; // the program is called Main
    unsigned calls;
    const char* output;
};

const RunCase kCases[] = {
    // The initialiser runs once, when the runtime makes the block; no zero
    // value overwrites the kept value later.
    {"RetainedCounter",
     "PROGRAM Main\nVAR_RETAIN n : int32 := 5; END_VAR\nn := n + 1;\nWRITELN(n);\nEND_PROGRAM\n", 3, "6\n7\n8\n"},
    // Retained memory is kept per routine: two routines with a variable of
    // one name count apart; a plain variable starts again every call.
    {"RetainedPerRoutine",
     "FUNCTION_BLOCK Up\nVAR_RETAIN k : int64 := 100; END_VAR\nk := k + 1;\nWRITE(k, ' ');\nEND_FUNCTION_BLOCK\n"
     "FUNCTION_BLOCK Down\nVAR_RETAIN k : int64; END_VAR\nk := k - 1;\nWRITE(k, ' ');\nEND_FUNCTION_BLOCK\n"
     "PROGRAM Main\nVAR plain : int32; END_VAR\nUp(); Up(); Down();\nplain := plain + 1;\nWRITELN(plain);\nEND_PROGRAM\n",
     2, "101 102 -1 1\n103 104 -2 1\n"},
    {"ExternalNumberAndArray",
     "PROGRAM Main\nVAR_EXTERNAL\n  level : int32;\n  history : ARRAY [1..3] OF float64;\nEND_VAR\n"
     "level := level + 10;\nhistory[level div 10] := level * 1.5;\n"
     "WRITELN(level, ' ', history[1], ' ', history[2], ' ', history[3]);\nEND_PROGRAM\n",
     2, "10 15 0 0\n20 15 30 0\n"},
    // One external name in two routines is one block.
    {"ExternalSharedByRoutines",
     "FUNCTION_BLOCK Accumulate\nVAR_EXTERNAL total : uint16; END_VAR\ntotal := total + 7;\nEND_FUNCTION_BLOCK\n"
     "PROGRAM Main\nVAR_EXTERNAL total : uint16; END_VAR\nAccumulate();\nWRITELN(total);\nEND_PROGRAM\n",
     2, "7\n14\n"},
    // Every element text is its own empty block, so assigning one changes
    // no other.
    {"ArrayOfTexts",
     "PROGRAM Main\nVAR words : ARRAY [5..7] OF string; END_VAR\n"
     "WRITELN('[', words[5], words[6], words[7], ']');\n"
     "words[6] := 'mid';\nwords[7] := words[6] + 'dle';\nwords[5] := words[5] + 'a';\n"
     "WRITELN(words[5], ' ', words[6], ' ', words[7]);\nEND_PROGRAM\n",
     1, "[]\na mid middle\n"},
    {"TwoLevelArrayOfTexts",
     "PROGRAM Main\nVAR grid : ARRAY [0..2] OF ARRAY [1..4] OF string; i, j : int32; END_VAR\n"
     "FOR i := 0 TO 2 DO\n  FOR j := 1 TO 4 DO\n    grid[i][j] := grid[i][j] + 'x';\n  END_FOR;\nEND_FOR;\n"
     "grid[2][4] := grid[2][4] + grid[0][1] + 'y';\n"
     "WRITELN(grid[0][1], grid[1][2], ' ', grid[2][4]);\nEND_PROGRAM\n",
     1, "xx xxy\n"},
    // An external array of texts gets its element texts once; they keep
    // what the first call wrote.
    {"ExternalArrayOfTexts",
     "PROGRAM Main\nVAR_EXTERNAL names : ARRAY [0..1] OF string; END_VAR\n"
     "names[1] := names[1] + 'ab';\nWRITELN(names[0], '|', names[1]);\nEND_PROGRAM\n",
     3, "|ab\n|abab\n|ababab\n"},
    // A nested array of texts in retained memory of a function: element
    // texts once, then kept.
    {"RetainedArrayOfArrays",
     "FUNCTION Tick : int32\nVAR_RETAIN trail : ARRAY [0..1] OF ARRAY [0..1] OF string; calls : int32; END_VAR\n"
     "calls := calls + 1;\ntrail[calls mod 2][0] := trail[calls mod 2][0] + 'o';\n"
     "Result := len(trail[0][0]) * 10 + len(trail[1][0]);\nEND_FUNCTION\n"
     "PROGRAM Main\nWRITELN(Tick(), ' ', Tick());\nEND_PROGRAM\n",
     2, "1 11\n12 22\n"},
};

QString writeScript(const QTemporaryDir& dir, const RunCase& c)
{
    const QString path = dir.filePath(QStringLiteral("script.st"));
    EXPECT_TRUE(writeTestFile(path, c.script));
    return path;
}

class VariableMemoryRun : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(VariableMemoryRun, X86_64InProcess)
{
    const RunCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome ran = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                          {QStringLiteral("run"), writeScript(dir, c), QStringLiteral("--calls"),
                                           QString::number(c.calls)});
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Samples, VariableMemoryRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

using CrossCase = std::tuple<RunCase, std::string>; // sample, arch

class VariableMemoryCrossRun : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(VariableMemoryCrossRun, UnderQemu)
{
    const RunCase& c = std::get<0>(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    expectScriptRunsForArch(QString::fromStdString(std::get<1>(GetParam())), writeScript(dir, c), c.calls,
                            dir.path(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Samples, VariableMemoryCrossRun,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(std::string("arm64"), std::string("arm"))),
                         [](const ::testing::TestParamInfo<CrossCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

} // namespace
