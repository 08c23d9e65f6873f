// The tree document through the text and binary writers and readers, PyYAML,
// and the scriptfe driver.

#include "DocumentDump.h"
#include "SampleTrees.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

using namespace TreeBuilders;

namespace {

// `save` is given only the path, so the suffix in `fileName` is all that tells the formats apart.
// A failed save is recorded without stopping, and the path is returned either way. The path is
// usable only while `dir` exists, because QTemporaryDir removes its folder when destroyed.
QString saved(const QTemporaryDir &dir, const ExtQVariant &doc, const QString &fileName)
{
    const QString path = dir.filePath(fileName);
    EXPECT_TRUE(doc.save(path));
    return path;
}

// The loaded document is local, so keys that reading may insert do not reach the caller. A failed
// load is recorded as a test failure, and the tree is then read from whatever `doc` holds.
AST::pascalSource readBack(const QString &path)
{
    ExtQVariant doc;
    EXPECT_TRUE(doc.load(path));
    AST::pascalSource tree;
    tree.readDocument(doc);
    return tree;
}

// Holds a build function instead of a finished tree, so that each use gets a fresh tree and none
// is built during static initialization.
struct Sample
{
    const char *name;
    AST::pascalSource (*build)();
};

const Sample kSamples[] = {
    {"st_program", &SampleTrees::stProgramSample},
    {"pascal_program", &SampleTrees::pascalProgramSample},
};

// Texts awkward for a YAML writer: indicators, quotes, line breaks, spaces at
// the ends, non-ASCII letters. Every YAML reader must give them back.
const QStringList kPortableTexts = {
    "", " lead", "trail ", "~", "true", ".5", "12:30", ".inf", ".NaN", "a: b", "a:b", "#c", "a #c", "- x", "-",
    "[x]", "{y}", "'q'", "\"dq\"", "it's", "multi\nline", "tab\there", "back\\slash", "%p", "@a", "`b", "&x", "*y",
    "!t", "|", ">", "?", ",", "x,y", QString::fromUtf8("Привет мир"), QString::fromUtf8("€ and ✓"), "\r",
    "a\r\nb", "end\n",
};

// Plain scalars that YAML 1.1 readers such as PyYAML type as bool, null or
// number; the system's own reader keeps them as text.
const QStringList kYaml11LookAlikes = {
    "yes", "No", "on", "OFF", "off", "null", "Null", "NULL", "False", "12", "-7", "0x1F", "012", "1e3", "1.5",
    "1_000", "0b101",
};

AST::pascalSource textsProgram(const QStringList &texts)
{
    AST::stProgram st;
    st._hasProgram = true;
    st._program._proc_decl._ident = name("Texts");
    int line = 1;
    for (const QString &text : texts) {
        // An empty identifier would write no `_ident` key, so `s` stands in on the left while the
        // constant keeps the empty text.
        st._program._block._compoundst._sequence._statements
            << assign(identExpr(text.isEmpty() ? QStringLiteral("s") : text, at(line, 1)),
                      constExpr(literal(text, at(line, 6))), at(line, 1));
        ++line;
    }
    AST::pascalSource top;
    top.set(st);
    return top;
}

// Numbers at the edges of their types. The writer prints tiny and huge doubles
// with an exponent and no point, which YAML 1.1 readers take for text.
AST::pascalSource numbersProgram(bool withExponents = true)
{
    AST::stProgram st;
    QList<AST::statement> &body = st._program._block._compoundst._sequence._statements;
    // The values sit on both sides of the 32-bit range and at both ends of the 64-bit range.
    // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold, so a detour
    // through floating point would change it.
    for (qint64 n : {qint64(0), qint64(-1), qint64(2147483647), qint64(2147483648LL), qint64(-2147483649LL),
                     qint64(9007199254740993LL), std::numeric_limits<qint64>::max(),
                     std::numeric_limits<qint64>::min()})
        body << assign(identExpr("i"), intExpr(n));
    for (double d : {0.1, -2.5, 123456789.125, 1.0, -0.0})
        body << assign(identExpr("d"), constExpr(literal(d)));
    if (withExponents) {
        for (double d : {1e-7, 1e300, -2.5e-300})
            body << assign(identExpr("d"), constExpr(literal(d)));
    }
    AST::pascalSource top;
    top.set(st);
    return top;
}

// Runs tree, document, file, document, tree, document, and compares the last document with the
// first. The pass without positions writes over the file of the pass with them, so each file must
// be read before the next one is saved.
TEST(TreeText, YamlAndUbjsonRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Sample &s : kSamples) {
        for (bool withPositions : {true, false}) {
            for (const char *suffix : {".yaml", ".ubjson"}) {
                SCOPED_TRACE(std::string(s.name) + suffix + (withPositions ? " positions" : ""));
                const ExtQVariant doc = s.build().writeDocument(withPositions);
                const QString path = saved(dir, doc, QString::fromLatin1(s.name) + suffix);
                EXPECT_EQ(dump(readBack(path).writeDocument(withPositions)), dump(doc));
            }
        }
    }
}

// The texts that YAML 1.1 readers would retype and the doubles with exponents are included here,
// because the system's own reader has to return them unchanged. The PyYAML test leaves both out.
TEST(TreeText, AwkwardTextsAndNumbersSurviveTheText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AST::pascalSource trees[] = {textsProgram(kPortableTexts), textsProgram(kYaml11LookAlikes),
                                       numbersProgram()};
    for (AST::pascalSource tree : trees) {
        const ExtQVariant doc = tree.writeDocument(true);
        for (const char *file : {"texts.yaml", "texts.ubjson"}) {
            SCOPED_TRACE(file);
            const QString path = saved(dir, doc, file);
            EXPECT_EQ(dump(readBack(path).writeDocument(true)), dump(doc));
        }
    }
}

// On a timeout, a crash or a non-zero exit the result is empty and `*error` receives the script's
// error output. On success `*error` is not touched, so the caller must pass in an empty string.
QString pyyamlShape(const QString &path, QString *error)
{
    QProcess python;
    python.start(SCADA_PYTHON, {SCADA_TEST_DATA_DIR "/../peers/yaml_tree_dump.py", path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

// An independent YAML reader must see the same structure as the one in memory. The comparison uses
// `dumpLoose` and not `dump`, so the two sides must keep to that looser form. The case name also
// serves as the file name and has to be unique and valid as one.
TEST(TreeText, PyYamlReadsTheWrittenDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case { const char *name; AST::pascalSource tree; bool positions; };
    const Case cases[] = {
        {"st_program", SampleTrees::stProgramSample(), true},
        {"st_program_plain", SampleTrees::stProgramSample(), false},
        {"pascal_program", SampleTrees::pascalProgramSample(), true},
        {"portable_texts", textsProgram(kPortableTexts), true},
        {"numbers", numbersProgram(false), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AST::pascalSource tree = c.tree;
        const ExtQVariant doc = tree.writeDocument(c.positions);
        const QString path = saved(dir, doc, QString::fromLatin1(c.name) + ".yaml");
        QString error;
        const QString shape = pyyamlShape(path, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(shape, dumpLoose(doc));
    }
}

// The exit code starts at -1, which none of the cases expects, so a run that did not finish
// normally cannot pass as one that did.
struct DriverRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

DriverRun runDriver(const QStringList &args)
{
    QProcess driver;
    driver.start(SCRIPTFE_PATH, args);
    DriverRun run;
    // The wait also fails when the program could not be started. In these cases the untouched
    // defaults are returned: -1 and no output.
    if (!driver.waitForFinished(60000) || driver.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = driver.exitCode();
    run.out = driver.readAllStandardOutput();
    run.err = driver.readAllStandardError();
    return run;
}

TEST(TreeText, DriverPrintsTheTreeBack)
{
    const QString fixture = SCADA_TEST_DATA_DIR "/if_program.yaml";
    const DriverRun run = runDriver({"tree", fixture});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile out(dir.filePath("printed.yaml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(run.out);
    // Closing flushes the buffered bytes to disk before the file is opened again by name.
    out.close();

    ExtQVariant expected;
    ASSERT_TRUE(expected.load(fixture));
    ExtQVariant printed;
    ASSERT_TRUE(printed.load(out.fileName()));
    // Both sides are loaded before comparing, so line layout and quoting may differ between
    // fixture and output.
    EXPECT_EQ(dump(printed), dump(expected));

    // The fixture is the tree the grammar makes for its comment line.
    const AST::pascalSource tree = readBack(fixture);
    const AST::stProgram &st = tree.get<AST::stProgram>();
    const AST::statement &first = st._program._block._compoundst._sequence._statements.at(0);
    const AST::ifst &ifs = first.get<AST::ifst>();
    EXPECT_EQ(ifs.position.line, 3);
    EXPECT_EQ(ifs._expr.get<AST::binary>()._op, int(AST::OpGreater));
    EXPECT_EQ(ifs._if.get<AST::compoundst>()._sequence._statements.size(), 1);
    EXPECT_EQ(ifs._else.which(), 0);
}

// Status 1 stands for input that could not be read or processed, status 2 for a wrong command
// line. Standard output must stay empty in each of these cases, so a tree that fails to read
// prints no partial result.
TEST(TreeText, DriverReportsBadInput)
{
    struct Case { QStringList args; int exitCode; const char *stderrPart; };
    const Case cases[] = {
        {{"tree", SCADA_TEST_DATA_DIR "/with_statement.yaml"}, 1, "withst not defined"},
        {{"tree", SCADA_TEST_DATA_DIR "/no_such_file.yaml"}, 1, "no_such_file.yaml"},
        {{"tree"}, 2, "usage: scriptfe tree FILE.yaml"},
        {{"parse"}, 2, "usage:"},
        {{"parse", "no_such_script.st"}, 1, "cannot read the script"},
        {{}, 2, "usage:"},
    };
    for (const Case &c : cases) {
        const DriverRun run = runDriver(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.stderrPart)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// What a user meets with the wrong input: every run ends within 10 s with
// one clear line that names the file once, and the documented exit status.
TEST(TreeText, DriverWrongInputTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // ASSERT_TRUE returns from the function it stands in, so a failed open ends the lambda and not
    // the test. The file is closed when `f` goes out of scope, before the driver starts.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The zero bytes in here are what the expected message for junk.yaml reports.
    const QByteArray junk = QByteArray::fromHex("7f454c4602010100000000000000000003003e00") + QByteArray(64, '\xfe');
    write("empty.yaml", "");
    write("empty.st", "");
    write("junk.yaml", junk);
    write("junk.ubjson", junk);
    write("junk.st", junk);
    write("map.yaml", "a: 1\r\nb: [1, 2]\r\n");
    // Folders carrying the names of input files check that a path that exists but is no file ends
    // in a message as well.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.yaml"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.st"));

    // `out` and `err` are prefixes of the real output, so the system's wording after `cannot open
    // folder.yaml: ` is left open. Parsing junk.st shows that a failed parse may still print a
    // tree: output begins with `_pascal` while the status is 1.
    struct Case { QStringList args; int exitCode; const char *out; const char *err; };
    const Case cases[] = {
        {{}, 2, "", "usage: scriptfe tree"},
        {{"--help"}, 0, "usage: scriptfe tree", ""},
        {{"tree", "missing.yaml"}, 1, "", "scriptfe: cannot open missing.yaml: No such file or directory\n"},
        {{"parse", "missing.st"}, 1, "", "scriptfe: missing.st: cannot read the script: No such file or directory\n"},
        {{"tokens", "missing.st"}, 1, "", "scriptfe: missing.st: cannot read the script: No such file or directory\n"},
        {{"tree", "empty.yaml"}, 1, "", "scriptfe: empty.yaml: not a script syntax tree"},
        {{"tree", "map.yaml"}, 1, "", "scriptfe: map.yaml: not a script syntax tree"},
        {{"tokens", "empty.st"}, 0, "0 EOF 1:1 \n", ""},
        {{"tree", "junk.yaml"}, 1, "", "scriptfe: junk.yaml: line 1: NUL byte in a text document\n"},
        {{"tree", "junk.ubjson"}, 1, "", "scriptfe: junk.ubjson: not a script syntax tree"},
        {{"parse", "junk.st"}, 1, "_pascal", "Error: "},
        {{"tree", "folder.yaml"}, 1, "", "scriptfe: cannot open folder.yaml: "},
        {{"parse", "folder.st"}, 1, "", "scriptfe: folder.st: cannot read the script: "},
        {{"tree", "x.json"}, 1, "", "scriptfe: cannot open x.json: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess driver;
        // The file arguments are relative names, so they resolve inside the temporary folder and
        // the messages contain just those names.
        driver.setWorkingDirectory(dir.path());
        driver.start(SCRIPTFE_PATH, c.args);
        ASSERT_TRUE(driver.waitForStarted(10000));
        // A hung run is killed and waited for, so no process is left behind, and the loop goes on
        // to the remaining cases.
        if (!driver.waitForFinished(10000)) {
            driver.kill();
            driver.waitForFinished();
            ADD_FAILURE() << "still running after 10 s";
            continue;
        }
        EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(driver.exitCode(), c.exitCode);
        const QByteArray out = driver.readAllStandardOutput();
        const QByteArray err = driver.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
        // `value(1)` gives an empty string when there is no second argument, where `at(1)` would
        // be out of range. Usage texts and parser errors do not start with `scriptfe: ` and are
        // exempt from the rule that the file is named exactly once.
        if (!c.args.value(1).isEmpty() && err.startsWith("scriptfe: ")) {
            EXPECT_EQ(err.count(c.args.value(1).toUtf8()), 1) << err.toStdString();
        }
    }
}

} // namespace
