// Types, identifiers and data blocks of modules the x86-64 compile driver
// builds from scripts with external class variables.

#include "VidavEzu.h"
#include "VidavEzuFixture.h"

#include "DofDocuments.h"
#include "runtime/CoreStandartLibrary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Four members carry a tag, message or package declaration and should each become an identifier;
// count and total are plain int32, so they must not appear among the identifiers.
const char kStation[] = "TYPE Station : CLASS\n"
                        "  level : ttag_int32 <tag>;\n"
                        "  alarm : bool <message> := (message_format_act: 'high %1', group_act: 'Alarm',\n"
                        "                             auto_ack: false);\n"
                        "  link : ttag_int8 <package> := (buffer_pkg_count: 4);\n"
                        "  hist : ARRAY [0..2] OF ttag_int16 <tag>;\n"
                        "  count : int32;\n"
                        "END_CLASS END_TYPE\n"
                        "PROGRAM Main\n"
                        "VAR_EXTERNAL\n"
                        "  north : Station;\n"
                        "  total : int32;\n"
                        "END_VAR\n"
                        "total := total + 1;\n"
                        "END_PROGRAM\n";

// Runs the real compiler on a script and keeps the resulting module document, so a test can feed
// it to the inherited vz. LoadTypes has to come before PrepareMemory, and addresses are compared
// only after both.
class VidavEzuNative : public VidavEzuFixture
{
protected:

    // Compiles the script as st.st and reads back its module document.
    bool compile(const char* script)
    {
        QFile file(dir.path() + "/st.st");
        if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0)
            return false;
        // Closing flushes the text to disk; the compiler is a separate process and could otherwise
        // read an incomplete file.
        file.close();
        return compileFile(file.fileName(), {}, "st");
    }

    // The module argument must match the name the compiler gives its output: the tests pass "st"
    // for st.st and "tags_x" for tags_x.st, which select DOF_st.ubjson and DOF_tags_x.ubjson.
    bool compileFile(const QString& path, const QStringList& options, const QString& module)
    {
        QProcess process;
        process.start(QStringLiteral(SCRIPTFE_PATH),
                      QStringList{"native", path, "--arch", "x86_64", "--project", dir.path() + "/proj"} + options);
        // The wait is limited to two minutes and also fails when the program could not be started.
        // The exit status is tested before the exit code because the code means nothing after a
        // crash.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            ADD_FAILURE() << process.readAllStandardError().constData() << process.readAllStandardOutput().constData();
            return false;
        }
        return DofDocuments::read(dir.path() + "/proj/scripts/DOF/DOF_" + module + ".ubjson", doc);
    }

    // Filled by the last successful compile; the tests pass its tree to LoadTypes.
    DofDocuments::Read doc;
};

TEST_F(VidavEzuNative, ExternalClassWithTagsMessagesAndPackages)
{
    ASSERT_TRUE(compile(kStation));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vz.LoadTypes(doc.tree));
    // Only the two tag members are logged, and in name order: hist comes before level although the
    // script declares it later.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VidavEzu::LoadTypes identNorm=north.hist\nVidavEzu::LoadTypes identNorm=north.level\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vz.PrepareMemory());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PrepareMemory()\nPrepareMemory end()\n");

    // Types are registered under lower-case names, so the script's Station is looked up as
    // "station".
    const auto station = _RegisteredTypes.at("station");
    EXPECT_EQ(vz.rootVars.at("north"), station);
    EXPECT_EQ(vz.externVariables.at("north").size, station->byteSize());
    EXPECT_GE(station->byteSize(), 140);
    EXPECT_EQ(vz.externVariables.at("total").size, 4);

    std::vector<std::string> attributed;
    for (const TypeMember& member : vz.attributedMembers)
        attributed.push_back(member.ident + ":" + std::to_string(member.attribute));
    // Attributes are 1 for a tag, 2 for a message and 3 for a package, listed in declaration
    // order. An array of tags counts once, and count is missing because it has no attribute.
    EXPECT_EQ(attributed, (std::vector<std::string>{"level:1", "alarm:2", "link:3", "hist:1"}));

    const std::uintptr_t north = vz.externVariables.at("north").address;
    // An assertion rather than an expectation, since the lookups below rely on these entries.
    ASSERT_EQ(vz.objectsByIdent.size(), 4u);
    const ExternVars& level = *vz.objectsByIdent.at("north.level");
    EXPECT_EQ(level.address, north + std::uintptr_t(station->findMember("level")->offset));
    // One tag contributes four leaves. The index maps an element's suffix to its first leaf; a tag
    // that is no array has the single empty suffix at 0.
    ASSERT_EQ(level.leaves.size(), 4u);
    EXPECT_EQ(level.index, (std::map<std::string, std::int32_t>{{"", 0}}));
    // The built-in tag type took the module's layout.
    const auto ttag32 = _RegisteredTypes.at("ttag_int32");
    EXPECT_EQ(ttag32->byteSize(), 24);
    EXPECT_EQ(level.leaves[2]->address, level.address + std::uintptr_t(ttag32->findMember("datetime")->offset));

    const ExternVars& hist = *vz.objectsByIdent.at("north.hist");
    const auto ttag16 = _RegisteredTypes.at("ttag_int16");
    EXPECT_EQ(hist.address, north + std::uintptr_t(station->findMember("hist")->offset));
    // Three elements of four leaves each give 12, so the elements start at leaves 0, 4 and 8.
    ASSERT_EQ(hist.leaves.size(), 12u);
    EXPECT_EQ(hist.index, (std::map<std::string, std::int32_t>{{".[0]", 0}, {".[1]", 4}, {".[2]", 8}}));
    // Leaf 4 is the first leaf of element 1 and therefore lies exactly one ttag_int16 beyond the
    // start of the array.
    EXPECT_EQ(hist.leaves[4]->address, hist.address + std::uintptr_t(ttag16->byteSize()));

    EXPECT_EQ(vz.objectsByIdent.at("north.alarm")->address,
              north + std::uintptr_t(station->findMember("alarm")->offset));
    EXPECT_TRUE(vz.objectsByIdent.at("north.alarm")->leaves.empty());
    // A package is registered with its value type: link is declared as ttag_int8 but is expected
    // as int8.
    EXPECT_EQ(vz.objectsByIdent.at("north.link")->type, _RegisteredTypes.at("int8"));
}

// The configuration's tags variable: one root of the tags class, tag
// identifiers directly below it, one of them an array.
TEST_F(VidavEzuNative, TagsVariableOfTheTypeTree)
{
    const QString native = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/");
    ASSERT_TRUE(compileFile(native + "samples/tags_x.st", {"--type-tree", native + "fixtures/type_tree.yaml"},
                            "tags_x"));
    // Output is captured only to keep it out of the test log; its text is not checked here.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vz.LoadTypes(doc.tree));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vz.PrepareMemory());
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(vz.rootVars.count("tags"), 1u);
    const auto tagsType = vz.rootVars.at("tags");
    const std::uintptr_t tags = vz.externVariables.at("tags").address;
    EXPECT_EQ(vz.externVariables.at("tags").size, tagsType->byteSize());
    std::vector<std::string> idents;
    for (const auto& entry : vz.objectsByIdent)
        idents.push_back(entry.first);
    EXPECT_EQ(idents, (std::vector<std::string>{"tags.arr", "tags.flag", "tags.level", "tags.single", "tags.x"}));
    for (const auto& entry : vz.objectsByIdent) {
        // Skips the five characters of "tags.", so "tags.level" is looked up in the class as
        // "level".
        const std::string member = entry.first.substr(5);
        EXPECT_EQ(entry.second->address, tags + std::uintptr_t(tagsType->findMember(member)->offset)) << member;
    }
    const ExternVars& arr = *vz.objectsByIdent.at("tags.arr");
    EXPECT_EQ(arr.index, (std::map<std::string, std::int32_t>{{".[0]", 0}, {".[1]", 4}, {".[2]", 8}, {".[3]", 12}}));
    ASSERT_EQ(arr.leaves.size(), 16u);
    // Four elements of four leaves make 16; leaf 12 opens element 3, three whole ttag_int8 sizes
    // after the array's start.
    EXPECT_EQ(arr.leaves[12]->address, arr.address + 3 * std::uintptr_t(_RegisteredTypes.at("ttag_int8")->byteSize()));
    EXPECT_EQ(vz.objectsByIdent.at("tags.level")->index, (std::map<std::string, std::int32_t>{{"", 0}}));
}

} // namespace
