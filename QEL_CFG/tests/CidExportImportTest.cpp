// The CID commands of the main window: the export of the IEC 61850 server's
// SCL file and the import of a device's SCL file into a master template.

#include "CidExport.h"
#include "CidTemplateImport.h"
#include "CommandTestSupport.h"
#include "WindowFixture.h"

#include <CIDDataDlg.h>
#include <CIDTagInfo.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelTemplates.h>
#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTable.h>
#include <views/TreeViewTemplates.h>

#include <QTreeView>

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// openProject() opens a copy of this folder, so the tests may change the project freely.
const QString kProject = QStringLiteral(SCADA_TEST_DATA_DIR "/cid_project");
const QString kCidFixture = QStringLiteral(SCADA_SOURCE_DIR "/CIDParser/tests/data/7SJ64.cid");
// Logical device, node, functional constraint and report name. The dictionary row keeps this text
// as report_id, and its name has "/" and "$" turned into "_".
const QString kEventsReport = QStringLiteral("7SJ64CTRL/LLN0$BR$brcbEvents");

// Lets a separate Python script read the exported file, so the export is not judged by the
// program's own parser. Output that is not JSON gives an empty object, and the check of the root
// element then fails.
QJsonObject checkExport(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral(SCADA_PYTHON),
                                {QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/tests/peers/cid_export_check.py"), path});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return QJsonDocument::fromJson(run.output.toUtf8()).object();
}

// Attributes arrive as an array of [name, value] pairs. A QJsonObject would sort its keys and lose
// the order that the export test compares.
QStringList names(const QJsonArray& attributes)
{
    QStringList out;
    for (const QJsonValue& pair : attributes)
        out << pair.toArray().at(0).toString();
    return out;
}

// The text "(absent)" keeps a missing attribute apart from an empty one. The export writes
// lnType="" and inst="", and both must be present.
QString attribute(const QJsonArray& attributes, const QString& name)
{
    for (const QJsonValue& pair : attributes) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    return QStringLiteral("(absent)");
}

// Returns null when the template root, the protocol or the id is missing, so callers assert on the
// result before using it.
ConfigurationItem* templateItem(MainWindowQEL& w, const QString& id)
{
    ConfigurationItem* top = w.configurationManager()->templatesModel()->baseItem();
    ConfigurationItem* protocol = top ? top->findChild(QStringLiteral("IEC61850_m")) : nullptr;
    return protocol ? protocol->findChild(id) : nullptr;
}

// -1 means that the protocol itself is missing, and 0 that it has no templates.
int templateCount(MainWindowQEL& w)
{
    ConfigurationItem* top = w.configurationManager()->templatesModel()->baseItem();
    ConfigurationItem* protocol = top ? top->findChild(QStringLiteral("IEC61850_m")) : nullptr;
    return protocol ? protocol->childCount() : -1;
}

// The pointer leads into the item's model and stays owned by it. A null item is accepted and gives
// null, which rowTexts() in turn reads as no rows.
DeviceTable* table(ConfigurationItem* item, int kind)
{
    DeviceTableModel* model = item ? item->tableModel(kind) : nullptr;
    return model ? &model->table : nullptr;
}

// Rows as "name|column=value|..." for the listed columns.
QStringList rowTexts(DeviceTable* t, const QStringList& columns)
{
    QStringList rows;
    if (!t)
        return rows;
    // Each cell carries its column name, so a mismatch shows which value differs, as in
    // "name=LINK|var_type=bool". Rows keep the table's order, so a changed order also fails a
    // comparison.
    for (const DeviceTableRowPtr& row : t->rows()) {
        QStringList cells;
        for (const QString& column : columns)
            cells << column + "=" + row->valueByName(column).scalar.toString();
        rows << cells.join('|');
    }
    return rows;
}

// The expected row texts below follow this column order. A column that is not listed here takes no
// part in the before and after comparisons.
const QStringList kMasterColumns = {"name", "var_type", "domainname", "bind_val", "bind_stat", "bind_time",
                                    "report_val", "report_stat", "report_time", "offset_val", "offset_stat",
                                    "offset_time", "is_tc", "comment"};
const QStringList kDictionaryColumns = {"name", "report_id"};

// What the user does in the import dialog while it runs.
using DialogPlay = std::function<void(CIDDataDlg&)>;

// Sets the check state through the model, with no mouse involved. A report that is not in the list
// changes nothing. The ASSERT leaves only this helper, and the calling test goes on.
void tickReport(CIDDataDlg& dialog, const QString& report, bool on)
{
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("reportsView"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == report)
            model->setData(model->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

// Sends a real mouse click, which a disabled button ignores. One test relies on this to press an
// update button that is not offered.
void press(CIDDataDlg& dialog, const char* name)
{
    auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void selectAll(CIDDataDlg& dialog, bool on)
{
    auto* action = dialog.findChild<QAction*>(on ? QStringLiteral("actionSelectAll") : QStringLiteral("actionDeselectAll"));
    ASSERT_NE(action, nullptr);
    action->trigger();
}

// The command is shown only with the deprecated commands; shown here so
// that it can be chosen.
void runExport(MainWindowQEL& w)
{
    // The action is looked up by its name first, because runCommand() takes the displayed text of
    // the action.
    QAction* action = commandNamed(w, QStringLiteral("Export CID file (61850)"));
    ASSERT_NE(action, nullptr);
    action->setVisible(true);
    runCommand(w, action->text());
}

// Adds the import side to the window fixture. A test opens a project copy, makes a CID copy and
// hands runImport() the actions for the dialog. The fixture holds the window, so the references
// returned by openProject() end with it.
class CidCommands : public WindowTest
{
protected:
    // Runs "Import CID file (61850)" with the file; play() acts in the
    // dialog, which is rejected when play() leaves it open. True when the
    // dialog ran.
    bool runImport(MainWindowQEL& w, const QString& file, const DialogPlay& play)
    {
        // The queued path answers the file question that the command asks before its dialog.
        ScopedPrompts prompts;
        prompts.paths << file;
        bool ran = false;
        // runCommand() does not return while the modal dialog is open, so the dialog has to be
        // played from inside its event loop. The timer is started first and fires there. It is
        // local, so the callback cannot outlive the variables it captures by reference.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CIDDataDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ran = true;
            // Read before play(), which may close the dialog. When no dialog appears, the value of
            // the previous run stays.
            updateOffered = dialog->findChild<QPushButton*>(QStringLiteral("updateButton"))->isEnabled();
            play(*dialog);
            // Without this, a dialog left open would keep its event loop running and runCommand()
            // would never return.
            if (dialog->isVisible())
                dialog->reject();
        });
        timer.start(0);
        runCommand(w, QStringLiteral("Import CID file (61850)"));
        return ran;
    }

    // The name matters, because the template's title and id come from the file name: "7SJ64.cid"
    // gives the title "7SJ64" and the id "tpl_7SJ64".
    QString cidCopy(const QString& name = QStringLiteral("7SJ64.cid"))
    {
        const QString path = home->filePath(name);
        // QFile::copy() does not overwrite, so a second copy under the same name would fail
        // without the removal.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(kCidFixture, path));
        return path;
    }

    // Works on a copy of the source project and checks that it opened. The window is built first,
    // since its configuration manager does the opening.
    MainWindowQEL& openProject(const QString& source = kProject)
    {
        MainWindowQEL& w = build();
        const QString project = home->copyProject(source);
        EXPECT_TRUE(w.configurationManager()->openConfig(project));
        return w;
    }

    // Whether the update button was enabled when the last dialog opened, as noted by runImport().
    bool updateOffered = false;
};

} // namespace

TEST(CidTemplateImportRules, TagTypesIdsAndReportKeys)
{
    // An empty result means that the attribute gets no tag, as for double points, qualities and
    // timestamps. INT128 is narrowed to int64, while FLOAT64 and INT8U have no match at all.
    const QList<QPair<QString, QString>> types = {
        {"Enum", "int32"},         {"INT32", "int32"},   {"Octet64", "int64"},     {"INT32U", "uint32"},
        {"BOOLEAN", "bool"},       {"FLOAT32", "float32"}, {"INT128", "int64"},    {"VisString255", "string"},
        {"Dbpos", ""},             {"Quality", ""},      {"Timestamp", ""},        {"FLOAT64", ""},
        {"", ""},                  {"INT8U", ""},
    };
    for (const auto& c : types)
        EXPECT_EQ(CidTemplateImport::tagType(c.first), c.second) << c.first.toStdString();

    // A leading digit, an underscore, a Cyrillic letter or a single letter brings the "tpl_"
    // prefix: "7SJ64" becomes "tpl_7SJ64". A blank or a hyphen inside gives an empty id, since a
    // prefix would not cure it. The accent in "Relé" is no obstacle after a Latin first letter.
    const QList<QPair<QString, QString>> ids = {
        {"7SJ64", "tpl_7SJ64"}, {"REF615", "REF615"},   {"a1", "a1"},          {"a", "tpl_a"},
        {"_x", "tpl__x"},       {"my relay", ""},        {"relay-2", ""},       {"", "tpl_"},
        {"Реле", "tpl_Реле"}, {"Relé", "Relé"},
    };
    for (const auto& c : ids)
        EXPECT_EQ(CidTemplateImport::templateId(c.first), c.second) << c.first.toStdString();

    EXPECT_EQ(CidTemplateImport::reportKey("LD0/LLN0$BR$rcb"), "LD0_LLN0_BR_rcb");
    EXPECT_EQ(CidTemplateImport::reportKey(""), "");

    // "LINK" is the closing record of an import. Alone it does not count as a tag, so a selection
    // holding nothing else is treated as empty.
    CIDTagInfo link;
    link.name = "LINK";
    CIDTagInfo tag;
    tag.name = "LD0_X";
    EXPECT_FALSE(CidTemplateImport::hasTags({}));
    EXPECT_FALSE(CidTemplateImport::hasTags({link}));
    EXPECT_TRUE(CidTemplateImport::hasTags({tag, link}));
}

TEST(CidExportRules, NodePrefixesAndTypeReferences)
{
    // The text is cut at the first "%", empty parts are skipped, the controller's name is dropped
    // and the rest is joined with "_". "/plc1/a%b/c" thus gives "a", and a row bound to the
    // controller itself gives an empty prefix.
    const QList<QPair<QString, QString>> prefixes = {
        {"/plc1/modbus_m/i1/d1%table-master", "modbus_m_i1_d1"},
        {"plc1//modbus_m/i1/d1%table-master", "modbus_m_i1_d1"},
        {"/plc1/n1%table-soft", "n1"},
        {"/plc1%table-soft", ""},
        {"", ""},
        {"/plc1/a%b/c", "a"},
    };
    for (const auto& c : prefixes)
        EXPECT_EQ(CidExport::nodePrefix(c.first), c.second) << c.first.toStdString();
    // The match is case-sensitive: "int32" is a base type and gets the "TTag_" prefix, while
    // "Int32" passes through unchanged like a class name.
    EXPECT_EQ(CidExport::typeReference("int32"), "TTag_int32");
    EXPECT_EQ(CidExport::typeReference("string"), "TTag_string");
    EXPECT_EQ(CidExport::typeReference("Int32"), "Int32");
    EXPECT_EQ(CidExport::typeReference("MyClass"), "MyClass");
}

TEST_F(CidCommands, ExportWritesOneWellFormedSclDocument)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = openProject();
    const QString out = home->filePath(QStringLiteral("server.cid"));
    prompts.paths << out;
    runExport(w);
    // The message is evaluated only when the assertion fails, so first() is not called on an empty
    // list.
    ASSERT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.first().text.toStdString();
    ASSERT_EQ(prompts.choices.size(), 1);
    EXPECT_TRUE(prompts.choices.first().save);
    EXPECT_EQ(prompts.choices.first().title, QStringLiteral("Save CID File"));
    EXPECT_EQ(prompts.choices.first().filter, QStringLiteral("CID file (*.CID *.IID)"));

    // xmllint without a schema checks well-formedness only. The structure is checked from the
    // script's result below.
    const ToolRun lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out});
    ASSERT_TRUE(lint.finished);
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
    EXPECT_TRUE(fileBytes(out).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const QJsonObject doc = checkExport(out);
    EXPECT_EQ(doc["root"].toString(), "SCL");
    EXPECT_EQ(doc["namespace"].toString(), "http://www.iec.ch/61850/2003/SCL");
    EXPECT_EQ(doc["foreign"].toArray().size(), 0);
    EXPECT_EQ(doc["parts"].toArray(), QJsonArray({"SubNetwork", "IED", "DataTypeTemplates"}));

    // The element and attribute table, attributes in the given order.
    const QJsonArray subnetwork = doc["SubNetwork"].toArray();
    EXPECT_EQ(names(subnetwork), QStringList({"name", "type"}));
    EXPECT_EQ(attribute(subnetwork, "name"), "Ethernet network");
    EXPECT_EQ(attribute(subnetwork, "type"), "8-MMS");
    const QJsonArray ap = doc["ConnectedAP"].toArray();
    EXPECT_EQ(names(ap), QStringList({"iedName", "apName"}));
    EXPECT_EQ(attribute(ap, "iedName"), "QELIED");
    EXPECT_EQ(attribute(ap, "apName"), "AP1");
    EXPECT_EQ(names(doc["P"].toObject()["attributes"].toArray()), QStringList{"type"});
    EXPECT_EQ(doc["P"].toObject()["text"].toString(), "10.0.0.1");
    EXPECT_EQ(names(doc["IED"].toArray()), QStringList{"name"});
    EXPECT_EQ(attribute(doc["IED"].toArray(), "name"), "QELIED");
    EXPECT_EQ(attribute(doc["AccessPoint"].toArray(), "name"), "AP1");
    EXPECT_TRUE(doc["LDevice"].toArray().isEmpty());

    // One LN per source device, in first-use order; the unused rows are
    // left out and the unbound row still gives its DO.
    const QJsonArray nodes = doc["LN"].toArray();
    // Each object is noted as "prefix/name" with the prefix of its own node. A row without a bound
    // device has an empty prefix, hence "/orphan".
    QStringList prefixes;
    QStringList objects;
    for (const QJsonValue& node : nodes) {
        const QJsonArray attributes = node.toObject()["attributes"].toArray();
        EXPECT_EQ(names(attributes), QStringList({"lnType", "inst", "prefix"}));
        EXPECT_EQ(attribute(attributes, "lnType"), "");
        EXPECT_EQ(attribute(attributes, "inst"), "");
        prefixes << attribute(attributes, "prefix");
        for (const QJsonValue& object : node.toObject()["DO"].toArray()) {
            const QJsonArray a = object.toArray();
            EXPECT_EQ(names(a), QStringList({"name", "bType", "type"}));
            EXPECT_EQ(attribute(a, "bType"), "Struct");
            objects << prefixes.last() + "/" + attribute(a, "name");
        }
    }
    // Loading mirrors the rest of the bound devices' rows into the table
    // (after the fixture's own rows); the unused "energy" stays unused.
    ASSERT_GE(prefixes.size(), 2);
    // Only the start of the list is fixed, because the mirrored rows follow it. The set comparison
    // then covers the whole list: equal sizes mean that no prefix has two nodes.
    EXPECT_EQ(prefixes.mid(0, 2), QStringList({"modbus_m_i1_dev1", ""}));
    EXPECT_EQ(QSet<QString>(prefixes.begin(), prefixes.end()).size(), prefixes.size());
    ASSERT_GE(objects.size(), 3);
    EXPECT_EQ(objects.mid(0, 3), QStringList({"modbus_m_i1_dev1/trip", "modbus_m_i1_dev1/ready", "/orphan"}));
    EXPECT_FALSE(objects.contains("modbus_m_i1_dev2/energy"));
    EXPECT_FALSE(prefixes.contains("n1"));
    ConfigurationItem* server = CidExport::findServer(
        CidExport::findController(w.configurationManager()->configurationModel()->baseItem()));
    ASSERT_NE(server, nullptr);
    // Counts the used rows in the server's own table. The export must have one DO for each, which
    // also covers the mirrored rows that are not named above.
    int used = 0;
    for (const DeviceTableRowPtr& row : table(server, TreeItemConfig::Slave)->rows())
        used += row->valueByName("_use").scalar.toBool() ? 1 : 0;
    EXPECT_EQ(objects.size(), used);

    // The twelve base types first, each stVal, q, t.
    const QJsonArray types = doc["LNodeType"].toArray();
    ASSERT_GE(types.size(), 12);
    // The two lists run in parallel by index: at 5, "int32" makes the entry "TTag_int32", whose
    // stVal has the type "INT32".
    const QStringList base = {"bool", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                              "int64", "uint64", "float32", "float64", "string"};
    const QStringList sclTypes = {"BOOLEAN", "INT8", "INT8U", "INT16", "INT16U", "INT32", "INT32U",
                                  "INT64", "INT64U", "FLOAT32", "FLOAT64", "VisString255"};
    // A repeated id would make type references ambiguous, so uniqueness is checked over base types
    // and classes together.
    QSet<QString> ids;
    for (int i = 0; i < types.size(); ++i) {
        const QJsonObject type = types.at(i).toObject();
        const QString id = attribute(type["attributes"].toArray(), "id");
        EXPECT_FALSE(ids.contains(id)) << id.toStdString();
        ids.insert(id);
        EXPECT_EQ(names(type["attributes"].toArray()), QStringList({"id", "desc"}));
        for (const QJsonValue& bda : type["BDA"].toArray()) {
            EXPECT_EQ(names(bda.toArray()), QStringList({"name", "desc", "bType", "type", "fc"}));
            EXPECT_EQ(attribute(bda.toArray(), "fc"), "SP");
        }
        // The checks above hold for every type. Those below fit only the twelve base types, not
        // the class that follows them.
        if (i >= 12)
            continue;
        EXPECT_EQ(id, "TTag_" + base.at(i));
        const QJsonArray bdas = type["BDA"].toArray();
        ASSERT_EQ(bdas.size(), 3);
        EXPECT_EQ(attribute(bdas.at(0).toArray(), "name"), "stVal");
        EXPECT_EQ(attribute(bdas.at(0).toArray(), "bType"), sclTypes.at(i));
        EXPECT_EQ(attribute(bdas.at(1).toArray(), "name"), "q");
        EXPECT_EQ(attribute(bdas.at(1).toArray(), "bType"), "Quality");
        EXPECT_EQ(attribute(bdas.at(2).toArray(), "name"), "t");
        EXPECT_EQ(attribute(bdas.at(2).toArray(), "bType"), "Timestamp");
        EXPECT_EQ(attribute(bdas.at(2).toArray(), "type"), "");
        EXPECT_EQ(attribute(bdas.at(2).toArray(), "desc"), "");
    }
    // The logic node's class comes with it although its only row is unused;
    // base field types are named as the base entries.
    ASSERT_EQ(types.size(), 13);
    const QJsonObject breaker = types.at(12).toObject();
    EXPECT_EQ(attribute(breaker["attributes"].toArray(), "id"), "Breaker");
    QStringList fields;
    for (const QJsonValue& bda : breaker["BDA"].toArray()) {
        const QJsonArray a = bda.toArray();
        // An empty description still takes its place between the bars, so
        // "label||Struct|TTag_string" shows that it is there but empty.
        fields << QStringList{attribute(a, "name"), attribute(a, "desc"), attribute(a, "bType"), attribute(a, "type")}
                      .join('|');
    }
    EXPECT_EQ(fields, QStringList({"pos|Position|Struct|TTag_int32", "label||Struct|TTag_string"}));
}

TEST_F(CidCommands, RefusedExportKeepsTheOldFile)
{
    // This content must survive a refusal, so the command may not open the file for writing before
    // it has found the controller and the server.
    const QByteArray old = "<old/>\n";
    const struct
    {
        const char* what;
        QString project;
        QString warning;
    } cases[] = {
        {"no controller", QString(), "PLC item not found."},
        {"no server", testProjectFolder(), "IEC61850_s item not found."},
    };
    for (const auto& c : cases) {
        // The window of the previous case is destroyed before the next one is built. An empty
        // project name stands for a window with no project opened.
        window.reset();
        MainWindowQEL& w = c.project.isEmpty() ? build() : openProject(c.project);
        const QString out = home->filePath(QStringLiteral("kept.cid"));
        ASSERT_TRUE(writeFile(out, old));
        ScopedPrompts prompts;
        prompts.paths << out;
        runExport(w);
        ASSERT_EQ(prompts.boxes.size(), 1) << c.what;
        EXPECT_EQ(prompts.boxes.first().text, c.warning) << c.what;
        EXPECT_EQ(prompts.boxes.first().icon, QMessageBox::Warning) << c.what;
        EXPECT_EQ(fileBytes(out), old) << c.what;
    }

    // No answer: nothing asked further, nothing written.
    ScopedPrompts prompts;
    // The window still has the last case's project, which lacks the server. That no warning
    // appears shows that the file is asked for before the items are looked up.
    runExport(*window);
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(CidCommands, ImportCreatesTheTemplateAndARepeatChangesNothing)
{
    MainWindowQEL& w = openProject();
    const QString file = cidCopy();
    const int before = templateCount(w);
    ASSERT_GE(before, 0) << "no IEC61850_m protocol in the template tree";

    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        selectAll(d, true);
        tickReport(d, kEventsReport, true);
        press(d, "createButton");
    }));
    ConfigurationItem* tpl = templateItem(w, QStringLiteral("tpl_7SJ64"));
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(templateCount(w), before + 1);
    EXPECT_EQ(tpl->value(QStringLiteral("title")).toString(), QStringLiteral("7SJ64"));
    // The new template becomes the current item. The second import below depends on this, as it
    // updates the selected template without choosing one.
    EXPECT_EQ(w.templatesView()->currentItem(), tpl);

    const QStringList master = rowTexts(table(tpl, TreeItemConfig::Master), kMasterColumns);
    const QStringList dictionary = rowTexts(table(tpl, TreeItemConfig::Dictionary), kDictionaryColumns);
    EXPECT_EQ(dictionary, QStringList{"name=7SJ64CTRL_LLN0_BR_brcbEvents|report_id=" + kEventsReport});
    // A missing name gives a text starting with "(no row", which serves both as a readable
    // mismatch and for the checks of absence. The "|" after the name keeps "..._ctlVal" from
    // matching "..._ctlVal_RD".
    auto rowOf = [&](const QString& name) {
        for (const QString& row : master) {
            if (row.startsWith("name=" + name + "|"))
                return row;
        }
        return QString("(no row %1)").arg(name);
    };
    // The device CTRL becomes domainname and the rest of the path bind_val. The q and t beside
    // stVal give bind_stat and bind_time, and the offsets 0, 1 and 2 are their places in that
    // group.
    EXPECT_EQ(rowOf("CTRL_LLN0_ST_Mod_stVal"),
              "name=CTRL_LLN0_ST_Mod_stVal|var_type=int32|domainname=CTRL|bind_val=LLN0$ST$Mod$stVal"
              "|bind_stat=LLN0$ST$Mod$q|bind_time=LLN0$ST$Mod$t|report_val=false|report_stat=false"
              "|report_time=false|offset_val=0|offset_stat=1|offset_time=2|is_tc=0|comment=Value: on");
    // The value lies one level deeper here, as f inside mag, so its offset is the path "0 0".
    // Quality and time still come from TotW, the level above mag.
    EXPECT_EQ(rowOf("MEAS_MMXU1_MX_TotW_mag_f"),
              "name=MEAS_MMXU1_MX_TotW_mag_f|var_type=float32|domainname=MEAS|bind_val=MMXU1$MX$TotW$mag$f"
              "|bind_stat=MMXU1$MX$TotW$q|bind_time=MMXU1$MX$TotW$t|report_val=false|report_stat=false"
              "|report_time=false|offset_val=0 0|offset_stat=1|offset_time=2|is_tc=0|comment=Magnitude");
    EXPECT_TRUE(rowOf("CTRL_Q0XCBR1_ST_Loc_stVal").contains("|var_type=bool|"));
    EXPECT_TRUE(rowOf("CTRL_LLN0_DC_NamPlt_vendor").contains("|var_type=string|"));
    EXPECT_EQ(rowOf("LINK"), "name=LINK|var_type=bool|domainname=|bind_val=|bind_stat=|bind_time=|report_val=false"
                             "|report_stat=false|report_time=false|offset_val=|offset_stat=|offset_time=|is_tc=0"
                             "|comment=");
    // A settable attribute comes with its read copy.
    EXPECT_TRUE(rowOf("CTRL_Q0CSWI1_CO_Pos_Oper_ctlVal").contains("|var_type=bool|")) << master.join('\n').toStdString();
    EXPECT_TRUE(rowOf("CTRL_Q0CSWI1_CO_Pos_Oper_ctlVal").contains("|is_tc=1|"));
    EXPECT_TRUE(rowOf("CTRL_Q0CSWI1_CO_Pos_Oper_ctlVal_RD").contains("|is_tc=0|"));
    // Double points and qualities have no tag type.
    EXPECT_TRUE(rowOf("CTRL_Q0XCBR1_ST_Pos_stVal").startsWith("(no row"));
    EXPECT_TRUE(rowOf("CTRL_Q0XCBR1_ST_Pos_q").startsWith("(no row"));
    // The closing record has to stay behind all the tags.
    EXPECT_EQ(master.last(), rowOf("LINK"));

    // The same picks again, now as an update of the selected template.
    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        // No report is ticked this time, yet the dictionary must come out the same. Only unticking
        // the report removes its row, as the next test does.
        selectAll(d, true);
        press(d, "updateButton");
    }));
    EXPECT_TRUE(updateOffered);
    EXPECT_EQ(templateCount(w), before + 1);
    // The table is reached through the old pointer, so this also expects the update to change the
    // template in place and not replace it.
    EXPECT_EQ(rowTexts(table(tpl, TreeItemConfig::Master), kMasterColumns), master);
    EXPECT_EQ(rowTexts(table(tpl, TreeItemConfig::Dictionary), kDictionaryColumns), dictionary);
}

TEST_F(CidCommands, UpdateKeepsUserCommentsAndDropsWhatIsNoLongerPicked)
{
    MainWindowQEL& w = openProject();
    const QString file = cidCopy();
    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        selectAll(d, true);
        tickReport(d, kEventsReport, true);
        press(d, "createButton");
    }));
    ConfigurationItem* tpl = templateItem(w, QStringLiteral("tpl_7SJ64"));
    ASSERT_NE(tpl, nullptr);
    DeviceTable* master = table(tpl, TreeItemConfig::Master);
    // A row is addressed by the table's path, "#" and the row name.
    DeviceTableRow* mod = master->findRow(master->path() + "#CTRL_LLN0_ST_Mod_stVal", false);
    ASSERT_NE(mod, nullptr);
    // Replaces the comment taken from the file with a user's text, which the update has to leave
    // alone. Non-Latin letters are part of the check.
    mod->setValueByName(QStringLiteral("comment"), QStringLiteral("Режим, проверено"));
    // The count is kept as a number, because the update changes this same table.
    const int rowsBefore = master->rowCount();

    // Only the first logical node now, and the report unticked.
    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        // Ticks just the first top-level node. The other nodes picked in the first import are not
        // ticked again by the dialog, so their rows are expected to go.
        QAbstractItemModel* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"))->model();
        tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        tickReport(d, kEventsReport, false);
        press(d, "updateButton");
    }));
    const QStringList names = rowTexts(master, {"name"});
    EXPECT_LT(master->rowCount(), rowsBefore);
    // The remaining rows keep their order, and LINK still closes the list although most of the
    // tags are gone.
    EXPECT_EQ(names, QStringList({"name=CTRL_LLN0_ST_Mod_stVal", "name=CTRL_LLN0_CF_Mod_ctlModel",
                                  "name=CTRL_LLN0_DC_NamPlt_vendor", "name=LINK"}));
    // Row 0 was edited by the user and keeps that text. Row 1 was not, and still has the comment
    // built from the file.
    EXPECT_EQ(master->row(0)->valueByName("comment").scalarText(), QStringLiteral("Режим, проверено"));
    EXPECT_EQ(master->row(1)->valueByName("comment").scalarText(), QStringLiteral("Value: status-only"));
    EXPECT_EQ(table(tpl, TreeItemConfig::Dictionary)->rowCount(), 0);
}

TEST_F(CidCommands, ImportsThatChangeNothing)
{
    MainWindowQEL& w = openProject();
    const QString file = cidCopy();
    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        selectAll(d, true);
        tickReport(d, kEventsReport, true);
        press(d, "updateButton"); // not offered: no template selected
    }));
    EXPECT_FALSE(updateOffered);
    // The real create follows. It leaves the new template selected, so the cases below could
    // update it, and a wrong change would show in its tables.
    const int before = templateCount(w);
    ASSERT_TRUE(runImport(w, file, [](CIDDataDlg& d) {
        selectAll(d, true);
        tickReport(d, kEventsReport, true);
        press(d, "createButton");
    }));
    ConfigurationItem* tpl = templateItem(w, QStringLiteral("tpl_7SJ64"));
    ASSERT_NE(tpl, nullptr);
    ASSERT_EQ(templateCount(w), before + 1);
    const QStringList master = rowTexts(table(tpl, TreeItemConfig::Master), kMasterColumns);
    const QStringList dictionary = rowTexts(table(tpl, TreeItemConfig::Dictionary), kDictionaryColumns);

    // "shown" tells whether the dialog is expected to open. For a missing or unreadable file it is
    // not, so play() does not run there.
    const struct
    {
        const char* what;
        QString file;
        DialogPlay play;
        bool shown;
    } cases[] = {
        {"escape", file, [](CIDDataDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
        {"only the closing record", file,
         [](CIDDataDlg& d) {
             // With nothing picked, just the LINK record is left. The update must then leave the
             // template as it was and not empty its tables.
             selectAll(d, false);
             tickReport(d, kEventsReport, false);
             press(d, "updateButton");
         },
         true},
        {"missing file", home->filePath("absent.cid"), [](CIDDataDlg& d) { press(d, "updateButton"); }, false},
        {"not XML", home->filePath("config.ini"), [](CIDDataDlg& d) { press(d, "updateButton"); }, false},
    };
    // The case table holds only the path, so the file can be written after it, as long as that
    // happens before the loop.
    ASSERT_TRUE(writeFile(home->filePath("config.ini"), "[main]\nkey=value\n"));
    for (const auto& c : cases) {
        // Every case starts from the same template, so the tables are compared after each one and
        // the message names the case that changed them.
        EXPECT_EQ(runImport(w, c.file, c.play), c.shown) << c.what;
        EXPECT_EQ(templateCount(w), before + 1) << c.what;
        EXPECT_EQ(rowTexts(table(tpl, TreeItemConfig::Master), kMasterColumns), master) << c.what;
        EXPECT_EQ(rowTexts(table(tpl, TreeItemConfig::Dictionary), kDictionaryColumns), dictionary) << c.what;
    }
}

TEST_F(CidCommands, ASecondCreateNeverDuplicatesAnId)
{
    MainWindowQEL& w = openProject();
    const QString file = cidCopy();
    const auto create = [](CIDDataDlg& d) {
        selectAll(d, true);
        press(d, "createButton");
    };
    ASSERT_TRUE(runImport(w, file, create));
    // "tpl_7sj64" is a valid id as it stands, but differs from the existing "tpl_7SJ64" only in
    // case, so the second template needs another id.
    ASSERT_TRUE(runImport(w, cidCopy(QStringLiteral("tpl_7sj64.cid")), create));
    // The blank makes templateId() return an empty text, yet a template with this title must still
    // be created.
    ASSERT_TRUE(runImport(w, cidCopy(QStringLiteral("my relay.cid")), create));

    ConfigurationItem* top = w.configurationManager()->templatesModel()->baseItem();
    ConfigurationItem* protocol = top->findChild(QStringLiteral("IEC61850_m"));
    ASSERT_NE(protocol, nullptr);
    QSet<QString> ids;
    QStringList titles;
    for (ConfigurationItem* child : protocol->children()) {
        // Ids are compared in lower case, so two that differ only in case count as duplicates.
        EXPECT_FALSE(ids.contains(child->id().toLower())) << child->id().toStdString();
        ids.insert(child->id().toLower());
        titles << child->value(QStringLiteral("title")).toString();
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("tpl_7sj64")));
    // Titles keep their case. The first import has the title "7SJ64", so this one can only come
    // from the second import and proves that it made a template of its own.
    EXPECT_TRUE(titles.contains(QStringLiteral("tpl_7sj64")));
    EXPECT_TRUE(titles.contains(QStringLiteral("my relay")));
}
