// scriptfe loadlib / checkdeps, their YAML read back by PyYAML.

#include "ChildProcess.h"
#include "DofFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace DofFixtures;

namespace {

// PyYAML's reading of standard output as JSON; every scalar as text so
// 64-bit numbers survive.
const char kYamlToJson[] =
    "import json, sys, yaml\n"
    "def norm(v):\n"
    "    if isinstance(v, dict): return {str(k): norm(x) for k, x in v.items()}\n"
    "    if isinstance(v, list): return [norm(x) for x in v]\n"
    "    if isinstance(v, bool): return v\n"
    "    return None if v is None else str(v)\n"
    "print(json.dumps(norm(yaml.safe_load(sys.stdin.read()))))\n";

// Every call rewrites out.yaml in the given folder. If the file cannot be opened or the output is
// not a JSON object, the result is an empty object, in which lookups give undefined values.
QJsonObject readYaml(const QByteArray& yaml, const QString& folder)
{
    const QString file = folder + QStringLiteral("/out.yaml");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QJsonObject();
    f.write(yaml);
    f.close();
    // The shell is used for its input redirection. The interpreter, the script and the file name
    // arrive as $0, $1 and $2, so none of them needs quoting inside the command text.
    const ProcessOutcome r = runProcess(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("\"$0\" -c \"$1\" < \"$2\""),
                                         QStringLiteral(SCADA_PYTHON), QString::fromLatin1(kYamlToJson), file});
    // A failure here is recorded with the YAML that caused it, but the caller still goes on to its
    // own checks.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData() << "\n" << yaml.constData();
    return QJsonDocument::fromJson(r.out).object();
}

struct CommandCase
{
    const char* title;
    QStringList args; // "@" stands for the folder
    int exitCode;
    // Gets the parsed standard output and the raw error output, since some cases expect messages
    // there.
    std::function<void(const QJsonObject&, const QByteArray& err)> check;
};

TEST(LoaderCommands, PrintsYamlThatPyYamlReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Module a;
    a.name = QStringLiteral("A");
    // The largest unsigned 64-bit value, which neither a signed 64-bit integer nor a double can
    // hold exactly. It shows that compile times pass through as text without rounding.
    a.compileTime = QStringLiteral("18446744073709551615");
    ExtQVariant int32 = scalarType(7);
    int32[QStringLiteral("userAlias")] = text(QStringLiteral("int32"));
    ExtQVariant tag = field(QStringLiteral("t"), int32);
    tag[QStringLiteral("attribute")] = number(1);
    a.classes = {classItem(QStringLiteral("Holder"), {tag})};
    // T1 is defined in A alone, yet the checkdeps case on B expects it, so externals must be
    // gathered from a module's libraries too.
    a.external[QStringLiteral("tags")][QStringLiteral("T1")] = text(QStringLiteral("x"));
    ASSERT_TRUE(a.save(dir.path()));
    Module b;
    b.name = QStringLiteral("B");
    // Repeats A's compile time exactly, which makes B's dependency current.
    b.deps = {{QStringLiteral("A"), QStringLiteral("18446744073709551615")}};
    // Of the modules saved here, B alone gets a main function; the checkdeps cases on B and Stale
    // expect the two answers.
    b.mainFunc = QStringLiteral("Run");
    ASSERT_TRUE(b.save(dir.path()));
    Module stale;
    stale.name = QStringLiteral("Stale");
    // The recorded 5 differs from A's real compile time, so the library is present but has
    // changed.
    stale.deps = {{QStringLiteral("A"), QStringLiteral("5")}};
    ASSERT_TRUE(stale.save(dir.path()));
    Module orphan;
    orphan.name = QStringLiteral("Orphan");
    // No module named Gone is saved, so this dependency cannot be found.
    orphan.deps = {{QStringLiteral("Gone"), QStringLiteral("5")}};
    ASSERT_TRUE(orphan.save(dir.path()));

    // The library B cut in half: a module read in part is not loaded.
    {
        // Both files are closed at the end of this block, so the half copy is completely written
        // before a command reads it.
        QFile whole(dir.path() + QStringLiteral("/DOF_B.ubjson"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(dir.path() + QStringLiteral("/DOF_Cut.ubjson"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2));
    }

    // Built at run time because the message contains the temporary folder. The same line is
    // expected in the errors value of loadlib and, with a newline, on the error stream of
    // checkdeps.
    const QString staleLine = QStringLiteral("library current version not equal to compiled. Include in ") +
                              dir.path() + QStringLiteral("/DOF_Stale.ubjson Library A");

    const QList<CommandCase> cases = {
        {"loadlib with a library", {"loadlib", "@", "B"}, 0,
         [](const QJsonObject& o, const QByteArray&) {
             // The conversion script leaves booleans as they are and turns other scalars into
             // strings, hence toBool here and toString for the compile times.
             EXPECT_TRUE(o.value("loaded").toBool());
             EXPECT_EQ(o.value("errors").toString(), QString());
             const QJsonObject times = o.value("compileTimes").toObject();
             EXPECT_EQ(times.value("DOF_A.ubjson").toString(), QStringLiteral("18446744073709551615"));
             // B sets no compile time of its own above and is expected to report 1000.
             EXPECT_EQ(times.value("DOF_B.ubjson").toString(), QStringLiteral("1000"));
             EXPECT_EQ(o.value("declarationsTree").toObject().value("int32").toObject().value("type").toString(),
                       QStringLiteral("int32"));
         }},
        {"loadlib with a changed library", {"loadlib", "@", "Stale"}, 1,
         [&](const QJsonObject& o, const QByteArray&) {
             // A changed library stops loadlib with exit code 1, whereas checkdeps on the same
             // module succeeds and lists the library in staleIdents.
             EXPECT_FALSE(o.value("loaded").toBool());
             EXPECT_EQ(o.value("errors").toString(), staleLine);
         }},
        {"loadlib with a missing library", {"loadlib", "@", "Orphan"}, 1,
         [](const QJsonObject& o, const QByteArray&) {
             // The message is expected twice, joined without a separator, and compileTimes holds
             // the requesting module alone.
             EXPECT_EQ(o.value("errors").toString(), QStringLiteral("Error library load GoneError library load Gone"));
             EXPECT_EQ(o.value("compileTimes").toObject().keys(), QStringList{"DOF_Orphan.ubjson"});
         }},
        {"checkdeps", {"checkdeps", "@", "B"}, 0,
         [](const QJsonObject& o, const QByteArray& err) {
             EXPECT_TRUE(o.value("checked").toBool());
             EXPECT_TRUE(o.value("hasMainFunction").toBool());
             EXPECT_EQ(o.value("staleIdents").toArray().size(), 0);
             EXPECT_EQ(o.value("externals").toObject().value("tags").toObject().keys(), QStringList{"T1"});
             EXPECT_TRUE(err.isEmpty()) << err.constData();
         }},
        {"checkdeps with a changed library", {"checkdeps", "@", "Stale"}, 0,
         [&](const QJsonObject& o, const QByteArray& err) {
             EXPECT_TRUE(o.value("checked").toBool());
             EXPECT_FALSE(o.value("hasMainFunction").toBool());
             EXPECT_EQ(o.value("staleIdents").toArray(), QJsonArray{"A"});
             EXPECT_EQ(err, (staleLine + "\n").toUtf8());
         }},
        {"checkdeps with a missing library", {"checkdeps", "@", "Orphan"}, 1,
         [](const QJsonObject& o, const QByteArray&) { EXPECT_FALSE(o.value("checked").toBool()); }},
        {"loadlib of a cut module", {"loadlib", "@", "Cut"}, 1,
         [](const QJsonObject& o, const QByteArray&) {
             EXPECT_FALSE(o.value("loaded").toBool());
             // The error names the damaged module itself, as it does for a missing library.
             EXPECT_EQ(o.value("errors").toString(), QStringLiteral("Error library load Cut"));
         }},
        {"checkdeps of a cut module", {"checkdeps", "@", "Cut"}, 1,
         [](const QJsonObject& o, const QByteArray&) { EXPECT_FALSE(o.value("checked").toBool()); }},
        {"unsafe name", {"loadlib", "@", "../A"}, 1,
         [](const QJsonObject& o, const QByteArray&) {
             EXPECT_EQ(o.value("errors").toString(), QStringLiteral("Error library load ../A"));
         }},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.title);
        QStringList args = c.args;
        // Replaces "@" wherever it occurs in an argument, so no case may use that character for
        // anything else. The work is done on a copy because the case is const.
        args.replaceInStrings(QStringLiteral("@"), dir.path());
        const ProcessOutcome r = runProcess(QStringLiteral(SCRIPTFE_PATH), args);
        // A wrong exit code does not end the loop, so the remaining cases still run, each named in
        // its failures by the trace above.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        c.check(readYaml(r.out, dir.path()), r.err);
    }
}

TEST(LoaderCommands, WrongCommandLine)
{
    // One command line lacks the module name and the other lacks both arguments. They must exit
    // with 2, apart from the 1 of a failed load, and print a usage text that names loadlib even
    // for checkdeps.
    for (const QStringList& args : {QStringList{"loadlib", "/tmp"}, QStringList{"checkdeps"}}) {
        const ProcessOutcome r = runProcess(QStringLiteral(SCRIPTFE_PATH), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("scriptfe loadlib DIR NAME")) << r.err.constData();
    }
}

} // namespace
