// Classes, external structures and the tags variable, executed: each sample
// of tests/native/samples runs in process on x86-64 (scriptfe run) and under
// qemu on ARM64 and ARM (a C driver calls the main body as often), and every
// run prints exactly the same. The stub runtime's recorders print each
// registerqualifier and runtime creation call as "routine(qualifier)", and
// each tag, message and package routine with the object it was handed.

#include "CrossToolchain.h"
#include "FolderFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

namespace {

// One table of samples drives two parameterised suites: the first runs each sample in scriptfe,
// the second combines it with both ARM architectures and hands it to expectScriptRunsForArch().
// Both compare with the same output field, so a difference between targets fails at least one of
// them. The small functions after the table turn a row into the script's path, its extra options
// and a valid test name.
struct SampleCase
{
    const char* file; // in tests/native/samples; the program is called Main
    // How often the main body runs within one run. The expected output covers all of these calls
    // in sequence, so changing the number means changing output as well.
    unsigned calls;
    // Handed to the command line by typeTreeOptions(); a null pointer leaves the option out.
    const char* typeTree; // YAML type tree under tests/native, or none
    const char* output;
};

// What one call of members.st prints.
#define MEMBERS_ONE_CALL                                                                                               \
    "message_setstate(plant, alarm, 1)\n"                                                                              \
    "message_settime(plant, alarm, 1234567890123)\ntag_settime(plant.level, level, -5)\n"                              \
    "tag_settime(plant.pumps[1], pumps, 7)\npackage_send(plant, link, 3)\n"                                            \
    "package_isconnected(plant, link)\npackage_isbusy(plant, link)\nsent\n"                                            \
    "package_sendifchanged(plant, link, 1)\npackage_iserror(plant, link)\n"                                            \
    "package_hasdataack(plant, link)\npackage_hasdata(plant, link)\npackage_ack(plant, link)\n"                        \
    "package_init(plant, link, cfg)\npackage_buffer_init(plant, link, bufx, 6)\n"                                      \
    "tag_save(plant.level, 32)\ntrue\n"

// The expected text fixes the creation order: members and array elements are registered before the
// object that owns them, as m.sub before m. Indexes are padded to equal width: motors has twelve
// elements and counts from 00 to 11, while the grid of three by four needs one digit each. With
// two calls, an object that lives on is created once (plant in members.st), while one made anew on
// each call repeats its lines (b in class_storage.st, whose r and e appear once).
const SampleCase kSamples[] = {
    {"recorder.st", 1, nullptr, "before\nregisterqualifier(qual.x)\nregisterqualifier()\nafter\n"},
    // Created on the first call only; the second call finds the values.
    {"external_struct.st", 2, nullptr, "registerqualifier(p)\n11 0.5 11 0 0\n12 1 11 12 0\n"},
    {"class_fields.st", 1, nullptr,
     "registerqualifier(h)\n[pump||]\n3 0.25 0 0\npump-2 n L Lpump-2 L 3\n"},
    {"nested_class.st", 1, nullptr, "registerqualifier(m.sub)\nregisterqualifier(m)\n7 2\n14\n"},
    {"element_names.st", 1, nullptr,
     "registerqualifier(motors[00])\nregisterqualifier(motors[01])\nregisterqualifier(motors[02])\n"
     "registerqualifier(motors[03])\nregisterqualifier(motors[04])\nregisterqualifier(motors[05])\n"
     "registerqualifier(motors[06])\nregisterqualifier(motors[07])\nregisterqualifier(motors[08])\n"
     "registerqualifier(motors[09])\nregisterqualifier(motors[10])\nregisterqualifier(motors[11])\n"
     "registerqualifier(grid[0][0])\nregisterqualifier(grid[0][1])\nregisterqualifier(grid[0][2])\n"
     "registerqualifier(grid[0][3])\nregisterqualifier(grid[1][0])\nregisterqualifier(grid[1][1])\n"
     "registerqualifier(grid[1][2])\nregisterqualifier(grid[1][3])\nregisterqualifier(grid[2][0])\n"
     "registerqualifier(grid[2][1])\nregisterqualifier(grid[2][2])\nregisterqualifier(grid[2][3])\n"
     "n nn 6 17 m\n5 99 5\n"},
    {"class_storage.st", 2, nullptr,
     "registerqualifier(r)\nregisterqualifier(e[0])\nregisterqualifier(e[1])\n"
     "registerqualifier(b.cells[0])\nregisterqualifier(b.cells[1])\nregisterqualifier(b.one[0])\n"
     "registerqualifier(b.main)\nregisterqualifier(b)\ncx cx cx box\n3 1 cx 1 cx\n"
     "registerqualifier(b.cells[0])\nregisterqualifier(b.cells[1])\nregisterqualifier(b.one[0])\n"
     "registerqualifier(b.main)\nregisterqualifier(b)\ncx cx cx box\n3 2 cxx 2 cxx\n"},
    // The first argument of a tag method is the tag object, of a message or
    // package method the owner: the recorders print them by their names.
    {"members.st", 2, nullptr,
     "ttag_bool@create(plant.pumps[0])\nttag_bool@create(plant.pumps[1])\n"
     "ttag_float64@create(plant.level)\nttag_bool@create(plant.alarm)\nttag_int32@create(plant.link)\n"
     "registerqualifier(plant)\n" MEMBERS_ONE_CALL MEMBERS_ONE_CALL},
    {"member_owners.st", 1, nullptr,
     "ttag_bool@create(s.units[0].msgs[0])\nttag_bool@create(s.units[0].msgs[1])\n"
     "ttag_bool@create(s.units[0].msgs[2])\nttag_int8@create(s.units[0].pkgs[0])\n"
     "ttag_int8@create(s.units[0].pkgs[1])\nttag_int16@create(s.units[0].t[0])\n"
     "ttag_int16@create(s.units[0].t[1])\nttag_bool@create(s.units[0].warn)\n"
     "registerqualifier(s.units[0])\nttag_bool@create(s.units[1].msgs[0])\n"
     "ttag_bool@create(s.units[1].msgs[1])\nttag_bool@create(s.units[1].msgs[2])\n"
     "ttag_int8@create(s.units[1].pkgs[0])\nttag_int8@create(s.units[1].pkgs[1])\n"
     "ttag_int16@create(s.units[1].t[0])\nttag_int16@create(s.units[1].t[1])\n"
     "ttag_bool@create(s.units[1].warn)\nregisterqualifier(s.units[1])\nttag_bool@create(s.u.msgs[0])\n"
     "ttag_bool@create(s.u.msgs[1])\nttag_bool@create(s.u.msgs[2])\nttag_int8@create(s.u.pkgs[0])\n"
     "ttag_int8@create(s.u.pkgs[1])\nttag_int16@create(s.u.t[0])\nttag_int16@create(s.u.t[1])\n"
     "ttag_bool@create(s.u.warn)\nregisterqualifier(s.u)\nregisterqualifier(s)\n"
     "message_setstate(s.u, msgs, 0)\nmessage_settime(s.units[1], warn, 3)\n"
     "package_ack(s.units[1], pkgs)\ntag_settime(s.units[0].t[0], t, 4)\nmessage_setstate(s.u, warn, 1)\n"
     "tag_settime(s.u.t[1], t, 9)\npackage_send(s.u, pkgs, 2)\ntrue\n"},
    // tags is external: its tag objects are created on the first call only;
    // the plain variable p is created on every call.
    {"tags_x.st", 2, "fixtures/type_tree.yaml",
     "ttag_int8@create(tags.arr[0])\nttag_int8@create(tags.arr[1])\nttag_int8@create(tags.arr[2])\n"
     "ttag_int8@create(tags.arr[3])\nttag_int32@create(tags.x)\nttag_bool@create(tags.flag)\n"
     "ttag_float64@create(tags.level)\nttag_int16@create(tags.single)\nregisterqualifier(tags)\n"
     "registerqualifier(p.motor)\nregisterqualifier(p)\n5 10 -1 0.25 0\n1.5 10 0\n"
     "registerqualifier(p.motor)\nregisterqualifier(p)\n10 20 -2 0.5 0\n1.5 20 0\n"},
    {"name_clash.st", 2, "samples/name_clash.yaml",
     "ttag_int16@create(tags.len[0])\nttag_int16@create(tags.len[1])\nttag_int8@create(tags.neg)\n"
     "ttag_float64@create(tags.log)\nttag_int32@create(tags.x)\nregisterqualifier(tags)\n"
     "registerqualifier(c.neg)\nregisterqualifier(c)\n5 4 1 member 3\n-1 7 0.5\nregisterqualifier(c.neg)\n"
     "registerqualifier(c)\n5 4 1 member 3\n-2 7 1\n"},
};

// gtest finds this through the namespace of SampleCase, so it must stay beside the type. Without
// it, a parameter would be printed as raw bytes, which include pointer values.
void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.file;
}

QString samplePath(const SampleCase& c)
{
    // The macro has to expand to a string literal, as it is joined with the path at compile time.
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/samples/") + QString::fromLatin1(c.file);
}

QStringList typeTreeOptions(const SampleCase& c)
{
    // An empty list adds nothing when it is appended to the arguments, so callers need no case of
    // their own.
    if (!c.typeTree)
        return {};
    // The option and its value are two separate arguments, not one string.
    return {QStringLiteral("--type-tree"),
            QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/") + QString::fromLatin1(c.typeTree)};
}

// gtest allows only letters, digits and underscores in a name, so the file name is recast:
// "external_struct.st" becomes "ExternalStruct" and "tags_x.st" becomes "TagsX". Two samples must
// not end up with the same name.
std::string sampleName(const SampleCase& c)
{
    std::string name;
    bool upper = true;
    // Stops at the first dot, which drops the extension.
    for (const char* p = c.file; *p && *p != '.'; ++p) {
        // The underscore itself is dropped and only marks the next character for upper case.
        if (*p == '_') {
            upper = true;
            continue;
        }
        // toupper() is undefined for negative values, which a plain char can hold, hence the cast.
        name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

class ClassSampleRun : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P(ClassSampleRun, X86_64InProcess)
{
    const SampleCase& c = GetParam();
    // For tags_x.st the command is "run", the path, "--calls 2" and then "--type-tree" with its
    // file.
    const ProcessOutcome ran = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                          QStringList{QStringLiteral("run"), samplePath(c), QStringLiteral("--calls"),
                                                      QString::number(c.calls)} +
                                              typeTreeOptions(c));
    // Not fatal, so a failed run still shows how far its output got in the comparison below.
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // The whole standard output is compared, so one extra, missing or reordered line fails the
    // sample.
    EXPECT_EQ(ran.out.toStdString(), c.output);
}

// A new row in the table is picked up here and in the cross suite without further changes.
INSTANTIATE_TEST_SUITE_P(Samples, ClassSampleRun, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return sampleName(info.param); });

using CrossCase = std::tuple<SampleCase, std::string>; // sample, arch

class ClassSampleCrossRun : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(ClassSampleCrossRun, UnderQemu)
{
    const SampleCase& c = std::get<0>(GetParam());
    // Removes the directory when the test ends, so the build products of one sample and
    // architecture never meet those of another.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    expectScriptRunsForArch(QString::fromStdString(std::get<1>(GetParam())), samplePath(c), c.calls, dir.path(),
                            c.output, typeTreeOptions(c));
}

// Ten samples times two architectures give twenty tests.
INSTANTIATE_TEST_SUITE_P(Samples, ClassSampleCrossRun,
                         ::testing::Combine(::testing::ValuesIn(kSamples),
                                            ::testing::Values(std::string("arm64"), std::string("arm"))),
                         [](const ::testing::TestParamInfo<CrossCase>& info) {
                             // The architecture is part of the name because each sample occurs
                             // twice, as in "TagsX_arm64" and "TagsX_arm", and gtest rejects
                             // duplicate names.
                             return sampleName(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

} // namespace
