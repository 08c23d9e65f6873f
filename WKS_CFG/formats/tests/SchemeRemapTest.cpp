/*
 * Runs remapSchemeFolders() over scheme folders in a temporary directory and compares files,
 * backups and log lines with what the reference rule demands. The fixture turns JSON models into
 * cxema.slt and cxema.tc through a Python peer, which also writes the expected files, so a mistake
 * shared by the project's own reader and writer would show. The prepared index test uses those
 * writers instead and takes remapReference() as its measure. Tests outside the fixture check the
 * rule on single references, the addresses taken from the client ini, and the helpers that read,
 * write and rename files.
 */
#include "FileBytes.h"
#include "FolderFiles.h"
#include "FormatPeers.h"
#include "SchemeFiles.h"
#include "SchemeRemap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <ostream>


namespace {

using Log = QList<WksLogLine>;

// The JSON keys are what the peer reads. Only kind -3 is given values in extra here; with other
// kinds the list stays empty.
QJsonObject slot(QJsonArray head, QJsonArray pairs, int kind, int kindArg, QJsonArray refs,
                 QJsonArray extra = {})
{
    return {{"head", head}, {"pairs", pairs}, {"kind", kind}, {"kindArg", kindArg}, {"extra", extra}, {"refs", refs}};
}

QJsonObject tcRecord(int headA, int headB, const QString& text, QJsonArray items)
{
    return {{"headA", headA}, {"headB", headB}, {"text", text}, {"items", items}};
}

QJsonObject tcItem(QJsonArray refs, int tailA, int tailB)
{
    return {{"refs", refs}, {"tail", QJsonArray{tailA, tailB}}};
}

// One record with no pairs. Its first reference starts at byte 38: 2 for the header, 4 for the
// record count, 16 for the head, 4 for the pair count, 8 for kind and argument, 4 for the
// reference count. The cut lengths used further down depend on this.
QJsonObject slotModel(QJsonArray refs)
{
    return {{"header", "S\n"}, {"records", QJsonArray{slot({1, 2, 3, 4}, {}, 0, 0, refs)}}};
}

// With the one reference "t.k1" the file is 47 bytes: the reference ends at byte 39 and the two
// tail values take the last 8.
QJsonObject tcModel(QJsonArray refs)
{
    return {{"header", "T\n"}, {"leading", 5}, {"records", QJsonArray{tcRecord(1, 2, "t", {tcItem(refs, 6, 7)})}}};
}

// Each entry stands for one outcome: k1 resolves fully, k2 to an id with a letter outside Latin-1,
// k3 to an address without a binding id, neg to a negative address, and z to address 0, which is a
// valid one with an id of its own.
SchemeRemapTables tables()
{
    SchemeRemapTables t;
    t.addressByKey = {{"k1", 101}, {"k2", 102}, {"k3", 103}, {"neg", -5}, {"z", 0}};
    t.bindingIdByAddress = {{101, "B-101"}, {102, QString::fromUtf8("Жid")}, {0, "B-zero"}};
    return t;
}

// Schemes below <tmp>/DATA, their files written by the Python peer.
class SchemeRemap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(work.isValid());
        data = tmp.path() + "/DATA";
        ASSERT_TRUE(QDir().mkpath(data));
    }

    // The bytes the peer writes for the model.
    QByteArray peerFile(const char* kind, const QJsonObject& model)
    {
        const QString json = work.path() + "/model.json";
        const QString out = work.path() + "/out.bin";
        // Without this a peer run that wrote nothing could hand back the file of the previous
        // call.
        QFile::remove(out);
        if (!writeJson(json, QJsonDocument(model)))
            return "<cannot write the model>";
        const QByteArray result = runPeerBytes("scheme_files.py", {kind, json, out});
        // A failed run returns its message in place of the bytes, so it shows up in the comparison
        // that follows.
        return result.startsWith("<failed") ? result : readTestFile(out);
    }

    // An empty object leaves that file out. The folder is made at the end in any case, so it
    // exists even when neither file is written. An ASSERT in here ends only this helper, not the
    // test that called it.
    void makeScheme(const QString& name, const QJsonObject& slotFile, const QJsonObject& tc)
    {
        if (!slotFile.isEmpty()) {
            ASSERT_TRUE(writeTestFile(data + "/" + name + "/cxema.slt", peerFile("slt", slotFile)));
        }
        if (!tc.isEmpty()) {
            ASSERT_TRUE(writeTestFile(data + "/" + name + "/cxema.tc", peerFile("tc", tc)));
        }
        ASSERT_TRUE(QDir().mkpath(data + "/" + name));
    }

    Log run() { return remapSchemeFolders(data, tables()); }

    QTemporaryDir tmp;
    // Kept apart from tmp so that the peer's model and output files never appear below data, where
    // they would be part of the snapshots.
    QTemporaryDir work;
    QString data;
};

TEST_F(SchemeRemap, ReplacesReferencesWithBindingIdsAndCarriesEveryOtherByte)
{
    // "0" stays as it is without a log line, ts.k1 goes through address 101 to B-101, and
    // a.k2.tail uses only its middle part. K1 is not k1, since keys are case-sensitive. The id of
    // k2 starts with a letter that the file cannot hold, so it is stored as "?id".
    const QJsonArray slotRefsBefore{"0", "ts.k1", "noDot", "ts.K1", "ts.neg", "ts.k3", "a.k2.tail"};
    const QJsonArray slotRefsAfter{"0", "B-101", "noDot", "ts.K1", "ts.neg", "ts.k3", "?id"};
    // Only the reference lists vary between the files before and after; the other values, among
    // them both ends of the int32 range and a header byte above 0x7F, must come through unchanged.
    const auto slotFile = [](const QJsonArray& refs, const QJsonArray& second) {
        return QJsonObject{
            {"header", QString::fromLatin1("SCHEME \xe9 v2\r\n")},
            {"records",
             QJsonArray{slot({1, -2, 0x7fffffff, int(0x80000000)}, {QJsonArray{5, 6}, QJsonArray{-7, 8}}, 4, -1, refs),
                        slot({9, 9, 9, 9}, {}, -3, 0, second, {-1, 0x12345678}),
                        slot({0, 0, 0, 0}, {QJsonArray{1, 1}}, 0, 0, {})}}};
    };
    const auto tc = [](const QJsonArray& first, const QJsonArray& third) {
        return QJsonObject{
            {"header", "TC\n"},
            {"leading", -123456},
            {"records", QJsonArray{tcRecord(1, -1, QString::fromLatin1("caf\xe9 \xff"),
                                            {tcItem(first, 3, -4), tcItem({}, 0, 0), tcItem(third, 9, 9)}),
                                   tcRecord(0, 0, "", {})}}};
    };
    makeScheme("S1", slotFile(slotRefsBefore, {"x.z"}), tc({"ts.k1", "0"}, {"miss.none"}));
    const QByteArray slotsBefore = readTestFile(data + "/S1/cxema.slt");
    const QByteArray tcBefore = readTestFile(data + "/S1/cxema.tc");

    // The slots come before the tc file, each in reference order. A negative address is reported
    // like an unknown key, while an address without a binding id gets a line of its own. The "x.z"
    // in the second record resolves through address 0 and so gives no line.
    const Log expected{{"Performing: S1", 6},
                       {"Could not find binding id: noDot", 3},
                       {"Could not find binding id: ts.K1", 3},
                       {"Could not find binding id: ts.neg", 3},
                       {"Could not find 104 address in yaml: 103", 3},
                       {"Could not find binding id: miss.none", 3}};
    EXPECT_EQ(run(), expected);

    EXPECT_EQ(readTestFile(data + "/S1/cxema.slt"), peerFile("slt", slotFile(slotRefsAfter, {"B-zero"})));
    EXPECT_EQ(readTestFile(data + "/S1/cxema.tc"), peerFile("tc", tc({"B-101", "0"}, {"miss.none"})));
    // The backups must hold the bytes from before the run, not a rewritten form of them.
    EXPECT_EQ(readTestFile(data + "/S1/cxema.slt.bkp"), slotsBefore);
    EXPECT_EQ(readTestFile(data + "/S1/cxema.tc.bkp"), tcBefore);

    // Done once: a second run leaves every file as it is.
    const QMap<QString, QByteArray> afterFirst = folderSnapshot(data);
    EXPECT_EQ(run(), (Log{{"Performing: S1", 6}, {"slots or tc backup found, skipping", 6}}));
    EXPECT_EQ(folderSnapshot(data), afterFirst);
}

TEST_F(SchemeRemap, SkipsOnlyFoldersNamedRestore)
{
    for (const char* name : {"RESTORE", "RESTORE.x", "restore", "RESTORE_1", "xRESTORE.x"})
        makeScheme(name, slotModel({"t.k1"}), tcModel({"t.k1"}));
    // The log also shows the name only up to the dot, and the folders come in case-sensitive
    // order, capitals first.
    EXPECT_EQ(run(), (Log{{"Performing: RESTORE_1", 6}, {"Performing: restore", 6}, {"Performing: xRESTORE", 6}}));
    for (const auto& [name, remapped] : {std::pair<const char*, bool>{"RESTORE", false},
                                         {"RESTORE.x", false},
                                         {"restore", true},
                                         {"RESTORE_1", true},
                                         {"xRESTORE.x", true}}) {
        SCOPED_TRACE(name);
        const QString folder = data + "/" + name;
        // A backup exists exactly where the folder was remapped, so a skipped folder gains no
        // files.
        EXPECT_EQ(QFile::exists(folder + "/cxema.slt.bkp"), remapped);
        EXPECT_EQ(QFile::exists(folder + "/cxema.tc.bkp"), remapped);
        EXPECT_EQ(readTestFile(folder + "/cxema.tc"), peerFile("tc", tcModel({remapped ? "B-101" : "t.k1"})));
    }
}

// Both files must be there and neither backup may be; a single backup is enough to skip the
// folder. In each case the snapshot proves that nothing was written.
TEST_F(SchemeRemap, LeavesFoldersWithoutBothFilesOrWithABackup)
{
    struct Case
    {
        const char* name;
        bool slotFile, tc;
        const char* backup; // "" none
        WksLogLine line;
    };
    const Case cases[] = {
        {"slotsOnly", true, false, "", {"slots or tc not found", 3}},
        {"tcOnly", false, true, "", {"slots or tc not found", 3}},
        {"slotsBackup", true, true, "cxema.slt.bkp", {"slots or tc backup found, skipping", 6}},
        {"tcBackup", true, true, "cxema.tc.bkp", {"slots or tc backup found, skipping", 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's folder, which would otherwise add its own lines to the log.
        QDir(data).removeRecursively();
        makeScheme(c.name, c.slotFile ? slotModel({"t.k1"}) : QJsonObject(), c.tc ? tcModel({"t.k1"}) : QJsonObject());
        if (*c.backup) {
            ASSERT_TRUE(writeTestFile(data + "/" + c.name + "/" + c.backup, "old"));
        }
        const QMap<QString, QByteArray> before = folderSnapshot(data);
        EXPECT_EQ(run(), (Log{{QString("Performing: ") + c.name, 6}, c.line}));
        EXPECT_EQ(folderSnapshot(data), before);
    }
}

// Breaks one of the two files at a time. The good one must stay untouched as well, with no backup
// left beside it, or the pair would end up half remapped.
TEST_F(SchemeRemap, FileThatCannotBeReadWholeLeavesTheFolderUnchanged)
{
    const QJsonObject goodSlots = slotModel({"t.k1", "t.k2"});
    const QJsonObject goodTc = tcModel({"t.k1"});
    // The model comes in by value, so the shared good models are not altered by a case.
    const auto with = [](QJsonObject model, const char* key, const QJsonValue& value) {
        model[key] = value;
        return model;
    };
    // QJsonArray and QJsonObject hand out copies, so the changed record has to be put back level
    // by level for the new count to reach the model.
    const auto tcItems = [&](const QJsonValue& count) {
        QJsonObject model = goodTc;
        QJsonArray records = model["records"].toArray();
        QJsonObject r = records[0].toObject();
        r["itemCount"] = count;
        records[0] = r;
        model["records"] = records;
        return model;
    };
    struct Case
    {
        const char* name;
        QJsonObject slotFile, tc;
        const char* broken; // the file logged
    };
    // A slots cut of 30 ends just after the kind, and 45 leaves three of the four characters of
    // "t.k1"; a tc cut of 40 leaves one byte of the item tail, and 4 leaves half of the leading
    // value. The huge counts are passed as double because 0xFFFFFFFF does not fit an int. Record
    // and item counts of that size are refused, unlike the negative pair and reference counts,
    // which read as empty lists.
    const Case cases[] = {
        {"slotsCutInRecord", with(goodSlots, "cut", 30), goodTc, "cxema.slt"},
        {"slotsCutInText", with(goodSlots, "cut", 45), goodTc, "cxema.slt"},
        {"slotsCountPastEnd", with(goodSlots, "count", 2), goodTc, "cxema.slt"},
        {"slotsHugeCount", with(goodSlots, "count", double(0xFFFFFFFFu)), goodTc, "cxema.slt"},
        {"slotsNegativeByteCount", slotModel({"t.k1", -1}), goodTc, "cxema.slt"},
        {"slotsByteCountPastEnd", slotModel({0x7FFFFFFF}), goodTc, "cxema.slt"},
        {"slotsNoLineFeed", QJsonObject{{"header", "no line feed"}, {"records", QJsonArray{}}, {"cut", 12}}, goodTc,
         "cxema.slt"},
        {"slotsHeaderOnly", with(goodSlots, "cut", 2), goodTc, "cxema.slt"},
        {"slotsEmpty", with(goodSlots, "cut", 0), goodTc, "cxema.slt"},
        {"tcCutInItem", goodSlots, with(goodTc, "cut", 40), "cxema.tc"},
        {"tcHugeItemCount", goodSlots, tcItems(double(0xFFFFFFFFu)), "cxema.tc"},
        {"tcItemCountPastEnd", goodSlots, tcItems(2), "cxema.tc"},
        {"tcNoLeadingValue", goodSlots, with(goodTc, "cut", 4), "cxema.tc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        makeScheme(c.name, c.slotFile, c.tc);
        const QMap<QString, QByteArray> before = folderSnapshot(data);
        const QString broken = data + "/" + c.name + "/" + c.broken;
        // The broken file is the only one named, and there is one line for it whatever the damage.
        EXPECT_EQ(run(), (Log{{QString("Performing: ") + c.name, 6}, {broken + " not read, left unchanged", 3}}));
        EXPECT_EQ(folderSnapshot(data), before);
    }
}

// Replacing "t.k1" by "B-101" makes the file one byte longer, so the bytes behind the last record
// have to move and not merely stay in place.
TEST_F(SchemeRemap, BytesAfterTheLastRecordAreKept)
{
    makeScheme("S1", slotModel({"t.k1"}), tcModel({"t.k1"}));
    for (const QString name : {"cxema.slt", "cxema.tc"}) {
        const QString path = data + "/S1/" + name;
        ASSERT_TRUE(writeTestFile(path, readTestFile(path) + "tail\x01"));
    }
    EXPECT_EQ(run(), (Log{{"Performing: S1", 6}}));
    EXPECT_EQ(readTestFile(data + "/S1/cxema.slt"), peerFile("slt", slotModel({"B-101"})) + "tail\x01");
    EXPECT_EQ(readTestFile(data + "/S1/cxema.tc"), peerFile("tc", tcModel({"B-101"})) + "tail\x01");
}

// A value without a usable second number still makes an entry, with address 0: nodot, text and
// empty all do. In "3.8.9" the third part is ignored and 8 is taken. The key "both" stands in two
// sections, and the one under [TI] wins with 6.
TEST(SchemeRemapAddresses, TakeTheSecondPartOfTheClientIniValue)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/Iec104_clnt.ini";
    ASSERT_TRUE(writeTestFile(path, "[TS]\nk1=1.101\nboth=1.5\nnodot=77\ntext=1.abc\nextra=3.8.9\n"
                                    "[TI]\nboth=2.6\nneg=1.-4\nempty=\n"));
    QSettings ini(path, QSettings::IniFormat);
    const QHash<QString, int> expected{{"k1", 101}, {"both", 6}, {"nodot", 0}, {"text", 0},
                                       {"extra", 8}, {"neg", -4}, {"empty", 0}};
    EXPECT_EQ(schemeAddressByKey(ini), expected);
}

// The key is the text between the first and the second "."; an empty one
// is a key like any other.
TEST(SchemeRemapReference, KeyIsTheSecondDotSeparatedPart)
{
    // The empty key gets an address here, so "ts.", "a..k1" and "noDot" all resolve to the id of
    // 102. In tables() there is no such key, and noDot is reported as not found.
    SchemeRemapTables t = tables();
    t.addressByKey.insert("", 102);
    const struct {
        const char* ref;
        const char* expected;
    } cases[] = {
        {"ts.k1", "B-101"}, {"ts.k1.", "B-101"}, {".k1", "B-101"}, {"a.k1.b.c", "B-101"},
        {"ts.", "?id"},     {"a..k1", "?id"},    {"noDot", "?id"},  {"ts.k1x", "ts.k1x"},
        {"ts.k", "ts.k"},   {"0", "0"},
    };
    for (const auto& c : cases) {
        Log log;
        const QString got = remapReference(c.ref, t, &log);
        // "?id" in the table stands for the real id with its Cyrillic letter. remapReference()
        // works on QString, so nothing is lost yet; the "?" appears only in the bytes of a file.
        const QString expected = QString::fromUtf8(c.expected) == "?id" ? QString::fromUtf8("Жid") : c.expected;
        EXPECT_EQ(got, expected) << c.ref;
        // One line is logged exactly when a reference comes back unchanged, except for "0", which
        // is left alone silently.
        EXPECT_EQ(log.size(), got == c.ref && QLatin1String(c.ref) != "0" ? 1 : 0) << c.ref;
    }
}

// The file rewrite looks keys up in the index prepare() builds; it must
// give what the QString rule gives on the references as read, for tables
// prepared, never prepared, or changed after prepare().
TEST_F(SchemeRemap, PreparedIndexGivesWhatTheReferenceRuleGives)
{
    SchemeRemapTables t = tables();
    // Three thousand keys with three outcomes by i % 3: with 0 the address has no binding id, with
    // 1 it has the id "id" plus the number, with 2 it has an empty id, which is not the same as
    // having none.
    for (int i = 0; i < 3000; ++i) {
        t.addressByKey.insert("f" + QString::number(i), 1000 + i);
        if (i % 3)
            t.bindingIdByAddress.insert(1000 + i, i % 3 == 1 ? "id" + QString::number(i) : QString());
    }
    // Keys on both sides of a length limit: 15, 16 and 17 characters, and one far longer. The long
    // key is also looked up with only its last character changed, so comparing the length or the
    // beginning alone would give a false match.
    const QString sixteen = "abcdefghijklmnop";
    const QString longKey = "a key longer than the inline bytes of a slot";
    t.addressByKey.insert("", 101);
    t.addressByKey.insert(sixteen, 101);
    t.addressByKey.insert(sixteen + "q", 102);
    t.addressByKey.insert(longKey, 102);
    t.addressByKey.insert(QString::fromLatin1("caf\xe9"), 101);
    t.addressByKey.insert(QString::fromUtf8("Жk"), 101);
    // Replaces the id of f1 by one with characters outside Latin-1, one of them a surrogate pair,
    // so both ways must turn them into the same bytes.
    t.bindingIdByAddress.insert(1001, QString::fromUtf8("Ж\xf0\x9f\x98\x80\xe9"));

    QStringList refs{"0", "t.", "noDot", "t.f1", "t.f2", "t.f3", "t.f2999", "t.f3000", "t.F1", "t.f1x",
                     "t." + sixteen, "t." + sixteen + "q", "t." + sixteen.left(15), "t." + longKey,
                     "t." + longKey.left(longKey.size() - 1) + "X", QString::fromLatin1("t.caf\xe9"),
                     QString::fromUtf8("t.Жk"), "t.?k", "t.late", "t.k1", "t.k2", "t.k3", "t.neg", "t.z"};
    // A step of 7 passes through all three remainders of 3, so each kind of outcome is met. The
    // ".y" must not become part of the key.
    for (int i = 0; i < 3000; i += 7)
        refs.append("x.f" + QString::number(i) + ".y");
    SlotFile slotFile;
    slotFile.header = "S\n";
    SlotRecord record;
    record.refs = refs;
    slotFile.records = {record, record};
    TcFile tc;
    tc.header = "T\n";
    tc.records = {TcRecord{1, 2, "t", {TcItem{refs, 3, 4}}}};

    // Writes both files anew, remaps them and compares with the rule applied to one reference at a
    // time.
    const auto check = [&](const SchemeRemapTables& used) {
        QDir(data).removeRecursively();
        ASSERT_TRUE(writeTestFile(data + "/S1/cxema.slt", writeSlotFile(slotFile)));
        ASSERT_TRUE(writeTestFile(data + "/S1/cxema.tc", writeTcFile(tc)));
        // The lines of one list of references: two slot records, then the tc item.
        Log lines;
        // Each reference is first turned into its file bytes and back, because the remapping sees
        // it only in that form. A key such as "Жk" is therefore compared as it would be read from
        // the file.
        QStringList remapped;
        for (const QString& ref : refs)
            remapped.append(remapReference(QString::fromLatin1(schemeTextBytes(ref)), used, &lines));
        const Log expected = Log{{"Performing: S1", 6}} + lines + lines + lines;
        EXPECT_EQ(remapSchemeFolders(data, used), expected);
        SlotFile slotsAfter = slotFile;
        slotsAfter.records[0].refs = slotsAfter.records[1].refs = remapped;
        TcFile tcAfter = tc;
        tcAfter.records[0].items[0].refs = remapped;
        EXPECT_EQ(readTestFile(data + "/S1/cxema.slt"), writeSlotFile(slotsAfter));
        EXPECT_EQ(readTestFile(data + "/S1/cxema.tc"), writeTcFile(tcAfter));
    };
    {
        SCOPED_TRACE("never prepared");
        EXPECT_FALSE(t.isPrepared());
        check(t);
    }
    t.prepare();
    EXPECT_TRUE(t.isPrepared());
    {
        SCOPED_TRACE("prepared");
        check(t);
    }
    // An index left from prepare() would miss "late" and still give B-101 for address 101.
    t.addressByKey.insert("late", 102);
    t.bindingIdByAddress[101] = "changed";
    EXPECT_FALSE(t.isPrepared());
    {
        SCOPED_TRACE("changed after prepare");
        check(t);
    }
}

TEST(SchemeRemapWrite, ReplacesTheWholeFileAndReportsWhatCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/f.bin";
    // The second write is shorter, so the 95 old bytes behind it must be gone.
    ASSERT_TRUE(writeFileBytes(path, QByteArray(100, 'x')));
    ASSERT_TRUE(writeFileBytes(path, "short"));
    EXPECT_EQ(readTestFile(path), QByteArray("short"));
    // A missing parent folder is not created, and a folder cannot be written as a file.
    EXPECT_FALSE(writeFileBytes(dir.path() + "/missing/f.bin", "x"));
    EXPECT_FALSE(writeFileBytes(dir.path(), "x"));
}

// The buffer is reused from file to file: a shorter file after a longer one
// keeps none of the longer's bytes; files with no size (/proc) read whole.
TEST(SchemeRemapWrite, ReadsWholeFilesIntoAReusedBufferAndRenamesWithoutReplacing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray big(70000, 'b');
    ASSERT_TRUE(writeFileBytes(dir.path() + "/big", big));
    ASSERT_TRUE(writeFileBytes(dir.path() + "/small", QByteArray("s\0x", 3)));
    ASSERT_TRUE(writeFileBytes(dir.path() + "/empty", ""));
    QByteArray bytes;
    // The big file comes before the small one, and the small before the empty one, so bytes left
    // over in the buffer would show. The zero byte inside the small file shows that reading does
    // not stop there.
    const struct {
        QString path;
        bool read;
        QByteArray expected;
    } cases[] = {
        {dir.path() + "/big", true, big},
        {dir.path() + "/small", true, QByteArray("s\0x", 3)},
        {dir.path() + "/empty", true, QByteArray()},
        {dir.path() + "/big", true, big},
        {dir.path() + "/missing", false, {}},
        {dir.path(), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_EQ(readFileBytes(c.path, &bytes), c.read);
        // After a failed read nothing is asked of the buffer's contents.
        if (c.read) {
            EXPECT_EQ(bytes, c.expected);
        }
    }
    // Such files report size 0 although they have contents, so a reader that trusts the size would
    // return nothing.
    ASSERT_TRUE(readFileBytes("/proc/self/status", &bytes));
    EXPECT_TRUE(bytes.startsWith("Name:")) << bytes.left(40).constData();
    EXPECT_TRUE(bytes.endsWith('\n'));

    // The refused rename must leave both files as they were, the source included.
    EXPECT_FALSE(renameFileNoReplace(dir.path() + "/small", dir.path() + "/big"));
    EXPECT_EQ(readTestFile(dir.path() + "/big"), big);
    EXPECT_EQ(readTestFile(dir.path() + "/small"), QByteArray("s\0x", 3));
    EXPECT_FALSE(renameFileNoReplace(dir.path() + "/missing", dir.path() + "/other"));
    EXPECT_TRUE(renameFileNoReplace(dir.path() + "/small", dir.path() + "/other"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/small"));
    EXPECT_EQ(readTestFile(dir.path() + "/other"), QByteArray("s\0x", 3));
}

} // namespace
