// The main road without a window, as the README gives it: the sample's
// export first names the script to compile, `cfgproject compile` builds
// every script as the editor window does, then the export succeeds.

#include "ChildProcess.h"
#include "CopyFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kHarness = QStringLiteral(CFGPROJECT_PATH);
// SCADA_SOURCE_DIR has to expand to a string literal, because the compiler joins it to the text
// that follows it.
const QString kSample = QStringLiteral(SCADA_SOURCE_DIR "/samples/project");

class SampleRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so a missing program is
        // reported once, with its path.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFileInfo(kHarness).isExecutable()) << kHarness.toStdString();
        project = root.filePath(QStringLiteral("project"));
        // Each test works on its own copy, since compiling and editing would otherwise change the
        // sample in the source tree.
        copyFolder(kSample, project);
    }

    ProcessOutcome harness(const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program's home folder lies inside the temporary folder, so a run neither reads nor
        // leaves state in the user's real one.
        env.insert(QStringLiteral("QEL_ZOD_HOME"), root.filePath(QStringLiteral("home")));
        return runProcess(kHarness, arguments, env);
    }

    QTemporaryDir root;
    QString project;
};

TEST_F(SampleRoad, CompileThenExportTheController)
{
    const QString out = root.filePath(QStringLiteral("out"));
    const QStringList exportArguments{QStringLiteral("export"), project, QStringLiteral("/plc1"), out,
                                      QStringLiteral("1")};
    // The export runs before any compile on purpose: it has to fail with exit code 1 and name the
    // first script to compile.
    ProcessOutcome r = harness(exportArguments);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Script error compiled module not loaded in: /plc1/n1 Compile the script of /plc1/n1 "
                               "in its script editor window"))
        << r.err.toStdString();

    r = harness({QStringLiteral("compile"), project});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    for (const char* line : {"/interlocks: compiled\n", "/plc1/n1: compiled\n", "/plc1/n2: compiled\n"})
        EXPECT_TRUE(r.out.contains(line)) << line << " not in:\n" << r.out.toStdString();

    // The same arguments are used again, so the compile step is the only thing that changed
    // between the failed and the successful export.
    r = harness(exportArguments);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList files = QDir(out).entryList(QDir::Files);
    for (const char* name : {"modbus_m.ubjson", "IEC104_s.ubjson", "softPLC_s.ubjson", "core.ubjson",
                             "reserv_proto.ubjson", "state.ubjson", "configuration.zip", "DOF_plc1n1.ubjson",
                             "DOF_plc1n2.ubjson", "DOF_interlocks.ubjson"})
        EXPECT_TRUE(files.contains(QLatin1String(name))) << name;
}

// A script with an error: the line names the item and the place.
TEST_F(SampleRoad, CompileNamesTheScriptLineAndColumnOfAnError)
{
    const QString file = project + QStringLiteral("/configuration.qelcfg-yaml");
    QFile document(file);
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    QByteArray text = document.readAll();
    document.close();
    // Checked first, because a replace that finds nothing would leave a valid script and the test
    // would fail later for an unclear reason.
    ASSERT_TRUE(text.contains("tags.blink := 1 - tags.blink;"));
    text.replace("tags.blink := 1 - tags.blink;", "tags.blink := 1 - nosuch;");
    // Truncation matters because the new text is shorter than the old one; leftover bytes would
    // stay at the end of the file.
    ASSERT_TRUE(document.open(QIODevice::WriteOnly | QIODevice::Truncate));
    document.write(text);
    document.close();

    const ProcessOutcome r = harness({QStringLiteral("compile"), project});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("/plc1/n1: compiled\n")) << r.out.toStdString();
    // Line and column count from 1 within the script: in "tags.blink := 1 - nosuch;" the name
    // starts at character 19. The other script still compiles, so one error does not stop the run.
    EXPECT_TRUE(r.out.contains("/plc1/n2: not compiled: 3:19: Undeclared symbol: nosuch")) << r.out.toStdString();
}

} // namespace
