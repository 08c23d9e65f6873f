// Small programs whose meaning the two back ends once disagreed on, or got
// wrong together: each runs through the VM back end (scriptfe vm --image,
// run by tests/peers/vm_reference.py) and natively on x86-64 in process
// (scriptfe run), and both print the words Pascal gives.

#include "ChildProcess.h"
#include "CorpusOutput.h"
#include "FolderFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

namespace {

const QString kInterpreter = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py");

struct MeaningCase
{
    const char* name;
    const char* script;
    const char* output; // the words, one line each
    bool vmOnly = false; // the native back end refuses the program
};

const MeaningCase kCases[] = {
    // Inside a method a field hides the runtime library's routine and the
    // routine of the script named like it.
    {"field_named_like_a_routine",
     "FUNCTION Scale : int32\n"
     "VAR_INPUT v : int32; END_VAR\n"
     "Result := v * 1000;\n"
     "END_FUNCTION\n"
     "TYPE Counter : CLASS\n"
     "    sin : int32;\n"
     "    scale : int32;\n"
     "    FUNCTION Bump : int32\n"
     "    VAR_INPUT v : int32; END_VAR\n"
     "        sin := sin + v;\n"
     "        scale := scale + 1;\n"
     "        Result := sin * scale;\n"
     "    END_FUNCTION\n"
     "END_CLASS END_TYPE\n"
     "PROGRAM Main\n"
     "VAR c : Counter; END_VAR\n"
     "c.sin := 1;\n"
     "c.scale := 0;\n"
     "c.Bump(3);\n"
     "WRITELN(c.Bump(4), ' ', c.sin, ' ', c.scale, ' ', Scale(2));\n"
     "END_PROGRAM\n",
     "16 8 2 2000"},
    // A parameter or local of the method still hides the field.
    {"local_hides_field",
     "TYPE Counter : CLASS\n"
     "    sin : int32;\n"
     "    FUNCTION Get : int32\n"
     "    VAR_INPUT sin : int32; END_VAR\n"
     "        Result := sin + 1;\n"
     "    END_FUNCTION\n"
     "END_CLASS END_TYPE\n"
     "PROGRAM Main\n"
     "VAR c : Counter; END_VAR\n"
     "c.sin := 50;\n"
     "WRITELN(c.Get(7), ' ', c.sin);\n"
     "END_PROGRAM\n",
     "8 50"},
    // Assigned objects are independent: their texts are copies.
    {"object_assignment_copies_texts",
     "TYPE Holder : CLASS\n"
     "    s : STRING;\n"
     "    n : int32;\n"
     "END_CLASS END_TYPE\n"
     "PROGRAM Main\n"
     "VAR a, b : Holder; END_VAR\n"
     "b.s := 'first';\n"
     "b.n := 1;\n"
     "a := b;\n"
     "b.s := 'second';\n"
     "b.n := 2;\n"
     "WRITELN(a.s, ' ', b.s, ' ', a.n, ' ', b.n);\n"
     "a.s := 'third';\n"
     "WRITELN(a.s, ' ', b.s);\n"
     "b := a;\n"
     "b := b;\n"
     "WRITELN(a.s, ' ', b.s);\n"
     "END_PROGRAM\n",
     "first second 1 2\nthird second\nthird third"},
    // Texts inside arrays and nested objects as well.
    {"nested_texts_are_copied",
     "TYPE Inner : CLASS\n"
     "    t : STRING;\n"
     "    k : int32;\n"
     "END_CLASS END_TYPE\n"
     "TYPE Holder : CLASS\n"
     "    names : ARRAY [0..2] OF STRING;\n"
     "    inner : Inner;\n"
     "END_CLASS END_TYPE\n"
     "PROGRAM Main\n"
     "VAR a, b : Holder; i : int32; END_VAR\n"
     "FOR i := 0 TO 2 DO\n"
     "    b.names[i] := 'n';\n"
     "END_FOR;\n"
     "b.names[1] := 'middle';\n"
     "b.inner.t := 'deep';\n"
     "b.inner.k := 9;\n"
     "a := b;\n"
     "b.names[1] := 'changed';\n"
     "b.inner.t := 'gone';\n"
     "WRITELN(a.names[0], ' ', a.names[1], ' ', a.names[2], ' ', a.inner.t, ' ', a.inner.k, ' ', b.names[1]);\n"
     "a.inner := b.inner;\n"
     "b.inner.t := 'last';\n"
     "WRITELN(a.inner.t, ' ', b.inner.t);\n"
     "END_PROGRAM\n",
     "n middle n deep 9 changed\ngone last"},
    // A class variable is constructed: its member initialisers hold.
    {"class_variable_is_constructed",
     "TYPE Box : CLASS\n"
     "    x : int32 := 5;\n"
     "    s : STRING := 'init';\n"
     "    FUNCTION Twice : int32\n"
     "        Result := x * 2;\n"
     "    END_FUNCTION\n"
     "END_CLASS END_TYPE\n"
     "FUNCTION Fresh : int32\n"
     "VAR b : Box; END_VAR\n"
     "b.x := b.x + 1;\n"
     "Result := b.Twice();\n"
     "END_FUNCTION\n"
     "PROGRAM Main\n"
     "VAR b : Box; END_VAR\n"
     "WRITELN(b.x, ' ', b.s, ' ', Fresh(), ' ', Fresh());\n"
     "END_PROGRAM\n",
     "5 init 12 12"},
    // Members of a structure result: the method works on the result itself.
    {"member_of_a_call_result",
     "TYPE Pair : CLASS\n"
     "    a : int32;\n"
     "    b : int32;\n"
     "    FUNCTION Bump : int32\n"
     "        b := b + 1;\n"
     "        Result := a + b;\n"
     "    END_FUNCTION\n"
     "    FUNCTION Copy : Pair\n"
     "        Result.a := a * 2;\n"
     "        Result.b := b;\n"
     "    END_FUNCTION\n"
     "END_CLASS END_TYPE\n"
     "FUNCTION Make : Pair\n"
     "VAR_INPUT v : int32; END_VAR\n"
     "Result.a := v;\n"
     "Result.b := v * 10;\n"
     "END_FUNCTION\n"
     "PROGRAM Main\n"
     "VAR p : Pair; i : int32; s : int32; END_VAR\n"
     "p.a := 1;\n"
     "p.b := 2;\n"
     "s := 0;\n"
     "FOR i := 1 TO 3 DO\n"
     "    s := s + Make(i).Bump() + Make(i).a;\n"
     "END_FOR;\n"
     "WRITELN(Make(2).Bump(), ' ', Make(4).b, ' ', p.Copy().Bump(), ' ', p.b, ' ', s);\n"
     "END_PROGRAM\n",
     "23 40 5 2 75"},
    // An alias names the same class: both names reach its fields and methods.
    {"class_alias_is_the_class",
     "TYPE Box : CLASS\n"
     "    x : int32;\n"
     "    FUNCTION Get : int32\n"
     "        Result := x * 2;\n"
     "    END_FUNCTION\n"
     "END_CLASS END_TYPE\n"
     "TYPE Alias : Box END_TYPE\n"
     "TYPE Number : int32 END_TYPE\n"
     "PROGRAM Main\n"
     "VAR b : Box; a : Alias; n : Number; i : int32; END_VAR\n"
     "b.x := 4;\n"
     "a.x := 7;\n"
     "n := 3;\n"
     "i := n;\n"
     "WRITELN(b.Get(), ' ', a.Get(), ' ', i);\n"
     "END_PROGRAM\n",
     "8 14 3", true},
};

using Case = std::tuple<int, std::string>; // case index, back end

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        cases.emplace_back(i, "vm");
        if (!kCases[i].vmOnly)
            cases.emplace_back(i, "native");
    }
    return cases;
}

class BackEndMeaningTest : public ::testing::TestWithParam<Case>
{
};

// The stub runtime announces each class object it registers; that is not
// the program's output.
QByteArray withoutRegistrations(const QByteArray& out)
{
    QByteArray kept;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("registerqualifier("))
            kept += line + '\n';
    }
    return kept;
}

std::string joined(const OutputWords& lines)
{
    std::string text;
    for (const QList<QByteArray>& line : lines)
        text += line.join(' ').toStdString() + '\n';
    return text;
}

TEST_P(BackEndMeaningTest, PrintsWhatPascalPrints)
{
    const MeaningCase& c = kCases[std::get<0>(GetParam())];
    const std::string backEnd = std::get<1>(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("script.st"));
    ASSERT_TRUE(writeTestFile(script, c.script));

    ProcessOutcome ran;
    if (backEnd == "vm") {
        const QString image = dir.filePath(QStringLiteral("image.json"));
        const ProcessOutcome compiled = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                                   {QStringLiteral("vm"), script, QStringLiteral("--image"), image});
        ASSERT_EQ(compiled.exitCode, 0) << compiled.err.toStdString();
        ran = runProcess(QStringLiteral(SCADA_PYTHON), {kInterpreter, image});
    } else {
        ran = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), script});
        ran.out = withoutRegistrations(ran.out);
    }
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(joined(outputWords(ran.out)), joined(outputWords(c.output))) << ran.err.toStdString();
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(kCases[std::get<0>(info.param)].name) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Programs, BackEndMeaningTest, ::testing::ValuesIn(allCases()), caseName);

} // namespace
