/*
 * Checks how a project tree is written out: as a project file with an optional separate pool file
 * of unique numbers, as an archive copy on a device, and as a runtime form. The tests mostly
 * follow one path: load YAML text into the shared model, optionally change the pool path or put
 * files in the way, save, then parse the result or compare its bytes. The pool lives in the model
 * between saves, so the order of loading, writing files by hand and changing the path decides
 * which pool a save uses. Failure tests also check that existing files stay untouched.
 */
#include "ProjectTestSupport.h"

#include <definitions/TreeItemConfig.h>
#include <models/UniqueIdPool.h>
#include <scripts/ScriptHolder.h>

#include <QBuffer>
#include <QFile>

namespace {

using T = TreeItemConfig;

// One controller with a master device (two rows, one of them not in use),
// a disabled device, a message row and a logic node; the pool holds one
// number of a row that no longer exists.
const QByteArray kProject = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      params:
        communication: {reservedIP: "10.9.9.9"}
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: d1
                  device: _
                  table-master:
                    cols: [_use, name]
                    rows:
                      - [true, a]
                      - [false, unused]
                  table-messages:
                    cols: [name]
                    rows:
                      - [alarm]
                - id: off
                  device: _
                  enabled: false
                  table-master:
                    cols: [name]
                    rows:
                      - [b]
        - {id: n1, protocol: logicNode, script: {text: "a := 1;"}}
    - {id: global, plc: globalDeclarations}
PrjDesc: first
tagList:
  - {id: "/plc1/modbus_m/i1/d1%table-master#a", unique: 4}
  - {id: "/plc1/modbus_m/i1/d1%table-master#unused", unique: 5}
  - {id: "/plc1/modbus_m/i1/off%table-master#b", unique: 6}
  - {id: "/plc1/modbus_m/i1/gone%table-master#x", unique: 7}
uniqueAutoIncrementTag: 20
messageList:
  - {id: "/plc1/modbus_m/i1/d1%table-messages#alarm", unique: 2}
  - {id: "/plc1/modbus_m/i1/gone%table-messages#old", unique: 3}
uniqueAutoIncrementMessage: 9
)";

// Records of definitions the tree does not know, nested, beside known ones.
const QByteArray kUnknownRecords = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: n1
          protocol: logicNode-device
          device: tpl
          zeta: 1
          params: {main: {x: "1.5"}}
          table-soft:
            cols: [name]
            rows:
              - [s]
          children:
            - {id: n2, protocol: logicNode, title: Inner}
          enabled: false
        - id: dropped
          protocol: null_s
        - id: future
          protocol: future_protocol_m
          custom: {deep: [1, 2]}
          children:
            - id: fi
              extra: yes
              children:
                - {id: fd, device: _, table-master: {cols: [name]}}
)";

// Adds file access and pool path helpers to the base fixture, which supplies the model, the
// project folder and the collected messages. Files handled here lie in or beside that folder, and
// the helpers go straight to disk, so they see what a save really left there.
class ConfigurationSave : public ProjectModelTest
{
protected:
    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        // An unopenable file gives a marker text instead of empty bytes, so a comparison can tell
        // an absent file from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        // A failed ASSERT returns from this helper only, not from the calling test, which runs on
        // with the failure already recorded. ASSERT also needs a function returning void, so keep
        // the return type.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    ExtQVariant readDocument(const QString& path) const
    {
        ExtQVariant document;
        // EXPECT is used because ASSERT cannot appear in a function that returns a value; after a
        // failed load the caller gets whatever the document holds and its own checks run on it.
        EXPECT_TRUE(document.load(path)) << path.toStdString();
        return document;
    }

    QByteArray withPoolPath(const QByteArray& poolPath) const
    {
        QByteArray text = kProject;
        // The search text must match the line in kProject exactly. QByteArray::replace changes
        // nothing when it finds no match, and the pool file tests would then run without a pool
        // path. The eight spaces put extraParams beside communication under params.
        text.replace("communication: {reservedIP: \"10.9.9.9\"}",
                     "communication: {reservedIP: \"10.9.9.9\"}\n        extraParams: {uniqueIdPoolPath: \"" + poolPath
                         + "\"}");
        return text;
    }

    void setPoolPath(const QString& path)
    {
        // Changes the loaded model without a reload, so the next save meets a path that differs
        // from the one in use before.
        item("/plc1")->paramsModel()->setValue("uniqueIdPoolPath", path);
    }

    // The name is relative to the project folder and may contain a subfolder, as in
    // "sub/new.yaml".
    QString poolFile(const QString& name) const { return project.path() + QLatin1Char('/') + name; }
};

QMap<QString, int> entries(const ExtQVariant& list)
{
    // Maps each id to its number and drops the list order. Should an id occur twice, the later
    // entry replaces the earlier one, so a duplicate does not show up here.
    QMap<QString, int> out;
    for (const ExtQVariant& entry : list.itemList)
        out.insert(entry.value("id").scalar.toString(), entry.value("unique").scalar.toInt());
    return out;
}

} // namespace

// --- project file ---------------------------------------------------------------------------

TEST_F(ConfigurationSave, WithoutPoolFileThePoolFollowsTheDescriptionAndLosesOnlyGoneRows)
{
    ASSERT_TRUE(load(kProject));
    ASSERT_TRUE(model->saveToFile(projectFile(), "second"));
    const ExtQVariant saved = readDocument(projectFile());
    // QStringList compares in order, so this also fixes the position of the members: the
    // description stands before the pool in the project file, but last in the archive copy.
    EXPECT_EQ(saved.keys(), (QStringList{"configuration", "PrjDesc", "tagList", "uniqueAutoIncrementTag",
                                         "messageList", "uniqueAutoIncrementMessage"}));
    EXPECT_EQ(saved.value("PrjDesc").scalar.toString(), "second");
    // Rows of a disabled device and rows not in use keep their numbers.
    const QMap<QString, int> tags = entries(saved.value("tagList"));
    // The default of -1 makes a lost entry fail the check with a value that no pool entry here
    // uses.
    EXPECT_EQ(tags.value("/plc1/modbus_m/i1/d1%table-master#a", -1), 4);
    EXPECT_EQ(tags.value("/plc1/modbus_m/i1/d1%table-master#unused", -1), 5);
    EXPECT_EQ(tags.value("/plc1/modbus_m/i1/off%table-master#b", -1), 6);
    EXPECT_FALSE(tags.contains("/plc1/modbus_m/i1/gone%table-master#x"));
    // Dropping number 7 does not move the counter back: it stays at 20, so numbers of deleted rows
    // are not handed out again.
    EXPECT_EQ(saved.value("uniqueAutoIncrementTag").scalar.toInt(), 20);
    const QMap<QString, int> messageNumbers = entries(saved.value("messageList"));
    EXPECT_EQ(messageNumbers.value("/plc1/modbus_m/i1/d1%table-messages#alarm", -1), 2);
    EXPECT_FALSE(messageNumbers.contains("/plc1/modbus_m/i1/gone%table-messages#old"));
    // The one element of the one-element message takes the next number.
    EXPECT_EQ(messageNumbers.value("/plc1/modbus_m/i1/d1%table-messages#alarm[0]", -1), 9);
    // The counter holds the next number to give. It was 9, the message element took 9, and so 10
    // is saved.
    EXPECT_EQ(saved.value("uniqueAutoIncrementMessage").scalar.toInt(), 10);
    EXPECT_TRUE(reported(3).isEmpty()) << reported(3).join("|").toStdString();
}

// The project file is written piece by piece; its bytes are the ones the
// whole save document gives, for every shape of tree and pool.
TEST_F(ConfigurationSave, PiecewiseFileIsTheWholeDocumentsBytes)
{
    const QByteArray nested = R"(
configuration:
  title: root
  children:
    - id: plc1
      plc: plc
      children:
        - {id: n2, protocol: logicNode, title: Inner}
    - {id: global, plc: globalDeclarations}
    - {id: plc2, plc: plc, children: []}
)";
    // Rows are written one at a time beside the rest of their device's record.
    const QByteArray tables = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: d1
                  device: _
                  params: {main: {address: 3}}
                  table-master:
                    cols: [_use, name, datatype, comment]
                    rows:
                      - [true, a, int16, ~]
                      - [~, b, ~, "x: y"]
                  table-messages:
                    cols: [name]
                    rows: []
                - id: d2
                  device: _
                  table-master:
                    cols: [name]
                    rows:
                      - [c]
                  enabled: false
)";
    // The poolFile flag has to agree with the text: it decides whether the expected pool goes into
    // the project document or into one of its own.
    const struct
    {
        const char* name;
        QByteArray text;
        bool poolFile;
    } cases[] = {
        {"pool in the project", kProject, false},
        {"device tables", tables, false},
        {"pool file", withPoolPath("pool.yaml"), true},
        {"records of unknown definitions", kUnknownRecords, false},
        {"root members and empty children", nested, false},
        {"no records", "{configuration: {children: []}}", false},
        {"no configuration", "{PrjDesc: x}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a pool file, because an existing one could be adopted in place
        // of the pool under test.
        QFile::remove(poolFile("pool.yaml"));
        ASSERT_TRUE(load(c.text));
        ASSERT_TRUE(model->saveToFile(projectFile(), "desc"));
        // The expected document is put together in the order of the file's members: configuration,
        // description, then pool. Since bytes are compared, another order would fail even with
        // equal content.
        ExtQVariant document;
        model->toDocument(document);
        document["PrjDesc"] = ExtQVariant(QStringLiteral("desc"));
        ExtQVariant pool;
        // With a pool file the pool goes into a separate document, which leaves the expected
        // project text without any pool members.
        model->uniqueIdPool->save(c.poolFile ? pool : document);
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        ASSERT_TRUE(document.writeToDevice(&whole, ExtQVariant::Yaml));
        // Comparing as std::string lets a mismatch print as readable text.
        EXPECT_EQ(readFile(projectFile()).toStdString(), whole.data().toStdString());
        if (c.poolFile) {
            QBuffer wholePool;
            wholePool.open(QIODevice::WriteOnly);
            ASSERT_TRUE(pool.writeToDevice(&wholePool, ExtQVariant::Yaml));
            EXPECT_EQ(readFile(poolFile("pool.yaml")).toStdString(), wholePool.data().toStdString());
        }
    }
}

TEST_F(ConfigurationSave, EmptyPoolIsWrittenAsEmptyLists)
{
    ASSERT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc}]}}"));
    ASSERT_TRUE(model->saveToFile(projectFile(), QString()));
    const QByteArray bytes = readFile(projectFile());
    // The line break in front ties the match to a top-level key at the start of a line, and the
    // bytes must use CRLF endings. An empty list has to be written as [] so that it reads back as
    // a list, which the kind checks below confirm.
    EXPECT_TRUE(bytes.contains("\r\ntagList: []\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\nmessageList: []\r\n")) << bytes.toStdString();
    const ExtQVariant saved = readDocument(projectFile());
    EXPECT_EQ(saved.value("tagList").kind, ExtQVariant::List);
    EXPECT_EQ(saved.value("messageList").kind, ExtQVariant::List);
    EXPECT_EQ(saved.value("uniqueAutoIncrementMessage").scalar.toInt(), 0);
}

TEST_F(ConfigurationSave, WithPoolFileTheProjectHoldsNoPoolAndThePoolFileKeepsEveryEntry)
{
    // The entry names a row that is not in the tree. In a pool inside the project file such an
    // entry is dropped on save; in a pool file it must survive.
    writeFile(poolFile("pool.yaml"), "tagList:\n  - {id: \"gone#x\", unique: 7}\nuniqueAutoIncrementTag: 8\n"
                                     "messageList: []\nuniqueAutoIncrementMessage: 1\n");
    ASSERT_TRUE(load(withPoolPath("pool.yaml")));
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    // The loaded text still carries its own tagList and messageList, and the save must not write
    // them back beside the pool file.
    EXPECT_EQ(readDocument(projectFile()).keys(), (QStringList{"configuration", "PrjDesc"}));
    const ExtQVariant pool = readDocument(poolFile("pool.yaml"));
    EXPECT_EQ(pool.keys(),
              (QStringList{"tagList", "uniqueAutoIncrementTag", "messageList", "uniqueAutoIncrementMessage"}));
    EXPECT_EQ(entries(pool.value("tagList")).value("gone#x", -1), 7);
    // The counter comes from the pool file, 8, and not from the project text, which says 20.
    EXPECT_EQ(pool.value("uniqueAutoIncrementTag").scalar.toInt(), 8);
    EXPECT_EQ(model->uniqueIdPool->lastPoolPath, QDir(project.path()).absolutePath() + "/pool.yaml");
}

TEST_F(ConfigurationSave, ChangedPoolPathAdoptsAnExistingFileOrCreatesANewOne)
{
    ASSERT_TRUE(load(kProject));
    // Written after the load and before the path change, so the save is the first to meet this
    // file.
    writeFile(poolFile("other.yaml"), "tagList:\n  - {id: \"k#1\", unique: 11}\nuniqueAutoIncrementTag: 12\n");
    setPoolPath("other.yaml");
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    // The adopted file replaces the pool in memory instead of being merged with it: the project's
    // numbers 4 to 7 are gone, k#1 is the one entry, and the counter is 12, not 20.
    EXPECT_EQ(entries(readDocument(poolFile("other.yaml")).value("tagList")), (QMap<QString, int>{{"k#1", 11}}));
    EXPECT_EQ(model->uniqueIdPool->uniqueAutoIncrementTag, 12);

    // A path without a file keeps the pool and creates the file.
    setPoolPath("sub/new.yaml");
    QDir(project.path()).mkdir("sub");
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(entries(readDocument(poolFile("sub/new.yaml")).value("tagList")), (QMap<QString, int>{{"k#1", 11}}));

    // Saving again does not read the file back.
    writeFile(poolFile("sub/new.yaml"), "tagList: []\nuniqueAutoIncrementTag: 0\n");
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(entries(readDocument(poolFile("sub/new.yaml")).value("tagList")), (QMap<QString, int>{{"k#1", 11}}));
}

TEST_F(ConfigurationSave, RefusedPoolPathKeepsThePoolInTheProjectFile)
{
    // One level above the project folder. The path is refused, yet the save still succeeds, with
    // one report and the pool written into the project file.
    const QString outside = QDir(project.path()).absolutePath() + "/../outside-pool.yaml";
    ASSERT_TRUE(load(withPoolPath("../outside-pool.yaml")));
    // Forgets what the load reported, so that the count below covers the save alone.
    messages.clear();
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(reported(3).size(), 1);
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_TRUE(readDocument(projectFile()).contains("tagList"));
}

TEST_F(ConfigurationSave, ChangedPoolPathToAnUnreadableFileWritesNothing)
{
    ASSERT_TRUE(load(kProject));
    // This is valid YAML, but its top level is a list where a pool needs a map with named members.
    // The save has to stop before it writes either file, or the numbers in this file would be
    // lost.
    writeFile(poolFile("other.yaml"), "- not\n- a pool\n");
    setPoolPath("other.yaml");
    EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(readFile(poolFile("other.yaml")), QByteArray("- not\n- a pool\n"));
    // The project was loaded from text and never saved, so the file must still be absent.
    EXPECT_FALSE(QFile::exists(projectFile()));
}

TEST_F(ConfigurationSave, PoolFileNamingTheProjectFileIsRefused)
{
    // Both files would share one path and one would overwrite the other. Unlike a path outside the
    // folder, which falls back to the project file, this makes the whole save fail.
    ASSERT_TRUE(load(withPoolPath(TreeModelConfiguration::ProjectFileName)));
    writeFile(projectFile(), "old\n");
    EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(readFile(projectFile()), QByteArray("old\n"));
}

// --- failure paths -----------------------------------------------------------------------------

TEST_F(ConfigurationSave, FolderWhereTheProjectFileGoesLeavesBothFiles)
{
    // This pool has two members and plain line feeds, while a saved pool has four members and CRLF
    // endings. Any rewrite would therefore change the bytes compared at the end.
    writeFile(poolFile("pool.yaml"), "tagList: []\nuniqueAutoIncrementTag: 3\n");
    ASSERT_TRUE(load(withPoolPath("pool.yaml")));
    const QString blocked = project.path() + "/blocked.qelcfg-yaml";
    // A folder bearing the target's name makes the project file impossible to write, although the
    // pool file beside it could be. The pool must not be replaced when the project cannot be.
    ASSERT_TRUE(QDir(project.path()).mkdir("blocked.qelcfg-yaml"));
    messages.clear();
    EXPECT_FALSE(model->saveToFile(blocked, "d"));
    EXPECT_FALSE(reported(3).isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(readFile(poolFile("pool.yaml")), QByteArray("tagList: []\nuniqueAutoIncrementTag: 3\n"));
}

TEST_F(ConfigurationSave, FolderWhereThePoolFileGoesLeavesTheProjectFile)
{
    ASSERT_TRUE(load(withPoolPath("pool.yaml")));
    // The reverse case: here the pool file is blocked and the project file is writable. The folder
    // is made after the load, so the obstacle appears only at the save.
    ASSERT_TRUE(QDir(project.path()).mkdir("pool.yaml"));
    writeFile(projectFile(), "old project\n");
    messages.clear();
    EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
    EXPECT_FALSE(reported(3).isEmpty());
    EXPECT_EQ(readFile(projectFile()), QByteArray("old project\n"));
    EXPECT_TRUE(QFileInfo(poolFile("pool.yaml")).isDir());
}

TEST_F(ConfigurationSave, MissingFolderOfTheProjectFileFailsCleanly)
{
    ASSERT_TRUE(load(kProject));
    // Saving does not create missing folders; it returns false and reports the failure.
    EXPECT_FALSE(model->saveToFile(project.path() + "/no/such/folder/configuration.qelcfg-yaml", "d"));
    EXPECT_FALSE(reported(3).isEmpty());
}

// --- archive copy and runtime form ----------------------------------------------------------

TEST_F(ConfigurationSave, ArchiveCopyCarriesThePoolAlsoWithAPoolFile)
{
    writeFile(poolFile("pool.yaml"), "tagList:\n  - {id: \"k#1\", unique: 11}\nuniqueAutoIncrementTag: 12\n");
    ASSERT_TRUE(load(withPoolPath("pool.yaml")));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // Writing to a device puts the pool into the copy even though the project uses a pool file, so
    // the archive can stand on its own.
    ASSERT_TRUE(model->save(&buffer, "archived"));
    const ExtQVariant copy = yamlDocument(bytes);
    EXPECT_EQ(copy.keys(), (QStringList{"configuration", "tagList", "uniqueAutoIncrementTag", "messageList",
                                        "uniqueAutoIncrementMessage", "PrjDesc"}));
    EXPECT_EQ(entries(copy.value("tagList")).value("k#1", -1), 11);
    EXPECT_EQ(copy.value("PrjDesc").scalar.toString(), "archived");
}

TEST_F(ConfigurationSave, PartialLoadRefusesTheArchiveCopy)
{
    // The extra argument makes this a partial load. An archive written from such a tree would be
    // incomplete, so the save refuses.
    ASSERT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc}, {id: plc2, plc: plc}]}}", {"plc2"}));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    EXPECT_FALSE(model->save(&buffer, "d"));
    // The refusal has to come before the first byte, since a device that was partly written could
    // not be rolled back here.
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(reported(3).isEmpty());
}

TEST_F(ConfigurationSave, RuntimeFormDropsOnlyTheTopRecordsCommunicationGroup)
{
    ASSERT_TRUE(load(kProject));
    QByteArray first;
    // The first export is kept as the reference for the byte comparison after the settings are
    // edited.
    ASSERT_TRUE(model->exportConfigToBuffer(&first, "d"));
    const ExtQVariant form = yamlDocument(first);
    EXPECT_EQ(form.keys(), (QStringList{"configuration", "tagList", "uniqueAutoIncrementTag", "messageList",
                                        "uniqueAutoIncrementMessage", "PrjDesc"}));
    const QList<ExtQVariant>& tops = form.value("configuration").value("children").itemList;
    // Stops the test here if the count is wrong, because the checks below index both records.
    ASSERT_EQ(tops.size(), 2);
    // The text gives plc1 nothing but a communication group, so the main group in the form is
    // added by the model and does not come from the input.
    EXPECT_TRUE(tops[0].value("params").contains("main"));
    EXPECT_FALSE(tops[0].value("params").contains("communication"));
    // A top record without parameters gains an empty map as its last member.
    EXPECT_EQ(tops[1].keys().last(), "params");
    EXPECT_EQ(tops[1].value("params").kind, ExtQVariant::Map);
    EXPECT_TRUE(tops[1].value("params").keys().isEmpty());

    // The tree itself keeps the group, and its settings leave the form alone.
    EXPECT_EQ(item("/plc1")->paramsModel()->value("reservedIP").toString(), "10.9.9.9");
    item("/plc1")->paramsModel()->setValue("reservedIP", "10.1.2.3");
    item("/plc1")->paramsModel()->setValue("configFtpUser", "someone");
    QByteArray second;
    ASSERT_TRUE(model->exportConfigToBuffer(&second, "d"));
    EXPECT_EQ(second, first);
    // The project file does keep it.
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    // Shows that the edit reached the model. Without this check, equal runtime forms could also
    // mean that setValue had no effect.
    EXPECT_TRUE(readFile(projectFile()).contains("10.1.2.3"));
}

// The archive writes both forms in one pass; each must be the bytes the
// project save and the runtime form give on their own.
TEST_F(ConfigurationSave, ArchiveFormsAreTheSavedAndTheRuntimeForms)
{
    // The shapes cover records without params, params with only the communication group, params
    // that are a plain value (5), an unknown controller type, a record with no type, and documents
    // with an empty or absent configuration. In one case a child has a communication group of its
    // own, where the rule for top records must not be applied by either writer alone.
    const QByteArray cases[] = {
        kProject,
        "{configuration: {children: [{id: global, plc: globalDeclarations}]}}",
        "{configuration: {children: [{id: plc1, plc: plc, params: {communication: {reservedIP: \"10.0.0.1\"}}}]}}",
        R"({configuration: {children: [
            {id: plc9, plc: future_plc, params: 5, children: [{id: x, protocol: y}]},
            {id: odd, custom: {deep: [1, 2]}},
            {id: plc1, plc: plc, params: {main: {ip: "1.1.1.1"}, communication: {reservedIP: "1.2.3.4"}}}]}})",
        // Controllers with children: their records go out member by member.
        R"({configuration: {children: [
            {id: plc1, plc: plc, params: {communication: {reservedIP: "1.2.3.4"}, main: {ip: "1.1.1.1"}},
             children: [{id: x, protocol: y, params: {communication: {kept: here}}}], enabled: true},
            {id: plc2, plc: plc, children: [{id: z, protocol: y, children: [{id: deep}]}]}]}})",
        "{configuration: {}}",
        "{PrjDesc: only}",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(load(text));
        QByteArray saved;
        QBuffer savedDevice(&saved);
        ASSERT_TRUE(savedDevice.open(QIODevice::WriteOnly));
        // The two single writers run first and give the reference bytes; the combined writer then
        // has to match both from the same loaded tree.
        ASSERT_TRUE(model->save(&savedDevice, "d"));
        QByteArray runtime;
        ASSERT_TRUE(model->exportConfigToBuffer(&runtime, "d"));

        QByteArray both;
        QByteArray bothRuntime;
        QBuffer bothDevice(&both);
        QBuffer bothRuntimeDevice(&bothRuntime);
        ASSERT_TRUE(bothDevice.open(QIODevice::WriteOnly));
        ASSERT_TRUE(bothRuntimeDevice.open(QIODevice::WriteOnly));
        // Both devices must be open for writing before the call, since the two forms are produced
        // during the same pass.
        ASSERT_TRUE(model->saveWithRuntimeForm(&bothDevice, &bothRuntimeDevice, "d"));
        EXPECT_EQ(both, saved);
        EXPECT_EQ(bothRuntime, runtime);
    }
}

// --- records of unknown definitions ---------------------------------------------------------

TEST_F(ConfigurationSave, RecordsOfUnknownDefinitionsKeepTheirMembersInOrder)
{
    ASSERT_TRUE(load(kUnknownRecords));
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    const ExtQVariant saved = readDocument(projectFile());
    const QList<ExtQVariant>& records = saved.value("configuration").value("children").itemList[0].value("children").itemList;
    // Three records go in and two come out: the one with protocol null_s is left out of the saved
    // tree.
    ASSERT_EQ(records.size(), 2);

    const ExtQVariant& node = records[0];
    // The order is the one in the text, with zeta between device and params and enabled after
    // children. A record rebuilt from a fixed member order would fail here.
    EXPECT_EQ(node.keys(), (QStringList{"id", "protocol", "device", "zeta", "params", "table-soft", "children", "enabled"}));
    EXPECT_EQ(node.value("id").scalar.toString(), "n1");
    EXPECT_EQ(node.value("params").value("main").value("x").scalar.toString(), "1.5");
    ASSERT_EQ(node.value("table-soft").value("rows").itemList.size(), 1);
    EXPECT_EQ(node.value("enabled").scalar.toBool(), false);
    // A known child below is exported by its own definition.
    ASSERT_EQ(node.value("children").itemList.size(), 1);
    EXPECT_EQ(node.value("children").itemList[0].value("title").scalar.toString(), "Inner");

    const ExtQVariant& future = records[1];
    EXPECT_EQ(future.value("id").scalar.toString(), "future");
    EXPECT_EQ(future.value("custom").value("deep").itemList.size(), 2);
    // QList::value returns a default entry when the index is out of range, so a lost child fails
    // the comparisons below instead of stopping the program.
    const ExtQVariant& line = future.value("children").itemList.value(0);
    // The plain word yes must stay text; read as a boolean it would come back as "true".
    EXPECT_EQ(line.value("extra").scalar.toString(), "yes");
    EXPECT_EQ(line.value("children").itemList.value(0).value("id").scalar.toString(), "fd");

    // What was saved loads and saves to the same bytes.
    const QByteArray once = readFile(projectFile());
    // The second round starts from the saved document instead of the original text, so a save that
    // changed its own output would show up as differing bytes.
    ASSERT_TRUE(model->load(readDocument(projectFile()), description, true, {}));
    ASSERT_TRUE(model->saveToFile(projectFile(), "d"));
    EXPECT_EQ(readFile(projectFile()), once);
}

TEST_F(ConfigurationSave, LogicNodeScriptIdsFollowTheTree)
{
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc, children: [
        {id: n1, protocol: logicNode, children: [{id: n2, protocol: logicNode}]},
        {id: x, protocol: logicNode-device},
        {id: n3, protocol: logicNode}]}]}})"));
    // An id joins the ids from the controller down with no separator: plc1, n1 and n2 give
    // plc1n1n2. A parent comes before its children, siblings keep their order, and x is skipped
    // because its protocol is logicNode-device, not logicNode.
    EXPECT_EQ(model->logicNodeScriptIds(), (QStringList{"plc1n1", "plc1n1n2", "plc1n3"}));
}

TEST_F(ConfigurationSave, UsedTemplateFilesNameTheTemplatesOfDevicesThatCarryTags)
{
    const QString fixture = QStringLiteral(SCADA_TEST_DATA_DIR "/project");
    // The templates are loaded and the project folder is set before the project itself, so both
    // are in place when the devices are loaded.
    templates->loadTemplates(fixture + "/devices/");
    model->setProjectFolder(fixture);
    ASSERT_TRUE(model->load(readDocument(fixture + "/configuration.qelcfg-yaml"), description, true, {}));
    const QMap<QString, ConfigurationItem*> used = model->usedTemplateFiles();
    // QMap keeps its keys sorted, so the expected list is alphabetical whatever the order of
    // devices in the project.
    EXPECT_EQ(used.keys(), (QStringList{"modbus_m/meter.yaml", "modbus_m/relay.yaml"}));
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        // Checked with ASSERT because the next lines dereference the item.
        ASSERT_NE(it.value(), nullptr);
        EXPECT_EQ("modbus_m/" + it.value()->id() + ".yaml", it.key());
        // The items found are the templates themselves, owned by the template tree, and not the
        // project's devices that use them.
        EXPECT_EQ(it.value()->treeModel(), templates.get());
    }
}
