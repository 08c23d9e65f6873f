/*
 * Tests the editor of one client, which joins a name, an ini text and a parameter model shown in a
 * view. The parameter definition is compared with a fixed table, then clients are loaded from a
 * tree node and saved back, or take their ini text from chosen groups of a settings file. The last
 * test separates user edits, which must emit the edited signal, from fills by the program, which
 * must not. Each test builds its own clients, so the tests share only the constant table and the
 * small helpers.
 */
#include <ClientInfo.h>

#include <ExtQVariant.h>
#include <ParamsView.h>
#include <definitions/TreeItemConfig.h>
#include <params/ParamsModel.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <functional>

namespace {

// One expected parameter. Defaults are kept as text because the test compares them through
// toString(), so a bool is written "true" and a number "50".
struct ParamCase
{
    const char* id;
    const char* type;
    const char* group;
    const char* defaultValue;
    // The test turns a maximum that is not set into 0 before comparing, so a real maximum of 0
    // could not be told from none.
    double max; // 0: none
    const char* title;
};

// The order counts: entries are compared with the definition by position. The four of the unnamed
// group come first and the seven of Timeouts follow, which the row numbers used in the edit test
// also rely on.
const ParamCase kParams[] = {
    {"ServerName", "string", "", "", 0, "ServerName"},
    {"Name", "string", "", "", 0, "Описание"},
    {"ExeName", "string", "", "", 0, "ExeName"},
    {"AutoLoad", "bool", "", "true", 0, "Автозагрузка"},
    {"LockedTimeOut", "int", "Timeouts", "50", 30000, "LockedTimeOut"},
    {"ReadedTimeOut", "int", "Timeouts", "500", 30000, "Таймаут чтения"},
    {"TimeOut", "int", "Timeouts", "100", 30000, "Таймаут записи"},
    {"SleepTime", "int", "Timeouts", "200", 30000, "Время задержки"},
    {"MinRefreshTime", "int", "Timeouts", "500", 30000, "Мин. обновление"},
    {"MaxRefreshTime", "int", "Timeouts", "4000", 30000, "Макс. обновление"},
    {"RefreshTime", "int", "Timeouts", "1000", 30000, "Среднее обновление"},
};

// Some titles are Cyrillic, so the bytes of the literals are decoded as UTF-8 explicitly.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(ClientInfoDefinition, ElevenParametersInOrderWithTheirDefaults)
{
    ClientInfo client(QStringLiteral("c"));
    const TreeItemConfig* definition = client.paramsModel()->definition();
    ASSERT_NE(definition, nullptr);
    // Has to stop the test on a mismatch, because the loop runs over the definition and would read
    // past the end of kParams if the definition were longer.
    ASSERT_EQ(definition->fields.size(), int(std::size(kParams)));
    for (int i = 0; i < definition->fields.size(); ++i) {
        const TreeItemConfigField& field = definition->fields.at(i);
        const ParamCase& expected = kParams[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(field.id, text(expected.id));
        EXPECT_EQ(field.type, text(expected.type));
        EXPECT_EQ(field.group, text(expected.group));
        EXPECT_EQ(field.defaultValue.toString(), text(expected.defaultValue));
        EXPECT_EQ(field.max.isValid() ? field.max.toDouble() : 0.0, expected.max);
        EXPECT_EQ(field.title, text(expected.title));
        // A new client holds every default.
        EXPECT_EQ(client.paramsModel()->value(field.id).toString(), text(expected.defaultValue));
    }
}

TEST(ClientInfoDefinition, GroupsAreTheEmptyNameAndTimeouts)
{
    ClientInfo client(QStringLiteral("c"));
    const ExtQVariant params = client.paramsModel()->exportToVariant(true);
    // The unnamed group is a real key, the empty string, and comes before Timeouts.
    EXPECT_EQ(params.writtenKeys(), (QStringList{QString(), QStringLiteral("Timeouts")}));
    EXPECT_EQ(params.value(QString()).writtenKeys(),
              (QStringList{QStringLiteral("ServerName"), QStringLiteral("Name"), QStringLiteral("ExeName"),
                           QStringLiteral("AutoLoad")}));
    EXPECT_EQ(params.value(QStringLiteral("Timeouts")).writtenKeys().size(), 7);

    // Every group shows open.
    const ParamsView* view = client.findChild<ParamsView*>();
    ASSERT_NE(view, nullptr);
    // Top-level rows of the model are groups, so eleven parameters give two rows here.
    ASSERT_EQ(client.paramsModel()->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(view->isExpanded(client.paramsModel()->index(row, 0)));
}

namespace {

// Builds the node of one client as a project holds it. Params that are not a map and an invalid
// iniText leave their member out altogether, while an empty but valid string still writes "text",
// so a test can tell absent from empty.
ExtQVariant entry(const QString& name, const ExtQVariant& params, const QVariant& iniText)
{
    ExtQVariant node;
    node[QStringLiteral("name")] = name;
    if (params.kind == ExtQVariant::Map)
        node[QStringLiteral("params")] = params;
    if (iniText.isValid())
        node[QStringLiteral("text")] = iniText.toString();
    return node;
}

} // namespace

TEST(ClientInfoTree, EntryLoadsAndSavesInKeyOrder)
{
    ExtQVariant params;
    // Indexing a missing key creates it, so the nested map of the unnamed group comes into being
    // with this assignment.
    params[QString()][QStringLiteral("ServerName")] = QStringLiteral("Srv");
    params[QString()][QStringLiteral("AutoLoad")] = false;
    params[QStringLiteral("Timeouts")][QStringLiteral("LockedTimeOut")] = 70;
    // A member of no group of the definition is not taken.
    params[QStringLiteral("Other")][QStringLiteral("x")] = 1;

    // The name given here differs from the one in the entry, which shows that loading replaces it.
    ClientInfo client(QStringLiteral("old"));
    client.loadFromTree(entry(QStringLiteral("Iec104_clnt"), params, QStringLiteral("[main]\nA=1\n")));

    EXPECT_EQ(client.name(), QStringLiteral("Iec104_clnt"));
    EXPECT_EQ(client.iniText(), QStringLiteral("[main]\nA=1\n"));
    const ParamsModel* model = client.paramsModel();
    EXPECT_EQ(model->value(QStringLiteral("ServerName")).toString(), QStringLiteral("Srv"));
    EXPECT_FALSE(model->value(QStringLiteral("AutoLoad")).toBool());
    EXPECT_EQ(model->value(QStringLiteral("LockedTimeOut")).toInt(), 70);
    // Absent parameters take their defaults.
    EXPECT_EQ(model->value(QStringLiteral("RefreshTime")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(model->value(QStringLiteral("Name")).toString(), QString());

    ExtQVariant saved;
    // The node is not empty before saving; the key list below has no "stale", so saveToTree must
    // replace the old content and not merge into it.
    saved[QStringLiteral("stale")] = 1;
    client.saveToTree(saved);
    EXPECT_EQ(saved.kind, int(ExtQVariant::Map));
    EXPECT_EQ(saved.writtenKeys(), (QStringList{QStringLiteral("name"), QStringLiteral("params"),
                                                QStringLiteral("text")}));
    EXPECT_EQ(saved.value(QStringLiteral("name")).scalarText(), QStringLiteral("Iec104_clnt"));
    EXPECT_EQ(saved.value(QStringLiteral("text")).scalarText(), QStringLiteral("[main]\nA=1\n"));
    EXPECT_EQ(saved.value(QStringLiteral("params")), model->exportToVariant(true));

    // What it saved loads to the same client.
    ClientInfo again(QStringLiteral("x"));
    again.loadFromTree(saved);
    // The two saved trees are compared instead of the clients, which covers name, parameters and
    // text in one step.
    ExtQVariant resaved;
    again.saveToTree(resaved);
    EXPECT_EQ(resaved, saved);
}

TEST(ClientInfoTree, AbsentMembersReadEmpty)
{
    struct Case
    {
        const char* label;
        ExtQVariant entry;
    };
    ExtQVariant onlyName;
    onlyName[QStringLiteral("name")] = QStringLiteral("Panvis");
    // Shapes a hand-edited project may hold: nothing of them is taken.
    ExtQVariant odd;
    // Each member gets the wrong kind: the name becomes a list, the params a plain string and the
    // text a map.
    odd[QStringLiteral("name")].append(ExtQVariant(QStringLiteral("Panvis")));
    odd[QStringLiteral("params")] = QStringLiteral("TimeOut");
    odd[QStringLiteral("text")][QStringLiteral("a")] = 1;
    ExtQVariant listGroups;
    // Here params is a map as expected, but its groups are not: Timeouts is a list and the unnamed
    // group a number.
    listGroups[QStringLiteral("params")][QStringLiteral("Timeouts")].append(ExtQVariant(5));
    listGroups[QStringLiteral("params")][QString()] = 5;
    const Case cases[] = {
        {"no text, no params", onlyName},
        {"not a map", ExtQVariant(QStringLiteral("Panvis"))},
        {"empty node", ExtQVariant()},
        {"members of other kinds", odd},
        {"groups that are no maps", listGroups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClientInfo client(QStringLiteral("Glimra"));
        // Text and TimeOut start with values that differ from the expected ones. Without them a
        // load that did nothing would pass, since a new client already holds TimeOut 100.
        client.setIniText(QStringLiteral("template text"));
        client.paramsModel()->setValue(QStringLiteral("TimeOut"), 5);
        client.loadFromTree(c.entry);
        EXPECT_EQ(client.iniText(), QString());
        EXPECT_EQ(client.paramsModel()->value(QStringLiteral("TimeOut")).toString(), QStringLiteral("100"));
        // The name is replaced in every case too, by whatever scalarText() makes of the member, so
        // "Glimra" does not survive an entry without a name.
        EXPECT_EQ(client.name(), c.entry.value(QStringLiteral("name")).scalarText());
    }
}

TEST(ClientInfoSettings, NamedGroupsOnlyInListOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Iec104_clnt.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The keys of main are out of alphabetical order and the lines end in CRLF. The text expected
    // below has sorted keys and bare LF, so it is put together from the parsed settings and not
    // copied. QSettings reads List=1,2,3 as a list of strings, which has to be joined with commas
    // again.
    file.write("[IPList]\r\n192.0.2.7=1\r\n\r\n"
               "[main]\r\nTimeOut=100\r\nConnectTimeOut=1000\r\nList=1,2,3\r\n\r\n"
               "[Other]\r\nx=1\r\n\r\n"
               "[Empty]\r\n");
    // Closing flushes the buffered bytes, so QSettings finds the complete file.
    file.close();
    QSettings settings(path, QSettings::IniFormat);

    struct Case
    {
        QStringList sections;
        QString text;
    };
    // In the first case main comes before IPList, although the file has them the other way round;
    // Missing adds nothing, not even a blank line, and the one blank line stands between the two
    // groups.
    const Case cases[] = {
        {{QStringLiteral("main"), QStringLiteral("Missing"), QStringLiteral("IPList")},
         QStringLiteral("[main]\nConnectTimeOut=1000\nList=1,2,3\nTimeOut=100\n\n[IPList]\n192.0.2.7=1\n")},
        {{QStringLiteral("IPList")}, QStringLiteral("[IPList]\n192.0.2.7=1\n")},
        {{QStringLiteral("Missing")}, QString()},
        {{}, QString()},
        // Group names are compared as written.
        {{QStringLiteral("MAIN")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections.join(QLatin1Char(',')).toStdString());
        ClientInfo client(QStringLiteral("Iec104_clnt"));
        // Old text that must disappear even where no group matches and the result is empty.
        client.setIniText(QStringLiteral("replaced"));
        client.loadFromSettings(settings, c.sections);
        EXPECT_EQ(client.iniText(), c.text);
    }
}

TEST(ClientInfoEdited, UserEditsSignalProgramFillsDoNot)
{
    struct Case
    {
        const char* label;
        std::function<void(ClientInfo&)> act;
        bool signalled;
        // Optional step that brings the client into a state where the action has something to
        // change; clearing, for example, needs a parameter away from its default.
        std::function<void(ClientInfo&)> prepare = nullptr;
    };
    const Case cases[] = {
        {"parameter edited in the view",
         [](ClientInfo& c) {
             // Row 1 at the top is Timeouts, its row 0 is LockedTimeOut, and column 1 holds the
             // value.
             ParamsModel* m = c.paramsModel();
             m->setData(m->index(0, 1, m->index(1, 0)), 77, Qt::EditRole);
         },
         true},
        {"ini text typed",
         [](ClientInfo& c) { QTest::keyClicks(c.findChild<QTextEdit*>(), QStringLiteral("x=1")); }, true},
        {"parameters cleared from the context menu",
         [](ClientInfo& c) { c.findChild<ParamsView*>()->clearAll(); }, true,
         [](ClientInfo& c) { c.paramsModel()->setValue(QStringLiteral("TimeOut"), 5); }},
        {"loadFromTree",
         [](ClientInfo& c) { c.loadFromTree(entry(QStringLiteral("n"), ExtQVariant(), QStringLiteral("t"))); },
         false},
        {"setIniText", [](ClientInfo& c) { c.setIniText(QStringLiteral("a=1")); }, false},
        {"loadFromSettings",
         [](ClientInfo& c) {
             // A file that does not exist gives settings without groups, so this fill empties the
             // text.
             QSettings settings(QStringLiteral("/nonexistent/none.ini"), QSettings::IniFormat);
             c.loadFromSettings(settings, {QStringLiteral("main")});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClientInfo client(QStringLiteral("c"));
        // Gives the fills a text to change: loadFromSettings turns "before" into an empty text,
        // which would signal if program changes were not held back.
        client.setIniText(QStringLiteral("before"));
        if (c.prepare)
            c.prepare(client);
        // Attached after the preparation, so that signals from the set-up are not counted.
        QSignalSpy spy(&client, &ClientInfo::edited);
        c.act(client);
        // Only whether a signal came is compared, not how many, as typing three characters may
        // send several.
        EXPECT_EQ(!spy.isEmpty(), c.signalled);
    }
}
