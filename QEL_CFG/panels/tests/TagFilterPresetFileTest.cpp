#include "TagFilterPresetFile.h"

#include "ChildProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct PresetReadCase
{
    const char* name;
    QByteArray text;
    bool ok;
    TagFilterPresets rows;
};

void PrintTo(const PresetReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class PresetFileRead : public ::testing::TestWithParam<PresetReadCase>
{
};

} // namespace

TEST_P(PresetFileRead, GivesTheRowsOrRefusesTheFile)
{
    const PresetReadCase& c = GetParam();
    bool ok = !c.ok;
    const TagFilterPresets rows = readTagFilterPresets(c.text, &ok);
    EXPECT_EQ(ok, c.ok);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].device, c.rows[i].device) << "row " << i;
        EXPECT_EQ(rows[i].tag, c.rows[i].tag) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresetFileRead,
    ::testing::Values(
        PresetReadCase{"flow_entries", "- [D1, \"AI*\"]\n- [\"*\", x]\n", true, {{"D1", "AI*"}, {"*", "x"}}},
        PresetReadCase{"block_entries", "- - D1\n  - \"AI*\"\n- - '*'\n  - x\n", true, {{"D1", "AI*"}, {"*", "x"}}},
        PresetReadCase{"one_flow_list", "[[a, b], [c, d]]", true, {{"a", "b"}, {"c", "d"}}},
        PresetReadCase{"empty_list", "[]\n", true, {}},
        // Each entry of another shape costs its own row only, in its place.
        PresetReadCase{"bad_entries_read_empty",
                       "- a\n- [b]\n- {x: 1}\n- [[1], 2]\n- [c, {y: 2}]\n- []\n- [e, f]\n",
                       true,
                       {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"e", "f"}}},
        PresetReadCase{"extra_items_left_out", "- [c, d, e]\n", true, {{"c", "d"}}},
        PresetReadCase{"scalars_as_texts", "- [12, true]\n- [~, \"\"]\n", true, {{"12", "true"}, {"", ""}}},
        PresetReadCase{"russian_texts", "- [\"Насос*\", \"Давл?\"]\n", true,
                       {{QStringLiteral("Насос*"), QStringLiteral("Давл?")}}},
        PresetReadCase{"empty_file", "", false, {}},
        PresetReadCase{"scalar", "D1\n", false, {}},
        PresetReadCase{"map", "device: D1\ntag: x\n", false, {}},
        PresetReadCase{"cut_list", "- [D1, x]\n- [D2, y", false, {}},
        PresetReadCase{"open_bracket", "[", false, {}},
        // The text reader skips a plain "*" or "?": the file would load as
        // other patterns than it holds.
        PresetReadCase{"skipped_content", "- [D1, AI*]\n", false, {}},
        PresetReadCase{"zero_byte", QByteArray("- [D1, x]\n- [D2,\0 y]\n", 21), false, {}}),
    [](const ::testing::TestParamInfo<PresetReadCase>& info) { return std::string(info.param.name); });

TEST(PresetFileWrite, ReadsBackTheSameRowsInOrder)
{
    const TagFilterPresets rows = {{"*", "AI*"},        {"D1", "x: y"},   {"[a]", "#c"},
                                   {"'q\"", "- z"},     {"", ""},         {QStringLiteral("Насос"), "~"},
                                   {"true", "null"},    {"a\tb", "c\\d"}, {" lead", "trail "}};
    bool ok = false;
    const TagFilterPresets back = readTagFilterPresets(writeTagFilterPresets(rows), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, rows);

    // A table emptied and saved loads back as an empty table, not as a
    // file that cannot be read.
    ok = false;
    EXPECT_TRUE(readTagFilterPresets(writeTagFilterPresets({}), &ok).isEmpty());
    EXPECT_TRUE(ok);
}

// Another YAML reader sees the same list of pairs.
TEST(PresetFileWrite, PyYamlReadsTheListOfPairs)
{
    const TagFilterPresets rows = {{"*", "AI*"}, {"D1", "x: y"}, {"[a]", "#c"}, {"'q\"", "- z"},
                                   {"", ""},     {QStringLiteral("Насос"), "~"}, {"true", "D?"}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(writeTagFilterPresets(rows));
    file.close();
    const ProcessOutcome run = runProcess(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys, yaml\n"
                        "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))\n"),
         path});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonArray read = QJsonDocument::fromJson(run.out).array();
    ASSERT_EQ(read.size(), rows.size()) << run.out.constData();
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray pair = read.at(i).toArray();
        ASSERT_EQ(pair.size(), 2) << "row " << i;
        EXPECT_EQ(pair.at(0).toString(), rows[i].device) << "row " << i;
        EXPECT_EQ(pair.at(1).toString(), rows[i].tag) << "row " << i;
    }
}
