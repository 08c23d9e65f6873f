// scriptfe build: its YAML output and the recording back end's module
// documents, both read by PyYAML.

#include "ChildProcess.h"
#include "PyYamlReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A short write counts as a failure, because the number of bytes written is compared with the size
// of the data. The file closes on return, so a process started afterwards can read all of it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// An element that is not a string turns into an empty one instead of being dropped, so it still
// shows up when the lists are compared.
QStringList texts(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out << v.toString();
    return out;
}

// Gives each test its own temporary folder, holding the project folder and the records and output
// files beside it.
class BuildCommandTest : public ::testing::Test
{
protected:
    // Runs scriptfe build over the records and reads its output with PyYAML.
    QJsonObject build(const QByteArray &recordsYaml, int expectedExit)
    {
        const QString records = work.filePath("records.yaml");
        EXPECT_TRUE(writeFile(records, recordsYaml));
        const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"build", "--project", project(), records});
        // The checks here are EXPECT and not ASSERT because the method returns a value, and a
        // fatal assertion needs a void function. The output is read even when the expected exit
        // code is 1, since a failed build also reports in YAML.
        EXPECT_EQ(r.exitCode, expectedExit) << r.err.toStdString();
        const QString out = work.filePath("out.yaml");
        EXPECT_TRUE(writeFile(out, r.out));
        QString error;
        const QJsonValue doc = pyYamlFile(out, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << r.out.toStdString();
        return doc.toObject();
    }
    QString project() const { return work.filePath("project"); }

    // The project folder has to exist beforehand: the command exits with 2 when it is missing.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(project())); }

    QTemporaryDir work;
};

TEST_F(BuildCommandTest, ReportsCallsFilesAndModuleDocument)
{
    // The slash in the id 'a/b' is dropped, so the module and its files are named after "ab".
    const QJsonObject out = build("- scriptId: 'a/b'\n"
                                  "  text: PROGRAM Main END_PROGRAM\n"
                                  "  textSRC: PROGRAM Main END_PROGRAM\n"
                                  "  uncompiledChanges: 1\n",
                                  0);
    // The list is compared whole and in order: externals are reset and the name and source
    // location set before compiling, and the module is released after it is emitted.
    EXPECT_EQ(texts(out.value("calls").toArray()),
              (QStringList{"resetExternals", "setModuleName ab",
                           "setSourceLocation " + project() + "/scripts/DOF/SRC/ ab", "setTargetParams",
                           "compileProgram", "emitModule DOF_ab 0", "releaseModule"}));
    EXPECT_EQ(texts(out.value("files").toArray()),
              (QStringList{"scripts/DOF/SRC/ab.scl", "scripts/DOF/DOF_ab.yaml", "scripts/DOF/DOF_ab.ubjson"}));
    EXPECT_TRUE(out.value("messages").toArray().isEmpty());
    // Going through a variant accepts both a YAML boolean and the text "true".
    EXPECT_EQ(out.value("isBuilt").toVariant().toString(), "true");
    EXPECT_EQ(out.value("result").toVariant().toString(), "true");
    EXPECT_EQ(out.value("buildError").toString(), "");

    QString error;
    const QJsonObject doc = pyYamlFile(project() + "/scripts/DOF/DOF_ab.yaml", &error).toObject();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // This is 2026-01-01 in microseconds since 1601: 155228 days of 86400 seconds. A stamp taken
    // from the wall clock would fail here.
    EXPECT_EQ(doc.value("CompileTime").toVariant().toString(), "13411699200000000");
    EXPECT_TRUE(doc.value("LibDependense").toArray().isEmpty());
    EXPECT_EQ(doc.value("main").toObject().value("MainFunc").toString(), "Main");
    EXPECT_TRUE(doc.value("symbols").toObject().contains("function"));
    EXPECT_TRUE(doc.value("main").toObject().value("external").toObject().contains("tags"));
}

TEST_F(BuildCommandTest, MessagesCarryScriptIndexAndFullText)
{
    // The flag is given once as text and once as a number, and both records must be compiled. An
    // error in the first script must not stop the second from being reported. In the text, END_VAR
    // starts at column 15, where the parser still expects an identifier.
    const QJsonObject out = build("- scriptId: one\n"
                                  "  text: PROGRAM P VAR END_VAR END_PROGRAM\n"
                                  "  uncompiledChanges: '1'\n"
                                  "- scriptId: two\n"
                                  "  text: PROGRAM P VAR END_VAR END_PROGRAM\n"
                                  "  uncompiledChanges: 1\n",
                                  1);
    const QJsonArray messages = out.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The default of -5 keeps a missing index from passing as script 0.
        EXPECT_EQ(messages[i].toObject().value("script").toInt(-5), i);
        EXPECT_EQ(messages[i].toObject().value("text").toString(), "Error: 1:15: invalid Ident");
    }
    EXPECT_EQ(out.value("result").toVariant().toString(), "false");
    EXPECT_EQ(out.value("isBuilt").toVariant().toString(), "false");
    // No module may be emitted once a script has errors.
    EXPECT_FALSE(texts(out.value("calls").toArray()).join(',').contains("emitModule"));
}

TEST_F(BuildCommandTest, BadCommandLinesAndRecords)
{
    // Exit code 2 stands for a bad command line, here a missing --project or a folder that does
    // not exist. Code 1 stands for records that cannot be read or are not a list.
    EXPECT_EQ(runProcess(SCRIPTFE_PATH, {"build", project()}).exitCode, 2);
    EXPECT_EQ(runProcess(SCRIPTFE_PATH, {"build", "--project", work.filePath("none"), "x.yaml"}).exitCode, 2);
    const QString records = work.filePath("bad.yaml");
    ASSERT_TRUE(writeFile(records, "scriptId: not a list\n"));
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"build", "--project", project(), records});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not a list")) << r.err.toStdString();
    EXPECT_EQ(runProcess(SCRIPTFE_PATH, {"build", "--project", project(), work.filePath("missing.yaml")}).exitCode, 1);
}

} // namespace
