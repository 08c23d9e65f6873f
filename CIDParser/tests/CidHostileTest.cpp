// Files made to hurt a reader: each must end fast, within bounded memory,
// and fetch nothing from outside.
#include "CIDFileModel.h"
#include "CIDReader.h"
#include "ProcessMemory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

// VmHWM is the highest resident size the process has had so far, in KiB. The tests take it before
// and after a read, and the difference is how far that work pushed the peak up. A negative result
// is turned into 0 so that it cannot distort the difference.
long peakKb()
{
    return std::max(0L, statusKiB("VmHWM"));
}

// GoogleTest builds a new fixture for each test, so folder, reader and model start empty. The
// model holds the address of reader, which is why reader is declared first: it is then constructed
// before the model and destroyed after it.
struct Hostile : ::testing::Test
{
    QString write(const QByteArray &text)
    {
        // The running count gives each file its own name, f0.cid, f1.cid and so on, so a test can
        // write several without overwriting one.
        const QString path = dir.filePath(QString("f%1.cid").arg(count++));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    // Reads, builds and collects everything; returns the milliseconds spent.
    qint64 readAll(const QString &path, bool *ok = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        // Nothing is cleared here. A second call in the same test adds to the first unless the
        // test calls reader.clear() in between.
        const bool read = reader.read(path);
        if (ok)
            *ok = read;
        model.build();
        // Ticks each top-level row, so that collectTags() below works over the whole tree instead
        // of a selection.
        for (int i = 0; i < model.rowCount(); ++i)
            model.setData(model.index(i, 0), Qt::Checked, Qt::CheckStateRole);
        const QStringList ids = reader.reportIds;
        // All report ids from the file are passed as checked, so looking up report membership is
        // part of the measured time.
        tags = model.collectTags(QSet<QString>(ids.begin(), ids.end()));
        return timer.elapsed();
    }
    QTemporaryDir dir;
    int count = 0;
    CIDReader reader;
    CIDFileModel model{&reader};
    QList<CIDTagInfo> tags;
};

// Body shared by several tests: one GGIO node with one DAI. The caller replaces %VAL% with the
// value text. The lnType LT is only defined in files made by templatesFile().
const QByteArray ln = "<IED><AccessPoint><Server><LDevice inst='LD0'><LN lnClass='GGIO' inst='1' lnType='LT'>"
                      "<DOI name='Ind'><DAI name='stVal'><Val>%VAL%</Val></DAI></DOI>"
                      "</LN></LDevice></Server></AccessPoint></IED>";

TEST_F(Hostile, ExternalEntityIsNeverFetched)
{
    const QString marker = dir.filePath("marker.txt");
    {
        QFile f(marker);
        f.open(QIODevice::WriteOnly);
        f.write("SECRET-MARKER-TEXT");
    }
    const QByteArray url = QUrl::fromLocalFile(marker).toEncoded();
    // Two ways to point at the marker file: as an external general entity declared in the internal
    // subset, and as the external DTD itself. In the second form ext has no declaration in the
    // document.
    for (const QByteArray &dtd : {QByteArray("<!DOCTYPE SCL [<!ENTITY ext SYSTEM '" + url + "'>]>"),
                                  QByteArray("<!DOCTYPE SCL SYSTEM '" + url + "'>")}) {
        SCOPED_TRACE(dtd.constData());
        reader.clear();
        QByteArray text = "<?xml version='1.0'?>" + dtd + "<SCL>" + ln + "</SCL>";
        text.replace("%VAL%", "a&ext;b");
        // The result of read() is not looked at: a refused entity may end the parse or leave the
        // value short, and what matters is that the marker text appears nowhere.
        readAll(write(text));
        for (const CIDLDevice &d : reader.logicalDevices) {
            for (const CIDLogicalNode &n : d.nodes) {
                for (const CIDAttrInstance &i : n.instances)
                    EXPECT_FALSE(i.value.contains("SECRET")) << i.value.toStdString();
            }
        }
        for (const CIDTagInfo &t : tags)
            EXPECT_FALSE(t.description.contains("SECRET"));
    }
}

TEST_F(Hostile, EntityBombStopsAtTheExpansionLimit)
{
    QByteArray dtd = "<!DOCTYPE SCL [<!ENTITY e0 'lollollollollollollollollollol'>";
    // Each entity holds ten references to the one before, so e1 is 10 copies of e0, e2 is 100, and
    // e10 would be 10^10 copies.
    for (int i = 1; i <= 10; ++i)
        dtd += QString("<!ENTITY e%1 '&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;'>").arg(i).arg(i - 1).toUtf8();
    dtd += "]>";
    QByteArray text = "<?xml version='1.0'?>" + dtd + "<SCL>" + ln + "</SCL>";
    text.replace("%VAL%", "&e10;");
    const long before = peakKb();
    bool ok = false;
    EXPECT_LT(readAll(write(text), &ok), 2000);
    EXPECT_TRUE(ok);
    // Both sides are in KiB, so the limit is 200 MiB.
    EXPECT_LT(peakKb() - before, 200 * 1024);
    for (const CIDLDevice &d : reader.logicalDevices) {
        for (const CIDLogicalNode &n : d.nodes) {
            for (const CIDAttrInstance &i : n.instances)
                EXPECT_LT(i.value.size(), 1 << 20);
        }
    }
}

TEST_F(Hostile, DeepNestingEndsTheRead)
{
    const int depth = 100000;
    // Device A comes before the deep nest and device B after it. Finding only A shows that the
    // read ended inside the nest.
    QByteArray text = "<SCL><IED><AccessPoint><Server><LDevice inst='A'/></Server></AccessPoint></IED>";
    // Each level takes 7 bytes, 3 for the opening tag and 4 for the closing one. Reserving 8
    // leaves 100,000 bytes for the two devices, so the buffer need not grow.
    text.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        text += "<x>";
    for (int i = 0; i < depth; ++i)
        text += "</x>";
    text += "<IED><AccessPoint><Server><LDevice inst='B'/></Server></AccessPoint></IED></SCL>";
    bool ok = false;
    EXPECT_LT(readAll(write(text), &ok), 2000);
    EXPECT_TRUE(ok); // malformed part-way: what came before stays
    ASSERT_EQ(reader.logicalDevices.size(), 1);
    EXPECT_EQ(reader.logicalDevices.at(0).inst, "A");

    // Exactly at the limit the file still reads whole.
    reader.clear();
    QByteArray fits = "<SCL>";
    // Counting starts at 2 because SCL itself is level 1. The innermost x therefore sits exactly
    // at MaxDepth.
    for (int i = 2; i <= CIDReader::MaxDepth; ++i)
        fits += "<x>";
    for (int i = 2; i <= CIDReader::MaxDepth; ++i)
        fits += "</x>";
    fits += "<IED><AccessPoint><Server><LDevice inst='B'/></Server></AccessPoint></IED></SCL>";
    readAll(write(fits));
    // B stands after the nest, so finding it proves that the read went on past the deepest
    // element.
    EXPECT_EQ(reader.logicalDevices.size(), 1);
}

// 200,000 attributes on one element (2.3 MB): the time stays within a few
// times that of a file of the same size whose attributes are spread over
// many elements. Set CID_ATTRIBUTES for another count.
TEST_F(Hostile, CrowdedElementEndsTheReadInLinearTime)
{
    // Another count should be a multiple of ten, because a spread element is closed only after its
    // tenth attribute. It should also be above CIDReader::MaxAttributes, otherwise the crowded
    // element is read whole and device B turns up too.
    const int attributes = qEnvironmentVariableIsSet("CID_ATTRIBUTES") ? qEnvironmentVariableIntValue("CID_ATTRIBUTES")
                                                                       : 200000;
    const QByteArray before = "<SCL><IED><AccessPoint><Server><LDevice inst='A'/></Server></AccessPoint></IED>";
    const QByteArray after = "<IED><AccessPoint><Server><LDevice inst='B'/></Server></AccessPoint></IED></SCL>";
    QByteArray crowded = before + "<Private";
    QByteArray spread = before;
    for (int i = 0; i < attributes; ++i) {
        // The names a0, a1 and so on all differ, as XML allows no attribute name twice on one
        // element. Both files get the same attributes; the spread one has a tag for every ten,
        // 20,000 elements at the default count.
        const QByteArray attribute = " a" + QByteArray::number(i) + "='v'";
        crowded += attribute;
        if (i % 10 == 0)
            spread += "<Private";
        spread += attribute;
        if (i % 10 == 9)
            spread += "/>";
    }
    crowded += "/>" + after;
    spread += after;

    bool ok = false;
    const qint64 baseline = readAll(write(spread), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reader.logicalDevices.size(), 2);
    reader.clear();
    const qint64 hostile = readAll(write(crowded), &ok);
    std::printf("%d attributes on one element: %lld ms (spread over elements: %lld ms)\n", attributes,
                static_cast<long long>(hostile), static_cast<long long>(baseline));
    // The fixed 1000 ms keeps a very short baseline from making the limit too tight: a baseline of
    // 20 ms allows 1100 ms.
    EXPECT_LT(hostile, 5 * baseline + 1000);
    EXPECT_TRUE(ok); // malformed part-way: what came before stays
    ASSERT_EQ(reader.logicalDevices.size(), 1);
    EXPECT_EQ(reader.logicalDevices.at(0).inst, "A");

    // At the limit the element is read.
    reader.clear();
    QByteArray fits = before + "<Private";
    // Attributes a0 to a(MaxAttributes - 1) make exactly the permitted number. Both devices are
    // then found, so the limit is inclusive.
    for (int i = 0; i < CIDReader::MaxAttributes; ++i)
        fits += " a" + QByteArray::number(i) + "='v'";
    fits += "/>" + after;
    readAll(write(fits));
    EXPECT_EQ(reader.logicalDevices.size(), 2);
}

// Builds a file whose one data object Ind has the type doType. types is the raw text of the DOType
// and DAType elements and has to define that id itself.
QByteArray templatesFile(const QByteArray &doType, const QByteArray &types)
{
    QByteArray lnText = ln;
    lnText.replace("%VAL%", "1");
    return "<SCL>" + lnText + "<DataTypeTemplates><LNodeType id='LT' lnClass='GGIO'><DO name='Ind' type='"
           + doType + "'/></LNodeType>" + types + "</DataTypeTemplates></SCL>";
}

TEST_F(Hostile, SelfContainingTypesStop)
{
    const QByteArray types =
        "<DOType id='D'><DA name='stVal' bType='BOOLEAN' fc='ST'/><SDO name='self' type='D'/>"
        "<DA name='s' bType='Struct' type='S' fc='ST'/></DOType>"
        "<DAType id='S'><BDA name='v' bType='INT32'/><BDA name='again' bType='Struct' type='S'/>"
        "<BDA name='other' bType='Struct' type='U'/></DAType>"
        "<DAType id='U'><BDA name='back' bType='Struct' type='S'/><BDA name='w' bType='INT8'/></DAType>";
    EXPECT_LT(readAll(write(templatesFile("D", types))), 2000);
    // Trace for D: stVal is a leaf, and self would enter D again and adds nothing. s leads into S,
    // where v is a leaf and again would re-enter S. other leads into U, where back would re-enter
    // S and w is a leaf. That leaves three paths.
    const QList<CIDAttribute> leaves = model.flattenType("D");
    QStringList paths;
    for (const CIDAttribute &leaf : leaves)
        paths << leaf.namePath.join('.');
    EXPECT_EQ(paths, QStringList({"stVal", "s.v", "s.other.w"}));
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags.at(0).valueRef, "GGIO1$ST$Ind$stVal");
}

TEST_F(Hostile, DoublingTypeChainIsCapped)
{
    // T0 holds two T1, T1 two T2 ... T39 one leaf: 2^39 leaves unbounded.
    QByteArray types = "<DOType id='D'><DA name='stVal' bType='BOOLEAN' fc='ST'/>"
                       "<DA name='c' bType='Struct' type='T0' fc='MX'/></DOType>";
    for (int i = 0; i < 39; ++i)
        types += QString("<DAType id='T%1'><BDA name='a' bType='Struct' type='T%2'/>"
                         "<BDA name='b' bType='Struct' type='T%2'/></DAType>").arg(i).arg(i + 1).toUtf8();
    types += "<DAType id='T39'><BDA name='v' bType='INT32'/></DAType>";
    const long before = peakKb();
    EXPECT_LT(readAll(write(templatesFile("D", types))), 3000);
    EXPECT_LT(peakKb() - before, 512 * 1024);
    // Nesting stops at 32 levels, so the leaves at level 41 are never reached.
    EXPECT_EQ(model.flattenType("D").size(), 1);

    // The same with leaves on every level: capped at the leaf limit.
    types.replace("<BDA name='b' bType='Struct'", "<BDA name='leaf' bType='INT8'/><BDA name='b' bType='Struct'");
    // The reader is not cleared, but the new types have the same ids and replace the ones read
    // before.
    EXPECT_LT(readAll(write(templatesFile("D", types))), 5000);
    const QList<CIDAttribute> leaves = model.flattenType("D");
    EXPECT_EQ(leaves.size(), CIDFileModel::MaxLeaves);
    // stVal is declared before the large branch, so it is still there when the cap cuts the list.
    EXPECT_EQ(leaves.first().namePath, QStringList({"stVal"}));
    // The BDA elements carry no fc. The leaves below c take MX from the DA at the top of the
    // branch.
    EXPECT_EQ(leaves.at(1).fc, "MX");
    // Still measured from before the first read, so this 1 GiB covers both reads together.
    EXPECT_LT(peakKb() - before, 1024 * 1024);
}

} // namespace

namespace {

TEST_F(Hostile, ManyLargeTypesShareOneLeafBudget)
{
    // Twelve DO types, each over the same fan of structures with a leaf on
    // every level (the per-type cap each), each DAI naming a different one.
    QByteArray types;
    QByteArray dos;
    QByteArray dois;
    // Data object X0 has type D0, X1 has D1, up to X11 with D11. All twelve types lead into the
    // same T0 chain, so each alone would reach MaxLeaves.
    for (int d = 0; d < 12; ++d) {
        types += QString("<DOType id='D%1'><DA name='stVal' bType='BOOLEAN' fc='ST'/>"
                         "<DA name='c' bType='Struct' type='T0' fc='MX'/></DOType>").arg(d).toUtf8();
        dos += QString("<DO name='X%1' type='D%1'/>").arg(d).toUtf8();
        dois += QString("<DOI name='X%1'><DAI name='stVal'/></DOI>").arg(d).toUtf8();
    }
    for (int i = 0; i < 39; ++i)
        types += QString("<DAType id='T%1'><BDA name='l' bType='INT8'/><BDA name='a' bType='Struct' type='T%2'/>"
                         "<BDA name='b' bType='Struct' type='T%2'/></DAType>").arg(i).arg(i + 1).toUtf8();
    const QByteArray text = "<SCL><IED><AccessPoint><Server><LDevice inst='LD0'><LN lnClass='GGIO' inst='1' "
                            "lnType='LT'>" + dois + "</LN></LDevice></Server></AccessPoint></IED>"
                            "<DataTypeTemplates><LNodeType id='LT' lnClass='GGIO'>" + dos + "</LNodeType>"
                            + types + "</DataTypeTemplates></SCL>";
    const long before = peakKb();
    EXPECT_LT(readAll(write(text)), 20000);
    EXPECT_LT(peakKb() - before, 1536 * 1024);
    // The first types use up the budget; the later ones then resolve to
    // nothing, like a type that is not there.
    const int full = CIDFileModel::MaxTotalLeaves / CIDFileModel::MaxLeaves;
    // One record for each type that still fitted the budget, then a closing one named LINK. If the
    // ratio were 8, the records would be X0 to X7 and LINK, nine in all.
    ASSERT_EQ(tags.size(), full + 1);
    EXPECT_EQ(tags.at(full - 1).valueRef, QString("GGIO1$ST$X%1$stVal").arg(full - 1));
    EXPECT_EQ(tags.last().name, "LINK");
    // D with the number full is the first type past the budget. The budget was used up during
    // readAll(), so asking again now still gives nothing.
    EXPECT_TRUE(model.flattenType(QString("D%1").arg(full)).isEmpty());
}

} // namespace
