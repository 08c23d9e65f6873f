/*
 * Fills workstation tables in memory, exports them together with the settings page, and checks the
 * document both as a tree and as a written file. Tests add rows through the fixture, load the page
 * where its settings matter, then call build for the tree or save for the file and its result. A
 * Python checker compares the written YAML with an expected JSON tree, and a scan of the text
 * checks the order of members. Further tests cover the device list taken from the tables, the
 * cutting of a title prefix from comments, and missing folders, replaced files and failed writes.
 */
#include "GlimraConfig.h"
#include "GlimraExport.h"
#include "TableTab.h"
#include "WorkstationTables.h"

#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <gtest/gtest.h>

#include <QtPrinters.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>


namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
// The macro is a string literal that joins with the relative part at compile time; cleanPath then
// folds the "..".
const QString kChecker = QDir::cleanPath(QStringLiteral(WKS_CFG_TEST_DATA "/../peers/glimra_yaml_check.py"));

using Cells = std::initializer_list<QPair<const char*, ExtQVariant>>;

// A file that cannot be opened gives the same empty array as an empty one, so a missing file shows
// up as a failed comparison in the caller.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure too. The file is closed when the function returns, so the bytes
// can be read by another process afterwards.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The keys of the block-style lines of text ("key:" or "- key:"), in order,
// with the indent of each.
QList<QPair<int, QString>> blockKeys(const QString& text)
{
    QList<QPair<int, QString>> keys;
    // Group 1 takes the spaces and dashes before a key, so its length is the column of the key: "
    // - id:" gives 4, the same as "    title:" on the line below it. The multiline option lets "^"
    // match at each line start.
    const QRegularExpression line(QStringLiteral("^([ -]*)([A-Za-z0-9_]+):"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        keys.append({m.capturedLength(1), m.captured(2)});
    }
    return keys;
}

// Keeps text order and repeats, so the result can be compared as a sequence.
QStringList keysAtIndent(const QString& text, int indent)
{
    QStringList out;
    for (const auto& key : blockKeys(text)) {
        if (key.first == indent)
            out.append(key.second);
    }
    return out;
}

// Whether the keys, one after another, follow the first key of that name.
bool followEachOther(const QString& text, const QStringList& run)
{
    QStringList all;
    for (const auto& key : blockKeys(text))
        all.append(key.second);
    // Each occurrence of the first key is tried, because names such as title and unique come up
    // many times. Indents are ignored, so a run may step from a parent into its children, as in
    // "ts", "unique", "ident". The run must not be empty, since its first key is read.
    for (int start = all.indexOf(run.first()); start >= 0; start = all.indexOf(run.first(), start + 1)) {
        if (all.mid(start, run.size()) == run)
            return true;
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, so tables, page and folder start fresh and
// nothing carries over from one test to the next.
struct GlimraExportTest : ::testing::Test
{
    // Declared first and therefore destroyed last: page is a member with this widget as parent and
    // has to be gone before the parent deletes its remaining children.
    QWidget window;
    QMap<QString, TableTab*> tables = createWorkstationTables(&window);
    GlimraConfig page{&window};
    QTemporaryDir dir;

    // The key must name one of the tables created above, because QMap::value gives a null pointer
    // for an unknown key.
    DeviceTable& table(const char* key) { return tables.value(QString::fromLatin1(key))->model->table; }

    // Rows added with -1 come out in the order of the calls, and the expected documents depend on
    // that. A row that does not mention _use counts as used, and a column left unset is exported
    // as null.
    DeviceTableRowPtr add(const char* key, Cells cells)
    {
        DeviceTable& t = table(key);
        DeviceTableRowPtr row = t.insertRow(-1);
        for (const auto& c : cells) {
            const QString id = QString::fromLatin1(c.first);
            // Catches a mistyped column id here, where it is easy to see, and not later as a
            // difference in the exported document.
            EXPECT_GE(t.columnIndex(id), 0) << key << "." << c.first;
            row->setValueByName(id, c.second);
        }
        return row;
    }

    // Devices made here share the template "sw", so a page whose switch editor names it takes each
    // used one. The plcDevice text is the id that tag rows refer to.
    void addDevice(const char* section, const char* plc, const char* plcDevice, const char* title,
                   bool use = true)
    {
        add("devices", {{"_use", use},
                        {"arm_section", section},
                        {"plc", plc},
                        {"plc_device", plcDevice},
                        {"title", title},
                        {"plc_template", "sw"}});
    }

    // The two limits come out as MaximumJournalSizeGlimra 500 and MaximumJournalSizePanvis 300.
    // save passes the same pair, so the tree and the file describe one document.
    ExtQVariant build() { return buildGlimraDocument(tables, 500, 300, page); }

    GlimraExportResult save(const QString& folder)
    {
        return exportGlimraConfig(folder, tables, 500, 300, page);
    }

    QString target() const { return dir.path() + QStringLiteral("/Glimra.yaml"); }

    // The checker's complaint; empty when PyYAML reads the file to expected.
    QString pythonDiff(const QString& yamlPath, const QByteArray& expectedJson)
    {
        const QString expectedPath = dir.path() + QStringLiteral("/expected.json");
        if (!writeFile(expectedPath, expectedJson))
            return QStringLiteral("cannot write the expected tree");
        QProcess python;
        python.start(kPython, {kChecker, yamlPath, expectedPath});
        // Gives up after 20 seconds, so a checker that hangs fails the test and does not block the
        // run. A Python that could not be started ends here as well.
        if (!python.waitForFinished(20000))
            return QStringLiteral("checker did not finish");
        const QString out = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
        // An empty string is the sign of a match, so a checker that fails without printing
        // anything still has to give a text.
        if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            return out.isEmpty() ? QStringLiteral("checker failed") : out;
        return QString();
    }

    // A workstation with every kind of row the export keeps or leaves out.
    void fillWorkstation()
    {
        // PLC1 alone reaches the plcs list. The second row is not in use, which also keeps its
        // device T2 out of the sections.
        add("plcs", {{"plc", "PLC1"}, {"mainIP", "10.0.0.1"}, {"corbaInitPort", 2809}, {"export104zero", false}});
        add("plcs", {{"_use", false}, {"plc", "PLC2"}});
        // The table is called mess_dict, while the member in the document is mes_dict.
        add("mess_dict", {{"dict_id", "global"}, {"key", 1}, {"value", "Closed"}});
        add("mess_dict", {{"dict_id", "global"}, {"key", 2}, {"value", "Open"}});
        add("sections", {{"id", "S1"}, {"title", "Section one"}});
        // No device names S2, so this section is still exported, with null for its devices.
        add("sections", {{"id", "S2"}, {"title", "Section two"}});

        // Of these six devices T1, T1b and T5 appear under section S1. The monitoring list is
        // wider: it takes the five used ones, T2 and T4 included, because it looks at neither the
        // controller nor the section.
        addDevice("S1", "PLC1", "PLC1/dev1", "T1");
        addDevice("S1", "PLC2", "PLC2/dev2", "T2");        // controller not in use
        addDevice("S1", "PLC1", "PLC1/dev3", "T3", false); // not used
        addDevice("S9", "PLC1", "PLC1/dev4", "T4");        // no such section
        addDevice("S1", "PLC1", "PLC1/dev1", "T1b");       // the same device again
        addDevice("S1", "PLC1", "PLC1/dev5%x", "T5");      // "%" in its own id: no tags

        // Under the device titled T1 the comment "T1: Current" becomes the title "Current"; under
        // T1b, which has the same id, it stays whole because the prefix there is "T1b:". The ident
        // is arm_id in upper case, and is_telecontrol carries the same number as rw_mode.
        add("ti", {{"plc_device", "PLC1/dev1"}, {"plc_name", "Alarm"}, {"plc_unique", 10},
                   {"arm_comment", "T1: Current"}, {"arm_id", "plc1_dev1@Ia"}, {"address104", 0},
                   {"db_save_archive", true}, {"rw_mode", 1}, {"tag_type", "float"}});
        // The part of plc_device from the "%" on does not count, so this tag belongs to PLC1/dev1
        // and gives T1 and T1b their health number 11.
        add("ti", {{"plc_device", "PLC1/dev1%sub"}, {"plc_name", "Health"}, {"plc_unique", 11},
                   {"arm_comment", "T1:Voltage"}, {"arm_id", "plc1_dev1@Ub"}, {"address104", 101},
                   {"db_save_archive", false}, {"rw_mode", 0}, {"tag_type", "int"}});
        // Not in use, so the number 12 appears nowhere and the warning member of T1 stays -1.
        add("ti", {{"_use", false}, {"plc_device", "PLC1/dev1"}, {"plc_name", "Warning"}, {"plc_unique", 12}});
        // This id does not equal "PLC1/dev5%x", so T5 stays without tags.
        add("ti", {{"plc_device", "PLC1/dev5"}, {"plc_name", "Alarm"}, {"plc_unique", 14}});
        // Has the same name as the TI tag with number 10. The section lists both, but monitoring
        // holds one number per name and the TS one wins, so T1 gets alarm 20.
        add("ts", {{"plc_device", "PLC1/dev1"}, {"plc_name", "Alarm"}, {"plc_unique", 20},
                   {"arm_comment", "T1:Breaker"}, {"arm_id", "plc1_dev1@Q1"}, {"address104", 5},
                   {"db_save_archive", true}, {"rw_mode", 2}});
        // Its device is in no known section, so the tag is missing from the sections part, yet it
        // supplies alarm 21 for T4 in monitoring.
        add("ts", {{"plc_device", "PLC1/dev4"}, {"plc_name", "Alarm"}, {"plc_unique", 21}});
        // After the prefix a single space is cut, so "T1:  two" gives the title " two" with one
        // space left.
        add("messages", {{"plc_device", "PLC1/dev1%m"}, {"plc_unique", 30}, {"arm_id", "plc1_dev1@M1"},
                         {"arm_comment", "T1:  two"}, {"group_act", 1}, {"group_deact", 2},
                         {"db_save_archive", true}, {"message_format_act", "%s on"},
                         {"message_format_deact", "%s off"}, {"activate_log", true},
                         {"deactivate_log", false}, {"activate_ack", true}, {"deactivate_ack", false},
                         {"can_deactivated", true}});
        // This table is written as a list of column ids plus rows of plain values, not as a list
        // of maps like plcs.
        add("asue", {{"type", "beginParam"}, {"title", "Meter"}, {"param", "P1"}});
        // The switch editor takes the devices' template; its tag names stay
        // the defaults (Alarm ... Health); trans has a template no device has.
        loadPage("sw", "nothing", {"currentTI", "graph"});
    }

    void loadPage(const char* switchTemplate, const char* transTemplate, const QStringList& modules)
    {
        ExtQVariant glimra;
        glimra["switch"]["_template"] = switchTemplate;
        glimra["trans"]["_template"] = transTemplate;
        ExtQVariant& flags = glimra["enabledModules"];
        // Set by hand, because with an empty modules list no member would be added to give the
        // node its kind.
        flags.setKind(ExtQVariant::Map);
        // Writes true flags alone. On a page not loaded before, the other boxes are clear and stay
        // so; after an earlier load they would keep their state.
        for (const QString& key : modules)
            flags[key] = true;
        page.loadFromTree(glimra);
    }
};

// What the viewer must read from fillWorkstation's tables, in member order.
// %JOURNAL_COLS% stands for the JournalCtrl column ids.
const char* const kExpected = R"({
 "plcs": [{"_use": true, "import": true, "plc": "PLC1", "mainIP": "10.0.0.1", "resvIP": null,
           "mainIP_alternative": null, "resvIP_alternative": null, "ip_master_for_upload": null,
           "ip_reserv_for_upload": null, "mainDB": null, "resvDB": null, "corbaInitPort": 2809,
           "messagesPort": null, "tagSyncPort": null, "export104zero": false}],
 "mes_dict": [{"dict_id": "global", "key": 1, "value": "Closed"},
              {"dict_id": "global", "key": 2, "value": "Open"}],
 "sections": [
  {"id": "S1", "title": "Section one", "devices": [
    {"plc": "PLC1", "plc_device": "PLC1/dev1", "title": "T1",
     "ti": [
      {"unique": 10, "title": "Current", "ident": "PLC1_DEV1@IA", "address104": 0,
       "db_save_archive": true, "rw_mode": 1, "is_telecontrol": 1, "type": "float"},
      {"unique": 11, "title": "Voltage", "ident": "PLC1_DEV1@UB", "address104": 101,
       "db_save_archive": false, "rw_mode": 0, "is_telecontrol": 0, "type": "int"}],
     "ts": [
      {"unique": 20, "ident": "PLC1_DEV1@Q1", "title": "Breaker", "address104": 5,
       "db_save_archive": true, "rw_mode": 2, "is_telecontrol": 2}],
     "mes": [
      {"unique": 30, "ident": "PLC1_DEV1@M1", "title": " two", "group_act": 1, "group_deact": 2,
       "db_save_archive": true, "message_format_act": "%s on", "message_format_deact": "%s off",
       "activate_log": true, "deactivate_log": false, "activate_ack": true, "deactivate_ack": false,
       "can_deactivated": true}]},
    {"plc": "PLC1", "plc_device": "PLC1/dev1", "title": "T1b",
     "ti": [
      {"unique": 10, "title": "T1: Current", "ident": "PLC1_DEV1@IA", "address104": 0,
       "db_save_archive": true, "rw_mode": 1, "is_telecontrol": 1, "type": "float"},
      {"unique": 11, "title": "T1:Voltage", "ident": "PLC1_DEV1@UB", "address104": 101,
       "db_save_archive": false, "rw_mode": 0, "is_telecontrol": 0, "type": "int"}],
     "ts": [
      {"unique": 20, "ident": "PLC1_DEV1@Q1", "title": "T1:Breaker", "address104": 5,
       "db_save_archive": true, "rw_mode": 2, "is_telecontrol": 2}],
     "mes": [
      {"unique": 30, "ident": "PLC1_DEV1@M1", "title": "T1:  two", "group_act": 1, "group_deact": 2,
       "db_save_archive": true, "message_format_act": "%s on", "message_format_deact": "%s off",
       "activate_log": true, "deactivate_log": false, "activate_ack": true, "deactivate_ack": false,
       "can_deactivated": true}]},
    {"plc": "PLC1", "plc_device": "PLC1/dev5%x", "title": "T5", "ti": null, "ts": null, "mes": null}]},
  {"id": "S2", "title": "Section two", "devices": null}],
 "asue": {"cols": ["type", "title", "param"], "rows": [["beginParam", "Meter", "P1"]]},
 "JournalCtrl": {"cols": %JOURNAL_COLS%, "rows": []},
 "MaximumJournalSizeGlimra": 500,
 "MaximumJournalSizePanvis": 300,
 "monitoring": {
  "switch": [
   {"title": "T1", "alarm": 20, "warning": -1, "state": -1, "damage": -1, "health": 11},
   {"title": "T2", "alarm": -1, "warning": -1, "state": -1, "damage": -1, "health": -1},
   {"title": "T4", "alarm": 21, "warning": -1, "state": -1, "damage": -1, "health": -1},
   {"title": "T1b", "alarm": 20, "warning": -1, "state": -1, "damage": -1, "health": 11},
   {"title": "T5", "alarm": -1, "warning": -1, "state": -1, "damage": -1, "health": -1}],
  "trans": null,
  "wire": null},
 "enabledModules": ["currentTI", "graph"]
})";

// The texts go in unescaped, so they must hold no quotes or backslashes, which column ids satisfy
// here.
QByteArray jsonList(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& t : texts)
        quoted.append(QLatin1Char('"') + t + QLatin1Char('"'));
    return (QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']')).toUtf8();
}

} // namespace

TEST_F(GlimraExportTest, PyYamlReadsTheWrittenDocument)
{
    ASSERT_TRUE(dir.isValid());
    fillWorkstation();
    QMap<QString, ExtQVariant> before;
    for (auto it = tables.begin(); it != tables.end(); ++it)
        before.insert(it.key(), it.value()->model->table.exportToVariant());
    const GlimraExportResult result = save(dir.path());
    // Fatal, because the checks after it read the written file.
    ASSERT_EQ(result.status, GlimraExportStatus::Saved);
    EXPECT_EQ(result.target, target());
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages.at(0), (WksLogLine{QStringLiteral("Glimra cfg saved to:") + target(), 6}));

    QByteArray expected(kExpected);
    // The ids are taken from the table itself, so a changed column set in JournalCtrl needs no
    // change in the literal above.
    expected.replace("%JOURNAL_COLS%", jsonList(table("JournalCtrl").columnIds()));
    EXPECT_EQ(pythonDiff(target(), expected), QString());

    // Member order on the text itself.
    const QString text = QString::fromUtf8(readFile(target()));
    // A list entry written as "- key:" counts as indent 2, so list items cannot mix with the
    // top-level members here.
    EXPECT_EQ(keysAtIndent(text, 0),
              QStringList({"plcs", "mes_dict", "sections", "asue", "JournalCtrl", "MaximumJournalSizeGlimra",
                           "MaximumJournalSizePanvis", "monitoring", "enabledModules"}));
    // The closing unique belongs to the next tag, which shows that nothing follows type in a TI
    // map.
    EXPECT_TRUE(followEachOther(text, {"unique", "title", "ident", "address104", "db_save_archive", "rw_mode",
                                       "is_telecontrol", "type", "unique"}))
        << text.toStdString();
    // A TS map has no "type": "mes" follows.
    EXPECT_TRUE(followEachOther(text, {"ts", "unique", "ident", "title", "address104", "db_save_archive", "rw_mode",
                                       "is_telecontrol", "mes", "unique", "ident", "title", "group_act"}));
    EXPECT_TRUE(followEachOther(text, {"id", "title", "devices", "plc", "plc_device", "title", "ti"}));
    for (const char* empty : {"devices: ~", "ti: ~", "ts: ~", "mes: ~"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(empty))) << empty;

    // The tables are only read, and a second export writes the same bytes.
    for (auto it = tables.begin(); it != tables.end(); ++it)
        EXPECT_EQ(it.value()->model->table.exportToVariant(), before.value(it.key())) << it.key().toStdString();
    // Writes over the file from the first export, with tables and page unchanged in between.
    ASSERT_EQ(save(dir.path()).status, GlimraExportStatus::Saved);
    EXPECT_EQ(readFile(target()), text.toUtf8());
}

TEST_F(GlimraExportTest, EmptyListsAreWrittenAsNull)
{
    struct Case
    {
        const char* label;
        std::function<void(GlimraExportTest&)> fill;
        QStringList nullPaths; // "member" or "member/index/member..."
    };
    const std::vector<Case> cases = {
        {"empty workstation", [](GlimraExportTest&) {}, {"plcs", "mes_dict", "sections"}},
        {"no used controller: no device exported",
         [](GlimraExportTest& t) {
             // The unused controller is left out of plcs, and the device that refers to it drops
             // out of its section, which then has null for its devices.
             t.add("plcs", {{"_use", false}, {"plc", "PLC1"}});
             t.add("sections", {{"id", "S1"}});
             t.addDevice("S1", "PLC1", "PLC1/d", "D");
         },
         {"plcs", "mes_dict", "sections/0/devices"}},
        {"exported device without used tags",
         [](GlimraExportTest& t) {
             t.add("plcs", {{"plc", "PLC1"}});
             t.add("sections", {{"id", "S1"}});
             t.addDevice("S1", "PLC1", "PLC1/d", "D");
             // These three rows miss the device in different ways: one is not in use, one names
             // another device, and the last has an id that is just the beginning of "PLC1/d".
             t.add("ti", {{"_use", false}, {"plc_device", "PLC1/d"}});
             t.add("ts", {{"plc_device", "PLC1/other"}});
             t.add("messages", {{"plc_device", "PLC1"}});
         },
         {"mes_dict", "sections/0/devices/0/ti", "sections/0/devices/0/ts", "sections/0/devices/0/mes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture object, so rows of the case before have to go first.
        for (TableTab* tab : tables)
            tab->model->table.clear();
        c.fill(*this);
        const ExtQVariant doc = build();
        for (const QString& path : c.nullPaths) {
            // Every step must exist: a missing one is no null member.
            const ExtQVariant* node = &doc;
            // A numeric step picks a list item and other steps name a member: "sections/0/devices"
            // goes to sections, to its first item and then to devices.
            for (const QString& step : path.split(QLatin1Char('/'))) {
                bool index = false;
                const int i = step.toInt(&index);
                if (index)
                    node = i < node->itemList.size() ? &node->itemList.at(i) : nullptr;
                else
                    node = node->contains(step) ? &node->value(step) : nullptr;
                if (!node)
                    break;
            }
            ASSERT_NE(node, nullptr) << path.toStdString();
            // Null is a scalar node with an invalid QVariant. An empty list or map would have
            // another kind and fail here.
            EXPECT_EQ(node->kind, int(ExtQVariant::Scalar)) << path.toStdString();
            EXPECT_FALSE(node->scalar.isValid()) << path.toStdString();
        }
    }
    // In the file, "~".
    ASSERT_EQ(save(dir.path()).status, GlimraExportStatus::Saved);
    // The tables still hold the rows of the last case, and the four texts below fit that case:
    // there plcs has an entry, while mes_dict and the tag lists are null. The newline ties
    // mes_dict to the start of a line.
    const QString text = QString::fromUtf8(readFile(target()));
    for (const char* line : {"\nmes_dict: ~", "ti: ~", "ts: ~", "mes: ~"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
}

// The prefix has to stand at the start, in the same case and with its colon. The given length is
// then cut, here 3 for "T1:", and after it one space if there is one, so "T1:  Current" keeps the
// second of its two spaces.
TEST(GlimraExport, StripDevicePrefix)
{
    struct Case
    {
        const char* comment;
        const char* title;
    };
    // Device titled T1: prefix "T1:".
    const std::vector<Case> cases = {
        {"T1: Current", "Current"},
        {"T1:Current", "Current"},
        {"T1:  Current", " Current"},
        {"t1: Current", "t1: Current"},
        {"T1 Current", "T1 Current"},
        {"T1", "T1"},
        {"T1:", ""},
        {"T1: ", ""},
        {"Other: T1: Current", "Other: T1: Current"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(stripDevicePrefix(QVariant(QString::fromUtf8(c.comment)), "T1:", 3), QString::fromUtf8(c.title));
    }
    // A comment that is no text is taken by its text; no comment gives "".
    EXPECT_EQ(stripDevicePrefix(QVariant(42), "4", 1), QString("2"));
    EXPECT_EQ(stripDevicePrefix(QVariant(), "T1:", 3), QString());
    // A length past the text or below zero stays inside it.
    EXPECT_EQ(stripDevicePrefix(QVariant("T1:x"), "T1:", 10), QString());
    // The prefix matches, but a length of -2 cuts nothing, while the length 10 above leaves
    // nothing.
    EXPECT_EQ(stripDevicePrefix(QVariant("T1:x"), "T1:", -2), QString("T1:x"));
}

TEST_F(GlimraExportTest, DeviceUnderEverySectionRowOfItsId)
{
    add("plcs", {{"plc", "PLC1"}});
    add("sections", {{"id", "S1"}, {"title", "first"}});
    // Rows with the same id are not merged. Each becomes a section of its own, and the device is
    // listed in both with its tag.
    add("sections", {{"id", "S1"}, {"title", "again"}});
    addDevice("S1", "PLC1", "PLC1/d", "D");
    add("ti", {{"plc_device", "PLC1/d%1"}, {"plc_unique", 1}});
    // Held by value, because the document returned by build is a temporary that is gone after this
    // statement.
    const ExtQVariant sections = build().value("sections");
    ASSERT_EQ(sections.itemList.size(), 2);
    for (const ExtQVariant& section : sections.itemList) {
        ASSERT_EQ(section.value("devices").itemList.size(), 1);
        EXPECT_EQ(section.value("devices").itemList.at(0).value("ti").itemList.size(), 1);
    }
    EXPECT_EQ(sections.itemList.at(1).value("title").scalarText(), QString("again"));
}

TEST_F(GlimraExportTest, MonitoringDevicesFromUsedDeviceRows)
{
    fillWorkstation();
    // T3 is the one device left out, since its row is not in use. T2 and T5 stay in the list with
    // empty tag maps, so a device without tags is still reported.
    const QList<MonitoringDevice> devices = glimraMonitoringDevices(tables);
    struct Expected
    {
        const char* title;
        QMap<QString, int> tags;
    };
    // Every used device in table order, whatever its section or controller;
    // TS numbers replace TI numbers of the same name; unused tags left out.
    const std::vector<Expected> expected = {
        {"T1", {{"Alarm", 20}, {"Health", 11}}},
        {"T2", {}},
        {"T4", {{"Alarm", 21}}},
        {"T1b", {{"Alarm", 20}, {"Health", 11}}},
        {"T5", {}},
    };
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(devices.size(), int(expected.size()));
    for (int i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(expected[size_t(i)].title);
        EXPECT_EQ(devices.at(i).title, QString(expected[size_t(i)].title));
        EXPECT_EQ(devices.at(i).templateName, QString("sw"));
        EXPECT_EQ(devices.at(i).tags, expected[size_t(i)].tags);
    }
}

TEST_F(GlimraExportTest, MonitoringTagsTiThenTsAndNumbersAsInt)
{
    // No controller or section rows are added in this test, as the monitoring list does not need
    // them.
    add("devices", {{"plc_device", "P/d"}, {"title", "D"}, {"plc_template", "tr"}});
    add("ti", {{"plc_device", "P/d"}, {"plc_name", "Voltage"}, {"plc_unique", 7}});
    // A text that is no number is kept as 0 and not skipped, while "12" in the next row is
    // converted to 12.
    add("ti", {{"plc_device", "P/d%sub"}, {"plc_name", "Power"}, {"plc_unique", "not a number"}});
    add("ti", {{"plc_device", "P/d"}, {"plc_name", "Temperature"}, {"plc_unique", "12"}});
    // TS rows are taken after TI rows, so 9 replaces the 7 that Voltage got above.
    add("ts", {{"plc_device", "P/d"}, {"plc_name", "Voltage"}, {"plc_unique", 9}});
    // Not in use, so Power keeps the 0 from its TI row and does not become 5.
    add("ts", {{"_use", false}, {"plc_device", "P/d"}, {"plc_name", "Power"}, {"plc_unique", 5}});
    const QList<MonitoringDevice> devices = glimraMonitoringDevices(tables);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.at(0).templateName, QString("tr"));
    const QMap<QString, int> tags = {{"Voltage", 9}, {"Power", 0}, {"Temperature", 12}};
    EXPECT_EQ(devices.at(0).tags, tags);
}

TEST_F(GlimraExportTest, FolderAndTarget)
{
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* label;
        QString folder;
        GlimraExportStatus status;
        QString target;
    };
    const std::vector<Case> cases = {
        {"folder without the slash", dir.path(), GlimraExportStatus::Saved, target()},
        {"folder with the slash", dir.path() + "/", GlimraExportStatus::Saved, target()},
        {"missing folder", dir.path() + "/missing", GlimraExportStatus::FolderMissing, QString()},
        {"no folder given", QString(), GlimraExportStatus::FolderMissing, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removed before each case, so that the existence check below speaks of this export and
        // not of the one before.
        QFile::remove(target());
        const GlimraExportResult result = save(c.folder);
        EXPECT_EQ(result.status, c.status);
        // The same path is reported with and without the trailing slash, so no doubled slash
        // appears. When the folder is missing or not given, the target is empty.
        EXPECT_EQ(result.target, c.target);
        const bool saved = c.status == GlimraExportStatus::Saved;
        EXPECT_EQ(QFile::exists(target()), saved);
        if (saved) {
            EXPECT_EQ(result.messages,
                      QList<WksLogLine>({{QStringLiteral("Glimra cfg saved to:") + target(), 6}}));
            EXPECT_TRUE(result.boxText.isEmpty());
        } else {
            // A box, nothing for the log.
            EXPECT_TRUE(result.messages.isEmpty());
            EXPECT_EQ(result.boxTitle, QString("ERROR"));
            EXPECT_EQ(result.boxText, QString("Please select existing SCADA directory"));
        }
    }
    // The export does not create a missing folder.
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing"));
}

TEST_F(GlimraExportTest, ReplacesTheFileWholeAndKeepsItWhenTheWriteFails)
{
    ASSERT_TRUE(dir.isValid());
    // A longer old file leaves no tail behind.
    ASSERT_TRUE(writeFile(target(), QByteArray(100000, '#')));
    ASSERT_EQ(save(dir.path()).status, GlimraExportStatus::Saved);
    const QByteArray written = readFile(target());
    // The tables are empty and their document has no "#", so a single one would be left over from
    // the old file.
    EXPECT_FALSE(written.contains('#'));
    EXPECT_TRUE(written.startsWith("plcs: ~"));

    // A target that cannot be replaced: reported, and nothing else changes.
    QTemporaryDir other;
    // A folder with the target's name and a file inside cannot be replaced by a file. Unlike a
    // read-only flag, this makes the write fail even when the tests run with full rights.
    ASSERT_TRUE(QDir(other.path()).mkdir("Glimra.yaml"));
    ASSERT_TRUE(writeFile(other.path() + "/Glimra.yaml/keep", "kept"));
    const GlimraExportResult result = save(other.path());
    EXPECT_EQ(result.status, GlimraExportStatus::WriteFailed);
    // A failed write goes to the log as a line with the path, unlike a missing folder, which fills
    // the box texts.
    EXPECT_EQ(result.messages,
              QList<WksLogLine>({{QStringLiteral("cannot write ") + other.path() + "/Glimra.yaml", 3}}));
    EXPECT_EQ(readFile(other.path() + "/Glimra.yaml/keep"), QByteArray("kept"));
    // The folder may hold nothing but the entry made above, so a failed write leaves no temporary
    // file beside the target.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Glimra.yaml"}));
}

TEST_F(GlimraExportTest, MonitoringAndModulesFromThePage)
{
    add("devices", {{"plc_device", "P/d1"}, {"title", "Line 1"}, {"plc_template", "cable"}});
    add("devices", {{"_use", false}, {"plc_device", "P/d2"}, {"title", "Line 2"}, {"plc_template", "cable"}});
    add("devices", {{"plc_device", "P/d3"}, {"title", "Line 3"}, {"plc_template", "Cable"}});
    add("ti", {{"plc_device", "P/d1"}, {"plc_name", "Voltage"}, {"plc_unique", 3}});
    add("ts", {{"plc_device", "P/d1%x"}, {"plc_name", "Alarm"}, {"plc_unique", 4}});

    struct Case
    {
        const char* label;
        QStringList modules;
        bool enabledIsNull;
    };
    const std::vector<Case> cases = {
        {"some modules", {"journal", "currentTS"}, false},
        {"no module", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExtQVariant glimra;
        // The parameter members are not given, so the page shows its default names Alarm, Warning
        // and Voltage, and the lookups below rest on them.
        glimra["wire"]["_template"] = "cable";
        ExtQVariant& flags = glimra["enabledModules"];
        flags.setKind(ExtQVariant::Map);
        for (const QString& key : c.modules)
            flags[key] = true;
        // Modules not named keep what the last load gave: clear them all.
        for (const char* key : {"currentTS", "journal"}) {
            // Both cases use the same page: in the second one the two false flags switch off what
            // the first one had switched on.
            if (!c.modules.contains(QString::fromLatin1(key)))
                flags[QString::fromLatin1(key)] = false;
        }
        page.loadFromTree(glimra);
        const ExtQVariant doc = build();

        const ExtQVariant& wire = doc.value("monitoring").value("wire");
        // Only the used device of that exact template; -1 for the tags it lacks.
        ASSERT_EQ(wire.itemList.size(), 1);
        const ExtQVariant& entry = wire.itemList.at(0);
        EXPECT_EQ(entry.keyOrder, QStringList({"title", "alarm", "warning", "voltage"}));
        EXPECT_EQ(entry.value("title").scalarText(), QString("Line 1"));
        EXPECT_EQ(entry.value("alarm").scalar, QVariant(4));
        EXPECT_EQ(entry.value("warning").scalar, QVariant(-1));
        EXPECT_EQ(entry.value("voltage").scalar, QVariant(3));
        EXPECT_TRUE(doc.value("monitoring").contains("switch"));
        // An editor that matches no device keeps its member in the document, with null in place of
        // a list.
        EXPECT_FALSE(doc.value("monitoring").value("switch").scalar.isValid());

        const ExtQVariant& enabled = doc.value("enabledModules");
        if (c.enabledIsNull) {
            EXPECT_EQ(enabled.kind, int(ExtQVariant::Scalar));
            EXPECT_FALSE(enabled.scalar.isValid());
        } else {
            // Module order, not the order named.
            EXPECT_EQ(enabled.toStringList(), QStringList({"currentTS", "journal"}));
        }
        ASSERT_EQ(save(dir.path()).status, GlimraExportStatus::Saved);
        const QString text = QString::fromUtf8(readFile(target()));
        // enabledModules is the last member, so nothing but white space may follow its "~".
        // Without the multiline option "$" stands for the end of the text and not of a line.
        EXPECT_EQ(text.contains(QRegularExpression(QStringLiteral("\nenabledModules: ~\\s*$"))), c.enabledIsNull)
            << text.toStdString();
    }
}
