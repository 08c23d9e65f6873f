/*
 * Checks the tables that CIDReader fills from SCL text: devices with their nodes and attribute
 * instances, type templates, data sets and reports. Input is either a fixture found through data()
 * or a snippet that wrapLn() puts inside a minimal device and Scl writes to a temporary file. The
 * tests then look straight at the reader's public containers. Because read() adds to what a reader
 * already holds, each input whose contents are counted gets a fresh reader, except where that
 * adding is itself under test.
 */
#include "CIDReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// SCADA_TEST_DATA_DIR must be defined by the build as a string literal, since it is joined to the
// slash at compile time.
QString data(const char *name)
{
    return QStringLiteral(SCADA_TEST_DATA_DIR "/") + QLatin1String(name);
}

TEST(CIDReaderTest, TwoIedsKeepDocumentOrderAndReplaceByKey)
{
    CIDReader r;
    ASSERT_TRUE(r.read(data("two_ieds.cid")));
    // ASSERT rather than EXPECT: a wrong size ends the test here, before at() below could index
    // past the end of the list.
    ASSERT_EQ(r.logicalDevices.size(), 2);
    EXPECT_EQ(r.logicalDevices.at(0).inst, "LD0");
    EXPECT_EQ(r.logicalDevices.at(1).inst, "LD1");
    EXPECT_EQ(r.logicalDevices.at(0).nodes.size(), 5);

    // Repeated rptID: one entry (the later), both ids listed; no rptID -> empty key.
    EXPECT_EQ(r.reportIds, QStringList({"RPT_A", "RPT_SHARED", "", "RPT_A"}));
    EXPECT_EQ(r.reports.size(), 3);
    EXPECT_EQ(r.reports.value("RPT_A").datSet, "Shared");
    EXPECT_TRUE(r.reports.contains(QString()));

    // The later DataSet of the same name replaces the table entry...
    ASSERT_EQ(r.dataSets.value("Shared").members.size(), 1);
    EXPECT_EQ(r.dataSets.value("Shared").members.at(0).ldInst, "LD1");
    // ...but each report keeps the data set of its own logical node.
    EXPECT_TRUE(r.reports.value("RPT_SHARED").dataSet.memberKeys.contains("LD0/XCBR1$ST$Pos$t"));
    // A member key is the device instance, a slash, the logical node, then functional constraint,
    // data object and attribute, joined by $.
    EXPECT_TRUE(r.reports.value("RPT_A").dataSet.memberKeys.contains("LD1/GGIO1$ST$Ind$stVal"));

    // DOType / DAType id clash: the later one wins.
    ASSERT_EQ(r.dataTypes.value("T_SPS").attributes.size(), 1);
    EXPECT_EQ(r.dataTypes.value("T_SPS").attributes.at(0).name, "clash");

    // LNodeType with only an id: empty record under the empty key.
    EXPECT_TRUE(r.lnodeTypes.contains(QString()));
    EXPECT_FALSE(r.lnodeTypes.contains("T_ONLY_ID"));
    EXPECT_TRUE(r.lnodeTypes.value(QString()).doTypes.isEmpty());
    // DO with a name only is skipped; name + desc maps to an empty type.
    const auto ggio = r.lnodeTypes.value("T_GGIO").doTypes;
    EXPECT_FALSE(ggio.contains("Ind2"));
    ASSERT_TRUE(ggio.contains("Ind3"));
    EXPECT_EQ(ggio.value("Ind3"), QString());

    // The ords are compared as a list, so their order, the repeated 0 and the negative -3 all
    // count.
    EXPECT_EQ(r.enumTypes.value("Beh").ords, QList<int>({1, 0, 0, -3}));
}
} // namespace

namespace {

// Writes text to a temporary file and reads it.
struct Scl
{
    explicit Scl(const QByteArray &text)
    {
        path = dir.filePath("file.cid");
        // f closes when the constructor ends, which flushes the text to disk before a test opens
        // path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    // Deletes the folder and the file in it when the Scl object dies, so the object has to live
    // until read() has returned.
    QTemporaryDir dir;
    QString path;
};

// Puts body into the single XCBR node of device LD0, so its instances are found at
// logicalDevices.at(0).nodes.at(0).
QByteArray wrapLn(const QByteArray &body)
{
    return "<SCL xmlns='http://www.iec.ch/61850/2003/SCL'><IED><AccessPoint><Server><LDevice inst='LD0'>"
           "<LN lnClass='XCBR' inst='1' lnType='T'>" + body + "</LN></LDevice></Server></AccessPoint></IED></SCL>";
}

TEST(CIDReaderTest, DoiStepsGiveOneInstancePerDai)
{
    // paths, doNames, kinds and values are parallel lists with one entry for each expected
    // instance. The loop below takes its length from paths and indexes the other three with it, so
    // a new case must fill all four equally.
    struct Case
    {
        const char *name;
        QByteArray body;
        QList<QStringList> paths;
        QStringList doNames;
        QList<int> kinds;
        QStringList values;
    };
    // The kinds follow a running value that starts at 0 for the node: 'Set' makes it 1, 'RO' makes
    // it 0, and a missing or unknown valKind leaves it alone. In the four-DAI case x sets 1, y has
    // none and stays 1, z is 'odd' and stays 1, and w goes back to 0.
    const QList<Case> cases = {
        {"val then empty dai",
         "<DOI name='Pos'><DAI name='stVal'><Val>1</Val></DAI><DAI name='q'/></DOI>",
         {{"stVal"}, {"q"}}, {"Pos", "Pos"}, {0, 0}, {"1", ""}},
        {"sdi path",
         "<DOI name='Beh'><SDI name='origin'><DAI name='orCat'/></SDI><DAI name='stVal'/></DOI>",
         {{"origin", "orCat"}, {"stVal"}}, {"Beh", "Beh"}, {0, 0}, {"", ""}},
        {"valKind carries over, other values keep it",
         "<DOI name='A'><DAI name='x' valKind='Set'/><DAI name='y'/><DAI name='z' valKind='odd'/>"
         "<DAI name='w' valKind='RO'/></DOI>",
         {{"x"}, {"y"}, {"z"}, {"w"}}, {"A", "A", "A", "A"}, {1, 1, 1, 0}, {"", "", "", ""}},
        {"valKind carries across DOIs of one LN",
         "<DOI name='A'><DAI name='x' valKind='Set'/></DOI><DOI name='B'><DAI name='y'/></DOI>",
         {{"x"}, {"y"}}, {"A", "B"}, {1, 1}, {"", ""}},
        {"last Val wins, child elements' text left out",
         "<DOI name='A'><DAI name='x'><Val>1</Val><Val>a<b>hidden</b>c</Val></DAI></DOI>",
         {{"x"}}, {"A"}, {0}, {"ac"}},
        {"Val before any DAI of the LN is dropped; later Val goes to the last instance",
         "<DOI name='A'><Val>lost</Val></DOI><DOI name='B'><DAI name='x'/></DOI><DOI name='C'><Val>late</Val></DOI>",
         {{"x"}}, {"B"}, {0}, {"late"}},
        {"DOI without DAI adds nothing", "<DOI name='A'><SDI name='s'/></DOI>", {}, {}, {}, {}},
        {"entities and CDATA in values",
         "<DOI name='A'><DAI name='x'><Val>a&amp;b<![CDATA[<c>]]></Val></DAI></DOI>",
         {{"x"}}, {"A"}, {0}, {"a&b<c>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scl file(wrapLn(c.body));
        CIDReader r;
        ASSERT_TRUE(r.read(file.path));
        ASSERT_EQ(r.logicalDevices.size(), 1);
        const auto &instances = r.logicalDevices.at(0).nodes.at(0).instances;
        // A wrong count leaves the whole test, not just this case, so the cases after it do not
        // run.
        ASSERT_EQ(instances.size(), c.paths.size());
        for (int i = 0; i < instances.size(); ++i) {
            EXPECT_EQ(instances.at(i).namePath, c.paths.at(i));
            EXPECT_EQ(instances.at(i).doName, c.doNames.at(i));
            EXPECT_EQ(instances.at(i).valKind, c.kinds.at(i));
            EXPECT_EQ(instances.at(i).value, c.values.at(i));
        }
    }
}

// The fixtures hold the same content in two layouts. Whitespace between elements that leaked into
// a value or a path would show up as a difference between them.
TEST(CIDReaderTest, OneLineAndIndentedTwinsReadAlike)
{
    CIDReader a;
    CIDReader b;
    ASSERT_TRUE(a.read(data("twin_oneline.cid")));
    ASSERT_TRUE(b.read(data("twin_indented.cid")));
    const auto &na = a.logicalDevices.at(0).nodes.at(1).instances;
    const auto &nb = b.logicalDevices.at(0).nodes.at(1).instances;
    ASSERT_EQ(na.size(), 3);
    ASSERT_EQ(nb.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(na.at(i).namePath, nb.at(i).namePath);
        EXPECT_EQ(na.at(i).value, nb.at(i).value);
        EXPECT_EQ(na.at(i).doName, nb.at(i).doName);
    }
    // Comparing the twins alone would also pass if both were read wrongly in the same way, so two
    // results are checked against literal values.
    EXPECT_EQ(na.at(0).value, "1");
    EXPECT_EQ(na.at(2).namePath, QStringList({"origin", "orCat"}));
}

TEST(CIDReaderTest, TruncatedFileKeepsWhatCameBefore)
{
    CIDReader r;
    // A document that breaks off part-way still counts as read. The false result is for input such
    // as that in UnreadableFilesGiveFalse.
    ASSERT_TRUE(r.read(data("truncated.cid")));
    EXPECT_EQ(r.logicalDevices.size(), 2);
    EXPECT_TRUE(r.lnodeTypes.contains("T_GGIO"));
    // The type being read at the cut is stored with the children read so far.
    ASSERT_TRUE(r.dataTypes.contains("T_ENS_Beh"));
    EXPECT_EQ(r.dataTypes.value("T_ENS_Beh").attributes.size(), 1);
    EXPECT_FALSE(r.dataTypes.contains("T_DPC"));
}

TEST(CIDReaderTest, OnlySclNamespaceAndUnqualifiedElementsCount)
{
    CIDReader r;
    ASSERT_TRUE(r.read(data("prefixed.cid")));
    ASSERT_EQ(r.logicalDevices.size(), 1);
    const auto &nodes = r.logicalDevices.at(0).nodes;
    ASSERT_EQ(nodes.size(), 1); // ext:LN is not a node
    const auto &instances = nodes.at(0).instances;
    ASSERT_EQ(instances.size(), 2); // ext:DAI is none; the DAI inside ext:Wrap is
    EXPECT_EQ(instances.at(0).namePath, QStringList({"stVal"}));
    EXPECT_EQ(instances.at(0).value, "true");
    EXPECT_EQ(instances.at(0).valKind, 0);
    // Neither path has a step for a foreign element: q stands alone.
    EXPECT_EQ(instances.at(1).namePath, QStringList({"q"}));
    const auto attributes = r.dataTypes.value("SPS_T").attributes;
    ASSERT_EQ(attributes.size(), 2);
    EXPECT_EQ(attributes.at(1).name, "q");
}

TEST(CIDReaderTest, UnreadableFilesGiveFalse)
{
    QTemporaryDir dir;
    // None of these texts contains a root element, which sets them apart from the truncated
    // fixture that reads as true.
    const QList<QByteArray> texts = {"", "   \n", "not xml at all", "<?xml version='1.0'?>"};
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.constData());
        Scl file(text);
        CIDReader r;
        EXPECT_FALSE(r.read(file.path));
    }
    CIDReader r;
    EXPECT_FALSE(r.read(dir.filePath("missing.cid")));
    EXPECT_FALSE(r.read(dir.path())); // a folder
}

TEST(CIDReaderTest, SecondReadAddsUnlessCleared)
{
    CIDReader r;
    ASSERT_TRUE(r.read(data("7SJ64.cid")));
    ASSERT_TRUE(r.read(data("7SJ64.cid")));
    // Lists grow with the second read while keyed tables replace. One read gives two devices and
    // one report id, so two reads give 4 and 2, but the report has the same key both times and
    // reports stays at 1.
    EXPECT_EQ(r.logicalDevices.size(), 4);
    EXPECT_EQ(r.reportIds.size(), 2);
    EXPECT_EQ(r.reports.size(), 1);
    r.clear();
    EXPECT_TRUE(r.logicalDevices.isEmpty());
    EXPECT_TRUE(r.dataTypes.isEmpty());
    EXPECT_TRUE(r.reportIds.isEmpty());
}

TEST(CIDReaderTest, ReportDataSetMembership)
{
    CIDReader r;
    ASSERT_TRUE(r.read(data("7SJ64.cid")));
    const QSet<QString> on{"7SJ64CTRL/LLN0$BR$brcbEvents"};
    struct Case
    {
        QSet<QString> reports;
        // lnFc carries the logical node and the functional constraint in one string, as in
        // Q0XCBR1$ST; attr starts with the data object.
        const char *ld, *lnFc, *attr;
        bool expected;
    };
    // The data set lists Pos of Q0XCBR1 as a whole, so both Pos and Pos$stVal match. For Q0CSWI1
    // it lists only the attribute stVal, so Pos$q does not. A report id that the reader does not
    // know matches nothing.
    const QList<Case> cases = {
        {on, "CTRL", "Q0XCBR1$ST", "Pos$stVal", true},   // whole DO in the set
        {on, "CTRL", "Q0XCBR1$ST", "Pos", true},
        {on, "CTRL", "Q0XCBR1$MX", "Pos$stVal", false},  // other fc
        {on, "MEAS", "Q0XCBR1$ST", "Pos$stVal", false},  // other device
        {on, "CTRL", "Q0CSWI1$ST", "Pos$stVal", true},   // attribute named
        {on, "CTRL", "Q0CSWI1$ST", "Pos$q", false},
        {on, "CTRL", "Q0XCBR1$", "Pos$stVal", false},    // no fc
        {on, "CTRL", "Q0XCBR1$ST", "", false},
        {{}, "CTRL", "Q0XCBR1$ST", "Pos$stVal", false},  // nothing checked
        {{"unknown"}, "CTRL", "Q0XCBR1$ST", "Pos$stVal", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lnFc) + " " + c.attr);
        EXPECT_EQ(r.isInReportDataSet(c.reports, c.ld, c.lnFc, c.attr), c.expected);
    }
}

} // namespace
