// scriptfe sig and blocks: their YAML read by PyYAML.

#include "ChildProcess.h"
#include "PyYamlReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Text that is not a JSON array, including text that does not parse, comes back as an object,
// empty in the case of a parse error.
QJsonValue json(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

TEST(HintCommands, SigPrintsBothTrees)
{
    // Six arguments go in and five functions are expected: "not a signature" is left out without
    // changing the exit code of 0.
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"sig", "Sin(a:float64):float64",
                                                         "DecodeDate(fromT:uint64,var year:uint32):bool",
                                                         "Fill(buf:byte[16])", "not a signature",
                                                         "TTimer.Start(ms:uint32)", "Start()"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QString error;
    const QJsonObject doc = pyYamlText(r.out, &error).toObject();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // Argument names are expected in lower case, so fromT becomes fromt, while function and type
    // names keep their case. A var argument carries ref, a method gains a leading self passed by
    // reference, and Start() has no args key at all. A missing return type is an empty typeName.
    EXPECT_EQ(QJsonValue(doc.value("functions")), json(R"([
        {"className":"","name":"Sin","typeName":"float64","args":[{"name":"a","typeName":"float64"}]},
        {"className":"","name":"DecodeDate","typeName":"bool",
         "args":[{"name":"fromt","typeName":"uint64"},{"name":"year","typeName":"uint32","ref":true}]},
        {"className":"","name":"Fill","typeName":"","args":[{"name":"buf","typeName":"byte","arraySize":16}]},
        {"className":"TTimer","name":"Start","typeName":"",
         "args":[{"name":"self","typeName":"TTimer","ref":true},{"name":"ms","typeName":"uint32"}]},
        {"className":"","name":"Start","typeName":""}])"))
        << r.out.toStdString();
    // Here the text keeps its original spelling, fromT included. The method TTimer.Start adds no
    // entry, and the key Start belongs to the plain Start().
    EXPECT_EQ(QJsonValue(doc.value("names")), json(R"j({
        "Sin":"Sin(a:float64):float64","DecodeDate":"DecodeDate(fromT:uint64,var year:uint32):bool",
        "Fill":"Fill(buf:byte[16])","Start":"Start()"})j"))
        << r.out.toStdString();
}

TEST(HintCommands, SigWithClassAndWrongCommandLines)
{
    // With --class, the unqualified Reset() must yield the same self argument that a TBox. prefix
    // would give.
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"sig", "--class", "TBox", "Reset()"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QString error;
    const QJsonObject doc = pyYamlText(r.out, &error).toObject();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(QJsonValue(doc.value("functions")),
              json(R"([{"className":"TBox","name":"Reset","typeName":"",
                        "args":[{"name":"self","typeName":"TBox","ref":true}]}])"));

    // Covers no arguments, --class without a name, --class without a signature, and blocks without
    // a file. All must exit with 2 and print usage to the error stream; that usage names sig even
    // when blocks was called.
    for (const QStringList &args : {QStringList{"sig"}, QStringList{"sig", "--class"},
                                    QStringList{"sig", "--class", "T"}, QStringList{"blocks"}}) {
        const ProcessOutcome bad = runProcess(SCRIPTFE_PATH, args);
        EXPECT_EQ(bad.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(bad.err.contains("scriptfe sig")) << bad.err.toStdString();
    }
}

TEST(HintCommands, BlocksPrintsOneMapPerToken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.st");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The leading // comment is expected to yield no token, so the first one is IF. The colon
    // inside 'x: y' checks that the YAML output quotes its strings properly.
    file.write("// header\nIF a >= 1 THEN\n  s := 'x: y';\nELSE\n  n := 16#FF;\nEND_IF\n");
    file.close();

    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"blocks", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QString error;
    const QJsonArray tokens = pyYamlText(r.out, &error).toArray();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    struct Expected { const char *text; int kind; int flags; };
    // The based number 16#FF is expected with kind 0, the same as a semicolon, and not with the 4
    // of the plain number 1.
    const Expected expected[] = {
        {"IF", 1, 1}, {"a", 5, 0}, {">=", 2, 0}, {"1", 4, 0}, {"THEN", 1, 0},
        {"s", 5, 0}, {":=", 2, 0}, {"'x: y'", 3, 0}, {";", 0, 0},
        {"ELSE", 1, 3},
        {"n", 5, 0}, {":=", 2, 0}, {"16#FF", 0, 0}, {";", 0, 0},
        {"END_IF", 1, 2}};
    // Asserted because the loop indexes expected by token number.
    ASSERT_EQ(tokens.size(), int(sizeof expected / sizeof expected[0])) << r.out.toStdString();
    // Starting at -1 lets a first token at position 0 pass, and the check in the loop then
    // requires strictly rising positions.
    int lastPos = -1;
    for (int i = 0; i < tokens.size(); ++i) {
        const QJsonObject token = tokens[i].toObject();
        SCOPED_TRACE(expected[i].text);
        // A number's text reads back as a number.
        const QString text = token.value("text").toVariant().toString();
        EXPECT_EQ(text, QString::fromUtf8(expected[i].text));
        // The fallback of -1 keeps a missing key from passing as 0, which is a valid expected
        // value for both kind and blockFlags.
        EXPECT_EQ(token.value("kind").toInt(-1), expected[i].kind);
        EXPECT_EQ(token.value("blockFlags").toInt(-1), expected[i].flags);
        EXPECT_EQ(token.value("length").toInt(-1), text.size());
        EXPECT_GT(token.value("charPos").toInt(-1), lastPos);
        lastPos = token.value("charPos").toInt(-1);
    }
}

TEST(HintCommands, BlocksOfAMissingFile)
{
    QTemporaryDir dir;
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"blocks", dir.filePath("missing.st")});
    // An unreadable file gives 1, apart from the 2 of a wrong command line, and standard output
    // stays empty so that no partial YAML is printed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("missing.st")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

} // namespace
