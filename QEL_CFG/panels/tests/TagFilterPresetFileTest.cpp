/*
 * Checks that filter presets, rows of a device pattern and a tag pattern, survive the way to YAML
 * text and back, and that unusable text is refused. A table of cases feeds the reader, each with
 * the expected success flag and rows. The writer is checked by reading its output back with the
 * same reader, and again with PyYAML, so that an error shared by writer and reader would still
 * show.
 */
#include "TagFilterPresetFile.h"

#include "PresetTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct PresetReadCase
{
    // Also becomes the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QByteArray text;
    bool ok;
    TagFilterPresets rows;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the struct.
// Without it a failure would print the raw bytes of the case.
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
    // Starts as the opposite of the expected flag, so a reader that leaves it unset fails the
    // case.
    bool ok = !c.ok;
    const TagFilterPresets rows = readTagFilterPresets(c.text, &ok);
    EXPECT_EQ(ok, c.ok);
    // Stops on a size mismatch, because the loop indexes both lists.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].device, c.rows[i].device) << "row " << i;
        EXPECT_EQ(rows[i].tag, c.rows[i].tag) << "row " << i;
    }
}

// A wrong entry costs one row, broken text costs the whole file: bad_entries_read_empty has seven
// entries and gives seven rows, the last one filled, while cut_list gives none although its first
// entry is complete. The brackets in too_deep are balanced, so only the depth can be the reason to
// refuse. The length 21 in zero_byte is needed because the text would otherwise end at the zero.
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
        PresetReadCase{"too_deep", QByteArray(5000, '[') + QByteArray(5000, ']'), false, {}},
        // The text reader skips a plain "*" or "?": the file would load as
        // other patterns than it holds.
        PresetReadCase{"skipped_content", "- [D1, AI*]\n", false, {}},
        PresetReadCase{"zero_byte", QByteArray("- [D1, x]\n- [D2,\0 y]\n", 21), false, {}}),
    [](const ::testing::TestParamInfo<PresetReadCase>& info) { return std::string(info.param.name); });

TEST(PresetFileWrite, ReadsBackTheSameRowsInOrder)
{
    // Texts that plain YAML would take for something else: a map, a list, a comment, a null, a
    // boolean, or blanks that get trimmed.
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
    // Unquoted, PyYAML would turn "true" into a boolean and "~" into None, so the writer has to
    // mark them as strings.
    const TagFilterPresets rows = {{"*", "AI*"}, {"D1", "x: y"}, {"[a]", "#c"}, {"'q\"", "- z"},
                                   {"", ""},     {QStringLiteral("Насос"), "~"}, {"true", "D?"}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.yaml"));
    ASSERT_TRUE(writePresetFile(path, writeTagFilterPresets(rows)));
    QString error;
    const PresetPairs read = presetPairsReadByPyYaml(path, &error);
    // Compared before the rows, so a failure of the outside reader shows its own message.
    EXPECT_EQ(error, QString());
    PresetPairs expected;
    for (const TagFilterPreset& row : rows)
        expected.append({row.device, row.tag});
    EXPECT_EQ(read, expected);
}
