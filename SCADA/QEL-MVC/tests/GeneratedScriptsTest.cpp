/*
 * Checks how the soft-tag expressions of a device become one generated program: its text, its
 * status lines, its declarations and the record handed back. A fixture test builds a YAML project
 * as text, loads it, refreshes the controller's device lists and only then asks for the script,
 * while a fake compiler keeps what it was told to check and compile. The compiler and the list of
 * reported messages live as long as the test, so loops that generate several times first clear the
 * parts they compare. The tests at the end call the text rules and the record defaults directly,
 * without a project.
 */
#include "GeneratedScriptsTestSupport.h"

#include <export/GeneratedScripts.h>
#include <export/GeneratedScriptsCompiler.h>
#include <scripts/ScriptHolder.h>
#include <tables/DeviceTable.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;

// Soft rows of d1 (name, expression); b, c and value are master rows, off is
// switched off.
QByteArray projectText(const QList<QPair<QByteArray, QByteArray>>& softRows, bool offRow = false)
{
    // Names go into the YAML bare and expressions in double quotes: {"a", "b*2"} gives - [true, a,
    // float64, "b*2"]. A name that needs quotes must bring its own, and an expression must not
    // hold a double quote. The leading blanks place the row under "rows:" and must match the text
    // below.
    QByteArray soft;
    for (const auto& row : softRows)
        soft += "                      - [true, " + row.first + ", float64, \"" + row.second + "\"]\n";
    // With no rows the key still needs a value: an explicit empty list keeps "rows" a list, where
    // a bare key would read as null.
    if (soft.isEmpty())
        soft = "                      []\n";
    return "configuration:\n"
           "  children:\n"
           "    - id: plc1\n"
           "      plc: plc\n"
           "      children:\n"
           "        - id: genexpr_m\n"
           "          protocol: genexpr_m\n"
           "          children:\n"
           "            - id: i1\n"
           "              protocol: genexpr_m\n"
           "              children:\n"
           "                - id: d1\n"
           "                  protocol: genexpr_m\n"
           "                  \"table-master\":\n"
           "                    cols: [_use, name, datatype]\n"
           "                    rows:\n"
           "                      - [true, b, float64]\n"
           "                      - [true, c, float64]\n"
           "                      - [true, value, float64]\n"
           "                      - [true, status, float64]\n"
           "                      - [true, tags, float64]\n"
           + QByteArray(offRow ? "                      - [false, off, float64]\n" : "")
           + "                  \"table-soft\":\n"
             "                    cols: [_use, name, datatype, expression]\n"
             "                    rows:\n"
           + soft;
}

// Tied to the ids projectText() writes: changing plc1, genexpr_m, i1 or d1 there breaks the lookup
// in device() as well as the expected module names and messages.
class GeneratedScriptsTest : public GeneratedScriptsFixture
{
protected:
    ConfigurationItem* device() const { return item(QStringLiteral("/plc1/genexpr_m/i1/d1")); }

    // Loads the project and builds the generated script of d1.
    bool generate(const QByteArray& text, QList<RuntimeScript>& scripts)
    {
        // EXPECT and not ASSERT, because a fatal gtest assertion can stand only in a function
        // returning void. A failed load is therefore recorded and the function runs on.
        EXPECT_TRUE(load(text)) << description.toStdString();
        model->refreshAllDeviceLists(item(QStringLiteral("/plc1")));
        // The last argument is false for this protocol's device; the softPLC_s device in
        // SlaveTableGivesTheInputs is generated with true.
        return GeneratedScripts(manager).createGeneratedScript(device(), scripts, false);
    }

    // Gives "name:access" for each row in table order, so that one comparison covers names, order
    // and access. In {"a:2", "b:0"} the program assigns a and reads b.
    static QStringList declarationRows(const RuntimeScript& record)
    {
        QStringList out;
        for (const DeviceTableRowPtr& row : record.declarations->rows())
            out << row->value(RuntimeScript::Name).scalarText() + QLatin1Char(':')
                       + row->value(RuntimeScript::ReadWrite).scalarText();
        return out;
    }
};

TEST_F(GeneratedScriptsTest, ExampleProgramByteForByte)
{
    QList<RuntimeScript> scripts;
    ASSERT_TRUE(generate(projectText({{"a", "b*2"}}), scripts));
    ASSERT_EQ(compiler->programs.size(), 1);
    // The comparison covers blanks too: one follows the program name, the value line has none
    // around ":=" and the status line has one on either side.
    EXPECT_EQ(compiler->programs.first().text.toStdString(),
              "PROGRAM _a111 \ntags.a.value:=tags.b.value*2;\ntags.a.status := tags.b.status;\nEND_PROGRAM");
    ASSERT_EQ(scripts.size(), 1);
    const RuntimeScript& record = scripts.first();
    // The master row c is missing because the expression reads b alone: the record declares the
    // assigned tag and then the inputs in use, not the whole device.
    EXPECT_EQ(declarationRows(record), QStringList({"a:2", "b:0"}));
    EXPECT_EQ(record.declarations->row(0)->value(RuntimeScript::Type).scalar.toInt(), 6);
    EXPECT_FALSE(record.declarations->row(0)->value(RuntimeScript::Ids).itemList.isEmpty());
    EXPECT_EQ(record.interrogation, 100);
    EXPECT_EQ(record.scriptData, QStringLiteral("xxxxChangeToDOFxxxx"));
    EXPECT_TRUE(record.scriptId.isEmpty());
    EXPECT_EQ(record.columnHints, QList<int>({4, 4, 6, 4, 8, 4, 6, 6}));
    // The generated module never takes the device script's name.
    EXPECT_EQ(record.logName, QStringLiteral("plc1genexpr_mi1d1_gen"));
    // The name is the device path without its slashes plus "_gen", so /plc1/genexpr_m/i1/d1 gives
    // plc1genexpr_mi1d1_gen. The compiler receives it as the script id, although the record's own
    // scriptId stays empty.
    EXPECT_EQ(compiler->programs.first().scriptId, record.logName);
    EXPECT_EQ(compiler->programs.first().optionWord, 0x100004);
    EXPECT_EQ(compiler->programs.first().projectFolder, manager->projectPath());
    EXPECT_TRUE(compiler->programs.first().hasTarget);
    const ExtQVariant& declared = compiler->programs.first().declarations;
    // The order is part of the check: the type __typeTags is written before tags, the variable
    // that refers to it.
    EXPECT_EQ(declared.writtenKeys(), QStringList({"types", "__typeTags", "tags"}));
    EXPECT_EQ(declared.value("tags").value("tags").scalarText(), QStringLiteral("__typeTags"));
    EXPECT_EQ(declared.value("tags").value("channels").scalarText(), QStringLiteral("__typeChannels"));
    EXPECT_TRUE(declared.value("__typeTags").contains(QStringLiteral("a")));
}

// Replaced text is never matched again, whatever the tags are called.
TEST_F(GeneratedScriptsTest, StatementsAndStatusLines)
{
    // The status line joins the statuses of the inputs with AND and leaves out the assigned tag
    // itself, so "x+1" on x and the plain number "1,5" both end in true. A decimal comma becomes a
    // point, while the comma between the arguments of max(b,c) stays. Names match in either case:
    // B finds the tag b, and PI is written as pi.
    const struct
    {
        const char* name;
        const char* expression;
        const char* body;
    } cases[] = {
        {"x", "value+1", "tags.x.value:=tags.value.value+1;\ntags.x.status := tags.value.status;\n"},
        {"x", "status*tags", "tags.x.value:=tags.status.value*tags.tags.value;\n"
                             "tags.x.status := tags.status.status AND tags.tags.status;\n"},
        {"value", "b", "tags.value.value:=tags.b.value;\ntags.value.status := tags.b.status;\n"},
        {"x", "1,5", "tags.x.value:=1.5;\ntags.x.status := true;\n"},
        {"x", "max(b,c)", "tags.x.value:=max(tags.b.value,tags.c.value);\n"
                          "tags.x.status := tags.b.status AND tags.c.status;\n"},
        {"x", "x+1", "tags.x.value:=tags.x.value+1;\ntags.x.status := true;\n"},
        {"x", "B*PI", "tags.x.value:=tags.b.value*pi;\ntags.x.status := tags.b.status;\n"},
        {"1st value", "c", "tags._1st_value.value:=tags.c.value;\ntags._1st_value.status := tags.c.status;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // The fake compiler adds to its list on each run; without this the size check below would
        // fail from the second case on.
        compiler->programs.clear();
        QList<RuntimeScript> scripts;
        ASSERT_TRUE(generate(projectText({{c.name, c.expression}}), scripts));
        ASSERT_EQ(compiler->programs.size(), 1);
        EXPECT_EQ(compiler->programs.first().text.toStdString(),
                  "PROGRAM _a111 \n" + std::string(c.body) + "END_PROGRAM");
    }
}

// A soft-controller device reads the tags its slave table binds.
TEST_F(GeneratedScriptsTest, SlaveTableGivesTheInputs)
{
    // The appended text continues the children of plc1: its indentation of eight blanks closes the
    // soft table of d1 and puts softPLC_s beside genexpr_m. It works only as long as projectText()
    // ends inside that deeper block.
    QByteArray text = projectText({{"a", "b"}});
    text += "        - id: softPLC_s\n"
            "          protocol: softPLC_s\n"
            "          children:\n"
            "            - id: i1\n"
            "              protocol: softPLC_s\n"
            "              children:\n"
            "                - id: s1\n"
            "                  protocol: softPLC_s\n"
            "                  \"table-slave\":\n"
            "                    cols: [_use, name, device_id, tag_id]\n"
            "                    rows:\n"
            "                      - [true, bb, \"/plc1/genexpr_m/i1/d1\", b]\n"
            "                      - [true, cc, \"/plc1/genexpr_m/i1/d1\", c]\n"
            "                  \"table-soft\":\n"
            "                    cols: [_use, name, datatype, expression]\n"
            "                    rows:\n"
            "                      - [true, s, float64, \"bb+1\"]\n";
    ASSERT_TRUE(load(text)) << description.toStdString();
    model->refreshAllDeviceLists(item(QStringLiteral("/plc1")));
    ConfigurationItem* s1 = item(QStringLiteral("/plc1/softPLC_s/i1/s1"));
    ASSERT_TRUE(s1);
    QList<RuntimeScript> scripts;
    ASSERT_TRUE(GeneratedScripts(manager).createGeneratedScript(s1, scripts, true));
    ASSERT_EQ(compiler->programs.size(), 1);
    EXPECT_EQ(compiler->programs.first().text.toStdString(),
              "PROGRAM _a111 \ntags.s.value:=tags.bb.value+1;\ntags.s.status := tags.bb.status;\nEND_PROGRAM");
    ASSERT_EQ(scripts.size(), 1);
    // The slave row cc is bound but not read by "bb+1", so the record leaves it out.
    EXPECT_EQ(declarationRows(scripts.first()), QStringList({"s:2", "bb:0"}));
    const ExtQVariant& fields = compiler->programs.first().declarations.value("__typeTags");
    const ExtQVariant& bb = fields.value(QStringLiteral("bb"));
    EXPECT_EQ(bb.writtenKeys(), QStringList({"id", "type", "rowIds"}));
    // The slave row states no datatype; float64 is that of b in d1, the tag it binds.
    EXPECT_EQ(bb.value("type").scalarText(), QStringLiteral("TTag_float64"));
    EXPECT_FALSE(bb.value("rowIds").itemList.isEmpty());
    // The types handed to the compiler reach further than the record's rows: cc is described here
    // although the expression does not use it.
    EXPECT_TRUE(fields.contains(QStringLiteral("cc")));
}

// Having nothing to generate is a success: the result is true, with no record and no call of the
// compiler. The cases are no soft row, an empty expression, an expression reading the switched-off
// row, and a name of blanks, which carries its own quotes because projectText() writes names bare.
TEST_F(GeneratedScriptsTest, NothingToGenerate)
{
    const QList<QPair<QByteArray, QByteArray>> cases[] = {
        {},
        {{"a", ""}},
        {{"a", "off+1"}},
        {{"\"  \"", "b"}},
    };
    for (const auto& rows : cases) {
        compiler->programs.clear();
        QList<RuntimeScript> scripts;
        EXPECT_TRUE(generate(projectText(rows, true), scripts));
        EXPECT_TRUE(scripts.isEmpty());
        EXPECT_TRUE(compiler->programs.isEmpty());
    }
}

// One bad row fails the whole device: a:=b passes its check, yet nothing is compiled and no record
// is returned. The check sees the plain statement, before tag names are replaced, and the fake
// refuses "x:=0; x:=1" for its semicolon.
TEST_F(GeneratedScriptsTest, ExpressionOtherThanOneAssignmentFails)
{
    QList<RuntimeScript> scripts;
    EXPECT_FALSE(generate(projectText({{"a", "b"}, {"x", "0; x:=1"}}), scripts));
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_TRUE(compiler->programs.isEmpty());
    EXPECT_EQ(compiler->checked, QStringList({"a:=b", "x:=0; x:=1"}));
    ASSERT_EQ(reportedMessages.size(), 1);
    EXPECT_EQ(reportedMessages.first().text.toStdString(),
              "Script error invalid expression: 0; x:=1 in: /plc1/genexpr_m/i1/d1");
    EXPECT_EQ(reportedMessages.first().severity, 3);
}

// The limit is tried on both sides: ten errors give ten messages, and the eleventh is replaced by
// a single line saying there are too many. A compiler that fails without any message still yields
// one script error, so a failure is not silent.
TEST_F(GeneratedScriptsTest, CompileFailureReportsTenMessagesThenOne)
{
    const struct
    {
        int errors;
        int scriptErrors;
        bool tooMany;
    } cases[] = {{1, 1, false}, {10, 10, false}, {11, 10, true}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors);
        reportedMessages.clear();
        compiler->fail = true;
        compiler->errors.clear();
        for (int i = 0; i < c.errors; ++i)
            compiler->errors << QStringLiteral("e%1").arg(i);
        QList<RuntimeScript> scripts;
        EXPECT_FALSE(generate(projectText({{"a", "b*2"}}), scripts));
        EXPECT_TRUE(scripts.isEmpty());
        int scriptErrors = 0;
        int tooMany = 0;
        for (const ReportedMessage& m : qAsConst(reportedMessages)) {
            EXPECT_EQ(m.severity, 3);
            // The closing line begins with "Script too many", so it does not match this prefix and
            // the two counters stay apart.
            if (m.text.startsWith(QLatin1String("Script error ")))
                ++scriptErrors;
            if (m.text == QLatin1String("Script too many errors in: /plc1/genexpr_m/i1/d1"))
                ++tooMany;
        }
        EXPECT_EQ(scriptErrors, c.scriptErrors);
        EXPECT_EQ(tooMany, c.tooMany ? 1 : 0);
        // Without messages from the compiler there is no e0 to look for; the wording of the single
        // line is left open.
        if (c.errors > 0) {
            EXPECT_EQ(reportedMessages.first().text, QStringLiteral("Script error e0 in: /plc1/genexpr_m/i1/d1"));
        }
    }
}

TEST_F(GeneratedScriptsTest, WithoutCompilerTheScriptFails)
{
    // Takes out the fake that SetUp() installed. Nothing has to be put back, since SetUp()
    // installs a new one for the next test.
    GeneratedScriptsCompiler::install(nullptr);
    QList<RuntimeScript> scripts;
    EXPECT_FALSE(generate(projectText({{"a", "b*2"}}), scripts));
    EXPECT_TRUE(scripts.isEmpty());
    ASSERT_FALSE(reportedMessages.isEmpty());
    EXPECT_EQ(reportedMessages.first().severity, 3);
}

TEST_F(GeneratedScriptsTest, DeviceScriptRecord)
{
    ASSERT_TRUE(load(projectText({{"a", ""}})));
    model->refreshAllDeviceLists(item(QStringLiteral("/plc1")));
    ConfigurationItem* d1 = device();
    ASSERT_TRUE(d1->script());
    GeneratedScripts scripts(manager);

    QList<RuntimeScript> out;
    // Text of blanks and line breaks counts as no script: success, and out stays empty for the
    // size check after the next call.
    d1->script()->storeText(QStringLiteral("  \n "));
    EXPECT_TRUE(scripts.createDeviceScript(d1, out));
    EXPECT_TRUE(out.isEmpty());

    d1->script()->storeText(QStringLiteral("PROGRAM p\nEND_PROGRAM"));
    EXPECT_TRUE(scripts.createDeviceScript(d1, out));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.first().logName, QStringLiteral("plc1genexpr_mi1d1"));
    EXPECT_EQ(out.first().scriptData, QStringLiteral("xxxxChangeToDOFxxxx"));
    EXPECT_EQ(out.first().interrogation, 250); // poll_timeout
    // Unlike the generated record, the device's own script gets every switched-on row: first the
    // soft tag a as writable, even with an empty expression, then the master rows as inputs.
    EXPECT_EQ(declarationRows(out.first()), QStringList({"a:2", "b:0", "c:0", "value:0", "status:0", "tags:0"}));
}

TEST_F(GeneratedScriptsTest, TwoRecordsWithOneModuleFail)
{
    QList<RuntimeScript> scripts;
    RuntimeScript first;
    first.logName = QStringLiteral("plc1d1_gen");
    RuntimeScript second;
    second.logName = QStringLiteral("plc1d1");
    RuntimeScript unnamed;
    // These four pass together: names differing only in "_gen" are distinct, and two records
    // without any name do not clash with each other.
    scripts << first << second << unnamed << unnamed;
    GeneratedScripts check(manager);
    EXPECT_TRUE(check.checkScriptIdentifiers(scripts));
    EXPECT_TRUE(reportedMessages.isEmpty());

    RuntimeScript clash;
    // The clash runs across fields: this scriptId equals the logName of the first record, whose
    // own scriptId is empty. The different logName set here does not prevent it.
    clash.scriptId = QStringLiteral("plc1d1_gen");
    clash.logName = QStringLiteral("other");
    scripts << clash;
    EXPECT_FALSE(check.checkScriptIdentifiers(scripts));
    ASSERT_EQ(reportedMessages.size(), 1);
    EXPECT_EQ(reportedMessages.first().text, QStringLiteral("Script identifier plc1d1_gen used twice."));
    EXPECT_EQ(reportedMessages.first().severity, 3);
}

TEST(GeneratedScriptsRules, TagIdentifiers)
{
    // Names are trimmed and put in lower case, a run of other characters becomes one underscore,
    // and a leading digit gets an underscore before it: " 1st value " turns into "1st_value" and
    // then "_1st_value". A blank name gives the empty text.
    const char* const cases[][2] = {
        {"Temp", "temp"}, {" 1st value ", "_1st_value"}, {"a--b..c", "a_b_c"}, {"   ", ""},
        {"", ""},         {"9", "_9"},                   {"Üx", "_x"},          {"a_b", "a_b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagIdentifier(QString::fromUtf8(c[0])).toStdString(), c[1]) << c[0];
}

TEST(GeneratedScriptsRules, OnePassReplacement)
{
    // In "value:=tags" a second pass would hit the "value" and "tags" that the first one wrote.
    // Identifiers match as whole words, so a is found neither in a_b nor in ab, and ab stays
    // because it is not listed. The x in "2.x" is replaced although it follows a point.
    const struct
    {
        const char* statement;
        QStringList identifiers;
        const char* expected;
    } cases[] = {
        {"value:=tags", {"value", "tags"}, "tags.value.value:=tags.tags.value"},
        {"a:=a_b+ab+a", {"a", "a_b"}, "tags.a.value:=tags.a_b.value+ab+tags.a.value"},
        {"x:=y", {}, "x:=y"},
        {"x:=2.x", {"x"}, "tags.x.value:=2.tags.x.value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceTagIdentifiers(QString::fromLatin1(c.statement), c.identifiers).toStdString(), c.expected);
}

TEST(GeneratedScriptsRules, RecordDefaults)
{
    RuntimeScript record;
    EXPECT_EQ(record.declarations->columnIds(),
              QStringList({"_ids", "_structids", "name", "type", "value", "readwrite", "object", "string_type",
                           "context"}));
    EXPECT_EQ(record.interrogation, 10);
    EXPECT_FALSE(record.isLogicNode);
    // Copies share the declarations.
    RuntimeScript copy = record;
    // The row is added through the copy and counted through the original. Code that copies a
    // record and then adds declarations changes both.
    addDeclarationRow(copy.declarations.get(), QStringLiteral("t"), ExtQVariant(), false);
    EXPECT_EQ(record.declarations->rowCount(), 1);
    EXPECT_EQ(record.declarations->row(0)->value(RuntimeScript::ReadWrite).scalar.toInt(), 0);
}

} // namespace
