// scriptfe vmregistry: declarations run against the VM name table, its YAML
// output read by PyYAML.

#include "ChildProcess.h"
#include "PyYamlReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The string literals join at compile time, so SCADA_TEST_DATA_DIR has to be defined by the build
// as a quoted path.
const char* const kFixture = SCADA_TEST_DATA_DIR "/vm_registry.yaml";

// Scalars as text, whatever YAML made of them.
QString textOf(const QJsonValue& value)
{
    // QJsonValue::toString() gives an empty text for a number, so the value goes through QVariant:
    // 12.5 and "12.5" both come out as "12.5".
    return value.toVariant().toString();
}

// Gives the first object whose name matches exactly, case included. With no match the result is an
// empty object, whose fields then read as 0, false or empty text instead of stopping the test.
QJsonObject objectNamed(const QJsonObject& scope, const QString& name)
{
    for (const QJsonValue& object : scope.value("objects").toArray()) {
        if (object.toObject().value("name").toString() == name)
            return object.toObject();
    }
    return {};
}

// Looks at direct children, not deeper ones. A routine body inside a class therefore takes two
// calls, first with "class motor", then with "routine motor@start".
QJsonObject childOwnedBy(const QJsonObject& scope, const QString& owner)
{
    for (const QJsonValue& child : scope.value("children").toArray()) {
        if (child.toObject().value("owner").toString() == owner)
            return child.toObject();
    }
    return {};
}

// Keeps the order of the output, so comparing with a list checks the order of the declarations as
// well as their presence.
QStringList namesOf(const QJsonObject& scope)
{
    QStringList names;
    for (const QJsonValue& object : scope.value("objects").toArray())
        names << object.toObject().value("name").toString();
    return names;
}

// path|type|value|editable per row.
QStringList rowsOf(const QJsonArray& rows)
{
    QStringList out;
    for (const QJsonValue& row : rows) {
        const QJsonObject r = row.toObject();
        // One arg() call fills the four places together, so a percent sign inside a value is not
        // taken for a place marker. A row without a value leaves its third column empty, as in
        // "motor1|motordata||-".
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(r.value("path").toString(), r.value("type").toString(), textOf(r.value("value")),
                        r.value("editable").toBool() ? "e" : "-");
    }
    return out;
}

// The command runs once for the suite and its parsed output is shared through the static fields.
// The tests read s_doc and leave it unchanged, so they can run in any order.
class VmRegistryCommand : public ::testing::Test
{
protected:
    // Results are stored here and checked in SetUp(), so that a failed run is reported by each
    // test that depends on it. The output is parsed even when the exit code is not 0.
    static void SetUpTestSuite()
    {
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"vmregistry", kFixture});
        s_exitCode = r.exitCode;
        s_stderr = QString::fromUtf8(r.err);
        QString error;
        s_doc = pyYamlText(r.out, &error).toObject();
        s_yamlError = error;
    }

    // A fatal failure here makes gtest skip the test body, so the tests don't go on to compare an
    // empty document and hide the real cause.
    void SetUp() override
    {
        ASSERT_EQ(s_exitCode, 0) << s_stderr.toStdString();
        ASSERT_TRUE(s_yamlError.isEmpty()) << s_yamlError.toStdString();
    }

    static int s_exitCode;
    static QString s_stderr;
    static QString s_yamlError;
    static QJsonObject s_doc;
};

// Starts at a value other than 0, so an exit code that was not filled in cannot pass for success.
int VmRegistryCommand::s_exitCode = -1;
QString VmRegistryCommand::s_stderr;
QString VmRegistryCommand::s_yamlError;
QJsonObject VmRegistryCommand::s_doc;

TEST_F(VmRegistryCommand, OutermostScope)
{
    // "scopes" is one object, the outermost scope. The inner scopes hang below it in "children".
    const QJsonObject outer = s_doc.value("scopes").toObject();
    // Refused: Pump (undefined base), the local SPEED (duplicate), the second full Fill.
    EXPECT_EQ(namesOf(outer),
              (QStringList{"Speed", "Motor1", "total", "a", "b", "device", "motor", "Fill", "Drain", "late"}));
    // a takes address 0 and b address 1, one slot each, which makes 2. The objects with size 0 add
    // nothing.
    EXPECT_EQ(textOf(outer.value("size")), "2");

    // Expected fields of one object. In this table the rows whose flags contain 2 have address -1
    // and size 0: they take no slot in the scope. The 12 of b fits the pattern noted at Speed as 3
    // * 4 + 0.
    struct Case
    {
        const char* name;
        int kind;
        int flags;
        int level;
        const char* type;
        int address;
        int size;
    };
    const Case cases[] = {
        {"Speed", 1, 6, 0, "float64", -1, 0},  // flags byte 1: 1 * 4 + 2
        {"Motor1", 1, 2, 0, "motordata", -1, 0},
        {"total", 1, 1, 0, "int32", 0, 0},
        {"a", 1, 0, 0, "uint8", 0, 1},
        {"b", 1, 12, 0, "int32", 1, 1},        // after a of size 1
        {"late", 1, 2, 2, "uint8", -1, 0},     // declared two scopes down, held outermost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject o = objectNamed(outer, c.name);
        // No row expects kind 0, so an object missing from the output fails here, even where its
        // other expected fields are 0.
        EXPECT_EQ(o.value("kind").toInt(), c.kind);
        EXPECT_EQ(o.value("flags").toInt(), c.flags);
        EXPECT_EQ(o.value("level").toInt(), c.level);
        EXPECT_EQ(o.value("type").toString(), c.type);
        EXPECT_EQ(o.value("address").toInt(), c.address);
        EXPECT_EQ(o.value("size").toInt(), c.size);
    }
    const QJsonObject motor = objectNamed(outer, "motor");
    EXPECT_EQ(motor.value("kind").toInt(), 3);
    EXPECT_EQ(motor.value("base").toString(), "device");
    // Asks for the key itself, because a missing base and an empty one would read as the same
    // text. That device exists is settled by the name list above.
    EXPECT_FALSE(objectNamed(outer, "device").contains("base"));
}

TEST_F(VmRegistryCommand, RoutinesAndTheirParameters)
{
    const QJsonObject outer = s_doc.value("scopes").toObject();
    const QJsonObject fill = objectNamed(outer, "Fill");
    EXPECT_EQ(fill.value("kind").toInt(), 2);
    EXPECT_EQ(fill.value("level").toInt(), 1);
    // The qualified name is in lower case, while "name" keeps the spelling Fill.
    EXPECT_EQ(fill.value("qualifiedName").toString(), "fill");
    const QJsonArray params = fill.value("params").toArray();
    // Stops here on a wrong count, since the checks below address the parameters by position.
    ASSERT_EQ(params.size(), 3);
    const QJsonObject buffer = params.at(0).toObject();
    EXPECT_EQ(buffer.value("element").toString(), "int32");
    // Through QVariant the bounds compare as text, whether the YAML gave numbers or strings.
    EXPECT_EQ(buffer.value("bounds").toVariant().toStringList(), (QStringList{"0", "7"}));
    EXPECT_TRUE(buffer.value("byReference").toBool());
    EXPECT_TRUE(params.at(1).toObject().value("byReference").toBool());
    EXPECT_EQ(params.at(1).toObject().value("type").toString(), "int32");
    EXPECT_EQ(params.at(2).toObject().value("type").toString(), "devicedata");
    EXPECT_FALSE(params.at(2).toObject().value("byReference").toBool());
    // The same parameter form in another routine reuses the interned array.
    const QJsonObject samples = objectNamed(outer, "Drain").value("params").toArray().at(0).toObject();
    EXPECT_EQ(samples.value("typeIndex"), buffer.value("typeIndex"));
    // Two missing indexes would also compare equal above. An absent value reads as 0 and fails
    // this lower bound.
    EXPECT_GE(buffer.value("typeIndex").toInt(), 13);

    // Forward then full declaration: one routine, no longer forward, first result type.
    const QJsonObject members = childOwnedBy(outer, "class motor");
    EXPECT_EQ(namesOf(members), QStringList{"Start"});
    const QJsonObject start = objectNamed(members, "Start");
    EXPECT_EQ(start.value("qualifiedName").toString(), "motor@start");
    EXPECT_EQ(start.value("flags").toInt(), 0);
    EXPECT_EQ(start.value("type").toString(), "bool");
    EXPECT_EQ(start.value("level").toInt(), 3);
    EXPECT_TRUE(childOwnedBy(outer, "class device").value("objects").toArray().isEmpty());
}

TEST_F(VmRegistryCommand, BodyScopes)
{
    const QJsonObject outer = s_doc.value("scopes").toObject();
    // The body scope of a method lies below the scope of its class, not directly below the
    // outermost one.
    const QJsonObject startBody = childOwnedBy(childOwnedBy(outer, "class motor"), "routine motor@start");
    EXPECT_EQ(namesOf(startBody), (QStringList{"rate", "step", "calls"}));
    // step starts at address 1, so a size of 2 leaves one slot for it and none for calls.
    EXPECT_EQ(textOf(startBody.value("size")), "2");
    EXPECT_EQ(objectNamed(startBody, "step").value("address").toInt(), 1);
    EXPECT_EQ(objectNamed(startBody, "rate").value("level").toInt(), 3);

    const QJsonObject fillBody = childOwnedBy(outer, "routine fill");
    EXPECT_EQ(namesOf(fillBody), QStringList{"buffer"});
    // One slot for each element: the runtime rows of this buffer run from buffer[1] to buffer[3].
    EXPECT_EQ(objectNamed(fillBody, "buffer").value("size").toInt(), 3);
    const QJsonArray nested = fillBody.value("children").toArray();
    // The nested scope is reached by position, so there must be exactly one.
    ASSERT_EQ(nested.size(), 1);
    EXPECT_EQ(namesOf(nested.at(0).toObject()), QStringList{"inner"});
    EXPECT_EQ(objectNamed(nested.at(0).toObject(), "inner").value("level").toInt(), 2);
}

TEST_F(VmRegistryCommand, Messages)
{
    QStringList messages;
    for (const QJsonValue& m : s_doc.value("messages").toArray())
        messages << m.toString();
    // Checks number, order and text together. Of the three refusals listed in OutermostScope two
    // leave a message; the second full Fill is refused without one. The message for Pump names the
    // missing base, valve, not Pump itself.
    EXPECT_EQ(messages, (QStringList{"Error: -1:-1: Undefined parent name: valve",
                                     "Error: -1:-1: Duplicate ident: SPEED"}));
}

TEST_F(VmRegistryCommand, RuntimeRows)
{
    // Rows come depth first: an object, then its fields, and below an array field its elements.
    // Structures and arrays have no value and are not editable; the simple values below them are.
    // Of the outermost variables, Speed, Motor1 and late appear, while total, a and b do not.
    const QJsonArray rows = s_doc.value("runtime").toArray();
    EXPECT_EQ(rowsOf(rows), (QStringList{
                                "speed|float64|0|e",
                                "motor1|motordata||-",
                                "motor1.id|int16|0|e", // base field first
                                "motor1.speed|float64|0|e",
                                "motor1.levels|Levels||-",
                                "motor1.levels[1]|float32|0|e",
                                "motor1.levels[2]|float32|0|e",
                                "motor1.levels[3]|float32|0|e",
                                "late|uint8|0|e",
                            }));
    // The text of a value is kept apart from the value: the same row still shows 0 in its value
    // column above.
    EXPECT_EQ(textOf(rows.at(0).toObject().value("valueText")), "12.5");

    // One entry for each of the two routine bodies, in the order the bodies are expected below,
    // with the same row form as "runtime".
    const QJsonArray bodies = s_doc.value("bodies").toArray();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0).toObject().value("routine").toString(), "motor@start");
    // Retained "calls" gives no row.
    EXPECT_EQ(rowsOf(bodies.at(0).toObject().value("rows").toArray()),
              (QStringList{"rate|float64|0|e", "step|int16|0|e"}));
    EXPECT_EQ(bodies.at(1).toObject().value("routine").toString(), "fill");
    EXPECT_EQ(rowsOf(bodies.at(1).toObject().value("rows").toArray()),
              (QStringList{"buffer|levels||-", "buffer[1]|float32|0|e", "buffer[2]|float32|0|e",
                           "buffer[3]|float32|0|e"}));
}

TEST(VmRegistryCommandErrors, ExitCodesAndReasons)
{
    // One run of the command on a small YAML text. The reason is looked for anywhere in the error
    // output, so it may be a part of the message. Steps are counted from 1: in "unknown routine"
    // the second step is the faulty one and the message says "declaration 2".
    struct Case
    {
        const char* label;
        const char* yaml; // null: no file is written
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown step kind", "declarations:\n  - {kind: variable, name: x}\n", 1,
         "declaration 1: unknown step kind \"variable\""},
        {"missing kind", "declarations:\n  - {name: x}\n", 1, "declaration 1: missing \"kind\""},
        {"missing name", "declarations:\n  - {kind: local, type: int32}\n", 1, "declaration 1: missing \"name\""},
        {"unknown type", "declarations:\n  - {kind: external, name: x, type: nosuch}\n", 1,
         "declaration 1: unknown type \"nosuch\""},
        {"flags out of range", "declarations:\n  - {kind: local, name: x, type: int32, flags: 300}\n", 1,
         "\"flags\" must be a number from 0 to 255"},
        {"unknown routine", "declarations:\n  - {kind: routine, name: f}\n  - {kind: enter, routine: g}\n", 1,
         "declaration 2: unknown routine \"g\""},
        {"unknown class of routine", "declarations:\n  - {kind: routine, name: f, class: nosuch}\n", 1,
         "unknown class \"nosuch\""},
        {"leave without enter", "declarations:\n  - {kind: enter}\n  - {kind: leave}\n  - {kind: leave}\n", 1,
         "declaration 3: leave without enter"},
        {"valueText of an unknown name", "declarations:\n  - {kind: valueText, name: x, text: 1}\n", 1,
         "unknown name \"x\""},
        {"step not a map", "declarations:\n  - external\n", 1, "a step must be a map"},
        {"no declarations", "types: []\n", 1, "no \"declarations\" list"},
        {"bad fixture type", "types:\n  - {name: T, category: Array, element: nosuch}\ndeclarations: []\n", 1,
         "unknown element type"},
        {"fixture type named like a built-in", "types:\n  - {name: Real, category: Structure}\ndeclarations: []\n",
         1, "Real is a built-in"},
        {"not a map", "- 1\n- 2\n", 1, "not a map"},
        {"missing file", nullptr, 1, "missing.yaml"},
        {"empty lists are fine", "declarations: []\n", 0, ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Written cases share one file name. The missing file needs a name of its own, because
        // case.yaml is still there from the rows before it.
        const QString path = dir.filePath(c.yaml ? QStringLiteral("case.yaml") : QStringLiteral("missing.yaml"));
        if (c.yaml) {
            // The file object ends with this block, which flushes and closes it before the command
            // starts. Declared outside, it could leave the text in the buffer and the command
            // would read an empty file. Truncate drops the text of the previous case.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.yaml);
        }
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"vmregistry", path});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.exitCode != 0) {
            // Errors start with the program name and the path as given, the path in the local
            // 8-bit encoding.
            EXPECT_TRUE(r.err.startsWith("scriptfe: " + path.toLocal8Bit() + ": ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
            // A failed run must not leave partial YAML on the standard output.
            EXPECT_TRUE(r.out.isEmpty());
        } else {
            QString error;
            const QJsonObject doc = pyYamlText(r.out, &error).toObject();
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(doc.value("runtime").toArray().isEmpty());
            EXPECT_TRUE(doc.value("messages").toArray().isEmpty());
        }
    }
}

TEST(VmRegistryCommandErrors, WrongCommandLine)
{
    // No file, one file too many, and an unknown option. The named files need not exist: a file
    // that cannot be found gives exit code 1, as tested above, whereas a wrong command line gives
    // 2 and the usage text.
    const QList<QStringList> lines = {{"vmregistry"}, {"vmregistry", "a.yaml", "b.yaml"}, {"vmregistry", "--x"}};
    for (const QStringList& args : lines) {
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("vmregistry FILE.yaml"));
    }
}

} // namespace
