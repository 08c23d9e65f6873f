// scriptfe vm: the linked program as text and as a JSON image, messages on
// standard error, exit statuses.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, writes its scripts there, runs the command as a child
// process and checks exit code, standard output and standard error separately.
class VmCommand : public ::testing::Test
{
protected:
    // Returns the full path for use as a command-line argument. A failed write is recorded as a
    // test failure, but the path is still returned and the test goes on.
    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeTestFile(path, text));
        return path;
    }

    // Puts the subcommand name in front, so a test passes only what follows it. An empty list
    // therefore runs the bare subcommand.
    ProcessOutcome vm(const QStringList& arguments)
    {
        return runProcess(QStringLiteral(SCRIPTFE_PATH), QStringList{QStringLiteral("vm")} + arguments);
    }

    // Empty parts are dropped, so the newline at the end of the output leaves no blank last item
    // and lines.last() is the last printed line.
    static QStringList linesOf(const QByteArray& bytes)
    {
        return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // QTemporaryDir deletes the folder and its files when the fixture goes away. Creation can
    // fail, which is why the tests assert isValid() before writing.
    QTemporaryDir dir;
};

// Each part feeds a check in the first test: a script call and an external call, one retained and
// one external variable, and a text with quotes and a backslash that must survive JSON escaping.
// The LINT is 2^53 + 1, which a double would round to 9007199254740992. That is why the test
// searches the raw JSON bytes for it.
const QByteArray kProgram = "FUNCTION Twice : DINT\n"
                            "VAR_INPUT v : DINT; END_VAR\n"
                            "Twice := v * 2;\n"
                            "END_FUNCTION\n"
                            "PROGRAM Main\n"
                            "VAR r : DINT; x : LREAL := 2.0; l : LINT := 9007199254740993; END_VAR\n"
                            "VAR_RETAIN hits : DINT := 3; END_VAR\n"
                            "VAR_EXTERNAL speed : LREAL; END_VAR\n"
                            "r := Twice(hits);\n"
                            "x := Sqrt(speed);\n"
                            "writeln('say \"hi\" \\ now');\n"
                            "END_PROGRAM\n";

TEST_F(VmCommand, PrintsEntryListingStaticsAndFunctions)
{
    ASSERT_TRUE(dir.isValid());
    const QString script = write(QStringLiteral("main.st"), kProgram);
    // The catalog also has a comment, a blank line and Sin, which the script never calls. Sin must
    // not show up in the function table.
    const QString signatures =
        write(QStringLiteral("sig.txt"), "# catalog\n\nSqrt(a:float64):float64\nSin(a:float64):float64\n");
    const QString image = dir.filePath(QStringLiteral("main.json"));
    const ProcessOutcome run = vm({script, QStringLiteral("--signatures"), signatures, QStringLiteral("--image"), image});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();

    const QStringList lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.at(0), QStringLiteral("entry 0"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("0 CALL   int32:"))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("label=__start target=main")));
    // The script spells it Twice, but the label is expected in lower case. The space after the
    // name keeps longer labels that start the same way from matching, and the count of 1 rules out
    // a second copy of the routine.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^\\d+ \\S+ .* label=twice "))).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("static 0 hits static values int32:3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("static 1 speed external size 1")));
    // Only the routines called are in the table.
    EXPECT_EQ(lines.last(), QStringLiteral("function 0 sqrt"));

    QFile imageFile(image);
    ASSERT_TRUE(imageFile.open(QIODevice::ReadOnly));
    const QByteArray json = imageFile.readAll();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(root.value("entry").toInt(-1), 0);

    // One instruction per listing line.
    const QJsonArray instructions = root.value("instructions").toArray();
    // Only instruction lines start with a digit; the entry, static and function lines start with a
    // word and are not counted.
    const int listed = lines.filter(QRegularExpression(QStringLiteral("^\\d+ "))).size();
    EXPECT_EQ(instructions.size(), listed);
    // Maps each label to the index of its instruction, so that the numeric operand of a CALL can
    // be checked against the label it names.
    QHash<QString, int> entries;
    for (int i = 0; i < instructions.size(); ++i) {
        const QString label = instructions.at(i).toObject().value("label").toString();
        if (!label.isEmpty())
            entries.insert(label, i);
    }
    ASSERT_TRUE(entries.contains("twice"));
    ASSERT_TRUE(entries.contains("main"));
    int calls = 0;
    bool sawText = false;
    bool sawFloat = false;
    for (const QJsonValue& value : instructions) {
        const QJsonObject instruction = value.toObject();
        const QJsonArray operands = instruction.value("operands").toArray();
        const QString mnemonic = instruction.value("mnemonic").toString();
        EXPECT_TRUE(instruction.contains("line"));
        if (mnemonic == QLatin1String("CALL")) {
            ++calls;
            EXPECT_EQ(instruction.value("opcode").toInt(), 14);
            const QJsonArray target = operands.at(0).toArray();
            EXPECT_EQ(target.at(0).toString(), QStringLiteral("int32"));
            // The two defaults differ on purpose: a missing operand gives -1 and an unknown target
            // gives -2, so two absent values cannot pass as equal.
            EXPECT_EQ(target.at(1).toInt(-1), entries.value(instruction.value("target").toString(), -2));
        } else if (mnemonic == QLatin1String("CALLX")) {
            EXPECT_EQ(instruction.value("target").toString(), QStringLiteral("sqrt"));
            // Here the operand is an index into the function table, not an instruction index. sqrt
            // is the sole entry, so it must be 0.
            EXPECT_EQ(operands.at(0).toArray().at(1).toInt(-1), 0);
        } else if (mnemonic == QLatin1String("PUSH") && operands.at(0).toArray().at(0).toString() == "string") {
            EXPECT_EQ(operands.at(0).toArray().at(1).toString(), QStringLiteral("say \"hi\" \\ now"));
            sawText = true;
        } else if (mnemonic == QLatin1String("PUSH") && operands.at(0).toArray().at(0).toString() == "float64") {
            // One push of 2.0, the initial value of x, is enough; other float64 pushes do not fail
            // the test.
            sawFloat = sawFloat || operands.at(0).toArray().at(1).toDouble() == 2.0;
        }
    }
    // One CALL goes from __start to main and one from main to twice. Sqrt is external and is
    // reached through CALLX, so it does not count here.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawFloat);
    // Integers are written in full, beyond what a double holds.
    EXPECT_TRUE(json.contains("[\"int64\", 9007199254740993]")) << json.constData();

    const QJsonArray statics = root.value("statics").toArray();
    ASSERT_EQ(statics.size(), 2);
    const QJsonObject hits = statics.at(0).toObject();
    // Zero is a valid index and kind, so the default of -1 keeps a missing key from passing as 0.
    EXPECT_EQ(hits.value("index").toInt(-1), 0);
    EXPECT_EQ(hits.value("name").toString(), QStringLiteral("hits"));
    EXPECT_EQ(hits.value("kind").toInt(-1), 0);
    EXPECT_EQ(hits.value("size").toInt(-1), 1);
    EXPECT_EQ(hits.value("values").toArray().at(0).toArray(), QJsonArray({"int32", 3}));
    const QJsonObject speed = statics.at(1).toObject();
    EXPECT_EQ(speed.value("kind").toInt(-1), 3);
    EXPECT_EQ(speed.value("size").toInt(-1), 1);
    // An external variable carries no initial values. This also holds when the key is absent,
    // since toArray() then gives an empty array.
    EXPECT_TRUE(speed.value("values").toArray().isEmpty());
    EXPECT_EQ(root.value("functions").toArray(), QJsonArray({"sqrt"}));
}

TEST_F(VmCommand, ErrorsGoToStandardErrorWithoutImage)
{
    ASSERT_TRUE(dir.isValid());
    const QString script = write(QStringLiteral("bad.st"),
                                 "PROGRAM Main\nVAR r : DINT; END_VAR\nr := Nowhere(1);\nEND_PROGRAM\n");
    const QString image = dir.filePath(QStringLiteral("bad.json"));
    const ProcessOutcome run = vm({script, QStringLiteral("--image"), image});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_TRUE(linesOf(run.err).contains(QStringLiteral("Error: 3:6: Undeclared symbol: Nowhere  nowhere")))
        << run.err.constData();
    EXPECT_FALSE(QFile::exists(image));
}

TEST_F(VmCommand, WarningsAloneStillLink)
{
    ASSERT_TRUE(dir.isValid());
    const QString script =
        write(QStringLiteral("warn.st"), "PROGRAM Main\nVAR_EXTERNAL speed : LREAL := 3; END_VAR\nEND_PROGRAM\n");
    const ProcessOutcome run = vm({script});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    // The whole of standard error is compared, so an additional warning would fail the test.
    // Column 31 is the place of the initializer 3, not of the variable.
    EXPECT_EQ(linesOf(run.err), QStringList({"Warning: 2:31: Initializer of an external variable is ignored."}));
    EXPECT_EQ(linesOf(run.out).value(0), QStringLiteral("entry 0"));
}

TEST_F(VmCommand, CommandLineAndFileErrors)
{
    ASSERT_TRUE(dir.isValid());
    const QString script = write(QStringLiteral("ok.st"), "PROGRAM Main\nEND_PROGRAM\n");
    // Exit code 2 stands for a wrong command line, 1 for a file that cannot be read or written.
    // The script in the table is valid, so each failing row fails for the one reason it names.
    struct
    {
        QStringList arguments;
        int exitCode;
        const char* stderrPart;
    } cases[] = {
        {{}, 2, "no script file"},
        {{script, QStringLiteral("--image")}, 2, "option without value"},
        {{script, script}, 2, "unexpected argument"},
        {{script, QStringLiteral("--bogus")}, 2, "unexpected argument"},
        {{dir.filePath(QStringLiteral("missing.st"))}, 1, "cannot read the script"},
        {{script, QStringLiteral("--signatures"), dir.filePath(QStringLiteral("none.txt"))}, 1,
         "cannot read the signatures"},
        {{script, QStringLiteral("--image"), dir.filePath(QStringLiteral("no/such/dir/x.json"))}, 1,
         "cannot write the image"},
    };
    for (const auto& c : cases) {
        // The checks are EXPECTs, so one bad row does not hide the rest. The joined arguments in
        // the message tell which row failed.
        const ProcessOutcome run = vm(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << "\n" << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.stderrPart)) << c.arguments.join(' ').toStdString() << "\n" << run.err.constData();
    }
}

} // namespace
