/*
 * Drives the filter preset area of a tag list panel through its own widgets and checks three
 * states that must stay apart: the preset table being edited, the patterns active in the tag
 * proxy, and the file name label. PresetPanel builds a bound panel over six known tags, and tests
 * compare snapshots of its visible tags and preset rows around a click or slot call. Add, Remove
 * and Load change the table, Apply appends the table's pairs to the proxy, and Reset empties the
 * proxy but not the table. Save and Load get their path from PresetFileAnswers, which stands in
 * for the file dialog and must be alive before either is triggered. The parameterized suites cover
 * how a pair is put together from the input fields and which files a load refuses.
 */
#include "TagsListWidget.h"

#include "ConnectCheckBox.h"
#include "CustomProxy.h"
#include "PresetTestSupport.h"
#include "TagFilterPresetFile.h"

#include <editors/CustomEventsComboBox.h>
#include <items/ConfigurationItem.h>
#include <models/CommonTreeModel.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace {

// A controller whose tag list holds a few devices and signals of mixed case.
struct PresetPanel
{
    // Members are destroyed in reverse order, so the pool outlives the tree, the controller and
    // the panel; both models are built with its address.
    UniqueIdPool pool;
    CommonTreeModel tree{nullptr};
    ConfigurationItem controller;
    TagsListWidget panel;
    // Null until the factories below have run, so tests that use the pointers directly assert them
    // first.
    TagListModel* tags = nullptr;
    MessageListModel* messages = nullptr;

    PresetPanel()
    {
        // The lambda captures `this`, so a PresetPanel must stay at its address: a copy would
        // leave the factory writing into the original.
        tree.registerAttachedFactory(QStringLiteral("TagListModel"), [this](ConfigurationItem*) {
            tags = new TagListModel(true, &pool);
            // Pump1 and pump1 differ only in case, and AI_1, ai_3 and AIx share a prefix in mixed
            // case, so a case-sensitive match would show up as missing rows.
            const PresetPairs rows = {{"Pump1", "AI_1"}, {"pump1", "di_2"}, {"Pump2", "ai_3"},
                                      {"Valve", "X"},    {"Valve", "AIx"},  {"D1", "y"}};
            for (const auto& pair : rows) {
                DeviceTableRowPtr row = tags->deviceTable()->insertRow(-1);
                row->setValueByName(QStringLiteral("id_device"), ExtQVariant(pair.first));
                row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(pair.second));
            }
            return static_cast<QObject*>(tags);
        });
        tree.registerAttachedFactory(QStringLiteral("MessageListModel"), [this](ConfigurationItem*) {
            messages = new MessageListModel(&pool);
            return static_cast<QObject*>(messages);
        });
        // Binding comes last: the factories must be registered before the panel looks for its
        // models.
        controller.setTreeModel(&tree);
        panel.setConfigurationItem(&controller);
    }

    // The (device, signal) pairs the tag view shows.
    std::set<std::pair<QString, QString>> visible() const
    {
        // A set makes the result independent of the proxy's sort order. Nothing is lost, because
        // the six pairs are distinct and QString compares by case, which keeps Pump1 and pump1
        // apart.
        std::set<std::pair<QString, QString>> shown;
        const CustomProxy* proxy = panel.tagProxy();
        for (int row = 0; row < proxy->rowCount(); ++row)
            shown.insert({proxy->index(row, 2).data().toString(), proxy->index(row, 3).data().toString()});
        return shown;
    }

    PresetPairs presetRows() const
    {
        PresetPairs rows;
        const QTableWidget* table = panel.presetTable();
        for (int row = 0; row < table->rowCount(); ++row)
            rows.append({table->item(row, 0) ? table->item(row, 0)->text() : QStringLiteral("<none>"),
                         table->item(row, 1) ? table->item(row, 1)->text() : QStringLiteral("<none>")});
        return rows;
    }

    // Fills the table the way a user does, through the two fields and the Add button. Give it
    // non-empty texts only: a blank tag is stored as "*", and a blank device as the selector's
    // entry or "*".
    void setPresetRows(const PresetPairs& rows)
    {
        panel.resetPresetTable();
        for (const auto& pair : rows) {
            panel.devicePatternEdit()->setText(pair.first);
            panel.tagPatternEdit()->setText(pair.second);
            panel.addFilterButton()->click();
        }
        // Texts left here would slip into the next pair a test adds.
        panel.devicePatternEdit()->clear();
        panel.tagPatternEdit()->clear();
    }
};

// Answers the file dialogs for one test and records what they asked.
struct PresetFileAnswers
{
    QList<UserPrompts::FileChoice> asked;
    // Returned for every dialog; an empty answer plays the user cancelling.
    QString answer;

    PresetFileAnswers()
    {
        UserPrompts::setFileHandler([this](const UserPrompts::FileChoice& choice) {
            asked.append(choice);
            return answer;
        });
    }
    // The handler is shared by the whole process and points into this object, so it must go before
    // the object does. For the same reason two of these must not overlap in one test.
    ~PresetFileAnswers() { UserPrompts::setFileHandler({}); }
};

// Repeats the rows inserted by the PresetPanel constructor; change both together.
std::set<std::pair<QString, QString>> allPresetTags()
{
    return {{"Pump1", "AI_1"}, {"pump1", "di_2"}, {"Pump2", "ai_3"},
            {"Valve", "X"},    {"Valve", "AIx"},  {"D1", "y"}};
}

// An unreadable file gives "<missing>" and not empty bytes, so it cannot pass for an empty file.
QByteArray presetFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One way of adding a pair: the first three texts are the input, `trigger` says how it is
// submitted, and `device` and `tag` are the row expected in the table.
struct AddFilterCase
{
    // Becomes part of the test name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    QString devicePattern;
    QString selected; // the device selector's current entry
    QString tagPattern;
    enum Trigger { Button, ReturnInDevice, ReturnInTag } trigger;
    QString device;
    QString tag;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure prints the raw bytes of the case.
void PrintTo(const AddFilterCase& c, std::ostream* out)
{
    *out << c.name;
}

class PresetAddFilter : public ::testing::TestWithParam<AddFilterCase>
{
};

} // namespace

TEST_P(PresetAddFilter, AppendsThePairWithoutFiltering)
{
    const AddFilterCase& c = GetParam();
    PresetPanel p;
    // An existing row shows that the new pair goes to the end and replaces nothing.
    p.setPresetRows({{"first", "row"}});
    p.panel.deviceSelector()->addItems({QString(), QStringLiteral("Pump1"), QStringLiteral("Valve")});
    // The entries must be in place first: findText gives -1 for an absent text, which would leave
    // the box without a current entry.
    p.panel.deviceSelector()->setCurrentIndex(p.panel.deviceSelector()->findText(c.selected));
    p.panel.devicePatternEdit()->setText(c.devicePattern);
    p.panel.tagPatternEdit()->setText(c.tagPattern);
    switch (c.trigger) {
    case AddFilterCase::Button:
        p.panel.addFilterButton()->click();
        break;
    case AddFilterCase::ReturnInDevice:
        QTest::keyClick(p.panel.devicePatternEdit(), Qt::Key_Return);
        break;
    case AddFilterCase::ReturnInTag:
        // Enter on the keypad is a different key code from Return, so the two keyboard cases cover
        // both.
        QTest::keyClick(p.panel.tagPatternEdit(), Qt::Key_Enter);
        break;
    }
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"first", "row"}, {c.device, c.tag}}));
    // The active filter waits for "Apply preset".
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 0);
    EXPECT_EQ(p.visible(), allPresetTags());
}

// The device comes from the field, else from the selector, else it is "*"; a blank tag is "*". So
// "P*" beats a selected Pump1, while an empty field with Pump1 selected gives ("Pump1", "*").
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetAddFilter,
    ::testing::Values(
        AddFilterCase{"nothing_given", "", "", "", AddFilterCase::Button, "*", "*"},
        AddFilterCase{"selector_only", "", "Pump1", "", AddFilterCase::Button, "Pump1", "*"},
        AddFilterCase{"field_over_selector", "P*", "Pump1", "", AddFilterCase::Button, "P*", "*"},
        AddFilterCase{"tag_only", "", "", "AI*", AddFilterCase::Button, "*", "AI*"},
        AddFilterCase{"both_fields", "Valve", "Pump1", "x", AddFilterCase::Button, "Valve", "x"},
        AddFilterCase{"return_in_device_field", "", "Valve", "", AddFilterCase::ReturnInDevice, "Valve", "*"},
        AddFilterCase{"return_in_tag_field", "D?", "", "y", AddFilterCase::ReturnInTag, "D?", "y"}),
    [](const ::testing::TestParamInfo<AddFilterCase>& info) { return std::string(info.param.name); });

TEST(TagsListPresets, ApplyTwiceAddsThePatternsTwiceAndResetRemovesThemAll)
{
    PresetPanel p;
    ASSERT_NE(p.tags, nullptr);
    ASSERT_EQ(p.visible(), allPresetTags());
    p.setPresetRows({{"pump1", "*"}, {"*", "AI*"}});
    // A tag passes when any one pair matches, ignoring case. ("pump1", "*") lets in AI_1 and di_2,
    // ("*", "AI*") adds ai_3 and AIx; ("Valve", "X") and ("D1", "y") match neither.
    const std::set<std::pair<QString, QString>> narrowed = {
        {"Pump1", "AI_1"}, {"pump1", "di_2"}, {"Pump2", "ai_3"}, {"Valve", "AIx"}};

    p.panel.applyPresetButton()->click();
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 2);
    EXPECT_EQ(p.visible(), narrowed);
    p.panel.applyPresetButton()->click();
    // Apply appends without merging duplicates, so 2 becomes 4. The view stays the same because a
    // repeated alternative lets nothing new through.
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 4);
    EXPECT_EQ(p.visible(), narrowed);
    // The preset table stays the editing list.
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"pump1", "*"}, {"*", "AI*"}}));

    p.panel.resetPresetButton()->click();
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 0);
    EXPECT_EQ(p.visible(), allPresetTags());
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"pump1", "*"}, {"*", "AI*"}}));

    // Reset and clearFilter are one: patterns applied again go with either.
    p.panel.filterPresetApply();
    // Proves the filter is active again; otherwise the checks after clearFilter would hold without
    // it doing anything.
    ASSERT_EQ(p.visible(), narrowed);
    p.panel.clearFilter();
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 0);
    EXPECT_EQ(p.visible(), allPresetTags());
}

TEST(TagsListPresets, ApplyingAnEmptyTableChangesNoPatternButAnnouncesTheData)
{
    PresetPanel p;
    p.setPresetRows({{"Valve", "*"}});
    p.panel.filterPresetApply();
    ASSERT_EQ(p.visible(), (std::set<std::pair<QString, QString>>{{"Valve", "X"}, {"Valve", "AIx"}}));

    // Empties the editing list only; the ("Valve", "*") pattern applied above stays active, which
    // is why one filter is still expected below.
    p.panel.resetPresetTable();
    // Created after the first Apply so that its signals are not counted.
    QSignalSpy announced(p.tags, &QAbstractItemModel::dataChanged);
    p.panel.applyPresetButton()->click();
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 1);
    EXPECT_EQ(p.visible(), (std::set<std::pair<QString, QString>>{{"Valve", "X"}, {"Valve", "AIx"}}));
    // At least one signal is required; how many the panel sends is left open.
    EXPECT_GE(announced.count(), 1);
}

TEST(TagsListPresets, RemoveFilterTakesTheCurrentRowOnly)
{
    PresetPanel p;
    p.setPresetRows({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    // No current cell: the button must then remove nothing, not fall back to the first or last
    // row.
    p.panel.presetTable()->setCurrentCell(-1, -1);
    p.panel.removeFilterButton()->click();
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

    p.panel.presetTable()->setCurrentCell(1, 1);
    p.panel.removeFilterButton()->click();
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"a", "1"}, {"c", "3"}}));

    p.panel.resetPresetTable();
    // Removing from an empty table must be harmless as well.
    p.panel.removeFilterButton()->click();
    EXPECT_EQ(p.panel.presetTable()->rowCount(), 0);
}

TEST(TagsListPresets, SavedFileLoadsBackAndAnotherYamlReaderSeesThePairs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pumps.yaml"));
    // Texts that YAML would misread unquoted: "*" starts an alias, "[" a list, "#" a comment, and
    // ": " splits a key from a value. Quotes and Cyrillic letters test escaping and encoding.
    const PresetPairs rows = {{"Pump*", "AI?"},  {"*", "*"},    {QStringLiteral("Насос \"1\""), "x: y"},
                              {"[PV]*", "#tag"}, {"Valve", "X"}};
    PresetPanel p;
    p.setPresetRows(rows);
    // An edited cell is saved as shown.
    p.panel.presetTable()->item(4, 1)->setText(QStringLiteral("X2"));
    PresetPairs saved = rows;
    saved[4].second = QStringLiteral("X2");

    PresetFileAnswers files;
    files.answer = path;
    p.panel.savePresetButton()->click();
    ASSERT_EQ(files.asked.size(), 1);
    EXPECT_TRUE(files.asked[0].save);
    EXPECT_EQ(files.asked[0].title, QStringLiteral("Save preset"));
    EXPECT_EQ(files.asked[0].folder, QString());
    EXPECT_EQ(files.asked[0].filter, QStringLiteral("*.yaml"));
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("pumps.yaml"));

    QString error;
    // A separate parser checks the file, so a mistake shared by the panel's own writer and reader
    // cannot hide.
    EXPECT_EQ(presetPairsReadByPyYaml(path, &error), saved);
    EXPECT_EQ(error, QString());

    // Loading replaces the table rows; the active patterns change only with Apply.
    p.setPresetRows({{"Valve", "*"}});
    p.panel.filterPresetApply();
    const auto valves = std::set<std::pair<QString, QString>>{{"Valve", "X"}, {"Valve", "AIx"}};
    ASSERT_EQ(p.visible(), valves);
    // A marker text, so that the name expected after loading can only come from the load.
    p.panel.presetNameLabel()->setText(QStringLiteral("before"));
    files.asked.clear();
    p.panel.loadPresetButton()->click();
    ASSERT_EQ(files.asked.size(), 1);
    EXPECT_FALSE(files.asked[0].save);
    EXPECT_EQ(files.asked[0].title, QStringLiteral("Load preset"));
    EXPECT_EQ(files.asked[0].folder, QString());
    EXPECT_EQ(files.asked[0].filter, QStringLiteral("*.yaml"));
    EXPECT_EQ(p.presetRows(), saved);
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("pumps.yaml"));
    EXPECT_EQ(p.panel.presetTable()->horizontalHeaderItem(0)->text(), QStringLiteral("device"));
    EXPECT_EQ(p.panel.presetTable()->horizontalHeaderItem(1)->text(), QStringLiteral("tag"));
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 1);
    EXPECT_EQ(p.visible(), valves);

    // Applied, the loaded pairs filter as the saved ones: ("*", "*") lets all pass.
    p.panel.filterPresetReset();
    p.panel.filterPresetApply();
    // The reset matters because Apply only adds: with the ("Valve", "*") pattern still active the
    // count would be 6, not 5.
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), saved.size());
    EXPECT_EQ(p.visible(), allPresetTags());
}

TEST(TagsListPresets, SaveFailuresWriteNothingAndNameNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PresetPanel p;
    p.setPresetRows({{"a", "1"}});
    PresetFileAnswers files;

    // A cancelled dialog writes nothing and empties the name.
    p.panel.presetNameLabel()->setText(QStringLiteral("old.yaml"));
    files.answer.clear();
    p.panel.filterPresetSave();
    // Cancelling a save clears the name, whereas cancelling a load keeps it, as PresetLoadFailure
    // checks.
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QString());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A file that cannot be written: no box, no name of a file that is not there.
    p.panel.presetNameLabel()->setText(QStringLiteral("old.yaml"));
    // The parent folder does not exist, so opening the file for writing fails.
    files.answer = dir.filePath(QStringLiteral("no-such-folder/p.yaml"));
    p.panel.filterPresetSave();
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("old.yaml"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A write over an existing preset replaces it whole.
    const QString path = dir.filePath(QStringLiteral("p.yaml"));
    // Far longer than the one-pair preset, so a write that did not truncate would leave a tail of
    // z after it.
    ASSERT_TRUE(writePresetFile(path, QByteArray(4096, 'z')));
    files.answer = path;
    p.panel.filterPresetSave();
    bool ok = false;
    const TagFilterPresets back = readTagFilterPresets(presetFileBytes(path), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, (TagFilterPresets{{"a", "1"}}));
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("p.yaml"));
}

namespace {

struct LoadFailureCase
{
    const char* name;
    // Null and empty differ here: QByteArray() creates no file, while QByteArray("") creates one
    // of zero bytes.
    QByteArray bytes; // null: no file at the chosen path
    // False makes the dialog answer empty, as if cancelled, although the file exists.
    bool choose = true;
};

void PrintTo(const LoadFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class PresetLoadFailure : public ::testing::TestWithParam<LoadFailureCase>
{
};

} // namespace

TEST_P(PresetLoadFailure, LeavesTheTableAndTheNameAsTheyWere)
{
    const LoadFailureCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bad.yaml"));
    if (!c.bytes.isNull())
        ASSERT_TRUE(writePresetFile(path, c.bytes));
    PresetPanel p;
    p.setPresetRows({{"keep", "me"}, {"and", "me"}});
    p.panel.presetNameLabel()->setText(QStringLiteral("kept.yaml"));
    PresetFileAnswers files;
    files.answer = c.choose ? path : QString();
    p.panel.loadPresetButton()->click();
    // One dialog per click: a failed load does not ask again.
    EXPECT_EQ(files.asked.size(), 1);
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"keep", "me"}, {"and", "me"}}));
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("kept.yaml"));
}

// "cancelled" has a valid file, so an unchanged table shows it was not read. "map" and "scalar"
// are valid YAML but no list. "cut_list" has one good entry before the break and must not load in
// part. "zero_byte" needs its length, 9 + 1 + 1 = 11, since the plain constructor would stop at
// the zero and leave a valid list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetLoadFailure,
    ::testing::Values(LoadFailureCase{"cancelled", QByteArray("- [a, b]\n"), false},
                      LoadFailureCase{"missing_file", QByteArray()},
                      LoadFailureCase{"empty_file", QByteArray("")},
                      LoadFailureCase{"map", QByteArray("device: a\ntag: b\n")},
                      LoadFailureCase{"scalar", QByteArray("just text\n")},
                      LoadFailureCase{"cut_list", QByteArray("- [a, b]\n- [c, d")},
                      LoadFailureCase{"zero_byte", QByteArray("- [a, b]\n\0\n", 11)}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& info) { return std::string(info.param.name); });

TEST(TagsListPresets, LoadingBadEntriesKeepsTheirRowsAsEmptyTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mixed.yaml"));
    ASSERT_TRUE(writePresetFile(path, "- [\"Pump*\", x]\n- lonely\n- [only]\n- {a: b}\n- [\"Valve\", \"*\"]\n"));
    PresetPanel p;
    PresetFileAnswers files;
    files.answer = path;
    p.panel.filterPresetLoad();
    // A list with bad entries still loads, unlike a file that is no list. The plain text, the
    // one-element list and the map each become an empty pair in their own position, so Valve stays
    // in the fifth row.
    EXPECT_EQ(p.presetRows(), (PresetPairs{{"Pump*", "x"}, {"", ""}, {"", ""}, {"", ""}, {"Valve", "*"}}));
    EXPECT_EQ(p.panel.presetNameLabel()->text(), QStringLiteral("mixed.yaml"));
    // An empty pair lets every row pass.
    p.panel.filterPresetApply();
    EXPECT_EQ(p.visible(), allPresetTags());
}

TEST(TagsListPresets, ClearFilterMessageAddsAnOpenPairAndResetsTheMessages)
{
    PresetPanel p;
    ASSERT_NE(p.messages, nullptr);
    QSignalSpy reset(p.messages, &QAbstractItemModel::modelReset);
    // Compared with the count before the call, so the test does not depend on what the message
    // proxy starts with.
    const int before = p.panel.messageProxy()->filterCount();
    p.panel.clearFilterMessage();
    EXPECT_EQ(p.panel.messageProxy()->filterCount(), before + 1);
    EXPECT_EQ(reset.count(), 1);
    // The tag filter is another one.
    EXPECT_EQ(p.panel.tagProxy()->filterCount(), 0);
}

TEST(TagsListPresets, WithoutABoundControllerTheSlotsOnlyEditTheTable)
{
    TagsListWidget panel;
    panel.filterPresetAdd();
    panel.filterPresetApply();
    // The pair added with blank fields reaches the proxy even though no model is bound.
    EXPECT_EQ(panel.tagProxy()->filterCount(), 1);
    panel.filterPresetReset();
    panel.clearFilterMessage();
    EXPECT_EQ(panel.tagProxy()->filterCount(), 0);
    // The added row survives the reset, which clears active patterns and not the table.
    EXPECT_EQ(panel.presetTable()->rowCount(), 1);
}

TEST(TagsListPresets, ScreenshotOfThePresetArea)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pumps.yaml"));
    ASSERT_TRUE(writePresetFile(path, "- [\"Pump*\", \"AI*\"]\n- [Valve, \"*\"]\n- [\"*\", \"X?\"]\n"));
    PresetPanel p;
    PresetFileAnswers files;
    files.answer = path;
    p.panel.filterPresetLoad();
    p.panel.deviceSelector()->addItems({QString(), QStringLiteral("Pump1"), QStringLiteral("Valve")});
    p.panel.devicePatternEdit()->setText(QStringLiteral("D1"));
    p.panel.tagPatternEdit()->setText(QStringLiteral("y*"));
    // The host places these; here they would lie over the filter row.
    for (QWidget* hostWidget : std::initializer_list<QWidget*>{p.panel.numberBaseSelector(), p.panel.iec104Box(),
                                                               p.panel.tagSyncBox(), p.panel.messagesBox(),
                                                               p.panel.velmarGrpcBox()})
        hostWidget->hide();
    p.panel.resize(900, 420);
    p.panel.show();
    // Waiting for exposure lets the layout settle at the size set above before the picture is
    // taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.panel));
    // The macro must be a string literal, as it is joined to the path at compile time. The folder
    // must already exist, because saving a pixmap creates none.
    const QString shot = QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/preset_area.png");
    // The test checks only that the picture could be written; its content is left to the eye.
    EXPECT_TRUE(p.panel.grab().save(shot)) << shot.toStdString();
}
