/*
 * Runs the window commands importScheme and createMigrateBin against a small installation on disk
 * and checks the files, log lines and message boxes they leave. Both commands join the same two
 * tables: a key from the client ini gives an address, and the cache beside the main configuration
 * gives the binding id for that address. Apart from the missing-input test, the inputs are written
 * before the window is built; then the two paths are entered and the slot is invoked. Python peers
 * make the binary inputs and read back the migration table, so the expected content does not come
 * from the code being tested.
 */
#include "ArmWindowFixture.h"

#include "../formats/tests/FormatPeers.h"

#include <FileInput.h>
#include <FolderInput.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

// The scheme remapping and the migration table from the window: an
// installation copied from Windows (file names in other letter case),
// scheme files and the binding-id cache made by the Python peers.
class SchemeCommandsTest : public ArmWindowTest
{
protected:
    // The main configuration is only a path here; it exists once writeConfigAndCache() has run,
    // which lets a test leave it out.
    void SetUp() override
    {
        ArmWindowTest::SetUp();
        scada = path(QStringLiteral("scada"));
        config = path(QStringLiteral("main.qelcfg-yaml"));
        ASSERT_TRUE(QDir().mkpath(scada + QStringLiteral("/DATA")));
    }

    void useFolders(MainWindowARM& w)
    {
        w.scadaFolderInput->setText(scada);
        w.mainConfigInput->setText(config);
    }

    // The main configuration an hour old, the cache (when given) newer.
    void writeConfigAndCache(const QJsonArray* cacheEntries)
    {
        ASSERT_TRUE(writeBytes(config, "document: {}\n"));
        // The cache is written moments after the configuration, so their file times could come out
        // equal; moving the configuration back 3600 seconds makes the order certain. setFileTime()
        // works only on an open file, hence the handle.
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        if (!cacheEntries)
            return;
        const QString json = path(QStringLiteral("cache.json"));
        ASSERT_TRUE(writeJson(json, QJsonDocument(*cacheEntries)));
        ASSERT_EQ(runPeerBytes(QStringLiteral("binding_files.py"), {QStringLiteral("write-cache"), json, config + QStringLiteral(".cache")}),
                  QByteArray());
    }

    // A scheme file made by the peer from its model.
    QByteArray schemeFile(const char* kind, const QJsonObject& model)
    {
        // Both file names are reused on every call, so the result is read into memory before
        // returning. The checks are EXPECT because ASSERT needs a function that returns void.
        const QString json = path(QStringLiteral("model.json"));
        const QString out = path(QStringLiteral("made.bin"));
        EXPECT_TRUE(writeJson(json, QJsonDocument(model)));
        EXPECT_EQ(runPeerBytes(QStringLiteral("scheme_files.py"), {QString::fromLatin1(kind), json, out}), QByteArray());
        return readBytes(out);
    }

    // Only the refs vary. The negative numbers, the largest signed 32-bit value, the non-ASCII
    // header letter and the record with empty pairs are there to show that a remap leaves
    // everything else as it was.
    static QJsonObject slotModel(const QStringList& refs)
    {
        const QJsonObject record{{"head", QJsonArray{1, -2, 3, 0x7FFFFFFF}}, {"pairs", QJsonArray{QJsonArray{5, 6}, QJsonArray{-7, 8}}},
                                 {"kind", -3}, {"kindArg", 9}, {"extra", QJsonArray{11, -12}}, {"refs", QJsonArray::fromStringList(refs)}};
        const QJsonObject plain{{"head", QJsonArray{0, 0, 0, 0}}, {"pairs", QJsonArray{}}, {"kind", 4}, {"kindArg", 0},
                                {"refs", QJsonArray{QStringLiteral("0")}}};
        return {{"header", QStringLiteral("SLT scheme \xe9\n")}, {"records", QJsonArray{record, plain}}};
    }
    static QJsonObject tcModel(const QStringList& refs)
    {
        const QJsonObject item{{"refs", QJsonArray::fromStringList(refs)}, {"tail", QJsonArray{21, -22}}};
        return {{"header", QStringLiteral("TC\n")}, {"leading", 42},
                {"records", QJsonArray{QJsonObject{{"headA", 1}, {"headB", 2}, {"text", QStringLiteral("caption")}, {"items", QJsonArray{item}}}}}};
    }

    // Fill originalSlt and originalTc first: their current bytes go into both files, and the tests
    // compare with the same members later.
    void makeScheme(const QString& name)
    {
        const QString folder = scada + QStringLiteral("/DATA/") + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/cxema.slt"), originalSlt));
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/cxema.tc"), originalTc));
    }

    // Cuts the first nine characters off each line, so that the rest can be compared with fixed
    // strings.
    QStringList logTexts() const
    {
        QStringList lines;
        for (int i = 0; i < window->logWidget->count(); ++i)
            lines += window->logWidget->item(i)->text().mid(9);
        return lines;
    }

    QString scada;
    QString config;
    QByteArray originalSlt;
    QByteArray originalTc;
};

// Four folders hold the same pair of files and only the folder name decides: Scheme1 and
// lower-case restore are remapped, RESTORE and RESTORE.old are passed over. This needs a file
// system that tells letter case apart, since RESTORE and restore must be two folders.
TEST_F(SchemeCommandsTest, ImportSchemeRemapsEveryFolderOnce)
{
    // Copied from Windows: the client ini under another letter case.
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/IEC104_CLNT.INI"),
                           "[TS]\r\nsw1=1.100\r\nsw2=1.200\r\nboth=1.1\r\n[TI]\r\nmeas=1.300\r\nboth=1.100\r\n"));
    const QJsonArray cache{QJsonArray{100, QStringLiteral("bid-100")}, QJsonArray{300, QStringLiteral("bid-\u0436300")}};
    writeConfigAndCache(&cache);
    // Each kind of reference takes its own path. x.sw1 looks up sw1, gets address 100 and becomes
    // bid-100. "0" stays without a log line, x.sw2 stops at address 200, which has no binding id,
    // nodot has no dot to split at, and x.SW1 fails because keys are matched by letter case.
    const QStringList refs{"x.sw1", "0", "x.sw2", "nodot", "x.SW1", "y.both", "x.meas"};
    originalSlt = schemeFile("slt", slotModel(refs));
    originalTc = schemeFile("tc", tcModel({"t.meas", "0"}));
    for (const char* name : {"Scheme1", "RESTORE", "RESTORE.old", "restore"})
        makeScheme(QString::fromLatin1(name));
    MainWindowARM& w = build();
    useFolders(w);

    ASSERT_TRUE(invoke("importScheme"));

    EXPECT_TRUE(boxes.isEmpty());
    // The expected files come from the same models with only the refs replaced, so a change to any
    // other byte shows up. The Cyrillic letter of the id for 300 becomes "?" in a scheme file.
    const QByteArray remappedSlt = schemeFile("slt", slotModel({"bid-100", "0", "x.sw2", "nodot", "x.SW1", "bid-100", "bid-?300"}));
    const QByteArray remappedTc = schemeFile("tc", tcModel({"bid-?300", "0"}));
    for (const char* name : {"Scheme1", "restore"}) {
        SCOPED_TRACE(name);
        const QString folder = scada + QStringLiteral("/DATA/") + QString::fromLatin1(name);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.slt")), remappedSlt);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.tc")), remappedTc);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.slt.bkp")), originalSlt);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.tc.bkp")), originalTc);
    }
    for (const char* name : {"RESTORE", "RESTORE.old"}) {
        SCOPED_TRACE(name);
        const QString folder = scada + QStringLiteral("/DATA/") + QString::fromLatin1(name);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.slt")), originalSlt);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/cxema.slt.bkp")));
    }
    const QStringList perScheme{"Could not find 104 address in yaml: 200", "Could not find binding id: nodot",
                                "Could not find binding id: x.SW1"};
    EXPECT_EQ(logTexts(), QStringList{"Performing: Scheme1"} + perScheme + QStringList{"Performing: restore"} + perScheme);
    // The key stands in two sections: [TS] gives 1.1, so address 1, and [TI] gives 1.100, so
    // address 100. The later one wins, which is why y.both became bid-100.
    EXPECT_EQ(w.addressByKey.value(QStringLiteral("both")), 100);
    EXPECT_EQ(w.addressByKey.value(QStringLiteral("sw2")), 200);
    EXPECT_EQ(w.bindingIdByAddress.size(), 2);

    // The .bkp files of the first run now mark both schemes as done. Without that check a second
    // run would replace the backups with remapped files and the originals would be lost.
    ASSERT_TRUE(invoke("importScheme"));

    EXPECT_EQ(logTexts(), (QStringList{"Performing: Scheme1", "slots or tc backup found, skipping", "Performing: restore",
                                       "slots or tc backup found, skipping"}));
    EXPECT_EQ(readBytes(scada + QStringLiteral("/DATA/Scheme1/cxema.slt")), remappedSlt);
}

TEST_F(SchemeCommandsTest, ImportSchemeLeavesATruncatedFileAsItWas)
{
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/Iec104_clnt.ini"), "[TS]\r\nsw1=1.100\r\n"));
    const QJsonArray cache{QJsonArray{100, QStringLiteral("bid-100")}};
    writeConfigAndCache(&cache);
    // The slt file is three bytes short, while the tc file is complete and its t.sw1 could be
    // mapped to bid-100. It must stay unchanged all the same: a scheme is remapped as a pair or
    // not at all.
    originalSlt = schemeFile("slt", slotModel({"x.sw1"})).chopped(3);
    originalTc = schemeFile("tc", tcModel({"t.sw1"}));
    makeScheme(QStringLiteral("Cut"));
    // The scheme folder under another letter case is found too.
    ASSERT_TRUE(QDir().rename(scada + QStringLiteral("/DATA"), scada + QStringLiteral("/Data")));
    MainWindowARM& w = build();
    useFolders(w);

    ASSERT_TRUE(invoke("importScheme"));

    const QString folder = scada + QStringLiteral("/Data/Cut");
    EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.slt")), originalSlt);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/cxema.tc")), originalTc);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/cxema.slt.bkp")));
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral("not read, left unchanged"))) << qPrintable(lastLogLine());
}

TEST_F(SchemeCommandsTest, MissingInputsShowTheirBoxAndWriteNothing)
{
    struct Case
    {
        const char* slot;
        bool clientIni;
        QString text;
    };
    // The configuration is absent in all four cases, so the first and third also show that the
    // client ini is checked before it.
    const Case cases[] = {
        {"importScheme", false, QStringLiteral("Iec104_clnt.ini not exist.")},
        {"importScheme", true, QStringLiteral("Config does not exist")},
        {"createMigrateBin", false, QStringLiteral("Iec104_clnt.ini not exist.")},
        {"createMigrateBin", true, QStringLiteral("Config does not exist")},
    };
    MainWindowARM& w = build();
    useFolders(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " " + qPrintable(c.text));
        // The cases share one folder, so the ini written by the second case has to go before the
        // third, which expects it to be missing.
        QFile::remove(scada + QStringLiteral("/Iec104_clnt.ini"));
        if (c.clientIni) {
            ASSERT_TRUE(writeBytes(scada + QStringLiteral("/Iec104_clnt.ini"), "[TS]\r\nsw1=1.100\r\n"));
        }
        boxes.clear();

        ASSERT_TRUE(invoke(c.slot));

        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes[0].title.isEmpty());
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_FALSE(QFile::exists(scada + QStringLiteral("/migrate.bin")));
        EXPECT_FALSE(QFile::exists(config + QStringLiteral(".cache")));
    }
    // The address table is rebuilt before the configuration is checked.
    EXPECT_EQ(w.addressByKey.value(QStringLiteral("sw1")), 100);
}

TEST_F(SchemeCommandsTest, CreateMigrateBinWritesTheNamesThatHaveABindingId)
{
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/iec104_Clnt.ini"),
                           "[ServerBlocksTS]\r\nBlock1=1\r\nBlock2=1\r\n[ServerBlocksTI]\r\nMeters=1\r\n"
                           "[TS]\r\nSw1=1.100\r\nSw2=1.200\r\nLoose=1.101\r\n[TI]\r\nmeas=1.300\r\nnone=1.999\r\n"));
    // Block inis under other letter cases too; the key look-up ignores case.
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/ts.ini"), "[Block1]\r\nSW1=1\r\n[Block2]\r\nsw2=1\r\n"));
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/Ti.INI"), "[Meters]\r\nMEAS=1\r\n"));
    const QJsonArray cache{QJsonArray{100, QStringLiteral("b100")}, QJsonArray{200, QStringLiteral("b200")},
                           QJsonArray{101, QStringLiteral("b101")}, QJsonArray{300, QStringLiteral("\u0431300")}};
    writeConfigAndCache(&cache);
    MainWindowARM& w = build();
    useFolders(w);

    ASSERT_TRUE(invoke("createMigrateBin"));

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Done."));
    QMap<QString, QString> pairs;
    const QJsonArray rows =
        QJsonDocument::fromJson(runPeerBytes(QStringLiteral("binding_files.py"), {QStringLiteral("read-migrate"), scada + QStringLiteral("/migrate.bin")})).array();
    for (const QJsonValue& row : rows)
        pairs.insert(row.toArray().at(0).toString(), row.toArray().at(1).toString());
    // A name is section, block and key joined by dots, with the key spelled as in the client ini:
    // Sw1, although ts.ini has SW1. Loose is in no block and gets an empty middle part; the key
    // none is left out because address 999 has no binding id. Here the Cyrillic letter is kept,
    // unlike in the scheme files.
    EXPECT_EQ(pairs, (QMap<QString, QString>{{"TS.Block1.Sw1", "b100"}, {"TS.Block2.Sw2", "b200"}, {"TS..Loose", "b101"},
                                             {"TI.Meters.meas", QStringLiteral("\u0431300")}}));
    // A finished run leaves the address table empty, whereas importScheme leaves it filled.
    EXPECT_TRUE(w.addressByKey.isEmpty());

    // migrate.bin that cannot be written: the warning, no "Done.".
    ASSERT_TRUE(QFile::remove(scada + QStringLiteral("/migrate.bin")));
    // A folder of the same name makes opening the file for writing fail whatever rights the user
    // has.
    ASSERT_TRUE(QDir().mkpath(scada + QStringLiteral("/migrate.bin")));
    boxes.clear();
    ASSERT_TRUE(invoke("createMigrateBin"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Could not write /migrate.bin"));
}

TEST_F(SchemeCommandsTest, CreateMigrateBinWithoutBindingIdsStillFinishes)
{
    ASSERT_TRUE(writeBytes(scada + QStringLiteral("/Iec104_clnt.ini"), "[TS]\r\nsw1=1.100\r\n"));
    writeConfigAndCache(nullptr);
    MainWindowARM& w = build();
    useFolders(w);

    ASSERT_TRUE(invoke("createMigrateBin"));

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Done."));
    // With nothing to list, both files are still written, as four zero bytes each. The cache did
    // not exist before the run, so the command itself made it.
    EXPECT_EQ(readBytes(scada + QStringLiteral("/migrate.bin")), QByteArray(4, '\0'));
    EXPECT_EQ(readBytes(config + QStringLiteral(".cache")), QByteArray(4, '\0'));
    EXPECT_EQ(lastLogLine(), QStringLiteral("no binding ids for %1").arg(config));
}
