/*
 * Checks the import of older ini files in two layers. The LegacyIni tests feed short Windows-1251
 * texts to the parsers and compare the records they give: sections, buses, tag addresses, alarm
 * lines and Modbus signals. The LegacyImportCommands tests then run the window's import commands
 * with scripted prompts and look at the templates, the device tree and the saved files. Order
 * matters there, because the configuration folder names templates and the alarm messages name
 * devices. A Python script writes the sample folder and checks the saved project without using the
 * program's own reader.
 */
#include "CommandTestSupport.h"
#include "LegacyImport.h"
#include "LegacyIni.h"
#include "WindowFixture.h"

#include <CaseInsensitiveFiles.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>
#include <views/TreeViewTemplates.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>

#include <sys/stat.h>

// Imports from an older installation: the ini reader and the line readers
// alone, then the three commands of the window over a folder written by an
// independent script.

namespace {

// A master protocol whose templates take messages.
const QByteArray AlarmProtocol = "meta:\n"
                                 "  type: master\n"
                                 "  name: Alarm panel\n"
                                 "templates:\n"
                                 "  interface-id: \"i%1\"\n"
                                 "  interface-title: \"Interface %1\"\n"
                                 "  device-id: \"d%1\"\n"
                                 "  device-title: \"Device %1\"\n"
                                 "device:\n"
                                 "  - id: address\n"
                                 "    type: int\n"
                                 "table-master:\n"
                                 "  - common_field: _use\n"
                                 "  - common_field: name\n"
                                 "table-messages:\n"
                                 "  - id: name\n"
                                 "    type: string\n"
                                 "  - common_list: messages_bindings\n"
                                 "  - common_list: messages_groups\n"
                                 "  - common_list: messages_condition\n"
                                 "  - common_list: messages_params\n"
                                 "  - common_field: comment\n";

// Called with "write" to make the sample folder and with "check" to inspect the saved project.
const QString FolderScript = QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/tests/peers/legacy_folder.py");

// Encodes a test text as the parser expects its input, so that Cyrillic cases go through the real
// decoding.
QByteArray cp1251(const QString& text)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

// "S1:line|line;S2:" in key order.
QString dump(const IniSections& sections)
{
    QStringList parts;
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it) {
        QStringList lines;
        // EXPECT is used because ASSERT can't return from a function with a result. The comment
        // part of a line is not in the dump, so it is required to be empty here.
        for (const IniLine& line : it.value()) {
            EXPECT_TRUE(line.comment.isEmpty());
            lines << line.text;
        }
        parts << it.key() + QLatin1Char(':') + lines.join(QLatin1Char('|'));
    }
    return parts.join(QLatin1Char(';'));
}

// Makes a set with one parsed file. The key stands for the lower-cased base name under which the
// readers look a file up, such as "devicemanager".
IniFileSet fileSet(const QString& key, const QString& text)
{
    IniFileSet files;
    files.insert(key, LegacyIni::parseIni(cp1251(text)));
    return files;
}

} // namespace

TEST(LegacyIni, SectionsAndLines)
{
    struct Case
    {
        const char* name;
        QString text;
        QString sections;
    };
    // Lines before the first header and lines without "=" are dropped. A header loses its first
    // and last character, whatever they are, so "[Sec" becomes "Se". A header that contains "="
    // opens its section and also counts as a line of the section before it. Only CR LF ends a
    // line: "[A]\nb=2" is a single header and gives the name "A]\nb=".
    const Case cases[] = {
        {"plain", "; note\r\nk0=v\r\n[A]\r\n  a=1  \r\n\r\nno equals\r\n[B]\r\nb=2\r\n", "A:a=1;B:b=2"},
        {"repeated header continues", "[S]\r\na=1\r\n[T]\r\nt=0\r\n[S]\r\nb=2\r\n", "S:a=1|b=2;T:t=0"},
        {"header with equals", "[A]\r\n[A=B]\r\nx=1\r\n", "A:[A=B];A=B:x=1"},
        {"last character dropped", "[Sec\r\nx=1\r\n", "Se:x=1"},
        {"bare LF is one line", "a=1\n[B]\nb=2\n", ""},
        {"bare LF starting with [", "[A]\nb=2", "A]\nb=:"},
        {"Cyrillic", QStringLiteral("[Раздел]\r\nИмя=Значение\r\n"), QStringLiteral("Раздел:Имя=Значение")},
        {"header only", "[Empty]\r\n", "Empty:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(LegacyIni::parseIni(cp1251(c.text))), c.sections);
    }
}

TEST(LegacyIni, KeyValues)
{
    // The value is the piece between the first and second "=", so "a=b=c" gives "b". Spaces stay
    // on both sides, keys keep their case, and the later of two equal keys wins. Six lines
    // therefore leave five entries.
    const QList<IniLine> lines{{"a=b=c", {}}, {"Key = Value", {}}, {"k=", {}}, {"dup=1", {}}, {"dup=2", {}},
                               {"type=x", {}}};
    const QMap<QString, QVariant> values = LegacyIni::iniKeyValues(lines);
    EXPECT_EQ(values.value("a").toString(), "b");
    EXPECT_EQ(values.value("Key ").toString(), " Value");
    // Checked apart from the value, since a missing key would give an empty string as well.
    EXPECT_TRUE(values.contains("k"));
    EXPECT_EQ(values.value("k").toString(), "");
    EXPECT_EQ(values.value("dup").toString(), "2");
    EXPECT_FALSE(values.contains("Type"));
    EXPECT_EQ(values.size(), 5);
}

TEST(LegacyIni, FilesAreFoundIgnoringCaseAndReadUntilOneFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // ASSERT returns from this lambda only. The file is closed at its end, so the bytes are on
    // disk for the reads that follow.
    auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("devicemanager.ini", "[A]\r\na=1\r\n");
    write("IEC104_SRV.INI", "[B]\r\nb=1\r\n");
    write("Mixed.Name.ini", "[C]\r\nc=1\r\n");
    // This name and the next differ only in case, which needs a case-sensitive file system. With
    // both present the exact match must win.
    write("iec104_clnt.ini", "[Exact]\r\nx=1\r\n");
    write("IEC104_CLNT.ini", "[Other]\r\nx=1\r\n");

    EXPECT_EQ(QFileInfo(findFileIgnoringCase(dir.path(), "DeviceManager.ini")).fileName(), "devicemanager.ini");
    EXPECT_EQ(QFileInfo(findFileIgnoringCase(dir.path(), "iec104_srv.ini")).fileName(), "IEC104_SRV.INI");
    EXPECT_EQ(QFileInfo(findFileIgnoringCase(dir.path(), "iec104_clnt.ini")).fileName(), "iec104_clnt.ini");
    // A file that isn't found gives an empty path.
    EXPECT_TRUE(findFileIgnoringCase(dir.path(), "id_replace.txt").isEmpty());

    IniFileSet files;
    // An entry already in the set must survive, because reading adds to the set and does not clear
    // it.
    files.insert("kept", {});
    LegacyIni::readIniFiles({dir.filePath("Mixed.Name.ini"), dir.filePath("devicemanager.ini"),
                             dir.filePath("missing.ini"), dir.filePath("IEC104_SRV.INI")},
                            files, true);
    // The missing third file ends the reading, so the two files before it are in and
    // IEC104_SRV.INI after it is not. "Mixed.Name.ini" is stored as "mixed": the name is cut at
    // the first dot and lower-cased.
    EXPECT_EQ(files.keys(), (QStringList{"devicemanager", "kept", "mixed"}));
    EXPECT_EQ(dump(files.value("mixed")), "C:c=1");

    // A folder or a pipe ends the reading like an unreadable file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    // Opening a pipe for reading waits for a writer, and there is none here. The reader has to
    // notice the pipe before opening it, or the test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("pipe.ini")).constData(), 0600), 0);
    for (const char* name : {"folder.ini", "pipe.ini"}) {
        IniFileSet stopped;
        // The good file stands second, so an empty result shows that reading stopped at the first.
        LegacyIni::readIniFiles({dir.filePath(QLatin1String(name)), dir.filePath("devicemanager.ini")}, stopped, true);
        EXPECT_TRUE(stopped.isEmpty()) << name;
    }

    IniFileSet original;
    // With false as the last argument the key keeps the case of the file name.
    LegacyIni::readIniFiles({dir.filePath("Mixed.Name.ini")}, original, false);
    EXPECT_EQ(original.keys(), QStringList{"Mixed"});
}

// Follows the chain of references through one file. BusGroup names the group after the slash, the
// group lists its buses, and each bus section lists devices. A device's Type names a section whose
// Conversion gives the template.
TEST(LegacyIni, DeviceManagerRecords)
{
    // List items are split at commas and not trimmed, so " serial" finds the section whose header
    // has the same leading space. The empty item is skipped, and "ghost" has no section at all.
    const QString text = QStringLiteral(
        "[BusGroup]\r\nThree=Root/G\r\n"
        "[G]\r\nBuses=tcp, serial,,ghost\r\n"
        "[tcp]\r\nType=SerialEth\r\nSocket=10.0.0.1:502(Шлюз)\r\nPorts=\r\nDevice=r1,m2,,r1\r\n"
        "[ serial]\r\nType=serialeth\r\nSocket=(none)\r\nPorts=COM3(9600)\r\nDevice=m2\r\n"
        "[r1]\r\nAddress=5\r\nType=TR\r\n"
        "[m2]\r\nAddress=x7\r\nType=TM\r\n"
        "[TR]\r\nConversion=MB_RELAY.INI\r\n"
        "[TM]\r\nConversion=Meter.Ini.bak\r\n");
    const QList<DeviceManagerBus> buses = LegacyIni::deviceManagerBuses(fileSet("devicemanager", text));

    struct Bus
    {
        QString name;
        int kind;
        QString socket;
        QString port;
        QStringList devices; // name/template/address
    };
    // Socket and port lose the part in brackets: "COM3(9600)" becomes "COM3", and "(none)" leaves
    // nothing, so the default socket is used. The template is lower-cased and loses ".ini" even in
    // the middle, giving "meter.bak". Address "x7" is no number and becomes 0. A device listed
    // twice is kept twice, and a bus without a section still gives a record with default values.
    const QList<Bus> expected{
        {"tcp", 0, "10.0.0.1:502", "", {"r1/mb_relay/5", "m2/meter.bak/0", "r1/mb_relay/5"}},
        {" serial", 1, "0.0.0.0", "COM3", {"m2/meter.bak/0"}},
        {"ghost", 1, "0.0.0.0", "", {}},
    };
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(buses.size(), expected.size());
    for (int i = 0; i < buses.size(); ++i) {
        SCOPED_TRACE(expected.at(i).name.toStdString());
        EXPECT_EQ(buses.at(i).name, expected.at(i).name);
        EXPECT_EQ(buses.at(i).kind, expected.at(i).kind);
        EXPECT_EQ(buses.at(i).socket, expected.at(i).socket);
        EXPECT_EQ(buses.at(i).port, expected.at(i).port);
        QStringList devices;
        for (const DeviceManagerDevice& d : buses.at(i).devices)
            devices << QStringLiteral("%1/%2/%3").arg(d.name, d.templ).arg(d.address);
        EXPECT_EQ(devices, expected.at(i).devices);
    }

    // Without the file, the group or its buses: no record at all.
    for (const IniFileSet& files : {IniFileSet(), fileSet("devicemanager", "[X]\r\na=1\r\n"),
                                    fileSet("devicemanager", "[BusGroup]\r\nThree=Root/G\r\n[G]\r\nBuses=\r\n"),
                                    fileSet("other", text)})
        EXPECT_TRUE(LegacyIni::deviceManagerBuses(files).isEmpty());
}

// The key is the part after the last dot in upper case, and the address is the number after the
// last dot of the value.
TEST(LegacyIni, InputTagAddresses)
{
    const IniFileSet files = fileSet(
        "iec104_srv", "[InputTags]\r\na.b.dev@Ia=x.y.100\r\nplain@t=202\r\nnodot=bad\r\ndev@ia=q.7\r\n[Other]\r\nz=1\r\n");
    const QMap<QString, int> addresses = LegacyIni::inputTagAddresses(files);
    // "a.b.dev@Ia" and "dev@ia" both become DEV@IA, and the later line replaces 100 with 7. A
    // value without a dot is read whole, so 202 stays 202, while "bad" is no number and gives 0.
    const QMap<QString, int> expected{{"DEV@IA", 7}, {"PLAIN@T", 202}, {"NODOT", 0}};
    EXPECT_EQ(addresses, expected);
    EXPECT_TRUE(LegacyIni::inputTagAddresses(fileSet("iec104_srv", "[Other]\r\na=1\r\n")).isEmpty());
    EXPECT_TRUE(LegacyIni::inputTagAddresses(IniFileSet()).isEmpty());
}

// An alarm line has a device reference, "@", a signal name, "=", and then the message class and
// text.
TEST(LegacyIni, AlarmLines)
{
    struct Case
    {
        QString line;
        bool ok;
        QString devRef, name, messageClass, text;
        int group;
    };
    // Percent signs turn into spaces and the ends are trimmed, so "%Text%here%" gives "Text here".
    // Without "@" the one name serves as device and signal, and with two of them the first and
    // last parts count. Group 1 is for msWarning, 2 for msControl and msInformation, and 0 for
    // msAlarm and unknown classes. In the rejected rows nothing is left of either class or text
    // once the percent signs are gone.
    const Case cases[] = {
        {"dev@n=msAlarm.%Text%here%", true, "dev", "n", "msAlarm", "Text here", 0},
        {"dev@n=msWarning.extra.%T", true, "dev", "n", "msWarning", "T", 1},
        {"dev@n=msControl.%T", true, "dev", "n", "msControl", "T", 2},
        {"dev@n=msInformation.%T", true, "dev", "n", "msInformation", "T", 2},
        {"dev@n=msOther.%T", true, "dev", "n", "msOther", "T", 0},
        {"single=msAlarm.%T", true, "single", "single", "msAlarm", "T", 0},
        {"a@b@c=msAlarm.%T", true, "a", "c", "msAlarm", "T", 0},
        {"d@n=msAlarm", true, "d", "n", "msAlarm", "msAlarm", 0},
        // The text keeps an "=" of its own.
        {"d@n=msAlarm.%A=B", true, "d", "n", "msAlarm", "A=B", 0},
        {QStringLiteral("Счетчик@n=msAlarm.%Авария%шин"), true, QStringLiteral("Счетчик"), "n", "msAlarm",
         QStringLiteral("Авария шин"), 0},
        {"d@n=", false, {}, {}, {}, {}, 0},
        {"d@n=.%.%", false, {}, {}, {}, {}, 0},
        {"d@n=.x.%%%", false, {}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Made anew for each row, so that no field can keep a value from the row before.
        LegacyIni::AlarmLine line;
        ASSERT_EQ(LegacyIni::parseAlarmLine(c.line, line), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(line.devRef, c.devRef);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.messageClass, c.messageClass);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.group, c.group);
    }
}

// This text is UTF-8, unlike the ini files, and its lines may end in CR LF or in LF alone.
TEST(LegacyIni, Replacements)
{
    const QHash<QString, QString> map =
        LegacyIni::parseReplacements(QStringLiteral(" old = new \r\n\r\nСчетчик=meter2\nx=1\nx=2\nself\na=b=c\n").toUtf8());
    // The line is trimmed as a whole before it is split, so the outer spaces go while those around
    // "=" stay: the key is "old " and the value " new".
    EXPECT_EQ(map.value("old "), " new");
    EXPECT_FALSE(map.contains("old"));
    EXPECT_EQ(map.value(QStringLiteral("Счетчик")), "meter2");
    EXPECT_EQ(map.value("x"), "2");
    // A line without "=" maps the name to itself.
    EXPECT_EQ(map.value("self"), "self");
    // Here the last piece is the value, so "a=b=c" gives "c", where iniKeyValues would give "b".
    EXPECT_EQ(map.value("a"), "c");
    // The blank line adds nothing and the two lines for x share one entry.
    EXPECT_EQ(map.size(), 5);
}

// A signal line reads name=code.address, then optional parts: an offset after the colon, a type
// word, and a value in square brackets.
TEST(LegacyIni, ModbusSignalLines)
{
    struct Case
    {
        QString line;
        bool ok;
        QString name;
        int datatype, adress, function, bit;
        bool timeSync;
    };
    // Most rows change one part of the line while the rest stays at address 1, so a failure points
    // at the rule behind it. The last three are refused because of a missing dot, a code that is
    // not a number, and an empty name.
    const Case cases[] = {
        {"Ia=3.100.0:5.DW", true, "Ia", 5, 102, 0, 0, false},
        {"trip=4.20:0.BIT[0400]", true, "trip", 12, 20, 0, 10, false},
        {"multi=4.20:0.BIT[0003]", true, "multi", 12, 20, 0, 16, false},
        {"sync=-6.0:0.TIMESYNCBROADCAST", true, "sync", 8, 0, 3, 0, true},
        {"c1=1.1:", true, "c1", 1, 1, 0, 0, false},
        {"c2=2.1:", true, "c2", 0, 1, 0, 0, false},
        {"c4=4.1:3", true, "c4", 2, 2, 0, 0, false},
        {"c5=5.1:", true, "c5", 1, 1, 1, 0, false},
        {"c15=15.1:", true, "c15", 1, 1, 1, 0, false},
        {"c6=6.1:", true, "c6", 3, 1, 1, 0, false},
        {"c16=16.1:.DW", true, "c16", 5, 1, 1, 0, false},
        {"c7=7.1:", true, "c7", 0, 1, 0, 0, false},
        {"m=3.1:[10000]", true, "m", 3, 1, 0, 0, false},
        {"m=3.1:[zz]", true, "m", 3, 1, 0, 0, false},
        {"m=3.1:.BIT[8000]", true, "m", 13, 1, 0, 15, false},
        {"prefix x=3.1:", true, "x", 3, 1, 0, 0, false},
        {QStringLiteral("Ток_Ib=4.10:0"), true, QStringLiteral("Ток_Ib"), 2, 10, 0, 0, false},
        {"bad=3", false, {}, 0, 0, 0, 0, false},
        {"bad=x.1:", false, {}, 0, 0, 0, 0, false},
        {"=3.1:", false, {}, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        LegacyIni::ModbusSignal s;
        ASSERT_EQ(LegacyIni::parseModbusSignal(c.line, s), c.ok);
        if (!c.ok)
            continue;
        // A name with a space keeps only its last word, so "prefix x" becomes "x". Cyrillic
        // letters and underscores stay.
        EXPECT_EQ(s.name, c.name);
        // The code sets the datatype, for example 3 for code 3 and 2 for code 4. The word DW makes
        // it 5 whatever the code. BIT gives 13 with code 3 and 12 with code 4.
        EXPECT_EQ(s.datatype, c.datatype);
        // The number after the colon is halved, rounded down, and added to the address.
        // "3.100.0:5" gives 100 + 2 = 102, and "4.1:3" gives 1 + 1 = 2.
        EXPECT_EQ(s.adress, c.adress);
        // Codes 5, 6, 15 and 16 give function 1, the time synchronisation line gives 3, and the
        // other accepted rows give 0.
        EXPECT_EQ(s.function, c.function);
        // The brackets after BIT hold a hexadecimal mask. 0400 has bit 10 set and gives 10, and
        // 8000 gives 15. A mask with several bits, such as 0003, gives 16, one past the last bit
        // of a register. Without BIT the brackets leave the number at 0.
        EXPECT_EQ(s.bitNumber, c.bit);
        EXPECT_EQ(s.timeSync, c.timeSync);
    }
}

namespace {

// Runs the window's import commands with the file dialog replaced by a hook. A test fills
// chosenFiles before a command and finds in fileTitles what the dialog would have shown.
class LegacyImportCommands : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The hook is shared by the whole program and captures this fixture, so TearDown has to
        // remove it before the object goes away.
        LegacyImport::setFilesChooser([this](QWidget*, const QString& title, const QString& filter) {
            fileTitles << title + QLatin1Char('|') + filter;
            return chosenFiles;
        });
    }
    void TearDown() override
    {
        // Removed before the base class takes down the window, so nothing can call into a fixture
        // that is being destroyed.
        LegacyImport::setFilesChooser({});
        WindowTest::TearDown();
    }

    // The test project, open in a fresh window.
    MainWindowQEL& openProject()
    {
        MainWindowQEL& w = build();
        project = home->copyProject(testProjectFolder());
        // EXPECT, because a function that returns a reference can't use ASSERT. A failure is
        // recorded and the test runs on.
        EXPECT_FALSE(project.isEmpty());
        EXPECT_TRUE(w.configurationManager()->openConfig(project));
        return w;
    }

    // Looks for a template directly below the modbus_m protocol and gives null if either is
    // missing. Callers check the result before they use it.
    ConfigurationItem* templateNamed(MainWindowQEL& w, const QString& id)
    {
        ConfigurationItem* protocol =
            w.configurationManager()->templatesModel()->baseItem()->findChild(QStringLiteral("modbus_m"));
        return protocol ? protocol->findChild(id) : nullptr;
    }

    // Gives one text per row of the column, in table order. A null item or a missing table gives a
    // marker text, so that it can't be mistaken for a table without rows.
    static QStringList columnTexts(ConfigurationItem* item, int kind, const QString& column)
    {
        QStringList texts;
        DeviceTableModel* model = item ? item->tableModel(kind) : nullptr;
        if (!model)
            return {QStringLiteral("<no table>")};
        for (const DeviceTableRowPtr& row : model->table.rows())
            texts << row->valueByName(column).scalarText();
        return texts;
    }

    // Interface and device ids below modbus_m of the first controller.
    static QStringList modbusTree(MainWindowQEL& w)
    {
        ConfigurationItem* plc = w.configurationManager()->configurationModel()->baseItem()->childAt(0);
        ConfigurationItem* modbus = plc ? plc->findChild(QStringLiteral("modbus_m")) : nullptr;
        QStringList ids;
        if (!modbus)
            return ids;
        // Each interface id is followed by its devices as "interface/device", in tree order, so a
        // comparison also notices a changed order or a moved device.
        for (ConfigurationItem* iface : modbus->children()) {
            ids << iface->id();
            for (ConfigurationItem* device : iface->children())
                ids << iface->id() + QLatin1Char('/') + device->id();
        }
        return ids;
    }

    // The saved project file and templates by relative path.
    QMap<QString, QByteArray> savedFiles() const
    {
        QMap<QString, QByteArray> files;
        // The iterator promises no order. The map sorts by relative path, which makes the results
        // of two runs comparable.
        QDirIterator it(project, {QStringLiteral("*.yaml"), QStringLiteral("*.qelcfg-yaml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                files.insert(QDir(project).relativeFilePath(it.filePath()), file.readAll());
        }
        return files;
    }

    // Folder of the project copy, set by openProject and read by savedFiles.
    QString project;
    // What the file hook returns. An empty list stands for a cancelled dialog.
    QStringList chosenFiles;
    // One "title|filter" entry for each time the hook was called.
    QStringList fileTitles;
};

} // namespace

// The folder an independent script writes (Windows-1251, CR LF, Cyrillic,
// names in other cases) goes through the three commands; PyYAML then finds
// the interfaces, devices, bound input tags, messages and Modbus rows. A
// second run over the same folder leaves the saved files as they were.
TEST_F(LegacyImportCommands, OlderInstallationFolderFillsProjectAndTemplates)
{
    ScopedPrompts prompts;
    // Messages land in the Modbus template of relay1 and in the template
    // "panel" of a local protocol.
    ASSERT_TRUE(QDir().mkpath(home->filePath(QStringLiteral("protocols"))));
    {
        // The inner block closes the file, so the protocol is complete on disk before the window
        // is built and loads it.
        QFile protocol(home->filePath(QStringLiteral("protocols/alarm_m.yaml")));
        ASSERT_TRUE(protocol.open(QIODevice::WriteOnly));
        protocol.write(AlarmProtocol);
    }
    MainWindowQEL& w = openProject();
    w.templatesView()->doHighlight(QStringLiteral("/alarm_m"), QString(), QString());
    // The new template goes below the protocol highlighted just before.
    ConfigurationItem* panel = w.templatesView()->insertDevice();
    ASSERT_NE(panel, nullptr);
    panel->setValue(QStringLiteral("id"), QStringLiteral("panel"));
    // A record of the kind that deviceManagerBuses returns, made by hand. It puts device panel1,
    // built from template "panel", under interface gw2 of alarm_m. The messages in the folder can
    // then refer to either id.
    DeviceManagerBus gateway;
    gateway.name = QStringLiteral("gw2");
    gateway.devices.append(DeviceManagerDevice{QStringLiteral("panel1"), QStringLiteral("panel"), 1});
    ASSERT_TRUE(w.configurationManager()->configurationModel()->importDeviceManagerDevices(
        QStringLiteral("alarm_m"), {gateway}, {}));
    const QString folder = home->filePath(QStringLiteral("scada"));
    const ToolRun written = runTool(QStringLiteral("/usr/bin/python3"), {FolderScript, QStringLiteral("write"), folder});
    // Fatal, with the script's output shown, because the whole test rests on this folder.
    ASSERT_TRUE(written.finished && written.exitCode == 0) << written.output.toStdString();

    QStringList reports;
    // Answers each dialog in place of a user. It stores the report text if the dialog has one,
    // checks its size and that it has no parent, and accepts it.
    prompts.dialogs = [&reports](QDialog& dialog) {
        if (auto* text = dialog.findChild<QPlainTextEdit*>())
            reports << text->toPlainText();
        EXPECT_EQ(dialog.size(), QSize(1000, 700));
        EXPECT_EQ(dialog.parent(), nullptr);
        return int(QDialog::Accepted);
    };
    // One complete import followed by saving. Templates come first because the folder's devices
    // refer to them, and alarm messages come last because they reach a template through its
    // device.
    auto runAll = [&] {
        chosenFiles = QStringList{folder + QStringLiteral("/templates/MB_Relay.ini"),
                                  folder + QStringLiteral("/templates/pq_meter.ini")};
        runCommand(w, QStringLiteral("Templates *.ini"));
        prompts.folders = QStringList{folder};
        runCommand(w, QStringLiteral("Configuration folder (ini)"));
        prompts.folders = QStringList{folder};
        runCommand(w, QStringLiteral("Alarm messages"));
        // Message rows of templates reach the message lists at the next refresh.
        w.configurationManager()->configurationModel()->refreshAllDeviceLists();
        // This ASSERT leaves only the lambda, not the test. Project and templates are saved by
        // separate calls, and the check after them needs both.
        ASSERT_TRUE(w.configurationManager()->saveConfig());
        w.configurationManager()->templatesSave();
        EXPECT_FALSE(w.configurationManager()->isModified(true));
    };

    runAll();
    // Nothing is asked on the first run, because neither template exists yet.
    EXPECT_TRUE(prompts.boxes.isEmpty());
    // The file dialog opened once, for the templates. The other two commands each asked for a
    // folder, which makes the two folder choices below.
    EXPECT_EQ(fileTitles, QStringList{"Import File|Ini templates (*.ini)"});
    ASSERT_EQ(prompts.folderChoices.size(), 2);
    EXPECT_EQ(prompts.folderChoices.at(0).title, QStringLiteral("Select SCADA directory"));
    // gw2 is absent because it lies under alarm_m, while this list covers modbus_m alone.
    EXPECT_EQ(modbusTree(w), (QStringList{"bus1", "bus1/relay1", "bus1/meter2", "bus2", "bus2/relay3"}));

    const ToolRun checked = runTool(QStringLiteral("/usr/bin/python3"), {FolderScript, QStringLiteral("check"), project});
    EXPECT_TRUE(checked.finished && checked.exitCode == 0) << checked.output.toStdString();

    ASSERT_EQ(reports.size(), 1);
    const QStringList report = reports.first().split(QStringLiteral("\n"));
    // Each line shows device and signal, the section it came from, and the message group after
    // "$". A device reference that resolves adds the template found for it. "nodev" matches
    // nothing, so its line ends after the text and its name returns under ERRORS.
    const QStringList expectedReport{
        QStringLiteral("id:panel1#trip (ON) $0=Отключение выключателя, found:panel, updating!"),
        QStringLiteral("id:gw2#ready (ON) $1=Готов, found:panel, updating!"),
        QStringLiteral("id:panel1#fault (ON) $2=Авария=сброс, found:panel, updating!"),
        QStringLiteral("id:nodev#y (ON) $0=Нет устройства"),
        QStringLiteral("id:relay1#trip (ON) $0=Нет столбцов, found:mb_relay, updating!"),
        QStringLiteral("id:panel1#trip (OFF) $2=Включение, found:panel, updating!"),
        QStringLiteral("id:panel1#z (OFF) $0=msAlarm, found:panel, updating!"),
        QStringLiteral("ERRORS:"),
        QStringLiteral("NOT found TPL:nodev"),
    };
    EXPECT_EQ(report, expectedReport);

    const QMap<QString, QByteArray> first = savedFiles();
    // The second run meets both templates it made before, so each one asks for permission to be
    // replaced.
    prompts.answers = {QMessageBox::Yes, QMessageBox::Yes};
    runAll();
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Device mb_relay already exists, replace?"));
    EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("Warning"));
    const QMap<QString, QByteArray> second = savedFiles();
    // Compared first, so that a file missing from one side shows up as such and not as empty
    // content.
    EXPECT_EQ(second.keys(), first.keys());
    for (const QString& path : first.keys())
        EXPECT_EQ(second.value(path).toStdString(), first.value(path).toStdString()) << path.toStdString();
    ASSERT_EQ(reports.size(), 2);
    // The messages are already in the templates, so nothing is updated, but the unknown device is
    // still reported.
    EXPECT_FALSE(reports.last().contains(QStringLiteral("updating!")));
    EXPECT_TRUE(reports.last().endsWith(QStringLiteral("ERRORS:\nNOT found TPL:nodev")));
}

// Templates: an existing one is found whatever the case of its id; No
// leaves it as it was, Yes refills it; a file with no base name is skipped.
TEST_F(LegacyImportCommands, ModbusTemplatesAskBeforeReplacing)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = openProject();
    ConfigurationItem* relay = templateNamed(w, QStringLiteral("relay"));
    ASSERT_NE(relay, nullptr);
    // The file RELAY.ini is looked up as "relay", so with this id it can match only if case is
    // ignored.
    relay->setValue(QStringLiteral("id"), QStringLiteral("Relay"));
    // Kept to show later that answering No left the rows alone.
    const QStringList relayRows = columnTexts(relay, 0, QStringLiteral("name"));
    ASSERT_FALSE(relayRows.isEmpty());

    QTemporaryDir dir;
    // Returns the full path. The file closes when the lambda ends, so its content is on disk
    // before a command reads it.
    auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString relayFile = write(QStringLiteral("RELAY.ini"), "[TS]\r\nx=1.1:\r\n");
    // The line "broken" has no "=" and gives no row, so the meter template should end up with y
    // alone.
    const QString meterFile = write(QStringLiteral("meter.ini"), "[TI]\r\ny=4.3:\r\nbroken\r\n");
    const QString noName = write(QStringLiteral(".ini"), "[TI]\r\nz=4.3:\r\n");
    const int templatesBefore = relay->parent()->childCount();

    chosenFiles = QStringList{relayFile, meterFile, noName};
    // The answers follow the order of the questions, not of the chosen files: meter is asked about
    // before relay, although relay was chosen first. Yes therefore goes to meter and No to relay.
    prompts.answers = {QMessageBox::Yes, QMessageBox::No};
    runCommand(w, QStringLiteral("Templates *.ini"));
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Device meter already exists, replace?"));
    EXPECT_EQ(prompts.boxes.at(1).text, QStringLiteral("Device relay already exists, replace?"));
    // Refilling replaces a template in place, and the file named ".ini" adds none.
    EXPECT_EQ(relay->parent()->childCount(), templatesBefore);

    // meter was refilled, Relay kept.
    ConfigurationItem* meter = templateNamed(w, QStringLiteral("meter"));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(columnTexts(meter, 0, QStringLiteral("name")), QStringList{"y"});
    // Code 4 without a type word gives datatype 2, as in the signal table above.
    EXPECT_EQ(columnTexts(meter, 0, QStringLiteral("datatype")), QStringList{"2"});
    EXPECT_EQ(relay->id(), QStringLiteral("Relay"));
    EXPECT_EQ(columnTexts(relay, 0, QStringLiteral("name")), relayRows);

    // Yes renames the template to the file's lower-cased name.
    chosenFiles = QStringList{relayFile};
    prompts.answers = {QMessageBox::Yes};
    runCommand(w, QStringLiteral("Templates *.ini"));
    // The same item is checked through the old pointer, so the template was refilled and renamed,
    // not deleted and made again.
    EXPECT_EQ(relay->id(), QStringLiteral("relay"));
    EXPECT_EQ(relay->title(), QStringLiteral("relay"));
    EXPECT_EQ(columnTexts(relay, 0, QStringLiteral("name")), QStringList{"x"});
    EXPECT_EQ(relay->parent()->childCount(), templatesBefore);

    // No chosen file: nothing asked, nothing changed.
    chosenFiles.clear();
    // The list still holds the question from the previous command and has to be emptied before the
    // check.
    prompts.boxes.clear();
    runCommand(w, QStringLiteral("Templates *.ini"));
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

// A cancelled choice, a folder without the files, a folder with only
// iec104_srv and the spreadsheet command leave the Modbus interfaces alone.
TEST_F(LegacyImportCommands, NoDeviceManagerDataLeavesModbusUntouched)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = openProject();
    const QStringList before = modbusTree(w);
    ASSERT_FALSE(before.isEmpty());

    QTemporaryDir empty;
    QTemporaryDir serverOnly;
    {
        QFile file(serverOnly.filePath(QStringLiteral("iec104_srv.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A readable file, but without an InputTags section, so it supplies no addresses either.
        file.write("[Other]\r\na=1\r\n");
    }
    // The empty string stands for a cancelled folder dialog.
    for (const QString& folder : {QString(), empty.path(), serverOnly.path()}) {
        SCOPED_TRACE(folder.toStdString());
        // Set before each of the two commands, since both ask for a folder of their own.
        prompts.folders = QStringList{folder};
        runCommand(w, QStringLiteral("Configuration folder (ini)"));
        EXPECT_EQ(modbusTree(w), before);
        prompts.folders = QStringList{folder};
        runCommand(w, QStringLiteral("Alarm messages"));
        // With no alarm data there is no report dialog.
        EXPECT_TRUE(prompts.dialogNames.isEmpty());
    }

    // The slots are called by name through the meta-object system, so these strings must match the
    // declared names letter for letter. A mismatch makes invokeMethod return false.
    for (const char* slot : {"ImportOldConfXLS", "ImportOldTemlateXLS"}) {
        SCOPED_TRACE(slot);
        // The path is only an answer for the file dialog. No file is created there.
        prompts.paths = QStringList{empty.filePath(QStringLiteral("config.xls"))};
        ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot));
        EXPECT_EQ(prompts.choices.last().filter, QStringLiteral("Config (*.xls)"));
        EXPECT_EQ(modbusTree(w), before);
    }
    // Comparing ids would miss a change inside an item, so the modified flag is checked as well.
    EXPECT_FALSE(w.configurationManager()->isModified(false));
}

// The commands speak Russian through the program's translation module.
TEST_F(LegacyImportCommands, DialogsAreRussianWithTheTranslation)
{
    // Loaded before the window is built, because the commands below are looked up by their Russian
    // captions.
    loadTranslations({QStringLiteral("QEL_CFG/QEL-ZOD")});
    // Unloads the translations however the test ends, including the early return of a failed
    // ASSERT. Later tests compare English texts and would fail otherwise.
    struct Unload
    {
        ~Unload() { unloadTranslations(); }
    } unload;
    ScopedPrompts prompts;
    MainWindowQEL& w = openProject();

    // Both files are written in one inner block and closed at its end, before a command reads
    // them.
    QTemporaryDir dir;
    {
        QFile meter(dir.filePath(QStringLiteral("meter.ini")));
        ASSERT_TRUE(meter.open(QIODevice::WriteOnly));
        meter.write("[TS]\r\nx=1.1:\r\n");
        QFile messages(dir.filePath(QStringLiteral("iec104_clnt.ini")));
        ASSERT_TRUE(messages.open(QIODevice::WriteOnly));
        // The device is unknown on purpose. That is enough to bring up the report dialog, whose
        // button is checked below.
        messages.write("[TS_ON_Msg]\r\nnodev@x=msAlarm.%T\r\n");
    }
    chosenFiles = QStringList{dir.filePath(QStringLiteral("meter.ini"))};
    // Answering No is enough, as this test looks at the wording of the question and not at its
    // effect.
    prompts.answers = {QMessageBox::No};
    runCommand(w, QStringLiteral("Шаблоны *.ini"));
    EXPECT_EQ(fileTitles, QStringList{QStringLiteral("Импорт файла|Несколько шаблонов ini (*.ini)")});
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("Предупреждение"));
    // Has to equal the text in the translation module letter by letter, so the two must be changed
    // together.
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Устрйоство meter уже есть, заменить?"));

    QString okText;
    // Takes the caption of the first push button it finds. If no dialog opens, okText stays empty
    // and the check below fails.
    prompts.dialogs = [&okText](QDialog& dialog) {
        if (auto* button = dialog.findChild<QPushButton*>())
            okText = button->text();
        return int(QDialog::Accepted);
    };
    prompts.folders = QStringList{dir.path()};
    runCommand(w, QStringLiteral("Аварийные сообщения"));
    EXPECT_EQ(okText, QStringLiteral("ОК"));
    ASSERT_EQ(prompts.folderChoices.size(), 1);
    EXPECT_EQ(prompts.folderChoices.at(0).title, QStringLiteral("Выбрать директорию SCADA"));

    prompts.paths = QStringList{dir.filePath(QStringLiteral("config.xls"))};
    // The path offered doesn't exist, and only the title and filter of the dialog are checked.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "ImportOldConfXLS"));
    EXPECT_EQ(prompts.choices.last().title, QStringLiteral("Импорт файла"));
    EXPECT_EQ(prompts.choices.last().filter, QStringLiteral("Конфигурация (*.xls)"));
}
