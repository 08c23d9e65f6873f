/*
 * Drives a settings page through its widgets and compares what it loads, saves and exports with
 * tables of expected keys, texts and JSON. loadFromTree fills line edits and check boxes from a
 * tree, saveToTree writes them back, and exportToTree matches devices by template and looks up
 * their tag numbers by the names in the edits. Helpers pass trees through real files, so the YAML
 * reader and writer take part, and one hands the file to Python for an independent reading. The
 * order of calls matters: before a first load the edits are empty, and a second load builds on the
 * first.
 */
#include "ChildProcess.h"
#include "EnabledModules.h"
#include "ExtQVariant.h"
#include "GlimraConfig.h"
#include "WksResources.h"
#include "MonitoringParamWidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <QtPrinters.h>

#include <functional>
#include <ostream>

// Glimra's settings page: template editors, viewer modules, the project
// map and the Glimra.yaml contribution.

namespace {

// This order is also the index order of the check boxes: 3 is logMessage, 7 is graph, 12 is oscREF
// and 14 is journal. Tests address boxes by these numbers, so a key put in the middle shifts them.
const QStringList ModuleKeys = {
    "currentTI", "currentTS", "currentMessage", "logMessage", "archiveMessage",
    "archiveTI", "archiveTS", "graph", "slice", "reports",
    "integral", "oscDB", "oscREF", "monitoring", "journal"};

// Expected make-up of one template editor. keys and defaults run in parallel: keys[i] is the
// member name in the tree and defaults[i] the tag name its line edit shows after a load that does
// not give that member.
struct EditorShape
{
    QString name;
    QStringList keys;
    QStringList defaults;
};

// Listed in the order of the page's monitoringWidgets and tabs, so one index picks both the
// expectation and the widget.
const QList<EditorShape> Editors = {
    {"switch", {"alarm", "warning", "state", "damage", "health"},
     {"Alarm", "Warning", "State", "Damage", "Health"}},
    {"trans", {"alarmP", "warningP", "alarmV", "warningV", "voltage", "power", "temp"},
     {"AlarmPower", "WarningPower", "AlarmVoltage", "WarningVoltage", "Voltage", "Power", "Temperature"}},
    {"wire", {"alarm", "warning", "voltage"}, {"Alarm", "Warning", "Voltage"}},
};

// Texts come in the order of the edits, which is the order of EditorShape::keys, so the result
// compares directly with a list of defaults.
QStringList editTexts(const MonitoringParamWidget* widget)
{
    QStringList texts;
    for (const QLineEdit* edit : widget->edits)
        texts << edit->text();
    return texts;
}

// The result follows module order, not the order in which boxes were checked, so expected lists
// must be written in module order. It relies on checkBoxes[i] belonging to modules[i].
QStringList checkedKeys(const GlimraConfig& page)
{
    QStringList keys;
    for (int i = 0; i < page.modules->modules.size(); ++i) {
        if (page.modules->checkBoxes[i]->isChecked())
            keys << page.modules->modules[i]->key;
    }
    return keys;
}

// Sets each box either way, so modules that are not named are cleared and not left as they were.
void checkModules(GlimraConfig& page, const QStringList& keys)
{
    for (int i = 0; i < page.modules->modules.size(); ++i)
        page.modules->checkBoxes[i]->setChecked(keys.contains(page.modules->modules[i]->key));
}

// Goes through a temporary file because load takes a path. A failed open or parse is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then goes on
// with whatever tree load left.
ExtQVariant parseYaml(const QByteArray& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.yaml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before the load, so that buffered bytes are on disk when the reader opens the same
    // path.
    file.close();
    ExtQVariant doc;
    QString error;
    EXPECT_TRUE(doc.load(path, ExtQVariant::Yaml, &error)) << error.toStdString();
    return doc;
}

QByteArray yamlText(const ExtQVariant& doc)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.yaml");
    EXPECT_TRUE(doc.save(path, ExtQVariant::Yaml));
    // Opened without the Text flag, so line endings arrive as the writer produced them.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The document as PyYAML reads it, in compact JSON with the members in
// document order.
QString pyYamlJson(const ExtQVariant& doc)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Glimra.yaml");
    EXPECT_TRUE(doc.save(path, ExtQVariant::Yaml));
    // json.dumps writes None as null, so a member stored as "~" can be told from an empty list.
    // The compact separators and ensure_ascii=False let the whole document be compared as one
    // literal string.
    const QString script = QStringLiteral(
        "import json, sys, yaml\n"
        "with open(sys.argv[1], encoding='utf-8') as f:\n"
        "    doc = yaml.safe_load(f)\n"
        "sys.stdout.write(json.dumps(doc, separators=(',', ':'), ensure_ascii=False))\n");
    const ProcessOutcome run = runProcess(QStringLiteral("/usr/bin/python3"), {"-c", script, path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QString::fromUtf8(run.out);
}

// Each token found after the one before it.
void expectInOrder(const QByteArray& text, const QList<QByteArray>& tokens)
{
    // Moves past each hit, so a key that occurs more than once, such as "alarm:" under switch and
    // again under wire, has to be found again further down.
    int from = 0;
    for (const QByteArray& token : tokens) {
        const int at = text.indexOf(token, from);
        // Stops at the first missing token, because a position of -1 would give a wrong start for
        // the next search. ASSERT leaves only this helper; the calling test runs on.
        ASSERT_GE(at, 0) << "missing in order: " << token.toStdString() << "\n" << text.toStdString();
        from = at + token.size();
    }
}

TEST(GlimraConfigPage, BuildsEditorsAndModulesInOrder)
{
    GlimraConfig page;
    // Fatal, because the loop below indexes the widgets and tabs up to 2.
    ASSERT_EQ(page.monitoringWidgets.size(), 3);
    ASSERT_EQ(page.tabs->count(), 3);
    const QStringList captions = {"Monitoring - switch", "Monitoring - trans", "Monitoring - wire"};
    for (int e = 0; e < Editors.size(); ++e) {
        const MonitoringParamWidget* widget = page.monitoringWidgets[e];
        EXPECT_EQ(widget->name, Editors[e].name);
        EXPECT_EQ(page.tabs->widget(e), widget);
        EXPECT_EQ(page.tabs->tabText(e), captions[e]);
        // As a descendant of the page the editor is deleted together with it.
        EXPECT_TRUE(page.isAncestorOf(widget));
        QStringList keys, values;
        for (const MonitoringParam* param : widget->params) {
            keys << param->key;
            values << param->value;
        }
        EXPECT_EQ(keys, Editors[e].keys);
        // The records hold the defaults, the line edits stay empty until a load.
        EXPECT_EQ(values, Editors[e].defaults);
        for (const QString& text : editTexts(widget))
            EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(widget->templateEdit->text().isEmpty());
    }

    QStringList keys;
    for (const EnabledModule* module : page.modules->modules)
        keys << module->key;
    EXPECT_EQ(keys, ModuleKeys);
    EXPECT_EQ(page.modules->key, "enabledModules");
    EXPECT_EQ(page.modules->checkBoxes.size(), 15);
    EXPECT_EQ(page.modules->checkBoxes[3]->text(), "Recent Message log");
    EXPECT_TRUE(checkedKeys(page).isEmpty());
}

TEST(GlimraConfigPage, FirstLoadOfAnEmptyNodeShowsTheDefaults)
{
    GlimraConfig page;
    // Text put in ahead of the load shows that a node without _template empties the template edit
    // and does not leave it alone.
    page.monitoringWidgets[0]->templateEdit->setText("left over");
    page.loadFromTree(ExtQVariant::sharedEmpty());
    for (int e = 0; e < Editors.size(); ++e) {
        EXPECT_EQ(editTexts(page.monitoringWidgets[e]), Editors[e].defaults);
        EXPECT_TRUE(page.monitoringWidgets[e]->templateEdit->text().isEmpty());
    }
    EXPECT_EQ(page.monitoringWidgets[0]->edits[0]->text(), "Alarm");
    EXPECT_EQ(page.monitoringWidgets[1]->edits[0]->text(), "AlarmPower");
    EXPECT_TRUE(checkedKeys(page).isEmpty());
}

TEST(GlimraConfigPage, SavingBeforeAnyLoadWritesTheEmptyEdits)
{
    GlimraConfig page;
    ExtQVariant glimra;
    page.saveToTree(glimra);
    // enabledModules comes first, then the editors in tab order.
    EXPECT_EQ(glimra.keys(), QStringList({"enabledModules", "switch", "trans", "wire"}));
    for (const EditorShape& editor : Editors) {
        const ExtQVariant& node = glimra.value(editor.name);
        EXPECT_EQ(node.keys(), QStringList({"_template"}) + editor.keys);
        // The parameter records already hold defaults such as Alarm, but saving takes the texts of
        // the line edits, which no load has filled yet.
        for (const QString& key : editor.keys)
            EXPECT_EQ(node.value(key).scalarText(), QString()) << key.toStdString();
    }
}

TEST(GlimraConfigPage, TextsTranslateInThePageContext)
{
    // Called ahead of the load because the translation is opened from a resource path.
    initWksResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/WKS_CFG/WKS-ZOD.qm"));
    QCoreApplication::installTranslator(&translator);
    GlimraConfig page;
    // The page was built while the translator was installed, and the texts it took then are
    // checked below. Removing the translator here keeps it out of the tests that follow, which
    // expect the untranslated captions.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(page.tabs->tabText(0), QString::fromUtf8("Мониторинг - выключатели"));
    EXPECT_EQ(page.tabs->tabText(1), QString::fromUtf8("Мониторинг - трансформаторы"));
    EXPECT_EQ(page.tabs->tabText(2), QString::fromUtf8("Мониторинг - Кабельные линии и ВЛ"));
    const MonitoringParamWidget* trans = page.monitoringWidgets[1];
    EXPECT_EQ(trans->params[0]->title, QString::fromUtf8("Авария по мощности"));
    // Labels translate, defaults do not.
    EXPECT_EQ(trans->params[0]->value, "AlarmPower");
    QStringList labels;
    for (const QLabel* label : trans->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("Шаблон:")));
    EXPECT_TRUE(labels.contains(QString::fromUtf8("Температура")));
    EXPECT_EQ(page.modules->checkBoxes[12]->text(), QString::fromUtf8("Просмотр осциллограм REF542+"));
    EXPECT_EQ(page.modules->modules[14]->caption, QString::fromUtf8("Журнал"));
}

TEST(GlimraConfigPage, ProjectMapRoundTripsInMemberOrder)
{
    GlimraConfig page;
    page.loadFromTree(ExtQVariant::sharedEmpty());
    // The edits now hold defaults. The changes below add a non-Latin text, a text with YAML syntax
    // in it and an emptied edit, while the rest stays at the defaults.
    page.monitoringWidgets[0]->templateEdit->setText("SW-110");
    page.monitoringWidgets[0]->edits[2]->setText("Pos");
    page.monitoringWidgets[1]->edits[6]->setText(QString::fromUtf8("Темп"));
    // A colon followed by a space would split a plain YAML scalar into key and value, so this text
    // comes back whole only if the writer quotes it.
    page.monitoringWidgets[2]->templateEdit->setText("cable: 6 kV");
    // The empty text must be written as a value of its own: if the member were dropped, the
    // loading page would show its default Warning again.
    page.monitoringWidgets[2]->edits[1]->setText("");
    checkModules(page, {"currentTS", "oscREF", "journal"});

    ExtQVariant project;
    // The index operator creates the Glimra member, and the page gets just that node to fill.
    page.saveToTree(project[QStringLiteral("Glimra")]);
    const QByteArray text = yamlText(project);

    // Tokens carry their colon, so that "alarm:" is not satisfied by "alarmP:" and "trans:" is not
    // found inside a longer key.
    QList<QByteArray> order = {"Glimra:", "enabledModules:"};
    for (const QString& key : ModuleKeys)
        order << key.toUtf8() + ':';
    for (const EditorShape& editor : Editors) {
        order << editor.name.toUtf8() + ':' << "_template:";
        for (const QString& key : editor.keys)
            order << key.toUtf8() + ':';
    }
    expectInOrder(text, order);

    const ExtQVariant read = parseYaml(text);
    const ExtQVariant& glimra = read.value("Glimra");
    EXPECT_EQ(glimra.value("enabledModules").value("oscREF").scalar.toBool(), true);
    EXPECT_EQ(glimra.value("enabledModules").value("currentTI").scalar.toBool(), false);

    // A new page has nothing from the first one, so equal texts and boxes can have come through
    // the YAML text alone.
    GlimraConfig other;
    other.loadFromTree(glimra);
    for (int e = 0; e < Editors.size(); ++e) {
        EXPECT_EQ(editTexts(other.monitoringWidgets[e]), editTexts(page.monitoringWidgets[e]));
        EXPECT_EQ(other.monitoringWidgets[e]->templateEdit->text(), page.monitoringWidgets[e]->templateEdit->text());
    }
    EXPECT_EQ(checkedKeys(other), QStringList({"currentTS", "oscREF", "journal"}));

    ExtQVariant again;
    other.saveToTree(again);
    // Saving what was just loaded gives an equal tree, so a load followed by a save neither drops
    // nor adds members.
    EXPECT_EQ(again, glimra);
}

// A project loaded first, then another map: what the second map lacks or
// holds in an unusable form keeps the first one's values; template texts
// follow the second map alone.
TEST(GlimraConfigPage, LoadingKeepsWhatTheMapLacks)
{
    // Gives each editor at least one value that differs from its default, so that a kept value can
    // be told from a reset. Under wire just voltage is given, so its other two edits stay at Alarm
    // and Warning.
    const QByteArray first =
        "enabledModules: {currentTI: true, graph: true, journal: true}\r\n"
        "switch: {_template: SW, alarm: A1, warning: W1}\r\n"
        "trans: {_template: TR, alarmP: AP1}\r\n"
        "wire: {_template: WR, voltage: U1}\r\n";
    // Holds what varies between the cases. The trans editor and the wire parameter values come out
    // the same in each case, so the loop checks them against constants.
    struct Case
    {
        const char* name;
        QByteArray second;
        QStringList switchValues;
        QString switchTemplate;
        QString wireTemplate;
        QStringList modules;
    };
    // A1 and W1 come from the first map, the other three from the defaults.
    const QStringList switchFirst = {"A1", "W1", "State", "Damage", "Health"};
    const QStringList modulesFirst = {"currentTI", "graph", "journal"};
    // In the second case "health: 17" arrives as the text "17", graph goes off, currentTS goes on,
    // and "journal: ~" keeps the earlier true. In the null and nested case damage alone changes: a
    // quoted empty string is a usable text, while null, a map or a list is not.
    const QList<Case> cases = {
        {"empty node", "", switchFirst, "", "", modulesFirst},
        {"members partly given",
         "switch: {_template: SW2, warning: W2, health: 17}\r\n"
         "enabledModules: {graph: false, currentTS: true, journal: ~}\r\n",
         {"A1", "W2", "State", "Damage", "17"}, "SW2", "", {"currentTI", "currentTS", "journal"}},
        {"list-shaped modules", "enabledModules: [currentTS, oscDB]\r\n", switchFirst, "", "", modulesFirst},
        {"scalar modules", "enabledModules: true\r\n", switchFirst, "", "", modulesFirst},
        {"editor not a map", "switch: [alarm, B]\r\nwire: WR\r\n", switchFirst, "", "", modulesFirst},
        {"null and nested values",
         "switch: {_template: ~, alarm: ~, warning: {x: 1}, state: [1], damage: ''}\r\n"
         "wire: {_template: {a: b}}\r\n",
         {"A1", "W1", "State", "", "Health"}, "", "", modulesFirst},
        {"document not a map", "- switch\r\n- enabledModules\r\n", switchFirst, "", "", modulesFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlimraConfig page;
        page.loadFromTree(parseYaml(first));
        // Confirms that the first map set this template; otherwise finding it empty after the
        // second load would prove nothing.
        ASSERT_EQ(page.monitoringWidgets[2]->templateEdit->text(), "WR");
        // An empty text stands for the shared empty node, as used when a project has nothing for
        // the page; it is not parsed as a document.
        page.loadFromTree(c.second.isEmpty() ? ExtQVariant::sharedEmpty() : parseYaml(c.second));
        EXPECT_EQ(editTexts(page.monitoringWidgets[0]), c.switchValues);
        EXPECT_EQ(page.monitoringWidgets[0]->templateEdit->text(), c.switchTemplate);
        EXPECT_EQ(page.monitoringWidgets[1]->edits[0]->text(), "AP1");
        EXPECT_TRUE(page.monitoringWidgets[1]->templateEdit->text().isEmpty());
        EXPECT_EQ(editTexts(page.monitoringWidgets[2]), QStringList({"Alarm", "Warning", "U1"}));
        EXPECT_EQ(page.monitoringWidgets[2]->templateEdit->text(), c.wireTemplate);
        EXPECT_EQ(checkedKeys(page), c.modules);
    }
}

// One export run: what is put on the page, the devices handed in and the complete document
// expected. Editors not listed in edits keep the default tag names from the empty load.
struct ExportCase
{
    const char* name;
    QStringList templates; // switch, trans, wire
    QList<QPair<int, QStringList>> edits; // editor, values of its line edits
    QList<MonitoringDevice> devices;
    QStringList modules;
    QString json; // the document as PyYAML reads it
};

TEST(GlimraConfigExport, MonitoringListsAndModules)
{
    // Has no Damage entry, so Q1 gets damage -1, while Q2 has just that tag and gets 4 there and
    // -1 in the other four members.
    const QMap<QString, int> switchTags = {{"Alarm", 11}, {"Warning", 12}, {"State", 13}, {"Health", 15}};
    // Templates match exactly, so "sw" is not taken for "SW". An editor without devices and a page
    // without checked modules give null, not an empty list. In the second case T1 is listed under
    // both trans and wire, since both name TR. Under trans its Alarm tag is not used, because that
    // editor asks for AlarmPower; under wire the emptied warning edit asks for a tag named "",
    // which T1 lacks, so it gets -1.
    const QList<ExportCase> cases = {
        {"matching template, missing tags",
         {"SW", "TR", "none"},
         {},
         {{"SW", "Q1", switchTags},
          {"TR", "T1", {{"AlarmPower", 21}, {"Voltage", 25}, {"Temperature", 27}}},
          {"sw", "case differs", switchTags},
          {"SW", "Q2", {{"Damage", 4}}}},
         {"currentTI", "journal"},
         "{\"monitoring\":{"
         "\"switch\":[{\"title\":\"Q1\",\"alarm\":11,\"warning\":12,\"state\":13,\"damage\":-1,\"health\":15},"
         "{\"title\":\"Q2\",\"alarm\":-1,\"warning\":-1,\"state\":-1,\"damage\":4,\"health\":-1}],"
         "\"trans\":[{\"title\":\"T1\",\"alarmP\":21,\"warningP\":-1,\"alarmV\":-1,\"warningV\":-1,"
         "\"voltage\":25,\"power\":-1,\"temp\":27}],"
         "\"wire\":null},"
         "\"enabledModules\":[\"currentTI\",\"journal\"]}"},
        {"empty template matches devices without one",
         {"", "TR", "TR"},
         {{2, {"Alarm", "", "Voltage"}}},
         {{"", "no template", {{"Alarm", 1}, {"", 2}}},
          {"TR", "T1", {{"Alarm", 3}, {"Voltage", 4}}},
          {"", "second", {}}},
         {},
         "{\"monitoring\":{"
         "\"switch\":[{\"title\":\"no template\",\"alarm\":1,\"warning\":-1,\"state\":-1,\"damage\":-1,\"health\":-1},"
         "{\"title\":\"second\",\"alarm\":-1,\"warning\":-1,\"state\":-1,\"damage\":-1,\"health\":-1}],"
         "\"trans\":[{\"title\":\"T1\",\"alarmP\":-1,\"warningP\":-1,\"alarmV\":-1,\"warningV\":-1,"
         "\"voltage\":4,\"power\":-1,\"temp\":-1}],"
         "\"wire\":[{\"title\":\"T1\",\"alarm\":3,\"warning\":-1,\"voltage\":4}]},"
         "\"enabledModules\":null}"},
        {"no devices, every module",
         {"SW", "TR", "WR"},
         {},
         {},
         ModuleKeys,
         "{\"monitoring\":{\"switch\":null,\"trans\":null,\"wire\":null},"
         "\"enabledModules\":[\"currentTI\",\"currentTS\",\"currentMessage\",\"logMessage\","
         "\"archiveMessage\",\"archiveTI\",\"archiveTS\",\"graph\",\"slice\",\"reports\",\"integral\","
         "\"oscDB\",\"oscREF\",\"monitoring\",\"journal\"]}"},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        GlimraConfig page;
        // Loading the empty node puts the default tag names into the edits. Without it the lookups
        // would use empty names.
        page.loadFromTree(ExtQVariant::sharedEmpty());
        for (int e = 0; e < 3; ++e)
            page.monitoringWidgets[e]->templateEdit->setText(c.templates[e]);
        for (const auto& edit : c.edits) {
            for (int i = 0; i < edit.second.size(); ++i)
                page.monitoringWidgets[edit.first]->edits[i]->setText(edit.second[i]);
        }
        checkModules(page, c.modules);
        ExtQVariant doc;
        page.exportToTree(doc, c.devices);
        // Comparing the text and not a parsed tree makes the order of members and list entries
        // part of the check.
        EXPECT_EQ(pyYamlJson(doc), c.json);
    }
}

TEST(GlimraConfigExport, ExtendsTheDocumentAndTakesTheEditsAtCallTime)
{
    GlimraConfig page;
    ExtQVariant doc;
    // A member already in the document must survive the export and stay ahead of the new ones.
    doc["messages"] = ExtQVariant(5);
    // Never loaded: the parameter edits are empty, so an empty tag name is looked up.
    page.monitoringWidgets[2]->templateEdit->setText("W");
    // With all three wire edits empty, alarm, warning and voltage each find the tag named "" and
    // get 9. The Alarm tag with number 1 is not used, because the default names in the records are
    // not consulted.
    page.exportToTree(doc, {{"W", "line", {{"", 9}, {"Alarm", 1}}}});
    EXPECT_EQ(doc.keys(), QStringList({"messages", "monitoring", "enabledModules"}));
    EXPECT_EQ(pyYamlJson(doc),
              "{\"messages\":5,\"monitoring\":{\"switch\":null,\"trans\":null,"
              "\"wire\":[{\"title\":\"line\",\"alarm\":9,\"warning\":9,\"voltage\":9}]},"
              "\"enabledModules\":null}");
    // After the export the widget's stored template agrees with its edit, although no load or save
    // took place.
    EXPECT_EQ(page.monitoringWidgets[2]->templateText, "W");
}

TEST(GlimraConfigPage, EditedOnUserEditsOnly)
{
    GlimraConfig page;
    page.resize(600, 800);
    page.show();
    // Focus and simulated input need the page on screen, so the test ends here if the window does
    // not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy edited(&page, &GlimraConfig::edited);

    // From here to the count below the page is changed by code or just read: a load, setText,
    // setChecked, a save and an export. None of these may emit edited.
    page.loadFromTree(parseYaml("switch: {_template: SW, alarm: X}\r\nenabledModules: {graph: true}\r\n"));
    page.monitoringWidgets[1]->edits[2]->setText("set by code");
    page.modules->checkBoxes[0]->setChecked(true);
    ExtQVariant project, doc;
    page.saveToTree(project);
    page.exportToTree(doc, {});
    EXPECT_EQ(edited.count(), 0);

    // One user gesture that has to give exactly one signal. The lambdas hold page by reference and
    // run while it is still alive.
    struct Action
    {
        const char* name;
        std::function<void()> run;
    };
    const QList<Action> actions = {
        {"template typed", [&] { QTest::keyClicks(page.monitoringWidgets[0]->templateEdit, "x"); }},
        {"parameter typed", [&] { QTest::keyClicks(page.monitoringWidgets[2]->edits[1], "y"); }},
        {"parameter erased", [&] {
             QLineEdit* edit = page.monitoringWidgets[1]->edits[0];
             edit->setFocus();
             // The load gave no trans node, so this edit shows AlarmPower. Backspace needs the
             // cursor behind a character, as a key press that changes no text would not count as
             // an edit.
             edit->end(false);
             QTest::keyClick(edit, Qt::Key_Backspace);
         }},
        {"module clicked", [&] {
             // On the indicator: the box spans the page, its label does not.
             QCheckBox* box = page.modules->checkBoxes[7];
             QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
         }},
        {"module by keyboard", [&] { QTest::keyClick(page.modules->checkBoxes[14], Qt::Key_Space); }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        // Drops earlier signals, so that each action is counted alone.
        edited.clear();
        action.run();
        EXPECT_EQ(edited.count(), 1);
    }
    EXPECT_FALSE(page.modules->checkBoxes[7]->isChecked()); // was on from the load
    EXPECT_TRUE(page.modules->checkBoxes[14]->isChecked());
}

} // namespace
