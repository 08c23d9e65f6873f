// The runtime export's generated programs through the real script front end
// and native code generator.

#include "ExpressionScannerImpl.h"
#include "GeneratedScriptsCompilerImpl.h"
#include "ShippedManager.h"

#include <export/GeneratedScripts.h>
#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>

#include <script/PascalWrapper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A table of statement texts goes through isSingleAssignment. Accepted rows hold one complete
// assignment, where a trailing semicolon adds nothing. The rejected ones hold a second statement,
// a declaration, a missing right side, an unclosed comment or string, or text that would close the
// surrounding construct, as in "a:=b) + (c".
TEST(GeneratedScriptsCompiler, OneAssignmentAlone)
{
    const struct
    {
        const char* statement;
        bool single;
    } cases[] = {
        {"a:=b*2", true},
        {"a:=max(b,c)", true},
        {"a:=1.5", true},
        {"a:=b;", true}, // an empty statement is nothing
        {"x:=0; x:=1", false},
        {"a:=b; c:=d", false},
        {"a:=b\nc:=d", false},
        {"a:=", false},
        {"a:=1 (*", false},
        {"a:=1 (* open", false},
        {"a:='open", false},
        {"a:=1;\nEND_PROGRAM\nPROGRAM p\nb:=2", false},
        {"a:=1; IF a THEN b:=2; END_IF", false},
        {"a:=b) + (c", false},
        {"VAR x : INT; END_VAR a:=1", false},
    };
    GeneratedScriptsCompilerImpl compiler;
    // EXPECT keeps the loop going after a failing row, and the streamed statement tells which row
    // it was.
    for (const auto& c : cases)
        EXPECT_EQ(compiler.isSingleAssignment(QString::fromLatin1(c.statement)), c.single) << c.statement;
}

// Builds the program shared by the two compile tests below. Its text uses names such as
// tags.a.value, so the declarations must supply both the type behind "tags" and the variable
// itself.
GeneratedScriptsCompiler::Program exampleProgram(const QString& folder)
{
    GeneratedScriptsCompiler::Program program;
    // The failing-compile test replaces the piece "tags.b.value*2" in this text. Change it in both
    // places, or the replacement finds nothing and the program still compiles.
    program.text = QStringLiteral(
        "PROGRAM _a111 \ntags.a.value:=tags.b.value*2;\ntags.a.status := tags.b.status;\nEND_PROGRAM");
    program.scriptId = QStringLiteral("plc1p1i1d1_gen");
    program.projectFolder = folder;
    ExtQVariant& tags = program.declarations[QStringLiteral("__typeTags")];
    // Each field carries its own name as id, and the tag type gives it the value and status
    // members the text uses.
    for (const char* name : {"a", "b"}) {
        ExtQVariant& field = tags[QString::fromLatin1(name)];
        field[QStringLiteral("id")] = ExtQVariant(name);
        field[QStringLiteral("type")] = ExtQVariant("TTag_float64");
    }
    // Maps variable names to type names. "tags" resolves to the type filled above, so tags.b.value
    // is member value of field b. "channels" is named as well, though the program text doesn't use
    // it.
    ExtQVariant& names = program.declarations[QStringLiteral("tags")];
    names[QStringLiteral("tags")] = ExtQVariant("__typeTags");
    names[QStringLiteral("channels")] = ExtQVariant("__typeChannels");
    return program;
}

// The module's path follows from the input: the project folder, then scripts/DOF, then "DOF_" with
// the scriptId and ".ubjson". The compiler has to create the folders, since the temporary project
// starts empty.
TEST(GeneratedScriptsCompiler, CompilesTheExampleIntoItsModule)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    GeneratedScriptsCompilerImpl compiler;
    QStringList messages;
    // A failed compile ends the test here with its messages printed, as the file checks below
    // would add nothing.
    ASSERT_TRUE(compiler.compile(exampleProgram(project.path()), messages)) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    const QFileInfo module(project.path() + QStringLiteral("/scripts/DOF/DOF_plc1p1i1d1_gen.ubjson"));
    EXPECT_TRUE(module.isFile());
    EXPECT_GT(module.size(), 0);
}

TEST(GeneratedScriptsCompiler, FailedCompileGivesItsErrors)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    GeneratedScriptsCompiler::Program program = exampleProgram(project.path());
    // Dropping the 2 leaves a multiplication with no right operand, which is a syntax error.
    program.text.replace(QStringLiteral("tags.b.value*2"), QStringLiteral("tags.b.value*"));
    GeneratedScriptsCompilerImpl compiler;
    QStringList messages;
    EXPECT_FALSE(compiler.compile(program, messages));
    EXPECT_FALSE(messages.isEmpty());
    // A failed compile must leave no module behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(project.path() + QStringLiteral("/scripts/DOF/DOF_plc1p1i1d1_gen.ubjson")));
}

TEST(GeneratedScriptsCompiler, OptionWordOfAScriptObject)
{
    GeneratedScriptsCompilerImpl compiler;
    PascalWrapper script;
    // The value has bit 20 and bit 2 set, so storage of 16 bits would lose part of it. It is read
    // back both through the compiler and from the script itself.
    compiler.setOptionWord(&script, 0x100004);
    EXPECT_EQ(compiler.optionWord(&script), 0x100004);
    EXPECT_EQ(script.optionWord(), 0x100004);
    // A null script is accepted: setting does nothing and reading gives 0.
    compiler.setOptionWord(nullptr, 4);
    EXPECT_EQ(compiler.optionWord(nullptr), 0);
}

// The installed compiler is shared state, so the test ends by installing null, which empties the
// slot for the tests that follow.
TEST(GeneratedScriptsCompiler, InstallMakesItTheExportsCompiler)
{
    GeneratedScriptsCompilerImpl::install();
    EXPECT_TRUE(dynamic_cast<GeneratedScriptsCompilerImpl*>(GeneratedScriptsCompiler::installed().get()));
    GeneratedScriptsCompiler::install(nullptr);
    EXPECT_FALSE(GeneratedScriptsCompiler::installed());
}

// A device's soft-table expressions generated, compiled and recorded as the
// runtime export does it.
TEST(GeneratedScriptsCompiler, DeviceExpressionsCompileIntoTheGeneratedModule)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("protocols")));
    const QString protocol =
        QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/data/generated_scripts/genexpr_m.yaml");
    ASSERT_TRUE(QFile::copy(protocol, data.filePath(QStringLiteral("protocols/genexpr_m.yaml"))));
    std::unique_ptr<ConfigurationManager> manager = managerIn(data.path());
    QStringList messages;
    // Connected before the project is opened, so that loading messages are also there to print if
    // generation fails.
    QObject::connect(manager.get(), &ConfigurationManager::Message,
                     [&messages](const QString& text, const QString&, int) { messages << text; });

    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    QFile document(project.filePath(QStringLiteral("configuration.qelcfg-yaml")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    // The ids along the path plc1, p1, i1, d1 later join into the script name. The soft rows are
    // chosen to be awkward: "tags" and "value" are also names the generated text uses itself, and
    // "1,5" is written with a comma.
    document.write("configuration:\n"
                   "  children:\n"
                   "    - id: plc1\n"
                   "      plc: plc\n"
                   "      children:\n"
                   "        - id: p1\n"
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
                   "                      - [true, value, float64]\n"
                   "                  \"table-soft\":\n"
                   "                    cols: [_use, name, datatype, expression]\n"
                   "                    rows:\n"
                   "                      - [true, a, float64, \"b*2\"]\n"
                   "                      - [true, tags, float64, \"value+1,5\"]\n");
    // Closing writes out the buffered text before openConfig reads the file.
    document.close();
    ASSERT_TRUE(manager->openConfig(project.path()));

    ExpressionScannerImpl::install();
    GeneratedScriptsCompilerImpl::install();
    ConfigurationItem* top = manager->configurationModel()->baseItem();
    manager->configurationModel()->refreshAllDeviceLists(top->findByPath(QStringLiteral("/plc1")));
    ConfigurationItem* device = top->findByPath(QStringLiteral("/plc1/p1/i1/d1"));
    ASSERT_TRUE(device);
    QList<RuntimeScript> scripts;
    // The result is kept and asserted after the two resets below. A failing ASSERT returns from
    // the test at once and would leave the scanner and compiler installed for later tests.
    const bool built = GeneratedScripts(manager.get()).createGeneratedScript(device, scripts, false);
    GeneratedScriptsCompiler::install(nullptr);
    setExpressionScannerFactory({});
    ASSERT_TRUE(built) << messages.join('\n').toStdString();
    // Both expressions of the device share one script.
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts.first().logName, QStringLiteral("plc1p1i1d1_gen"));
    EXPECT_TRUE(QFileInfo(project.filePath(QStringLiteral("scripts/DOF/DOF_plc1p1i1d1_gen.ubjson"))).isFile());
    // The device's own script keeps its module name free.
    EXPECT_FALSE(QFileInfo::exists(project.filePath(QStringLiteral("scripts/DOF/DOF_plc1p1i1d1.ubjson"))));
}

} // namespace
