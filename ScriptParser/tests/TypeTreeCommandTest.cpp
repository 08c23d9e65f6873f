// scriptfe typetree: its YAML output read by PyYAML.

#include "ChildProcess.h"
#include "PyYamlReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Adjacent literals are joined at compile time, so the macro has to expand to a string literal.
const char* const kFixture = SCADA_TEST_DATA_DIR "/type_fixture.yaml";

// Compares names with their case and returns the first match. A missing type gives an empty
// object, from which later lookups read 0, false or empty text instead of stopping the test.
QJsonObject typeNamed(const QJsonObject& doc, const QString& name)
{
    for (const QJsonValue& entry : doc.value("types").toArray()) {
        if (entry.toObject().value("name").toString() == name)
            return entry.toObject();
    }
    return {};
}

// Text that is not a JSON array gives an empty array, so a typing error in an expected value looks
// like an expected empty list.
QJsonArray json(const char* text)
{
    return QJsonDocument::fromJson(text).array();
}

TEST(TypeTreeCommand, PyYamlReadsEveryType)
{
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"typetree", kFixture});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QString error;
    // Reading the output with a separate YAML parser shows that it is valid outside the program's
    // own loader too.
    const QJsonObject doc = pyYamlText(r.out, &error).toObject();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QStringList names;
    for (const QJsonValue& entry : doc.value("types").toArray())
        names << entry.toObject().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Base", "Inner", "S", "Rows", "Bytes", "Node", "PNode", "TTag_Level", "Panel"}));

    const QJsonObject bytes = typeNamed(doc, "Bytes");
    const QJsonObject tree = bytes.value("tree").toObject();
    EXPECT_EQ(tree.value("userAlias").toString(), "Bytes");
    // toInt gives 0 for a JSON string, so this also requires that the number stands in the YAML
    // without quotes, although the tree holds it as text.
    EXPECT_EQ(tree.value("category").toInt(), 1);
    EXPECT_EQ(tree.value("arrayHighBound").toInt(), 5);
    EXPECT_EQ(tree.value("arrayLowBound").toInt(), 1);
    EXPECT_EQ(tree.value("child").toObject().value("type").toInt(), 4);
    EXPECT_TRUE(bytes.value("readBackEqual").toBool());
    EXPECT_EQ(bytes.value("valueCount").toInt(), 5);
    // A run is a type code and how often it repeats in succession: five uint8 elements become code
    // 4 five times. In S below the counts add up to the six scalars, and code 7 appears twice
    // because other codes lie between.
    EXPECT_EQ(bytes.value("slotRuns").toArray(), json("[[4, 5]]"));
    EXPECT_FALSE(bytes.contains("llvm"));

    // Structures write no fields, so they do not read back equal.
    const QJsonObject s = typeNamed(doc, "S");
    EXPECT_FALSE(s.value("readBackEqual").toBool());
    EXPECT_EQ(s.value("scalarCount").toInt(), 6);
    EXPECT_EQ(s.value("slotRuns").toArray(), json("[[7,1],[0,1],[5,1],[7,1],[2,1],[4,1]]"));
    EXPECT_EQ(s.value("attributePaths").toArray(), json(R"(["s.s.u", "s.t"])"));
    EXPECT_EQ(s.value("ast").toObject().value("_type_type").toString(), "class_type");

    QJsonArray rowPaths;
    // Not sorted before comparing, unlike in the library tests, so the order in which the command
    // lists the paths matters here.
    for (const char* index : {"08", "09", "10", "11", "12"}) {
        rowPaths.append(QStringLiteral("rows[%1].s.u").arg(index));
        rowPaths.append(QStringLiteral("rows[%1].t").arg(index));
    }
    EXPECT_EQ(typeNamed(doc, "Rows").value("attributePaths").toArray(), rowPaths);

    const QJsonObject panel = typeNamed(doc, "Panel").value("instance").toObject();
    EXPECT_TRUE(panel.value("result").toBool());
    const QJsonObject fields = panel.value("node").toObject().value("fields").toObject();
    // QJsonObject returns its keys sorted, so this says which fields are present but nothing about
    // their order in the output.
    EXPECT_EQ(fields.keys(), (QStringList{"lamps", "level"}));
    EXPECT_EQ(fields.value("level").toObject().value("fields").toObject().value("").toObject().value("type"),
              "TTag_Level");
    EXPECT_EQ(fields.value("lamps").toObject().value("size").toInt(), 5);
    EXPECT_EQ(panel.value("types").toObject().keys(), (QStringList{"Bytes", "TTag_Level"}));
}

TEST(TypeTreeCommand, TargetAddsLlvmTypesAndLayout)
{
    struct Case { const char* triple; int nodeSize; int pairSize; };
    // Node is an i64 and a pointer: 8 + 8 = 16 bytes on x86_64, 8 + 4 = 12 on i386. Inner is an
    // i32 and a double: x86_64 aligns the double to 8, giving 4 + 4 padding + 8 = 16, while i386
    // aligns it to 4 and needs 12.
    const Case cases[] = {{"x86_64-linux-gnu", 16, 16}, {"i386-linux-gnu", 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triple);
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"typetree", kFixture, "--target", c.triple});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QString error;
        const QJsonObject doc = pyYamlText(r.out, &error).toObject();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(doc.value("target").toString(), c.triple);

        const QJsonObject node = typeNamed(doc, "Node").value("llvm").toObject();
        EXPECT_EQ(node.value("type").toString(), "%Node = type { i64, %Node* }");
        EXPECT_EQ(node.value("allocSize").toInt(), c.nodeSize);
        // The same for both targets, since the i64 in front takes 8 bytes and the pointer needs no
        // padding after it.
        EXPECT_EQ(node.value("fieldOffsets").toArray(), json("[0, 8]"));

        const QJsonObject inner = typeNamed(doc, "Inner").value("llvm").toObject();
        EXPECT_EQ(inner.value("type").toString(), "%Inner = type { i32, double }");
        EXPECT_EQ(inner.value("allocSize").toInt(), c.pairSize);

        const QJsonObject bytes = typeNamed(doc, "Bytes").value("llvm").toObject();
        EXPECT_EQ(bytes.value("type").toString(), "[5 x i8]");
        EXPECT_EQ(bytes.value("allocSize").toInt(), 5);
        EXPECT_EQ(bytes.value("fieldOffsets").toArray(), QJsonArray());
    }
}

TEST(TypeTreeCommand, WrongInputIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when the local QFile goes out of scope, so its content is on disk before
    // the command starts. EXPECT is used because ASSERT can't appear in a function that returns a
    // value.
    auto fixture = [&](const char* name, const char* text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    struct Case { QStringList args; int exitCode; const char* message; };
    // Exit code 2 stands for a wrong command line, 1 for input that can't be used. The pairs A and
    // a, x and X are rejected as duplicates, so names of types and fields are unique regardless of
    // case.
    const Case cases[] = {
        {{"typetree"}, 2, "usage"},
        {{"typetree", kFixture, "--target"}, 2, "usage"},
        {{"typetree", dir.filePath("missing.yaml")}, 1, "missing.yaml"},
        {{"typetree", fixture("empty.yaml", "other: 1\n")}, 1, "no \"types\" list"},
        {{"typetree", fixture("unknown.yaml", "types:\n  - {name: A, category: Array, element: Nope}\n")}, 1,
         "unknown element type \"Nope\""},
        {{"typetree", fixture("twice.yaml", "types:\n  - {name: A, category: Structure}\n"
                                            "  - {name: a, category: Scalar, code: 7}\n")},
         1, "type a is defined twice"},
        {{"typetree", fixture("field.yaml", "types:\n  - name: A\n    category: Structure\n    fields:\n"
                                            "      - {name: x, type: int8}\n      - {name: X, type: int8}\n")},
         1, "field X is declared twice"},
        {{"typetree", fixture("category.yaml", "types:\n  - {name: A, category: Set}\n")}, 1, "unknown category"},
        {{"typetree", kFixture, "--target", "nonsense-none-none"}, 1, "unknown target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Nothing may reach standard output on failure, not even for the unknown target, where the
        // type file itself is fine.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}

} // namespace
