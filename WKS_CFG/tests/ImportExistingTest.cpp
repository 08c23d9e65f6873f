// "Import existing config" through the window: sections, workstation ids,
// message types and clients from an installation's files (Windows-1251,
// CR LF, names in any letter case), the refusals, and export -> import ->
// export giving the same files.

#include "ArmWindowFixture.h"

#include "ClientInfo.h"
#include "MainTab.h"
#include "TableTab.h"

#include <FolderInput.h>
#include <QtPrinters.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QElapsedTimer>
#include <QTextCodec>

#include <ostream>


namespace {

// The text with LF line ends as Windows-1251 bytes with CR LF.
QByteArray windowsFile(const QString& text)
{
    QString crlf = text;
    // The input must hold bare LF. A text that already has CR LF would come out with CR CR LF.
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(crlf);
}

QString cell(const DeviceTable& table, int position, const char* column)
{
    // The value goes through QVariant to text, so tables of different column types compare as
    // plain strings: a boolean reads "true" or "false" and a number reads as its digits.
    return table.row(position)->value(table.columnIndex(QLatin1String(column))).toVariant().toString();
}

// "id|title" per row, or the named columns joined with "|".
QStringList rowTexts(const DeviceTable& table, const QList<const char*>& columns)
{
    QStringList out;
    for (int i = 0; i < table.rowCount(); ++i) {
        QStringList cells;
        for (const char* column : columns)
            cells.append(cell(table, i, column));
        out.append(cells.join(QLatin1Char('|')));
    }
    return out;
}

QString withoutCr(QString text)
{
    // Taking the text by value gives remove() a private copy to edit in place. Ini texts are
    // compared through this, so a difference in line end style alone does not fail a test.
    return text.remove(QLatin1Char('\r'));
}

// Gives each test a window whose scada folder is a fresh "scada" directory under the test's home.
// The tests fill that folder with put() or raw bytes, run importExisting() and then read the
// window's tables, clients and log.
class ImportExistingTest : public ArmWindowTest
{
protected:
    void SetUp() override
    {
        ArmWindowTest::SetUp();
        build();
        boxAnswer = QMessageBox::Ok;
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("scada")));
        window->scadaFolderInput->setText(path(QStringLiteral("scada")));
    }

    QString scada(const QString& name) const { return path(QStringLiteral("scada/") + name); }
    // The function returns void because the ASSERT macros need that. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void put(const QString& name, const QString& text) { ASSERT_TRUE(writeBytes(scada(name), windowsFile(text))); }

    // The two files the import needs, with nothing in them it uses.
    void putRequired()
    {
        // With no [TI] or [TS] group and a ClientCount of 0, these files let the import run
        // without touching signal ids or producing clients, so a test sees just the effect of the
        // optional files it adds.
        put(QStringLiteral("Iec104_clnt.ini"), QStringLiteral("[DataServer]\nSleepTime=1\n"));
        put(QStringLiteral("OSTRELChanelServer.ini"), QStringLiteral("[common]\nClientCount=0\n"));
    }

    // A reference to the tab's own table, so rows added or removed through it change what the
    // import works on.
    DeviceTable& table(TableTab* tab) { return tab->model->table; }

    void addSignal(TableTab* tab, const QString& armId, const QString& address, const QString& name)
    {
        DeviceTable& t = table(tab);
        // Rows are appended, so the order of the calls is the order of the rows. The test about
        // two rows with one address depends on this.
        const DeviceTableRowPtr row = t.insertRow(t.rowCount());
        row->setValueByName(QStringLiteral("arm_id"), armId);
        row->setValueByName(QStringLiteral("address104"), address);
        row->setValueByName(QStringLiteral("plc_name"), name);
    }

    // Success here means the call was made, not that anything was imported: the test with a
    // missing required file goes through the same helper and expects a refusal.
    void importExisting() { ASSERT_TRUE(invoke("importExisting")); }

    QStringList clientNames() const
    {
        QStringList out;
        for (const ClientInfo* client : window->mainTab->clients())
            out.append(client->name());
        return out;
    }

    bool lastLineIsError() const
    {
        const auto* log = window->logWidget;
        // An error is recognised by the exact background colour of its log line. The count() check
        // comes first because an empty log has no last item to ask.
        return log->count() && log->item(log->count() - 1)->background().color() == QColor(255, 100, 100, 255);
    }
};

TEST_F(ImportExistingTest, AMissingRequiredFileIsLoggedAndChangesNothing)
{
    // Each case leaves at least one required file out. In the third both are absent, since a name
    // that merely begins with "iec104_clnt.ini" does not count, and the logged line names
    // Iec104_clnt.ini.
    const struct
    {
        const char* present;
        const char* line;
    } cases[] = {
        {"OSTRELChanelServer.ini", "Iec104_clnt.ini not exist."},
        {"Iec104_clnt.ini", "OSTRELChanelServer.ini not exist."},
        {"iec104_clnt.ini.bak", "Iec104_clnt.ini not exist."},
    };
    for (const auto& c : cases) {
        // Reloading the project in each round restores the same tables and an unmodified window,
        // which the checks after the import rely on.
        window->setConfigPath(armTestData(QStringLiteral("export/project.wkscfg-yaml")));
        window->loadCfg();
        ASSERT_FALSE(window->isModified());
        // Set after loadCfg(), so the import looks in the test's folder whatever the loaded
        // project holds.
        window->scadaFolderInput->setText(path(QStringLiteral("scada")));
        // Files from the previous case must go. Otherwise OSTRELChanelServer.ini from the first
        // case would join Iec104_clnt.ini from the second, and the import would have both files it
        // needs.
        for (const QString& name : QDir(path(QStringLiteral("scada"))).entryList(QDir::Files))
            QFile::remove(scada(name));
        // One content serves either required file. Together with stations.txt and Mes.ini below it
        // gives the import something to take, so a refusal that came too late would show: one
        // section instead of three, or one message type instead of none.
        put(QLatin1String(c.present), QStringLiteral("[common]\nClientCount=0\n[TI]\nx=6.200\n"));
        put(QStringLiteral("stations.txt"), QStringLiteral("Z=Zed\n"));
        put(QStringLiteral("Mes.ini"), QStringLiteral("[Messages]\nM1=1\n"));

        importExisting();
        EXPECT_EQ(lastLogLine(), QLatin1String(c.line)) << c.present;
        EXPECT_TRUE(lastLineIsError()) << c.present;
        EXPECT_FALSE(window->isModified()) << c.present;
        EXPECT_EQ(table(window->sectionsTab).rowCount(), 3) << c.present;
        EXPECT_EQ(table(window->mesTypeTab).rowCount(), 0) << c.present;
        EXPECT_EQ(cell(table(window->tiTab), 0, "arm_id"), "ti_a") << c.present;
        EXPECT_EQ(clientNames().size(), 4) << c.present;
    }
}

TEST_F(ImportExistingTest, SectionsFromStationsTextElseFromTheDataBlock)
{
    const struct
    {
        const char* name;
        const char* stationsName; // nullptr: no stations.txt
        // Raw bytes, because this file is read as UTF-8, not Windows-1251. Lines end at CR LF, are
        // trimmed as a whole and count only with exactly one "=". So "  S3 =Three " gives id "S3 "
        // with its inner space kept, while "S2=a=b" is dropped. "A=1\nB=2" is a single line with
        // two "=" and is dropped for the same reason.
        QByteArray stations;
        // Used only without stations.txt, as the "OnlyInTs" key of the first case shows. Each key
        // becomes both id and title, except the "_Count" keys and "Iec104_clnt". That exception is
        // exact in case, so "iec104_clnt" stays, and the rows come in key order, not file order.
        QString dataBlock; // nullptr text: no ts.ini
        QStringList rows;
    } cases[] = {
        {"stations.txt", "stations.txt", QString("S1=Один\r\nS2=a=b\r\n\r\n  S3 =Three \r\nnothing\r\n").toUtf8(),
         QStringLiteral("OnlyInTs=0"), {QString("S1|Один"), "S3 |Three"}},
        {"other case", "STATIONS.TXT", "A=1\r\n", QString(), {"A|1"}},
        {"LF only is one line", "stations.txt", "A=1\nB=2", QString(), {}},
        {"data block", nullptr, {},
         QString("Corba_clnt=0\nCorba_clnt_Count=2\nIec104_clnt=0\nIec104_clnt_Count=2\niec104_clnt=1\nS1=0\n"
                 "S1_Count=1\nСекция=1\n"),
         {"Corba_clnt|Corba_clnt", "S1|S1", "iec104_clnt|iec104_clnt", QString("Секция|Секция")}},
        {"neither", nullptr, {}, QString(), {}},
    };
    for (const auto& c : cases) {
        for (const QString& name : QDir(path(QStringLiteral("scada"))).entryList(QDir::Files))
            QFile::remove(scada(name));
        putRequired();
        // Written directly, since put() would turn the text into Windows-1251 and the bare LF of
        // the third case into CR LF.
        if (c.stationsName)
            ASSERT_TRUE(writeBytes(scada(QLatin1String(c.stationsName)), c.stations));
        // A null string means no ts.ini at all, which differs from a file with an empty
        // [DataBlock].
        if (!c.dataBlock.isNull())
            put(QStringLiteral("ts.ini"), QStringLiteral("[DataBlock]\n") + c.dataBlock);
        addSignal(window->sectionsTab, QString(), QString(), QString()); // an old row, removed
        importExisting();
        // In the cases that expect no rows, this also shows that the import empties the table
        // instead of keeping the old row.
        EXPECT_EQ(rowTexts(table(window->sectionsTab), {"id", "title"}), c.rows) << c.name;
        EXPECT_TRUE(window->isModified()) << c.name;
    }
}

TEST_F(ImportExistingTest, WorkstationIdsGoToTheFirstRowOfTheirAddress)
{
    // The keys come in name order: "b_later" after "a_first". The second
    // file says the same in lines only QSettings reads (a comment, spaces
    // around "="): both ways give the same tables.
    // Addresses match as texts: "007" is not "7".
    const QString plain("[TI]\na_first=6.100\nb_later=7.100\nbig=6.1234567890\nnodot=100\nnone=6.999\n"
                        "padded=6.007\nseven=6.7\nСигнал=1.300\n[TS]\nts_x=9.100\n[ti]\nlower=1.400\n");
    const QString byHand("; by hand\n[TI]\na_first = 6.100\nb_later=7.100\nbig=6.1234567890\nnodot=100\n"
                         "none=6.999\npadded=6.007\nseven=6.7\nСигнал=1.300\n[TS]\nts_x= 9.100\n[ti]\nlower=1.400\n");
    // Both texts are run from the same starting rows, so one list of expected rows serves the two.
    for (const QString& text : {plain, byHand}) {
        for (TableTab* tab : {window->tiTab, window->tsTab}) {
            if (table(tab).rowCount() > 0)
                table(tab).removeRows(0, table(tab).rowCount(), false);
        }
        // Two rows share address 100, and this one must come first to be the one that receives the
        // new id.
        addSignal(window->tiTab, QStringLiteral("old1"), QStringLiteral("100"), QStringLiteral("first"));
        addSignal(window->tiTab, QStringLiteral("old2"), QStringLiteral("100"), QStringLiteral("second"));
        // This row has no address. A value without a dot, "nodot=100", yields an empty address and
        // therefore lands here, not on a row with address 100.
        addSignal(window->tiTab, QStringLiteral("old3"), QString(), QStringLiteral("empty"));
        addSignal(window->tiTab, QStringLiteral("old4"), QStringLiteral("300"), QStringLiteral("cyrillic"));
        // Only the key in the lower-case [ti] group has address 400. The row keeps "old5" because
        // group names are matched in exact case, unlike file names.
        addSignal(window->tiTab, QStringLiteral("old5"), QStringLiteral("400"), QStringLiteral("untouched"));
        addSignal(window->tiTab, QStringLiteral("old7"), QStringLiteral("7"), QStringLiteral("seven"));
        addSignal(window->tiTab, QStringLiteral("old8"), QStringLiteral("007"), QStringLiteral("padded"));
        addSignal(window->tiTab, QStringLiteral("old9"), QStringLiteral("1234567890"), QStringLiteral("big"));
        // The same address as in the TI table, to show that [TI] ids go to one table and [TS] ids
        // to the other.
        addSignal(window->tsTab, QStringLiteral("old6"), QStringLiteral("100"), QStringLiteral("ts"));
        put(QStringLiteral("IEC104_CLNT.INI"), text);
        put(QStringLiteral("OSTRELChanelServer.ini"), QStringLiteral("[common]\nClientCount=0\n"));

        importExisting();
        // The address is the part after the dot. "6.100" and "7.100" both give 100, so b_later
        // overwrites a_first on the first such row and the second keeps "old2". "6.999" matches no
        // row and adds none. "6.1234567890" keeps its final zero, which reading it as a number
        // would lose.
        EXPECT_EQ(rowTexts(table(window->tiTab), {"arm_id", "address104", "plc_name"}),
                  QStringList({"b_later|100|first", "old2|100|second", "nodot||empty", QString("Сигнал|300|cyrillic"),
                               "old5|400|untouched", "seven|7|seven", "padded|007|padded", "big|1234567890|big"}))
            << text.toStdString();
        EXPECT_EQ(rowTexts(table(window->tsTab), {"arm_id", "address104", "plc_name"}), QStringList({"ts_x|100|ts"}))
            << text.toStdString();
    }
}

TEST_F(ImportExistingTest, MessageTypesFromMesIni)
{
    putRequired();
    // [Messages] makes the rows, and its value is the key into [Names] and [Public]. Keys are
    // compared as numbers: "abc" and "x" both become 0, so M3 gets the name stored under "x". In
    // [Public] the presence of the key counts, so the empty "1=" makes M1 public. Number 7 has no
    // name and gives an empty comment.
    put(QStringLiteral("MES.INI"), QString("[Names]\n1=Авария\n2=Предупреждение\nx=Без номера\n"
                                           "[Public]\n1=\n[Messages]\nM1=1\nM2=2\nM3=abc\nM4=7\n"));
    DeviceTable& mestype = table(window->mesTypeTab);
    // A row from before the import, which must not survive it.
    mestype.findOrCreateRow(QStringLiteral("old"), true);

    importExisting();
    EXPECT_EQ(rowTexts(mestype, {"arm_id", "arm_number", "comment_full", "public"}),
              QStringList({QString("M1|1|Авария|true"), QString("M2|2|Предупреждение|false"),
                           QString("M3|0|Без номера|false"), "M4|7||false"}));

    // A second import rebuilds the same rows; without Mes.ini there are none.
    importExisting();
    EXPECT_EQ(mestype.rowCount(), 4);
    QFile::remove(scada(QStringLiteral("MES.INI")));
    importExisting();
    EXPECT_EQ(mestype.rowCount(), 0);
}

TEST_F(ImportExistingTest, ClientsFromTheDataServerGroups)
{
    // A server is joined to its client group by ServerName plus ".exe" against ExeName in any
    // letter case, not by group number: "../outside" is DataServ5 but Client4. "Panvis.exe.bak" is
    // no match for Panvis. The count of 7 exceeds the six DataServ groups, which gives the
    // nameless last client.
    put(QStringLiteral("OSTRELChanelServer.ini"),
        QString("[common]\nClientCount=7\n"
                "[DataServ1]\nServerName=Iec104_clnt\n[DataServ2]\nServerName=Glimra\n"
                "[DataServ3]\nServerName=Corba_clnt\n[DataServ4]\nServerName=Panvis\n"
                "[DataServ5]\nServerName=../outside\n[DataServ6]\nServerName=Archiver\n"
                "[Client1]\nName=IEC 104\nExeName=iec104_clnt.EXE\nMinRefreshTime=14\nMaxRefreshTime=15\n"
                "[Client2]\nName=Глимра\nExeName=Glimra.exe\nMinRefreshTime=1\nMaxRefreshTime=2\n"
                "[Client3]\nName=CORBA\nExeName=Corba_clnt.exe\n"
                "[Client4]\nName=Outside\nExeName=../outside.exe\n"
                "[Client5]\nName=Archive\nExeName=Archiver.exe\n"
                "[Client6]\nName=Not panvis\nExeName=Panvis.exe.bak\n"));
    // SleepTime and RefreshTime become client parameters and [TI] belongs to the signal table, so
    // just [Main] and [IPList] are left for the client's ini text.
    put(QStringLiteral("IEC104_CLNT.INI"), QString("[DataServer]\nSleepTime=11\n[Client]\nRefreshTime=16\n"
                                                  "[TI]\nti_a=6.200\n[Main]\nPort=2404\nTitle=Щит №1\n"
                                                  "[IPList]\nip1=10.0.0.1\n"));
    // INTEGRAL_COUNT=2 keeps param0 and param1. [param2] and [Other] are left out of the ini text.
    put(QStringLiteral("glimra.ini"), QStringLiteral("[DataServer]\nSleepTime=21\n[Client]\nRefreshTime=22\n"
                                                     "[SETTING]\nINTEGRAL_COUNT=2\n[param0]\na=0\n"
                                                     "[param1]\nb=1\n[param2]\nc=2\n[Other]\nd=3\n"));
    // Without a [Client] group the refresh time stays empty; the default of 1000 is not filled in
    // for a client that was matched.
    put(QStringLiteral("Corba_clnt.ini"), QStringLiteral("[DataServer]\nSleepTime=31\n[TI]\nti_a=7\n"));
    // Neither 41 nor "fromFile" may show up in the result, because a server with no matching
    // client group keeps the defaults even though its file exists.
    put(QStringLiteral("Panvis.ini"), QStringLiteral("[DataServer]\nSleepTime=41\n[Visual]\nfromFile=1\n"));
    put(QStringLiteral("ARCHIVER.ini"), QStringLiteral("[AccuraciesAbs]\nb=2\n[SETTING]\na=1\n"));
    // Lies next to the scada folder, exactly where "../outside" would lead. Were it read, 99 would
    // appear as that client's SleepTime.
    ASSERT_TRUE(writeBytes(path(QStringLiteral("outside.ini")), "[DataServer]\r\nSleepTime=99\r\n"));

    window->mainTab->createClientTab(QStringLiteral("old"));
    importExisting();
    // Fatal on a mismatch, because the loop below indexes expected[] by client and a longer list
    // would run past its end.
    ASSERT_EQ(clientNames(), QStringList({"Iec104_clnt", "Glimra", "Corba_clnt", "Panvis", "../outside", "Archiver",
                                          ""}));

    const QStringList params{"ServerName", "Name", "ExeName", "MinRefreshTime", "MaxRefreshTime", "SleepTime",
                             "RefreshTime"};
    // One entry per client, in list order. The first text holds the values of params joined with
    // "|", where an unset value leaves an empty place. "template" stands for the text a newly
    // created client of that name has.
    const struct
    {
        QString params;
        QString text;
    } expected[] = {
        {"Iec104_clnt|IEC 104|iec104_clnt.EXE|14|15|11|16",
         QString("[IPList]\nip1=10.0.0.1\n\n[Main]\nPort=2404\nTitle=Щит №1\n")},
        {QString("Glimra|Глимра|Glimra.exe|1|2|21|22"), "[SETTING]\nINTEGRAL_COUNT=2\n\n[param0]\na=0\n\n[param1]\nb=1\n"},
        {"Corba_clnt|CORBA|Corba_clnt.exe|||31|", ""},
        // No "Client<k>" for Panvis.exe: defaults and the template.
        {"|||500|4000|200|1000", "template"},
        // Its file would lie outside the folder: not read.
        {"../outside|Outside|../outside.exe||||", ""},
        {"Archiver|Archive|Archiver.exe||||", "[SETTING]\na=1\n\n[AccuraciesAbs]\nb=2\n"},
        {"|||500|4000|200|1000", "template"},
    };
    // A separate tab supplies the template texts, so creating those clients does not add to the
    // list under test.
    MainTab templates;
    const QList<ClientInfo*> clients = window->mainTab->clients();
    for (int i = 0; i < clients.size(); ++i) {
        QStringList values;
        for (const QString& id : params)
            values.append(clients.at(i)->paramsModel()->value(id).toString());
        EXPECT_EQ(values.join(QLatin1Char('|')), expected[i].params) << i;
        const QString text = expected[i].text == QLatin1String("template")
                                 ? templates.createClientTab(clients.at(i)->name())->iniText()
                                 : expected[i].text;
        EXPECT_EQ(withoutCr(clients.at(i)->iniText()), withoutCr(text)) << i;
    }
    EXPECT_FALSE(clients.at(3)->iniText().contains(QLatin1String("fromFile")));
    const auto* log = window->logWidget;
    QStringList errors;
    // Collects the whole log, not just the red lines, so the import must have logged this one
    // message and nothing else. The first nine characters of a line are cut off before comparing.
    for (int i = 0; i < log->count(); ++i)
        errors.append(log->item(i)->text().mid(9));
    EXPECT_EQ(errors, QStringList({"The server name \"../outside\" cannot name a file in the scada folder, its ini "
                                   "file is not read"}));
    EXPECT_TRUE(lastLineIsError());
}

TEST_F(ImportExistingTest, UnsafeServerNamesOpenNoFile)
{
    // The two columns differ where QSettings decodes the value: the file's a\\b is read as a\b,
    // and the quoted "x\ty" as x, a tab and y. The check has to work on the decoded name, which is
    // also what the message shows.
    const struct
    {
        const char* written; // as the file holds it
        QString name;        // as the settings read it
    } cases[] = {
        {"a/b", "a/b"}, {"a\\\\b", "a\\b"}, {"..", ".."}, {"c:x", "c:x"}, {"tab\there", "tab\there"},
        {"\"x\\ty\"", "x\ty"},
    };
    for (const auto& c : cases) {
        // An empty file is enough here: the import asks that Iec104_clnt.ini exists, not that it
        // has content.
        put(QStringLiteral("Iec104_clnt.ini"), QString());
        ASSERT_TRUE(writeBytes(scada(QStringLiteral("OSTRELChanelServer.ini")),
                               QByteArray("[common]\r\nClientCount=1\r\n[DataServ1]\r\nServerName=") + c.written +
                                   "\r\n[Client1]\r\nExeName=" + c.written + ".exe\r\n"));
        importExisting();
        // The client is still created under its odd name, and only its ini file is skipped. Each
        // import replaces the client list, so one name is expected in every round.
        ASSERT_EQ(clientNames(), QStringList({c.name})) << c.written;
        EXPECT_TRUE(lastLineIsError()) << c.written;
        EXPECT_EQ(lastLogLine(), QStringLiteral("The server name \"%1\" cannot name a file in the scada folder, "
                                                "its ini file is not read")
                                     .arg(c.name))
            << c.written;
    }
}

TEST_F(ImportExistingTest, TheClientCountBoundsTheList)
{
    // A count that is zero, negative or not a number gives no clients. A positive one is capped by
    // the number of groups in the file. This file has four (common, DataServ1, DataServ2,
    // Client1), so 2147483647 yields A, B and two nameless clients, while 3 is under the cap and
    // yields three.
    const struct
    {
        const char* count;
        QStringList names;
    } cases[] = {
        {"0", {}},
        {"-2", {}},
        {"many", {}},
        {"1", {"A"}},
        // Beyond DataServ2: nameless clients, as many as the file has groups.
        {"3", {"A", "B", ""}},
        {"2147483647", {"A", "B", "", ""}},
    };
    for (const auto& c : cases) {
        put(QStringLiteral("Iec104_clnt.ini"), QString());
        put(QStringLiteral("OSTRELChanelServer.ini"), QStringLiteral("[common]\nClientCount=") +
                                                          QLatin1String(c.count) +
                                                          QStringLiteral("\n[DataServ1]\nServerName=A\n"
                                                                         "[DataServ2]\nServerName=B\n[Client1]\nName=x\n"));
        // Gives the cases that expect an empty list something to remove.
        window->mainTab->createClientTab(QStringLiteral("old"));
        QElapsedTimer timer;
        timer.start();
        importExisting();
        // Catches a loop that follows the written count: two billion rounds would not finish
        // within five seconds.
        EXPECT_LT(timer.elapsed(), 5000) << c.count;
        EXPECT_EQ(clientNames(), c.names) << c.count;
    }
}

TEST_F(ImportExistingTest, ExportThenImportThenExportGivesTheSameFiles)
{
    window->setConfigPath(armTestData(QStringLiteral("import/roundtrip.wkscfg-yaml")));
    window->loadCfg();
    // The folder is set after loadCfg() so that the export writes into the test's directory and
    // not to a path from the project.
    window->scadaFolderInput->setText(path(QStringLiteral("scada")));
    ASSERT_TRUE(invoke("exportCfg"));
    const QString folder = path(QStringLiteral("scada"));
    // Sorted by name so that the list can be compared directly with the one taken after the second
    // export.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_TRUE(names.contains(QStringLiteral("Glimra.ini")));
    QMap<QString, QByteArray> first;
    // The bytes are kept in memory because the second export writes to the same folder.
    for (const QString& name : names)
        first.insert(name, readBytes(folder + QLatin1Char('/') + name));
    const QStringList sectionsBefore = rowTexts(table(window->sectionsTab), {"id", "title"});

    // What the import rebuilds is dropped first.
    table(window->sectionsTab).clear();
    // Only the ids are blanked. The rows and their addresses must stay, since the import finds a
    // signal by its address and adds no rows.
    for (TableTab* tab : {window->tiTab, window->tsTab}) {
        for (int i = 0; i < table(tab).rowCount(); ++i)
            table(tab).row(i)->setValueByName(QStringLiteral("arm_id"), QString());
    }
    window->mainTab->clearClients();

    importExisting();
    // The import writes nothing.
    for (const QString& name : names)
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + name), first.value(name)) << name.toStdString();
    // The sections come back from the exported files alone, as the table was cleared before the
    // import.
    EXPECT_EQ(rowTexts(table(window->sectionsTab), {"id", "title"}), sectionsBefore);
    EXPECT_EQ(clientNames(), QStringList({"Iec104_clnt", "Corba_clnt", "OstrelOPCClient", "Glimra"}));
    // This has to follow the byte check above, which would otherwise compare the newly exported
    // files and say nothing about the import.
    ASSERT_TRUE(invoke("exportCfg"));
    // Comparing the names as well catches a file that the second export adds, which the loop over
    // the first list would miss.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names) {
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + name), first.value(name)) << name.toStdString();
    }
}

} // namespace
