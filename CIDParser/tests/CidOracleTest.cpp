// The reader and the tree against an independent lxml reading of the same
// files, and against xmllint's own counts.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString dataDir = QStringLiteral(SCADA_TEST_DATA_DIR);
const QString peers = QStringLiteral(SCADA_SOURCE_DIR "/CIDParser/tests/peers/");
const QString python = QStringLiteral("/usr/bin/python3");

QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // The limit is four minutes. After a kill the second wait lets the process end before p is
    // destroyed, and the exit code is reported as -1 because it did not exit normally.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// Python exits with a non-zero code when the import fails, and the tests that need the oracle are
// then skipped.
bool haveLxml()
{
    int code = 0;
    run(python, {"-c", "import lxml.etree"}, &code);
    return code == 0;
}

QJsonObject ciddump(const QString &file, const QStringList &options)
{
    // Output that is not valid JSON gives an empty object rather than an error, so callers have to
    // check for emptiness.
    return QJsonDocument::fromJson(run(QStringLiteral(CIDDUMP_PATH), QStringList{file} + options)).object();
}

QJsonObject oracle(const QStringList &files, const QStringList &options)
{
    // One Python run handles all files and returns an object keyed by file path. The "--"
    // separates the options from the paths.
    QStringList args{peers + "cid_oracle.py", "--batch"};
    args << options << "--" << files;
    return QJsonDocument::fromJson(run(python, args)).object();
}

QStringList fixtures()
{
    QStringList files;
    for (const QString &name : QDir(dataDir).entryList({"*.cid"}, QDir::Files, QDir::Name))
        files << dataDir + "/" + name;
    return files;
}

// An ASSERT in here returns from this helper only; the calling test goes on to its next
// compareAll().
void compareAll(const QStringList &files, const QStringList &options)
{
    const QJsonObject expected = oracle(files, options);
    ASSERT_EQ(expected.size(), files.size()) << "oracle output incomplete";
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString() + " " + options.join(' ').toStdString());
        const QJsonObject ours = ciddump(file, options);
        ASSERT_FALSE(ours.isEmpty());
        const QJsonObject theirs = expected.value(file).toObject();
        // Comparing key by key makes a failure name the table that differs. This loop follows the
        // oracle's keys only, so the key lists are compared afterwards to catch one that just
        // ciddump prints.
        for (const QString &key : theirs.keys())
            EXPECT_EQ(ours.value(key), theirs.value(key)) << "differs in " << key.toStdString();
        EXPECT_EQ(ours.keys(), theirs.keys());
    }
}

TEST(CidOracleTest, FixturesReadAsLxmlReadsThem)
{
    if (!haveLxml())
        GTEST_SKIP() << "python3-lxml missing";
    const QStringList files = fixtures();
    ASSERT_GE(files.size(), 6);
    compareAll(files, {});
    compareAll(files, {"--check-all"});
    // The empty id selects reports without an rptID, which the reader keeps under the empty key.
    compareAll(files, {"--report", "RPT_A", "--report", "RPT_SHARED", "--report", "",
                       "--report", "7SJ64CTRL/LLN0$BR$brcbEvents", "--report", "rpt"});
}

TEST(CidOracleTest, GeneratedFilesReadAsLxmlReadsThem)
{
    if (!haveLxml())
        GTEST_SKIP() << "python3-lxml missing";
    QTemporaryDir dir;
    int code = 0;
    run(python, {peers + "scl_generate.py", dir.path(), "200"}, &code);
    ASSERT_EQ(code, 0);
    QStringList files;
    for (const QString &name : QDir(dir.path()).entryList({"*.cid"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    ASSERT_EQ(files.size(), 200);
    compareAll(files, {"--check-all", "--report", "R0", "--report", "R1"});
    // Without --check-all the rows keep the check state that build() gave them, so this pass
    // compares what is collected by default.
    compareAll(files.mid(0, 60), {"--report", "R0", "--report", "R2", "--report", "R3"});
}

QString xpathCount(const QString &file, const QString &expression)
{
    return QString::fromUtf8(run("xmllint", {"--xpath", expression, file})).trimmed();
}

TEST(CidOracleTest, XmllintAgreesOnCounts)
{
    int code = 0;
    run("xmllint", {"--version"}, &code);
    if (code != 0)
        GTEST_SKIP() << "xmllint missing";
    const QString ns = "(namespace-uri()='' or namespace-uri()='http://www.iec.ch/61850/2003/SCL')";
    // Matching on local-name() ignores prefixes, and the namespace test lets in SCL and
    // unqualified elements, the same ones the reader accepts. %1 is filled in with the element
    // name.
    const QString el = "*[local-name()='%1' and " + ns + "]";
    for (const QString &file : fixtures()) {
        SCOPED_TRACE(file.toStdString());
        const bool truncated = file.endsWith("truncated.cid");
        run("xmllint", {"--noout", file}, &code);
        // xmllint must reject the truncated fixture, although the reader accepts it. The counts
        // can only be compared on well-formed files.
        EXPECT_EQ(code == 0, !truncated);
        if (truncated)
            continue;
        const QJsonObject ours = ciddump(file, {});
        int dais = 0;
        int nodes = 0;
        for (const QJsonValue &device : ours.value("logicalDevices").toArray()) {
            for (const QJsonValue &node : device.toObject().value("nodes").toArray()) {
                ++nodes;
                dais += node.toObject().value("instances").toArray().size();
            }
        }
        // The double slash finds a DAI at any depth below its DOI, so those inside SDI elements
        // count too.
        EXPECT_EQ(xpathCount(file, "count(//" + el.arg("DOI") + "//" + el.arg("DAI") + ")").toInt(), dais);
        EXPECT_EQ(xpathCount(file, "count(//" + el.arg("LN") + "|//" + el.arg("LN0") + ")").toInt(), nodes);
        const QString rc = el.arg("ReportControl");
        // Works out how many keys the reports table should have: ReportControls whose rptID occurs
        // in no earlier one, plus one if any lacks the attribute, since those share the empty key.
        // The ids RPT_A, RPT_SHARED, none, RPT_A give 2 + 1 = 3.
        const int distinct = xpathCount(file, "count(//" + rc + "[@rptID and not(@rptID = preceding::" + rc
                                                  + "/@rptID)])").toInt()
                             + (xpathCount(file, "count(//" + rc + "[not(@rptID)])").toInt() > 0 ? 1 : 0);
        EXPECT_EQ(ours.value("reports").toObject().size(), distinct);
    }
}

} // namespace
